/*
 * Lends one libpq connection to one command at a time. Ordinary commands get it from Ready or
 * ReadyTakingBegin, which refuse while a cursor streams or a COPY stays open, and which deal with
 * a pending BEGIN. PgPipeline takes it through Ready too, queues commands and reads their results
 * in the order sent; m_pendingSyncs counts the syncs still to be read, which tells Finish how far
 * to drain. Clean-up commands skip those checks through ExecQuietly.
 */
#include "PgSession.h"

#include "PgCursor.h"

#include <utility>

namespace kelvane::pack::pg {

namespace {

// Released prepared statements are deallocated once this many have gathered: one
// round trip for many, and a handful of idle plans on the server costs nothing.
constexpr size_t kDeallocateBatch = 16;

} // namespace

PgSession::PgSession(PgConnHandle conn, QString where, QString schema)
    : m_conn(std::move(conn)), m_cancel(PQgetCancel(m_conn.get())), m_where(std::move(where)),
      m_schema(std::move(schema))
{
}

PgSession::~PgSession()
{
    Close();
}

bool PgSession::IsConnected() const
{
    return m_conn && PQstatus(m_conn.get()) == CONNECTION_OK;
}

void PgSession::Close()
{
    // The cursor goes first because its pipeline holds the raw PGconn that is freed below. The
    // pointer is cleared before the call, so the session no longer refers to a cursor that is
    // letting go.
    if (m_activeCursor) {
        PgCursor* cursor = m_activeCursor;
        m_activeCursor = nullptr;
        cursor->Abandon();
    }
    // The server drops prepared statements with their session, so these names need no DEALLOCATE.
    m_released.clear();
    m_copyOpen = false;
    m_beginPending = false;
    m_beforeNextCommand = nullptr;
    m_cancel.reset();
    m_conn.reset();
}

void PgSession::SetCopyOpen(bool open, std::function<void()> beforeNextCommand)
{
    m_copyOpen = open;
    m_beforeNextCommand = open ? std::move(beforeNextCommand) : nullptr;
}

PGconn* PgSession::Ready()
{
    bool begin = false;
    PGconn* conn = ReadyTakingBegin(begin);
    if (begin) {
        const PgResultHandle result(PQexec(conn, "BEGIN"));
        if (!result)
            throw ConnectionError();
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw Error(result.get());
    }
    return conn;
}

// Checks run from closed, through lost and streaming, to an open COPY, and each refusal throws.
PGconn* PgSession::ReadyTakingBegin(bool& begin)
{
    begin = false;
    if (!m_conn)
        throw DBError(-1, QStringLiteral("Connection is not open"));
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        throw ProviderError(kStateConnectionFailure,
                            QStringLiteral("Connection to %1 lost").arg(m_where), true);
    if (m_activeCursor)
        throw ProviderError(kStateSequenceError,
                            QStringLiteral("The connection to %1 is still reading a result "
                                           "set; close it before running another statement")
                                .arg(m_where));
    if (m_copyOpen) {
        // The hook is moved out before it runs. If it comes back here while the COPY is open, it
        // finds no hook and gets the error below instead of recursing, and SetCopyOpen(false)
        // cannot destroy the function while it runs.
        if (std::function<void()> hook = std::exchange(m_beforeNextCommand, nullptr))
            hook();
        if (m_copyOpen)
            throw ProviderError(kStateSequenceError,
                                QStringLiteral("The connection to %1 is still writing a COPY; "
                                               "end it before running another statement")
                                    .arg(m_where));
        // The hook may have closed the session, so the connection is tested again.
        if (!m_conn)
            throw DBError(-1, QStringLiteral("Connection is not open"));
    }
    // Taken last, so a refused command leaves the BEGIN pending for the next one.
    begin = std::exchange(m_beginPending, false);
    return m_conn.get();
}

PGTransactionStatusType PgSession::TransactionStatus() const
{
    return m_conn ? PQtransactionStatus(m_conn.get()) : PQTRANS_UNKNOWN;
}

bool PgSession::InTransaction() const
{
    if (m_beginPending && m_conn)
        return true;
    // PQTRANS_ACTIVE does not count: while a command is running the answer is false, unless a
    // BEGIN is pending.
    const PGTransactionStatusType status = TransactionStatus();
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

DBError PgSession::Error(const PGresult* result) const
{
    return ErrorFromResult(m_conn.get(), result, m_where);
}

DBError PgSession::ConnectionError() const
{
    return ErrorFromConnection(m_conn.get(), m_where);
}

PgResultHandle PgSession::Exec(const QString& sql)
{
    PGconn* conn = Ready();
    PgResultHandle result(PQexec(conn, sql.toUtf8().constData()));
    if (!result)
        throw ConnectionError();
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error(result.get());
    return result;
}

PgResultHandle PgSession::ExecParams(const QString& sql, const QList<QByteArray>& params)
{
    PGconn* conn = Ready();
    std::vector<const char*> values;
    values.reserve(size_t(params.size()));
    // A null QByteArray is sent as SQL NULL, an empty one as an empty string. The pointers refer
    // into `params`, which must stay unchanged until the call returns.
    for (const QByteArray& param : params)
        values.push_back(param.isNull() ? nullptr : param.constData());
    PgResultHandle result(PQexecParams(conn, sql.toUtf8().constData(), int(values.size()),
                                       nullptr, values.data(), nullptr, nullptr, 0));
    if (!result)
        throw ConnectionError();
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error(result.get());
    return result;
}

// Does not go through Ready, so it neither sends a pending BEGIN nor checks for a streaming
// cursor. The result is freed unread.
void PgSession::ExecQuietly(const char* sql)
{
    if (!IsConnected())
        return;
    PgResultHandle result(PQexec(m_conn.get(), sql));
}

void PgSession::RollbackToSavepoint()
{
    // ROLLBACK TO keeps the savepoint itself, hence the RELEASE after it. The name is written out
    // here and must stay equal to kStatementSavepoint.
    if (IsConnected() && InTransaction())
        ExecQuietly("ROLLBACK TO SAVEPOINT kelvane_sp; RELEASE SAVEPOINT kelvane_sp");
}

QByteArray PgSession::NewStatementName()
{
    // The counter rises first, so the names run kelvane_1, kelvane_2 and so on; they need to be
    // unique only within this session.
    return QByteArrayLiteral("kelvane_") + QByteArray::number(++m_statementCounter);
}

// Only notes the name and does no I/O, so it can be called while a cursor is streaming.
void PgSession::ReleaseStatementName(const QByteArray& name)
{
    if (m_conn && !name.isEmpty())
        m_released.push_back(name);
}

void PgSession::FlushReleasedStatements()
{
    // When a condition fails the names simply keep gathering. From 16 on, the next call on an idle
    // connection sends them all in one string.
    if (m_released.size() < kDeallocateBatch || m_activeCursor || !IsConnected()
        || TransactionStatus() != PQTRANS_IDLE)
        return;
    QByteArray sql;
    for (const QByteArray& name : m_released)
        sql += "DEALLOCATE " + name + ";";
    m_released.clear();
    ExecQuietly(sql.constData());
}

void PgSession::Cancel()
{
    if (!m_cancel)
        return;
    char message[256];
    // PQcancel uses a connection of its own and does not read the command's results; the caller
    // still has to drain them. Its outcome is ignored.
    PQcancel(m_cancel.get(), message, int(sizeof message));
}

// ---------------------------------------------------------------- PgPipeline

PgPipeline::PgPipeline(PgSession& session) : m_session(session), m_conn(session.Ready())
{
    // Ready has run by now, so a pending BEGIN went out through PQexec, which would fail once
    // pipeline mode is on.
    if (PQenterPipelineMode(m_conn) != 1)
        throw m_session.ConnectionError();
    m_active = true;
}

PgPipeline::~PgPipeline()
{
    Finish();
}

bool PgPipeline::ConnectionBroken() const
{
    return PQstatus(m_conn) != CONNECTION_OK;
}

void PgPipeline::raiseSendError()
{
    // Copied before Finish, whose libpq calls may replace the message.
    DBError error = m_session.ConnectionError();
    Finish();
    throw error;
}

void PgPipeline::SendCommand(const char* sql)
{
    // Pipeline mode needs the extended protocol, so even a command without parameters goes this
    // way; it allows one statement per call.
    if (PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        raiseSendError();
    m_unsynced = true;
}

void PgPipeline::SendPrepare(const QByteArray& name, const QByteArray& sql,
                             const std::vector<Oid>& types)
{
    if (PQsendPrepare(m_conn, name.constData(), sql.constData(), int(types.size()),
                      types.empty() ? nullptr : types.data())
        != 1)
        raiseSendError();
    m_unsynced = true;
}

void PgPipeline::SendDescribe(const QByteArray& name)
{
    if (PQsendDescribePrepared(m_conn, name.constData()) != 1)
        raiseSendError();
    m_unsynced = true;
}

void PgPipeline::SendExec(const QByteArray& name, const PgBoundValues& values)
{
    // Results always come in text format (resultFormat 0).
    if (PQsendQueryPrepared(m_conn, name.constData(), values.Count(), values.Values.data(),
                            values.Lengths.data(), values.Formats.data(), 0)
        != 1)
        raiseSendError();
    m_unsynced = true;
}

void PgPipeline::Sync()
{
    if (PQpipelineSync(m_conn) != 1)
        raiseSendError();
    ++m_pendingSyncs;
    m_unsynced = false;
}

PgResultHandle PgPipeline::FirstResult()
{
    return PgResultHandle(PQgetResult(m_conn));
}

// The caller owns the result and must clear it. NULL marks the end of one command's results, not
// of the flight.
PGresult* PgPipeline::RawResult()
{
    return PQgetResult(m_conn);
}

PgResultHandle PgPipeline::NextResult()
{
    PgResultHandle first(PQgetResult(m_conn));
    if (!first)
        return first;
    // A command's results end with NULL; a sync result has no NULL after it.
    if (PQresultStatus(first.get()) == PGRES_PIPELINE_SYNC)
        return first;
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    return first;
}

// Results met before the sync are dropped, errors included. With no sync pending it returns false
// at once instead of waiting for one.
bool PgPipeline::ReadSync()
{
    int nulls = 0;
    while (m_pendingSyncs > 0) {
        PgResultHandle result(PQgetResult(m_conn));
        if (!result) {
            // One NULL separates two commands; two in a row mean nothing is queued.
            if (ConnectionBroken() || ++nulls > 1)
                return false;
            continue;
        }
        nulls = 0;
        if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) {
            --m_pendingSyncs;
            return true;
        }
    }
    return false;
}

// Runs at most once to effect: the destructor, a send error and Abandon all rely on m_active to
// make later calls do nothing.
void PgPipeline::Finish()
{
    if (!m_active)
        return;
    m_active = false;
    if (ConnectionBroken())
        return;
    // Commands queued without a sync get one here, so that there is an end marker to read up to.
    if (m_unsynced && PQpipelineSync(m_conn) == 1)
        ++m_pendingSyncs;
    m_unsynced = false;
    m_active = true;
    while (m_pendingSyncs > 0)
        if (!ReadSync())
            break;
    m_active = false;
    // libpq leaves pipeline mode only when no results are waiting, so the draining has to come
    // first.
    PQexitPipelineMode(m_conn);
}

} // namespace kelvane::pack::pg
