/*
 * Stores, compares and streams index descriptions and their key columns, and swaps the two sides
 * of name pairs. New objects come from the virtual factories, both when callers add them by name
 * and when a stream is loaded, so derived classes fill themselves with objects of their own kind.
 * Saving a list writes its frame and lets each index write a complete frame inside it; loading
 * follows the same nesting. Values are read by position, so the load and save sequences must
 * change together.
 */
#include "IndexMetadata.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TextHelpers.h"

namespace kelvane {

// ---------------------------------------------------------------- IIndexMetadata

std::unique_ptr<IIndexField> IIndexMetadata::NewField() const
{
    return std::make_unique<IIndexField>();
}

IIndexField& IIndexMetadata::FieldAt(int index) const
{
    // The signed check has to come before the cast, since a negative index would turn into a huge
    // size_t.
    if (index < 0 || index >= FieldCount())
        throw EListError(ListIndexError(index));
    return *m_fields[size_t(index)];
}

IIndexField& IIndexMetadata::AddField(const QString& sourceName, bool descending)
{
    std::unique_ptr<IIndexField> field = NewField();
    field->SourceName = sourceName;
    field->Descending = descending;
    m_fields.push_back(std::move(field));
    // Fields are allocated one by one, so this reference survives later growth of the vector and
    // ends with ClearFields or a load.
    return *m_fields.back();
}

void IIndexMetadata::AddField(std::unique_ptr<IIndexField> field)
{
    if (field)
        m_fields.push_back(std::move(field));
}

bool IIndexMetadata::IsUsable() const
{
    if (Invalid || m_fields.empty())
        return false;
    for (const auto& field : m_fields)
        if (IsBlank(field->DestName))
            return false;
    return true;
}

bool IIndexMetadata::SameFields(const IIndexMetadata& other) const
{
    // An invalid index matches nothing, not even itself, while two valid indexes without fields
    // match.
    if (Invalid || other.Invalid || FieldCount() != other.FieldCount())
        return false;
    // Position counts: keys (A, B) and (B, A) differ. Direction, source names and the primary and
    // unique flags play no part in the result.
    for (int i = 0; i < FieldCount(); ++i)
        if (m_fields[size_t(i)]->DestName.compare(other.m_fields[size_t(i)]->DestName,
                                                  Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

void IIndexMetadata::loadFromStream(StreamReader& reader, bool headerRead)
{
    ClearFields();
    if (!headerRead)
        ReadClassHeader(ClassId::IndexMetadata, reader);
    CheckStreamVersion(reader, ClassName(), kStreamVersion);
    IndexName = reader.readString();
    IsPrimary = reader.readBoolean();
    IsUnique = reader.readBoolean();
    Invalid = reader.readBoolean();
    reader.readListBegin();
    while (!reader.endOfList()) {
        // The field joins the list after its three reads, so a read that throws leaves no
        // half-filled field behind.
        std::unique_ptr<IIndexField> field = NewField();
        field->SourceName = reader.readString();
        field->DestName = reader.readString();
        // File format: the flag stored is "ascending".
        field->Descending = !reader.readBoolean();
        m_fields.push_back(std::move(field));
    }
    reader.readListEnd();
    ReadClassEnd(reader, ClassName());
}

void IIndexMetadata::saveToStream(StreamWriter& writer) const
{
    WriteClassHeader(ClassId::IndexMetadata, writer);
    writer.writeInteger(kStreamVersion);
    writer.writeString(IndexName);
    writer.writeBoolean(IsPrimary);
    writer.writeBoolean(IsUnique);
    writer.writeBoolean(Invalid);
    writer.writeListBegin();
    for (const auto& field : m_fields) {
        writer.writeString(field->SourceName);
        writer.writeString(field->DestName);
        writer.writeBoolean(!field->Descending);
    }
    writer.writeListEnd();
    WriteClassEnd(writer);
}

// ---------------------------------------------------------------- IIndexMetadataList

std::unique_ptr<IIndexMetadata> IIndexMetadataList::NewIndex() const
{
    return std::make_unique<IIndexMetadata>();
}

IIndexMetadata& IIndexMetadataList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return *m_indexes[size_t(index)];
}

IIndexMetadata& IIndexMetadataList::AddIndex(const QString& indexName)
{
    std::unique_ptr<IIndexMetadata> index = NewIndex();
    index->IndexName = indexName;
    m_indexes.push_back(std::move(index));
    return *m_indexes.back();
}

void IIndexMetadataList::Add(std::unique_ptr<IIndexMetadata> index)
{
    if (index)
        m_indexes.push_back(std::move(index));
}

IIndexMetadata* IIndexMetadataList::FindPrimary() const
{
    // The search follows list order, and the returned pointer stays owned by the list.
    for (const auto& index : m_indexes)
        if (index->IsPrimary)
            return index.get();
    return nullptr;
}

void IIndexMetadataList::loadFromStream(StreamReader& reader, bool headerRead)
{
    Clear();
    if (!headerRead)
        ReadClassHeader(ClassId::IndexMetadataList, reader);
    CheckStreamVersion(reader, ClassName(), kStreamVersion);
    reader.readListBegin();
    while (!reader.endOfList()) {
        std::unique_ptr<IIndexMetadata> index = NewIndex();
        // Passing false makes the index read its own class header, which its saveToStream wrote
        // inside the list.
        index->loadFromStream(reader, false);
        m_indexes.push_back(std::move(index));
    }
    reader.readListEnd();
    ReadClassEnd(reader, ClassName());
}

void IIndexMetadataList::saveToStream(StreamWriter& writer) const
{
    WriteClassHeader(ClassId::IndexMetadataList, writer);
    writer.writeInteger(kStreamVersion);
    writer.writeListBegin();
    for (const auto& index : m_indexes)
        index->saveToStream(writer);
    writer.writeListEnd();
    WriteClassEnd(writer);
}

// ---------------------------------------------------------------- InvertPairs

void InvertPairs(const LineList& pairs, LineList& out)
{
    for (const QString& line : pairs.lines()) {
        // "A=B" becomes "B=A", and "A=B=C" becomes "B=C=A", so inverting twice restores a line
        // when its names hold no "=". An empty name is not skipped: "=X" becomes "X=".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        out.add(line.mid(eq + 1) + u'=' + line.left(eq));
    }
}

} // namespace kelvane
