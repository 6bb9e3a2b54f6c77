// Result sets of the MySQL provider.
//
// MysqlStatementCursor  rows of a prepared statement (binary protocol), streamed one
//                       at a time: mysql_stmt_fetch without mysql_stmt_store_result.
//                       The reading path of every query: FLOAT and DOUBLE arrive as
//                       their bits, temporal values as numbers, DECIMAL as text.
// MysqlTextCursor       rows of mysql_real_query + mysql_use_result (text protocol),
//                       streamed; used for statements the server cannot prepare.
// MysqlBufferedQuery    every row in memory: catalogue answers and the statements a
//                       caller opens with ForwardOnly off (scrollable use, small results).
//
// A streaming cursor borrows the connection until it has read its last row or is
// closed (MysqlSession enforces it); it shares the session and the statement handle.
// It counts the zero dates it turned into NULL. One thread at a time.
#pragma once

#include "MysqlSession.h"
#include "MysqlValues.h"

#include "database/pack/Pack.h"

#include <memory>
#include <vector>

namespace kelvane::pack::mysql {

class MysqlCursorBase : public NativeQuery {
public:
    bool IsOpen() const override { return m_open; }
    int ColumnCount() const override { return int(m_columns.size()); }
    const TRowColumn& Column(int index) const override;
    bool IsNull(int column) const override;
    QVariant Value(int column) const override;
    qint64 DataSize(int column) const override;
    QString AsString(int column) const override;
    qint64 AsLargeInt(int column) const override;
    double AsFloat(int column) const override;
    QByteArray AsBytes(int column) const override;
    qint64 ZeroDateCount() const override { return m_zeroDates; }

    const MysqlColumn& NativeColumn(int index) const;
    // The current row's value of a column (NULL before the first and after the last row).
    const MysqlCell& Cell(int column) const;

protected:
    void describe(const MYSQL_FIELD* fields, unsigned int count, const MysqlTypeOptions& options);
    // Applies the zero-date rule to the row just read.
    void finishRow();

    std::vector<MysqlColumn> m_columns;
    std::vector<MysqlCell> m_cells;
    bool m_open = true;
    bool m_onRow = false;
    qint64 m_zeroDates = 0;
};

class MysqlStatementCursor final : public MysqlCursorBase, public MysqlStream {
public:
    // `statement` has just been executed successfully.
    MysqlStatementCursor(std::shared_ptr<MysqlSession> session, MysqlStatementHandle statement,
                         const MysqlTypeOptions& options, const QString& sql);
    ~MysqlStatementCursor() override;

    bool Next() override;
    void Close() override;
    void Abandon() override;
    qint64 RowsAffected() const override { return m_rowsAffected; }

private:
    struct Buffer {
        std::vector<char> bytes; // variable-length values
        size_t initialSize = 0;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool error = 0;
        long long integer = 0;
        double real = 0;
        float single = 0;
        MYSQL_TIME time{};
    };

    void bindColumns(const MYSQL_FIELD* fields);
    void fetchTruncated();
    void shrinkBuffers();
    // The last row was read (or the read failed): drop further result sets, free the
    // connection.
    void finishStream();

    std::shared_ptr<MysqlSession> m_session;
    MysqlStatementHandle m_statement;
    MysqlResultHandle m_metadata;
    std::vector<Buffer> m_buffers;
    std::vector<MYSQL_BIND> m_binds;
    bool m_streaming = false;
    bool m_oversized = false;
    qint64 m_rowsAffected = -1;
};

class MysqlTextCursor final : public MysqlCursorBase, public MysqlStream {
public:
    // `sql` has just been sent with mysql_real_query.
    MysqlTextCursor(std::shared_ptr<MysqlSession> session, const MysqlTypeOptions& options,
                    const QString& sql);
    ~MysqlTextCursor() override;

    bool Next() override;
    void Close() override;
    void Abandon() override;

private:
    void finishStream();

    std::shared_ptr<MysqlSession> m_session;
    MysqlResultHandle m_result;
    bool m_streaming = false;
};

class MysqlBufferedQuery final : public NativeQuery {
public:
    // Reads every row of `cursor` (which ends closed).
    explicit MysqlBufferedQuery(MysqlCursorBase& cursor);

    bool IsOpen() const override { return m_open; }
    int ColumnCount() const override { return int(m_columns.size()); }
    const TRowColumn& Column(int index) const override;
    bool Next() override;
    bool IsNull(int column) const override;
    QVariant Value(int column) const override;
    qint64 DataSize(int column) const override;
    QString AsString(int column) const override;
    qint64 AsLargeInt(int column) const override;
    void Close() override;
    qint64 ZeroDateCount() const override { return m_zeroDates; }

private:
    struct StoredCell {
        QVariant value;
        QString text; // the cursor's text form where it differs from value.toString()
        qint64 size = 0;
    };
    const StoredCell* current(int column) const;

    std::vector<MysqlColumn> m_columns;
    std::vector<std::vector<StoredCell>> m_rows;
    qsizetype m_position = -1;
    bool m_open = true;
    qint64 m_zeroDates = 0;
};

} // namespace kelvane::pack::mysql
