// A prepared statement of the PostgreSQL provider.
//
// The SQL's ":name" placeholders are rewritten to "$1", "$2", ... (dollar-quoted
// bodies, quoted text, comments and "::" casts are left alone). The statement is
// prepared on the server under its own name at its first execution, with parameter
// types taken from the parameters (PgParamType), and prepared again under a new name
// when a later execution needs other types; the old name is deallocated later by the
// session. A one-shot statement (catalogue reads) uses the unnamed statement instead.
// Parameterless text holding several statements runs in the simple protocol.
//
// Inside an open transaction every execution runs behind a savepoint, sent in the same
// pipeline flight as the statement (SAVEPOINT, EXECUTE, RELEASE, SYNC): a failing
// statement is rolled back alone and the transaction stays usable, as in the servers
// whose behaviour the database layer expects. Transaction-control statements (BEGIN,
// COMMIT, SAVEPOINT, ...) run as they are.
//
// ExecuteArray sends the rows in pipeline mode, a chunk per round trip, with one
// savepoint per chunk inside a transaction; a failing row is reported with its error
// and the chunk goes again without it (the method is described in the .cpp).
//
// Borrows nothing: it shares the session (PgSession.h). One thread at a time.
#pragma once

#include "PgCursor.h"
#include "PgSession.h"

#include "database/pack/Pack.h"

#include <memory>
#include <vector>

namespace kelvane::pack::pg {

class PgStatement : public NativeStatement {
public:
    PgStatement(std::shared_ptr<PgSession> session, const QString& sql,
                const StatementOptions& options, bool oneShot = false);
    ~PgStatement() override;

    qint64 Execute(const TParams& params) override;
    std::unique_ptr<NativeQuery> Open(const TParams& params) override;
    ArrayResult ExecuteArray(const std::vector<const TParams*>& rows) override;

    // The SQL as sent to the server ("$n" markers).
    const QByteArray& ServerSQL() const { return m_serverSql; }

private:
    using ParamRow = std::vector<const TParam*>;

    ParamRow paramsOf(const TParams& params) const;
    std::vector<Oid> typesFor(const std::vector<ParamRow>& rows) const;
    bool needsPrepare(const std::vector<Oid>& types) const;
    QByteArray nameForPrepare();
    void prepared(const std::vector<Oid>& types);
    bool useSavepoint() const;
    qint64 executeSimple();
    std::vector<PgDescribedColumn> describeColumns(const PGresult* description);

    std::shared_ptr<PgSession> m_session;
    QString m_sql;
    QByteArray m_serverSql;
    QStringList m_names; // parameter names in "$n" order
    StatementOptions m_options;
    bool m_oneShot = false;
    bool m_simple = false;             // parameterless text of several statements
    bool m_transactionControl = false; // BEGIN, COMMIT, SAVEPOINT, ...
    QByteArray m_name;
    bool m_prepared = false;
    std::vector<Oid> m_types;
    std::vector<PgDescribedColumn> m_described;
    bool m_describedValid = false;
};

} // namespace kelvane::pack::pg
