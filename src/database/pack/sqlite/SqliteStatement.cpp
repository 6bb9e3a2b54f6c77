#include "SqliteConnection.h"

#include "SqliteError.h"
#include "SqliteTypes.h"

#include "foundation/QxStringsComponet.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cctype>
#include <cmath>
#include <cstring>

namespace kelvane::pack::sqlite {

namespace {

// ---------------------------------------------------------------- values

// Largest integer a double holds exactly (2^53): integers beyond it stay integers.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

QString ShortestText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A REAL read from a decimal column: the shortest digits that give the stored double
// back, written without an exponent, so that it is decimal text like any other.
QString DecimalTextOfDouble(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString TextValue(sqlite3_stmt* statement, int column)
{
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(chars, sqlite3_column_bytes(statement, column));
}

QByteArray BytesValue(sqlite3_stmt* statement, int column)
{
    // sqlite3_column_blob answers NULL for a zero-length value: that is empty bytes,
    // not a NULL (the storage class says which).
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray("", 0);
}

// The value in its storage form.
QVariant StoredValue(sqlite3_stmt* statement, int column, int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return TextValue(statement, column);
    case SQLITE_BLOB:
        return BytesValue(statement, column);
    default:
        return QVariant();
    }
}

// ISO-8601 text as SQLite's date functions write it and as this provider binds it:
// "yyyy-MM-dd", "HH:mm[:ss[.f...]]", and both joined by a blank or "T". Up to nine
// fraction digits are read; a value holds milliseconds, so digits after the third that
// are not zero make the text unreadable here (it is then delivered as text, exactly).
bool ParseIsoDate(QStringView text, QDate& date)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return false;
    bool okYear = false, okMonth = false, okDay = false;
    const int year = text.mid(0, 4).toInt(&okYear);
    const int month = text.mid(5, 2).toInt(&okMonth);
    const int day = text.mid(8, 2).toInt(&okDay);
    for (const qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!text[i].isDigit())
            return false;
    if (!okYear || !okMonth || !okDay)
        return false;
    date = QDate(year, month, day);
    return date.isValid();
}

bool ParseIsoTime(QStringView text, QTime& time)
{
    if (text.size() != 5 && text.size() < 8)
        return false;
    const auto digits = [&](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (!text[i].isDigit())
                return false;
        return true;
    };
    if (!digits(0, 2) || text[2] != u':' || !digits(3, 2))
        return false;
    int second = 0;
    int millisecond = 0;
    if (text.size() >= 8) {
        if (text[5] != u':' || !digits(6, 2))
            return false;
        second = text.mid(6, 2).toInt();
        if (text.size() > 8) {
            const qsizetype fractionDigits = text.size() - 9;
            if (text[8] != u'.' || fractionDigits < 1 || fractionDigits > 9
                || !digits(9, fractionDigits))
                return false;
            const QString padded = text.mid(9).toString().leftJustified(9, u'0');
            if (padded.mid(3).toInt() != 0)
                return false;
            millisecond = padded.left(3).toInt();
        }
    }
    time = QTime(text.mid(0, 2).toInt(), text.mid(3, 2).toInt(), second, millisecond);
    return time.isValid();
}

// A date-time of a DATETIME, TIMESTAMP or DATE column: the date alone reads as midnight.
bool ParseIsoDateTime(QStringView text, QDate& date, QTime& time, bool& hasTime)
{
    if (text.size() == 10) {
        hasTime = false;
        time = QTime(0, 0);
        return ParseIsoDate(text, date);
    }
    if (text.size() < 16 || (text[10] != u' ' && text[10] != u'T'))
        return false;
    hasTime = true;
    return ParseIsoDate(text.left(10), date) && ParseIsoTime(text.mid(11), time);
}

// A column's value in its declared type where that is exact, else in storage form.
QVariant TypedValue(sqlite3_stmt* statement, int column, int storage, TFieldType type)
{
    switch (type) {
    case TFieldType::ftBoolean:
        if (storage == SQLITE_INTEGER) {
            const qint64 value = sqlite3_column_int64(statement, column);
            if (value == 0 || value == 1)
                return value == 1;
        } else if (storage == SQLITE_TEXT) {
            const QString text = TextValue(statement, column);
            if (text.compare(u"true", Qt::CaseInsensitive) == 0)
                return true;
            if (text.compare(u"false", Qt::CaseInsensitive) == 0)
                return false;
            return text;
        }
        break;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        if (storage == SQLITE_TEXT) {
            const QString text = TextValue(statement, column);
            QDate date;
            QTime time;
            bool hasTime = false;
            if (!ParseIsoDateTime(text, date, time, hasTime))
                return text;
            // A DATE column keeps a time of day that was written with the date.
            if (type == TFieldType::ftDate && !hasTime)
                return date;
            return QDateTime(date, time, Qt::UTC);
        }
        break;
    case TFieldType::ftTime:
        if (storage == SQLITE_TEXT) {
            const QString text = TextValue(statement, column);
            QTime time;
            if (ParseIsoTime(text, time))
                return time;
            return text;
        }
        break;
    case TFieldType::ftFMTBcd:
        if (storage == SQLITE_INTEGER)
            return QString::number(sqlite3_column_int64(statement, column));
        if (storage == SQLITE_FLOAT) {
            const double value = sqlite3_column_double(statement, column);
            if (std::isfinite(value))
                return DecimalTextOfDouble(value);
        }
        break;
    case TFieldType::ftFloat:
        if (storage == SQLITE_INTEGER) {
            const qint64 value = sqlite3_column_int64(statement, column);
            if (value >= -kExactDoubleLimit && value <= kExactDoubleLimit)
                return double(value);
        }
        break;
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo:
        if (storage == SQLITE_INTEGER)
            return QString::number(sqlite3_column_int64(statement, column));
        if (storage == SQLITE_FLOAT)
            return ShortestText(sqlite3_column_double(statement, column));
        break;
    case TFieldType::ftBlob:
        if (storage == SQLITE_TEXT)
            return BytesValue(statement, column);
        break;
    default:
        break;
    }
    return StoredValue(statement, column, storage);
}

// ---------------------------------------------------------------- cursor

// A forward-only cursor over the last statement of an opened SQL text. Borrows the
// compiled statement (shared with its SqliteStatement); one row at a time is held, by
// SQLite. The first row is stepped when the cursor is made, so that errors surface at
// Open and columns without a declared type get their type from the first value.
class SqliteCursor : public NativeQuery {
public:
    SqliteCursor(std::shared_ptr<SqliteSession> session, std::shared_ptr<SqliteCompiled> compiled,
                 bool exactDecimals);
    ~SqliteCursor() override { Close(); }

    bool IsOpen() const override { return owns(); }
    int ColumnCount() const override { return owns() ? int(m_columns.size()) : 0; }
    const TRowColumn& Column(int index) const override
    {
        if (index < 0 || index >= int(m_columns.size()))
            throw EListError(ListIndexError(index));
        return m_columns[size_t(index)];
    }
    bool Next() override;
    bool IsNull(int column) const override { return storage(column) == SQLITE_NULL; }
    QVariant Value(int column) const override;
    QString AsString(int column) const override;
    qint64 AsLargeInt(int column) const override;
    double AsFloat(int column) const override;
    QByteArray AsBytes(int column) const override;
    qint64 DataSize(int column) const override;
    void Close() override;

private:
    bool owns() const { return m_compiled && m_compiled->Cursor == this; }
    sqlite3_stmt* handle() const { return m_compiled->Handle.get(); }
    // SQLITE_NULL when there is no current row or the column does not exist.
    int storage(int column) const
    {
        if (!m_onRow || !owns() || column < 0 || column >= int(m_storage.size()))
            return SQLITE_NULL;
        return m_storage[size_t(column)];
    }
    // Steps once: true on a row (its storage classes read), false at the end.
    bool step();

    std::shared_ptr<SqliteSession> m_session;
    std::shared_ptr<SqliteCompiled> m_compiled;
    std::vector<TRowColumn> m_columns;
    // Storage classes of the current row, read once per row: after a conversion (text
    // of an integer, say) sqlite3_column_type no longer tells.
    std::vector<int> m_storage;
    bool m_firstRowPending = false;
    bool m_onRow = false;
    bool m_atEnd = false;
};

SqliteCursor::SqliteCursor(std::shared_ptr<SqliteSession> session,
                           std::shared_ptr<SqliteCompiled> compiled, bool exactDecimals)
    : m_session(std::move(session)), m_compiled(std::move(compiled))
{
    m_compiled->Cursor = this;
    sqlite3* db = m_session->Db();
    sqlite3_stmt* statement = handle();
    const int count = sqlite3_column_count(statement);
    m_columns.resize(size_t(count));
    m_storage.assign(size_t(count), SQLITE_NULL);
    for (int c = 0; c < count; ++c) {
        TRowColumn& column = m_columns[size_t(c)];
        column.Name = QString::fromUtf8(sqlite3_column_name(statement, c));
        const char* declared = sqlite3_column_decltype(statement, c);
        column.NativeType = declared ? QString::fromUtf8(declared) : QString();
        const SqliteColumnShape shape = ShapeOfDeclaredType(column.NativeType);
        column.DataType = shape.DataType;
        if (!exactDecimals && column.DataType == TFieldType::ftFMTBcd)
            column.DataType = TFieldType::ftFloat;
        column.Size = shape.Size;
        column.Precision = shape.Precision;
        column.Scale = shape.Scale;
        // A column read straight from a table knows its NOT NULL constraint.
        const char* database = sqlite3_column_database_name(statement, c);
        const char* table = sqlite3_column_table_name(statement, c);
        const char* origin = sqlite3_column_origin_name(statement, c);
        int notNull = 0;
        if (database && table && origin
            && sqlite3_table_column_metadata(db, database, table, origin, nullptr, nullptr,
                                             &notNull, nullptr, nullptr) == SQLITE_OK)
            column.Required = notNull != 0;
    }
    try {
        m_firstRowPending = step();
    } catch (...) {
        m_compiled->Cursor = nullptr;
        throw;
    }
    for (int c = 0; c < count; ++c) {
        TRowColumn& column = m_columns[size_t(c)];
        if (column.DataType == TFieldType::ftUnknown)
            column.DataType = FieldTypeOfStorageClass(m_storage[size_t(c)]);
    }
    m_onRow = false;
}

bool SqliteCursor::step()
{
    sqlite3_stmt* statement = handle();
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        for (size_t c = 0; c < m_storage.size(); ++c)
            m_storage[c] = sqlite3_column_type(statement, int(c));
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    m_atEnd = true;
    // Reset at once: a finished statement would otherwise keep its read transaction
    // (and block a WAL checkpoint) until the cursor is closed.
    if (rc == SQLITE_DONE) {
        sqlite3_reset(statement);
        return false;
    }
    const DBError error = SqliteError(m_session->Db());
    sqlite3_reset(statement);
    throw error;
}

bool SqliteCursor::Next()
{
    if (!owns() || m_atEnd) {
        m_onRow = false;
        return false;
    }
    if (m_firstRowPending) {
        m_firstRowPending = false;
        m_onRow = true;
        return true;
    }
    m_session->Db(); // raises once the connection is closed
    return step();
}

QVariant SqliteCursor::Value(int column) const
{
    const int kind = storage(column);
    if (kind == SQLITE_NULL)
        return QVariant();
    return TypedValue(handle(), column, kind, m_columns[size_t(column)].DataType);
}

QString SqliteCursor::AsString(int column) const
{
    const int kind = storage(column);
    switch (kind) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_TEXT:
        return TextValue(handle(), column);
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(handle(), column));
    case SQLITE_FLOAT:
        return m_columns[size_t(column)].DataType == TFieldType::ftFMTBcd
                   ? DecimalTextOfDouble(sqlite3_column_double(handle(), column))
                   : ShortestText(sqlite3_column_double(handle(), column));
    default:
        return QString::fromUtf8(BytesValue(handle(), column));
    }
}

qint64 SqliteCursor::AsLargeInt(int column) const
{
    if (storage(column) == SQLITE_INTEGER)
        return sqlite3_column_int64(handle(), column);
    return Value(column).toLongLong();
}

double SqliteCursor::AsFloat(int column) const
{
    const int kind = storage(column);
    if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT)
        return sqlite3_column_double(handle(), column);
    return Value(column).toDouble();
}

QByteArray SqliteCursor::AsBytes(int column) const
{
    const int kind = storage(column);
    if (kind == SQLITE_BLOB || kind == SQLITE_TEXT)
        return BytesValue(handle(), column);
    return Value(column).toByteArray();
}

qint64 SqliteCursor::DataSize(int column) const
{
    switch (storage(column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_BLOB:
        return sqlite3_column_bytes(handle(), column);
    case SQLITE_TEXT:
        // Text is counted as the UTF-16 the program holds it in.
        return sqlite3_column_bytes16(handle(), column);
    default:
        return 8;
    }
}

void SqliteCursor::Close()
{
    if (owns()) {
        sqlite3_reset(handle());
        m_compiled->Cursor = nullptr;
    }
    m_onRow = false;
    m_atEnd = true;
}

// ---------------------------------------------------------------- binding

enum class BindKind { Text, Integer, Float, Decimal, Boolean, DateTime, Date, Time, Binary, None };

BindKind BindKindOf(TFieldType type)
{
    switch (ValueClassOf(type)) {
    case TValueClass::Text:
        return BindKind::Text;
    case TValueClass::Int32:
    case TValueClass::Int64:
        return BindKind::Integer;
    case TValueClass::Real:
        return BindKind::Float;
    case TValueClass::Decimal:
        return BindKind::Decimal;
    case TValueClass::Boolean:
        return BindKind::Boolean;
    case TValueClass::Date:
        return BindKind::Date;
    case TValueClass::Time:
        return BindKind::Time;
    case TValueClass::DateTime:
        return BindKind::DateTime;
    case TValueClass::Binary:
        return BindKind::Binary;
    case TValueClass::None:
        return BindKind::None;
    }
    return BindKind::None;
}

// Date-times are bound as ISO-8601 text, always with milliseconds, so that every value
// the program writes has one form and compares and sorts as text.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss.zzz");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QString DateTimeText(const QDateTime& value, BindKind kind)
{
    // Params hold naive values: their date and time parts, whatever their timeSpec().
    const QDate date = value.date();
    const QTime time = value.time();
    switch (kind) {
    case BindKind::Date:
        // A date with a time of day keeps it rather than losing it.
        if (time == QTime(0, 0))
            return date.toString(kDateFormat);
        return date.toString(kDateFormat) + u' ' + time.toString(kTimeFormat);
    case BindKind::Time: {
        // A duration beyond one day or below zero keeps its sign and hours.
        const QString duration = TimeDurationText(value);
        return duration.isEmpty() ? time.toString(kTimeFormat) : duration;
    }
    default:
        return date.toString(kDateFormat) + u' ' + time.toString(kTimeFormat);
    }
}

const TParam* FindSlotParam(const TParams& params, int slot, const QString& name)
{
    if (slot < params.Count() && params.At(slot).Name().compare(name, Qt::CaseInsensitive) == 0)
        return &params.At(slot);
    return params.FindParam(name);
}

} // namespace

// ---------------------------------------------------------------- SqliteStatement

// The parameter list given at prepare time is not needed: the slots come from the
// placeholders of the text, and every execution binds by their names.
SqliteStatement::SqliteStatement(std::shared_ptr<SqliteSession> session, const QString& sql,
                                 const TParams& /*params*/, const StatementOptions& options)
    : m_session(std::move(session)), m_sql(sql), m_exactDecimals(options.ExactDecimals)
{
    // "?NNN" numbers each parameter by its place in the list, so one value bound to a
    // slot serves every occurrence of its name.
    const TParsedSQL parsed = ParseSQLParams(sql, [](const QString&, int index, int) {
        return QStringLiteral("?%1").arg(index + 1);
    });
    m_slotNames = parsed.Names;
    m_buffers.resize(size_t(m_slotNames.size()));

    m_text = parsed.SQL.toUtf8();
    // The first statement is compiled now, so that a syntax error surfaces at once; the
    // ones after it only when they are reached, since they may use what an earlier one
    // creates ("create table x (...); insert into x ...").
    compiledAt(0);
}

SqliteStatement::~SqliteStatement() = default;

SqliteCompiled* SqliteStatement::compiledAt(size_t index)
{
    while (m_compiled.size() <= index) {
        if (m_offset >= m_text.size())
            return nullptr;
        sqlite3* db = m_session->Db();
        // Parameterised statements are the ones executed again and again (the writer's
        // INSERT): SQLite keeps them out of its small short-lived memory pools.
        const unsigned flags = m_slotNames.isEmpty() ? 0u : unsigned(SQLITE_PREPARE_PERSISTENT);
        const char* tail = m_text.constData() + m_offset;
        const char* const end = m_text.constData() + m_text.size();
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v3(db, tail, int(end - tail), flags, &raw, &next) != SQLITE_OK)
            throw SqliteError(db);
        m_offset = next && next > tail ? qsizetype(next - m_text.constData()) : m_text.size();
        if (!raw)
            continue; // only blanks, comments or ";" were left
        auto compiled = std::make_shared<SqliteCompiled>();
        compiled->Handle.reset(raw);
        const int count = sqlite3_bind_parameter_count(raw);
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(raw, i);
            if (!name || name[0] != '?')
                continue;
            bool ok = false;
            const int number = QByteArray(name + 1).toInt(&ok);
            if (ok && number == i && number <= m_slotNames.size())
                compiled->Binds.emplace_back(i, number - 1);
        }
        m_compiled.push_back(std::move(compiled));
    }
    return m_compiled[index].get();
}

bool SqliteStatement::isLast(size_t index) const
{
    if (index + 1 < m_compiled.size())
        return false;
    // Whether anything but blanks, comments and ";" follows the compiled statements.
    const char* p = m_text.constData() + m_offset;
    const char* const end = m_text.constData() + m_text.size();
    while (p < end) {
        if (*p == ';' || std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (*p == '-' && p + 1 < end && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (*p == '/' && p + 1 < end && p[1] == '*') {
            const char* close = std::strstr(p + 2, "*/");
            p = close ? close + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

void SqliteStatement::releaseCursors()
{
    for (const auto& compiled : m_compiled)
        if (compiled->Cursor) {
            sqlite3_reset(compiled->Handle.get());
            compiled->Cursor = nullptr;
        }
}

void SqliteStatement::bindValue(sqlite3_stmt* statement, int index, int slot,
                                const TParam& param)
{
    sqlite3* db = m_session->Db();
    int rc = SQLITE_OK;
    const BindKind kind = BindKindOf(param.DataType());
    if (param.IsNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else {
        QByteArray& buffer = m_buffers[size_t(slot)];
        switch (kind) {
        case BindKind::Text:
            buffer = param.AsString().toUtf8();
            break;
        case BindKind::Decimal:
            // Decimal text, never through a double: SQLite keeps every digit in a column
            // of TEXT affinity.
            buffer = param.AsBCD().toUtf8();
            break;
        case BindKind::Date:
        case BindKind::Time:
        case BindKind::DateTime:
            buffer = DateTimeText(param.AsDateTime(), kind).toUtf8();
            break;
        case BindKind::Binary:
            buffer = param.AsBytes();
            break;
        default:
            break;
        }
        // A null pointer would bind NULL: empty text and empty bytes need a real one.
        const char* data = buffer.isEmpty() ? "" : buffer.constData();
        switch (kind) {
        case BindKind::Text:
        case BindKind::Decimal:
        case BindKind::Date:
        case BindKind::Time:
        case BindKind::DateTime:
            rc = sqlite3_bind_text64(statement, index, data, sqlite3_uint64(buffer.size()),
                                     SQLITE_STATIC, SQLITE_UTF8);
            break;
        case BindKind::Binary:
            rc = sqlite3_bind_blob64(statement, index, data, sqlite3_uint64(buffer.size()),
                                     SQLITE_STATIC);
            break;
        case BindKind::Integer:
            rc = sqlite3_bind_int64(statement, index, param.AsLargeInt());
            break;
        case BindKind::Float: {
            const double value = param.AsFloat();
            // SQLite stores a NaN as NULL: refuse it rather than lose it.
            if (std::isnan(value))
                throw SqliteError(SQLITE_MISMATCH,
                                  QStringLiteral("Parameter \"%1\": NaN cannot be stored in "
                                                 "the SQLite database \"%2\"")
                                      .arg(param.Name(), m_session->File()));
            rc = sqlite3_bind_double(statement, index, value);
            break;
        }
        case BindKind::Boolean:
            rc = sqlite3_bind_int(statement, index, param.AsBoolean() ? 1 : 0);
            break;
        case BindKind::None:
            throw SqliteError(SQLITE_MISMATCH,
                              QStringLiteral("Parameter \"%1\": a %2 value cannot be bound "
                                             "(SQLite database \"%3\")")
                                  .arg(param.Name(), FieldTypeName(param.DataType()),
                                       m_session->File()));
        }
    }
    if (rc != SQLITE_OK)
        throw SqliteError(db);
}

void SqliteStatement::bind(SqliteCompiled& compiled, const TParams& params)
{
    sqlite3_stmt* statement = compiled.Handle.get();
    for (const auto& [index, slot] : compiled.Binds) {
        const QString& name = m_slotNames.at(slot);
        const TParam* param = FindSlotParam(params, slot, name);
        if (!param)
            throw SqliteError(SQLITE_RANGE, QStringLiteral("Parameter[\"%1\"] not found!").arg(name));
        try {
            bindValue(statement, index, slot, *param);
        } catch (const DBError&) {
            throw;
        } catch (const EKelvaneError& e) {
            // A value its own type cannot give (text that is no date, say) fails this
            // execution like a value the database refuses.
            throw SqliteError(SQLITE_MISMATCH, e.message());
        }
    }
}

qint64 SqliteStatement::run(SqliteCompiled& compiled, const TParams& params)
{
    sqlite3* db = m_session->Db();
    sqlite3_stmt* statement = compiled.Handle.get();
    bind(compiled, params);
    // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, also across a
    // DDL statement: count only when this statement changed rows.
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const DBError error = SqliteError(db);
        sqlite3_reset(statement);
        throw error;
    }
    const qint64 changed = sqlite3_total_changes64(db) != before ? sqlite3_changes64(db) : 0;
    sqlite3_reset(statement);
    return changed;
}

qint64 SqliteStatement::runAll(const TParams& params)
{
    qint64 changed = 0;
    for (size_t i = 0; SqliteCompiled* compiled = compiledAt(i); ++i)
        changed += run(*compiled, params);
    return changed;
}

qint64 SqliteStatement::Execute(const TParams& params)
{
    releaseCursors();
    return runAll(params);
}

std::unique_ptr<NativeQuery> SqliteStatement::Open(const TParams& params)
{
    releaseCursors();
    if (!compiledAt(0))
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("The SQL text holds no statement: %1")
                                             .arg(m_sql));
    // Statements before the last one run to their end; the last one gives the rows.
    size_t index = 0;
    while (!isLast(index)) {
        run(*compiledAt(index), params);
        ++index;
        if (!compiledAt(index))
            throw SqliteError(SQLITE_MISUSE,
                              QStringLiteral("The SQL text ends without a statement to open: %1")
                                  .arg(m_sql));
    }
    const std::shared_ptr<SqliteCompiled> last = m_compiled[index];
    bind(*last, params);
    return std::make_unique<SqliteCursor>(m_session, last, m_exactDecimals);
}

ArrayResult SqliteStatement::ExecuteArray(const std::vector<const TParams*>& rows)
{
    releaseCursors();
    sqlite3* db = m_session->Db();
    ArrayResult result;
    // Without the caller's transaction the rows still go in one: one commit instead of
    // one per row.
    const bool implicit = sqlite3_get_autocommit(db) != 0;
    if (implicit)
        m_session->Exec(m_session->AsDestination() ? QStringLiteral("BEGIN IMMEDIATE")
                                                   : QStringLiteral("BEGIN"));
    try {
        for (size_t i = 0; i < rows.size(); ++i) {
            try {
                runAll(*rows[i]);
            } catch (const DBError& error) {
                // A failing statement normally undoes only itself (constraint errors
                // abort the statement, not the transaction). A few errors make SQLite
                // roll the whole transaction back: the rows before this one are then
                // gone too, and no answer row by row could say so.
                if (sqlite3_get_autocommit(db)) {
                    throw SqliteError(error.ErrorCode(),
                                      QStringLiteral("%1 (row %2); SQLite rolled back the "
                                                     "transaction on \"%3\": the rows written "
                                                     "since the last commit are lost")
                                          .arg(error.message())
                                          .arg(i + 1)
                                          .arg(m_session->File()));
                }
                result.Failures.push_back({int(i), error});
                if (error.ConnectionLost()) {
                    result.ExecutedRows = int(i) + 1;
                    if (implicit)
                        m_session->Exec(QStringLiteral("COMMIT"));
                    return result;
                }
            }
        }
        if (implicit)
            m_session->Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        if (implicit && m_session->IsOpen() && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    result.ExecutedRows = int(rows.size());
    return result;
}

} // namespace kelvane::pack::sqlite
