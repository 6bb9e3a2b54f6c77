/*
 * Reads the results of one execution row by row and then brings the connection back to a state
 * where other commands can run. The constructor fixes the columns and their decoding kinds from
 * the first result, Next moves the current row on, and the getters read row 0 of the current
 * result, since a single-row result holds just one. While rows may still come, the session points
 * at this cursor and refuses other commands. Last row, error and Close all end in finishFlight,
 * which reads the rest of the flight; Abandon drops it without I/O.
 */
#include "PgCursor.h"

#include <charconv>

namespace kelvane::pack::pg {

namespace {

// Column returns a reference, so a bad index needs an empty column that outlives the call.
const TRowColumn& NoColumn()
{
    static const TRowColumn column;
    return column;
}

// PQcmdTuples gives the count as text, which is empty for commands without one. That, and text
// from_chars cannot parse, gives 0.
qint64 CommandRows(const PGresult* result)
{
    const char* text = PQcmdTuples(const_cast<PGresult*>(result));
    if (!text || !*text)
        return 0;
    qint64 rows = 0;
    std::from_chars(text, text + qstrlen(text), rows);
    return rows;
}

} // namespace

PgCursor::PgCursor(std::shared_ptr<PgSession> session, std::unique_ptr<PgPipeline> pipeline,
                   PgResultHandle first, bool savepoint,
                   const std::vector<PgDescribedColumn>& described, bool exactDecimals)
    : m_session(std::move(session)), m_pipeline(std::move(pipeline)), m_savepoint(savepoint)
{
    const PGresult* result = first.get();
    const int count = PQnfields(result);
    m_columns.reserve(size_t(count));
    m_kinds.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const Oid type = PQftype(result, i);
        const int modifier = PQfmod(result, i);
        PgColumnType columnType = DescribePgType(type, modifier);
        // Only the kind and field type change here; Size, Precision and Scale still describe the
        // numeric column.
        if (!exactDecimals && columnType.Kind == PgValueKind::Numeric) {
            columnType.Kind = PgValueKind::Float;
            columnType.FieldType = TFieldType::ftFloat;
        }
        TRowColumn column;
        column.Name = QString::fromUtf8(PQfname(result, i));
        column.DataType = columnType.FieldType;
        column.Size = columnType.Size;
        column.Precision = columnType.Precision;
        column.Scale = columnType.Scale;
        // The described list may be shorter than the result or empty. Such columns keep the
        // default Required, and their type name comes from type and modifier below.
        if (size_t(i) < described.size()) {
            column.Required = described[size_t(i)].Required;
            column.NativeType = described[size_t(i)].NativeType;
        }
        if (column.NativeType.isEmpty())
            column.NativeType = PgTypeName(type, modifier);
        m_columns.push_back(std::move(column));
        m_kinds.push_back(columnType.Kind);
    }
    // A single-row status means more results follow, so the row is kept for the first Next. Moving
    // the handle leaves the object in place, so `result` stays valid in both branches.
    if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
        m_first = std::move(first);
        m_streaming = true;
        m_session->SetActiveCursor(this);
    } else {
        // No rows (or no result set): the flight ends here and the connection is free.
        takeFinalResult(result);
        finishFlight(false);
    }
}

PgCursor::~PgCursor()
{
    Close();
}

const TRowColumn& PgCursor::Column(int index) const
{
    if (!m_open || index < 0 || index >= int(m_columns.size()))
        return NoColumn();
    return m_columns[size_t(index)];
}

// RowsAffected stays -1 until a final result passes through here; a Close that drains the rows
// itself never calls this.
void PgCursor::takeFinalResult(const PGresult* result)
{
    m_rowsAffected = CommandRows(result);
}

// Reads what is left in the order it was sent: the execution's results up to their NULL, the
// RELEASE if there is one, then the sync. Resetting m_pipeline makes a second call return at once.
void PgCursor::finishFlight(bool failed)
{
    if (!m_pipeline)
        return;
    if (!m_execDrained) {
        while (PGresult* rest = m_pipeline->RawResult())
            PQclear(rest);
        m_execDrained = true;
    }
    if (m_savepoint) {
        // After an error the server skips the commands up to the sync, so the RELEASE comes back
        // as PGRES_PIPELINE_ABORTED. The savepoint then still exists, and `failed` is set even if
        // the caller passed false.
        PgResultHandle release = m_pipeline->NextResult();
        if (!release || PQresultStatus(release.get()) != PGRES_COMMAND_OK)
            failed = true;
    }
    m_pipeline->ReadSync();
    m_pipeline.reset();
    m_streaming = false;
    if (m_session->ActiveCursor() == this)
        m_session->SetActiveCursor(nullptr);
    // This must follow the reset of m_pipeline: the rollback uses PQexec, which libpq refuses in
    // pipeline mode.
    if (failed && m_savepoint)
        m_session->RollbackToSavepoint();
}

bool PgCursor::Next()
{
    if (!m_open)
        return false;
    if (m_first) {
        m_current = std::move(m_first);
        return true;
    }
    // Dropped before reading on, so that after the end or an error the getters find no row instead
    // of the old one.
    m_current.reset();
    if (!m_streaming || !m_pipeline)
        return false;
    PgResultHandle result(m_pipeline->RawResult());
    if (!result) {
        // The NULL is consumed, so finishFlight must not read up to another one: the next results
        // belong to the RELEASE or the sync.
        m_execDrained = true;
        if (m_pipeline->ConnectionBroken()) {
            // The error is built before finishFlight, whose libpq calls may replace the
            // connection's message.
            DBError error = m_session->ConnectionError();
            finishFlight(true);
            throw error;
        }
        finishFlight(false);
        return false;
    }
    switch (PQresultStatus(result.get())) {
    case PGRES_SINGLE_TUPLE:
        m_current = std::move(result);
        return true;
    // The rows are followed by a result without rows that carries the command tag: after three
    // rows, "SELECT 3" sets RowsAffected to 3.
    case PGRES_TUPLES_OK:
    case PGRES_COMMAND_OK:
        takeFinalResult(result.get());
        finishFlight(false);
        return false;
    default: {
        DBError error = m_session->Error(result.get());
        result.reset();
        // The flight is ended before the throw, so the caller that catches the error finds the
        // cursor's hold on the connection released.
        finishFlight(true);
        throw error;
    }
    }
}

// Errors met while draining are not thrown; they only decide whether finishFlight rolls back to
// the savepoint.
void PgCursor::Close()
{
    if (!m_open)
        return;
    m_open = false;
    m_first.reset();
    m_current.reset();
    if (!m_pipeline)
        return;
    bool failed = false;
    if (m_streaming && !m_execDrained) {
        // First take what has already arrived: a small result usually ends in the
        // same packet as its last row, and then nothing needs cancelling.
        PGconn* conn = m_session->Conn();
        while (!m_execDrained) {
            // PQisBusy tells whether PQgetResult would block. One PQconsumeInput takes in what the
            // socket holds; if the next result is still incomplete, the loop stops and the cancel
            // below takes over.
            if (PQisBusy(conn) && (PQconsumeInput(conn) != 1 || PQisBusy(conn)))
                break;
            PGresult* rest = m_pipeline->RawResult();
            if (!rest) {
                m_execDrained = true;
                break;
            }
            if (PQresultStatus(rest) == PGRES_FATAL_ERROR)
                failed = true;
            PQclear(rest);
        }
    }
    if (m_streaming && !m_execDrained) {
        // Rows still come: ask the server to stop, then read what is already on the
        // way. Either the command is cancelled (an error, rolled back to the
        // savepoint) or it had finished anyway.
        m_session->Cancel();
        // Unlike the loop above, these reads may block. They are needed even after a cancel, which
        // does not remove rows already sent.
        while (PGresult* rest = m_pipeline->RawResult()) {
            if (PQresultStatus(rest) == PGRES_FATAL_ERROR)
                failed = true;
            PQclear(rest);
        }
        m_execDrained = true;
    }
    finishFlight(failed);
}

void PgCursor::Abandon()
{
    if (m_pipeline) {
        // Must come before the reset: otherwise the pipeline's destructor would try to drain the
        // connection.
        m_pipeline->Abandon();
        m_pipeline.reset();
    }
    m_first.reset();
    m_current.reset();
    m_streaming = false;
    m_open = false;
}

// One test for no current row, a column out of range and SQL NULL. IsNull is therefore also true
// before the first Next and after the last row.
bool PgCursor::hasValue(int column) const
{
    return m_current && column >= 0 && column < int(m_columns.size())
        && !PQgetisnull(m_current.get(), 0, column);
}

bool PgCursor::IsNull(int column) const
{
    return !hasValue(column);
}

QVariant PgCursor::Value(int column) const
{
    if (!hasValue(column))
        return QVariant();
    return DecodePgValue(m_kinds[size_t(column)], PQgetvalue(m_current.get(), 0, column),
                         PQgetlength(m_current.get(), 0, column));
}

QString PgCursor::AsString(int column) const
{
    if (!hasValue(column))
        return QString();
    return PgValueText(m_kinds[size_t(column)], PQgetvalue(m_current.get(), 0, column),
                       PQgetlength(m_current.get(), 0, column));
}

qint64 PgCursor::AsLargeInt(int column) const
{
    if (!hasValue(column))
        return 0;
    if (m_kinds[size_t(column)] == PgValueKind::Integer) {
        const char* text = PQgetvalue(m_current.get(), 0, column);
        const int length = PQgetlength(m_current.get(), 0, column);
        qint64 value = 0;
        // The parse counts only if it takes the whole text; otherwise the base class converts the
        // value.
        const auto [end, error] = std::from_chars(text, text + length, value);
        if (error == std::errc() && end == text + length)
            return value;
    }
    return NativeQuery::AsLargeInt(column);
}

double PgCursor::AsFloat(int column) const
{
    if (!hasValue(column))
        return 0.0;
    const PgValueKind kind = m_kinds[size_t(column)];
    // Float4 takes the detour through Value so that the result matches the decoded value, not the
    // text parsed directly as a double.
    if (kind == PgValueKind::Float4)
        return Value(column).toDouble();
    if (kind == PgValueKind::Float || kind == PgValueKind::Integer
        || kind == PgValueKind::Numeric) {
        const char* text = PQgetvalue(m_current.get(), 0, column);
        const int length = PQgetlength(m_current.get(), 0, column);
        double value = 0.0;
        const auto [end, error] = std::from_chars(text, text + length, value);
        if (error == std::errc() && end == text + length)
            return value;
    }
    return NativeQuery::AsFloat(column);
}

QByteArray PgCursor::AsBytes(int column) const
{
    if (!hasValue(column))
        return QByteArray();
    const char* text = PQgetvalue(m_current.get(), 0, column);
    const int length = PQgetlength(m_current.get(), 0, column);
    if (m_kinds[size_t(column)] == PgValueKind::Bytea)
        return DecodeByteaText(text, length);
    // Other kinds give the UTF-8 bytes of their display text.
    return AsString(column).toUtf8();
}

qint64 PgCursor::DataSize(int column) const
{
    if (!hasValue(column))
        return 0;
    const char* text = PQgetvalue(m_current.get(), 0, column);
    const int length = PQgetlength(m_current.get(), 0, column);
    switch (m_kinds[size_t(column)]) {
    case PgValueKind::Bytea:
        return DecodedByteaLength(text, length);
    case PgValueKind::Integer:
    case PgValueKind::Float:
    case PgValueKind::Float4: {
        const Oid type = PQftype(m_current.get(), column);
        // The kind alone does not tell the width, so the column's type does: 2 for Int2, 4 for
        // Int4 and Float4, 8 for the rest, including a numeric read as a double.
        return type == oid::Int2 ? 2 : (type == oid::Int4 || type == oid::Float4) ? 4 : 8;
    }
    case PgValueKind::Boolean:
        return 1;
    case PgValueKind::Text:
    case PgValueKind::Numeric:
        // Text as the layer holds it: UTF-16 code units of two bytes.
        return qint64(QString::fromUtf8(text, length).size()) * 2;
    default:
        return 8;
    }
}

} // namespace kelvane::pack::pg
