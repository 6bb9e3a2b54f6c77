// The MySQL provider's connection and statement.
//
// MysqlConnection (NativeConnection) shares its MysqlSession with the statements it
// prepares. Catalogue reads ("COLUMNS", "Indexes", "IndexColumns", database and table
// names) read information_schema into memory; while a forward-only result set is
// streaming they run on the session's second connection, any other command is refused
// with DBError 2014.
//
// MysqlStatement (NativeStatement) keeps one prepared statement per SQL text (prepared
// on first use, reused by every execute, array execute and open). Statements without
// parameters execute through the text protocol; queries always read through the
// binary protocol (exact FLOAT values), falling back to the text protocol for
// statements the server cannot prepare. One thread at a time.
#pragma once

#include "MysqlBinder.h"
#include "MysqlSession.h"

#include "database/pack/Pack.h"

#include <memory>

namespace kelvane::pack::mysql {

class MysqlCursorBase;

class MysqlStatement final : public NativeStatement {
public:
    MysqlStatement(std::shared_ptr<MysqlSession> session, const QString& sql,
                   const StatementOptions& options);

    qint64 Execute(const TParams& params) override;
    std::unique_ptr<NativeQuery> Open(const TParams& params) override;

private:
    MYSQL_STMT* prepared();
    void executePrepared(const TParams& params);
    std::unique_ptr<MysqlCursorBase> openCursor(const TParams& params);

    std::shared_ptr<MysqlSession> m_session;
    QString m_sql;
    QByteArray m_nativeSql; // UTF-8 text with "?" markers
    QStringList m_names;
    std::vector<int> m_occurrences;
    StatementOptions m_options;
    MysqlTypeOptions m_typeOptions;
    MysqlStatementHandle m_statement;
    MysqlParamBinder m_binder;
    bool m_textProtocol = false;
};

class MysqlConnection final : public NativeConnection {
public:
    explicit MysqlConnection(std::shared_ptr<MysqlSession> session);
    ~MysqlConnection() override;

    void Close() override;
    bool IsConnected() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override;
    QStringList DatabaseNames() override;
    QStringList TableNames() override;
    // "COLUMNS" has one column more than the layer's set: MySQL_Type, the full column
    // type (varchar(50), decimal(12,2) unsigned, enum('a','b')). "Indexes" gives
    // PRIMARY and INDEX_TYPE too.
    std::unique_ptr<NativeQuery> Catalogue(const QString& kind,
                                           const Restrictions& restrictions) override;
    std::unique_ptr<NativeStatement> Prepare(const QString& sql, const TParams& params,
                                             const StatementOptions& options) override;
    // Backslash escapes (unless the sql_mode has NO_BACKSLASH_ESCAPES) and "#" comments.
    TSQLParseOptions ParseOptions() override
    {
        TSQLParseOptions rules;
        rules.BackslashEscapes = !m_session->NoBackslashEscapes();
        rules.HashComments = true;
        return rules;
    }

    MysqlSession& Session() { return *m_session; }

private:
    std::shared_ptr<MysqlSession> m_session;
};

} // namespace kelvane::pack::mysql
