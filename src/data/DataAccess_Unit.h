// Rows as records. IReadDataRecord is a row made of IReadDataField objects that answer
// typed questions (the value as an integer, as text, ...). Two implementations:
//
// - TReadDataRecord_DataSet, the live record: a view of the current row of an open row
//   source (a query cursor of the data-access layer). It owns the source and the field
//   metadata list of the result set; its fields read whatever row is current.
// - TReadDataRecord_Hash, the stored record: a self-contained copy of a row bound to a
//   column layout (TDatasetFieldDefList, borrowed: it must outlive the record), every
//   value held as a byte buffer in the fixed layout of its field type. It converts
//   between types, takes values typed by the user (SetAsText) and is copied from
//   another record of the same layout (AssignFrom).
//
// Both write the same stored-record form (component stream, class frame
// {949152D8-7D47-4321-929C-DA434C0D4E51}, version 1, one stored field per column, end
// mark), the form of every row in the dump's record files and in the error store; it is
// read back as a stored record. All conversions follow one table (FieldValue.h). Records
// are used by one thread at a time.
#pragma once

#include "BcdValue.h"
#include "DatasetFieldDef.h"
#include "DateTimeValue.h"
#include "ExtendedFloat.h"
#include "FieldMetadata.h"
#include "FieldTypes.h"
#include "RowSource.h"
#include "ValueText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class StreamReader;
class StreamWriter;
struct TFieldValue;

// One value of a row. Every operation is abstract; the order is the slot order.
class IReadDataField {
public:
    virtual ~IReadDataField() = default;
    virtual bool IsNull() const = 0;
    // The text in the system's legacy code page (UTF-8 here).
    virtual QByteArray AsAnsiString() const = 0;
    virtual TBcd AsBCD() const = 0;
    virtual bool AsBoolean() const = 0;
    virtual QByteArray AsBytes() const = 0;
    // Days since 1899-12-30 (DateTimeValue.h).
    virtual double AsDateTime() const = 0;
    virtual TExtended80 AsExtended() const = 0;
    virtual double AsFloat() const = 0;
    virtual qint32 AsInteger() const = 0;
    virtual TSQLTimeStamp AsSQLTimeStamp() const = 0;
    virtual QString AsString() const = 0;
    // The text for display and editing.
    virtual QString DisplayText() const = 0;
    // Raises "Can't convert field type  field name=%s field type=%s" for a column type
    // without a field type.
    virtual TReadDataFieldType DataType() const = 0;
    virtual QString FieldName() const = 0;
    virtual bool IsBlob() const = 0;
    virtual qint64 AsLargeInt() const = 0;
    // The stored-field form: version 1, the field index, the column's TFieldType
    // ordinal, the NULL flag, and when not NULL the byte count and the value buffer.
    virtual void saveToStream(StreamWriter& writer, int fieldIndex) const = 0;
    // Not NULL and not empty.
    virtual bool HasData() const = 0;
};

class IReadDataRecord {
public:
    virtual ~IReadDataRecord() = default;
    virtual int FieldCount() const = 0;
    // The field whose name equals `name` ignoring case, or none.
    virtual const IReadDataField* FieldByName(const QString& name) const = 0;
    // Raises "List index out of bounds (%d)" for an index without a field.
    virtual const IReadDataField* Fields(int index) const = 0;
    virtual void saveToStream(StreamWriter& writer) const = 0;
};

// ---------------------------------------------------------------- stored record

// A stored value bound to a column definition (borrowed from the record's layout).
// Values set from text or typed accessors keep their bytes inline or share the source's
// text or byte array, so copying a row costs no allocation beyond the texts and blobs.
class TReadDataField_Hash final : public IReadDataField {
public:
    // NULL, no value.
    explicit TReadDataField_Hash(const TDatasetFieldDef* definition);

    bool IsNull() const override { return m_null; }
    QByteArray AsAnsiString() const override;
    TBcd AsBCD() const override;
    bool AsBoolean() const override;
    // A copy of the value buffer; raises "Unsupport fieldType!" for rftUnknown.
    QByteArray AsBytes() const override;
    double AsDateTime() const override;
    TExtended80 AsExtended() const override;
    double AsFloat() const override;
    qint32 AsInteger() const override;
    TSQLTimeStamp AsSQLTimeStamp() const override;
    QString AsString() const override;
    QString DisplayText() const override { return AsString(); }
    TReadDataFieldType DataType() const override;
    QString FieldName() const override;
    bool IsBlob() const override;
    qint64 AsLargeInt() const override;
    void saveToStream(StreamWriter& writer, int fieldIndex) const override;
    bool HasData() const override { return !m_null && m_size > 0; }

    const TDatasetFieldDef* Definition() const { return m_definition; }
    // The value buffer (empty for NULL) and its byte count.
    QByteArrayView Value() const;
    qint32 ValueSize() const { return m_size; }

    // NULL; the value is released.
    void SetNull();
    // NULL when `field` is NULL; else a copy of its value (ValueOfField).
    void AssignFrom(const IReadDataField& field);
    // A value typed by the user: blank text (characters up to code 32 only) gives NULL
    // while the global option "BlankStrIsNull" is on; otherwise the text is read for
    // the field type under the current locale. rftUnknown, rftBytes and rftBlob keep
    // their value. A text that does not read raises the conversion error; the field
    // then keeps its previous value but is no longer NULL.
    void SetAsText(const QString& text);
    // Sets the value buffer as it is (not NULL afterwards).
    void SetValueBuffer(const QByteArray& buffer);
    // The stored-field form; raises the index and data-type messages when the stream
    // does not hold field `expectedIndex` of this definition's type.
    void loadFromStream(StreamReader& reader, int expectedIndex);

private:
    friend class TReadDataRecord_Hash;
    enum class Storage : quint8 { None, Inline, Bytes, Text };

    TReadDataFieldType StoredType() const;
    void Decode(TFieldValue& value) const;
    const char* Data() const;
    void Release();
    void SetInline(const void* data, int size);
    void SetText(QString text);
    void SetBytes(QByteArray bytes);

    const TDatasetFieldDef* m_definition = nullptr;
    bool m_null = true;
    Storage m_storage = Storage::None;
    qint32 m_size = 0;
    alignas(8) char m_inline[34] = {};
    QByteArray m_bytes;
    QString m_text; // text values: its code units are the UTF-16LE buffer
};

class TReadDataRecord_Hash final : public IReadDataRecord, public IStreamObject {
public:
    // Bound to the layout, one NULL field per definition.
    explicit TReadDataRecord_Hash(const TDatasetFieldDefList& layout);
    // No layout, no fields (what CreateByClassId answers for the stored-record id).
    TReadDataRecord_Hash() = default;
    static std::unique_ptr<TReadDataRecord_Hash> CreateEmpty();

    QString ClassName() const override { return QStringLiteral("TReadDataRecord_Hash"); }
    const TDatasetFieldDefList* Layout() const { return m_layout; }

    // The number of definitions of the layout.
    int FieldCount() const override;
    const IReadDataField* FieldByName(const QString& name) const override;
    const IReadDataField* Fields(int index) const override;
    // The editable field at `index`; raises "List index out of bounds (%d)".
    TReadDataField_Hash& Field(int index);
    const TReadDataField_Hash& Field(int index) const;
    // Position of the first definition named `name` (ignoring case), else -1.
    int IndexOfField(const QString& name) const;

    // Frees all fields (pointers to them become invalid).
    void ClearFields();
    // For every definition in order, a new field bound to it and copied from the field
    // of that name in `record`; raises "Field["name"] not found!" when there is none.
    void AssignFrom(const IReadDataRecord& record);

    // ClearFields, the frame (unless headerRead), version 1, one stored field per
    // definition, the end mark. On an error the fields read so far remain.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    void saveToStream(StreamWriter& writer) const override;

private:
    const TDatasetFieldDefList* m_layout = nullptr;
    std::vector<TReadDataField_Hash> m_fields;
};

// ---------------------------------------------------------------- live record

// One column of the live record's current row. Borrows the row source and the column's
// field metadata (none when the record has no metadata list). Typed accessors convert
// the source's value by the records' conversion table; a NULL value reads as empty
// text, 0, false or an empty buffer.
class TReadDataField_DataSet final : public IReadDataField {
public:
    // Raises "not found field,filed index="n"" for a column outside the source.
    TReadDataField_DataSet(const IRowSource& source, int column, const IFieldMetadata* metadata);

    bool IsNull() const override;
    QByteArray AsAnsiString() const override;
    TBcd AsBCD() const override;
    bool AsBoolean() const override;
    // The value in the stored buffer layout of its field type (text as UTF-16LE).
    QByteArray AsBytes() const override;
    double AsDateTime() const override;
    TExtended80 AsExtended() const override;
    double AsFloat() const override;
    qint32 AsInteger() const override;
    TSQLTimeStamp AsSQLTimeStamp() const override;
    QString AsString() const override;
    QString DisplayText() const override { return AsString(); }
    TReadDataFieldType DataType() const override;
    QString FieldName() const override;
    // A large-object column (memo columns included).
    bool IsBlob() const override;
    qint64 AsLargeInt() const override;
    void saveToStream(StreamWriter& writer, int fieldIndex) const override;
    bool HasData() const override;

    int ColumnIndex() const { return m_column; }
    // The source's value as the row source gives it, unconverted (a decimal's text
    // with every digit, even beyond what a TBcd holds).
    QVariant SourceValue() const;
    TFieldType ColumnType() const;
    const IFieldMetadata* Metadata() const { return m_metadata; }

private:
    void Decode(TFieldValue& value) const;

    const IRowSource* m_source;
    int m_column;
    const IFieldMetadata* m_metadata;
};

class TReadDataRecord_DataSet final : public IReadDataRecord {
public:
    // Takes the open source and the metadata list of its result set (either may be
    // none). Each column is bound to the metadata item of its name; with a list given,
    // a column without an item raises "TFieldMetadata["name"] not found!".
    TReadDataRecord_DataSet(std::unique_ptr<IRowSource> source,
                            std::unique_ptr<IFieldMetadataList> metadata);
    ~TReadDataRecord_DataSet() override;

    IRowSource& Source() const { return *m_source; }
    IFieldMetadataList* Metadata() const { return m_metadata.get(); }

    int FieldCount() const override { return int(m_fields.size()); }
    const IReadDataField* FieldByName(const QString& name) const override;
    const IReadDataField* Fields(int index) const override;
    // The stored-record form of the current row.
    void saveToStream(StreamWriter& writer) const override;

private:
    std::unique_ptr<IRowSource> m_source;
    std::unique_ptr<IFieldMetadataList> m_metadata;
    std::vector<TReadDataField_DataSet> m_fields;
};

// ---------------------------------------------------------------- functions

// The value of `field` in the buffer layout of its field type: rftString as UTF-16LE,
// rftInteger 4 bytes, rftExtended 10, rftInt64 8, rftBoolean 1, rftFloat 8, rftBCD 34,
// dates 8, rttTimeStamp 16, rftBytes/rftMemo/rftBlob their AsBytes.
QByteArray ValueOfField(const IReadDataField& field);

// Turns a text into a string literal of a database kind's SQL dialect. The database
// layer installs its builder at start-up; without one a text is quoted in the
// standard way ('...' with quotes doubled).
using SqlTextLiteralBuilder = std::function<QString(int dbKind, const QString& text)>;
void SetSqlTextLiteralBuilder(SqlTextLiteralBuilder builder);

// The text that stands for the field's value in a statement written out for the user:
// "NULL"; numbers in decimal or general float form (always with "." as decimal point,
// whatever the locale); "True"/"False"; dates through the kind's conversion function;
// bytes as HEXTORAW('..') for Oracle; texts through the text-literal builder. Empty
// text where the kind has no form.
QString SqlLiteral(const IReadDataField& field, int dbKind);

// Two upper-case hexadecimal digits per byte.
QString HexText(const QByteArray& bytes);

// Registers the stored record's factory for CreateByClassId (also done when this unit
// is loaded; calling it again is harmless).
void RegisterDataAccessClasses();

} // namespace kelvane
