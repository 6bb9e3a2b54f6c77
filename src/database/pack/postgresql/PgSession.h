// The live PostgreSQL session shared by a connection, its statements and its cursors.
//
// PgSession owns the PGconn (and its cancel handle) and closes it on Close(); the
// connection, every statement and every open cursor hold it through a shared_ptr, so a
// statement or cursor that outlives Close() finds a closed session instead of a freed
// pointer. It tracks the one cursor that may be streaming a result (single-row mode
// keeps the connection busy until the result is read or cancelled) and the names of
// server-side prepared statements whose owners are gone (deallocated in batches).
//
// PgPipeline sends one flight of commands in libpq's pipeline mode and reads their
// results in order; every flight ends with a sync, and the guard drains and leaves
// pipeline mode even when an exception interrupts the reading.
//
// One thread at a time, like the connection.
#pragma once

#include "PgError.h"
#include "PgHandles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvane::pack::pg {

class PgCursor;

// The savepoint that keeps a failing statement from aborting an open transaction.
inline constexpr const char* kStatementSavepoint = "kelvane_sp";

class PgSession {
public:
    PgSession(PgConnHandle conn, QString where, QString schema);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Null once closed.
    PGconn* Conn() const { return m_conn.get(); }
    bool IsConnected() const;
    // "PostgreSQL database "name" on host:port", for messages.
    const QString& Where() const { return m_where; }
    const QString& Schema() const { return m_schema; }

    // Abandons a streaming cursor and closes the connection.
    void Close();

    // The connection for a new command: raises when the session is closed, the
    // connection is gone, or a cursor is still streaming.
    PGconn* Ready();
    void SetActiveCursor(PgCursor* cursor) { m_activeCursor = cursor; }
    // Marks a COPY that is open between calls (PgConnection::StartCopy). While it is,
    // Ready first calls `beforeNextCommand` once (which is to end the COPY) and refuses
    // the command when the COPY is still open after it.
    void SetCopyOpen(bool open, std::function<void()> beforeNextCommand = {});
    bool CopyOpen() const { return m_copyOpen; }
    PgCursor* ActiveCursor() const { return m_activeCursor; }

    PGTransactionStatusType TransactionStatus() const;
    // True inside a transaction block (also when it failed and waits for ROLLBACK), and
    // while a begun transaction waits for its first command.
    bool InTransaction() const;

    // A transaction begun by the caller is opened on the server with the next command:
    // Ready() sends BEGIN first, or a caller that can put BEGIN into its own message
    // takes it with TakeBegin(). Until then nothing is open on the server, and a commit
    // or rollback of the empty transaction needs no round trip.
    void SetBeginPending(bool pending) { m_beginPending = pending; }
    bool BeginPending() const { return m_beginPending; }
    // Like Ready() but leaves a pending BEGIN to the caller, who must send it ahead of
    // its command; answers whether one was pending (and clears it).
    PGconn* ReadyTakingBegin(bool& begin);

    // One command in the simple protocol; raises DBError unless it succeeds.
    PgResultHandle Exec(const QString& sql);
    // One statement with text parameters of unspecified type; raises DBError.
    PgResultHandle ExecParams(const QString& sql, const QList<QByteArray>& params);
    // A clean-up command whose failure only matters through the session's state.
    void ExecQuietly(const char* sql);
    // Rolls an open transaction back to the statement savepoint and drops it.
    void RollbackToSavepoint();

    DBError Error(const PGresult* result) const;
    DBError ConnectionError() const;

    // A new unique name for a server-side prepared statement.
    QByteArray NewStatementName();
    // The prepared statement `name` is no longer used; it is deallocated later.
    void ReleaseStatementName(const QByteArray& name);
    // Sends DEALLOCATE for released names when enough have gathered and no
    // transaction is open (a failing DEALLOCATE must not abort one).
    void FlushReleasedStatements();

    // Asks the server to cancel the running command (best effort).
    void Cancel();

private:
    PgConnHandle m_conn;
    PgCancelHandle m_cancel;
    QString m_where;
    QString m_schema;
    PgCursor* m_activeCursor = nullptr;
    bool m_copyOpen = false;
    bool m_beginPending = false;
    std::function<void()> m_beforeNextCommand;
    quint64 m_statementCounter = 0;
    std::vector<QByteArray> m_released;
};

// The encoded parameter values of one execution.
struct PgBoundValues {
    std::vector<QByteArray> Storage;
    std::vector<const char*> Values;
    std::vector<int> Lengths;
    std::vector<int> Formats;
    int Count() const { return int(Values.size()); }
};

// One pipeline flight. Commands are queued with the Send functions and Sync; results
// are then read in the same order with NextResult / ReadSync.
class PgPipeline {
public:
    explicit PgPipeline(PgSession& session);
    ~PgPipeline();
    PgPipeline(const PgPipeline&) = delete;
    PgPipeline& operator=(const PgPipeline&) = delete;

    void SendCommand(const char* sql);
    void SendPrepare(const QByteArray& name, const QByteArray& sql, const std::vector<Oid>& types);
    void SendDescribe(const QByteArray& name);
    void SendExec(const QByteArray& name, const PgBoundValues& values);
    void Sync();

    // The result of the next queued command, the rest of its results read; a null
    // handle when the connection broke.
    PgResultHandle NextResult();
    // The first result of the next queued command, leaving its other results (rows of
    // single-row mode) to be read with RawResult.
    PgResultHandle FirstResult();
    PGresult* RawResult();
    // Reads up to the next sync; false when the connection broke first.
    bool ReadSync();
    // Drains whatever is still queued and leaves pipeline mode.
    void Finish();
    // Forgets the flight without any I/O (the session is being closed).
    void Abandon() { m_active = false; }
    bool ConnectionBroken() const;

private:
    void raiseSendError();

    PgSession& m_session;
    PGconn* m_conn;
    int m_pendingSyncs = 0;
    bool m_unsynced = false;
    bool m_active = false;
};

} // namespace kelvane::pack::pg
