/*
 * Owns one server connection and enforces the protocol's rule that it serves one unread result at
 * a time. Connecting reads the options, logs in and sets session variables; statements then run
 * directly or are prepared. A cursor that streams rows registers itself, and until it deregisters
 * other statements are refused, statement handles released meanwhile are queued, and catalogue
 * queries go to a second connection opened on demand. That second connection also carries the KILL
 * QUERY that stops a long read. Failures raised here pass through one place that records a lost
 * connection.
 */
#include "MysqlSession.h"

#include "MysqlErrors.h"

#include <errmsg.h>

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace kelvane::pack::mysql {

namespace {

constexpr unsigned int kDefaultPort = 3306;
// A slow reader (the destination writer between two fetches) must not make the server
// give up on sending: its default net_write_timeout is 60 seconds.
constexpr unsigned int kNetWriteTimeout = 600;
constexpr int kShownStatementLength = 200;
constexpr int kQueryInterrupted = 1317; // ER_QUERY_INTERRUPTED

// The first name with a non-blank value wins, so a blank "MySQL.ConnectionTimeout" still lets
// "ConnectionTimeout" apply.
QString OptionText(const LineList& options, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QString value = options.value(QString::fromLatin1(name)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// Seconds from an option; 0 when missing or not a positive number.
unsigned int SecondsOption(const LineList& options, std::initializer_list<const char*> names)
{
    bool ok = false;
    const qint64 seconds = OptionText(options, names).toLongLong(&ok);
    if (!ok || seconds <= 0)
        return 0;
    // Clamp before narrowing: a plain cast to a 32-bit unsigned would turn 4294967297 seconds into
    // 1.
    return seconds > qint64(std::numeric_limits<int>::max()) ? unsigned(std::numeric_limits<int>::max())
                                                             : unsigned(seconds);
}

// Shortens a statement for error messages: whitespace runs collapse to one space, and 250
// remaining characters become the first 200 plus "...".
QString ShownStatement(const QString& sql)
{
    const QString text = sql.simplified();
    return text.size() > kShownStatementLength
               ? text.left(kShownStatementLength) + QStringLiteral("...")
               : text;
}

} // namespace

// Accepts True/False in any case or an integer, where nonzero means true: "2" gives true and "0"
// false. Missing or unreadable text such as "yes" gives the default.
bool MysqlBooleanOption(const LineList& options, const QString& name, bool defaultValue)
{
    const QString text = options.value(name).trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? number != 0 : defaultValue;
}

MysqlSession::MysqlSession(const ConnectionSettings& settings) : m_settings(settings)
{
    m_typeOptions.UseUnicode =
        MysqlBooleanOption(settings.Options, QStringLiteral("UseUnicode"), true);
    m_typeOptions.EnableBoolean =
        MysqlBooleanOption(settings.Options, QStringLiteral("MySQL.EnableBoolean"), true);
}

MysqlSession::~MysqlSession()
{
    Close();
}

// The session has to be owned by a shared_ptr, because Prepare hands weak references to it to the
// statement deleters. If connect throws, the caller gets no session.
std::shared_ptr<MysqlSession> MysqlSession::Open(const ConnectionSettings& settings)
{
    EnsureMysqlThread();
    std::shared_ptr<MysqlSession> session(new MysqlSession(settings));
    session->connect();
    return session;
}

void MysqlSession::connect()
{
    const LineList& options = m_settings.Options;
    if (MysqlBooleanOption(options, QStringLiteral("Embedded"), false))
        throw MysqlClientError(
            CR_NOT_IMPLEMENTED,
            QStringLiteral("The embedded MySQL server is not available in this build of "
                           "Kelvane. Connect to a MySQL or MariaDB server instead (set the "
                           "option \"Embedded\" to False and give the server, port, user "
                           "and database)."));

    MysqlHandle handle(mysql_init(nullptr));
    if (!handle)
        throw MysqlClientError(CR_OUT_OF_MEMORY,
                               QStringLiteral("Out of memory while creating a MySQL connection"));

    // The wire always carries utf8mb4 ("utf8" would be the three-byte utf8mb3): every
    // character, emoji included, arrives intact whatever "Charset" says.
    mysql_optionsv(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned int connectTimeout =
        SecondsOption(options, {"MySQL.ConnectionTimeout", "ConnectionTimeout"});
    if (connectTimeout > 0)
        mysql_optionsv(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    // Connector/C fixes its socket timeouts when it connects, so the command timeout is
    // a connection option.
    const unsigned int commandTimeout = SecondsOption(options, {"MySQL.CommandTimeout"});
    if (commandTimeout > 0) {
        mysql_optionsv(handle.get(), MYSQL_OPT_READ_TIMEOUT, &commandTimeout);
        mysql_optionsv(handle.get(), MYSQL_OPT_WRITE_TIMEOUT, &commandTimeout);
    }
    // No LOAD DATA LOCAL (a server could ask for any client file) and no silent
    // reconnects (they would lose the session state and any open transaction).
    const unsigned int localInfile = 0;
    mysql_optionsv(handle.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);
    const my_bool reconnect = 0;
    mysql_optionsv(handle.get(), MYSQL_OPT_RECONNECT, &reconnect);

    const QByteArray host = m_settings.Server.trimmed().toUtf8();
    const QByteArray user = m_settings.UserName.toUtf8();
    const QByteArray password = m_settings.Password.toUtf8();
    const QByteArray database = m_settings.Database.trimmed().toUtf8();
    const unsigned int port = m_settings.Port > 0 ? unsigned(m_settings.Port) : kDefaultPort;
    // CLIENT_MULTI_RESULTS lets a CALL return result sets without allowing several statements in
    // one text. On failure the error is read from the local handle, since m_handle, which
    // RaiseError uses, is not set yet.
    if (!mysql_real_connect(handle.get(), host.isEmpty() ? "localhost" : host.constData(),
                            user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), port, nullptr,
                            CLIENT_MULTI_RESULTS))
        throw MysqlError(handle.get());
    // Ownership moves before the setup statement runs, because ExecuteDirect obtains the
    // connection through Handle(), which throws while m_handle is empty.
    m_handle = std::move(handle);

    // The larger value applies: a command timeout of 900 gives 900, one of 30 or none gives 600.
    QString setup = QStringLiteral("SET SESSION net_write_timeout = %1")
                        .arg(std::max(kNetWriteTimeout, commandTimeout));
    // The existing modes are kept: 'NO_ZERO_DATE' becomes 'NO_ZERO_DATE,STRICT_ALL_TABLES'. An
    // empty mode turns into NULL, which CONCAT_WS skips, so no leading comma appears.
    if (m_settings.AsDestination) {
        // A destination must reject a value it cannot hold (1406 "Data too long")
        // instead of truncating it with a warning, for every storage engine.
        setup += QStringLiteral(
            ", SESSION sql_mode = IF(FIND_IN_SET('STRICT_ALL_TABLES', @@SESSION.sql_mode) > 0, "
            "@@SESSION.sql_mode, CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), "
            "'STRICT_ALL_TABLES'))");
    }
    // A session whose setup failed must not stay open with the wrong timeout or sql_mode, so the
    // connection is dropped before the error continues.
    try {
        ExecuteDirect(setup);
    } catch (...) {
        m_handle.reset();
        throw;
    }
}

MYSQL* MysqlSession::Handle()
{
    if (!m_handle)
        throw DBError(-1, QStringLiteral("Connection is not open"));
    EnsureMysqlThread();
    return m_handle.get();
}

void MysqlSession::Close()
{
    if (m_side) {
        auto side = std::move(m_side);
        side->Close();
    }
    if (m_stream) {
        // The registration is cleared before the cursor is told, so an EndStream call made from
        // Abandon finds no match and returns without touching the deferred statements.
        MysqlStream* stream = m_stream;
        m_stream = nullptr;
        stream->Abandon();
    }
    // mysql_close detaches every prepared statement of the handle, so releasing the
    // deferred ones afterwards sends nothing.
    m_handle.reset();
    releaseDeferredStatements();
}

// Uses the status flags the client library keeps from the server's replies, so asking costs no
// round trip and is possible while rows are streaming. Without a connection the answer is false.
bool MysqlSession::NoBackslashEscapes()
{
    unsigned int status = 0;
    if (m_handle && mariadb_get_infov(m_handle.get(), MARIADB_CONNECTION_SERVER_STATUS, &status) == 0)
        return (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
    return false;
}

bool MysqlSession::InTransaction()
{
    unsigned int status = 0;
    // After a lost connection the stored flags are out of date, and the server has rolled the
    // transaction back, so the answer is false.
    if (m_handle && !m_lost
        && mariadb_get_infov(m_handle.get(), MARIADB_CONNECTION_SERVER_STATUS, &status) == 0)
        return (status & SERVER_STATUS_IN_TRANS) != 0;
    return false;
}

// Precondition check for anything that sends a command. It throws when the connection is closed or
// a stream is registered, and the message names both statements so the caller can find the
// unfinished one.
void MysqlSession::EnsureIdle(const QString& statement)
{
    Handle();
    if (!m_stream)
        return;
    throw MysqlClientError(
        CR_COMMANDS_OUT_OF_SYNC,
        QStringLiteral("Commands out of sync: \"%1\" cannot run on this MySQL connection while "
                       "the rows of \"%2\" are still being read. Read that result set to the "
                       "end or close it first.")
            .arg(ShownStatement(statement), ShownStatement(m_streamSql)));
}

void MysqlSession::BeginStream(MysqlStream* stream, const QString& sql)
{
    m_stream = stream;
    m_streamSql = sql;
}

void MysqlSession::EndStream(MysqlStream* stream)
{
    // A cursor that is no longer the registered one must not end another cursor's stream.
    if (m_stream != stream)
        return;
    m_stream = nullptr;
    m_streamSql.clear();
    releaseDeferredStatements();
}

// Returns this session when idle, otherwise the side session, which is kept for reuse and replaced
// once it is no longer connected. The side session is a separate login, so it does not see
// temporary tables created here.
MysqlSession& MysqlSession::CatalogueSession()
{
    Handle();
    if (!m_stream)
        return *this;
    if (!m_side || !m_side->IsConnected()) {
        ConnectionSettings settings = m_settings;
        // The side session does not write destination data, so it leaves the server's sql_mode
        // alone.
        settings.AsDestination = false;
        m_side = Open(settings);
    }
    return *m_side;
}

// Tries to make the server stop sending the current rows. True means the KILL was accepted, not
// that the stream has ended: the cursor still has to read up to the error or the last row.
// "(SELECT ..." qualifies, "CALL p()" does not.
bool MysqlSession::InterruptStream()
{
    if (!m_stream || !m_handle || m_lost)
        return false;
    // Only reads are stopped: a procedure that streams rows may still have work to do
    // after them, which KILL QUERY would cut short.
    static const QRegularExpression readStatement(
        QStringLiteral("^[\\s(]*(SELECT|WITH|SHOW|TABLE|VALUES|DESCRIBE|DESC|EXPLAIN)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!readStatement.match(m_streamSql).hasMatch())
        return false;
    try {
        const unsigned long id = mysql_thread_id(m_handle.get());
        // Because a stream is registered, CatalogueSession yields the side connection here; this
        // one could not send the KILL while its rows are unread.
        CatalogueSession().ExecuteDirect(QStringLiteral("KILL QUERY %1").arg(id));
        return true;
    } catch (const DBError&) {
        return false; // the rest of the rows are then read and dropped
    }
}

// A KILL QUERY can arrive after the stream has already finished and would then hit the next
// statement. This harmless statement takes the hit instead, so error 1317 is an expected result.
// Other errors are noted, not thrown.
void MysqlSession::AbsorbInterrupt()
{
    if (!IsConnected() || m_stream)
        return;
    try {
        ExecuteDirect(QStringLiteral("DO 0"));
    } catch (const DBError& error) {
        if (error.ErrorCode() != kQueryInterrupted)
            NoteError(error);
    }
}

// Runs a statement and drains every result it produces, since an unread one would block the next
// command. Returns the affected-row count of the first result only, or -1 when the library reports
// none.
qint64 MysqlSession::ExecuteDirect(const QString& sql)
{
    EnsureIdle(sql);
    MYSQL* handle = Handle();
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(handle, text.constData(), (unsigned long)text.size()) != 0)
        RaiseError();
    qint64 affected = -1;
    bool first = true;
    for (;;) {
        // Rows of a statement run for its effect are read and dropped one by one
        // (mysql_use_result), never buffered.
        if (mysql_field_count(handle) > 0) {
            MysqlResultHandle result(mysql_use_result(handle));
            if (!result)
                RaiseError();
            while (mysql_fetch_row(result.get())) {
            }
            // mysql_fetch_row returns null both at the end and on failure; only the error code
            // tells them apart.
            if (mysql_errno(handle) != 0)
                RaiseError();
        }
        if (first) {
            const my_ulonglong rows = mysql_affected_rows(handle);
            affected = rows == my_ulonglong(~0ULL) ? -1 : qint64(rows);
            first = false;
        }
        // 0 means another result follows, -1 that there are no more, and a positive value is an
        // error.
        const int next = mysql_next_result(handle);
        if (next > 0)
            RaiseError();
        if (next != 0)
            break;
    }
    return affected;
}

MysqlStatementHandle MysqlSession::Prepare(const QByteArray& sql)
{
    MYSQL* handle = Handle();
    MYSQL_STMT* raw = mysql_stmt_init(handle);
    if (!raw)
        RaiseError();
    std::weak_ptr<MysqlSession> owner = weak_from_this();
    // The deleter holds a weak reference, so a statement does not keep the session alive. Once the
    // session is gone, mysql_close has detached the statement and closing it only frees memory.
    MysqlStatementHandle statement(raw, [owner](MYSQL_STMT* s) {
        if (auto session = owner.lock())
            session->releaseStatement(s);
        else
            mysql_stmt_close(s);
    });
    // The error is copied into the exception before unwinding releases the statement.
    if (mysql_stmt_prepare(raw, sql.constData(), (unsigned long)sql.size()) != 0)
        RaiseStatementError(raw);
    return statement;
}

// Closing a statement sends a command, which must not happen between unread rows, so the handle
// waits in the queue until EndStream or Close.
void MysqlSession::releaseStatement(MYSQL_STMT* statement)
{
    if (m_stream && m_handle)
        m_deferredStatements.push_back(statement);
    else
        mysql_stmt_close(statement);
}

void MysqlSession::releaseDeferredStatements()
{
    auto statements = std::move(m_deferredStatements);
    m_deferredStatements.clear();
    for (MYSQL_STMT* statement : statements)
        mysql_stmt_close(statement);
}

// Marks the session as lost; no function here clears the mark again.
void MysqlSession::NoteError(const DBError& error)
{
    if (error.ConnectionLost())
        m_lost = true;
}

void MysqlSession::Raise(const DBError& error)
{
    NoteError(error);
    throw error;
}

void MysqlSession::RaiseError()
{
    Raise(MysqlError(m_handle.get()));
}

// Looks for the cause in order: the statement's own error, then the connection's. If neither has
// one, the failure is reported as a lost connection, which makes RaiseStatementError mark the
// session lost too.
DBError MysqlSession::StatementError(MYSQL_STMT* statement)
{
    if (mysql_stmt_errno(statement) != 0 || !m_handle)
        return MysqlStatementError(statement);
    if (mysql_errno(m_handle.get()) != 0)
        return MysqlError(m_handle.get());
    return MysqlClientError(CR_SERVER_LOST,
                            QStringLiteral("Lost connection to server during query"));
}

void MysqlSession::RaiseStatementError(MYSQL_STMT* statement)
{
    Raise(StatementError(statement));
}

} // namespace kelvane::pack::mysql
