// Database-independent descriptions of the columns of a table and of tables, with the
// stream form of a column list. The database layer fills them from a live connection,
// the copy engine carries them through a run, the dump and the error store keep them.
// A list owns its items; items are plain values. One thread at a time uses an object.
#pragma once

#include "ClassFrames.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class IRowSource;
class LineList;
class StreamReader;
class StreamWriter;

// One column. -1 in Precision, Length or Scale marks a size the source did not give.
class IFieldMetadata {
public:
    virtual ~IFieldMetadata() = default;
    virtual int GetLength() const = 0;
    virtual QString GetName() const = 0;
    virtual int GetPrecision() const = 0;
    virtual int GetScale() const = 0;
    virtual QString GetTypeName() const = 0;
    virtual bool GetNotNull() const = 0;
    virtual void SetLength(int value) = 0;
    virtual void SetName(const QString& value) = 0;
    virtual void SetPrecision(int value) = 0;
    virtual void SetScale(int value) = 0;
    virtual void SetTypeName(const QString& value) = 0;
    virtual void SetNotNull(bool value) = 0;
    // The item inside a list form (no frame): name, type name, not-null flag,
    // precision, length, scale.
    virtual void loadFromStream(StreamReader& reader) = 0;
    virtual void saveToStream(StreamWriter& writer) const = 0;
    // A new independent TFieldMetadata with all six fields copied (and the two
    // in-memory texts below).
    virtual std::unique_ptr<IFieldMetadata> Clone() const = 0;

    // The column's full type as its own database spells it (MySQL's COLUMN_TYPE, such
    // as "int(10) unsigned" or "enum('a','b')"); empty when the catalogue gives none.
    // Kept in memory only: the list form does not carry it.
    virtual QString GetNativeType() const { return QString(); }
    virtual void SetNativeType(const QString& /*value*/) {}
    // For a destination column made from a source column: what the destination type
    // cannot hold of the source's values (empty: nothing). In memory only.
    virtual QString GetLossNote() const { return QString(); }
    virtual void SetLossNote(const QString& /*value*/) {}
};

class TFieldMetadata : public IFieldMetadata {
public:
    // A new item: empty texts, NotNull true, 0 in the three sizes.
    TFieldMetadata() = default;
    TFieldMetadata(QString name, QString typeName, bool notNull, int precision, int length,
                   int scale);

    int GetLength() const override { return m_length; }
    QString GetName() const override { return m_name; }
    int GetPrecision() const override { return m_precision; }
    int GetScale() const override { return m_scale; }
    QString GetTypeName() const override { return m_typeName; }
    bool GetNotNull() const override { return m_notNull; }
    void SetLength(int value) override { m_length = value; }
    void SetName(const QString& value) override { m_name = value; }
    void SetPrecision(int value) override { m_precision = value; }
    void SetScale(int value) override { m_scale = value; }
    void SetTypeName(const QString& value) override { m_typeName = value; }
    void SetNotNull(bool value) override { m_notNull = value; }
    QString GetNativeType() const override { return m_nativeType; }
    void SetNativeType(const QString& value) override { m_nativeType = value; }
    QString GetLossNote() const override { return m_lossNote; }
    void SetLossNote(const QString& value) override { m_lossNote = value; }
    void loadFromStream(StreamReader& reader) override;
    void saveToStream(StreamWriter& writer) const override;
    std::unique_ptr<IFieldMetadata> Clone() const override;

    // Back to the state of a new item.
    void Reset();

private:
    QString m_name;
    QString m_typeName;
    bool m_notNull = true;
    int m_precision = 0;
    int m_length = 0;
    int m_scale = 0;
    QString m_nativeType; // not streamed
    QString m_lossNote;   // not streamed
};

// The columns of one table in column order. The base reads and writes only the class
// header of the list form; the body belongs to the implementation.
class IFieldMetadataList : public IStreamObject {
public:
    QString ClassName() const override { return QStringLiteral("IFieldMetadataList"); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    virtual IFieldMetadata* Items(int index) const = 0;
    // The first item whose name equals `name` ignoring case, or none.
    virtual IFieldMetadata* FindByName(const QString& name) const = 0;
    virtual int Count() const = 0;
    // Clears the list and, unless headerRead, reads and checks the class header.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    // Writes the class header.
    void saveToStream(StreamWriter& writer) const override;
    // Takes ownership; a missing item is ignored.
    virtual void Add(std::unique_ptr<IFieldMetadata> item) = 0;
    virtual void Clear() = 0;
};

// Answers the type name to store for a catalogue's data-type text (database kind,
// text of "Data_Type").
using TypeNameNormaliser = std::function<QString(int kind, const QString& dataType)>;
// Answers the size form ("length", "integer", "scope", ...) that the type-mapping
// tables give a type name for a database kind; empty when none.
using SizeFormLookup = std::function<QString(int kind, const QString& typeName)>;

class TFieldMetadataList : public IFieldMetadataList {
public:
    TFieldMetadataList() = default;
    TFieldMetadataList(const TFieldMetadataList&) = delete;
    TFieldMetadataList& operator=(const TFieldMetadataList&) = delete;

    QString ClassName() const override { return QStringLiteral("TFieldMetadataList"); }
    IFieldMetadata* Items(int index) const override;
    IFieldMetadata* FindByName(const QString& name) const override;
    int Count() const override { return int(m_items.size()); }
    // Frame without version, count, the items, end mark. Loading clears the list first
    // and creates TFieldMetadata items; on a damaged stream the items read so far remain.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    void saveToStream(StreamWriter& writer) const override;
    void Add(std::unique_ptr<IFieldMetadata> item) override;
    void Clear() override { m_items.clear(); }

    // Appends one item per row of a column-metadata result set (the columns
    // "Column_Name", "Data_Type", "Data_Length", "Data_Precision", "Data_Scale",
    // "NullAble" and, when present, "MySQL_Type", matched ignoring case). A missing
    // column other than "MySQL_Type" raises "%s["%s"] not found!" naming it.
    // An empty normaliser keeps the data-type text; an empty size-form lookup skips
    // the refinement from "MySQL_Type". "MySQL_Type" also becomes the NativeType.
    void FillFromMetadataQuery(IRowSource& rows, int dbKind, const TypeNameNormaliser& normaliser,
                               const SizeFormLookup& sizeForm);
    // A new list with one item per column of an open query: its name, the type name
    // stored under the column's TFieldType name in `typeNameTable`, its required flag and
    // precision; length and scale -1.
    static std::unique_ptr<TFieldMetadataList> CreateFromQueryFields(const IRowSource& query,
                                                                     const LineList& typeNameTable);
    std::unique_ptr<TFieldMetadataList> Clone() const;
    // One line per item: "fieldname=%s<TAB>type=%s<TAB>length=%d<TAB>precision=%d<TAB>
    // scale=%d<TAB>notNull=True|False" followed by CR LF.
    QString ToString() const;

private:
    std::vector<std::unique_ptr<IFieldMetadata>> m_items;
};

// A table description: the table's name.
class TTableMetadata {
public:
    explicit TTableMetadata(QString name = QString()) : Name(std::move(name)) {}
    virtual ~TTableMetadata() = default;
    QString Name;
};

class TTableMetadataList {
public:
    TTableMetadataList() = default;
    TTableMetadataList(const TTableMetadataList&) = delete;
    TTableMetadataList& operator=(const TTableMetadataList&) = delete;

    // Takes ownership; a missing item is ignored.
    void Add(std::unique_ptr<TTableMetadata> item);
    int Count() const { return int(m_items.size()); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    TTableMetadata& Items(int index) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TTableMetadata>> m_items;
};

} // namespace kelvane
