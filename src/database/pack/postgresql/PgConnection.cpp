/*
 * Runs a PostgreSQL session over libpq: it opens and checks the connection, brackets transactions,
 * reads the system catalogues and bulk-loads rows through COPY. BEGIN is held back as a flag on
 * the shared PgSession and travels with the next command, so commit and rollback of an untouched
 * transaction send nothing. A COPY moves from StartCopy through CopyRow to EndCopy or AbortCopy,
 * its state kept in m_stream and mirrored in the session's copy-open flag. The server's reply to
 * the COPY is read late, just before the first data is sent, and a failed COPY is undone according
 * to the guard chosen when it was opened.
 */
#include "PgConnection.h"

#include "PgCursor.h"
#include "PgStatement.h"
#include "PgTypes.h"

#include <QRegularExpression>

#include <charconv>
#include <optional>

namespace kelvane::pack::pg {

namespace {

constexpr int kDefaultPort = 5432;
// COPY data goes to libpq in pieces of about this size.
constexpr qsizetype kCopyChunkBytes = 256 * 1024;
// A streamed COPY hands its rows over sooner, so the server starts on them while the
// caller binds the next ones.
constexpr qsizetype kCopyStreamChunkBytes = 32 * 1024;

// Scans the whole map because the keys may be written in another case: "table_name" finds an entry
// stored as "TABLE_NAME".
QString RestrictionValue(const Restrictions& restrictions, const char* key)
{
    for (auto it = restrictions.cbegin(); it != restrictions.cend(); ++it)
        if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return it.value();
    // A missing restriction comes back as an empty string, so callers treat it just like one given
    // as blank.
    return QString();
}

// The two spellings a catalogue name may match: a quoted name exactly; a plain name
// exactly or as PostgreSQL folds unquoted names (ASCII letters to lower case).
void NameForms(const QString& value, QString& exact, QString& folded)
{
    // Examples: Orders gives exact Orders and folded orders; "My""T" in double quotes gives My"T
    // for both. A lone double quote is too short to count as a quoted name and is taken as it
    // stands.
    const QString trimmed = value.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(u'"') && trimmed.endsWith(u'"')) {
        exact = trimmed.mid(1, trimmed.size() - 2).replace(QStringLiteral("\"\""),
                                                           QStringLiteral("\""));
        // Equal forms switch the fallback off: the conditions that prefer exact over folded then
        // have a single name to match.
        folded = exact;
        return;
    }
    exact = trimmed;
    folded = trimmed;
    // Only A to Z are shifted, by 32 code points, so a letter such as Ä stays as it is in the
    // folded form.
    for (QChar& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
}

// Catalogue statements. ":schema"/":schema_folded" and ":table"/":table_folded" are
// the two forms of NameForms; a restriction that is not given drops its condition.
const char* const kSchemaCondition =
    " AND n.nspname = CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_namespace s"
    " WHERE s.nspname = :schema) THEN :schema ELSE :schema_folded END";
// The exact name wins inside the schema of the current row. With tables Orders and orders both
// present, the restriction Orders finds the first one only; if only orders exists, it finds that
// one. The subquery refers to n.oid, so this works only in statements that join pg_namespace as n
// and pg_class as c.
const char* const kTableCondition =
    " AND c.relname = CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_class r"
    " WHERE r.relnamespace = n.oid AND r.relname = :table) THEN :table ELSE :table_folded END";
// A session sees a single database, so this condition either keeps every row or removes them all;
// a restriction naming another database gives an empty result, not an error.
const char* const kCatalogCondition =
    " AND (current_database() = :catalog OR current_database() = :catalog_folded)";

// Lengths, precision and scale come from the base type (a domain's own type). Integer
// types report their decimal digits (5, 10, 19) with scale 0; floats report none.
const char* const kColumnsSql =
    "SELECT current_database()::varchar(128) AS \"TABLE_CATALOG\","
    " n.nspname::varchar(128) AS \"TABLE_SCHEMA\","
    " c.relname::varchar(128) AS \"TABLE_NAME\","
    " a.attname::varchar(128) AS \"COLUMN_NAME\","
    " (row_number() OVER (PARTITION BY c.oid ORDER BY a.attnum))::int4 AS \"POSITION\","
    " pg_catalog.format_type(a.atttypid, NULL)::varchar(128) AS \"DATA_TYPE\","
    " (CASE WHEN b.t IN (1042, 1043) AND b.m > 4 THEN b.m - 4"
    "  WHEN b.t IN (1560, 1562) AND b.m > 0 THEN b.m END)::int4 AS \"DATA_LENGTH\","
    " (CASE WHEN b.t = 1700 AND b.m >= 4 THEN ((b.m - 4) >> 16) & 65535"
    "  WHEN b.t = 21 THEN 5 WHEN b.t = 23 THEN 10 WHEN b.t = 20 THEN 19 END)::int4"
    "  AS \"DATA_PRECISION\","
    " (CASE WHEN b.t = 1700 AND b.m >= 4 THEN (((b.m - 4) & 2047) # 1024) - 1024"
    "  WHEN b.t IN (20, 21, 23) THEN 0 END)::int4 AS \"DATA_SCALE\","
    " (NOT a.attnotnull)::int4 AS \"NULLABLE\","
    " pg_catalog.pg_get_expr(d.adbin, d.adrelid) AS \"DEFAULT_VALUE\","
    " pg_catalog.format_type(a.atttypid, a.atttypmod)::varchar(128) AS \"PostgreSQL_Type\""
    " FROM pg_catalog.pg_attribute a"
    " JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " JOIN pg_catalog.pg_type y ON y.oid = a.atttypid"
    " CROSS JOIN LATERAL (SELECT CASE WHEN y.typtype = 'd' THEN y.typbasetype ELSE y.oid END"
    "  AS t, CASE WHEN y.typtype = 'd' THEN y.typtypmod ELSE a.atttypmod END AS m) b"
    " LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
    " WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'p', 'v', 'm', 'f')";
// The numbers are output columns: schema, table, POSITION. POSITION is a row_number over the
// columns that are left, so a dropped column leaves no gap: attnum 1, 3, 4 are reported as 1, 2,
// 3.
const char* const kColumnsOrder = " ORDER BY 2, 3, 5";

// The constraint is joined with its type test in the ON clause, so indexes without a primary key
// constraint stay in the result and COALESCE falls back to the index's own name. "WHERE true" is
// there so that the restriction conditions, which begin with AND, can be appended directly.
const char* const kIndexesSql =
    "SELECT COALESCE(k.conname, ic.relname)::varchar(128) AS \"INDEX_NAME\","
    " i.indisunique::int4 AS \"UNIQUE\","
    " c.relname::varchar(128) AS \"TABLE_NAME\","
    " n.nspname::varchar(128) AS \"TABLE_SCHEMA\","
    " i.indisprimary::int4 AS \"PRIMARY\","
    " current_database()::varchar(128) AS \"TABLE_CATALOG\""
    " FROM pg_catalog.pg_index i"
    " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
    " JOIN pg_catalog.pg_class c ON c.oid = i.indrelid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " LEFT JOIN pg_catalog.pg_constraint k ON k.conindid = i.indexrelid"
    "  AND k.conrelid = i.indrelid AND k.contype = 'p'"
    " WHERE true";
// Within a table the primary key's index comes first, then the others by INDEX_NAME, which is
// output column 1.
const char* const kIndexesOrder = " ORDER BY n.nspname, c.relname, i.indisprimary DESC, 1";

// Key columns only (INCLUDE columns are not part of the key); "indoption" bit 0 marks
// a descending column; int2vector subscripts start at 0.
const char* const kIndexColumnsSql =
    "SELECT COALESCE(k.conname, ic.relname)::varchar(128) AS \"INDEX_NAME\","
    " (CASE WHEN x.attnum > 0 THEN a.attname::text"
    "  ELSE pg_catalog.pg_get_indexdef(i.indexrelid, x.n::int4, true) END)::varchar(1024)"
    "  AS \"COLUMN_NAME\","
    " x.n::int4 AS \"COLUMN_POSITION\","
    " (CASE WHEN (i.indoption[(x.n - 1)::int4]::int4 & 1) = 1 THEN 'DESC' ELSE 'ASC' END)"
    "  ::varchar(4) AS \"SORT_ORDER\","
    " c.relname::varchar(128) AS \"TABLE_NAME\","
    " n.nspname::varchar(128) AS \"TABLE_SCHEMA\""
    " FROM pg_catalog.pg_index i"
    " JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid"
    " JOIN pg_catalog.pg_class c ON c.oid = i.indrelid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS x(attnum, n)"
    " LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = x.attnum"
    " LEFT JOIN pg_catalog.pg_constraint k ON k.conindid = i.indexrelid"
    "  AND k.conrelid = i.indrelid AND k.contype = 'p'"
    " WHERE x.n <= i.indnkeyatts";
// Output column 1 is INDEX_NAME and 3 is COLUMN_POSITION, so the rows of one index stay together
// in key order. Changing the select list means adjusting these numbers.
const char* const kIndexColumnsOrder =
    " ORDER BY n.nspname, c.relname, i.indisprimary DESC, 1, 3";

// The patterns are compiled once and live as long as the program, so returning a reference is
// fine. With qualified set, public.orders matches as well as orders; without it only the single
// name does. Inside double quotes a quote character has to be doubled.
const QRegularExpression& IdentifierPattern(bool qualified)
{
    static const QString identifier =
        QStringLiteral("(?:[\\p{L}_][\\p{L}\\p{N}_$]*|\"(?:[^\"]|\"\")+\")");
    static const QRegularExpression plain(QStringLiteral("^%1$").arg(identifier));
    // arg() fills both %1 markers with the same identifier pattern, so the schema and the table
    // follow the same rules and either may be quoted on its own.
    static const QRegularExpression withSchema(
        QStringLiteral("^%1(?:\\.%1)?$").arg(identifier));
    return qualified ? withSchema : plain;
}

QString CompactMessage(const char* text)
{
    // A null text becomes an empty message, and trimming drops the line end that libpq puts after
    // its error texts.
    QString message = QString::fromUtf8(text ? text : "").trimmed();
    // The newline with tab goes first: replacing plain newlines before it would leave the tabs of
    // continuation lines behind in the message.
    message.replace(QStringLiteral("\n\t"), QStringLiteral(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return message;
}

void IgnoreNotice(void*, const char*) {}

} // namespace

PgConnection::PgConnection(std::shared_ptr<PgSession> session) : m_session(std::move(session)) {}

PgConnection::~PgConnection()
{
    Close();
}

void PgConnection::Close()
{
    // Statements and cursors share this session object, so closing it ends the session for them
    // too, even while they still hold their pointers.
    m_session->Close();
}

bool PgConnection::IsConnected()
{
    return m_session->IsConnected();
}

void PgConnection::BeginTransaction()
{
    // BEGIN goes with the transaction's first command (a COPY puts it into its own
    // message): one round trip less per transaction.
    m_session->Ready();
    if (m_session->TransactionStatus() != PQTRANS_IDLE)
        m_session->Exec(QStringLiteral("BEGIN")); // the server's answer, as before
    else
        m_session->SetBeginPending(true);
}

void PgConnection::Commit()
{
    // A transaction that ran no command has nothing to commit.
    if (m_session->BeginPending() && !m_session->CopyOpen()) {
        // The server never heard of this transaction, so dropping the flag is the whole commit.
        // While a COPY is open this shortcut is not taken, since its rows still have to be
        // committed.
        m_session->SetBeginPending(false);
        return;
    }
    const PgResultHandle result = m_session->Exec(QStringLiteral("COMMIT"));
    // COMMIT of a failed transaction succeeds with the tag ROLLBACK: the rows are gone,
    // which must not pass for a commit.
    if (qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0)
        throw ProviderError(kStateFailedTransaction,
                            QStringLiteral("The transaction on %1 was rolled back instead of "
                                           "committed: a statement in it had failed")
                                .arg(m_session->Where()));
}

void PgConnection::Rollback()
{
    // As in Commit, a BEGIN that was never sent is simply forgotten; with a COPY open the ROLLBACK
    // must reach the server.
    if (m_session->BeginPending() && !m_session->CopyOpen()) {
        m_session->SetBeginPending(false);
        return;
    }
    m_session->Exec(QStringLiteral("ROLLBACK"));
}

bool PgConnection::InTransaction() const
{
    return m_session->InTransaction();
}

QStringList PgConnection::DatabaseNames()
{
    const PgResultHandle result = m_session->Exec(QStringLiteral(
        "SELECT datname FROM pg_catalog.pg_database WHERE NOT datistemplate AND datallowconn "
        "ORDER BY datname"));
    QStringList names;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        names << QString::fromUtf8(PQgetvalue(result.get(), row, 0));
    return names;
}

QStringList PgConnection::TableNames()
{
    const PgResultHandle result = m_session->ExecParams(
        QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c "
                       "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') "
                       "AND NOT c.relispartition ORDER BY c.relname"),
        {m_session->Schema().toUtf8()});
    QStringList names;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        names << QString::fromUtf8(PQgetvalue(result.get(), row, 0));
    return names;
}

// Builds one statement from a base query, the conditions for the given restrictions and the
// ordering, which has to come last. Names reach the server as parameters and are not spliced into
// the text. An unknown kind is refused before the session is used.
std::unique_ptr<NativeQuery> PgConnection::Catalogue(const QString& kind,
                                                     const Restrictions& restrictions)
{
    QString sql;
    QString order;
    if (kind.compare(u"COLUMNS", Qt::CaseInsensitive) == 0) {
        // Example for the type modifiers: numeric(10,2) is stored as 655366. Less 4 that is
        // 655362; shifted right by 16 it gives precision 10, and its low 11 bits give scale 2. The
        // XOR with 1024 followed by subtracting 1024 restores the sign, so low bits of 2046 mean
        // scale -2. varchar(50) is stored as 54 and reported as 50.
        sql = QString::fromLatin1(kColumnsSql);
        order = QString::fromLatin1(kColumnsOrder);
    } else if (kind.compare(u"Indexes", Qt::CaseInsensitive) == 0) {
        sql = QString::fromLatin1(kIndexesSql);
        order = QString::fromLatin1(kIndexesOrder);
    } else if (kind.compare(u"IndexColumns", Qt::CaseInsensitive) == 0) {
        // WITH ORDINALITY counts from 1 while indoption counts from 0, so key column n = 1 reads
        // indoption[0]. An expression column has attnum 0 and no matching attribute; its text
        // comes from pg_get_indexdef instead.
        sql = QString::fromLatin1(kIndexColumnsSql);
        order = QString::fromLatin1(kIndexColumnsOrder);
    } else {
        throw ProviderError(kStateNotImplemented,
                            QStringLiteral("Unknown catalogue kind \"%1\"").arg(kind));
    }

    TParams params;
    // Each name needs two parameters, since the conditions refer to both forms: "table" with
    // Orders adds table = Orders and table_folded = orders.
    auto addName = [&](const char* name, const QString& value) {
        QString exact, folded;
        NameForms(value, exact, folded);
        params.Add(QString::fromLatin1(name)).SetAsString(exact);
        params.Add(QString::fromLatin1(name) + QStringLiteral("_folded")).SetAsString(folded);
    };
    // The schema condition is added in every case. A blank restriction means the session's own
    // schema, so a catalogue query does not span all schemas.
    QString schema = RestrictionValue(restrictions, "TABLE_SCHEMA");
    if (schema.trimmed().isEmpty())
        schema = m_session->Schema();
    sql += QString::fromLatin1(kSchemaCondition);
    addName("schema", schema);
    const QString table = RestrictionValue(restrictions, "TABLE_NAME");
    if (!table.trimmed().isEmpty()) {
        sql += QString::fromLatin1(kTableCondition);
        addName("table", table);
    }
    const QString catalog = RestrictionValue(restrictions, "TABLE_CATALOG");
    if (!catalog.trimmed().isEmpty()) {
        sql += QString::fromLatin1(kCatalogCondition);
        addName("catalog", catalog);
    }
    sql += order;

    PgStatement statement(m_session, sql, StatementOptions(), true);
    return statement.Open(params);
}

std::unique_ptr<NativeStatement> PgConnection::Prepare(const QString& sql, const TParams&,
                                                       const StatementOptions& options)
{
    m_session->Ready();
    return std::make_unique<PgStatement>(m_session, sql, options);
}

std::optional<DBError> PgConnection::readCopyOutcome(qint64& copied)
{
    // Results are read until libpq returns null, because the connection accepts no new command
    // before that. The first error is kept, and later results are only drained.
    PGconn* conn = m_session->Conn();
    std::optional<DBError> error;
    // -1 means that no successful result was seen. That differs from 0, which is a COPY that
    // succeeded without writing a row.
    qint64 written = -1;
    while (PGresult* raw = PQgetResult(conn)) {
        PgResultHandle result(raw);
        if (PQresultStatus(raw) == PGRES_COMMAND_OK) {
            // Starting from 0 gives a defined count even if the command tag holds no number. A tag
            // of "COPY 250" yields the text "250" and so 250.
            written = 0;
            const char* text = PQcmdTuples(raw);
            std::from_chars(text, text + qstrlen(text), written);
        } else if (!error) {
            DBError e = m_session->Error(raw);
            // For a COPY, the server's context names the line of the data that failed, which the
            // main message alone does not tell.
            const char* context = PQresultErrorField(raw, PG_DIAG_CONTEXT);
            if (context && *context)
                e = DBError(e.ErrorCode(),
                            e.message() + QStringLiteral("\nCONTEXT: ") + CompactMessage(context),
                            e.SqlState(), e.ConnectionLost());
            error = e;
        }
        // On a lost connection the loop stops at once instead of asking a dead connection for
        // further results.
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    // Neither a success nor an error result arrived, so the connection itself is the only source
    // of a reason.
    if (!error && written < 0)
        error = m_session->ConnectionError();
    if (!error)
        copied = written;
    return error;
}

namespace {

// COPY takes the names as they are: only plain or double-quoted identifiers pass.
void CheckCopyNames(const QString& table, const QStringList& columns)
{
    // Identifiers cannot be bound as parameters and go into the COPY text directly, so this check
    // must come before the text is built.
    if (!IdentifierPattern(true).match(table).hasMatch())
        throw ProviderError("42602", QStringLiteral("Invalid table name \"%1\" for COPY").arg(table));
    if (columns.isEmpty())
        throw ProviderError("42602", QStringLiteral("COPY into table %1 needs at least one column")
                                         .arg(table));
    for (const QString& column : columns)
        if (!IdentifierPattern(false).match(column).hasMatch())
            throw ProviderError("42602", QStringLiteral("Invalid column name \"%1\" for COPY into "
                                                        "table %2")
                                             .arg(column, table));
}

} // namespace

PgConnection::CopyGuard PgConnection::beginCopy(const QString& table, const QStringList& columns)
{
    // Names are checked before the pending BEGIN is taken over, so a refused name leaves the
    // transaction just as it was.
    CheckCopyNames(table, columns);
    bool begin = false;
    // After this call the COPY is responsible for the pending BEGIN, if there was one: either it
    // goes out with the COPY or undoCopy has to set it pending again.
    PGconn* conn = m_session->ReadyTakingBegin(begin);
    const PGTransactionStatusType status = m_session->TransactionStatus();
    if (!begin && status == PQTRANS_INERROR)
        throw ProviderError(kStateFailedTransaction,
                            QStringLiteral("The current transaction on %1 is aborted; table %2 "
                                           "cannot be written until it is rolled back")
                                .arg(m_session->Where(), table));
    // A COPY that opens its transaction needs no savepoint: when it fails, rolling the
    // transaction back undoes nothing else, and the transaction is begun again. Inside
    // a transaction that holds earlier work, the savepoint keeps that work. Either goes
    // in one message with the COPY.
    const CopyGuard guard = begin ? CopyGuard::Transaction
                            : status == PQTRANS_INTRANS ? CopyGuard::Savepoint
                                                        : CopyGuard::None;
    const QString prefix = guard == CopyGuard::Transaction ? QStringLiteral("BEGIN; ")
                           : guard == CopyGuard::Savepoint ? QStringLiteral("SAVEPOINT kelvane_sp; ")
                                                           : QString();
    // For the first command of a transaction the text is, for example, "BEGIN; COPY public.orders
    // (id, name) FROM STDIN". The simple query protocol used by PQsendQuery allows several
    // statements in one text and answers each with its own result.
    const QString sql =
        prefix + QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u", "));
    // The server's answer is read when the first rows go out (awaitCopyStart): the
    // caller encodes them meanwhile, instead of waiting one round trip.
    if (PQsendQuery(conn, sql.toUtf8().constData()) != 1) {
        // The error is fetched before the undo, whose own commands could replace the message libpq
        // holds.
        const DBError error = m_session->ConnectionError();
        undoCopy(guard);
        throw error;
    }
    return guard;
}

std::optional<DBError> PgConnection::awaitCopyStart(CopyStream& stream)
{
    // The answer is read once per COPY. CopyRow calls this for every piece it sends and EndCopy
    // calls it again, so later calls must return at once.
    if (stream.Started)
        return std::nullopt;
    PGconn* conn = m_session->Conn();
    if (!conn)
        return DBError(-1, QStringLiteral("Connection is not open"));
    std::optional<DBError> error;
    // The answers of BEGIN or SAVEPOINT come first, then the COPY's.
    while (PGresult* raw = PQgetResult(conn)) {
        const PgResultHandle result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_COPY_IN && !error) {
            // Reading stops here on purpose: from now on libpq is in COPY IN state and waits for
            // data, and there is no final null result to read before the COPY is ended.
            stream.Started = true;
            return std::nullopt;
        }
        if (status != PGRES_COMMAND_OK && !error)
            error = m_session->Error(raw);
        if (PQstatus(conn) != CONNECTION_OK)
            break;
    }
    // The results ended without COPY IN and without a reported error, which still counts as a COPY
    // that did not start.
    if (!error)
        error = m_session->ConnectionError();
    // The undo is done here, so a caller that receives an error must drop its stream and must not
    // undo the COPY a second time.
    undoCopy(stream.Guard);
    return error;
}

void PgConnection::undoCopy(CopyGuard guard)
{
    // Must run only after the COPY's results have been drained, since ROLLBACK and the savepoint
    // commands need a connection that is ready for a new command.
    switch (guard) {
    case CopyGuard::Savepoint:
        m_session->RollbackToSavepoint();
        break;
    case CopyGuard::Transaction:
        // The transaction held only the COPY: it is rolled back and stays begun.
        if (m_session->IsConnected() && m_session->TransactionStatus() != PQTRANS_IDLE)
            m_session->ExecQuietly("ROLLBACK");
        // The caller still believes it is inside the transaction it began. Marking BEGIN as
        // pending keeps that true: the next command opens a fresh transaction, and a commit right
        // away has nothing to send.
        if (m_session->IsConnected())
            m_session->SetBeginPending(true);
        break;
    case CopyGuard::None:
        break;
    }
}

void PgConnection::appendCopyRow(const TParams& row, int columns, const QString& table, int number,
                                 QByteArray& buffer)
{
    try {
        // A row may hold more values than there are columns; the surplus is ignored. Too few would
        // shift or cut the line, so that is refused here.
        if (row.Count() < columns)
            throw ProviderError("22000", QStringLiteral("Row %1 for COPY into table %2 has %3 "
                                                        "values for %4 columns")
                                             .arg(number)
                                             .arg(table)
                                             .arg(row.Count())
                                             .arg(columns));
        for (int i = 0; i < columns; ++i) {
            if (i)
                buffer += '\t';
            // Values encoded before a failing one stay in the buffer as a partial line. The caller
            // must therefore give up the whole COPY when this method throws, as CopyRow does.
            AppendCopyText(row.At(i), buffer);
        }
    } catch (const DBError& error) {
        // Code and SQL state are carried over unchanged, so callers that test them see the
        // original failure with the row number added to the text.
        throw DBError(error.ErrorCode(),
                      error.message() + QStringLiteral(" (row %1 of COPY into table %2)")
                                            .arg(number)
                                            .arg(table),
                      error.SqlState());
    }
    // The newline ends the row, so the buffer holds whole lines whenever this method returns
    // normally.
    buffer += '\n';
}

qint64 PgConnection::CopyIn(const QString& table, const QStringList& columns,
                            const std::vector<const TParams*>& rows)
{
    // With no rows there is no COPY to run, but bad names are still refused as they would be with
    // rows.
    if (rows.empty()) {
        CheckCopyNames(table, columns);
        m_session->Ready();
        return 0;
    }
    // No callback is needed, as the COPY is ended within this call. If a row fails, CopyRow has
    // already closed the stream before the exception leaves.
    StartCopy(table, columns, {});
    for (const TParams* row : rows)
        CopyRow(*row);
    return EndCopy();
}

void PgConnection::StartCopy(const QString& table, const QStringList& columns,
                             std::function<void()> beforeNextCommand)
{
    if (m_stream)
        throw ProviderError(kStateSequenceError,
                            QStringLiteral("A COPY on %1 is still open; table %2 cannot be "
                                           "written before it ends")
                                .arg(m_session->Where(), table));
    // The stream is built locally and stored only once beginCopy has succeeded, so a COPY that
    // could not be sent leaves m_stream empty and a new one can be started.
    CopyStream stream;
    stream.Table = table;
    stream.Columns = int(columns.size());
    stream.Guard = beginCopy(table, columns);
    stream.Buffer.reserve(kCopyChunkBytes + 4096);
    m_stream = std::move(stream);
    // Set last, because beginCopy itself uses the session and must not be taken for a command that
    // interrupts an open COPY.
    m_session->SetCopyOpen(true, std::move(beforeNextCommand));
}

void PgConnection::CopyRow(const TParams& row)
{
    if (!m_stream)
        throw ProviderError(kStateSequenceError,
                            QStringLiteral("No COPY is open on %1").arg(m_session->Where()));
    CopyStream& stream = *m_stream;
    try {
        // The counter is raised before encoding, so the first row is reported as row 1.
        appendCopyRow(row, stream.Columns, stream.Table, ++stream.Rows, stream.Buffer);
    } catch (const DBError&) {
        // A row that cannot be encoded ends the whole COPY, including rows sent earlier; this also
        // discards the half-written line in the buffer.
        AbortCopy("row not encodable");
        throw;
    }
    // Pieces are cut between rows, so one large row makes a piece larger than the limit. With
    // 100-byte lines, the 328th row brings the buffer to 32800 bytes and triggers the send; a COPY
    // smaller than the limit sends its data only in EndCopy.
    if (stream.Buffer.size() >= kCopyStreamChunkBytes) {
        // libpq takes COPY data only after the server's COPY IN answer has been read, so this must
        // come before PQputCopyData.
        if (const std::optional<DBError> refused = awaitCopyStart(stream)) {
            // The COPY never started (and is undone): nothing is left to end.
            m_stream.reset();
            m_session->SetCopyOpen(false);
            throw *refused;
        }
        if (PQputCopyData(m_session->Conn(), stream.Buffer.constData(), int(stream.Buffer.size())) != 1) {
            const DBError error = m_session->ConnectionError();
            AbortCopy("send failed");
            throw error;
        }
        // libpq has taken its own copy of the bytes by now, so the buffer can be reused for the
        // next rows.
        stream.Buffer.clear();
    }
}

qint64 PgConnection::EndCopy()
{
    if (!m_stream)
        throw ProviderError(kStateSequenceError,
                            QStringLiteral("No COPY is open on %1").arg(m_session->Where()));
    // The stream is taken out and the flag cleared before anything else. Whatever happens below,
    // the COPY counts as over, and the RELEASE at the end is not mistaken for a command that
    // interrupts it.
    CopyStream stream = std::move(*m_stream);
    m_stream.reset();
    m_session->SetCopyOpen(false);
    PGconn* conn = m_session->Conn();
    if (!conn)
        throw DBError(-1, QStringLiteral("Connection is not open"));
    // A COPY that filled no piece learns here whether the server accepted it. On refusal it has
    // already been undone, so the error is just passed on.
    if (const std::optional<DBError> refused = awaitCopyStart(stream))
        throw *refused;
    std::optional<DBError> error;
    if (!stream.Buffer.isEmpty() &&
        PQputCopyData(conn, stream.Buffer.constData(), int(stream.Buffer.size())) != 1)
        error = m_session->ConnectionError();
    // Giving a text instead of null makes the server fail the COPY, so a piece lost on the way
    // cannot end in a partial load that succeeds.
    if (PQputCopyEnd(conn, error ? "send failed" : nullptr) != 1 && !error)
        error = m_session->ConnectionError();
    qint64 copied = 0;
    // The results are read even after a send error, to leave the connection ready for the undo.
    // The earlier error is kept, as it is the cause of what follows.
    const std::optional<DBError> outcome = readCopyOutcome(copied);
    if (!error)
        error = outcome;
    if (error) {
        undoCopy(stream.Guard);
        throw *error;
    }
    // Only the savepoint needs tidying up after success. A transaction opened by the COPY stays
    // open for the caller's Commit, and a COPY outside a transaction has already committed itself.
    if (stream.Guard == CopyGuard::Savepoint)
        m_session->Exec(QStringLiteral("RELEASE SAVEPOINT kelvane_sp"));
    return copied;
}

void PgConnection::AbortCopy(const char* reason)
{
    // Calling this with no COPY open does nothing, so it can be used in cleanup code without a
    // check.
    if (!m_stream)
        return;
    CopyStream stream = std::move(*m_stream);
    const CopyGuard guard = stream.Guard;
    m_stream.reset();
    m_session->SetCopyOpen(false);
    // The COPY can be cancelled only once it has started, so a pending answer has to be read
    // first.
    if (awaitCopyStart(stream))
        return; // it never started, and is undone
    if (PGconn* conn = m_session->Conn()) {
        qint64 ignored = 0;
        PQputCopyEnd(conn, reason);
        // An error is the expected answer to a cancelled COPY and is ignored; reading it makes the
        // connection usable for undoCopy.
        readCopyOutcome(ignored);
        undoCopy(guard);
    }
}

// Connects, then prepares the session in a single round trip, and hands out a connection only when
// both have succeeded. On any failure the handles release what was opened.
std::unique_ptr<PgConnection> OpenPgConnection(const ConnectionSettings& settings)
{
    const QString host = settings.Server.trimmed();
    const int port = settings.Port > 0 ? settings.Port : kDefaultPort;
    const QString where = QStringLiteral("PostgreSQL database \"%1\" on %2:%3")
                              .arg(settings.Database, host.isEmpty() ? QStringLiteral("localhost") : host)
                              .arg(port);

    // These vectors own the bytes that the pointer arrays refer to, so they have to live until
    // PQconnectdbParams has returned.
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    auto add = [&](const char* key, const QString& value) {
        // An empty setting is left out rather than passed on, so libpq applies its own default for
        // it.
        if (value.isEmpty())
            return;
        keys.emplace_back(key);
        values.push_back(value.toUtf8());
    };
    add("host", host);
    add("port", QString::number(port));
    add("dbname", settings.Database);
    add("user", settings.UserName);
    add("password", settings.Password);
    add("client_encoding", QStringLiteral("UTF8"));
    add("application_name", QStringLiteral("Kelvane"));
    bool timeoutOk = false;
    // A missing or non-numeric option leaves timeoutOk false, and zero or negative values are
    // skipped as well; no limit is then passed to libpq.
    const int timeout = settings.Options.value(QStringLiteral("ConnectionTimeout")).toInt(&timeoutOk);
    if (timeoutOk && timeout > 0)
        add("connect_timeout", QString::number(timeout));
    std::vector<const char*> keyPointers, valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].constData());
        valuePointers.push_back(values[i].constData());
    }
    // PQconnectdbParams finds the end of the list by a null keyword.
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);

    // expand_dbname 0: a database name is never read as a connection string.
    PgConnHandle conn(PQconnectdbParams(keyPointers.data(), valuePointers.data(), 0));
    // libpq returns null only when it cannot allocate the connection object; a failed login still
    // gives an object, whose status is tested next.
    if (!conn)
        throw ProviderError(kStateUnableToConnect,
                            QStringLiteral("Cannot connect to %1: out of memory").arg(where));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw ProviderError(kStateUnableToConnect, QStringLiteral("Cannot connect to %1: %2")
                                                       .arg(where, CompactMessage(PQerrorMessage(conn.get()))));
    // libpq prints notices to stderr by default.
    PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);

    QString schema = settings.Options.value(QStringLiteral("Schema")).trimmed();
    if (schema.isEmpty())
        schema = QStringLiteral("public");
    const QByteArray schemaUtf8 = schema.toUtf8();
    // The schema is needed in two forms: as a quoted identifier for search_path and as a string
    // literal for the lookup. Quoting keeps its case, so Sales is not folded to sales. Both calls
    // return null for text that is invalid in the connection's encoding.
    const PgMemHandle identifier(PQescapeIdentifier(conn.get(), schemaUtf8.constData(), size_t(schemaUtf8.size())));
    const PgMemHandle literal(PQescapeLiteral(conn.get(), schemaUtf8.constData(), size_t(schemaUtf8.size())));
    if (!identifier || !literal)
        throw ProviderError(kStateInvalidSchema,
                            QStringLiteral("Invalid schema name \"%1\" for %2").arg(schema, where));
    // One round trip: the session settings the provider's decoding relies on, the
    // schema as search_path, and whether that schema exists.
    const QByteArray setup = QByteArrayLiteral("SET DateStyle TO ISO; SET extra_float_digits TO 3; "
                                               "SET bytea_output TO hex; SET search_path TO ")
        + identifier.get() + "; SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = "
        + literal.get();
    // The connection handle moves into the session here, so everything that needs conn, such as
    // the escaping above, has to be done before.
    auto session = std::make_shared<PgSession>(std::move(conn), where, schema);
    const PgResultHandle result = session->Exec(QString::fromUtf8(setup));
    // PostgreSQL accepts a search_path that names a missing schema without an error, so the count
    // from the last statement is what reveals it.
    if (qstrcmp(PQgetvalue(result.get(), 0, 0), "0") == 0)
        throw ProviderError(kStateInvalidSchema,
                            QStringLiteral("Schema \"%1\" does not exist in %2").arg(schema, where));
    return std::make_unique<PgConnection>(std::move(session));
}

} // namespace kelvane::pack::pg
