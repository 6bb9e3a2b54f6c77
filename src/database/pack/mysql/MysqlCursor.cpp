/*
 * Reads result rows from the MySQL client library and hands out their values. MysqlStatementCursor
 * fetches binary rows into bound buffers, MysqlTextCursor parses rows sent as text, and both fill
 * the cells of MysqlCursorBase, whose accessors convert a cell according to its column. Both
 * stream: BeginStream registers the cursor with the session before rows are read, and finishStream
 * drops what is left and calls EndStream, be it at the last row, after a failed fetch or on Close.
 * MysqlBufferedQuery copies a whole cursor and afterwards works without the connection.
 */
#include "MysqlCursor.h"

#include "MysqlErrors.h"

#include "foundation/Exceptions.h"

#include <errmsg.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::pack::mysql {

namespace {

// Variable-length values start in a buffer of the column's width (at most 16 KiB);
// longer ones are fetched whole into a grown buffer, which is shrunk again once it
// exceeds 1 MiB so one huge BLOB does not stay allocated for the rest of the table.
constexpr size_t kMinimumBuffer = 32;
constexpr size_t kInitialBufferLimit = 16 * 1024;
constexpr size_t kKeptBufferLimit = 1024 * 1024;

[[noreturn]] void RaiseIndex(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// The kinds that bindColumns gives a byte buffer. Only these can outgrow their buffer and be
// fetched again by fetchTruncated.
bool IsVariableLength(MysqlValueKind kind)
{
    switch (kind) {
    case MysqlValueKind::Null:
    case MysqlValueKind::Text:
    case MysqlValueKind::Binary:
    case MysqlValueKind::Bit:
    case MysqlValueKind::Decimal:
        return true;
    default:
        return false;
    }
}

// The kinds whose text MysqlBufferedQuery stores beside the value; for the others it asks the
// QVariant for its text.
bool KeepsOwnText(MysqlValueKind kind)
{
    switch (kind) {
    case MysqlValueKind::Null:
    case MysqlValueKind::Text:
    case MysqlValueKind::Binary:
    case MysqlValueKind::Decimal:
        return false;
    default:
        return true;
    }
}

// Used for each column while the cursor is on no row, so that the accessors do not read leftovers
// of the last one.
const MysqlCell kNullCell{};

} // namespace

// ---------------------------------------------------------------- MysqlCursorBase

const MysqlColumn& MysqlCursorBase::NativeColumn(int index) const
{
    if (index < 0 || index >= int(m_columns.size()))
        RaiseIndex(index);
    return m_columns[size_t(index)];
}

const TRowColumn& MysqlCursorBase::Column(int index) const
{
    return NativeColumn(index).Info;
}

// Checks the index even when no row is current, so a wrong column raises in every state.
const MysqlCell& MysqlCursorBase::Cell(int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        RaiseIndex(column);
    return m_onRow ? m_cells[size_t(column)] : kNullCell;
}

bool MysqlCursorBase::IsNull(int column) const
{
    return Cell(column).Null;
}

QVariant MysqlCursorBase::Value(int column) const
{
    // Cell has to come first in this and the following accessors: the unchecked index into
    // m_columns relies on its bounds check.
    const MysqlCell& cell = Cell(column);
    return MysqlCellValue(m_columns[size_t(column)], cell);
}

qint64 MysqlCursorBase::DataSize(int column) const
{
    const MysqlCell& cell = Cell(column);
    return MysqlCellDataSize(m_columns[size_t(column)], cell);
}

QString MysqlCursorBase::AsString(int column) const
{
    const MysqlCell& cell = Cell(column);
    return MysqlCellText(m_columns[size_t(column)], cell);
}

qint64 MysqlCursorBase::AsLargeInt(int column) const
{
    const MysqlCell& cell = Cell(column);
    return MysqlCellLargeInt(m_columns[size_t(column)], cell);
}

double MysqlCursorBase::AsFloat(int column) const
{
    const MysqlCell& cell = Cell(column);
    return MysqlCellFloat(m_columns[size_t(column)], cell);
}

QByteArray MysqlCursorBase::AsBytes(int column) const
{
    const MysqlCell& cell = Cell(column);
    return MysqlCellBytes(m_columns[size_t(column)], cell);
}

// Rebuilds the columns with one cell for each. finishRow and the Next methods index both lists
// with the same number, so their sizes must stay equal.
void MysqlCursorBase::describe(const MYSQL_FIELD* fields, unsigned int count,
                               const MysqlTypeOptions& options)
{
    m_columns.clear();
    m_columns.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        m_columns.push_back(DescribeMysqlColumn(fields[i], options));
    m_cells.assign(count, MysqlCell{});
}

// Last step for a fetched row: the cells must be filled by then, since NullIfZeroDate judges their
// contents. Each hit is counted, and a buffered copy takes the count over.
void MysqlCursorBase::finishRow()
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (NullIfZeroDate(m_columns[i], m_cells[i]))
            ++m_zeroDates;
}

// ---------------------------------------------------------------- MysqlStatementCursor

MysqlStatementCursor::MysqlStatementCursor(std::shared_ptr<MysqlSession> session,
                                           MysqlStatementHandle statement,
                                           const MysqlTypeOptions& options, const QString& sql)
    : m_session(std::move(session)), m_statement(std::move(statement))
{
    MYSQL_STMT* stmt = m_statement.get();
    const my_ulonglong affected = mysql_stmt_affected_rows(stmt);
    // All bits set means that the library has no row count; it becomes -1.
    m_rowsAffected = affected == my_ulonglong(~0ULL) ? -1 : qint64(affected);
    m_metadata.reset(mysql_stmt_result_metadata(stmt));
    if (!m_metadata) {
        // A statement without a result set: an open query without columns or rows.
        m_streaming = true;
        finishStream();
        return;
    }
    const MYSQL_FIELD* fields = mysql_fetch_fields(m_metadata.get());
    describe(fields, mysql_num_fields(m_metadata.get()), options);
    // Set before the binds are made, because finishStream does nothing while this flag is false.
    m_streaming = true;
    m_session->BeginStream(this, sql);
    // The destructor does not run for an object whose constructor throws, so the stream has to be
    // ended here or the session would stay busy.
    try {
        bindColumns(fields);
    } catch (...) {
        finishStream();
        throw;
    }
}

MysqlStatementCursor::~MysqlStatementCursor()
{
    // Close may raise, and an exception that leaves a destructor ends the program.
    try {
        Close();
    } catch (...) {
    }
}

// Gives each column a bind that points into its Buffer. Both vectors are sized first and must not
// grow later, as the library writes through these pointers at each fetch.
void MysqlStatementCursor::bindColumns(const MYSQL_FIELD* fields)
{
    const size_t count = m_columns.size();
    m_buffers.assign(count, Buffer{});
    m_binds.assign(count, MYSQL_BIND{});
    for (size_t i = 0; i < count; ++i) {
        Buffer& buffer = m_buffers[i];
        MYSQL_BIND& bind = m_binds[i];
        bind.is_null = &buffer.isNull;
        bind.error = &buffer.error;
        bind.length = &buffer.length;
        // Follows the sign of the column, so that a BIGINT UNSIGNED above 9223372036854775807 is
        // not reported as truncated.
        bind.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
        switch (m_columns[i].Kind) {
        case MysqlValueKind::Signed:
        case MysqlValueKind::Unsigned:
        case MysqlValueKind::Boolean:
            // The library widens the smaller integer types to 64 bits, so one buffer member serves
            // them all.
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.integer;
            bind.buffer_length = sizeof buffer.integer;
            break;
        case MysqlValueKind::Float:
            // Bound as FLOAT, not DOUBLE: the float's own bits, read as its shortest
            // decimal form (the text protocol of MariaDB prints only 6 digits).
            bind.buffer_type = MYSQL_TYPE_FLOAT;
            bind.buffer = &buffer.single;
            bind.buffer_length = sizeof buffer.single;
            break;
        case MysqlValueKind::Double:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &buffer.real;
            bind.buffer_length = sizeof buffer.real;
            break;
        case MysqlValueKind::Date:
            bind.buffer_type = MYSQL_TYPE_DATE;
            bind.buffer = &buffer.time;
            bind.buffer_length = sizeof buffer.time;
            break;
        case MysqlValueKind::DateTime:
            bind.buffer_type = fields[i].type == MYSQL_TYPE_TIMESTAMP ? MYSQL_TYPE_TIMESTAMP
                                                                     : MYSQL_TYPE_DATETIME;
            bind.buffer = &buffer.time;
            bind.buffer_length = sizeof buffer.time;
            break;
        case MysqlValueKind::Time:
            bind.buffer_type = MYSQL_TYPE_TIME;
            bind.buffer = &buffer.time;
            bind.buffer_length = sizeof buffer.time;
            break;
        case MysqlValueKind::Null:
        case MysqlValueKind::Text:
        case MysqlValueKind::Decimal:
        case MysqlValueKind::Binary:
        case MysqlValueKind::Bit: {
            const bool binary = m_columns[i].Kind == MysqlValueKind::Binary
                                || m_columns[i].Kind == MysqlValueKind::Bit;
            bind.buffer_type = binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            // The column's width plus one, held between 32 and 16384: a width of 200 gives 201
            // bytes, 10 gives 32 and 1000000 gives 16384.
            buffer.initialSize =
                std::clamp<size_t>(size_t(fields[i].length) + 1, kMinimumBuffer, kInitialBufferLimit);
            buffer.bytes.resize(buffer.initialSize);
            bind.buffer = buffer.bytes.data();
            bind.buffer_length = (unsigned long)buffer.bytes.size();
            break;
        }
        }
    }
    if (count > 0 && mysql_stmt_bind_result(m_statement.get(), m_binds.data()))
        m_session->RaiseStatementError(m_statement.get());
}

// Fetches again the values that did not fit, each into a buffer of its real length. A text of
// 50000 bytes in a buffer of 16384 reports length 50000, so the buffer grows to that size and the
// value is copied from offset 0. NULLs and fixed-size kinds are passed over.
void MysqlStatementCursor::fetchTruncated()
{
    MYSQL_STMT* stmt = m_statement.get();
    bool rebind = false;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Buffer& buffer = m_buffers[i];
        MYSQL_BIND& bind = m_binds[i];
        if (!IsVariableLength(m_columns[i].Kind) || buffer.isNull
            || buffer.length <= bind.buffer_length)
            continue;
        // The whole row is already in the client's packet buffer; the value is copied
        // from there in one piece.
        buffer.bytes.resize(buffer.length);
        bind.buffer = buffer.bytes.data();
        bind.buffer_length = buffer.length;
        if (mysql_stmt_fetch_column(stmt, &bind, unsigned(i), 0) != 0)
            m_session->RaiseStatementError(stmt);
        // Only noted here: the current row still needs these bytes, so the shrinking waits for the
        // next call of Next.
        if (buffer.bytes.size() > kKeptBufferLimit)
            m_oversized = true;
        rebind = true;
    }
    // The library works with its own copy of the binds, so the new addresses count only after
    // binding again. Without this the next fetch would write into memory that resize has released.
    if (rebind && mysql_stmt_bind_result(stmt, m_binds.data()))
        m_session->RaiseStatementError(stmt);
}

// Overwrites the data of the row last fetched, so it may run only between rows; Next calls it
// before the fetch.
void MysqlStatementCursor::shrinkBuffers()
{
    m_oversized = false;
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        Buffer& buffer = m_buffers[i];
        if (buffer.bytes.size() <= kKeptBufferLimit)
            continue;
        // assign lowers the size but keeps the capacity, which shrink_to_fit then asks to give
        // back. That may move the data, so the address is taken afterwards.
        buffer.bytes.assign(buffer.initialSize, '\0');
        buffer.bytes.shrink_to_fit();
        m_binds[i].buffer = buffer.bytes.data();
        m_binds[i].buffer_length = (unsigned long)buffer.bytes.size();
    }
    if (mysql_stmt_bind_result(m_statement.get(), m_binds.data()))
        m_session->RaiseStatementError(m_statement.get());
}

bool MysqlStatementCursor::Next()
{
    // Cleared first, so that a fetch that ends or fails leaves the cursor on no row.
    m_onRow = false;
    if (!m_open || !m_streaming)
        return false;
    if (m_oversized)
        shrinkBuffers();
    MYSQL_STMT* stmt = m_statement.get();
    const int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) {
        finishStream();
        return false;
    }
    if (rc == 1) {
        // The error is copied before finishStream, whose calls on the same statement could clear
        // or replace it.
        const DBError error = m_session->StatementError(stmt);
        finishStream();
        m_session->Raise(error);
    }
    // Truncation is no failure: the row has arrived, and some values just need larger buffers.
    if (rc == MYSQL_DATA_TRUNCATED)
        fetchTruncated();

    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Buffer& buffer = m_buffers[i];
        MysqlCell& cell = m_cells[i];
        cell.Null = buffer.isNull != 0;
        // The other members of a NULL cell still hold an earlier row's data, so Null has to be
        // checked before they are read.
        if (cell.Null)
            continue;
        switch (m_columns[i].Kind) {
        case MysqlValueKind::Null:
            cell.Null = true;
            break;
        case MysqlValueKind::Signed:
        case MysqlValueKind::Boolean:
            cell.Int = buffer.integer;
            break;
        case MysqlValueKind::Unsigned:
            // The cast restores the unsigned value from the same 64 bits: -1 becomes
            // 18446744073709551615.
            cell.UInt = quint64(buffer.integer);
            break;
        case MysqlValueKind::Float:
            cell.Real = FloatToDouble(buffer.single);
            break;
        case MysqlValueKind::Double:
            cell.Real = buffer.real;
            break;
        case MysqlValueKind::Date:
        case MysqlValueKind::DateTime:
        case MysqlValueKind::Time:
            cell.Time = buffer.time;
            break;
        case MysqlValueKind::Bit:
            cell.Data = buffer.bytes.data();
            cell.Length = buffer.length;
            cell.UInt = MysqlBitValue(cell.Data, cell.Length);
            break;
        case MysqlValueKind::Text:
        case MysqlValueKind::Binary:
        case MysqlValueKind::Decimal:
            // Data borrows the buffer, which the next fetch overwrites. Length marks the end, as
            // the bytes may include zeros and the buffer may be larger than the value.
            cell.Data = buffer.bytes.data();
            cell.Length = buffer.length;
            break;
        }
    }
    finishRow();
    // Set last, so that an exception further up leaves the half-filled cells hidden behind
    // kNullCell.
    m_onRow = true;
    return true;
}

void MysqlStatementCursor::finishStream()
{
    if (!m_streaming)
        return;
    // Cleared before the work starts, so a repeated call returns at once and EndStream is called
    // once per stream.
    m_streaming = false;
    MYSQL_STMT* stmt = m_statement.get();
    // Rows not fetched are read and dropped; a CALL's further result sets (the last one
    // is its status) are read too, so the connection is ready for the next command.
    mysql_stmt_free_result(stmt);
    while (mysql_stmt_more_results(stmt)) {
        // Both the end of the results and an error leave the loop; the error number checked below
        // tells them apart.
        if (mysql_stmt_next_result(stmt) != 0)
            break;
        mysql_stmt_free_result(stmt);
    }
    // An error met while draining is handed to NoteError and not raised here, since this also runs
    // while another error is being reported.
    if (mysql_stmt_errno(stmt) != 0)
        m_session->NoteError(m_session->StatementError(stmt));
    m_session->EndStream(this);
}

void MysqlStatementCursor::Close()
{
    if (!m_open)
        return;
    m_onRow = false;
    // Closed before the last row: the server stops sending instead of the client
    // reading (and dropping) every remaining row of a large table.
    const bool interrupted = m_streaming && m_session->InterruptStream();
    // The interrupt is requested before draining, which then has less to read, and the answer is
    // kept in a variable because finishStream clears m_streaming.
    finishStream();
    if (interrupted)
        m_session->AbsorbInterrupt();
    m_open = false;
    m_metadata.reset();
}

void MysqlStatementCursor::Abandon()
{
    // The session closes the handle next, which detaches this statement; nothing is
    // read or sent here.
    m_streaming = false;
    m_onRow = false;
    // With m_open false, the Close that the destructor calls later returns at once and does not
    // touch the statement.
    m_open = false;
}

// ---------------------------------------------------------------- MysqlTextCursor

MysqlTextCursor::MysqlTextCursor(std::shared_ptr<MysqlSession> session,
                                 const MysqlTypeOptions& options, const QString& sql)
    : m_session(std::move(session))
{
    MYSQL* handle = m_session->Handle();
    m_streaming = true;
    m_session->BeginStream(this, sql);
    // A field count of 0 means that the statement gave no result set: the cursor has no columns
    // and Next returns false.
    if (mysql_field_count(handle) == 0) {
        finishStream();
        return;
    }
    // mysql_use_result leaves the rows on the connection and reads them one by one, so no other
    // command can be sent on it until the result is read out or freed.
    m_result.reset(mysql_use_result(handle));
    if (!m_result) {
        const DBError error = MysqlError(handle);
        finishStream();
        m_session->Raise(error);
    }
    describe(mysql_fetch_fields(m_result.get()), mysql_num_fields(m_result.get()), options);
}

MysqlTextCursor::~MysqlTextCursor()
{
    try {
        Close();
    } catch (...) {
    }
}

bool MysqlTextCursor::Next()
{
    m_onRow = false;
    if (!m_open || !m_streaming || !m_result)
        return false;
    MYSQL* handle = m_session->Handle();
    MYSQL_ROW row = mysql_fetch_row(m_result.get());
    if (!row) {
        // A null row means either the end of the rows or a failed read; the error number of the
        // connection tells which.
        if (mysql_errno(handle) != 0) {
            const DBError error = MysqlError(handle);
            finishStream();
            m_session->Raise(error);
        }
        finishStream();
        return false;
    }
    // The lengths belong to the row just fetched. They are needed because a value may contain zero
    // bytes.
    const unsigned long* lengths = mysql_fetch_lengths(m_result.get());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        MysqlCell& cell = m_cells[i];
        cell.Null = row[i] == nullptr || m_columns[i].Kind == MysqlValueKind::Null;
        cell.Data = row[i];
        cell.Length = lengths[i];
        // Parses the text into the cell, so the shared accessors can serve this cursor too. Text
        // that does not fit the column's type raises with at most its first 100 bytes quoted, and
        // the cursor is then on no row.
        if (!cell.Null && !ParseMysqlText(m_columns[i], cell))
            throw MysqlClientError(
                CR_MALFORMED_PACKET,
                QStringLiteral("The server sent \"%1\" for column \"%2\" (%3), which is no "
                               "value of that type")
                    .arg(QString::fromUtf8(cell.Data, qsizetype(std::min<unsigned long>(cell.Length, 100))),
                         m_columns[i].Info.Name, m_columns[i].Info.NativeType));
    }
    finishRow();
    m_onRow = true;
    return true;
}

void MysqlTextCursor::finishStream()
{
    if (!m_streaming)
        return;
    m_streaming = false;
    // mysql_free_result reads and drops the rows not fetched; further result sets of a
    // CALL are read the same way.
    m_result.reset();
    MYSQL* handle = m_session->Handle();
    while (mysql_more_results(handle)) {
        if (mysql_next_result(handle) != 0)
            break;
        // The handle goes out of scope at once, which frees the result and thereby reads its rows
        // off the connection.
        MysqlResultHandle rest(mysql_use_result(handle));
    }
    if (mysql_errno(handle) != 0)
        m_session->NoteError(MysqlError(handle));
    m_session->EndStream(this);
}

void MysqlTextCursor::Close()
{
    if (!m_open)
        return;
    m_onRow = false;
    // Without a result set there are no rows to interrupt, hence the test of m_result.
    const bool interrupted = m_streaming && m_result && m_session->InterruptStream();
    finishStream();
    if (interrupted)
        m_session->AbsorbInterrupt();
    m_open = false;
}

void MysqlTextCursor::Abandon()
{
    // The connection is closed next; an unbuffered result would otherwise be read to
    // its end by mysql_free_result. Detaching it from the handle (the public
    // MYSQL_RES::handle field) frees only the client's memory.
    if (m_result) {
        m_result->handle = nullptr;
        m_result.reset();
    }
    m_streaming = false;
    m_onRow = false;
    m_open = false;
}

// ---------------------------------------------------------------- MysqlBufferedQuery

MysqlBufferedQuery::MysqlBufferedQuery(MysqlCursorBase& cursor)
{
    for (int i = 0; i < cursor.ColumnCount(); ++i)
        m_columns.push_back(cursor.NativeColumn(i));
    // The position of the source cursor matters: only rows it has not yet passed are copied, and
    // it is used up afterwards.
    while (cursor.Next()) {
        std::vector<StoredCell> row(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const int column = int(i);
            // A NULL leaves the StoredCell as created, with an invalid QVariant, which is how
            // IsNull recognises it later.
            if (cursor.IsNull(column))
                continue;
            row[i].value = cursor.Value(column);
            if (KeepsOwnText(m_columns[i].Kind))
                row[i].text = cursor.AsString(column);
            row[i].size = cursor.DataSize(column);
        }
        m_rows.push_back(std::move(row));
    }
    // Read after the loop, because the cursor counts zero dates row by row as it fetches.
    m_zeroDates = cursor.ZeroDateCount();
    cursor.Close();
}

const TRowColumn& MysqlBufferedQuery::Column(int index) const
{
    if (index < 0 || index >= int(m_columns.size()))
        RaiseIndex(index);
    return m_columns[size_t(index)].Info;
}

// Gives the cell of the current row, or null before the first row, after the last and after Close.
// A column out of range raises in all of these states.
const MysqlBufferedQuery::StoredCell* MysqlBufferedQuery::current(int column) const
{
    if (column < 0 || column >= int(m_columns.size()))
        RaiseIndex(column);
    if (!m_open || m_position < 0 || m_position >= qsizetype(m_rows.size()))
        return nullptr;
    return &m_rows[size_t(m_position)][size_t(column)];
}

bool MysqlBufferedQuery::Next()
{
    // The position stops at the row count. With two rows and a start at -1, three calls move it to
    // 0, 1 and 2 and return true, true and false; further calls leave it at 2.
    if (!m_open || m_position >= qsizetype(m_rows.size()))
        return false;
    ++m_position;
    return m_position < qsizetype(m_rows.size());
}

bool MysqlBufferedQuery::IsNull(int column) const
{
    const StoredCell* cell = current(column);
    // Being on no row counts as NULL, as it does in the other accessors, which then return an
    // empty value or 0.
    return !cell || !cell->value.isValid();
}

QVariant MysqlBufferedQuery::Value(int column) const
{
    const StoredCell* cell = current(column);
    return cell ? cell->value : QVariant();
}

qint64 MysqlBufferedQuery::DataSize(int column) const
{
    const StoredCell* cell = current(column);
    return cell ? cell->size : 0;
}

QString MysqlBufferedQuery::AsString(int column) const
{
    const StoredCell* cell = current(column);
    if (!cell || !cell->value.isValid())
        return QString();
    return KeepsOwnText(m_columns[size_t(column)].Kind) ? cell->text : cell->value.toString();
}

qint64 MysqlBufferedQuery::AsLargeInt(int column) const
{
    const StoredCell* cell = current(column);
    if (!cell || !cell->value.isValid())
        return 0;
    const QVariant& value = cell->value;
    const MysqlColumn& info = m_columns[size_t(column)];
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::ULongLong:
        throw MysqlClientError(1264, QStringLiteral("The value of column \"%1\" (%2) %3 does "
                                                    "not fit a 64-bit signed integer")
                                         .arg(info.Info.Name, info.Info.NativeType,
                                              QString::number(value.toULongLong())));
    default: {
        // Other values go through their text. Whole numbers are tried first because a double holds
        // integers exactly only up to 2^53; what remains is rounded, so "12.5" gives 13.
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double real = text.toDouble(&ok);
        // The limit lies just below 2^63, about 9.223e18, so qRound64 cannot overflow. Infinities
        // and NaN raise as well.
        if (ok && std::isfinite(real) && std::fabs(real) < 9.2e18)
            return qRound64(real);
        throw MysqlClientError(1264, QStringLiteral("The value of column \"%1\" (%2) \"%3\" "
                                                    "is not an integer")
                                         .arg(info.Info.Name, info.Info.NativeType, text));
    }
    }
}

// Frees the rows, so cell pointers obtained from current become invalid; later reads find no
// current row.
void MysqlBufferedQuery::Close()
{
    m_open = false;
    m_rows.clear();
    m_position = -1;
}

} // namespace kelvane::pack::mysql
