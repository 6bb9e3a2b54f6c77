/*
 * Runs SQL for the MySQL provider and reads its catalogue. MysqlStatement rewrites named
 * parameters to "?" markers once, in its constructor, prepares on first need, and sends values
 * through the binder. Open yields a cursor that streams from the shared session, or copies the
 * rows into memory when forward-only reading is not asked for. MysqlConnection issues transaction
 * commands on that same session and answers catalogue requests by running fixed queries through a
 * temporary MysqlStatement on the catalogue session. Execute and Open both call EnsureIdle first,
 * since a result set still being read occupies the connection.
 */
#include "MysqlConnection.h"

#include "MysqlCursor.h"
#include "MysqlErrors.h"

#include <errmsg.h>

namespace kelvane::pack::mysql {

namespace {

constexpr unsigned int kUnsupportedByPrepare = 1295; // ER_UNSUPPORTED_PS
constexpr unsigned int kNeedReprepare = 1615;        // ER_NEED_REPREPARE

// A restriction value as a plain name: the name rules of the database layer may quote
// it (`orders`), the catalogue compares unquoted names.
QString UnquotedName(const QString& text)
{
    const QString name = text.trimmed();
    // A single quote character is too short to be a pair and stays as it is.
    if (name.size() >= 2) {
        const QChar quote = name.front();
        if ((quote == u'`' || quote == u'"') && name.back() == quote) {
            QString inner = name.mid(1, name.size() - 2);
            // A doubled quote inside the name stands for one: `a``b` becomes a`b.
            inner.replace(QString(2, quote), QString(quote));
            return inner;
        }
    }
    return name;
}

// Scans the entries so that keys match in any letter case; the first match wins. A missing key
// gives an empty string, which the callers treat as no restriction.
QString Restriction(const Restrictions& restrictions, const char* key)
{
    for (auto it = restrictions.begin(); it != restrictions.end(); ++it)
        if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return UnquotedName(it.value());
    return QString();
}

// Adds a text parameter in which an empty value becomes NULL. For :schema that makes COALESCE pick
// DATABASE(); for :table it makes ":table IS NULL" true, so no table filter applies.
void AddText(TParams& params, const char* name, const QString& value)
{
    TParam& param = params.Add(QString::fromLatin1(name));
    if (value.isEmpty())
        param.SetDataType(TFieldType::ftWideString); // NULL: the current database
    else
        param.SetAsWideString(value);
}

// With ForwardOnly off, Open copies the rows, so the returned query needs neither this temporary
// statement nor the connection.
std::unique_ptr<NativeQuery> ReadIntoMemory(MysqlSession& session, const QString& sql,
                                            const TParams& params)
{
    StatementOptions options;
    options.ForwardOnly = false;
    MysqlStatement statement(session.shared_from_this(), sql, options);
    return statement.Open(params);
}

QStringList FirstColumn(NativeQuery& query)
{
    QStringList names;
    while (query.Next())
        names << query.AsString(0);
    query.Close();
    return names;
}

// The catalogue statements. The schema is the restriction TABLE_SCHEMA (or
// TABLE_CATALOG: MySQL's databases are both), else the connection's database.
// Indexes and their columns list the primary key first, then the other indexes by
// name, so both kinds meet the indexes in the same order.
const char* const kColumnsSql =
    "SELECT CAST('' AS CHAR(1)) AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, "
    "ORDINAL_POSITION AS POSITION, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH AS DATA_LENGTH, "
    "NUMERIC_PRECISION AS DATA_PRECISION, NUMERIC_SCALE AS DATA_SCALE, "
    "CASE WHEN IS_NULLABLE = 'YES' THEN 1 ELSE 0 END AS NULLABLE, "
    "COLUMN_DEFAULT AS DEFAULT_VALUE, COLUMN_TYPE AS MySQL_Type "
    "FROM information_schema.COLUMNS "
    "WHERE TABLE_SCHEMA = COALESCE(:schema, DATABASE()) "
    "AND (:table IS NULL OR TABLE_NAME = :table) "
    "ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION";

// STATISTICS has one row per index column; SEQ_IN_INDEX = 1 keeps the first, so an index over
// three columns is listed once. INDEX_NAME <> 'PRIMARY' is 0 for the primary key and 1 otherwise,
// which sorts it first.
const char* const kIndexesSql =
    "SELECT CAST('' AS CHAR(1)) AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, "
    "CASE WHEN NON_UNIQUE = 0 THEN 1 ELSE 0 END AS `UNIQUE`, "
    "CASE WHEN INDEX_NAME = 'PRIMARY' THEN 1 ELSE 0 END AS `PRIMARY`, INDEX_TYPE "
    "FROM information_schema.STATISTICS "
    "WHERE TABLE_SCHEMA = COALESCE(:schema, DATABASE()) "
    "AND (:table IS NULL OR TABLE_NAME = :table) AND SEQ_IN_INDEX = 1 "
    "ORDER BY TABLE_SCHEMA, TABLE_NAME, INDEX_NAME <> 'PRIMARY', INDEX_NAME";

// One row per index column, in index order. A NULL collation falls into the ELSE branch and is
// listed as ASC.
const char* const kIndexColumnsSql =
    "SELECT CAST('' AS CHAR(1)) AS TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, "
    "COLUMN_NAME, SEQ_IN_INDEX AS COLUMN_POSITION, "
    "CASE WHEN COLLATION = 'D' THEN 'DESC' ELSE 'ASC' END AS SORT_ORDER "
    "FROM information_schema.STATISTICS "
    "WHERE TABLE_SCHEMA = COALESCE(:schema, DATABASE()) "
    "AND (:table IS NULL OR TABLE_NAME = :table) "
    "ORDER BY TABLE_SCHEMA, TABLE_NAME, INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX";

// The TABLE_TYPE condition leaves out views.
const char* const kTableNamesSql =
    "SELECT TABLE_NAME FROM information_schema.TABLES "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME";

} // namespace

// ---------------------------------------------------------------- MysqlStatement

MysqlStatement::MysqlStatement(std::shared_ptr<MysqlSession> session, const QString& sql,
                               const StatementOptions& options)
    : m_session(std::move(session)), m_sql(sql), m_options(options)
{
    // The markers are found with MySQL's own lexical rules (backslash escapes unless
    // the session's sql_mode has NO_BACKSLASH_ESCAPES, "#" comments).
    TSQLParseOptions rules;
    rules.BackslashEscapes = !m_session->NoBackslashEscapes();
    rules.HashComments = true;
    // The callback puts "?" in place of each named parameter, while Names and Occurrences record
    // which name each marker came from. The binder later needs them to agree with the text that is
    // prepared.
    const TParsedSQL parsed = ParseSQLParams(
        sql, [](const QString&, int, int) { return QStringLiteral("?"); }, rules);
    m_names = parsed.Names;
    m_occurrences = parsed.Occurrences;
    m_nativeSql = parsed.SQL.toUtf8();

    // Starts from the session's type options; an EnableBoolean entry among the statement's own
    // provider options changes them for this statement only.
    m_typeOptions = m_session->TypeOptions();
    const QString enableBoolean = QStringLiteral("MySQL.EnableBoolean");
    if (m_options.ProviderOptions.hasName(enableBoolean))
        m_typeOptions.EnableBoolean = MysqlBooleanOption(m_options.ProviderOptions, enableBoolean,
                                                         m_typeOptions.EnableBoolean);
}

// Prepares when there is no handle yet. executePrepared resets m_statement to force a new one.
MYSQL_STMT* MysqlStatement::prepared()
{
    if (!m_statement)
        m_statement = m_session->Prepare(m_nativeSql);
    return m_statement.get();
}

void MysqlStatement::executePrepared(const TParams& params)
{
    MYSQL_STMT* statement = prepared();
    m_binder.Bind(statement, m_names, m_occurrences, params);
    if (mysql_stmt_execute(statement) == 0)
        return;
    if (mysql_stmt_errno(statement) == kNeedReprepare) {
        // A table the statement reads was changed in a way the server cannot follow:
        // prepare once more and retry.
        m_statement.reset();
        statement = prepared();
        // The new handle knows nothing of the earlier binds, so they are made again. A second
        // failure is raised whatever its code, which rules out an endless retry.
        m_binder.Bind(statement, m_names, m_occurrences, params);
        if (mysql_stmt_execute(statement) == 0)
            return;
    }
    m_session->RaiseStatementError(statement);
}

qint64 MysqlStatement::Execute(const TParams& params)
{
    m_session->EnsureIdle(m_sql);
    // Without parameters there is nothing to bind, and the original text goes out unchanged.
    if (m_occurrences.empty())
        return m_session->ExecuteDirect(m_sql);
    executePrepared(params);
    MYSQL_STMT* statement = m_statement.get();
    // Read before the loop below moves on to further results, which would replace the count. The
    // library reports all bits set when it has no count; that becomes -1.
    const my_ulonglong rows = mysql_stmt_affected_rows(statement);
    const qint64 affected = rows == my_ulonglong(~0ULL) ? -1 : qint64(rows);
    // Rows of a statement run for its effect are dropped; so are a CALL's further results.
    if (mysql_stmt_field_count(statement) > 0)
        mysql_stmt_free_result(statement);
    // Results left unread would make the next command on this connection fail as out of sync.
    // mysql_stmt_next_result gives 0 for another result, -1 for none and a positive number for an
    // error.
    for (;;) {
        if (!mysql_stmt_more_results(statement))
            break;
        const int next = mysql_stmt_next_result(statement);
        if (next > 0)
            m_session->RaiseStatementError(statement);
        if (next != 0)
            break;
        mysql_stmt_free_result(statement);
    }
    return affected;
}

std::unique_ptr<MysqlCursorBase> MysqlStatement::openCursor(const TParams& params)
{
    if (!m_textProtocol) {
        try {
            prepared();
        } catch (const DBError& error) {
            // Only a statement without parameters can switch to the text protocol, because its
            // text has no place for bound values; otherwise the prepare error goes to the caller.
            // The switch is remembered for later opens.
            if (error.ErrorCode() != int(kUnsupportedByPrepare) || !m_occurrences.empty())
                throw;
            m_textProtocol = true;
        }
    }
    if (m_textProtocol) {
        MYSQL* handle = m_session->Handle();
        if (mysql_real_query(handle, m_nativeSql.constData(), (unsigned long)m_nativeSql.size()))
            m_session->RaiseError();
        return std::make_unique<MysqlTextCursor>(m_session, m_typeOptions, m_sql);
    }
    executePrepared(params);
    return std::make_unique<MysqlStatementCursor>(m_session, m_statement, m_typeOptions, m_sql);
}

std::unique_ptr<NativeQuery> MysqlStatement::Open(const TParams& params)
{
    m_session->EnsureIdle(m_sql);
    std::unique_ptr<MysqlCursorBase> cursor = openCursor(params);
    // A streaming cursor keeps the session busy until it is read to its end or closed.
    if (m_options.ForwardOnly)
        return cursor;
    // Scrollable use (single values, short lists, catalogue answers): the rows are read
    // into memory at once, so the connection is free again when Open returns.
    return std::make_unique<MysqlBufferedQuery>(*cursor);
}

// ---------------------------------------------------------------- MysqlConnection

MysqlConnection::MysqlConnection(std::shared_ptr<MysqlSession> session)
    : m_session(std::move(session))
{
}

// Statements share the session, so dropping this reference alone could leave the server connection
// open; hence the explicit Close.
MysqlConnection::~MysqlConnection()
{
    m_session->Close();
}

void MysqlConnection::Close()
{
    m_session->Close();
}

bool MysqlConnection::IsConnected()
{
    return m_session->IsConnected();
}

void MysqlConnection::BeginTransaction()
{
    // START TRANSACTION inside a transaction would commit it silently; an open one is
    // kept instead.
    if (m_session->InTransaction())
        return;
    m_session->ExecuteDirect(QStringLiteral("START TRANSACTION"));
}

void MysqlConnection::Commit()
{
    m_session->ExecuteDirect(QStringLiteral("COMMIT"));
}

void MysqlConnection::Rollback()
{
    m_session->ExecuteDirect(QStringLiteral("ROLLBACK"));
}

bool MysqlConnection::InTransaction() const
{
    return m_session->InTransaction();
}

QStringList MysqlConnection::DatabaseNames()
{
    // Without parameters this statement may fall back to the text protocol in openCursor if the
    // server will not prepare it.
    auto query = ReadIntoMemory(m_session->CatalogueSession(), QStringLiteral("SHOW DATABASES"),
                                TParams());
    return FirstColumn(*query);
}

QStringList MysqlConnection::TableNames()
{
    auto query = ReadIntoMemory(m_session->CatalogueSession(), QString::fromLatin1(kTableNamesSql),
                                TParams());
    return FirstColumn(*query);
}

std::unique_ptr<NativeQuery> MysqlConnection::Catalogue(const QString& kind,
                                                        const Restrictions& restrictions)
{
    const char* sql = nullptr;
    if (kind.compare(QLatin1String("COLUMNS"), Qt::CaseInsensitive) == 0)
        sql = kColumnsSql;
    else if (kind.compare(QLatin1String("Indexes"), Qt::CaseInsensitive) == 0)
        sql = kIndexesSql;
    else if (kind.compare(QLatin1String("IndexColumns"), Qt::CaseInsensitive) == 0)
        sql = kIndexColumnsSql;
    else
        throw MysqlClientError(
            CR_NOT_IMPLEMENTED,
            QStringLiteral("Unknown catalogue kind \"%1\" (MySQL reads \"COLUMNS\", \"Indexes\" "
                           "and \"IndexColumns\")")
                .arg(kind));

    // TABLE_SCHEMA wins over TABLE_CATALOG. If both are missing or empty, AddText sends NULL and
    // the query takes the current database.
    QString schema = Restriction(restrictions, "TABLE_SCHEMA");
    if (schema.isEmpty())
        schema = Restriction(restrictions, "TABLE_CATALOG");
    // The three queries use the same two names, :schema and :table, so one parameter list serves
    // them all.
    TParams params;
    AddText(params, "schema", schema);
    AddText(params, "table", Restriction(restrictions, "TABLE_NAME"));
    return ReadIntoMemory(m_session->CatalogueSession(), QString::fromLatin1(sql), params);
}

// Does not prepare on the server yet, so an error in the SQL shows up at the first Execute or
// Open.
std::unique_ptr<NativeStatement> MysqlConnection::Prepare(const QString& sql, const TParams&,
                                                          const StatementOptions& options)
{
    m_session->Handle();
    return std::make_unique<MysqlStatement>(m_session, sql, options);
}

} // namespace kelvane::pack::mysql
