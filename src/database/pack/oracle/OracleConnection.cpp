/*
 * Implements the Oracle connection: transaction control, schema and table name lists, catalogue
 * answers and statement creation, all working on one shared session. A catalogue request first
 * turns the caller's schema and table restrictions into dictionary spelling, then builds a query
 * with bound values, reads the whole result into memory, reshapes each row and hands it out as an
 * in-memory forward-only query. The provider's own dictionary queries run through the same
 * statement class that callers get from Prepare(). Transactions rest on a flag in the session,
 * which Commit and Rollback clear before they call OCI.
 */
#include "OracleConnection.h"
#include "OracleErrors.h"

#include <QRegularExpression>

namespace kelvane::pack::oracle {

namespace {

using Rows = std::vector<std::vector<QVariant>>;

// A small answer held in memory: the catalogue readers post-process the dictionary's
// rows (names of expression columns, trimmed defaults) before handing them out.
class OracleRowsQuery : public NativeQuery {
public:
    // Each row must hold exactly one cell per column, in the same order: Value() checks an index
    // against the column list and not against the row itself.
    OracleRowsQuery(std::vector<TRowColumn> columns, Rows rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    bool IsOpen() const override { return m_open; }
    int ColumnCount() const override { return m_open ? int(m_columns.size()) : 0; }
    // Throws std::out_of_range for a bad index. Unlike ColumnCount(), it does not look at m_open,
    // so the column descriptions stay readable after Close().
    const TRowColumn& Column(int index) const override { return m_columns.at(size_t(index)); }
    bool Next() override
    {
        // The position starts at -1, before the first row, so Next() has to be called before any
        // value is read. With two rows it goes -1, 0, 1 and then 2, which equals the row count and
        // makes Value() answer NULL from there on. Parking it at the row count also keeps further
        // calls returning false.
        if (!m_open || m_current + 1 >= qsizetype(m_rows.size())) {
            m_current = qsizetype(m_rows.size());
            return false;
        }
        ++m_current;
        return true;
    }
    // An index out of range, a position off the rows and a closed query all count as NULL here,
    // because Value() answers each of them with an invalid QVariant.
    bool IsNull(int column) const override { return !Value(column).isValid(); }
    QVariant Value(int column) const override
    {
        if (!m_open || m_current < 0 || m_current >= qsizetype(m_rows.size())
            || column < 0 || size_t(column) >= m_columns.size())
            return QVariant();
        return m_rows[size_t(m_current)][size_t(column)];
    }
    void Close() override
    {
        // Only the rows are released. The position may now lie beyond the emptied list, which
        // Value() and Next() catch through m_open.
        m_open = false;
        m_rows.clear();
    }

private:
    std::vector<TRowColumn> m_columns;
    Rows m_rows;
    qsizetype m_current = -1;
    bool m_open = true;
};

TRowColumn RowColumn(const char* name, TFieldType type)
{
    TRowColumn column;
    column.Name = QString::fromLatin1(name);
    column.DataType = type;
    return column;
}

// Matches the restriction's key without regard to case and returns the first hit, trimmed. A
// missing key gives an empty string, the same as a blank value, and Restrict() reads an empty
// value as "no restriction".
QString RestrictionValue(const Restrictions& restrictions, const char* name)
{
    for (auto it = restrictions.begin(); it != restrictions.end(); ++it)
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value().trimmed();
    return QString();
}

// The dictionary gives numbers as NUMBER (decimal text here); the catalogue answers
// integers, NULL staying NULL.
QVariant IntegerOrNull(const QVariant& value)
{
    if (!value.isValid())
        return QVariant();
    // Text that is not a whole number in the qint64 range also becomes NULL: "10" gives 10, while
    // "12.5" fails the conversion.
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant();
}

// Compares the whole text, so "NONUNIQUE" tested against "UNIQUE" gives 0. The result is 1 or 0
// and not NULL, even for a NULL input, whose text is empty.
QVariant FlagOf(const QVariant& value, const char* yes)
{
    return QVariant(qint64(value.toString().trimmed().compare(QLatin1String(yes),
                                                               Qt::CaseInsensitive) == 0 ? 1 : 0));
}

// Runs a query of the provider's own and keeps all its rows (catalogue answers are small).
Rows QueryRows(const std::shared_ptr<OracleSession>& session, const QString& sql,
               const TParams& params)
{
    // The statement gets its parameter names in the order of the parameter list, and the same list
    // then supplies the values to Open().
    QStringList names;
    for (int i = 0; i < params.Count(); ++i)
        names << params.At(i).Name();
    OracleStatement statement(session, sql, names, StatementOptions());
    // Declared after the statement, so if a fetch throws, the query is destroyed before the
    // statement it came from.
    std::unique_ptr<NativeQuery> query = statement.Open(params);
    Rows rows;
    const int columns = query->ColumnCount();
    while (query->Next()) {
        std::vector<QVariant> row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c)
            row.push_back(query->Value(c));
        rows.push_back(std::move(row));
    }
    query->Close();
    return rows;
}

// Appends "AND <column> = :<parameter>" with its value when the value is given.
void Restrict(QString& sql, TParams& params, const QString& value, const char* column,
              const char* parameter)
{
    // An empty value leaves the text untouched, which widens the answer to all owners or tables.
    // The appended text starts with AND, so the SQL passed in must already have a WHERE clause;
    // that is why some queries carry "WHERE 1 = 1".
    if (value.isEmpty())
        return;
    // Only the column and parameter names, which are literals in this code, go into the SQL text.
    // The value itself is bound, so quotes in it need no escaping.
    sql += QStringLiteral(" AND %1 = :%2").arg(QLatin1String(column), QLatin1String(parameter));
    params.Add(QString::fromLatin1(parameter)).SetAsWideString(value);
}

// The dictionary spelling of a restriction value. A quoted name is exact and an
// unquoted one is upper-cased, as Oracle reads names in SQL; an unquoted name that is
// not all upper case is first looked up as it is, so that a table created with a quoted
// lower-case name is still found by its plain name.
QString DictionaryName(const std::shared_ptr<OracleSession>& session, const QString& value,
                       bool schema, const QString& owner)
{
    const QString text = value.trimmed();
    if (text.isEmpty() || text.startsWith(u'"'))
        return OracleCatalogueName(text);
    // An all-upper name is the same under both readings, so it needs no lookup. For "Orders" the
    // dictionary is asked for exactly that spelling: if it is found the result is "Orders",
    // otherwise "ORDERS".
    const QString upper = text.toUpper();
    if (text == upper)
        return upper;
    TParams params;
    params.Add(QStringLiteral("exact_name")).SetAsWideString(text);
    QString sql;
    if (schema) {
        sql = QStringLiteral("SELECT COUNT(*) FROM ALL_USERS WHERE USERNAME = :exact_name");
    } else {
        sql = QStringLiteral("SELECT COUNT(*) FROM ALL_OBJECTS WHERE OBJECT_NAME = :exact_name "
                             "AND OBJECT_TYPE IN ('TABLE', 'VIEW')");
        // Without an owner, a table or view of that spelling in any schema visible to the user is
        // enough to keep the name as typed.
        if (!owner.isEmpty()) {
            sql += QStringLiteral(" AND OWNER = :owner_name");
            params.Add(QStringLiteral("owner_name")).SetAsWideString(owner);
        }
    }
    const Rows rows = QueryRows(session, sql, params);
    const bool exists = !rows.empty() && rows[0][0].toString().toLongLong() > 0;
    return exists ? text : upper;
}

QStringList FirstColumn(const Rows& rows)
{
    QStringList values;
    for (const auto& row : rows)
        values << row.at(0).toString();
    return values;
}

std::unique_ptr<NativeQuery> ColumnsCatalogue(const std::shared_ptr<OracleSession>& session,
                                              const QString& schema, const QString& table)
{
    // The select order matters, since the loop below addresses the cells by number: raw[0] is
    // OWNER and raw[9] is DATA_DEFAULT.
    QString sql = QStringLiteral(
        "SELECT c.OWNER, c.TABLE_NAME, c.COLUMN_NAME, c.COLUMN_ID, c.DATA_TYPE, c.DATA_LENGTH, "
        "c.DATA_PRECISION, c.DATA_SCALE, c.NULLABLE, c.DATA_DEFAULT "
        "FROM ALL_TAB_COLUMNS c WHERE 1 = 1");
    TParams params;
    Restrict(sql, params, schema, "c.OWNER", "schema_name");
    Restrict(sql, params, table, "c.TABLE_NAME", "table_name");
    sql += QStringLiteral(" ORDER BY c.OWNER, c.TABLE_NAME, c.COLUMN_ID");

    Rows rows;
    for (const auto& raw : QueryRows(session, sql, params)) {
        QVariant defaultValue = raw[9];
        if (defaultValue.isValid()) {
            // DATA_DEFAULT keeps the text as typed, often with a line break after it.
            QString text = defaultValue.toString();
            // Only the end is trimmed, so "0" followed by a line break becomes "0" while blanks
            // inside a quoted literal stay. DATA_DEFAULT is a LONG column, which SQL functions
            // such as RTRIM do not accept, so this cannot move into the query.
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            defaultValue = text;
        }
        // Ten selected cells become eleven: the leading NULL is TABLE_CATALOG, for which no value
        // is read. The order must match the column list below, because cells are found by position
        // alone.
        rows.push_back({QVariant(), raw[0], raw[1], raw[2], IntegerOrNull(raw[3]), raw[4],
                        IntegerOrNull(raw[5]), IntegerOrNull(raw[6]), IntegerOrNull(raw[7]),
                        FlagOf(raw[8], "Y"), defaultValue});
    }
    using F = TFieldType;
    std::vector<TRowColumn> columns{
        RowColumn("TABLE_CATALOG", F::ftWideString), RowColumn("TABLE_SCHEMA", F::ftWideString),
        RowColumn("TABLE_NAME", F::ftWideString),    RowColumn("COLUMN_NAME", F::ftWideString),
        RowColumn("POSITION", F::ftLargeint),        RowColumn("DATA_TYPE", F::ftWideString),
        RowColumn("DATA_LENGTH", F::ftLargeint),     RowColumn("DATA_PRECISION", F::ftLargeint),
        RowColumn("DATA_SCALE", F::ftLargeint),      RowColumn("NULLABLE", F::ftLargeint),
        RowColumn("DEFAULT_VALUE", F::ftWideMemo)};
    return std::make_unique<OracleRowsQuery>(std::move(columns), std::move(rows));
}

// Gives one row per index. The schema restriction means the table's owner when a table is named
// and the index's owner otherwise; the two differ when an index was created in another schema than
// its table.
std::unique_ptr<NativeQuery> IndexesCatalogue(const std::shared_ptr<OracleSession>& session,
                                              const QString& schema, const QString& table)
{
    // LOB indexes are internal to their LOB columns (no columns of their own listed).
    QString sql = QStringLiteral(
        "SELECT i.INDEX_NAME, i.UNIQUENESS, i.TABLE_NAME, i.TABLE_OWNER, i.GENERATED "
        "FROM ALL_INDEXES i WHERE i.INDEX_TYPE <> 'LOB'");
    TParams params;
    // With a table: the table's indexes. Without one: every index the schema owns, since
    // index names are unique per owner (the names a new index must avoid).
    Restrict(sql, params, schema, table.isEmpty() ? "i.OWNER" : "i.TABLE_OWNER", "schema_name");
    Restrict(sql, params, table, "i.TABLE_NAME", "table_name");
    // Sorting by table first keeps the indexes of one table together when the answer covers a
    // whole schema.
    sql += QStringLiteral(" ORDER BY i.TABLE_NAME, i.INDEX_NAME");

    Rows rows;
    for (const auto& raw : QueryRows(session, sql, params))
        rows.push_back({raw[0], FlagOf(raw[1], "UNIQUE"), raw[2], raw[3], FlagOf(raw[4], "Y")});
    using F = TFieldType;
    std::vector<TRowColumn> columns{RowColumn("INDEX_NAME", F::ftWideString),
                                    RowColumn("UNIQUE", F::ftLargeint),
                                    RowColumn("TABLE_NAME", F::ftWideString),
                                    RowColumn("TABLE_SCHEMA", F::ftWideString),
                                    RowColumn("GENERATED", F::ftLargeint)};
    return std::make_unique<OracleRowsQuery>(std::move(columns), std::move(rows));
}

// The column an index column stands for. A descending or function-based index lists a
// hidden column ("SYS_NC00003$"); its expression is the quoted column name for a plain
// descending column, which is what the caller wants.
QString IndexExpressionColumn(const std::shared_ptr<OracleSession>& session,
                              const QVariant& owner, const QVariant& index,
                              const QVariant& position, const QString& hidden)
{
    TParams params;
    params.Add(QStringLiteral("idx_owner")).SetAsWideString(owner.toString());
    params.Add(QStringLiteral("idx_name")).SetAsWideString(index.toString());
    params.Add(QStringLiteral("idx_pos")).SetAsLargeInt(position.toString().toLongLong());
    const Rows rows = QueryRows(
        session,
        QStringLiteral("SELECT COLUMN_EXPRESSION FROM ALL_IND_EXPRESSIONS WHERE INDEX_OWNER = "
                       ":idx_owner AND INDEX_NAME = :idx_name AND COLUMN_POSITION = :idx_pos"),
        params);
    // With no expression on record, the hidden name goes back to the caller, so the index column
    // is still listed.
    if (rows.empty() || !rows[0][0].isValid())
        return hidden;
    // Matches one quoted identifier from end to end, with doubled quotes inside allowed. "NAME" in
    // quotes matches, but UPPER("NAME") or two quoted names joined by an operator do not.
    static const QRegularExpression quoted(QStringLiteral("^\"((?:[^\"]|\"\")+)\"$"));
    const QString expression = rows[0][0].toString().trimmed();
    const QRegularExpressionMatch match = quoted.match(expression);
    // The outer quotes are dropped and each doubled quote becomes a single one, so "My""Col"
    // yields My"Col, the spelling the dictionary uses for a column.
    if (match.hasMatch())
        return match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    // A genuine function-based column has no single column name, so its expression text, such as
    // UPPER("NAME"), takes that place.
    return expression;
}

std::unique_ptr<NativeQuery> IndexColumnsCatalogue(const std::shared_ptr<OracleSession>& session,
                                                   const QString& schema, const QString& table)
{
    // INDEX_OWNER is selected last and does not appear in the answer; it serves the expression
    // lookup and the sort order.
    QString sql = QStringLiteral(
        "SELECT c.INDEX_NAME, c.COLUMN_NAME, c.COLUMN_POSITION, c.DESCEND, c.TABLE_NAME, "
        "c.TABLE_OWNER, c.INDEX_OWNER FROM ALL_IND_COLUMNS c WHERE 1 = 1");
    TParams params;
    Restrict(sql, params, schema, "c.TABLE_OWNER", "schema_name");
    Restrict(sql, params, table, "c.TABLE_NAME", "table_name");
    // Sorting by owner, index and position lets a reader collect a composite index's columns in
    // key order from consecutive rows.
    sql += QStringLiteral(" ORDER BY c.INDEX_OWNER, c.INDEX_NAME, c.COLUMN_POSITION");

    static const QRegularExpression hiddenColumn(QStringLiteral("^SYS_NC[0-9]+\\$$"));
    Rows rows;
    for (const auto& raw : QueryRows(session, sql, params)) {
        QString column = raw[1].toString();
        // Each hidden column costs one more dictionary query. The outer rows are already in memory
        // by then, so no cursor of the outer query is open during the lookup.
        if (hiddenColumn.match(column).hasMatch())
            column = IndexExpressionColumn(session, raw[6], raw[0], raw[2], column);
        // Anything other than DESC, including NULL, is reported as ASC.
        const QString order =
            raw[3].toString().trimmed().compare(u"DESC", Qt::CaseInsensitive) == 0
            ? QStringLiteral("DESC")
            : QStringLiteral("ASC");
        rows.push_back({raw[0], column, IntegerOrNull(raw[2]), order, raw[4], raw[5]});
    }
    using F = TFieldType;
    std::vector<TRowColumn> columns{RowColumn("INDEX_NAME", F::ftWideString),
                                    RowColumn("COLUMN_NAME", F::ftWideString),
                                    RowColumn("COLUMN_POSITION", F::ftLargeint),
                                    RowColumn("SORT_ORDER", F::ftWideString),
                                    RowColumn("TABLE_NAME", F::ftWideString),
                                    RowColumn("TABLE_SCHEMA", F::ftWideString)};
    return std::make_unique<OracleRowsQuery>(std::move(columns), std::move(rows));
}

} // namespace

// The session must not be null, since every method uses it unchecked. It is shared with the
// statements made by Prepare(), which can therefore outlive this object.
OracleConnection::OracleConnection(std::shared_ptr<OracleSession> session)
    : m_session(std::move(session))
{
}

OracleConnection::~OracleConnection()
{
    // Closes the session explicitly, because dropping this reference would not end it while a
    // statement still holds another. After an earlier Close() this is a second call on the same
    // session.
    m_session->Close();
}

void OracleConnection::Close()
{
    m_session->Close();
}

bool OracleConnection::IsConnected()
{
    // A session that is closed or already known to be lost is answered without a network call.
    if (!m_session->IsOpen() || m_session->Lost())
        return false;
    // A round trip: the only way to know that the server is still there.
    const sword status = m_session->Api().Ping(m_session->Svc(), m_session->Err(), OCI_DEFAULT);
    if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO)
        return true;
    // The details are read from the session's error handle, so this has to come before another OCI
    // call that uses the same handle.
    const DBError error = OciErrorFrom(m_session->Api(), m_session->Err(), OCI_HTYPE_ERROR, status);
    // Noting a lost-connection code marks the session lost, so the next IsConnected() returns
    // false without a ping. Any other error still counts as connected.
    m_session->Note(error);
    return !error.ConnectionLost();
}

void OracleConnection::BeginTransaction()
{
    // Raises before the flag is touched, so a closed or lost session is not marked as being in a
    // transaction.
    m_session->EnsureOpen();
    // Oracle opens a transaction with the first change; the pack only stops
    // committing each statement until Commit or Rollback.
    m_session->TransactionBegun = true;
}

void OracleConnection::Commit()
{
    m_session->EnsureOpen();
    // Cleared before the OCI call, so InTransaction() already answers false if Check() raises.
    // Rollback() keeps the same order.
    m_session->TransactionBegun = false;
    m_session->Check(m_session->Api().TransCommit(m_session->Svc(), m_session->Err(), OCI_DEFAULT));
}

void OracleConnection::Rollback()
{
    m_session->EnsureOpen();
    m_session->TransactionBegun = false;
    m_session->Check(
        m_session->Api().TransRollback(m_session->Svc(), m_session->Err(), OCI_DEFAULT));
}

bool OracleConnection::InTransaction() const
{
    // The session's state is tested too, so a flag left set when the session closed does not
    // report a transaction.
    return m_session->IsOpen() && m_session->TransactionBegun;
}

QStringList OracleConnection::DatabaseNames()
{
    // Oracle's databases in the sense of the other providers are its schemas (users).
    return FirstColumn(QueryRows(m_session,
                                 QStringLiteral("SELECT USERNAME FROM ALL_USERS ORDER BY USERNAME"),
                                 TParams()));
}

QStringList OracleConnection::TableNames()
{
    // The user's own tables without the recycle bin, nested tables, secondary tables of
    // domain indexes, and overflow or mapping tables of index-organized tables.
    return FirstColumn(QueryRows(
        m_session,
        QStringLiteral("SELECT TABLE_NAME FROM USER_TABLES WHERE NVL(DROPPED, 'NO') = 'NO' "
                       "AND NVL(NESTED, 'NO') = 'NO' AND NVL(SECONDARY, 'N') = 'N' "
                       "AND (IOT_TYPE IS NULL OR IOT_TYPE = 'IOT') ORDER BY TABLE_NAME"),
        TParams()));
}

std::unique_ptr<NativeQuery> OracleConnection::Catalogue(const QString& kind,
                                                         const Restrictions& restrictions)
{
    // The schema is resolved first because its dictionary spelling narrows the table lookup. With
    // TABLE_SCHEMA "hr" and no user of that exact spelling, the table is looked up under owner HR.
    const QString schema =
        DictionaryName(m_session, RestrictionValue(restrictions, "TABLE_SCHEMA"), true, QString());
    const QString table =
        DictionaryName(m_session, RestrictionValue(restrictions, "TABLE_NAME"), false, schema);
    if (kind.compare(u"COLUMNS", Qt::CaseInsensitive) == 0)
        return ColumnsCatalogue(m_session, schema, table);
    if (kind.compare(u"Indexes", Qt::CaseInsensitive) == 0)
        return IndexesCatalogue(m_session, schema, table);
    if (kind.compare(u"IndexColumns", Qt::CaseInsensitive) == 0)
        return IndexColumnsCatalogue(m_session, schema, table);
    // Reached after the names were resolved, so even an unknown kind may have cost up to two
    // dictionary queries, and an error from those comes first.
    throw DBError(-1, QStringLiteral("Unknown catalogue kind \"%1\" (the Oracle provider reads "
                                     "COLUMNS, Indexes and IndexColumns)")
                          .arg(kind));
}

std::unique_ptr<NativeStatement> OracleConnection::Prepare(const QString& sql,
                                                           const TParams& params,
                                                           const StatementOptions& options)
{
    // Only the names are taken from the parameters here; the values come with each later Execute,
    // Open or ExecuteArray call.
    QStringList names;
    for (int i = 0; i < params.Count(); ++i)
        names << params.At(i).Name();
    return std::make_unique<OracleStatement>(m_session, sql, std::move(names), options);
}

} // namespace kelvane::pack::oracle
