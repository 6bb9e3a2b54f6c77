// A forward-only result set of the PostgreSQL provider, streamed in libpq's
// single-row mode.
//
// Why single-row mode and not DECLARE CURSOR / FETCH: the server sends the rows of one
// execution as fast as the client reads them (no round trip per batch of rows, no
// transaction needed around the read, no server-side materialisation as WITH HOLD
// cursors do), and the client holds one row at a time, so memory stays flat for any
// result size. The price is that the connection is busy until the result has been
// read or the cursor closed: another command on it raises HY010 (as MySQL's streaming
// results do). Closing early cancels the command on the server and drains what is
// already on the way.
//
// The cursor owns the rest of its pipeline flight ([SAVEPOINT] EXECUTE [RELEASE]
// SYNC): inside an open transaction a failing or cancelled read is rolled back to the
// savepoint, so the transaction stays usable. It shares the session with its
// connection (see PgSession.h); one thread at a time.
#pragma once

#include "PgSession.h"
#include "PgTypes.h"

#include "database/pack/Pack.h"

#include <memory>
#include <vector>

namespace kelvane::pack::pg {

// What a statement's describe step learned about a result column.
struct PgDescribedColumn {
    bool Required = false; // the column of a table with NOT NULL
    QString NativeType;    // format_type of the column's type and modifier
};

class PgCursor : public NativeQuery {
public:
    // `first` is the first result of the execution (a row in single-row mode, or the
    // final result of an empty or row-less execution); `savepoint` tells whether the
    // flight holds a RELEASE of the statement savepoint after the execution. Without
    // `exactDecimals` numeric columns read as ftFloat doubles.
    PgCursor(std::shared_ptr<PgSession> session, std::unique_ptr<PgPipeline> pipeline,
             PgResultHandle first, bool savepoint,
             const std::vector<PgDescribedColumn>& described, bool exactDecimals = true);
    ~PgCursor() override;

    bool IsOpen() const override { return m_open; }
    int ColumnCount() const override { return m_open ? int(m_columns.size()) : 0; }
    const TRowColumn& Column(int index) const override;
    bool Next() override;
    bool IsNull(int column) const override;
    QVariant Value(int column) const override;
    qint64 DataSize(int column) const override;

    qint64 RowsAffected() const override { return m_rowsAffected; }
    QString AsString(int column) const override;
    qint64 AsLargeInt(int column) const override;
    double AsFloat(int column) const override;
    QByteArray AsBytes(int column) const override;
    void Close() override;

    // The session is being closed: forget the flight without any I/O.
    void Abandon();

private:
    bool hasValue(int column) const;
    void takeFinalResult(const PGresult* result);
    void finishFlight(bool failed);

    std::shared_ptr<PgSession> m_session;
    std::unique_ptr<PgPipeline> m_pipeline;
    std::vector<TRowColumn> m_columns;
    std::vector<PgValueKind> m_kinds;
    PgResultHandle m_first;   // the first row, until the first Next
    PgResultHandle m_current; // the current row
    bool m_savepoint = false;
    bool m_open = true;
    bool m_streaming = false;    // rows may still come from the server
    bool m_execDrained = false;  // the NULL after the execution's results was read
    qint64 m_rowsAffected = -1;
};

} // namespace kelvane::pack::pg
