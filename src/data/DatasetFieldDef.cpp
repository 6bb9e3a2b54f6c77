/*
 * Keeps an ordered list of column definitions, fills it from an open row source or a stream, and
 * writes it back. The list handles the frame, version and count and hands each column to the
 * definition's own load or save, so each load must read in the order its save writes. Filling and
 * loading both drop the old definitions first.
 */
#include "DatasetFieldDef.h"

#include "RowSource.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"

namespace kelvane {

namespace {

// Class name in the version message of a single definition (file-format wording).
const QString kFieldDefClassName = QStringLiteral("TDatasetFieldDef");

} // namespace

void TDatasetFieldDef::Reset()
{
    FieldName.clear();
    DataType = TFieldType::ftUnknown;
    Required = false;
}

void TDatasetFieldDef::loadFromStream(StreamReader& reader)
{
    CheckStreamVersion(reader, kFieldDefClassName, kStreamVersion);
    // The name is stored before the ordinal is checked, so after a bad ordinal this object has the
    // new name but its old type and flag.
    FieldName = reader.readString();
    const qint32 ordinal = reader.readInteger();
    // The ordinal is one byte of the enumeration in memory; anything else is damage
    // and would otherwise be bound to a column type that does not exist.
    if (ordinal < 0 || ordinal >= kFieldTypeCount)
        throw EReadError(QStringLiteral("Invalid property value"));
    DataType = TFieldType(ordinal);
    Required = reader.readBoolean();
}

void TDatasetFieldDef::saveToStream(StreamWriter& writer) const
{
    writer.writeInteger(kStreamVersion);
    writer.writeString(FieldName);
    writer.writeInteger(qint32(DataType));
    writer.writeBoolean(Required);
}

TDatasetFieldDef& TDatasetFieldDefList::Items(int index)
{
    // Must come before the cast: -1 as size_t would become a huge index, which operator[] does not
    // check.
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return *m_defs[size_t(index)];
}

const TDatasetFieldDef& TDatasetFieldDefList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return *m_defs[size_t(index)];
}

int TDatasetFieldDefList::IndexOfName(const QString& name) const
{
    // Scans from the front, so with columns "ID" and "id" a search for "Id" gives 0; the second is
    // reachable only by position.
    for (int i = 0; i < Count(); ++i)
        if (m_defs[size_t(i)]->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TDatasetFieldDef* TDatasetFieldDefList::FindByName(const QString& name)
{
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : m_defs[size_t(i)].get();
}

const TDatasetFieldDef* TDatasetFieldDefList::FindByName(const QString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : m_defs[size_t(i)].get();
}

TDatasetFieldDef& TDatasetFieldDefList::Add(const QString& fieldName, TFieldType dataType,
                                            bool required)
{
    // Each definition is its own allocation, so a growing vector moves only the pointers and
    // references returned earlier stay valid.
    m_defs.push_back(std::make_unique<TDatasetFieldDef>(fieldName, dataType, required));
    return *m_defs.back();
}

void TDatasetFieldDefList::FillFromQuery(const IRowSource& query)
{
    Clear();
    if (!query.IsOpen())
        return;
    for (int i = 0; i < query.ColumnCount(); ++i) {
        const TRowColumn& column = query.Column(i);
        Add(column.Name, column.DataType, column.Required);
    }
}

void TDatasetFieldDefList::loadFromStream(StreamReader& reader, bool headerRead)
{
    Clear();
    // With headerRead set the caller has already consumed the header; reading it again would
    // swallow the version and count.
    if (!headerRead)
        ReadClassHeader(ClassId::DatasetFieldDefList, reader);
    CheckStreamVersion(reader, ClassName(), kStreamVersion);
    const qint32 count = reader.readInteger();
    for (qint32 i = 0; i < count; ++i) {
        // Appended only after it is fully read, so a definition that throws midway is freed and
        // never enters the list.
        auto def = std::make_unique<TDatasetFieldDef>();
        def->loadFromStream(reader);
        m_defs.push_back(std::move(def));
    }
    ReadClassEnd(reader, ClassName());
}

void TDatasetFieldDefList::saveToStream(StreamWriter& writer) const
{
    WriteClassHeader(ClassId::DatasetFieldDefList, writer);
    writer.writeInteger(kStreamVersion);
    writer.writeInteger(Count());
    for (const auto& def : m_defs)
        def->saveToStream(writer);
    WriteClassEnd(writer);
}

} // namespace kelvane
