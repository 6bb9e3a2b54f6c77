/*
 * Runs SQL on Oracle through OCI: parameters go out as bind buffers, and rows come back through
 * define buffers as QVariant values. An execute first converts every parameter of its rows, then
 * binds the converted columns, runs the statement and reads the row count or opens a cursor. The
 * bind buffers must stay alive until the execute has returned, because OCI reads them at that
 * point and not when they are bound. A cursor shares the statement handle with the statement that
 * opened it, and each new execute raises a generation number on that handle, by which older
 * cursors notice that they have lost their result. Array DML goes out in batches, and errors found
 * before sending and errors reported by the server end up in one list ordered by row.
 */
#include "OracleConnection.h"
#include "OracleErrors.h"
#include "OracleTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace kelvane::pack::oracle {

namespace {

// ---------------------------------------------------------------- binds

// One row's value of one bind column, converted for the column's kind.
struct RowValue {
    bool null = true;
    QByteArray bytes;   // Text, Decimal, Raw, Clob, Blob
    qint64 integer = 0; // Integer
    double real = 0.0;  // Float
    QDateTime dateTime; // Date, Timestamp
};

// The values of one placeholder over the rows of an execute.
struct ConvertedColumn {
    QString name;
    OracleBindKind kind = OracleBindKind::Null;
    // Indexes match the `rows` given to ConvertRows, including rows that failed; a failed row is
    // left out later through the index list handed to Bind.
    std::vector<RowValue> values; // one per row given
};

using RowErrors = std::vector<std::optional<DBError>>;

// Converts every row's value of every placeholder. A row whose value cannot be sent
// (not a number, a date outside Oracle's years, ...) gets its error in `errors` and is
// left out of the execute; the other rows go on.
std::vector<ConvertedColumn> ConvertRows(const QStringList& names,
                                         const std::vector<const TParams*>& rows,
                                         RowErrors& errors)
{
    // Two passes per placeholder: a bind has one type for the whole array, so the kind has to be
    // settled over all rows before any value is converted to it.
    std::vector<ConvertedColumn> columns;
    columns.reserve(size_t(names.size()));
    for (const QString& name : names) {
        ConvertedColumn column;
        column.name = name;
        column.values.resize(rows.size());
        // Rows that already have an error still take part in choosing the kind; a row without the
        // parameter has no say in it.
        for (size_t r = 0; r < rows.size(); ++r) {
            const TParam* param = rows[r]->FindParam(name);
            if (param)
                column.kind = MergeOracleBindKinds(column.kind, OracleBaseBindKind(*param));
        }
        for (size_t r = 0; r < rows.size(); ++r) {
            // An earlier placeholder already failed this row, so its first error is kept and its
            // remaining values are not converted.
            if (errors[r])
                continue;
            const TParam* param = rows[r]->FindParam(name);
            // A parameter the row does not have is sent as NULL, the same as one that is set to
            // null.
            if (!param || param->IsNull())
                continue;
            RowValue& value = column.values[r];
            try {
                switch (column.kind) {
                case OracleBindKind::Null:
                    break;
                case OracleBindKind::Text:
                case OracleBindKind::Clob:
                    value.bytes = param->AsString().toUtf8();
                    break;
                case OracleBindKind::Decimal:
                    value.bytes = param->AsBCD().toLatin1();
                    break;
                case OracleBindKind::Integer:
                    value.integer = param->AsLargeInt();
                    break;
                case OracleBindKind::Float:
                    value.real = param->AsFloat();
                    break;
                case OracleBindKind::Date:
                case OracleBindKind::Timestamp: {
                    value.dateTime = param->AsDateTime();
                    // The encoded bytes are thrown away; the call only tests the range here, while
                    // the row can still get its own error. Bind encodes DATE values again.
                    // Timestamps are held to the same range although they travel in descriptors.
                    unsigned char probe[7];
                    if (!EncodeOracleDate(value.dateTime, probe))
                        throw EKelvaneError(
                            QStringLiteral("Parameter \"%1\": the date-time %2 is outside "
                                           "Oracle's years -4712 to 9999")
                                .arg(name, param->AsString()));
                    break;
                }
                case OracleBindKind::Raw:
                case OracleBindKind::Blob:
                    value.bytes = param->AsBytes();
                    break;
                }
                // Set last, so that a conversion that throws leaves the value null.
                value.null = false;
            } catch (const EKelvaneError& e) {
                errors[r] = DBError(-1, e.message());
            }
        }
        // The longest value over all rows decides the final kind. Changing it needs no second
        // conversion, since text and raw values and both LOB kinds all keep their data in `bytes`.
        if (column.kind == OracleBindKind::Text || column.kind == OracleBindKind::Raw) {
            qsizetype longest = 0;
            for (const RowValue& value : column.values)
                longest = std::max(longest, value.bytes.size());
            column.kind = OracleSizedBindKind(column.kind, longest);
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

// The buffers, descriptors and temporary LOBs of one execute. Temporary LOBs are freed
// with the set (right after the execute: the server has copied them by then).
class BindSet {
public:
    explicit BindSet(OracleSession& session) : m_session(session) {}
    ~BindSet()
    {
        const OciApi& api = m_session.Api();
        // Only LOB columns set a `temporary` flag; timestamp descriptors pass through this loop
        // without a server call, and plain columns have no descriptors at all. On a closed or lost
        // session the call is left out, as freeing a temporary LOB needs the server.
        for (Column& column : m_columns)
            for (size_t i = 0; i < column.descriptors.size(); ++i) {
                if (i < column.temporary.size() && column.temporary[i] && m_session.IsOpen()
                    && !m_session.Lost())
                    api.LobFreeTemporary(m_session.Svc(), m_session.Err(),
                                         column.descriptors[i].as<OCILobLocator>());
            }
    }
    // Not copyable: OCI holds the addresses of these buffers, and a second set would free the same
    // temporary LOBs again.
    BindSet(const BindSet&) = delete;
    BindSet& operator=(const BindSet&) = delete;

    // Binds `column` for the rows `rows` (indexes into its values) to `statement`.
    void Bind(OCIStmt* statement, const ConvertedColumn& column, const std::vector<int>& rows);

private:
    // What OCI is pointed at for one placeholder. `data` holds either the values side by side, one
    // fixed-width element a row, or an array of descriptor pointers. None of the buffers may be
    // resized between BindByName and the execute.
    struct Column {
        QByteArray placeholder;
        QByteArray data;
        std::vector<sb2> indicators;
        // Used for the variable-length kinds only; for the others it stays empty and Bind passes a
        // null pointer.
        std::vector<ub2> lengths;
        std::vector<OciDescriptor> descriptors;
        std::vector<bool> temporary;
        OCIBind* bind = nullptr;
    };

    void fillDescriptors(Column& target, const ConvertedColumn& column,
                         const std::vector<int>& rows);

    OracleSession& m_session;
    std::vector<Column> m_columns;
};

void BindSet::fillDescriptors(Column& target, const ConvertedColumn& column,
                              const std::vector<int>& rows)
{
    const OciApi& api = m_session.Api();
    const bool lob = column.kind == OracleBindKind::Clob || column.kind == OracleBindKind::Blob;
    const ub4 type = lob ? OCI_DTYPE_LOB : OCI_DTYPE_TIMESTAMP;
    const size_t n = rows.size();
    // The bound data is an array of pointers, one a row: 3 rows with 8-byte pointers make 24
    // bytes. A null row gets a descriptor as well, so each element points at something valid, and
    // its indicator is what says NULL.
    target.data = QByteArray(qsizetype(n * sizeof(void*)), '\0');
    target.descriptors.reserve(n);
    target.temporary.assign(n, false);
    void** pointers = reinterpret_cast<void**>(target.data.data());
    for (size_t i = 0; i < n; ++i) {
        void* descriptor = nullptr;
        m_session.Check(api.DescriptorAlloc(m_session.Env(), &descriptor, type, 0, nullptr));
        // Handed to the set straight after allocation, so a failure in a later row does not lose
        // the descriptor.
        target.descriptors.emplace_back(&api, descriptor, type);
        pointers[i] = descriptor;
        const RowValue& value = column.values[size_t(rows[i])];
        if (value.null)
            continue;
        if (lob) {
            const bool character = column.kind == OracleBindKind::Clob;
            auto* locator = static_cast<OCILobLocator*>(descriptor);
            m_session.Check(api.LobCreateTemporary(m_session.Svc(), m_session.Err(), locator, 0,
                                                   SQLCS_IMPLICIT,
                                                   character ? OCI_TEMP_CLOB : OCI_TEMP_BLOB, 0,
                                                   OCI_DURATION_SESSION),
                            QStringLiteral("creating a temporary LOB for parameter \"%1\"")
                                .arg(column.name));
            // Set only once the LOB exists: the destructor must not free a locator for which
            // creation failed.
            target.temporary[i] = true;
            // Empty text or bytes leave the new LOB empty, and it is sent as an empty LOB rather
            // than as NULL, because the indicator follows `null` and not the length.
            if (!value.bytes.isEmpty()) {
                // The amount is given in bytes (the character amount 0 lets OCI count the
                // characters of the UTF-8 text itself).
                oraub8 bytes = oraub8(value.bytes.size());
                oraub8 chars = 0;
                m_session.Check(api.LobWrite2(m_session.Svc(), m_session.Err(), locator, &bytes,
                                              &chars, 1, const_cast<char*>(value.bytes.constData()),
                                              oraub8(value.bytes.size()), OCI_ONE_PIECE, nullptr,
                                              nullptr, character ? kAL32UTF8 : 0,
                                              SQLCS_IMPLICIT),
                                QStringLiteral("writing the value of parameter \"%1\"")
                                    .arg(column.name));
            }
        } else {
            // The date and time fields are sent as they stand, with no time zone text. OCI takes
            // the fraction in nanoseconds, so 250 ms becomes 250000000.
            const QDate date = value.dateTime.date();
            const QTime time = value.dateTime.time();
            m_session.Check(api.DateTimeConstruct(
                                m_session.Env(), m_session.Err(),
                                static_cast<OCIDateTime*>(descriptor), sb2(date.year()),
                                ub1(date.month()), ub1(date.day()), ub1(time.hour()),
                                ub1(time.minute()), ub1(time.second()),
                                ub4(time.msec()) * 1000000u, nullptr, 0),
                            QStringLiteral("parameter \"%1\"").arg(column.name));
        }
    }
}

void BindSet::Bind(OCIStmt* statement, const ConvertedColumn& column, const std::vector<int>& rows)
{
    const OciApi& api = m_session.Api();
    // Kept in the set before anything is allocated, so that temporary LOBs already made
    // are freed even when a later step fails. Moving a Column keeps its buffers where OCI
    // was told they are.
    m_columns.emplace_back();
    // The reference is good only within this call: the next Bind may grow the vector and move the
    // column.
    Column& target = m_columns.back();
    target.placeholder = ":" + column.name.toUtf8();
    const size_t n = rows.size();
    target.indicators.resize(n);
    // Bind elements follow `rows`, not the value index: with rows {0, 2}, element 1 describes
    // value 2. The data loops below use the same mapping.
    for (size_t i = 0; i < n; ++i)
        target.indicators[i] = column.values[size_t(rows[i])].null ? OCI_IND_NULL : OCI_IND_NOTNULL;

    sb4 elementSize = 0;
    ub2* lengths = nullptr;
    switch (column.kind) {
    // A placeholder that is null in every row goes this way too, as one-byte elements of length 0
    // with a NULL indicator.
    case OracleBindKind::Null:
    case OracleBindKind::Text:
    case OracleBindKind::Decimal:
    case OracleBindKind::Raw: {
        // Elements share one width, that of the longest value among the rows sent, and at least 1
        // so that no element has zero width. Values of 2, 0 and 4 bytes give a width of 4, offsets
        // 0, 4 and 8, and lengths 2, 0 and 4; the padding is not sent as part of a value.
        qsizetype longest = 1;
        for (int row : rows)
            longest = std::max(longest, column.values[size_t(row)].bytes.size());
        elementSize = sb4(longest);
        target.data = QByteArray(qsizetype(n) * longest, '\0');
        target.lengths.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const QByteArray& bytes = column.values[size_t(rows[i])].bytes;
            std::memcpy(target.data.data() + qsizetype(i) * longest, bytes.constData(),
                        size_t(bytes.size()));
            target.lengths[i] = ub2(bytes.size());
        }
        lengths = target.lengths.data();
        break;
    }
    case OracleBindKind::Integer: {
        elementSize = sizeof(qint64);
        target.data = QByteArray(qsizetype(n * sizeof(qint64)), '\0');
        for (size_t i = 0; i < n; ++i) {
            // Null rows carry the default 0 here, which has no effect because their indicator
            // marks them NULL.
            const qint64 value = column.values[size_t(rows[i])].integer;
            std::memcpy(target.data.data() + i * sizeof(qint64), &value, sizeof(value));
        }
        break;
    }
    case OracleBindKind::Float: {
        elementSize = sizeof(double);
        target.data = QByteArray(qsizetype(n * sizeof(double)), '\0');
        for (size_t i = 0; i < n; ++i) {
            const double value = column.values[size_t(rows[i])].real;
            std::memcpy(target.data.data() + i * sizeof(double), &value, sizeof(value));
        }
        break;
    }
    case OracleBindKind::Date: {
        elementSize = 7;
        target.data = QByteArray(qsizetype(n * 7), '\0');
        for (size_t i = 0; i < n; ++i) {
            // A null row has no date to encode; its 7 bytes stay zero and the indicator covers
            // them.
            const RowValue& value = column.values[size_t(rows[i])];
            if (!value.null)
                EncodeOracleDate(value.dateTime,
                                 reinterpret_cast<unsigned char*>(target.data.data() + i * 7));
        }
        break;
    }
    case OracleBindKind::Timestamp:
    case OracleBindKind::Clob:
    case OracleBindKind::Blob:
        // The element is the pointer to the descriptor, not the value inside it.
        elementSize = sizeof(void*);
        fillDescriptors(target, column, rows);
        break;
    }

    // OCI keeps the addresses of the data, indicator and length arrays and reads them at execute.
    // The elements lie one after the other, `elementSize` bytes apart, so that size has to match
    // how `data` was filled above.
    const sword status = api.BindByName(
        statement, &target.bind, m_session.Err(),
        reinterpret_cast<const OraText*>(target.placeholder.constData()),
        sb4(target.placeholder.size()), target.data.data(), elementSize,
        OracleBindSqlt(column.kind), target.indicators.data(), lengths, nullptr, 0, nullptr,
        OCI_DEFAULT);
    // A warning still leaves the placeholder bound, so only other statuses are treated as errors.
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
        const DBError error = OciErrorFrom(api, m_session.Err(), OCI_HTYPE_ERROR, status);
        // ORA-01036: the text holds no such placeholder for Oracle (the parameter parser
        // found a colon in text Oracle reads differently, such as a q'[...]' literal).
        if (error.ErrorCode() == 1036)
            return;
        // The parameter name is added to Oracle's text, while the error code and the
        // connection-lost mark are carried over, since callers decide by them how to go on.
        m_session.Raise(DBError(error.ErrorCode(),
                                QStringLiteral("%1 (parameter \"%2\")")
                                    .arg(error.message(), column.name),
                                QString(), error.ConnectionLost()));
    }
}

// The returned set owns what the statement now points at: the caller has to keep it until
// StmtExecute has returned. Binding again with a new set replaces the old addresses.
std::unique_ptr<BindSet> BindRows(OracleStatementHandle& handle,
                                  const std::vector<ConvertedColumn>& columns,
                                  const std::vector<int>& rows)
{
    auto binds = std::make_unique<BindSet>(handle.Session());
    OCIStmt* statement = handle.Get();
    for (const ConvertedColumn& column : columns)
        binds->Bind(statement, column, rows);
    return binds;
}

// Rows processed by the last execute on this handle; it has to be read before the handle runs
// again. Clients from version 12 on are asked for the 64-bit count, and if they refuse it the
// 32-bit attribute is used, as for older clients.
qint64 RowCount(OracleStatementHandle& handle)
{
    OracleSession& session = handle.Session();
    const OciApi& api = session.Api();
    if (session.ClientMajor() >= 12) {
        oraub8 count = 0;
        if (api.AttrGet(handle.Get(), OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_UB8_ROW_COUNT,
                        session.Err())
            == OCI_SUCCESS)
            return qint64(count);
    }
    ub4 count = 0;
    session.Check(api.AttrGet(handle.Get(), OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT,
                              session.Err()));
    return qint64(count);
}

// ---------------------------------------------------------------- cursor

struct FetchColumn {
    OracleColumnForm form;
    ub2 sqlt = SQLT_CHR;
    // Bytes of one element, which is also the step from one row to the next in `buffer`.
    sb4 size = 0;
    ub1 charsetForm = SQLCS_IMPLICIT;
    int scale = 0;
    QByteArray buffer;
    std::vector<sb2> indicators;
    std::vector<ub2> lengths;
    // One code per row; this is where a cut-off value can be traced to its column and row.
    std::vector<ub2> returnCodes;
    std::vector<OciDescriptor> descriptors;
    std::vector<void*> pointers;
};

// ORA-01406: a value did not fit its define buffer.
constexpr ub2 kTruncatedCode = 1406;
// Text defines: 4 bytes a character (AL32UTF8), at least this much for types the
// server turns into text (intervals, ROWIDs), at most what a ub2 length can say.
constexpr int kMinConvertedTextBytes = 128;
// Also the largest define buffer for text: a column of 32767 characters would ask for 131068 bytes
// and gets 65535.
constexpr int kMaxTextBytes = 65535;
// LOBs are read in pieces of this many characters (CLOB) or bytes (BLOB).
constexpr oraub8 kLobChunkChars = oraub8(16) * 1024 * 1024;
constexpr oraub8 kLobChunkBytes = oraub8(64) * 1024 * 1024;

// A forward-only cursor over an executed SELECT. Rows arrive in arrays of up to
// kMaxFetchRows (OCI prefetches more on each round trip); only one array is held.
class OracleQuery : public NativeQuery {
public:
    // The generation is copied here, so a query object has to be created after the execute that
    // raised it; one made earlier would refuse its first fetch.
    OracleQuery(std::shared_ptr<OracleStatementHandle> handle, bool exactDecimals,
                int callTimeoutMs, qint64 rowsAffected)
        : m_handle(std::move(handle)), m_exactDecimals(exactDecimals),
          m_callTimeoutMs(callTimeoutMs), m_rowsAffected(rowsAffected),
          m_generation(m_handle->Generation)
    {
    }
    ~OracleQuery() override { Close(); }

    // Reads the select list and defines its buffers; raises for a column type that is
    // not read (BFILE, object types).
    void Define();
    // A statement without a select list: no columns, no rows.
    void MarkEmpty()
    {
        // Marked finished before closing, so that Close does not send a cancelling fetch for a
        // statement that has no cursor.
        m_finished = true;
        Close();
    }

    bool IsOpen() const override { return m_open; }
    int ColumnCount() const override { return m_open ? int(m_columns.size()) : 0; }
    // Column descriptions survive Close, which drops the buffers only, although ColumnCount then
    // answers 0. An index out of range throws from at().
    const TRowColumn& Column(int index) const override { return m_columns.at(size_t(index)); }
    bool Next() override;
    bool IsNull(int column) const override;
    QVariant Value(int column) const override;
    qint64 RowsAffected() const override { return m_rowsAffected; }
    void Close() override;

private:
    const FetchColumn& fetched(int column) const;
    // False before the first Next, after the last row and once closed, as no rows are counted in
    // the buffer then. The value readers test this before they touch a buffer.
    bool hasRow() const { return m_open && m_row < m_rowsInBuffer; }
    void checkTruncation(ub4 rows) const;
    QVariant numberValue(int columnIndex, const unsigned char* bytes) const;
    QVariant timestampValue(const FetchColumn& column) const;
    QVariant lobValue(int column) const;

    // Shared with the OracleStatement, so the handle stays valid for this cursor even when the
    // statement object is gone.
    std::shared_ptr<OracleStatementHandle> m_handle;
    bool m_exactDecimals;
    int m_callTimeoutMs;
    qint64 m_rowsAffected;
    // The handle's generation at creation. A different number on the handle means that the
    // statement ran again and its result no longer belongs to this cursor.
    quint64 m_generation;
    bool m_open = true;
    bool m_finished = false;
    ub4 m_arraySize = 1;
    ub4 m_rowsInBuffer = 0;
    // Index of the current row within the array held, not within the whole result.
    ub4 m_row = 0;
    std::vector<TRowColumn> m_columns;
    std::vector<FetchColumn> m_fetch;
    // LOB values of the current row, read on first access.
    mutable std::vector<std::optional<QVariant>> m_lobValues;
};

// Works in two passes. The first describes each column and adds up the width of a row; the second
// allocates and defines the buffers, which it can do only after the array size has been worked out
// from that width.
void OracleQuery::Define()
{
    OracleSession& session = m_handle->Session();
    const OciApi& api = session.Api();
    OCIStmt* statement = m_handle->Get();
    OCIError* err = session.Err();

    ub4 count = 0;
    session.Check(api.AttrGet(statement, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err));
    // Sized once, before any address inside the elements goes to OCI.
    m_columns.resize(count);
    m_fetch.resize(count);
    bool hasLong = false;
    qint64 rowBytes = 0;
    for (ub4 i = 0; i < count; ++i) {
        void* parameter = nullptr;
        // Select-list positions count from 1 in OCI, while the vectors here count from 0.
        session.Check(api.ParamGet(statement, OCI_HTYPE_STMT, err, &parameter, i + 1));
        OciDescriptor owner(&api, parameter, OCI_DTYPE_PARAM);
        ub2 type = 0;
        OraText* name = nullptr;
        ub4 nameLength = 0;
        ub2 dataSize = 0;
        // Each variable has exactly the width OCI writes for its attribute; in a describe that
        // comes from an execute, precision is an sb2. A narrower variable would be overwritten
        // past its end.
        sb2 precision = 0;
        sb1 scale = 0;
        ub1 nullable = 1;
        ub1 charsetForm = SQLCS_IMPLICIT;
        ub1 charUsed = 0;
        ub2 charSize = 0;
        session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err));
        session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &name, &nameLength, OCI_ATTR_NAME, err));
        session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &dataSize, nullptr, OCI_ATTR_DATA_SIZE, err));
        session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, err));
        session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, err));
        session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &nullable, nullptr, OCI_ATTR_IS_NULL, err));
        const bool characterType =
            type == SQLT_CHR || type == SQLT_AFC || type == SQLT_VCS || type == SQLT_CLOB;
        if (characterType)
            session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &charsetForm, nullptr,
                                      OCI_ATTR_CHARSET_FORM, err));
        if (characterType && type != SQLT_CLOB) {
            session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &charUsed, nullptr,
                                      OCI_ATTR_CHAR_USED, err));
            session.Check(api.AttrGet(parameter, OCI_DTYPE_PARAM, &charSize, nullptr,
                                      OCI_ATTR_CHAR_SIZE, err));
        }

        FetchColumn& f = m_fetch[i];
        f.form = OracleColumnFormFor(type, charsetForm, precision, scale, m_exactDecimals);
        f.charsetForm = charsetForm;
        // Oracle reports scale -127 for numbers without a fixed scale. It becomes 0 here, while
        // the raw value has already gone into the choice of the column form.
        f.scale = scale == -127 ? 0 : scale;
        TRowColumn& column = m_columns[i];
        column.Name = QString::fromUtf8(reinterpret_cast<const char*>(name), qsizetype(nameLength));
        column.DataType = f.form.type;
        column.NativeType = f.form.nativeName;
        column.Required = nullable == 0;

        switch (f.form.fetch) {
        case OracleFetchKind::Text: {
            const bool converted = !characterType;
            // The size shown is in characters when the column was declared that way or is national
            // text, otherwise in bytes. With `charUsed` set, charSize 10 and dataSize 40 give Size
            // 10 and a 40-byte buffer; charSize 0 and dataSize 20 give Size 20 and an 80-byte
            // buffer.
            column.Size = (charUsed || charsetForm == SQLCS_NCHAR) && charSize > 0 ? charSize : dataSize;
            // Characters need up to 4 bytes in AL32UTF8; a byte length may grow too when
            // the database's character set is not UTF-8.
            int bytes = charSize > 0 ? std::max<int>(charSize * 4, dataSize) : dataSize * 4;
            // The describe data gives the size of the server's internal form, which can be shorter
            // than the text it turns into.
            if (converted)
                bytes = std::max(bytes, kMinConvertedTextBytes);
            f.size = std::clamp(bytes, 4, kMaxTextBytes);
            f.sqlt = SQLT_CHR;
            break;
        }
        case OracleFetchKind::Number:
            column.Precision = precision;
            column.Scale = f.scale;
            column.Size = precision > 0 ? precision : 0;
            // A VARNUM is one length byte followed by up to 21 bytes of number; numberValue relies
            // on that leading byte.
            f.size = 22;
            f.sqlt = SQLT_VNU;
            break;
        case OracleFetchKind::Double:
            f.size = sizeof(double);
            f.sqlt = SQLT_BDOUBLE;
            break;
        case OracleFetchKind::Date:
            f.size = 7;
            f.sqlt = SQLT_DAT;
            break;
        case OracleFetchKind::Timestamp:
            column.Scale = scale > 0 ? scale : 0; // digits of fractional seconds
            f.size = sizeof(void*);
            // The described type is kept as it is, since the second pass picks the matching
            // descriptor type for plain, time zone and local time zone timestamps from it.
            f.sqlt = type;
            break;
        case OracleFetchKind::Raw:
            column.Size = dataSize;
            // A width of 0 is raised to 1, so the column still gets a buffer.
            f.size = std::max<int>(dataSize, 1);
            f.sqlt = SQLT_BIN;
            break;
        case OracleFetchKind::LongText:
        case OracleFetchKind::LongRaw:
            hasLong = true;
            // These formats put a 4-byte length in front of the data, so the element has room for
            // both; Value reads them in the same order.
            f.size = sb4(sizeof(sb4)) + kLongValueLimit;
            f.sqlt = f.form.fetch == OracleFetchKind::LongText ? SQLT_LVC : SQLT_LVB;
            break;
        case OracleFetchKind::Clob:
        case OracleFetchKind::Blob:
            f.size = sizeof(void*);
            f.sqlt = f.form.fetch == OracleFetchKind::Clob ? SQLT_CLOB : SQLT_BLOB;
            break;
        case OracleFetchKind::Unsupported:
            throw DBError(-1, QStringLiteral("The column \"%1\" has the Oracle type %2, which "
                                             "Kelvane does not read; select it converted (for "
                                             "example with TO_CHAR) or leave it out")
                                  .arg(column.Name, f.form.nativeName));
        }
        // Timestamps and LOBs add only their pointer here, not the size of the value behind it.
        rowBytes += f.size;
    }

    // One row at a time with LONG columns: their buffers are large, and OCI does not
    // prefetch past them anyway.
    m_arraySize = hasLong ? 1
                          : ub4(std::clamp<qint64>(kFetchBufferBytes / std::max<qint64>(rowBytes, 1),
                                                   1, kMaxFetchRows));
    for (ub4 i = 0; i < count; ++i) {
        FetchColumn& f = m_fetch[i];
        // Sized by the final array size; checkTruncation and the value readers index them by row.
        f.indicators.assign(m_arraySize, OCI_IND_NULL);
        f.lengths.assign(m_arraySize, 0);
        f.returnCodes.assign(m_arraySize, 0);
        void* value = nullptr;
        const bool descriptors = f.form.fetch == OracleFetchKind::Timestamp
            || f.form.fetch == OracleFetchKind::Clob || f.form.fetch == OracleFetchKind::Blob;
        if (descriptors) {
            ub4 type = OCI_DTYPE_LOB;
            if (f.form.fetch == OracleFetchKind::Timestamp)
                type = f.sqlt == SQLT_TIMESTAMP_TZ    ? OCI_DTYPE_TIMESTAMP_TZ
                    : f.sqlt == SQLT_TIMESTAMP_LTZ ? OCI_DTYPE_TIMESTAMP_LTZ
                                                   : OCI_DTYPE_TIMESTAMP;
            f.pointers.assign(m_arraySize, nullptr);
            f.descriptors.reserve(m_arraySize);
            // One descriptor for each row of the array, reused by every fetch. A LOB or timestamp
            // must therefore be read before the next array arrives.
            for (ub4 r = 0; r < m_arraySize; ++r) {
                void* descriptor = nullptr;
                session.Check(api.DescriptorAlloc(session.Env(), &descriptor, type, 0, nullptr));
                f.descriptors.emplace_back(&api, descriptor, type);
                f.pointers[r] = descriptor;
            }
            value = f.pointers.data();
        } else {
            // Not cleared: OCI writes every element it hands out (a LONG buffer is large,
            // and untouched pages cost nothing).
            f.buffer = QByteArray(qsizetype(f.size) * m_arraySize, Qt::Uninitialized);
            value = f.buffer.data();
        }
        OCIDefine* define = nullptr;
        session.Check(api.DefineByPos(statement, &define, err, i + 1, value, f.size, f.sqlt,
                                      f.indicators.data(), f.lengths.data(),
                                      f.returnCodes.data(), OCI_DEFAULT),
                      QStringLiteral("column \"%1\"").arg(m_columns[i].Name));
        // National text has to be marked on the define too; otherwise OCI converts it by way of
        // the database character set, where characters may be lost.
        if (f.charsetForm == SQLCS_NCHAR) {
            ub1 form = SQLCS_NCHAR;
            session.Check(api.AttrSet(define, OCI_HTYPE_DEFINE, &form, 0, OCI_ATTR_CHARSET_FORM, err));
        }
        if ((f.form.fetch == OracleFetchKind::Clob || f.form.fetch == OracleFetchKind::Blob)
            && session.ClientMajor() >= 12) {
            // Without prefetch every LOB value costs two round trips (length, data).
            // The attributes only speed reading up: a client that refuses them still reads.
            ub4 prefetch = kLobPrefetchSize;
            OciBoolean withLength = 1;
            api.AttrSet(define, OCI_HTYPE_DEFINE, &prefetch, 0, OCI_ATTR_LOBPREFETCH_SIZE, err);
            api.AttrSet(define, OCI_HTYPE_DEFINE, &withLength, 0, OCI_ATTR_LOBPREFETCH_LENGTH, err);
        }
    }
    m_lobValues.assign(count, std::nullopt);
}

// Steps within the array held while it lasts and fetches the next one only when it is used up. All
// value readers look at m_row, so a value is valid until the next call.
bool OracleQuery::Next()
{
    if (!m_open)
        return false;
    // Cached LOBs belong to the row being left, so they go before any other step.
    std::fill(m_lobValues.begin(), m_lobValues.end(), std::nullopt);
    // With 3 rows held, m_row goes from 0 to 1 and then 2; the next call finds 3 < 3 false and
    // goes on to fetch. Before the first fetch the count is 0, so the same test leads there as
    // well.
    if (m_row + 1 < m_rowsInBuffer) {
        ++m_row;
        return true;
    }
    if (m_finished) {
        // Takes the current row away, so the readers answer null after the end instead of
        // repeating the last row.
        m_rowsInBuffer = 0;
        return false;
    }
    // Tested only when a new array is needed: rows already in the buffers are still handed out
    // after the statement ran again.
    if (m_handle->Generation != m_generation)
        throw DBError(-1, QStringLiteral("The cursor was closed: its statement ran again"));
    OracleSession& session = m_handle->Session();
    const OciApi& api = session.Api();
    OCIStmt* statement = m_handle->Get();
    // Set before each round trip, because the timeout lies on the session and other statements may
    // have changed it.
    session.SetCallTimeout(m_callTimeoutMs);
    const sword status = api.StmtFetch2(statement, session.Err(), m_arraySize, OCI_FETCH_NEXT,
                                        0, OCI_DEFAULT);
    // The end of the data can arrive together with rows. An array size of 100 and 250 rows give
    // 100, 100 and then 50 with OCI_NO_DATA; those 50 are delivered, and m_finished saves a
    // further round trip.
    if (status == OCI_NO_DATA)
        m_finished = true;
    else
        session.Check(status);
    ub4 rows = 0;
    // The count of this one fetch, not the running total of the cursor.
    session.Check(api.AttrGet(statement, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROWS_FETCHED,
                              session.Err()));
    if (status == OCI_SUCCESS_WITH_INFO)
        checkTruncation(rows);
    m_rowsInBuffer = rows;
    m_row = 0;
    if (rows == 0) {
        m_finished = true;
        return false;
    }
    return true;
}

// Looks only at the rows just fetched, because codes further on are left from an earlier array.
// The first value found cut off, column by column, raises the error, so shortened data is not
// returned as if it were whole.
void OracleQuery::checkTruncation(ub4 rows) const
{
    for (size_t c = 0; c < m_fetch.size(); ++c)
        for (ub4 r = 0; r < rows; ++r)
            if (m_fetch[c].returnCodes[r] == kTruncatedCode) {
                const bool isLong = m_fetch[c].form.fetch == OracleFetchKind::LongText
                    || m_fetch[c].form.fetch == OracleFetchKind::LongRaw;
                throw DBError(kTruncatedCode,
                              isLong ? QStringLiteral("The %1 value of column \"%2\" is longer "
                                                      "than the %3 bytes Kelvane reads")
                                           .arg(m_fetch[c].form.nativeName, m_columns[c].Name)
                                           .arg(kLongValueLimit)
                                     : QStringLiteral("The value of column \"%1\" was truncated "
                                                      "on fetch (more than %2 bytes)")
                                           .arg(m_columns[c].Name)
                                           .arg(m_fetch[c].size));
            }
}

// Bounds check for the value readers. Close empties m_fetch, after which every index counts as out
// of range.
const FetchColumn& OracleQuery::fetched(int column) const
{
    if (column < 0 || size_t(column) >= m_fetch.size())
        throw DBError(-1, QStringLiteral("Column index %1 out of range").arg(column));
    return m_fetch[size_t(column)];
}

// Without a current row the answer is true, and the index is not checked.
bool OracleQuery::IsNull(int column) const
{
    if (!hasRow())
        return true;
    return fetched(column).indicators[m_row] == OCI_IND_NULL;
}

QVariant OracleQuery::numberValue(int columnIndex, const unsigned char* bytes) const
{
    const FetchColumn& column = m_fetch[size_t(columnIndex)];
    // The first byte says how many number bytes follow.
    const QString text = OracleNumberText(bytes + 1, bytes[0]);
    if (text.isNull())
        throw DBError(-1, QStringLiteral("The column \"%1\" holds bytes that are no Oracle NUMBER")
                              .arg(m_columns[size_t(columnIndex)].Name));
    switch (column.form.type) {
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: {
        bool ok = false;
        // A value that does not fit 64 bits is returned as its text rather than cut:
        // 9223372036854775808 is one more than toLongLong accepts.
        const qint64 value = text.toLongLong(&ok);
        if (ok)
            return value;
        return text;
    }
    case TFieldType::ftFloat:
        // An Oracle NUMBER can hold both infinities; they are matched by their text and take the
        // sign from its first character.
        if (text.endsWith(u"Infinity"))
            return text.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
        return text.toDouble();
    default:
        // The remaining types are built from the decimal text, with no step through double that
        // could round digits away.
        return PadDecimalScale(text, column.scale);
    }
}

QVariant OracleQuery::timestampValue(const FetchColumn& column) const
{
    OracleSession& session = m_handle->Session();
    const OciApi& api = session.Api();
    auto* value = static_cast<OCIDateTime*>(column.pointers[m_row]);
    sb2 year = 0;
    ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
    ub4 fraction = 0;
    session.Check(api.DateTimeGetDate(session.Env(), session.Err(), value, &year, &month, &day));
    // The fraction is in nanoseconds and QTime keeps milliseconds: 123456789 becomes 123, and the
    // finer digits are dropped.
    session.Check(api.DateTimeGetTime(session.Env(), session.Err(), value, &hour, &minute,
                                      &second, &fraction));
    return QDateTime(QDate(year, month, day),
                     QTime(hour, minute, second, int(fraction / 1000000u)), Qt::UTC);
}

// Reads the whole value from the server on first access and keeps it for the current row, so
// asking again costs no round trip. Value has already ruled out a missing row and NULL before it
// calls this.
QVariant OracleQuery::lobValue(int columnIndex) const
{
    std::optional<QVariant>& cached = m_lobValues[size_t(columnIndex)];
    if (cached)
        return *cached;
    const FetchColumn& column = m_fetch[size_t(columnIndex)];
    OracleSession& session = m_handle->Session();
    // The locator is only a reference to data on the server, so even a row already in the buffers
    // needs a live session here.
    session.EnsureOpen();
    const OciApi& api = session.Api();
    auto* locator = static_cast<OCILobLocator*>(column.pointers[m_row]);
    const QString context = QStringLiteral("reading column \"%1\"").arg(m_columns[size_t(columnIndex)].Name);
    session.SetCallTimeout(m_callTimeoutMs);
    oraub8 length = 0; // characters of a CLOB, bytes of a BLOB
    session.Check(api.LobGetLength2(session.Svc(), session.Err(), locator, &length), context);
    const bool character = column.form.fetch == OracleFetchKind::Clob;
    QByteArray data;
    // LOB offsets count from 1, in characters for a CLOB and in bytes for a BLOB. A CLOB of 40 Mi
    // characters is read in pieces of 16, 16 and 8 Mi, from offsets 1, 16777217 and 33554433.
    oraub8 offset = 1;
    oraub8 remaining = length;
    while (remaining > 0) {
        const oraub8 chunk = std::min(remaining, character ? kLobChunkChars : kLobChunkBytes);
        // AL32UTF8 needs at most 4 bytes for one character (two for each UTF-16 half of
        // a supplementary character, which Oracle counts as two).
        QByteArray buffer(qsizetype(character ? chunk * 4 : chunk), '\0');
        // Just one of the two amounts is set. For a CLOB the character count leads and OCI returns
        // the bytes written; for a BLOB only bytes count.
        oraub8 bytes = character ? 0 : chunk;
        oraub8 chars = character ? chunk : 0;
        session.Check(api.LobRead2(session.Svc(), session.Err(), locator, &bytes, &chars, offset,
                                   buffer.data(), oraub8(buffer.size()), OCI_ONE_PIECE, nullptr,
                                   nullptr, character ? kAL32UTF8 : 0, column.charsetForm),
                      context);
        // Nothing came although more was expected; without this stop the offset would not move and
        // the loop would not end.
        if (bytes == 0)
            break;
        data.append(buffer.constData(), qsizetype(bytes));
        // The character count returned is used when it is plausible. If it is 0 or above the
        // amount asked for, the characters are counted from the text as UTF-16 units, the unit in
        // which Oracle counts them.
        oraub8 advanced = character ? chars : bytes;
        if (character && (advanced == 0 || advanced > chunk))
            advanced = oraub8(QString::fromUtf8(buffer.constData(), qsizetype(bytes)).size());
        offset += advanced;
        // Limited to what remains, because the counter is unsigned and would wrap round to a huge
        // number.
        remaining -= std::min(remaining, advanced);
    }
    const QVariant value = character ? QVariant(QString::fromUtf8(data)) : QVariant(data);
    cached = value;
    return value;
}

QVariant OracleQuery::Value(int columnIndex) const
{
    // A missing row and a NULL both give an invalid QVariant, so callers who must tell them apart
    // have to go by the result of Next.
    if (!hasRow())
        return QVariant();
    const FetchColumn& column = fetched(columnIndex);
    if (column.indicators[m_row] == OCI_IND_NULL)
        return QVariant();
    // Rows lie `size` bytes apart: row 3 of a 40-byte column starts at byte 120. Timestamp and LOB
    // columns have no `buffer` and do not use this pointer.
    const char* element = column.buffer.constData() + qsizetype(column.size) * m_row;
    switch (column.form.fetch) {
    case OracleFetchKind::Text:
        return QString::fromUtf8(element, column.lengths[m_row]);
    case OracleFetchKind::Number:
        return numberValue(columnIndex, reinterpret_cast<const unsigned char*>(element));
    case OracleFetchKind::Double: {
        double value = 0;
        // Copied rather than read through a cast pointer, since an element in a byte buffer need
        // not be aligned for its type.
        std::memcpy(&value, element, sizeof(value));
        return value;
    }
    case OracleFetchKind::Date:
        return DecodeOracleDate(reinterpret_cast<const unsigned char*>(element));
    case OracleFetchKind::Timestamp:
        return timestampValue(column);
    case OracleFetchKind::Raw:
        return QByteArray(element, column.lengths[m_row]);
    case OracleFetchKind::LongText:
    case OracleFetchKind::LongRaw: {
        sb4 length = 0;
        std::memcpy(&length, element, sizeof(length));
        // The length comes from the fetched bytes, so it is kept within the data part of the
        // element before it is used.
        length = std::clamp<sb4>(length, 0, kLongValueLimit);
        if (column.form.fetch == OracleFetchKind::LongText)
            return QString::fromUtf8(element + sizeof(sb4), length);
        return QByteArray(element + sizeof(sb4), length);
    }
    case OracleFetchKind::Clob:
    case OracleFetchKind::Blob:
        return lobValue(columnIndex);
    case OracleFetchKind::Unsupported:
        break;
    }
    return QVariant();
}

// Can be called more than once, and the destructor calls it too. It ends the cursor on the server
// where that is still this object's to do, then drops the buffers; the cancelling fetch has to
// come before the buffers go.
void OracleQuery::Close()
{
    if (!m_open)
        return;
    m_open = false;
    // A cursor left before its end is cancelled (a fetch of 0 rows), so the server
    // frees it now rather than at the next execute.
    if (!m_finished && m_handle->Generation == m_generation && m_handle->Session().IsOpen()
        && !m_handle->Session().Lost()) {
        // The generation test before this matters: after a new execute the handle carries another
        // result, and a fetch of 0 rows would cancel that one. The status is not looked at and a
        // DBError is swallowed, because this also runs from the destructor.
        try {
            OracleSession& session = m_handle->Session();
            session.Api().StmtFetch2(m_handle->Get(), session.Err(), 0, OCI_FETCH_NEXT, 0,
                                     OCI_DEFAULT);
        } catch (const DBError&) {
        }
    }
    m_finished = true;
    m_rowsInBuffer = 0;
    m_fetch.clear();
    m_lobValues.clear();
}

} // namespace

// ---------------------------------------------------------------- OracleStatement

OracleStatement::OracleStatement(std::shared_ptr<OracleSession> session, const QString& sql,
                                 QStringList parameterNames, const StatementOptions& options)
    : m_handle(std::make_shared<OracleStatementHandle>(std::move(session), sql)),
      m_names(std::move(parameterNames)), m_exactDecimals(options.ExactDecimals),
      m_callTimeoutMs(OracleCommandTimeoutSeconds(options.ProviderOptions) * 1000)
{
}

// Queries opened from this statement share m_handle, so the handle lives on until the last of them
// is gone.
OracleStatement::~OracleStatement() = default;

// Runs the statement once with one set of parameters and returns the rows affected. A SELECT is
// executed without fetching anything and returns 0; Open is the way to read its rows.
qint64 OracleStatement::Execute(const TParams& params)
{
    OracleSession& session = m_handle->Session();
    OCIStmt* statement = m_handle->Get();
    const std::vector<const TParams*> rows{&params};
    RowErrors errors(1);
    const std::vector<ConvertedColumn> columns = ConvertRows(m_names, rows, errors);
    // Thrown before anything has been bound or sent, so the server does not see a statement with
    // an unusable value.
    if (errors[0])
        throw *errors[0];
    std::unique_ptr<BindSet> binds = BindRows(*m_handle, columns, {0});
    const bool query = m_handle->IsQuery();
    // Outside a transaction begun through the pack every statement commits itself, as
    // on the other providers.
    const ub4 mode = !query && !session.TransactionBegun ? OCI_COMMIT_ON_SUCCESS : OCI_DEFAULT;
    session.SetCallTimeout(m_callTimeoutMs);
    // Raised before the execute, so cursors opened earlier on this handle are cut off even when
    // the execute fails.
    ++m_handle->Generation;
    // The iteration count is 0 for a SELECT, which only opens its cursor, and 1 for everything
    // else, which would otherwise not run at all.
    session.Check(session.Api().StmtExecute(session.Svc(), statement, session.Err(),
                                            query ? 0 : 1, 0, nullptr, nullptr, mode));
    return query ? 0 : RowCount(*m_handle);
}

std::unique_ptr<NativeQuery> OracleStatement::Open(const TParams& params)
{
    if (!m_handle->IsQuery()) {
        // Any other statement runs through Execute, and its row count travels in a query that is
        // already finished, so callers can treat both cases alike.
        const qint64 affected = Execute(params);
        auto empty = std::make_unique<OracleQuery>(m_handle, m_exactDecimals, m_callTimeoutMs,
                                                   affected);
        empty->MarkEmpty();
        return empty;
    }
    OracleSession& session = m_handle->Session();
    const OciApi& api = session.Api();
    OCIStmt* statement = m_handle->Get();
    const std::vector<const TParams*> rows{&params};
    RowErrors errors(1);
    const std::vector<ConvertedColumn> columns = ConvertRows(m_names, rows, errors);
    if (errors[0])
        throw *errors[0];
    std::unique_ptr<BindSet> binds = BindRows(*m_handle, columns, {0});
    // Set before the execute, so that the first rows can already come back with its round trip.
    ub4 prefetch = kPrefetchRows;
    session.Check(api.AttrSet(statement, OCI_HTYPE_STMT, &prefetch, sizeof(prefetch),
                              OCI_ATTR_PREFETCH_ROWS, session.Err()));
    session.SetCallTimeout(m_callTimeoutMs);
    ++m_handle->Generation;
    session.Check(api.StmtExecute(session.Svc(), statement, session.Err(), 0, 0, nullptr, nullptr,
                                  OCI_DEFAULT));
    // Created after the generation was raised, because the constructor copies it. If Define
    // throws, the destructor of the query cancels the cursor just opened. The count of -1 marks a
    // SELECT, which affects no rows.
    auto query = std::make_unique<OracleQuery>(m_handle, m_exactDecimals, m_callTimeoutMs, -1);
    query->Define();
    return query;
}

// Sends the rows in batches of up to kArrayBatchRows and goes on past rows that fail. Failures
// carry row numbers of the whole input, and only a lost connection ends the run early.
ArrayResult OracleStatement::ExecuteArray(const std::vector<const TParams*>& rows)
{
    // Array execution with errors for each row exists for DML only; other statements are left to
    // the base class.
    if (!m_handle->IsDml())
        return NativeStatement::ExecuteArray(rows);

    OracleSession& session = m_handle->Session();
    const OciApi& api = session.Api();
    ArrayResult result;
    for (size_t start = 0; start < rows.size(); start += kArrayBatchRows) {
        const size_t count = std::min(rows.size() - start, size_t(kArrayBatchRows));
        const std::vector<const TParams*> batch(rows.begin() + qsizetype(start),
                                                rows.begin() + qsizetype(start + count));
        std::vector<ArrayFailure> failures;
        RowErrors errors(count);
        const std::vector<ConvertedColumn> columns = ConvertRows(m_names, batch, errors);
        // Batch positions of the rows that could be converted. The server sees only these, so its
        // row numbers have to be led back through this list.
        std::vector<int> good;
        for (size_t i = 0; i < count; ++i) {
            if (errors[i])
                failures.push_back({int(start + i), *errors[i]});
            else
                good.push_back(int(i));
        }
        // If no row could be converted, nothing is sent for this batch.
        if (!good.empty()) {
            OCIStmt* statement = m_handle->Get();
            std::unique_ptr<BindSet> binds = BindRows(*m_handle, columns, good);
            session.SetCallTimeout(m_callTimeoutMs);
            ++m_handle->Generation;
            // In this mode OCI carries on after a failing row and collects the errors. It does not
            // commit, which is why a commit follows further down when no transaction was begun.
            const sword status = api.StmtExecute(session.Svc(), statement, session.Err(),
                                                 ub4(good.size()), 0, nullptr, nullptr,
                                                 OCI_BATCH_ERRORS);
            // Set only for an error that is not about single rows; it decides which of the three
            // ways below is taken.
            std::optional<DBError> statementError;
            if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
                DBError error = OciErrorFrom(api, session.Err(), OCI_HTYPE_ERROR, status);
                // ORA-24381: "error(s) in array DML": the rows' errors follow.
                if (error.ErrorCode() != 24381)
                    statementError = error;
            }
            // The row errors hang on the error handle of the execute: they are read before
            // anything else (freeing the temporary LOBs, a commit) uses that handle.
            if (!statementError) {
                ub4 errorCount = 0;
                session.Check(api.AttrGet(statement, OCI_HTYPE_STMT, &errorCount, nullptr,
                                          OCI_ATTR_NUM_DML_ERRORS, session.Err()));
                if (errorCount > 0) {
                    // One handle receives each row's error, a second one the errors of
                    // reading it.
                    void* rowHandle = nullptr;
                    void* readHandle = nullptr;
                    session.Check(api.HandleAlloc(session.Env(), &rowHandle, OCI_HTYPE_ERROR, 0, nullptr));
                    OciHandle rowOwner(&api, rowHandle, OCI_HTYPE_ERROR);
                    session.Check(api.HandleAlloc(session.Env(), &readHandle, OCI_HTYPE_ERROR, 0, nullptr));
                    OciHandle readOwner(&api, readHandle, OCI_HTYPE_ERROR);
                    auto* reader = static_cast<OCIError*>(readHandle);
                    for (ub4 e = 0; e < errorCount; ++e) {
                        // A copy of the pointer is passed, so rowOwner keeps the handle that was
                        // allocated. The same handle is filled anew for each error, so its text is
                        // taken before the next turn.
                        void* rowError = rowHandle;
                        sword got = api.ParamGet(session.Err(), OCI_HTYPE_ERROR, reader,
                                                 &rowError, e);
                        if (got != OCI_SUCCESS)
                            session.Raise(OciErrorFrom(api, reader, OCI_HTYPE_ERROR, got,
                                                       QStringLiteral("reading the errors of an "
                                                                      "array execute")));
                        ub4 offset = 0;
                        got = api.AttrGet(rowError, OCI_HTYPE_ERROR, &offset, nullptr,
                                          OCI_ATTR_DML_ROW_OFFSET, reader);
                        if (got != OCI_SUCCESS)
                            session.Raise(OciErrorFrom(api, reader, OCI_HTYPE_ERROR, got,
                                                       QStringLiteral("reading the errors of an "
                                                                      "array execute")));
                        // An offset outside the rows sent has no input row to belong to, and it
                        // would index past the end of `good`.
                        if (offset >= good.size())
                            continue;
                        // The offset counts the rows sent: with good {0, 2, 3}, offset 1 means
                        // batch position 2, so the failure is reported for row start + 2.
                        failures.push_back({int(start) + good[offset],
                                            OciErrorFrom(api, rowError, OCI_HTYPE_ERROR, OCI_ERROR)});
                    }
                }
                // Only now, with the row errors read: freeing temporary LOBs uses the same error
                // handle.
                binds.reset();
                if (!session.TransactionBegun)
                    session.Check(api.TransCommit(session.Svc(), session.Err(), OCI_DEFAULT));
            } else if (statementError->ConnectionLost()) {
                // Nothing after this point can be written: the first row of the batch
                // carries the error and the rest count as not executed.
                session.Note(*statementError);
                // Conversion errors of later rows are dropped, as those rows count as not
                // executed. With start 0, row 0 unconvertible and good {1, 2}, rows 0 and 1 are
                // reported and ExecutedRows is 2.
                failures.push_back({int(start) + good.front(), *statementError});
                std::sort(failures.begin(), failures.end(),
                          [](const ArrayFailure& a, const ArrayFailure& b) { return a.Row < b.Row; });
                for (ArrayFailure& failure : failures)
                    if (failure.Row <= int(start) + good.front())
                        result.Failures.push_back(std::move(failure));
                result.ExecutedRows = int(start) + good.front() + 1;
                return result;
            } else {
                // An error of the statement rather than of a row: OCI stopped at it. The
                // rows it reports as done stay; the others go one by one, so each gets
                // its own answer.
                const qint64 done = RowCount(*m_handle);
                binds.reset();
                // Starts after the rows already done: a count of 1 with good {0, 2, 3} goes on at
                // batch position 2. The clamp keeps a count outside the list from becoming a bad
                // index.
                for (size_t g = size_t(std::clamp<qint64>(done, 0, qint64(good.size())));
                     g < good.size(); ++g) {
                    const int row = int(start) + good[g];
                    try {
                        // Converts and binds this one row afresh, and outside a transaction
                        // commits it by itself.
                        Execute(*rows[size_t(row)]);
                    } catch (const DBError& error) {
                        failures.push_back({row, error});
                        // No later row could reach the server, so the result ends here: failures
                        // up to this row are kept, and the row itself is the last one counted as
                        // executed.
                        if (error.ConnectionLost()) {
                            std::sort(failures.begin(), failures.end(),
                                      [](const ArrayFailure& a, const ArrayFailure& b) {
                                          return a.Row < b.Row;
                                      });
                            for (ArrayFailure& failure : failures)
                                if (failure.Row <= row)
                                    result.Failures.push_back(std::move(failure));
                            result.ExecutedRows = row + 1;
                            return result;
                        }
                    }
                }
                // The rows done by the array execute are not committed yet. The single executes
                // commit only when they succeed, so if none was left to run or all of them failed,
                // this call is what keeps those rows.
                if (!session.TransactionBegun)
                    session.Check(api.TransCommit(session.Svc(), session.Err(), OCI_DEFAULT));
            }
        }
        // Conversion failures were added before those of the server, so the list is not in row
        // order yet. Sorting each batch is enough, since batches follow one another in rising
        // order.
        std::sort(failures.begin(), failures.end(),
                  [](const ArrayFailure& a, const ArrayFailure& b) { return a.Row < b.Row; });
        for (ArrayFailure& failure : failures)
            result.Failures.push_back(std::move(failure));
    }
    // Reached when every batch was tried; rows that failed count as executed too and are told
    // apart by the failure list.
    result.ExecutedRows = int(rows.size());
    return result;
}

} // namespace kelvane::pack::oracle
