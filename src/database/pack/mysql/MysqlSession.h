// One live MySQL connection (a MYSQL handle) and the rules of its wire protocol.
//
// MysqlSession owns the MYSQL handle, the lazily opened second session that catalogue
// reads use while a result set is streaming, and the prepared-statement handles whose
// release has to wait. It borrows the one streaming cursor that is open on it.
// Connections, statements and cursors share the session (shared_ptr) so a statement
// that outlives its connection's Close finds a closed session instead of a dangling
// pointer. One thread at a time.
//
// Protocol rule: while a forward-only result set is streaming, every byte the server
// sends belongs to it, so nothing else may touch the connection until the cursor has
// read the last row or is closed. EnsureIdle refuses any other command with DBError
// 2014; even releasing a prepared statement waits (mysql_stmt_close would flush the
// streaming rows away).
#pragma once

#include "MysqlLibrary.h"
#include "MysqlTypeMap.h"

#include "database/pack/Pack.h"

#include <QString>

#include <memory>
#include <vector>

namespace kelvane::pack::mysql {

// A cursor that streams rows on a session.
class MysqlStream {
public:
    virtual ~MysqlStream() = default;
    // The session is closing under the cursor: drop the native result without reading
    // or sending anything more.
    virtual void Abandon() = 0;
};

using MysqlStatementHandle = std::shared_ptr<MYSQL_STMT>;

class MysqlSession : public std::enable_shared_from_this<MysqlSession> {
public:
    // Connects with the settings; raises DBError with the native code when it cannot
    // (2054 for "Embedded=True": no embedded server is built in).
    static std::shared_ptr<MysqlSession> Open(const ConnectionSettings& settings);
    ~MysqlSession();
    MysqlSession(const MysqlSession&) = delete;
    MysqlSession& operator=(const MysqlSession&) = delete;

    // The handle; raises DBError "Connection is not open" once closed.
    MYSQL* Handle();
    bool IsOpen() const { return m_handle != nullptr; }
    // Open and not lost (a lost connection answers false until it is reopened).
    bool IsConnected() const { return m_handle && !m_lost; }
    void Close();

    const ConnectionSettings& Settings() const { return m_settings; }
    // Column reporting of this connection ("UseUnicode", "MySQL.EnableBoolean").
    const MysqlTypeOptions& TypeOptions() const { return m_typeOptions; }
    // The session's sql_mode has NO_BACKSLASH_ESCAPES (a "\" in '...' is no escape).
    bool NoBackslashEscapes();
    bool InTransaction();

    // Raises DBError 2014 naming `statement` and the statement whose rows are streaming
    // when a cursor is open.
    void EnsureIdle(const QString& statement);
    bool Streaming() const { return m_stream != nullptr; }
    void BeginStream(MysqlStream* stream, const QString& sql);
    void EndStream(MysqlStream* stream);

    // This session when it is idle, else the second session (opened on first use with
    // the same settings, never as a destination).
    MysqlSession& CatalogueSession();

    // A cursor closed before its last row: asks the server (KILL QUERY from the second
    // session) to stop sending, so the rest need not be read; false when it could not.
    bool InterruptStream();
    // After an interrupted stream was read to its end: a KILL QUERY that came after the
    // statement had finished is still pending and would stop the next command, so a
    // trivial statement takes it.
    void AbsorbInterrupt();

    // Runs a statement without parameters and drops any rows it returns; answers the
    // rows affected (-1 unknown).
    qint64 ExecuteDirect(const QString& sql);

    // A prepared statement handle; released through ReleaseStatement.
    MysqlStatementHandle Prepare(const QByteArray& sql);

    // The current error of a statement of this session. Connector/C leaves a network
    // failure during mysql_stmt_fetch on the connection only; it is taken from there.
    DBError StatementError(MYSQL_STMT* statement);
    // Raise the handle's (statement's) current error; a lost connection marks the
    // session lost first.
    [[noreturn]] void RaiseError();
    [[noreturn]] void RaiseStatementError(MYSQL_STMT* statement);
    [[noreturn]] void Raise(const DBError& error);
    void NoteError(const DBError& error);

private:
    explicit MysqlSession(const ConnectionSettings& settings);
    void connect();
    void releaseStatement(MYSQL_STMT* statement);
    void releaseDeferredStatements();

    ConnectionSettings m_settings;
    MysqlTypeOptions m_typeOptions;
    MysqlHandle m_handle;
    bool m_lost = false;
    MysqlStream* m_stream = nullptr; // borrowed: the streaming cursor, if any
    QString m_streamSql;
    std::vector<MYSQL_STMT*> m_deferredStatements; // owned: released when idle
    std::shared_ptr<MysqlSession> m_side;
};

// Boolean option text: "True"/"False" in any case, or a number (0 is false).
bool MysqlBooleanOption(const LineList& options, const QString& name, bool defaultValue);

} // namespace kelvane::pack::mysql
