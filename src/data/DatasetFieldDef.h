// The column layout of a result set as the data-access layer reports it: one
// definition (name, data-access field type, required flag) per column, in column
// order. Stored records are bound to such a layout, which must outlive them.
// TDatasetFieldDefList owns its definitions (their addresses stay stable while the list
// lives and is not cleared or reloaded); it is filled and read by one thread at a time.
#pragma once

#include "ClassFrames.h"
#include "FieldTypes.h"

#include <QString>

#include <memory>
#include <vector>

namespace kelvane {

class IRowSource;
class StreamReader;
class StreamWriter;

class TDatasetFieldDef {
public:
    TDatasetFieldDef() = default;
    TDatasetFieldDef(QString fieldName, TFieldType dataType, bool required)
        : FieldName(std::move(fieldName)), DataType(dataType), Required(required)
    {
    }

    QString FieldName;
    TFieldType DataType = TFieldType::ftUnknown;
    bool Required = false;

    // Empty name, ftUnknown, not required.
    void Reset();
    // One definition inside the list form: its own version, name, type ordinal and
    // required flag, without a frame. A version other than 1 raises the version error
    // with the class name "TDatasetFieldDef"; an ordinal outside the enumeration raises
    // "Invalid property value".
    void loadFromStream(StreamReader& reader);
    void saveToStream(StreamWriter& writer) const;
};

class TDatasetFieldDefList : public IStreamObject {
public:
    TDatasetFieldDefList() = default;
    TDatasetFieldDefList(const TDatasetFieldDefList&) = delete;
    TDatasetFieldDefList& operator=(const TDatasetFieldDefList&) = delete;

    QString ClassName() const override { return QStringLiteral("TDatasetFieldDefList"); }

    int Count() const { return int(m_defs.size()); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    TDatasetFieldDef& Items(int index);
    const TDatasetFieldDef& Items(int index) const;
    // The first definition whose name equals `name` ignoring case, or none.
    TDatasetFieldDef* FindByName(const QString& name);
    const TDatasetFieldDef* FindByName(const QString& name) const;
    // Position of that definition, -1 when none.
    int IndexOfName(const QString& name) const;
    TDatasetFieldDef& Add(const QString& fieldName, TFieldType dataType, bool required);
    void Clear() { m_defs.clear(); }

    // Clears the list, then appends one definition per column of an open source (name,
    // type, required flag), in order. A closed source leaves the list empty.
    void FillFromQuery(const IRowSource& query);

    // Frame with class id and version 1, count, the definitions, end mark. Loading
    // clears the list first; on a damaged stream the definitions read so far remain.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    void saveToStream(StreamWriter& writer) const override;

private:
    std::vector<std::unique_ptr<TDatasetFieldDef>> m_defs;
};

} // namespace kelvane
