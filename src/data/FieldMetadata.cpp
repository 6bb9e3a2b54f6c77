/*
 * Builds lists of column descriptions from two sources, a catalogue result set with one row per
 * column or the column layout of an open query, and copies, prints, saves and loads them. For a
 * catalogue row the sizes are first taken as numbers and then, where the row carries a full type
 * text, refined from the figures in its parentheses. In a stream, a list is a class header, a
 * count, the items and an end mark, and loading must read in exactly the order saving wrote. Lists
 * own their items and hand out borrowed pointers or references, which end with the item.
 */
#include "FieldMetadata.h"

#include "RowSource.h"

#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TextHelpers.h"

#include <limits>

namespace kelvane {

namespace {

constexpr int kAccessKind = 4; // the Access catalogue reports NullAble 1 for NOT NULL

// Column names of a column-metadata result set (compared ignoring case).
const QString kColumnName = QStringLiteral("Column_Name");
const QString kDataType = QStringLiteral("Data_Type");
const QString kDataLength = QStringLiteral("Data_Length");
const QString kDataPrecision = QStringLiteral("Data_Precision");
const QString kDataScale = QStringLiteral("Data_Scale");
const QString kNullAble = QStringLiteral("NullAble");
// The one optional column: its index is looked up without the check that raises an error for the
// other six.
const QString kMySQLType = QStringLiteral("MySQL_Type");

int RequiredColumn(const IRowSource& rows, const QString& name)
{
    const int index = rows.ColumnIndex(name);
    if (index < 0)
        throw EKelvaneError(NotFoundMessage(QStringLiteral("Field"), name));
    return index;
}

// Clamps instead of casting because a plain cast would typically wrap 4294967295 to -1, the very
// value that marks a size the source did not give.
int ClampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

// The integer of a catalogue value; -1 for NULL or a value that is not a number.
// Sizes beyond 32 bits (LONGTEXT reports 4294967295) become the largest integer, so
// they still read as "very long" rather than wrapping to a negative size.
int IntegerValue(const IRowSource& rows, int column)
{
    if (rows.IsNull(column))
        return -1;
    const QVariant value = rows.Value(column);
    bool ok = false;
    // Unsigned values are read as unsigned first: through a signed 64-bit read, one above the
    // signed range would come out negative and be clamped to the smallest integer instead of the
    // largest.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong ||
        value.typeId() == QMetaType::UInt) {
        const quint64 n = value.toULongLong(&ok);
        if (ok)
            return n > quint64(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                : int(n);
    }
    const qint64 n = value.toLongLong(&ok);
    if (ok)
        return ClampToInt(n);
    // Exact decimals arrive as decimal text, such as "10" or "10.0".
    const double d = value.toString().trimmed().toDouble(&ok);
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined in C++. The cast drops any fraction, so "10.7" gives 10.
    if (ok && d >= double(std::numeric_limits<int>::min()) &&
        d <= double(std::numeric_limits<int>::max()))
        return int(d);
    if (ok)
        return d > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return -1;
}

// The text between the first "(" and the first ")"; empty when either is missing.
QString ParenthesisText(const QString& typeText)
{
    const qsizetype open = typeText.indexOf(u'(');
    const qsizetype close = typeText.indexOf(u')');
    if (open < 0 || close < 0 || close < open)
        return QString();
    // For "decimal(10,2)" the brackets are at 7 and 12, so four characters from position 8 are
    // taken: "10,2".
    return typeText.mid(open + 1, close - open - 1);
}

// Sets `target` from `text` when it is an integer; otherwise leaves it alone.
void SetWhenInteger(const QString& text, int& target)
{
    if (IsIntegerText(text))
        target = text.trimmed().toInt();
}

// Refines the sizes from the full column type text (such as decimal(10,2)) by the
// size form of the item's type name.
void RefineSizes(IFieldMetadata& item, const QString& sizeForm, const QString& columnType)
{
    // The three sizes start from what the item already holds, so a figure that is missing or not
    // an integer leaves the catalogue's value in place. With "varchar(40)" and the form "length",
    // only the length changes, to 40.
    const QString inside = ParenthesisText(columnType);
    int precision = item.GetPrecision();
    int length = item.GetLength();
    int scale = item.GetScale();
    if (sizeForm.compare(u"length", Qt::CaseInsensitive) == 0) {
        SetWhenInteger(inside, length);
    } else if (sizeForm.compare(u"integer", Qt::CaseInsensitive) == 0) {
        SetWhenInteger(inside, precision);
    } else if (sizeForm.compare(u"scope", Qt::CaseInsensitive) == 0) {
        QString before;
        QString after;
        // "10,2" gives precision 10 and scale 2. If the text cannot be split at a comma, both
        // sizes stay as they were.
        if (SplitAtFirst(inside, QStringLiteral(","), before, after)) {
            SetWhenInteger(before, precision);
            SetWhenInteger(after, scale);
        }
    } else {
        // Any other size form, including the empty one for a type without an entry, leaves the
        // item untouched.
        return;
    }
    item.SetPrecision(precision);
    item.SetLength(length);
    item.SetScale(scale);
}

} // namespace

// ---------------------------------------------------------------- TFieldMetadata

TFieldMetadata::TFieldMetadata(QString name, QString typeName, bool notNull, int precision,
                               int length, int scale)
    : m_name(std::move(name)), m_typeName(std::move(typeName)), m_notNull(notNull),
      m_precision(precision), m_length(length), m_scale(scale)
{
}

// These values repeat the member initialisers of the class, so a change to a default has to be
// made in both places.
void TFieldMetadata::Reset()
{
    m_name.clear();
    m_typeName.clear();
    m_notNull = true;
    m_precision = 0;
    m_length = 0;
    m_scale = 0;
    m_nativeType.clear();
    m_lossNote.clear();
}

// Reads the six fields in the order saveToStream writes them; changing one side alone would
// misread every later value in the stream. The native type and the loss note are not in the stream
// and keep whatever the item held before.
void TFieldMetadata::loadFromStream(StreamReader& reader)
{
    // File format order: precision before length, unlike the accessors.
    m_name = reader.readString();
    m_typeName = reader.readString();
    m_notNull = reader.readBoolean();
    m_precision = reader.readInteger();
    m_length = reader.readInteger();
    m_scale = reader.readInteger();
}

void TFieldMetadata::saveToStream(StreamWriter& writer) const
{
    writer.writeString(m_name);
    writer.writeString(m_typeName);
    writer.writeBoolean(m_notNull);
    writer.writeInteger(m_precision);
    writer.writeInteger(m_length);
    writer.writeInteger(m_scale);
}

std::unique_ptr<IFieldMetadata> TFieldMetadata::Clone() const
{
    auto copy = std::make_unique<TFieldMetadata>(m_name, m_typeName, m_notNull, m_precision,
                                                 m_length, m_scale);
    // The constructor takes only the six streamed fields, so the two in-memory texts are copied
    // separately. A field added to the class needs a line here too, or clones lose it.
    copy->m_nativeType = m_nativeType;
    copy->m_lossNote = m_lossNote;
    return copy;
}

// ---------------------------------------------------------------- IFieldMetadataList

void IFieldMetadataList::loadFromStream(StreamReader& reader, bool headerRead)
{
    // Clearing comes before the header is read, so a header that fails to read leaves an empty
    // list rather than the old items. Pass headerRead as true when the caller has already consumed
    // the header, or the next bytes would be taken for a second one.
    Clear();
    if (!headerRead)
        ReadClassHeader(ClassId::FieldMetadataList, reader);
}

void IFieldMetadataList::saveToStream(StreamWriter& writer) const
{
    // Every implementation writes the id of the abstract list, so any of them reads it.
    WriteClassHeader(ClassId::FieldMetadataList, writer);
}

// ---------------------------------------------------------------- TFieldMetadataList

IFieldMetadata* TFieldMetadataList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    // The list keeps ownership. The pointer survives later calls to Add, since a growing vector
    // moves only the owning pointers and not the items, but it ends with Clear or a reload.
    return m_items[size_t(index)].get();
}

IFieldMetadata* TFieldMetadataList::FindByName(const QString& name) const
{
    for (const auto& item : m_items)
        if (item->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

void TFieldMetadataList::Add(std::unique_ptr<IFieldMetadata> item)
{
    if (item)
        m_items.push_back(std::move(item));
}

void TFieldMetadataList::loadFromStream(StreamReader& reader, bool headerRead)
{
    // The base call empties this list through the virtual Clear and deals with the header; the
    // body follows directly. A count of zero or less reads no items and goes straight to the end
    // mark.
    IFieldMetadataList::loadFromStream(reader, headerRead);
    const qint32 count = reader.readInteger();
    for (qint32 i = 0; i < count; ++i) {
        auto item = std::make_unique<TFieldMetadata>();
        item->loadFromStream(reader);
        // An item joins the list only once all its fields are read, so an exception halfway
        // through drops the incomplete one.
        m_items.push_back(std::move(item));
    }
    ReadClassEnd(reader, ClassName());
}

void TFieldMetadataList::saveToStream(StreamWriter& writer) const
{
    IFieldMetadataList::saveToStream(writer);
    writer.writeInteger(Count());
    for (const auto& item : m_items)
        item->saveToStream(writer);
    WriteClassEnd(writer);
}

// Appends without clearing, so a caller that wants a fresh list clears it first; a closed source
// adds nothing. The column indexes are resolved once, before the first row, so a missing required
// column raises its error before any item is added.
void TFieldMetadataList::FillFromMetadataQuery(IRowSource& rows, int dbKind,
                                               const TypeNameNormaliser& normaliser,
                                               const SizeFormLookup& sizeForm)
{
    if (!rows.IsOpen())
        return;
    const int nameColumn = RequiredColumn(rows, kColumnName);
    const int typeColumn = RequiredColumn(rows, kDataType);
    const int lengthColumn = RequiredColumn(rows, kDataLength);
    const int precisionColumn = RequiredColumn(rows, kDataPrecision);
    const int scaleColumn = RequiredColumn(rows, kDataScale);
    const int nullableColumn = RequiredColumn(rows, kNullAble);
    const int mysqlTypeColumn = rows.ColumnIndex(kMySQLType);

    while (rows.Next()) {
        auto item = std::make_unique<TFieldMetadata>();
        item->SetName(rows.Value(nameColumn).toString());
        const QString dataType = rows.IsNull(typeColumn) ? QString()
                                                         : rows.Value(typeColumn).toString();
        // A NULL data type reaches the normaliser as an empty text.
        item->SetTypeName(normaliser ? normaliser(dbKind, dataType) : dataType);
        item->SetLength(IntegerValue(rows, lengthColumn));
        item->SetPrecision(IntegerValue(rows, precisionColumn));
        item->SetScale(IntegerValue(rows, scaleColumn));
        // A NULL answer says nothing about the constraint: the column is taken as
        // nullable, which never rejects a row the source holds.
        if (rows.IsNull(nullableColumn)) {
            item->SetNotNull(false);
        } else {
            const int nullable = IntegerValue(rows, nullableColumn);
            // The flag has opposite meanings: 1 means NOT NULL for Access, 0 means NOT NULL for
            // the other kinds. Any other number, including the -1 IntegerValue gives for text that
            // is not a number, makes the column nullable.
            item->SetNotNull(dbKind == kAccessKind ? nullable == 1 : nullable == 0);
        }
        if (mysqlTypeColumn >= 0 && !rows.IsNull(mysqlTypeColumn)) {
            const QString columnType = rows.Value(mysqlTypeColumn).toString();
            item->SetNativeType(columnType);
            // This must follow the setting of the type name and the sizes: the lookup uses the
            // normalised name, and the refinement overwrites the catalogue's sizes.
            if (sizeForm)
                RefineSizes(*item, sizeForm(dbKind, item->GetTypeName()), columnType);
        }
        m_items.push_back(std::move(item));
    }
}

std::unique_ptr<TFieldMetadataList>
TFieldMetadataList::CreateFromQueryFields(const IRowSource& query, const LineList& typeNameTable)
{
    // A closed query gives an empty list, not a null pointer. Only the column descriptions are
    // used, so no row is fetched and the query's position does not move.
    auto list = std::make_unique<TFieldMetadataList>();
    if (!query.IsOpen())
        return list;
    for (int i = 0; i < query.ColumnCount(); ++i) {
        const TRowColumn& column = query.Column(i);
        list->Add(std::make_unique<TFieldMetadata>(
            column.Name, typeNameTable.value(FieldTypeName(column.DataType)), column.Required,
            column.Precision, -1, -1));
    }
    return list;
}

// Makes a deep copy through each item's own Clone, so the native types and loss notes are kept,
// which a save and reload would lose.
std::unique_ptr<TFieldMetadataList> TFieldMetadataList::Clone() const
{
    auto copy = std::make_unique<TFieldMetadataList>();
    for (const auto& item : m_items)
        copy->Add(item->Clone());
    return copy;
}

QString TFieldMetadataList::ToString() const
{
    QString text;
    for (const auto& item : m_items) {
        // All six values go into one arg call, which replaces the markers in a single pass; with
        // chained calls, a column name containing "%2" would itself be filled in.
        text += QStringLiteral("fieldname=%1\ttype=%2\tlength=%3\tprecision=%4\tscale=%5\t"
                               "notNull=%6\r\n")
                    .arg(item->GetName(), item->GetTypeName(), QString::number(item->GetLength()),
                         QString::number(item->GetPrecision()),
                         QString::number(item->GetScale()),
                         item->GetNotNull() ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return text;
}

// ---------------------------------------------------------------- TTableMetadataList

void TTableMetadataList::Add(std::unique_ptr<TTableMetadata> item)
{
    if (item)
        m_items.push_back(std::move(item));
}

// The reference allows changes to the table even through a const list, and is valid only while the
// list holds the item.
TTableMetadata& TTableMetadataList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return *m_items[size_t(index)];
}

} // namespace kelvane
