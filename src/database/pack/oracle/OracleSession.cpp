/*
 * Holds one OCI connection and the statements prepared on it. Open builds the handles, attaches to
 * the server, logs on and sets the NLS forms; Close takes this down again and also runs from the
 * destructor. A statement keeps its session alive through a shared pointer, while the session
 * lists plain pointers to its statements so that Close can release them first. Failed calls that
 * go through Check or Raise let Note remember a lost connection, after which EnsureOpen refuses
 * further work.
 */
#include "OracleConnection.h"
#include "OracleErrors.h"

#include <algorithm>

namespace kelvane::pack::oracle {

namespace {

// The session's NLS forms. Decimal text is bound and compared with "." as decimal
// point, so no number ever depends on the client's or server's language; date text
// that reaches DATE and TIMESTAMP columns (a value bound as text) reads in the ISO
// forms the other providers use.
const char kSessionSetup[] =
    "ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,' "
    "NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
    "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF' "
    "NLS_TIMESTAMP_TZ_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM'";

[[noreturn]] void RaiseNotOpen()
{
    throw DBError(-1, QStringLiteral("Connection is not open"));
}

} // namespace

OracleSession::OracleSession(const OciApi& api) : m_api(api) {}

OracleSession::~OracleSession()
{
    Close();
}

// The attach, the logon and the whole opening each set a flag after they succeed (m_attached,
// m_sessionBegun, m_open), and Close reads the flags to undo what was reached. A refused password,
// for example, leaves m_attached true and m_sessionBegun false, so the destructor's Close detaches
// without ending a session.
void OracleSession::Open(const OracleConnectPlan& plan)
{
    const QString target = plan.connectString.isEmpty()
        ? QStringLiteral("the local default database")
        : QStringLiteral("\"%1\"").arg(plan.connectString);
    const QString context = plan.userName.isEmpty()
        ? QStringLiteral("connecting to %1").arg(target)
        : QStringLiteral("connecting to %1 as \"%2\"").arg(target, plan.userName);

    // OCI_THREADED: connections live on more than one thread (a wizard step reads the
    // catalogue on a worker). AL32UTF8 for both character sets: every text, NCHAR
    // included, crosses the interface as UTF-8 with 4-byte characters.
    void* env = nullptr;
    sword status = m_api.EnvNlsCreate(reinterpret_cast<OCIEnv**>(&env), OCI_THREADED | OCI_OBJECT,
                                      nullptr, nullptr, nullptr, nullptr, 0, nullptr, kAL32UTF8,
                                      kAL32UTF8);
    m_env = OciHandle(&m_api, env, OCI_HTYPE_ENV);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO)
        throw OciErrorFrom(m_api, env, OCI_HTYPE_ENV, status,
                           QStringLiteral("creating the Oracle client environment of %1")
                               .arg(m_api.LibraryPath));

    // Failures are read from the environment handle, since the first handle allocated here is the
    // error handle that Check reads.
    auto allocate = [&](OciHandle& owner, ub4 type) {
        void* handle = nullptr;
        const sword rc = m_api.HandleAlloc(env, &handle, type, 0, nullptr);
        if (rc != OCI_SUCCESS)
            throw OciErrorFrom(m_api, env, OCI_HTYPE_ENV, rc, context);
        owner = OciHandle(&m_api, handle, type);
    };
    allocate(m_error, OCI_HTYPE_ERROR);
    allocate(m_server, OCI_HTYPE_SERVER);
    allocate(m_service, OCI_HTYPE_SVCCTX);
    allocate(m_session, OCI_HTYPE_SESSION);

    const QByteArray dblink = plan.connectString.toUtf8();
    Check(m_api.ServerAttach(m_server.as<OCIServer>(), Err(),
                             reinterpret_cast<const OraText*>(dblink.constData()),
                             sb4(dblink.size()), OCI_DEFAULT),
          context);
    m_attached = true;
    // The service context must know its server before SessionBegin, which logs on through it; the
    // session is set on it afterwards so that later calls run in that session.
    Check(m_api.AttrSet(Svc(), OCI_HTYPE_SVCCTX, m_server.get(), 0, OCI_ATTR_SERVER, Err()),
          context);

    if (plan.credentials == OCI_CRED_RDBMS) {
        QByteArray user = plan.userName.toUtf8();
        QByteArray password = plan.password.toUtf8();
        Check(m_api.AttrSet(m_session.get(), OCI_HTYPE_SESSION, user.data(), ub4(user.size()),
                            OCI_ATTR_USERNAME, Err()),
              context);
        Check(m_api.AttrSet(m_session.get(), OCI_HTYPE_SESSION, password.data(),
                            ub4(password.size()), OCI_ATTR_PASSWORD, Err()),
              context);
        password.fill('\0');
    }
    // Success with information (for example ORA-28002, the password will expire soon)
    // is a successful logon.
    Check(m_api.SessionBegin(Svc(), Err(), m_session.as<OCISession>(), plan.credentials,
                             plan.sessionMode),
          context);
    m_sessionBegun = true;
    Check(m_api.AttrSet(Svc(), OCI_HTYPE_SVCCTX, m_session.get(), 0, OCI_ATTR_SESSION, Err()),
          context);
    // Exec calls EnsureOpen, so the flag must be set before the setup statement runs. If that
    // statement fails, the catch ends the logon again and leaves the session closed.
    m_open = true;
    try {
        Exec(QString::fromLatin1(kSessionSetup));
    } catch (...) {
        Close();
        throw;
    }
}

// Undoes Open in reverse order; a repeated call finds the flags cleared and skips those steps. On
// a lost connection the rollback and the session end are left out, but the detach is still made.
void OracleSession::Close() noexcept
{
    // Statements first: releasing one needs its service context.
    const std::vector<OracleStatementHandle*> statements = m_statements;
    // Release nulls the statement's handle, so a statement object destroyed after this has nothing
    // left to release, and its Unregister finds no entry.
    for (OracleStatementHandle* statement : statements)
        statement->Release();
    m_statements.clear();
    if (m_sessionBegun) {
        if (!m_lost) {
            // A transaction begun through the pack and never committed is undone, as
            // with every provider, rather than left to what ending the session does.
            if (TransactionBegun)
                m_api.TransRollback(Svc(), Err(), OCI_DEFAULT);
            m_api.SessionEnd(Svc(), Err(), m_session.as<OCISession>(), OCI_DEFAULT);
        }
        m_sessionBegun = false;
    }
    if (m_attached) {
        m_api.ServerDetach(m_server.as<OCIServer>(), Err(), OCI_DEFAULT);
        m_attached = false;
    }
    TransactionBegun = false;
    m_open = false;
}

// A session that is not open gives code -1; a lost one gives 3114 with the message saved by Note
// and the connection-lost mark set. m_open is tested first, so a lost session that has since been
// closed reports as not open.
void OracleSession::EnsureOpen() const
{
    if (!m_open)
        RaiseNotOpen();
    if (m_lost)
        throw DBError(3114, m_lostMessage, QString(), true);
}

void OracleSession::Check(sword status, const QString& context)
{
    if (status == OCI_SUCCESS || status == OCI_SUCCESS_WITH_INFO)
        return;
    Raise(OciErrorFrom(m_api, Err(), OCI_HTYPE_ERROR, status, context));
}

void OracleSession::Raise(const DBError& error)
{
    Note(error);
    throw error;
}

// Keeps the message of the first loss, and only once Open has set m_open: ORA-12541 while
// attaching is a lost-connection code, yet it leaves m_lost false.
void OracleSession::Note(const DBError& error)
{
    if (error.ConnectionLost() && m_open && !m_lost) {
        m_lost = true;
        m_lostMessage = error.message();
    }
}

void OracleSession::Exec(const QString& sql)
{
    EnsureOpen();
    const QByteArray text = sql.toUtf8();
    OCIStmt* statement = nullptr;
    Check(m_api.StmtPrepare2(Svc(), &statement, Err(),
                             reinterpret_cast<const OraText*>(text.constData()),
                             ub4(text.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    const sword status = m_api.StmtExecute(Svc(), statement, Err(), 1, 0, nullptr, nullptr,
                                           OCI_DEFAULT);
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
        // The error is read before StmtRelease, which is given the same error handle and could
        // overwrite the diagnostics.
        DBError error = OciErrorFrom(m_api, Err(), OCI_HTYPE_ERROR, status);
        m_api.StmtRelease(statement, Err(), nullptr, 0, OCI_DEFAULT);
        Raise(error);
    }
    m_api.StmtRelease(statement, Err(), nullptr, 0, OCI_DEFAULT);
}

void OracleSession::SetCallTimeout(int milliseconds)
{
    // Repeating the last value costs no OCI call. The value is remembered after Check, so a failed
    // attempt is tried again next time. Zero and negative values both set 0, which means no limit;
    // for clients below 18 the request is dropped without an error.
    if (milliseconds == m_callTimeoutMs || m_api.ClientMajor < 18)
        return;
    ub4 value = ub4(std::max(0, milliseconds));
    Check(m_api.AttrSet(Svc(), OCI_HTYPE_SVCCTX, &value, sizeof(value), OCI_ATTR_CALL_TIMEOUT,
                        Err()));
    m_callTimeoutMs = milliseconds;
}

void OracleSession::Register(OracleStatementHandle* statement)
{
    m_statements.push_back(statement);
}

void OracleSession::Unregister(OracleStatementHandle* statement)
{
    m_statements.erase(std::remove(m_statements.begin(), m_statements.end(), statement),
                       m_statements.end());
}

// ---------------------------------------------------------------- statement handle

OracleStatementHandle::OracleStatementHandle(std::shared_ptr<OracleSession> session,
                                             const QString& sql)
    : m_session(std::move(session)), m_sql(sql)
{
    OracleSession& s = *m_session;
    s.EnsureOpen();
    const QByteArray text = StripStatementTerminator(sql).toUtf8();
    const OciApi& api = s.Api();
    s.Check(api.StmtPrepare2(s.Svc(), &m_statement, s.Err(),
                             reinterpret_cast<const OraText*>(text.constData()),
                             ub4(text.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    s.Register(this);
    try {
        s.Check(api.AttrGet(m_statement, OCI_HTYPE_STMT, &m_type, nullptr, OCI_ATTR_STMT_TYPE,
                            s.Err()));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle must be released
        // and this pointer taken off the session's list here, or Close would later follow a
        // dangling pointer.
        Release();
        s.Unregister(this);
        throw;
    }
}

OracleStatementHandle::~OracleStatementHandle()
{
    Release();
    m_session->Unregister(this);
}

// After Release the pointer is null, so this raises an error instead of passing a null handle on
// to OCI.
OCIStmt* OracleStatementHandle::Get() const
{
    m_session->EnsureOpen();
    if (!m_statement)
        RaiseNotOpen();
    return m_statement;
}

bool OracleStatementHandle::IsDml() const
{
    return m_type == OCI_STMT_INSERT || m_type == OCI_STMT_UPDATE || m_type == OCI_STMT_DELETE
        || m_type == OCI_STMT_MERGE;
}

void OracleStatementHandle::Release() noexcept
{
    if (!m_statement)
        return;
    // A client-side call (the cursor is closed on the next round trip), so it is safe
    // after a lost connection too.
    m_session->Api().StmtRelease(m_statement, m_session->Err(), nullptr, 0, OCI_DEFAULT);
    m_statement = nullptr;
}

} // namespace kelvane::pack::oracle
