// The PostgreSQL provider's connection: transactions, the catalogue ("COLUMNS",
// "Indexes", "IndexColumns", database and table names), statements, and a COPY fast
// path for bulk writers.
//
// Settings: server = host, port (5432 when 0), database, user, password; the option
// "Schema" (default "public") becomes the session's search_path and the default
// TABLE_SCHEMA of the catalogue; the option "ConnectionTimeout" (seconds) limits the
// connect. The session runs with client_encoding UTF8, DateStyle ISO,
// extra_float_digits 3 (floats round-trip exactly) and bytea_output hex.
//
// Owns its session (PgSession.h), which its statements and cursors share. One thread
// at a time; libpq itself is thread-safe, so connections may live on different threads.
#pragma once

#include "PgSession.h"

#include "database/pack/Pack.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelvane::pack::pg {

class PgConnection : public NativeConnection {
public:
    explicit PgConnection(std::shared_ptr<PgSession> session);
    ~PgConnection() override;

    void Close() override;
    bool IsConnected() override;
    void BeginTransaction() override;
    // Raises 25P02 when the server rolled the transaction back instead (a statement
    // in it had failed outside the provider's savepoints).
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;
    // The server's databases that accept connections, templates excluded.
    QStringList DatabaseNames() override;
    // Base tables (plain and partitioned, partitions excluded) of the session's schema.
    QStringList TableNames() override;
    // Restrictions TABLE_NAME, TABLE_SCHEMA (default: the session's schema) and
    // TABLE_CATALOG. A name in double quotes is matched exactly; a plain name matches
    // exactly or, when no object has that exact name, folded to lower case as
    // PostgreSQL folds unquoted names. "Indexes" also gives PRIMARY (1 for the primary
    // key's index, which is reported under the constraint's name); "IndexColumns"
    // gives the key columns (an expression's text for expression columns).
    std::unique_ptr<NativeQuery> Catalogue(const QString& kind,
                                           const Restrictions& restrictions) override;
    std::unique_ptr<NativeStatement> Prepare(const QString& sql, const TParams& params,
                                             const StatementOptions& options) override;
    // $tag$...$tag$ bodies are quoted text.
    TSQLParseOptions ParseOptions() override
    {
        TSQLParseOptions rules;
        rules.DollarQuotes = true;
        return rules;
    }

    // Bulk insert through COPY ... FROM STDIN (text format): the i-th parameter of each
    // row is the value of the i-th column. `table` (optionally schema-qualified) and
    // `columns` are identifiers as the caller's name rules wrote them, plain or in
    // double quotes; anything else is refused (42602). One bad row fails the whole
    // call (the message's CONTEXT line names the COPY line) and nothing of it is kept;
    // inside an open transaction it runs behind a savepoint, so the transaction stays
    // usable (as the first command of a begun transaction it opens the transaction in
    // the same message instead, and a failure leaves the transaction begun and empty).
    // Answers the number of rows written.
    qint64 CopyIn(const QString& table, const QStringList& columns,
                  const std::vector<const TParams*>& rows);
    // The same COPY streamed row by row, so the server writes the rows while the caller
    // binds the next ones: StartCopy opens it, CopyRow adds a row (sent in pieces as
    // they fill), EndCopy ends it and answers or raises what CopyIn would have for the
    // same rows, AbortCopy cancels it (nothing of it is kept). A row CopyRow cannot
    // encode, or a send that fails, aborts the COPY and raises. StartCopy does not wait
    // for the server: a COPY the server refuses (a missing table or column) is raised
    // by the CopyRow that first sends rows, or by EndCopy, and is then over. While the COPY is open
    // any other command on the connection first calls `beforeNextCommand` (which is to
    // end it) and is refused when it did not.
    void StartCopy(const QString& table, const QStringList& columns,
                   std::function<void()> beforeNextCommand);
    void CopyRow(const TParams& row);
    qint64 EndCopy();
    void AbortCopy(const char* reason);
    bool CopyOpen() const { return m_stream.has_value(); }

    const QString& Schema() const { return m_session->Schema(); }
    PgSession& Session() { return *m_session; }

private:
    // What undoes a failed COPY: nothing (no transaction), the statement savepoint, or
    // the rollback of the transaction the COPY opened.
    enum class CopyGuard : quint8 { None, Savepoint, Transaction };
    struct CopyStream {
        QString Table;
        int Columns = 0;
        CopyGuard Guard = CopyGuard::None;
        bool Started = false;   // the server's answer to the COPY was read
        int Rows = 0;
        QByteArray Buffer;      // encoded rows not yet given to libpq
    };
    // Checks the names and opens a COPY: with the pending BEGIN of a transaction that
    // has run nothing yet, behind the statement savepoint inside a transaction, or on
    // its own; answers which.
    CopyGuard beginCopy(const QString& table, const QStringList& columns);
    // Undoes a failed COPY by its guard.
    void undoCopy(CopyGuard guard);
    // Reads the server's answer to a sent COPY; an error (the COPY then undone) when it
    // did not start.
    std::optional<DBError> awaitCopyStart(CopyStream& stream);
    // Appends row `number` (1-based) in COPY's text form; raises DBError naming it.
    void appendCopyRow(const TParams& row, int columns, const QString& table, int number,
                       QByteArray& buffer);
    // Reads the results of a COPY whose end was sent: the rows written, or its error.
    std::optional<DBError> readCopyOutcome(qint64& copied);

    std::shared_ptr<PgSession> m_session;
    std::optional<CopyStream> m_stream;
};

// Opens a session with the given settings; raises DBError 08001 when the server
// cannot be reached or refuses the login, 3F000 when the schema does not exist.
std::unique_ptr<PgConnection> OpenPgConnection(const ConnectionSettings& settings);

} // namespace kelvane::pack::pg
