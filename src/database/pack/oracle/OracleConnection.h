// The Oracle provider's live objects (internal to the provider: the rest of the program
// sees them only through Pack.h).
//
//   OracleSession          one logged-on session: owns the environment (created
//                          OCI_THREADED, AL32UTF8 for both character sets), error,
//                          server, service-context and session handles. Shared by the
//                          connection, its statements and their cursors, so that a
//                          statement or cursor outliving its connection fails cleanly
//                          ("Connection is not open") instead of touching freed handles.
//   OracleStatementHandle  one prepared OCIStmt; the session releases every live one
//                          before it logs off.
//   OracleConnection       NativeConnection: transactions, catalogue, statements.
//   OracleStatement        NativeStatement: named binds, execute, forward-only open,
//                          array DML with per-row errors.
// A session and everything built on it are used by one thread at a time; the
// environment is threaded, so different connections may live on different threads.
#pragma once

#include "OciApi.h"
#include "OciHandles.h"
#include "OracleSettings.h"

#include "database/pack/Pack.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kelvane::pack::oracle {

class OracleStatementHandle;

class OracleSession {
public:
    explicit OracleSession(const OciApi& api);
    ~OracleSession();
    OracleSession(const OracleSession&) = delete;
    OracleSession& operator=(const OracleSession&) = delete;

    // Creates the environment, attaches to the server and begins the session, then sets
    // the session's NLS forms (decimal point ".", ISO date formats). Raises DBError with
    // the ORA code; the message names the connect string and the user.
    void Open(const OracleConnectPlan& plan);
    // Releases the live statements, rolls back a transaction begun through the pack,
    // ends the session and detaches. Never raises. The handles themselves are freed
    // when the last owner lets go of the session.
    void Close() noexcept;
    bool IsOpen() const { return m_open; }
    // True once a call failed with a code that means the connection is gone.
    bool Lost() const { return m_lost; }
    // Raises DBError "Connection is not open" when closed; when lost, the lost error.
    void EnsureOpen() const;

    const OciApi& Api() const { return m_api; }
    OCIEnv* Env() const { return m_env.as<OCIEnv>(); }
    OCIError* Err() const { return m_error.as<OCIError>(); }
    OCISvcCtx* Svc() const { return m_service.as<OCISvcCtx>(); }
    int ClientMajor() const { return m_api.ClientMajor; }

    // Success and success-with-info pass; anything else raises the error of the
    // session's error handle (marking the session lost for lost-connection codes).
    void Check(sword status, const QString& context = QString());
    [[noreturn]] void Raise(const DBError& error);
    // Takes note of an error that is not raised: a lost-connection code marks the
    // session lost.
    void Note(const DBError& error);
    // Runs SQL text without parameters or rows.
    void Exec(const QString& sql);
    // Sets the service context's call timeout (milliseconds, 0 none) when the client
    // supports it (18 and later); repeated equal values cost nothing.
    void SetCallTimeout(int milliseconds);

    bool TransactionBegun = false;

    void Register(OracleStatementHandle* statement);
    void Unregister(OracleStatementHandle* statement);

private:
    const OciApi& m_api;
    // Declared parent first: members are freed in reverse order, children first.
    OciHandle m_env;
    OciHandle m_error;
    OciHandle m_server;
    OciHandle m_service;
    OciHandle m_session;
    bool m_attached = false;
    bool m_sessionBegun = false;
    bool m_open = false;
    bool m_lost = false;
    int m_callTimeoutMs = 0;
    QString m_lostMessage;
    std::vector<OracleStatementHandle*> m_statements;
};

// One prepared statement of a session.
class OracleStatementHandle {
public:
    // Prepares `sql` (UTF-8) and reads its kind; raises DBError.
    OracleStatementHandle(std::shared_ptr<OracleSession> session, const QString& sql);
    ~OracleStatementHandle();
    OracleStatementHandle(const OracleStatementHandle&) = delete;
    OracleStatementHandle& operator=(const OracleStatementHandle&) = delete;

    // The statement; raises "Connection is not open" once the session was closed.
    OCIStmt* Get() const;
    OracleSession& Session() const { return *m_session; }
    const std::shared_ptr<OracleSession>& SharedSession() const { return m_session; }
    ub2 Type() const { return m_type; }
    bool IsQuery() const { return m_type == OCI_STMT_SELECT; }
    bool IsDml() const;
    const QString& SQL() const { return m_sql; }
    // Counts the executions, so a cursor can tell that its statement ran again.
    quint64 Generation = 0;

    // OCIStmtRelease; the handle is unusable afterwards. Never raises.
    void Release() noexcept;

private:
    std::shared_ptr<OracleSession> m_session;
    OCIStmt* m_statement = nullptr;
    ub2 m_type = 0;
    QString m_sql;
};

class OracleConnection : public NativeConnection {
public:
    explicit OracleConnection(std::shared_ptr<OracleSession> session);
    ~OracleConnection() override;

    void Close() override;
    bool IsConnected() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;
    QStringList DatabaseNames() override;
    QStringList TableNames() override;
    std::unique_ptr<NativeQuery> Catalogue(const QString& kind,
                                           const Restrictions& restrictions) override;
    std::unique_ptr<NativeStatement> Prepare(const QString& sql, const TParams& params,
                                             const StatementOptions& options) override;

private:
    std::shared_ptr<OracleSession> m_session;
};

class OracleStatement : public NativeStatement {
public:
    OracleStatement(std::shared_ptr<OracleSession> session, const QString& sql,
                    QStringList parameterNames, const StatementOptions& options);
    ~OracleStatement() override;

    qint64 Execute(const TParams& params) override;
    std::unique_ptr<NativeQuery> Open(const TParams& params) override;
    // INSERT, UPDATE, DELETE and MERGE go as OCI array DML in batches of up to 300 rows
    // with batch errors; other statements run row by row.
    ArrayResult ExecuteArray(const std::vector<const TParams*>& rows) override;

private:
    std::shared_ptr<OracleStatementHandle> m_handle;
    QStringList m_names;
    bool m_exactDecimals;
    int m_callTimeoutMs;
};

// Rows fetched by one OCIStmtFetch2 are limited by this many bytes of buffers (and at
// most kMaxFetchRows); OCI prefetches kPrefetchRows more on each round trip.
inline constexpr int kFetchBufferBytes = 2 * 1024 * 1024;
inline constexpr int kMaxFetchRows = 256;
inline constexpr ub4 kPrefetchRows = 500;
// Rows per OCI array execute.
inline constexpr int kArrayBatchRows = 300;
// LOB data up to this many bytes or characters travels with its locator in the fetch
// (client 12 and later), so small LOBs cost no round trip of their own.
inline constexpr ub4 kLobPrefetchSize = 16 * 1024;
// LONG and LONG RAW values are read up to this size; a longer one is an error.
inline constexpr int kLongValueLimit = 16 * 1024 * 1024;

} // namespace kelvane::pack::oracle
