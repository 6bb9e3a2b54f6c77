// The SQLite provider's live objects (internal to the provider: the rest of the program
// sees them only through Pack.h). One file is one connection: a SqliteSession owns the
// sqlite3 handle and is shared by the connection, its statements and their cursors, so
// a statement that outlives its connection fails cleanly ("Connection is not open")
// instead of touching a closed handle. A session and everything built on it are used by
// one thread at a time (the library runs in multi-thread mode; see SqliteDriver.cpp).
#pragma once

#include "SqliteHandles.h"

#include "database/pack/Pack.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kelvane::pack::sqlite {

// One open database file. Owns the connection handle; remembers whether the connection
// was opened as a destination (bulk-loading pragmas, BEGIN IMMEDIATE), whether a
// transaction was begun through the pack, and the journal mode to put back on close.
class SqliteSession {
public:
    SqliteSession(SqliteDatabaseHandle db, QString file, bool asDestination);
    ~SqliteSession();
    SqliteSession(const SqliteSession&) = delete;
    SqliteSession& operator=(const SqliteSession&) = delete;

    bool IsOpen() const { return bool(m_db); }
    // The handle; raises DBError "Connection is not open" once closed.
    sqlite3* Db() const;
    const QString& File() const { return m_file; }
    bool AsDestination() const { return m_asDestination; }

    // Runs SQL text without parameters, ignoring any rows; raises the SQLite error.
    void Exec(const QString& sql);
    // The first column of the first row as text (empty when there is none).
    QString QueryText(const QString& sql);

    // Puts back the journal mode the file had and closes the handle (statements still
    // alive keep a zombie handle until they are finalized). Never raises.
    void Close() noexcept;

    bool TransactionBegun = false;
    QString JournalModeToRestore;

private:
    SqliteDatabaseHandle m_db;
    QString m_file;
    bool m_asDestination;
};

// NativeConnection over one session: transactions, catalogue, statements.
class SqliteConnection : public NativeConnection {
public:
    explicit SqliteConnection(std::shared_ptr<SqliteSession> session);
    ~SqliteConnection() override;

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
    // The tables a restriction selects (their names as stored), or every user table.
    QStringList restrictedTables(const Restrictions& restrictions);
    std::unique_ptr<NativeQuery> columnsCatalogue(const QStringList& tables);
    std::unique_ptr<NativeQuery> indexesCatalogue(const QStringList& tables, bool columns);

    std::shared_ptr<SqliteSession> m_session;
};

// One compiled statement of an SQL text, with the parameters it binds: pairs of SQLite
// parameter index (1-based) and slot in the statement's parameter list.
struct SqliteCompiled {
    SqliteStatementHandle Handle;
    std::vector<std::pair<int, int>> Binds;
    // The cursor that has this statement open (nullptr when none); a new use of the
    // statement takes it away, and that cursor then reads as closed.
    const void* Cursor = nullptr;
};

// NativeStatement over an SQL text of one or more statements, compiled once. ":name"
// placeholders are rewritten to "?NNN", NNN being the parameter's place in the list.
class SqliteStatement : public NativeStatement {
public:
    SqliteStatement(std::shared_ptr<SqliteSession> session, const QString& sql,
                    const TParams& params, const StatementOptions& options);
    ~SqliteStatement() override;

    qint64 Execute(const TParams& params) override;
    std::unique_ptr<NativeQuery> Open(const TParams& params) override;
    ArrayResult ExecuteArray(const std::vector<const TParams*>& rows) override;

private:
    void bind(SqliteCompiled& compiled, const TParams& params);
    void bindValue(sqlite3_stmt* statement, int index, int slot, const TParam& param);
    // Binds, steps to the end and resets; answers the rows the statement changed.
    qint64 run(SqliteCompiled& compiled, const TParams& params);
    qint64 runAll(const TParams& params);
    // The index-th statement of the text, compiled when first needed; nullptr past the
    // last one.
    SqliteCompiled* compiledAt(size_t index);
    // True when nothing but blanks, comments and ";" follows the index-th statement.
    bool isLast(size_t index) const;
    void releaseCursors();

    std::shared_ptr<SqliteSession> m_session;
    QString m_sql;
    QStringList m_slotNames;
    QByteArray m_text;     // the SQL with "?NNN" markers, UTF-8
    qsizetype m_offset = 0; // where the statements not compiled yet begin
    std::vector<std::shared_ptr<SqliteCompiled>> m_compiled;
    // The bytes of the text and binary values bound to each slot, kept until the slot is
    // bound again (they are bound without a copy).
    std::vector<QByteArray> m_buffers;
    bool m_exactDecimals;
};

} // namespace kelvane::pack::sqlite
