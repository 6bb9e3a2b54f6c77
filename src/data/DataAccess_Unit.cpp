/*
 * Reads field values from two kinds of record: stored rows that own their bytes, and live rows
 * that fetch from a row source at each read. In both, a typed getter first decodes the value by
 * its column type into a TFieldValue and then converts that to the type asked for. AssignFrom
 * copies a live or stored row into a stored one, matching fields by position or name. Both records
 * save to the same stream form, which the stored record loads back. The functions at the end turn
 * a field into its value bytes or an SQL literal.
 */
#include "DataAccess_Unit.h"

#include "ClassFrames.h"
#include "FieldMetadata.h"
#include "FieldValue.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace kelvane {

namespace {

using R = TReadDataFieldType;
using F = TFieldType;

const QString kStoredFieldClass = QStringLiteral("TReadDataField_Hash");

[[noreturn]] void RaiseNotFound(const QString& kind, const QString& name)
{
    throw EKelvaneError(QStringLiteral("%1[\"%2\"] not found!").arg(kind, name));
}

[[noreturn]] void RaiseListIndex(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Raises where ToReadDataFieldType has no field type for the column type. The DataType() getters
// go through here, while StoredType() asks ToReadDataFieldType itself and passes rftUnknown on
// without raising.
TReadDataFieldType CheckedFieldType(TFieldType type, const QString& fieldName)
{
    const TReadDataFieldType result = ToReadDataFieldType(type);
    if (result == R::rftUnknown)
        throw EConvertError(QStringLiteral("Can't convert field type  field name=%1 field type=%2")
                                .arg(fieldName, FieldTypeName(type)));
    return result;
}

// Takes a plain int because one of the ordinals comes straight from a stream and may be no column
// type at all. The range is tested before the cast, so -1 is shown as "-1" instead of being looked
// up, and an ordinal with an empty name is shown as its number too.
QString FieldTypeNameOrNumber(int ordinal)
{
    const QString name =
        ordinal >= 0 && ordinal < kFieldTypeCount ? FieldTypeName(TFieldType(ordinal)) : QString();
    return name.isEmpty() ? QString::number(ordinal) : name;
}

// The column type of one of our fields (for messages), ftUnknown for others.
TFieldType ColumnTypeOf(const IReadDataField& field)
{
    if (const auto* stored = dynamic_cast<const TReadDataField_Hash*>(&field))
        return stored->Definition() ? stored->Definition()->DataType : F::ftUnknown;
    if (const auto* live = dynamic_cast<const TReadDataField_DataSet*>(&field))
        return live->ColumnType();
    return F::ftUnknown;
}

// Writes 8 little-endian bytes whatever the byte order of the machine, so the stored form is the
// same everywhere. The value 1.0 has the bits 3FF0000000000000 and is written as 00 00 00 00 00 00
// F0 3F.
void WriteDouble(char* out, double value)
{
    quint64 bits = 0;
    // The bits are copied with memcpy, since reading a double through an integer pointer is
    // undefined in C++.
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian(bits, out);
}

// Decides on the column type, not on the field type, so binary and text large objects are taken
// together. The live field uses it for IsBlob and to choose how HasData measures a value.
bool IsLargeObjectColumn(TFieldType type)
{
    switch (type) {
    case F::ftBlob:
    case F::ftMemo:
    case F::ftGraphic:
    case F::ftFmtMemo:
    case F::ftParadoxOle:
    case F::ftDBaseOle:
    case F::ftTypedBinary:
    case F::ftOraBlob:
    case F::ftOraClob:
    case F::ftWideMemo:
        return true;
    default:
        return false;
    }
}

// A function-local static is built on first use, so the builder can be set from static
// initialisers of other files too. It is returned by reference so that SetSqlTextLiteralBuilder
// can assign to it; until then it is empty and SqlLiteral falls back to StandardTextLiteral.
SqlTextLiteralBuilder& TextLiteralBuilder()
{
    static SqlTextLiteralBuilder builder;
    return builder;
}

// Doubles each single quote and puts the text in quotes: it's becomes 'it''s'.
QString StandardTextLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// The stored-field form's head: version, index, type ordinal, NULL flag.
void WriteFieldHead(StreamWriter& writer, int fieldIndex, TFieldType type, bool isNull)
{
    // The order of these four writes is file format: TReadDataField_Hash::loadFromStream checks
    // them in the same order. Live and stored fields share this head, which is why a saved live
    // row can be loaded as a stored one.
    writer.writeInteger(kStreamVersion);
    writer.writeInteger(fieldIndex);
    writer.writeInteger(qint32(quint8(type)));
    writer.writeBoolean(isNull);
}

// The initialiser registers the stored record's factory while this file's statics are set up. The
// comma expression is there only to give the constant a value.
const bool kClassesRegistered = (RegisterDataAccessClasses(), true);

} // namespace

// ================================================================ TReadDataField_Hash

TReadDataField_Hash::TReadDataField_Hash(const TDatasetFieldDef* definition)
    : m_definition(definition)
{
}

// The field type by which the buffer is read. A field without a definition, or with a column type
// that has no field type, gives rftUnknown; DataType() raises in the second case.
TReadDataFieldType TReadDataField_Hash::StoredType() const
{
    return m_definition ? ToReadDataFieldType(m_definition->DataType) : R::rftUnknown;
}

// The pointer belongs to the member named by m_storage and holds m_size bytes. It stays valid only
// until the field is next set or destroyed, and inline bytes also move when the record's field
// array is reallocated.
const char* TReadDataField_Hash::Data() const
{
    switch (m_storage) {
    case Storage::Inline:
        return m_inline;
    case Storage::Bytes:
        return m_bytes.constData();
    case Storage::Text:
        return reinterpret_cast<const char*>(m_text.utf16());
    case Storage::None:
        break;
    }
    // Without a buffer m_size is 0, so callers still get a pointer they can pass on with that
    // size.
    return m_inline;
}

// A view into the field's own memory, not a copy: take a copy with AsBytes if the value must
// outlive the next change of the field.
QByteArrayView TReadDataField_Hash::Value() const
{
    return QByteArrayView(Data(), m_size);
}

// Drops the buffer and this field's share of any text or array. The NULL flag is left alone, so
// each caller has to set it to match the new state.
void TReadDataField_Hash::Release()
{
    m_storage = Storage::None;
    m_size = 0;
    m_bytes = QByteArray();
    m_text = QString();
}

// For small values of fixed size, kept in the field without a heap allocation. The caller must
// keep size within m_inline, since it is not checked here, and data must not point into m_inline.
void TReadDataField_Hash::SetInline(const void* data, int size)
{
    Release();
    std::memcpy(m_inline, data, size_t(size));
    m_storage = Storage::Inline;
    m_size = size;
    m_null = false;
}

void TReadDataField_Hash::SetText(QString text)
{
    Release();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The text's own code units are the UTF-16LE buffer: shared, not copied.
    m_size = qint32(text.size() * 2);
    // The size has to be taken before this move, which leaves the parameter without its text. It
    // counts bytes, not characters: "abc" gives 6.
    m_text = std::move(text);
    m_storage = Storage::Text;
#else
    m_bytes = Utf16LEBytes(text);
    m_size = qint32(m_bytes.size());
    m_storage = Storage::Bytes;
#endif
    m_null = false;
}

void TReadDataField_Hash::SetBytes(QByteArray bytes)
{
    Release();
    // Read before the array is moved away in the next step.
    m_size = qint32(bytes.size());
    m_bytes = std::move(bytes);
    m_storage = Storage::Bytes;
    m_null = false;
}

// Takes bytes that are already in the stored form of the column type. The length is not compared
// with the type here; AssignFrom tests it when the field is copied on.
void TReadDataField_Hash::SetValueBuffer(const QByteArray& buffer)
{
    SetBytes(buffer);
}

// Releasing the buffer first means a NULL field keeps no old value, so AsBytes, which does not
// test the flag, gives an empty array.
void TReadDataField_Hash::SetNull()
{
    Release();
    m_null = true;
}

// Reads the buffer by the definition's column type, not by the way it is stored: the same integer
// may lie inline after AssignFrom or in a byte array after loadFromStream. NULL is not tested
// here, so the getters do that before they call.
void TReadDataField_Hash::Decode(TFieldValue& value) const
{
    DecodeStoredValue(StoredType(), m_definition ? m_definition->DataType : F::ftUnknown, Data(),
                      m_size, value);
}

QByteArray TReadDataField_Hash::AsAnsiString() const
{
    return AsString().toLocal8Bit();
}

// The typed getters share this pattern: NULL gives the type's zero or empty value, anything else
// is decoded by column type and then converted. A caller that must tell NULL from zero has to ask
// IsNull first.
TBcd TReadDataField_Hash::AsBCD() const
{
    if (m_null)
        return TBcd();
    TFieldValue value;
    Decode(value);
    return ValueAsBCD(value);
}

bool TReadDataField_Hash::AsBoolean() const
{
    if (m_null)
        return false;
    TFieldValue value;
    Decode(value);
    return ValueAsBoolean(value);
}

QByteArray TReadDataField_Hash::AsBytes() const
{
    // The type is tested before the contents, so a field without a usable type raises here even
    // when it is NULL. The live field's AsBytes tests NULL first and returns an empty array.
    if (StoredType() == R::rftUnknown)
        RaiseUnsupportedFieldType(m_definition ? m_definition->DataType : F::ftUnknown);
    switch (m_storage) {
    case Storage::Bytes:
        return m_bytes;
    case Storage::Inline:
        return QByteArray(m_inline, m_size);
    case Storage::Text:
        return Utf16LEBytes(m_text);
    case Storage::None:
        break;
    }
    return QByteArray();
}

double TReadDataField_Hash::AsDateTime() const
{
    if (m_null)
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsDateTime(value);
}

TExtended80 TReadDataField_Hash::AsExtended() const
{
    if (m_null)
        return TExtended80();
    TFieldValue value;
    Decode(value);
    return ValueAsExtended(value);
}

double TReadDataField_Hash::AsFloat() const
{
    if (m_null)
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsFloat(value);
}

qint32 TReadDataField_Hash::AsInteger() const
{
    if (m_null)
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsInteger(value);
}

TSQLTimeStamp TReadDataField_Hash::AsSQLTimeStamp() const
{
    if (m_null)
        return TSQLTimeStamp();
    TFieldValue value;
    Decode(value);
    return ValueAsSQLTimeStamp(value);
}

QString TReadDataField_Hash::AsString() const
{
    if (m_null)
        return QString();
    // A text buffer of a text field already is the answer, so the decoding step is skipped and the
    // string data is shared. The type test is needed because the buffer of any other type must be
    // interpreted by Decode.
    if (m_storage == Storage::Text && (StoredType() == R::rftString || StoredType() == R::rftMemo))
        return m_text; // shared
    TFieldValue value;
    Decode(value);
    return ValueAsString(value);
}

TReadDataFieldType TReadDataField_Hash::DataType() const
{
    if (!m_definition)
        return R::rftUnknown;
    return CheckedFieldType(m_definition->DataType, m_definition->FieldName);
}

QString TReadDataField_Hash::FieldName() const
{
    return m_definition ? m_definition->FieldName : QString();
}

// Looks at the field type alone. The live field answers from the column type through
// IsLargeObjectColumn, whose list also holds the memo column types.
bool TReadDataField_Hash::IsBlob() const
{
    return StoredType() == R::rftBlob;
}

qint64 TReadDataField_Hash::AsLargeInt() const
{
    if (m_null)
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsLargeInt(value);
}

// Writes the head, then for a value that is not NULL its byte count and the raw bytes. A NULL
// field ends after the flag, so the reader must not expect a size there.
void TReadDataField_Hash::saveToStream(StreamWriter& writer, int fieldIndex) const
{
    WriteFieldHead(writer, fieldIndex, m_definition ? m_definition->DataType : F::ftUnknown, m_null);
    if (m_null)
        return;
    writer.writeInteger(m_size);
    writer.writeRaw(Data(), m_size);
}

// Reads back what saveToStream wrote and checks that the stream fits this layout: the index must
// be the field's position and the type ordinal that of its definition. Both checks come before the
// value, so a mismatch raises while the field still has its former contents.
void TReadDataField_Hash::loadFromStream(StreamReader& reader, int expectedIndex)
{
    CheckStreamVersion(reader, kStoredFieldClass, kStreamVersion);
    const qint32 index = reader.readInteger();
    if (index != expectedIndex)
        throw EReadError(QStringLiteral("TReadDataField_Hash.loadFromStream read index flage error! "
                                        "need=%1 found=%2")
                             .arg(expectedIndex)
                             .arg(index));
    const qint32 type = reader.readInteger();
    const int expectedType = m_definition ? int(quint8(m_definition->DataType)) : 0;
    if (type != expectedType)
        throw EReadError(QStringLiteral("TReadDataField_Hash.loadFromStream read datatype error! "
                                        "need=%1 found=%2")
                             .arg(FieldTypeNameOrNumber(expectedType), FieldTypeNameOrNumber(type)));
    const bool isNull = reader.readBoolean();
    if (isNull) {
        SetNull();
        return;
    }
    // The bytes go into array storage whatever the type, and the size read is not compared with
    // the type's fixed size. Decode reads them the same way as an inline value.
    const qint32 size = reader.readInteger();
    SetBytes(reader.readRaw(size));
}

// Copies in two ways: buffer to buffer from another stored field, else through the source's typed
// getter. The value takes the form of the source's type and is not converted to this field's own,
// so both columns must have matching types for later reads to decode it properly.
void TReadDataField_Hash::AssignFrom(const IReadDataField& field)
{
    if (field.IsNull()) {
        SetNull();
        return;
    }
    // Another stored field: its buffer as it is, shared where it is a text or an array.
    // This also copies values of column types without a field type, which have no
    // typed form to go through.
    if (const auto* stored = dynamic_cast<const TReadDataField_Hash*>(&field)) {
        const TReadDataFieldType type = stored->StoredType();
        const int fixed = FixedValueSize(type);
        // A raw copy is made only when the length fits the type: the exact size for a fixed type,
        // an even number of bytes for a string. A string buffer of 5 bytes, for instance, cannot
        // be UTF-16 and goes on to the typed path below.
        const bool wellFormed = fixed >= 0 ? stored->m_size == fixed
                                           : (type != R::rftString || stored->m_size % 2 == 0);
        if (wellFormed) {
            // Assigning a field to itself changes nothing. Going on would make SetInline copy
            // m_inline onto itself, which memcpy does not allow.
            if (stored == this)
                return;
            switch (stored->m_storage) {
            case Storage::Inline:
                SetInline(stored->m_inline, stored->m_size);
                return;
            case Storage::Bytes:
                SetBytes(stored->m_bytes);
                return;
            case Storage::Text:
                SetText(stored->m_text);
                return;
            case Storage::None:
                // Not NULL but without a buffer: the copy must stay an empty value and not become
                // NULL.
                SetBytes(QByteArray());
                return;
            }
        }
    }
    char buffer[34];
    switch (field.DataType()) {
    case R::rftString:
        SetText(field.AsString());
        return;
    case R::rftInteger:
        // qToLittleEndian writes as many bytes as its argument type has, so the size given to
        // SetInline must follow the getter: 4 for the qint32 of AsInteger, 8 for the qint64 of
        // AsLargeInt.
        qToLittleEndian(field.AsInteger(), buffer);
        SetInline(buffer, 4);
        return;
    case R::rftExtended: {
        const TExtended80 value = field.AsExtended();
        SetInline(value.Bytes.data(), 10);
        return;
    }
    case R::rftInt64:
        qToLittleEndian(field.AsLargeInt(), buffer);
        SetInline(buffer, 8);
        return;
    case R::rftBoolean:
        buffer[0] = field.AsBoolean() ? 1 : 0;
        SetInline(buffer, 1);
        return;
    case R::rftFloat:
        WriteDouble(buffer, field.AsFloat());
        SetInline(buffer, 8);
        return;
    case R::rftBCD: {
        const TBcd value = field.AsBCD();
        SetInline(&value, int(sizeof value));
        return;
    }
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        WriteDouble(buffer, field.AsDateTime());
        SetInline(buffer, 8);
        return;
    case R::rttTimeStamp:
        field.AsSQLTimeStamp().ToBytes(buffer);
        SetInline(buffer, TSQLTimeStamp::kSize);
        return;
    case R::rftMemo:
        // A live text value's byte form is its UTF-16LE text: kept as the text itself.
        if (dynamic_cast<const TReadDataField_DataSet*>(&field)) {
            SetText(field.AsString());
            return;
        }
        SetBytes(field.AsBytes());
        return;
    case R::rftBytes:
    case R::rftBlob:
        SetBytes(field.AsBytes());
        return;
    case R::rftUnknown:
        break;
    }
    RaiseUnsupportedFieldType(ColumnTypeOf(field));
}

// Parses the text by this field's own column type, unlike AssignFrom, which follows the source's
// type. Each branch leaves the same byte form that AssignFrom would store for that type.
void TReadDataField_Hash::SetAsText(const QString& text)
{
    // Blank text counts as NULL only when the option BlankStrIsNull is set. Otherwise it goes on
    // to the branch of the column type, and a text field keeps it as it is.
    if (IsBlank(text) && GetBoolOption(QStringLiteral("BlankStrIsNull"))) {
        SetNull();
        return;
    }
    m_null = false;
    char buffer[34];
    switch (StoredType()) {
    case R::rftString:
    case R::rftMemo:
        SetText(text);
        return;
    case R::rftInteger:
        qToLittleEndian(TextToInt32(text), buffer);
        SetInline(buffer, 4);
        return;
    case R::rftExtended: {
        const TExtended80 value = TextToExtended(text);
        SetInline(value.Bytes.data(), 10);
        return;
    }
    case R::rftInt64:
        qToLittleEndian(TextToInt64(text), buffer);
        SetInline(buffer, 8);
        return;
    case R::rftBoolean:
        buffer[0] = TextToBool(text) ? 1 : 0;
        SetInline(buffer, 1);
        return;
    case R::rftFloat:
        WriteDouble(buffer, TextToFloat(text));
        SetInline(buffer, 8);
        return;
    case R::rftBCD: {
        const TBcd value = TextToBcd(text);
        SetInline(&value, int(sizeof value));
        return;
    }
    case R::rftDate:
        WriteDouble(buffer, TextToDate(text));
        SetInline(buffer, 8);
        return;
    case R::rftTime:
        WriteDouble(buffer, TextToTime(text));
        SetInline(buffer, 8);
        return;
    case R::rftDateTime:
        WriteDouble(buffer, TextToDateTime(text));
        SetInline(buffer, 8);
        return;
    case R::rttTimeStamp: {
        TSQLTimeStamp stamp;
        // The text is first read as a date-time and then split into a time stamp. When no time
        // stamp can be made of it, the error quotes the text as it was given.
        if (!DateTimeToTimeStamp(TextToDateTime(text), stamp))
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
        stamp.ToBytes(buffer);
        SetInline(buffer, TSQLTimeStamp::kSize);
        return;
    }
    case R::rftUnknown:
    case R::rftBytes:
    case R::rftBlob:
        return;
    }
}

// ================================================================ TReadDataRecord_Hash

TReadDataRecord_Hash::TReadDataRecord_Hash(const TDatasetFieldDefList& layout)
    : m_layout(&layout)
{
    // Each field keeps a pointer to its definition inside the layout, so the layout must outlive
    // the record and its definitions must stay where they are.
    m_fields.reserve(size_t(layout.Count()));
    for (int i = 0; i < layout.Count(); ++i)
        m_fields.emplace_back(&layout.Items(i));
}

// The factory form for CreateByClassId. Such a record has no layout, so its FieldCount is 0 and
// loading it accepts only a frame without fields.
std::unique_ptr<TReadDataRecord_Hash> TReadDataRecord_Hash::CreateEmpty()
{
    return std::make_unique<TReadDataRecord_Hash>();
}

// Counts the fields of the layout, not those present. After ClearFields or a load that raised,
// m_fields may hold fewer, which is why the accessors test its own size.
int TReadDataRecord_Hash::FieldCount() const
{
    return m_layout ? m_layout->Count() : 0;
}

int TReadDataRecord_Hash::IndexOfField(const QString& name) const
{
    return m_layout ? m_layout->IndexOfName(name) : -1;
}

// Gives nullptr for an unknown name and also for a known name whose field is not present. Access
// by index raises instead.
const IReadDataField* TReadDataRecord_Hash::FieldByName(const QString& name) const
{
    const int index = IndexOfField(name);
    if (index < 0 || index >= int(m_fields.size()))
        return nullptr;
    return &m_fields[size_t(index)];
}

const IReadDataField* TReadDataRecord_Hash::Fields(int index) const
{
    return &Field(index);
}

TReadDataField_Hash& TReadDataRecord_Hash::Field(int index)
{
    if (index < 0 || index >= int(m_fields.size()))
        RaiseListIndex(index);
    return m_fields[size_t(index)];
}

const TReadDataField_Hash& TReadDataRecord_Hash::Field(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        RaiseListIndex(index);
    return m_fields[size_t(index)];
}

// Removes the values but keeps the layout, so the record can be loaded or assigned again.
void TReadDataRecord_Hash::ClearFields()
{
    m_fields.clear();
}

// Fills this record by its own layout: extra fields of the source are ignored, a missing one
// raises. Each field looks for its source in three steps, from cheap to costly: the same position
// of a record with the same layout, the same position with an equal name, then the search by name.
void TReadDataRecord_Hash::AssignFrom(const IReadDataRecord& record)
{
    const int count = FieldCount();
    // The fields are replaced in place: copying a row costs no new field array.
    if (int(m_fields.size()) > count)
        m_fields.resize(size_t(count), TReadDataField_Hash(nullptr));
    // The resize above runs only to shrink, so its filler field is never inserted. With the room
    // reserved here, the emplace_back calls below do not move the fields already present.
    m_fields.reserve(size_t(count));
    // A stored record of the same layout holds every field at its position.
    const auto* stored = dynamic_cast<const TReadDataRecord_Hash*>(&record);
    const bool sameLayout = stored && stored->m_layout == m_layout &&
                            int(stored->m_fields.size()) == count;
    for (int i = 0; i < count; ++i) {
        const TDatasetFieldDef& definition = m_layout->Items(i);
        // Records of one layout hold the name at the same position; the search by
        // name is only needed when they do not.
        const IReadDataField* source = sameLayout ? &stored->m_fields[size_t(i)] : nullptr;
        // Trying the position first also matters for duplicate names. With two columns named ID, a
        // name search in a live record finds the first for both, while the position gives each its
        // own.
        if (!source && i < record.FieldCount()) {
            const IReadDataField* candidate = record.Fields(i);
            if (candidate &&
                candidate->FieldName().compare(definition.FieldName, Qt::CaseInsensitive) == 0)
                source = candidate;
        }
        if (!source)
            source = record.FieldByName(definition.FieldName);
        // Raised in the middle of the copy: the fields before this one already hold the new row,
        // those after it still the old one.
        if (!source)
            RaiseNotFound(QStringLiteral("Field"), definition.FieldName);
        if (i < int(m_fields.size())) {
            if (source == &m_fields[size_t(i)] && m_fields[size_t(i)].Definition() == &definition)
                continue; // the record assigned from itself
            // A fresh field drops the old value and binds the slot to this layout's definition
            // before the new value is copied in.
            m_fields[size_t(i)] = TReadDataField_Hash(&definition);
        } else {
            m_fields.emplace_back(&definition);
        }
        m_fields[size_t(i)].AssignFrom(*source);
    }
}

// Pass headerRead as true when the begin mark and class id were already consumed, as they are
// after ReadClassId at a dispatch point. If a field raises, the fields read before it stay in the
// record.
void TReadDataRecord_Hash::loadFromStream(StreamReader& reader, bool headerRead)
{
    ClearFields();
    if (!headerRead)
        ReadClassHeader(ClassId::StoredRecord, reader);
    CheckStreamVersion(reader, ClassName(), kStreamVersion);
    // The stream holds no field count; the layout decides how many are read. A row with more
    // fields than the layout fails at the end mark, because the next field's version, 1, stands
    // where 1981 is expected.
    const int count = FieldCount();
    m_fields.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        m_fields.emplace_back(&m_layout->Items(i));
        m_fields.back().loadFromStream(reader, i);
    }
    ReadClassEnd(reader, ClassName());
}

void TReadDataRecord_Hash::saveToStream(StreamWriter& writer) const
{
    const int count = FieldCount();
    // A record with missing fields is refused before anything is written, so no half frame gets
    // into the stream. The message names the first missing field.
    if (int(m_fields.size()) < count)
        RaiseNotFound(QStringLiteral("Field"), m_layout->Items(int(m_fields.size())).FieldName);
    WriteClassHeader(ClassId::StoredRecord, writer);
    writer.writeInteger(kStreamVersion);
    for (int i = 0; i < count; ++i)
        m_fields[size_t(i)].saveToStream(writer, i);
    WriteClassEnd(writer);
}

// ================================================================ TReadDataField_DataSet

TReadDataField_DataSet::TReadDataField_DataSet(const IRowSource& source, int column,
                                               const IFieldMetadata* metadata)
    : m_source(&source), m_column(column), m_metadata(metadata)
{
    // The field keeps only a pointer to the source, which must outlive it. Checking the column
    // once here lets the other methods use m_column without a test.
    if (column < 0 || column >= source.ColumnCount())
        throw EKelvaneError(QStringLiteral("not found field,filed index=\"%1\"").arg(column));
}

TFieldType TReadDataField_DataSet::ColumnType() const
{
    return m_source->Column(m_column).DataType;
}

namespace {

const TNumberSymbols kPlainSymbols{};

// A source value given as text where a number is expected: read in the plain form.
bool PlainNumber(const QVariant& value, TDecimalParts& parts)
{
    // The view points into a temporary string, which lives until this whole expression has ended
    // and thus through the scan.
    return ScanDecimal(QStringView(value.toString()).trimmed(), kPlainSymbols, true, parts);
}

[[noreturn]] void RaiseSourceValue(const QVariant& value, const char* what)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid %2")
                            .arg(value.toString(), QLatin1String(what)));
}

// Brings the forms a source may use for dates and times to one double. Whatever cannot be read as
// such leaves the switch and raises with the source's text.
double SourceDateTime(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return EncodeDate(value.toDate());
    case QMetaType::QTime:
        return EncodeTime(value.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        if (!dateTime.isValid())
            break;
        // A time column given as a date-time is a duration from date-time 0 (MySQL's
        // TIME below zero or beyond one day): the whole value is kept, a time of day
        // alone would turn -01:30:00 into 22:30:00.
        return QDateTimeToDateTime(dateTime);
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // Text is tried as an ISO date-time first, then as a date, then as a time of day such as
        // 12:30:00.
        const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dateTime.isValid())
            return QDateTimeToDateTime(dateTime);
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            return EncodeDate(date);
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        if (time.isValid())
            return EncodeTime(time);
        break;
    }
    default: {
        bool ok = false;
        // Other types count as a date-time that is already a number: 45000.5 is returned
        // unchanged.
        const double number = value.toDouble(&ok);
        if (ok)
            return number;
        break;
    }
    }
    RaiseSourceValue(value, "date and time");
}

} // namespace

// Fetches the value from the source's current row on each call and brings it into the form of the
// column type. The driver may deliver another type than the column suggests, so number columns
// look at the QVariant's type first. NULL is not tested here; the callers do that.
void TReadDataField_DataSet::Decode(TFieldValue& value) const
{
    const TFieldType type = ColumnType();
    value.FieldType = type;
    value.Type = ToReadDataFieldType(type);
    const QVariant source = m_source->Value(m_column);
    TDecimalParts parts;
    switch (value.Type) {
    case R::rftString:
    case R::rftMemo:
    case R::rftUnknown:
        value.SetText(source.toString());
        return;
    case R::rftInteger:
    case R::rftInt64:
        // An unsigned value may exceed the signed range. Its bits are kept in Int and the flag
        // says how to read them: 18446744073709551615 gives Int = -1 with Unsigned set, while 5
        // gives Int = 5 without it.
        if (source.typeId() == QMetaType::ULongLong) {
            const quint64 unsignedValue = source.toULongLong();
            value.Int = qint64(unsignedValue);
            value.Unsigned = unsignedValue > quint64(std::numeric_limits<qint64>::max());
            return;
        }
        if (source.typeId() == QMetaType::QString) {
            value.Int = TextToInt64(source.toString());
            return;
        }
        value.Int = source.toLongLong();
        return;
    case R::rftExtended:
        if (source.typeId() == QMetaType::QString) {
            if (!PlainNumber(source, parts) || !TExtended80::FromDecimal(parts, value.Ext))
                RaiseSourceValue(source, "floating point value");
            return;
        }
        value.Ext = TExtended80::FromDouble(source.toDouble());
        return;
    case R::rftFloat:
        if (source.typeId() == QMetaType::QString) {
            if (!PlainNumber(source, parts) || !DecimalPartsToDouble(parts, value.Float))
                RaiseSourceValue(source, "floating point value");
            return;
        }
        value.Float = source.toDouble();
        return;
    case R::rftBCD:
        switch (source.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            if (!DoubleToBcd(source.toDouble(), value.Bcd))
                RaiseSourceValue(source, "BCD value");
            return;
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            value.Bcd = BcdFromInt64(source.toLongLong());
            return;
        // Unsigned types need their own conversion, as values above 9223372036854775807 do not fit
        // the signed one.
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
            value.Bcd = BcdFromUInt64(source.toULongLong());
            return;
        default:
            // Exact decimals come as their text.
            if (!PlainNumber(source, parts) || !DecimalPartsToBcd(parts, value.Bcd))
                RaiseSourceValue(source, "BCD value");
            return;
        }
    case R::rftBoolean:
        value.Bool = source.toBool();
        return;
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        value.Float = SourceDateTime(source);
        return;
    case R::rttTimeStamp:
        // A valid date-time is split into its parts directly, milliseconds included, without the
        // step through a double that the other forms take below.
        if (source.typeId() == QMetaType::QDateTime && source.toDateTime().isValid()) {
            const QDateTime dateTime = source.toDateTime();
            const QDate date = dateTime.date();
            const QTime time = dateTime.time();
            value.Stamp = TSQLTimeStamp{qint16(date.year()), quint16(date.month()),
                                        quint16(date.day()),  quint16(time.hour()),
                                        quint16(time.minute()), quint16(time.second()),
                                        quint32(time.msec())};
            return;
        }
        if (!DateTimeToTimeStamp(SourceDateTime(source), value.Stamp))
            RaiseSourceValue(source, "date and time");
        return;
    case R::rftBytes:
    case R::rftBlob:
        value.SetBytes(source.toByteArray());
        return;
    }
}

// The source's own variant, without the conversion to the column type that Decode makes.
QVariant TReadDataField_DataSet::SourceValue() const
{
    return m_source->Value(m_column);
}

bool TReadDataField_DataSet::IsNull() const
{
    return m_source->IsNull(m_column);
}

QByteArray TReadDataField_DataSet::AsAnsiString() const
{
    return AsString().toLocal8Bit();
}

TBcd TReadDataField_DataSet::AsBCD() const
{
    if (IsNull())
        return TBcd();
    TFieldValue value;
    Decode(value);
    return ValueAsBCD(value);
}

bool TReadDataField_DataSet::AsBoolean() const
{
    if (IsNull())
        return false;
    TFieldValue value;
    Decode(value);
    return ValueAsBoolean(value);
}

QByteArray TReadDataField_DataSet::AsBytes() const
{
    if (IsNull())
        return QByteArray();
    TFieldValue value;
    Decode(value);
    return ValueBytes(value);
}

double TReadDataField_DataSet::AsDateTime() const
{
    if (IsNull())
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsDateTime(value);
}

TExtended80 TReadDataField_DataSet::AsExtended() const
{
    if (IsNull())
        return TExtended80();
    TFieldValue value;
    Decode(value);
    return ValueAsExtended(value);
}

double TReadDataField_DataSet::AsFloat() const
{
    if (IsNull())
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsFloat(value);
}

qint32 TReadDataField_DataSet::AsInteger() const
{
    if (IsNull())
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsInteger(value);
}

TSQLTimeStamp TReadDataField_DataSet::AsSQLTimeStamp() const
{
    if (IsNull())
        return TSQLTimeStamp();
    TFieldValue value;
    Decode(value);
    return ValueAsSQLTimeStamp(value);
}

QString TReadDataField_DataSet::AsString() const
{
    if (IsNull())
        return QString();
    TFieldValue value;
    Decode(value);
    // Text is handed out from the holder without another conversion. A column type without a field
    // type is decoded as text too, so AsString works for it although DataType() raises.
    if (value.Type == R::rftString || value.Type == R::rftMemo || value.Type == R::rftUnknown)
        return value.TextHolder; // shared with the source's value
    return ValueAsString(value);
}

TReadDataFieldType TReadDataField_DataSet::DataType() const
{
    return CheckedFieldType(ColumnType(), FieldName());
}

QString TReadDataField_DataSet::FieldName() const
{
    return m_source->Column(m_column).Name;
}

bool TReadDataField_DataSet::IsBlob() const
{
    return IsLargeObjectColumn(ColumnType());
}

qint64 TReadDataField_DataSet::AsLargeInt() const
{
    if (IsNull())
        return 0;
    TFieldValue value;
    Decode(value);
    return ValueAsLargeInt(value);
}

// Tells an empty value from a filled one, which IsNull alone does not. Text and byte columns need
// a length above zero, while for a number, a date or another fixed type it is enough that it is
// not NULL.
bool TReadDataField_DataSet::HasData() const
{
    if (IsNull())
        return false;
    const TFieldType type = ColumnType();
    // For large objects the source is asked for the size alone, so the value itself is not
    // requested here.
    if (IsLargeObjectColumn(type))
        return m_source->DataSize(m_column) > 0;
    switch (type) {
    case F::ftUnknown:
    case F::ftString:
    case F::ftFixedChar:
    case F::ftWideString:
    case F::ftFixedWideChar:
        return !m_source->Value(m_column).toString().isEmpty();
    case F::ftBytes:
    case F::ftVarBytes:
    case F::ftStream:
        return !m_source->Value(m_column).toByteArray().isEmpty();
    default:
        return true;
    }
}

// Writes the same form as the stored field, straight from the source row and without building a
// stored copy. Changes to one of the two must be made in the other as well, or loadFromStream will
// fail on live rows.
void TReadDataField_DataSet::saveToStream(StreamWriter& writer, int fieldIndex) const
{
    const bool isNull = IsNull();
    WriteFieldHead(writer, fieldIndex, ColumnType(), isNull);
    if (isNull)
        return;
    TFieldValue value;
    Decode(value);
    if (value.Type == R::rftString || value.Type == R::rftMemo) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The text's code units are written as they are: no copy of the text.
        writer.writeInteger(qint32(value.Text.size() * 2));
        writer.writeRaw(reinterpret_cast<const char*>(value.Text.utf16()), value.Text.size() * 2);
        return;
#endif
    }
    const QByteArray bytes = ValueBytes(value);
    writer.writeInteger(qint32(bytes.size()));
    writer.writeRaw(bytes);
}

// ================================================================ TReadDataRecord_DataSet

TReadDataRecord_DataSet::TReadDataRecord_DataSet(std::unique_ptr<IRowSource> source,
                                                 std::unique_ptr<IFieldMetadataList> metadata)
    : m_source(std::move(source)), m_metadata(std::move(metadata))
{
    // Without an open source the record simply has no fields, and saving it writes an empty frame.
    if (!m_source || !m_source->IsOpen())
        return;
    const int count = m_source->ColumnCount();
    m_fields.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const IFieldMetadata* item = nullptr;
        if (m_metadata) {
            const QString& name = m_source->Column(i).Name;
            // Metadata is optional, but when a list is given it must know every column by name; a
            // gap raises here and not at a later read.
            item = m_metadata->FindByName(name);
            if (!item)
                RaiseNotFound(QStringLiteral("TFieldMetadata"), name);
        }
        // The fields point to the source and the metadata items owned by this record, so they must
        // not be used after the record is gone.
        m_fields.emplace_back(*m_source, i, item);
    }
}

TReadDataRecord_DataSet::~TReadDataRecord_DataSet() = default;

const IReadDataField* TReadDataRecord_DataSet::FieldByName(const QString& name) const
{
    // A linear search that ignores case. Of several columns with the same name the first is
    // returned.
    for (const TReadDataField_DataSet& field : m_fields)
        if (m_source->Column(field.ColumnIndex()).Name.compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    return nullptr;
}

const IReadDataField* TReadDataRecord_DataSet::Fields(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        RaiseListIndex(index);
    return &m_fields[size_t(index)];
}

// Uses the stored record's class id and version, so a live row is read back by
// TReadDataRecord_Hash::loadFromStream, given a layout with the same column types in the same
// order.
void TReadDataRecord_DataSet::saveToStream(StreamWriter& writer) const
{
    WriteClassHeader(ClassId::StoredRecord, writer);
    writer.writeInteger(kStreamVersion);
    for (int i = 0; i < int(m_fields.size()); ++i)
        m_fields[size_t(i)].saveToStream(writer, i);
    WriteClassEnd(writer);
}

// ================================================================ functions

QByteArray ValueOfField(const IReadDataField& field)
{
    // The buffer serves the numbers of up to 8 bytes and the time stamp; extended and BCD values
    // are copied from their own memory. NULL is not marked in the result: a NULL integer of the
    // classes above gives four zero bytes, so callers must test IsNull themselves.
    char buffer[34];
    switch (field.DataType()) {
    case R::rftString:
        return Utf16LEBytes(field.AsString());
    case R::rftInteger:
        qToLittleEndian(field.AsInteger(), buffer);
        return QByteArray(buffer, 4);
    case R::rftExtended: {
        const TExtended80 value = field.AsExtended();
        return QByteArray(reinterpret_cast<const char*>(value.Bytes.data()), 10);
    }
    case R::rftInt64:
        qToLittleEndian(field.AsLargeInt(), buffer);
        return QByteArray(buffer, 8);
    case R::rftBoolean:
        return QByteArray(1, field.AsBoolean() ? char(1) : char(0));
    case R::rftFloat:
        WriteDouble(buffer, field.AsFloat());
        return QByteArray(buffer, 8);
    case R::rftBCD: {
        const TBcd value = field.AsBCD();
        return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
    }
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        WriteDouble(buffer, field.AsDateTime());
        return QByteArray(buffer, 8);
    case R::rttTimeStamp:
        field.AsSQLTimeStamp().ToBytes(buffer);
        return QByteArray(buffer, TSQLTimeStamp::kSize);
    case R::rftBytes:
    case R::rftMemo:
    case R::rftBlob:
        return field.AsBytes();
    case R::rftUnknown:
        break;
    }
    RaiseUnsupportedFieldType(ColumnTypeOf(field));
}

// Replaces the builder for the whole process. The assignment takes no lock, so set it before other
// threads call SqlLiteral. An empty function brings back the standard quoting.
void SetSqlTextLiteralBuilder(SqlTextLiteralBuilder builder)
{
    TextLiteralBuilder() = std::move(builder);
}

QString SqlLiteral(const IReadDataField& field, int dbKind)
{
    // Tested before DataType(), which raises for some column types: a NULL of such a column still
    // gives a usable literal.
    if (field.IsNull())
        return QStringLiteral("NULL");
    switch (field.DataType()) {
    case R::rftInteger:
        return QString::number(field.AsInteger());
    case R::rftInt64:
        return QString::number(field.AsLargeInt());
    // A statement needs "." whatever the user's locale shows.
    case R::rftExtended:
        return FormatExtended(field.AsExtended(), u'.');
    case R::rftFloat:
        return FormatFloat(field.AsFloat(), u'.');
    case R::rftBCD:
        return BcdToText(field.AsBCD(), u'.');
    case R::rftBoolean:
        return BoolToText(field.AsBoolean());
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
    case R::rttTimeStamp: {
        const double value = field.AsDateTime();
        const QString text = DateTimeSqlText(value);
        // An empty text means the value has no date-time form. Raising here keeps a literal with
        // empty quotes out of the statement.
        if (text.isEmpty())
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time")
                                    .arg(FormatFloat(value, u'.')));
        switch (dbKind) {
        case 1: // MySQL
            // arg() replaces only markers with a digit, so %1 takes the date while %Y, %m and the
            // rest remain for the server.
            return QStringLiteral("str_to_date('%1','%Y-%m-%d %H:%i:%s')").arg(text);
        case 2: // Oracle
            return QStringLiteral("to_date('%1','yyyy-mm-dd hh24:mi:ss')").arg(text);
        case 4: // Access
            return QStringLiteral("format('%1','yyyy-mm-dd HH:mm:ss')").arg(text);
        case 5: // MSSQL
            return QStringLiteral("CONVERT(datetime,'%1')").arg(text);
        case 6: // PostgreSQL
            return QStringLiteral("CAST('%1' AS timestamp)").arg(text);
        case 8: // SQLite keeps date-times as text
            return u'\'' + text + u'\'';
        default:
            // An empty string means there is no literal for this database kind. It differs from
            // the word NULL above, so callers have to test for it before they build a statement.
            return QString();
        }
    }
    case R::rftBytes:
    case R::rftBlob:
        switch (dbKind) {
        case 2:
            // The bytes 01 AB become HEXTORAW('01AB') here and X'01AB' for SQLite below.
            return QStringLiteral("HEXTORAW('") + HexText(field.AsBytes()) + QStringLiteral("')");
        case 6:
            return QStringLiteral("decode('") + HexText(field.AsBytes()) + QStringLiteral("','hex')");
        case 8:
            return QStringLiteral("X'") + HexText(field.AsBytes()) + u'\'';
        default:
            return QString();
        }
    case R::rftString:
    case R::rftMemo: {
        const SqlTextLiteralBuilder& builder = TextLiteralBuilder();
        // The builder also gets dbKind, so it can quote by the rules of each database; the
        // standard form is the same for all kinds.
        return builder ? builder(dbKind, field.AsString()) : StandardTextLiteral(field.AsString());
    }
    case R::rftUnknown:
        break;
    }
    return QString();
}

QString HexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void RegisterDataAccessClasses()
{
    // The factory makes a record without a layout, enough to create the object by its id. Reading
    // real rows needs a record built with the layout they were written with.
    RegisterStreamClass(ClassId::StoredRecord, [] { return TReadDataRecord_Hash::CreateEmpty(); });
}

} // namespace kelvane
