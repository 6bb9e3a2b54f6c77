// Database-independent index descriptions with their stream forms. The base classes
// are complete default implementations; the database layer derives its own classes
// and overrides NewField / NewIndex so that loading creates objects of its class. A
// stream always carries the ids of IIndexMetadata / IIndexMetadataList, whichever
// class wrote it. An index owns its fields, a list owns its indexes; one thread at a
// time uses an object.
#pragma once

#include "ClassFrames.h"

#include <QString>

#include <memory>
#include <vector>

namespace kelvane {

class LineList;
class StreamReader;
class StreamWriter;

// One key column: its name in the source table, its name in the destination table
// (set by the copy engine from the field matching) and its direction.
class IIndexField {
public:
    IIndexField() = default;
    virtual ~IIndexField() = default;
    QString SourceName;
    QString DestName;
    bool Descending = false;
};

class IIndexMetadata : public IStreamObject {
public:
    IIndexMetadata() = default;
    IIndexMetadata(const IIndexMetadata&) = delete;
    IIndexMetadata& operator=(const IIndexMetadata&) = delete;

    QString ClassName() const override { return QStringLiteral("IIndexMetadata"); }
    // An empty field object of this index's class.
    virtual std::unique_ptr<IIndexField> NewField() const;

    QString IndexName;
    bool IsPrimary = false;
    bool IsUnique = false;
    // Set by the copy engine when a key column has no destination column.
    bool Invalid = false;

    int FieldCount() const { return int(m_fields.size()); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    IIndexField& FieldAt(int index) const;
    // Appends a new field made by NewField and returns it.
    IIndexField& AddField(const QString& sourceName, bool descending = false);
    // Takes ownership; a missing field is ignored.
    void AddField(std::unique_ptr<IIndexField> field);
    void ClearFields() { m_fields.clear(); }

    // The index can be created on the destination: not Invalid, at least one field,
    // and every field has a destination name that is not blank.
    bool IsUsable() const;
    // Neither index Invalid, same field count, and the same destination names in the
    // same order ignoring case.
    bool SameFields(const IIndexMetadata& other) const;

    // Frame with version 1, name, primary, unique and invalid flags, the fields as a
    // list (source name, destination name, ascending flag), end mark. Loading clears
    // the fields first; on a damaged stream the fields read so far remain.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    void saveToStream(StreamWriter& writer) const override;

private:
    std::vector<std::unique_ptr<IIndexField>> m_fields;
};

class IIndexMetadataList : public IStreamObject {
public:
    IIndexMetadataList() = default;
    IIndexMetadataList(const IIndexMetadataList&) = delete;
    IIndexMetadataList& operator=(const IIndexMetadataList&) = delete;

    QString ClassName() const override { return QStringLiteral("IIndexMetadataList"); }
    // An empty index object of this list's class.
    virtual std::unique_ptr<IIndexMetadata> NewIndex() const;

    int Count() const { return int(m_indexes.size()); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    IIndexMetadata& Items(int index) const;
    // Appends a new index made by NewIndex and returns it.
    IIndexMetadata& AddIndex(const QString& indexName);
    // Takes ownership; a missing index is ignored.
    void Add(std::unique_ptr<IIndexMetadata> index);
    void Clear() { m_indexes.clear(); }
    // The first index whose IsPrimary is set, or none.
    IIndexMetadata* FindPrimary() const;

    // Frame with version 1, then every index in its own complete form inside a list,
    // end mark. Loading clears the list first; the indexes read so far remain.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    void saveToStream(StreamWriter& writer) const override;

private:
    std::vector<std::unique_ptr<IIndexMetadata>> m_indexes;
};

// For every line name=value of `pairs` appends value=name to `out` (split at the first
// "="); lines without "=" are skipped. Turns a source-to-destination field matching
// into a destination-to-source one.
void InvertPairs(const LineList& pairs, LineList& out);

} // namespace kelvane
