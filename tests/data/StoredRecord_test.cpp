// Stored and live records: the stored-record form byte by byte, the value buffer
// layouts, the conversion table with its error messages, text input under the locale,
// the exact BCD and extended-float conversions, date-times before 1899-12-30 and
// damaged record streams.
#include "data/BcdValue.h"
#include "data/ClassFrames.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DateTimeValue.h"
#include "data/ExtendedFloat.h"
#include "data/FieldMetadata.h"
#include "data/FieldValue.h"
#include "data/NumberText.h"
#include "data/RowSource.h"
#include "data/ValueText.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QLocale>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

using namespace kelvane;
using kelvane::test::hexBytes;
using kelvane::test::hexText;

namespace {

using F = TFieldType;

// ---------------------------------------------------------------- helpers

QByteArray WriteRecord(const IReadDataRecord& record)
{
    // The stream must be open for writing before a StreamWriter is made on it. The bytes are taken
    // from memory, so two records can be compared through hexText without a file, and the same
    // bytes can be handed straight to ReadRecord.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    StreamWriter writer(buffer);
    record.saveToStream(writer);
    // Flush comes before buffer.data() is read, so that bytes the writer still holds are part of
    // the returned copy. Without it the result could end short of the record's end mark.
    writer.flush();
    return buffer.data();
}

// Loads the stored form into a record that was already given its layout, since the fields of the
// stream are checked against that layout. An error from loadFromStream passes to the caller, and
// the record then keeps whatever it had loaded up to that point.
void ReadRecord(TReadDataRecord_Hash& record, const QByteArray& bytes)
{
    // QBuffer works on a QByteArray it can change, so the const argument is copied first. The copy
    // is declared before the buffer and the reader and therefore outlives both.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    StreamReader reader(buffer);
    record.loadFromStream(reader, false);
}

// Runs the action and gives back the message of the EKelvaneError it raised, or an empty text when
// none came. Tests use it both ways: comparing the message, or checking isEmpty() for success. An
// exception of another type is not caught here and makes the calling test fail.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKelvaneError& e) {
        return e.message();
    }
    return QString();
}

// Gives the hex text of that many zero bytes, with a space before each pair so that it can be
// appended directly to other hex text. "04 02 12 34" + Zeros(30) describes 34 bytes; a count of 0
// gives an empty text.
QString Zeros(int bytes)
{
    QString text;
    for (int i = 0; i < bytes; ++i)
        text += QStringLiteral(" 00");
    return text;
}

// Lets a hex text that was put together as a QString go through hexBytes, which takes a C string.
// The temporary from toLatin1() lives until the end of the full expression, so the pointer stays
// valid during the call.
QByteArray Hex(const QString& text)
{
    return hexBytes(text.toLatin1().constData());
}

// Prints the parts as they stand, with no calendar check, so a record with month 13 would show as
// month 13. The fraction is padded to three digits: 123 becomes ".123" and 0 becomes ".000". The
// casts give the variadic call the argument types its format expects.
QString StampText(const TSQLTimeStamp& s)
{
    return QString::asprintf("%04d-%02u-%02u %02u:%02u:%02u.%03u", int(s.Year), unsigned(s.Month),
                             unsigned(s.Day), unsigned(s.Hour), unsigned(s.Minute),
                             unsigned(s.Second), unsigned(s.Fraction));
}

// Rows held in memory: the row source a live record reads in these tests.
class MemoryRows : public IRowSource {
public:
    // Takes the columns and the rows by value and moves them in, so the source owns its data. The
    // cells of a row must stand in the order of the columns, because Value finds them by position
    // alone.
    MemoryRows(std::vector<TRowColumn> columns, std::vector<std::vector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    bool IsOpen() const override { return true; }
    int ColumnCount() const override { return int(m_columns.size()); }
    const TRowColumn& Column(int index) const override { return m_columns.at(size_t(index)); }
    // Steps first and compares afterwards: from the start value -1 the first call lands on row 0.
    // With two rows the results are true, true, false. The position also moves on the call that
    // returns false, so after the end there is no current row.
    bool Next() override { return ++m_current < int(m_rows.size()); }
    // A cell built as QVariant() is the NULL of these rows, while QVariant(qint64(0)) is a value.
    // The cell is fetched through Value, so this also needs a current row.
    bool IsNull(int column) const override { return Value(column).isNull(); }
    QVariant Value(int column) const override
    {
        // The checked at() raises std::out_of_range when there is no current row: before the first
        // Next the position -1 turns into a huge unsigned index, and past the end the index equals
        // or exceeds the row count.
        return m_rows.at(size_t(m_current)).at(size_t(column));
    }

private:
    std::vector<TRowColumn> m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    int m_current = -1;
};

// Sets just the name and the type and leaves the other members of TRowColumn at their defaults,
// which is enough for the live record to pick its conversions.
TRowColumn Column(const char* name, TFieldType type)
{
    TRowColumn column;
    column.Name = QString::fromLatin1(name);
    column.DataType = type;
    return column;
}

// Builds a live record that already stands on its first row, so its fields can be read at once.
// The record takes over the source; tests reach it again through live->Source(), for example to
// step to the next row. The null second argument means no column metadata, which the record
// accepts.
std::unique_ptr<TReadDataRecord_DataSet> LiveRecord(std::vector<TRowColumn> columns,
                                                    std::vector<std::vector<QVariant>> rows)
{
    auto source = std::make_unique<MemoryRows>(std::move(columns), std::move(rows));
    source->Next();
    return std::make_unique<TReadDataRecord_DataSet>(std::move(source), nullptr);
}

// The English catalogue texts the messages come from, C locale, "BlankStrIsNull" on.
class RecordTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts such as "31 Jan 2024" and "2.5" are those of the C locale, so the
        // default is set here and does not depend on the machine that runs the tests.
        QLocale::setDefault(QLocale::c());
        // Supplies the two message texts by number instead of a loaded catalogue. The %s and %d
        // marks are filled in where the error is raised: number 100 becomes for instance "Stream
        // version error,class name=\"TReadDataRecord_Hash\",allow version=[1],read version=2".
        // Other numbers give an empty text.
        SetCommonErrorTextHook([](int number) -> QString {
            switch (number) {
            case 100:
                return QStringLiteral("Stream version error,class name=\"%s\",allow version=[%s],"
                                      "read version=%d");
            case 2000:
                return QStringLiteral("Data error,\"%s\" is not a valid %s value");
            default:
                return QString();
            }
        });
        // SetAsText depends on this option: while it is on, blank text makes a field NULL. It is
        // set for each test because one test turns it off.
        SetBoolOption(QStringLiteral("BlankStrIsNull"), true);
    }
    // The message hook, the option and the default locale are shared by the whole process. They
    // are put back here so that a test which switches the locale to German or turns the option off
    // cannot change the result of the next one.
    void TearDown() override
    {
        SetCommonErrorTextHook(nullptr);
        GlobalOptions().setValue(QStringLiteral("BlankStrIsNull"), QString());
        QLocale::setDefault(QLocale::c());
    }
};

// The two-column row of the format description: ID (ftInteger) = 7, NAME
// (ftWideString) = ab.
const char* const kExampleRow =
    "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
    " 02 01 02 00 02 03 08 02 04 07 00 00 00"
    " 02 01 02 01 02 18 08 02 04 61 00 62 00"
    " 03 BD 07";
// The same row after NAME was set to NULL. The part for ID is unchanged, and the part for NAME is
// shorter because a NULL field carries neither a byte count nor value bytes.
const char* const kExampleRowNullName =
    "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
    " 02 01 02 00 02 03 08 02 04 07 00 00 00"
    " 02 01 02 01 02 18 09"
    " 03 BD 07";

// Adds the two-column layout of the example row to the common settings. Records in the tests are
// built on this member; as locals of the test body they are destroyed before the fixture and its
// layout.
class ExampleLayout : public RecordTest {
protected:
    void SetUp() override
    {
        // The override hides the base version, so it has to be called by name; otherwise the
        // locale, the message hook and the option would not be set.
        RecordTest::SetUp();
        layout.Add(QStringLiteral("ID"), F::ftInteger, true);
        layout.Add(QStringLiteral("NAME"), F::ftWideString, false);
    }
    TDatasetFieldDefList layout;
};

// ---------------------------------------------------------------- stored-record form

TEST_F(ExampleLayout, StoredRecordIsWrittenByteForByte)
{
    // Both fields are filled from text and compared as hex text, so a mismatch prints readable
    // bytes. The second write reuses the record and shows that SetNull removes the "ab" set before
    // instead of just marking it.
    TReadDataRecord_Hash record(layout);
    record.Field(0).SetAsText(QStringLiteral("7"));
    record.Field(1).SetAsText(QStringLiteral("ab"));
    EXPECT_EQ(hexText(WriteRecord(record)), hexText(hexBytes(kExampleRow)));

    record.Field(1).SetNull();
    EXPECT_EQ(hexText(WriteRecord(record)), hexText(hexBytes(kExampleRowNullName)));
}

// A live record reads its fields from the current row of the source, yet must write exactly the
// bytes a stored record writes. That is what lets a stored record load rows that were written
// straight from a query.
TEST_F(ExampleLayout, LiveRecordWritesTheSameForm)
{
    auto live = LiveRecord({Column("ID", F::ftInteger), Column("NAME", F::ftWideString)},
                           {{QVariant(qint64(7)), QVariant(QStringLiteral("ab"))},
                            {QVariant(qint64(7)), QVariant()}});
    EXPECT_EQ(hexText(WriteRecord(*live)), hexText(hexBytes(kExampleRow)));
    live->Source().Next(); // the fields follow the current row
    EXPECT_EQ(hexText(WriteRecord(*live)), hexText(hexBytes(kExampleRowNullName)));
}

// Reads the two example forms into one record, one after the other. The second read must replace
// the "ab" left by the first with NULL, so a record can be reused for row after row.
TEST_F(ExampleLayout, ExampleBytesReadBackAsAStoredRecord)
{
    TReadDataRecord_Hash record(layout);
    ReadRecord(record, hexBytes(kExampleRow));
    EXPECT_EQ(record.Field(0).AsInteger(), 7);
    EXPECT_EQ(record.Field(1).AsString(), QStringLiteral("ab"));
    EXPECT_EQ(hexText(record.Field(1).AsBytes()), QStringLiteral("61 00 62 00"));
    // The name is found without regard to case: "name" gives the very field that index 1 gives. An
    // unknown name gives a null pointer and no error, so callers have to test the result.
    EXPECT_EQ(record.FieldByName(QStringLiteral("name")), record.Fields(1));
    EXPECT_EQ(record.FieldByName(QStringLiteral("missing")), nullptr);

    ReadRecord(record, hexBytes(kExampleRowNullName));
    EXPECT_FALSE(record.Field(0).IsNull());
    EXPECT_TRUE(record.Field(1).IsNull());
    // A NULL text field has no data and reads as an empty string without raising, so IsNull is
    // what tells NULL from an empty text.
    EXPECT_FALSE(record.Field(1).HasData());
    EXPECT_EQ(record.Field(1).AsString(), QString());
}

// A record made from its class id alone knows no layout, so it has no fields and Layout() is null.
// This differs from the records of the other tests, which get their fields in the constructor.
TEST_F(ExampleLayout, StoredRecordIsCreatedByItsClassId)
{
    const std::unique_ptr<IStreamObject> object = CreateByClassId(ClassId::StoredRecord);
    auto* record = dynamic_cast<TReadDataRecord_Hash*>(object.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ClassName(), QStringLiteral("TReadDataRecord_Hash"));
    EXPECT_EQ(record->FieldCount(), 0);
    EXPECT_EQ(record->Layout(), nullptr);
}

// Damaged forms, each a hand-made change of the example row.
struct DamagedCase {
    // The name labels the case in a failure report, the bytes are the whole stream, and the
    // message is compared as a whole, character by character.
    const char* name;
    const char* bytes;
    const char* message;
};

// The first entry has to stay first: RecordKeepsTheFieldsReadBeforeTheDamage uses kDamaged[0] and
// relies on a stream whose ID field is intact and whose error comes at the second field.
const DamagedCase kDamaged[] = {
    {"second field written with index 2",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 02 02 18 08 02 04 61 00 62 00 03 BD 07",
     "TReadDataField_Hash.loadFromStream read index flage error! need=1 found=2"},
    {"second field written as ftString",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 01 08 02 04 61 00 62 00 03 BD 07",
     "TReadDataField_Hash.loadFromStream read datatype error! need=ftWideString found=ftString"},
    {"type ordinal outside the enumeration",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 63 08 02 04 61 00 62 00 03 BD 07",
     "TReadDataField_Hash.loadFromStream read datatype error! need=ftWideString found=99"},
    {"record version 2",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 02"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 18 08 02 04 61 00 62 00 03 BD 07",
     "Stream version error,class name=\"TReadDataRecord_Hash\",allow version=[1],read version=2"},
    {"field version 0",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 00 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 18 08 02 04 61 00 62 00 03 BD 07",
     "Stream version error,class name=\"TReadDataField_Hash\",allow version=[1],read version=0"},
    {"end mark 1980",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 18 08 02 04 61 00 62 00 03 BC 07",
     "read stream class end error!class=TReadDataRecord_Hash"},
    {"class id of another class",
     "03 B5 07 D5 2F 48 F3 D5 7A D7 49 8A 47 85 00 E1 4A 18 D5 02 01"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 18 08 02 04 61 00 62 00 03 BD 07",
     "read stream class type error!"},
    {"begin mark missing", "02 01", "read stream class type error!"},
    {"stream ends inside a value",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 02 04 07 00 00 00 02 01 02 01 02 18 08 02 04 61 00",
     "Stream read error"},
    {"byte count with a string tag",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 06 04 07 00 00 00",
     "Invalid property value"},
    {"negative byte count",
     "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01"
     " 02 01 02 00 02 03 08 02 FF",
     "Stream read error"},
};

TEST_F(ExampleLayout, DamagedRecordsRaiseTheirMessages)
{
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps the fields loaded by one damaged stream from reaching
        // the next.
        TReadDataRecord_Hash record(layout);
        EXPECT_EQ(ErrorOf([&] { ReadRecord(record, hexBytes(c.bytes)); }),
                  QString::fromLatin1(c.message));
    }
}

// Loading is not undone on an error. The stream breaks at the index of the second field, when ID
// has already been stored, so field 0 still reads 7. A caller that catches the error therefore
// holds a partly loaded record.
TEST_F(ExampleLayout, RecordKeepsTheFieldsReadBeforeTheDamage)
{
    TReadDataRecord_Hash record(layout);
    EXPECT_FALSE(ErrorOf([&] { ReadRecord(record, hexBytes(kDamaged[0].bytes)); }).isEmpty());
    EXPECT_EQ(record.Field(0).AsInteger(), 7);
}

// ---------------------------------------------------------------- round trip of every type

TEST_F(RecordTest, EveryFieldTypeSurvivesWriteReadWrite)
{
    // One column is added for each ordinal below kFieldTypeCount, so the column index equals the
    // type's ordinal and an enlarged enumeration is covered through its count. The extra last
    // column stays unset and stands for a NULL field.
    TDatasetFieldDefList layout;
    for (int ordinal = 0; ordinal < kFieldTypeCount; ++ordinal)
        layout.Add(QStringLiteral("C%1").arg(ordinal), TFieldType(ordinal), false);
    layout.Add(QStringLiteral("NULLED"), F::ftInteger, false);

    TReadDataRecord_Hash record(layout);
    using R = TReadDataFieldType;
    for (int ordinal = 0; ordinal < kFieldTypeCount; ++ordinal) {
        TReadDataField_Hash& field = record.Field(ordinal);
        // The input is chosen by the value type, since several field types share one. The switch
        // has no default, which lets a compiler warn about a value type that has no sample here.
        switch (ToReadDataFieldType(TFieldType(ordinal))) {
        case R::rftString:
            field.SetAsText(QStringLiteral("h\u00E9llo \u4E2D\u6587"));
            break;
        case R::rftMemo:
            field.SetAsText(QStringLiteral("line 1\r\nline 2"));
            break;
        case R::rftInteger:
            field.SetAsText(QStringLiteral("-123456"));
            break;
        case R::rftExtended:
            field.SetAsText(QStringLiteral("123.456"));
            break;
        case R::rftInt64:
            // This number is -(2^53 + 1), which a double cannot hold; it would come back as
            // -9007199254740992 if the value passed through floating point on the way.
            field.SetAsText(QStringLiteral("-9007199254740993"));
            break;
        case R::rftBoolean:
            field.SetAsText(QStringLiteral("True"));
            break;
        case R::rftFloat:
            field.SetAsText(QStringLiteral("0.1"));
            break;
        case R::rftBCD:
            // With 39 significant digits this is far beyond the 15 to 17 a double carries, so the
            // round trip succeeds just when the decimal digits themselves are stored.
            field.SetAsText(QStringLiteral("-12345678901234567890123456789012345678.5"));
            break;
        case R::rftDate:
            field.SetAsText(QStringLiteral("1 Jan 1800"));
            break;
        case R::rftTime:
            field.SetAsText(QStringLiteral("10:11:12"));
            break;
        case R::rftDateTime:
            // A date-time before day zero, 1899-12-30, is a negative number, here -1.25, whose
            // fraction still counts the time forward within its day.
            field.SetAsText(QStringLiteral("29 Dec 1899 06:00:00"));
            break;
        case R::rttTimeStamp:
            field.SetAsText(QStringLiteral("31 Jan 2024 23:59:59"));
            break;
        case R::rftBytes:
        case R::rftBlob:
        case R::rftUnknown:
            // Byte, blob and unknown types take no value from text, so the bytes are put in
            // directly. Zero and high bytes are among them to show that the content is neither cut
            // at a zero nor changed as text.
            field.SetValueBuffer(hexBytes("00 FF 10 80 7F"));
            break;
        }
        // Makes sure that the sample was really accepted. Two NULL fields would compare equal
        // below and the type would pass without having been tested.
        ASSERT_FALSE(field.IsNull()) << ordinal;
    }

    // Write, read, write: equal bytes show that nothing is lost in the stream form. The loop below
    // compares the fields one by one as well, so that a difference is reported under its column
    // name.
    const QByteArray first = WriteRecord(record);
    TReadDataRecord_Hash copy(layout);
    ReadRecord(copy, first);
    EXPECT_EQ(hexText(WriteRecord(copy)), hexText(first));
    for (int i = 0; i < layout.Count(); ++i) {
        SCOPED_TRACE(layout.Items(i).FieldName.toStdString());
        EXPECT_EQ(copy.Field(i).IsNull(), record.Field(i).IsNull());
        EXPECT_EQ(hexText(copy.Field(i).Value().toByteArray()),
                  hexText(record.Field(i).Value().toByteArray()));
    }
    EXPECT_TRUE(copy.Field(layout.Count() - 1).IsNull());

    // A fresh record of the same layout assigned from the copy writes the same bytes.
    TReadDataRecord_Hash assigned(layout);
    // AssignFrom is the second way to copy a record. Writing the result and comparing it with the
    // first bytes shows that it agrees with the way through the stream, including the NULL column.
    assigned.AssignFrom(copy);
    EXPECT_EQ(hexText(WriteRecord(assigned)), hexText(first));
}

// ---------------------------------------------------------------- value buffer layouts

struct LayoutCase {
    // The text is read under the C locale, and the buffer is the hex form of the value expected in
    // memory after SetAsText.
    TFieldType type;
    const char* text;
    const char* buffer;
};

// The same text form can lead to different layouts, because the column type decides. For example
// "29 Dec 1899 06:00:00" is held as the date-time number -1.25, one day before day zero and a
// quarter of a day into it, while a timestamp column keeps the calendar parts separately.
const LayoutCase kLayouts[] = {
    {F::ftWideString, "ab\u4E2D", "61 00 62 00 2D 4E"},
    {F::ftMemo, "ab", "61 00 62 00"},
    {F::ftInteger, "-2", "FE FF FF FF"},
    {F::ftExtended, "-2.5", "00 00 00 00 00 00 00 A0 00 C0"},
    {F::ftLargeint, "4294967297", "01 00 00 00 01 00 00 00"},
    {F::ftBoolean, "True", "01"},
    {F::ftBoolean, "0", "00"},
    {F::ftFloat, "2.5", "00 00 00 00 00 00 04 40"},
    {F::ftFMTBcd, "12.34", "04 02 12 34"},
    {F::ftDate, "31 Jan 2024", "00 00 00 00 40 21 E6 40"},
    {F::ftTime, "12:00:00", "00 00 00 00 00 00 E0 3F"},
    {F::ftDateTime, "29 Dec 1899 06:00:00", "00 00 00 00 00 00 F4 BF"},
    {F::ftTimeStamp, "2024-01-31 10:00:00", "E8 07 01 00 1F 00 0A 00 00 00 00 00 00 00 00 00"},
};

TEST_F(RecordTest, TextInputIsStoredInTheLayoutOfItsType)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(FieldTypeName(c.type).toStdString() + " " + c.text);
        TDatasetFieldDefList layout;
        layout.Add(QStringLiteral("V"), c.type, false);
        // A field can stand alone without a record; it needs just its column definition, passed by
        // pointer. The layout is declared first and so outlives the field.
        TReadDataField_Hash field(&layout.Items(0));
        field.SetAsText(QString::fromUtf8(c.text));
        QByteArray expected = hexBytes(c.buffer);
        // The table lists just the first 4 bytes of a BCD value. Adding 30 zero bytes makes up the
        // 34 bytes of the full record, so a stray digit in the tail would show.
        if (c.type == F::ftFMTBcd)
            expected = Hex(QString::fromLatin1(c.buffer) + Zeros(30));
        EXPECT_EQ(hexText(field.Value().toByteArray()), hexText(expected));
        EXPECT_EQ(field.ValueSize(), expected.size());
        // ValueOfField is the general way to a field's buffer and must give the same bytes as the
        // field's own Value().
        EXPECT_EQ(hexText(ValueOfField(field)), hexText(expected));
    }
}

TEST_F(RecordTest, TimeStampTextIsStoredAsItsSixteenByteRecord)
{
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("T"), F::ftTimeStamp, false);
    TReadDataField_Hash field(&layout.Items(0));
    field.SetAsText(QStringLiteral("31 Jan 2024 10:00:00"));
    // The calendar parts are read back one by one, so that a swap of month and day, 1 and 31 here,
    // could not go unnoticed. The size is checked as well: 16 bytes.
    const TSQLTimeStamp stamp = field.AsSQLTimeStamp();
    EXPECT_EQ(stamp.Year, 2024);
    EXPECT_EQ(stamp.Month, 1);
    EXPECT_EQ(stamp.Day, 31);
    EXPECT_EQ(stamp.Hour, 10);
    EXPECT_EQ(field.ValueSize(), 16);
}

// ---------------------------------------------------------------- conversion table

enum class Accessor { Integer, LargeInt, Float, Extended, BCD, Boolean, DateTime, TimeStamp, String };

// Each case sets exactly one of text and buffer and leaves the other null. The test calls
// SetAsText when text is set and otherwise stores the buffer bytes unparsed; its label also falls
// back to buffer, so both must not be null.
struct ConversionCase {
    TFieldType type;
    const char* text;   // set with SetAsText, or
    const char* buffer; // the value buffer as it is
    Accessor accessor;
    const char* expected; // the result as text, or "E:" and the message
};

// Turns the result of the chosen accessor into text, so one table can hold results of nine kinds.
// Numbers are written with a point whatever the locale is. An EKelvaneError becomes "E:" and its
// message, so an expected refusal is compared in the same way as a value.
QString Result(const TReadDataField_Hash& field, Accessor accessor)
{
    try {
        switch (accessor) {
        case Accessor::Integer:
            return QString::number(field.AsInteger());
        case Accessor::LargeInt:
            return QString::number(field.AsLargeInt());
        case Accessor::Float:
            return FormatFloat(field.AsFloat(), u'.');
        case Accessor::Extended:
            // The shortest digits for an extended value differ from those for a double. Text "0.1"
            // read as extended shows as 0.1, but the double 0.1 widened to extended shows as
            // 0.10000000000000000555, because the rounding of the double becomes visible.
            return FormatExtended(field.AsExtended(), u'.');
        case Accessor::BCD:
            return BcdToText(field.AsBCD(), u'.');
        case Accessor::Boolean:
            return field.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
        case Accessor::DateTime:
            // A date-time is compared as its day number: 31 Jan 2024 10:00:00 is day 45322 plus
            // 10/24, shown as 45322.416666666664.
            return FormatFloat(field.AsDateTime(), u'.');
        case Accessor::TimeStamp:
            return StampText(field.AsSQLTimeStamp());
        case Accessor::String:
            return field.AsString();
        }
    } catch (const EKelvaneError& e) {
        return QStringLiteral("E:") + e.message();
    }
    // Reached just for an accessor value outside the enumeration, since each enumerator returns in
    // the switch.
    return QString();
}

// Joins adjacent string literals at compile time, so the arguments must be literals themselves.
// The requested type comes first and stands after "source type=", the stored type after "dest
// type=": an integer field holding 7 that is read as a boolean gives CONV_E("rftBoolean",
// "rftInteger", "7").
#define CONV_E(requested, stored, value)                                                        \
    "E:Error field data,source type=" requested " dest type=" stored " value=\"" value "\""

using A = Accessor;
// The full 34 bytes are written out here, because a bytes field converts to BCD just when its size
// is exactly that of the record.
const char* const kBcd1234 = "04 02 12 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "00 00 00 00 00 00 00 00 00 00 00 00";
// The 16-byte form of 2024-01-31 10:00:00. It serves as input to the table below and as the
// expected bytes in the live record test.
const char* const kStamp = "E8 07 01 00 1F 00 0A 00 00 00 00 00 00 00 00 00";

// A number converts when nothing would be lost in whole or range: 3.0 becomes the integer 3, while
// 2.5, or 4294967297 asked for as a 32-bit integer, raises. Stored numbers read as booleans just
// from 0 and 1, but a text such as "2.5" reads as True. A conversion to double may round:
// 9007199254740993 becomes 9007199254740992, while extended keeps it. Day numbers count from
// 1899-12-30, so 7 is 1900-01-06.
const ConversionCase kConversions[] = {
    // rftString, rftMemo: text parsed under the locale
    {F::ftWideString, "42", nullptr, A::Integer, "42"},
    {F::ftWideString, " -42", nullptr, A::Integer, "-42"},
    {F::ftWideString, "abc", nullptr, A::Integer, "E:'abc' is not a valid integer value"},
    {F::ftWideString, "42 ", nullptr, A::Integer, "E:'42 ' is not a valid integer value"},
    {F::ftWideString, "5000000000", nullptr, A::Integer, "E:'5000000000' is not a valid integer value"},
    {F::ftWideString, "5000000000", nullptr, A::LargeInt, "5000000000"},
    {F::ftWideString, "2.5", nullptr, A::Float, "2.5"},
    {F::ftWideString, "1.5E-7", nullptr, A::Float, "1.5E-7"},
    {F::ftWideString, "2,5", nullptr, A::Float, "E:'2,5' is not a valid floating point value"},
    {F::ftWideString, "0.1", nullptr, A::Extended, "0.1"},
    {F::ftWideString, "12.50", nullptr, A::BCD, "12.50"},
    {F::ftWideString, "1.2.3", nullptr, A::BCD, "E:'1.2.3' is not a valid BCD value"},
    {F::ftWideString, "true", nullptr, A::Boolean, "True"},
    {F::ftWideString, "0", nullptr, A::Boolean, "False"},
    {F::ftWideString, "2.5", nullptr, A::Boolean, "True"},
    {F::ftWideString, "yes", nullptr, A::Boolean, "E:'yes' is not a valid boolean value"},
    {F::ftWideString, "31 Jan 2024 10:00:00", nullptr, A::DateTime, "45322.416666666664"},
    {F::ftWideString, "2024-01-31", nullptr, A::DateTime, "45322"},
    {F::ftWideString, "soon", nullptr, A::DateTime, "E:'soon' is not a valid date and time"},
    {F::ftWideString, "2024-01-31 10:00:00", nullptr, A::TimeStamp, "2024-01-31 10:00:00.000"},
    {F::ftWideString, "abc", nullptr, A::String, "abc"},
    {F::ftMemo, "7", nullptr, A::Integer, "7"},
    {F::ftMemo, "x\r\ny", nullptr, A::String, "x\r\ny"},

    // rftInteger
    {F::ftInteger, nullptr, "07 00 00 00", A::Integer, "7"},
    {F::ftInteger, nullptr, "07 00 00 00", A::LargeInt, "7"},
    {F::ftInteger, nullptr, "FF FF FF FF", A::LargeInt, "-1"},
    {F::ftInteger, nullptr, "07 00 00 00", A::Float, "7"},
    {F::ftInteger, nullptr, "07 00 00 00", A::Extended, "7"},
    {F::ftInteger, nullptr, "FF FF FF FF", A::BCD, "-1"},
    {F::ftInteger, nullptr, "01 00 00 00", A::Boolean, "True"},
    {F::ftInteger, nullptr, "00 00 00 00", A::Boolean, "False"},
    {F::ftInteger, nullptr, "07 00 00 00", A::Boolean, CONV_E("rftBoolean", "rftInteger", "7")},
    {F::ftInteger, nullptr, "07 00 00 00", A::DateTime, "7"},
    {F::ftInteger, nullptr, "07 00 00 00", A::TimeStamp, "1900-01-06 00:00:00.000"},
    {F::ftInteger, nullptr, "FF FF FF FF", A::String, "-1"},
    {F::ftInteger, nullptr, "41 00", A::Integer, CONV_E("rftInteger", "rftInteger", "A")},

    // rftInt64 (values beyond 32 bits are never cut)
    {F::ftLargeint, nullptr, "01 00 00 00 01 00 00 00", A::Integer,
     CONV_E("rftInteger", "rftInt64", "4294967297")},
    {F::ftLargeint, nullptr, "01 00 00 00 00 00 00 00", A::Integer, "1"},
    {F::ftLargeint, nullptr, "01 00 00 00 01 00 00 00", A::LargeInt, "4294967297"},
    {F::ftLargeint, nullptr, "01 00 00 00 00 00 20 00", A::Float, "9.007199254740992E15"},
    {F::ftLargeint, nullptr, "01 00 00 00 00 00 20 00", A::Extended, "9.007199254740993E15"},
    {F::ftLargeint, nullptr, "01 00 00 00 01 00 00 00", A::BCD, "4294967297"},
    {F::ftLargeint, nullptr, "01 00 00 00 00 00 00 00", A::Boolean, "True"},
    {F::ftLargeint, nullptr, "05 00 00 00 00 00 00 00", A::Boolean, CONV_E("rftBoolean", "rftInt64", "5")},
    {F::ftLargeint, nullptr, "0A B1 00 00 00 00 00 00", A::DateTime, "45322"},
    {F::ftLargeint, nullptr, "0A B1 00 00 00 00 00 00", A::TimeStamp, "2024-01-31 00:00:00.000"},
    {F::ftLargeint, nullptr, "FF FF FF FF FF FF FF 7F", A::String, "9223372036854775807"},

    // rftFloat
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 40", A::Integer, CONV_E("rftInteger", "rftFloat", "2.5")},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 08 40", A::Integer, "3"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 40", A::LargeInt, CONV_E("rftInt64", "rftFloat", "2.5")},
    {F::ftFloat, nullptr, "00 00 00 20 5F A0 F2 41", A::Integer, CONV_E("rftInteger", "rftFloat", "5000000000")},
    {F::ftFloat, nullptr, "00 00 00 20 5F A0 F2 41", A::LargeInt, "5000000000"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 40", A::Float, "2.5"},
    {F::ftFloat, nullptr, "9A 99 99 99 99 99 B9 3F", A::Extended, "0.10000000000000000555"},
    {F::ftFloat, nullptr, "9A 99 99 99 99 99 B9 3F", A::BCD, "0.1"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 F0 3F", A::Boolean, "True"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 40", A::Boolean, CONV_E("rftBoolean", "rftFloat", "2.5")},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 40", A::DateTime, "2.5"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 40", A::TimeStamp, "1900-01-01 12:00:00.000"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 F4 BF", A::TimeStamp, "1899-12-29 06:00:00.000"},
    {F::ftFloat, nullptr, "9A 99 99 99 99 99 B9 3F", A::String, "0.1"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 04 C0", A::String, "-2.5"},
    {F::ftFloat, nullptr, "40 8C B5 78 1D AF 15 44", A::String, "1E20"},
    {F::ftFloat, nullptr, "8D ED B5 A0 F7 C6 B0 3E", A::String, "1E-6"},
    {F::ftFloat, nullptr, "F1 68 E3 88 B5 F8 E4 3E", A::String, "0.00001"},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 F0 7F", A::Integer, CONV_E("rftInteger", "rftFloat", "INF")},
    {F::ftFloat, nullptr, "00 00 00 00 00 00 F0 7F", A::BCD, CONV_E("rftBCD", "rftFloat", "INF")},
    {F::ftFloat, nullptr, "9C 75 00 88 3C E4 37 7E", A::BCD, CONV_E("rftBCD", "rftFloat", "1E300")},
    {F::ftFloat, nullptr, "9C 75 00 88 3C E4 37 7E", A::TimeStamp, CONV_E("rftDateTime", "rftFloat", "1E300")},

    // rftExtended
    {F::ftExtended, nullptr, "00 00 00 00 00 00 00 A0 00 40", A::Integer, CONV_E("rftInteger", "rftExtended", "2.5")},
    {F::ftExtended, nullptr, "00 00 00 00 00 00 00 C0 00 40", A::Integer, "3"},
    {F::ftExtended, nullptr, "00 00 00 00 00 00 00 A0 00 40", A::LargeInt, CONV_E("rftInt64", "rftExtended", "2.5")},
    {F::ftExtended, nullptr, "CD CC CC CC CC CC CC CC FB 3F", A::Float, "0.1"},
    {F::ftExtended, nullptr, "CD CC CC CC CC CC CC CC FB 3F", A::Extended, "0.1"},
    {F::ftExtended, nullptr, "CD CC CC CC CC CC CC CC FB 3F", A::BCD, "0.1"},
    {F::ftExtended, nullptr, "00 00 00 00 00 00 00 80 FF 3F", A::Boolean, "True"},
    {F::ftExtended, nullptr, "00 00 00 00 00 00 00 A0 00 40", A::Boolean, CONV_E("rftBoolean", "rftExtended", "2.5")},
    {F::ftExtended, nullptr, "00 00 00 00 00 00 00 A0 00 40", A::DateTime, "2.5"},
    {F::ftExtended, nullptr, "46 B6 F3 FD D4 78 E9 F6 05 40", A::String, "123.456"},
    {F::ftExtended, nullptr, "00 D0 CC CC CC CC CC CC FB 3F", A::String, "0.10000000000000000555"},

    // rftBCD: exact, not through a double
    {F::ftFMTBcd, "12.50", nullptr, A::Integer, CONV_E("rftInteger", "rftBCD", "12.50")},
    {F::ftFMTBcd, "12.00", nullptr, A::Integer, "12"},
    {F::ftFMTBcd, "9007199254740993", nullptr, A::LargeInt, "9007199254740993"},
    {F::ftFMTBcd, "9223372036854775808", nullptr, A::LargeInt,
     CONV_E("rftInt64", "rftBCD", "9223372036854775808")},
    {F::ftFMTBcd, "-9223372036854775808", nullptr, A::LargeInt, "-9223372036854775808"},
    {F::ftFMTBcd, "12.5", nullptr, A::Float, "12.5"},
    {F::ftFMTBcd, "0.1", nullptr, A::Extended, "0.1"},
    {F::ftFMTBcd, "12.50", nullptr, A::BCD, "12.50"},
    {F::ftFMTBcd, "1.00", nullptr, A::Boolean, "True"},
    {F::ftFMTBcd, "0.5", nullptr, A::Boolean, CONV_E("rftBoolean", "rftBCD", "0.5")},
    {F::ftFMTBcd, "2.5", nullptr, A::DateTime, "2.5"},
    {F::ftFMTBcd, "2.5", nullptr, A::TimeStamp, "1900-01-01 12:00:00.000"},
    {F::ftFMTBcd, "-0.50", nullptr, A::String, "-0.50"},

    // rftBoolean
    {F::ftBoolean, nullptr, "01", A::Integer, "1"},
    {F::ftBoolean, nullptr, "00", A::LargeInt, "0"},
    {F::ftBoolean, nullptr, "01", A::Float, "1"},
    {F::ftBoolean, nullptr, "01", A::Extended, "1"},
    {F::ftBoolean, nullptr, "01", A::BCD, "1"},
    {F::ftBoolean, nullptr, "05", A::Boolean, "True"},
    {F::ftBoolean, nullptr, "01", A::DateTime, CONV_E("rftDateTime", "rftBoolean", "True")},
    {F::ftBoolean, nullptr, "00", A::TimeStamp, CONV_E("rftDateTime", "rftBoolean", "False")},
    {F::ftBoolean, nullptr, "00", A::String, "False"},

    // rftDate, rftTime, rftDateTime
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::Integer, CONV_E("rftInteger", "rftDate", "31 Jan 2024")},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::LargeInt, CONV_E("rftInt64", "rftDate", "31 Jan 2024")},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::Float, "45322"},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::Extended, "45322"},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::BCD, "45322"},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::Boolean, CONV_E("rftBoolean", "rftDate", "31 Jan 2024")},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::DateTime, "45322"},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::TimeStamp, "2024-01-31 00:00:00.000"},
    {F::ftDate, nullptr, "00 00 00 00 40 21 E6 40", A::String, "31 Jan 2024"},
    {F::ftTime, nullptr, "00 00 00 00 00 00 E0 3F", A::Integer, CONV_E("rftInteger", "rftTime", "12:00:00")},
    {F::ftTime, nullptr, "00 00 00 00 00 00 E0 3F", A::Float, "0.5"},
    {F::ftTime, nullptr, "00 00 00 00 00 00 E0 3F", A::TimeStamp, "1899-12-30 12:00:00.000"},
    {F::ftTime, nullptr, "00 00 00 00 00 00 E0 3F", A::String, "12:00:00"},
    {F::ftDateTime, nullptr, "55 55 55 55 4D 21 E6 40", A::Integer,
     CONV_E("rftInteger", "rftDateTime", "31 Jan 2024 10:00:00")},
    {F::ftDateTime, nullptr, "55 55 55 55 4D 21 E6 40", A::Boolean,
     CONV_E("rftBoolean", "rftDateTime", "31 Jan 2024 10:00:00")},
    {F::ftDateTime, nullptr, "55 55 55 55 4D 21 E6 40", A::BCD, "45322.416666666664"},
    {F::ftDateTime, nullptr, "55 55 55 55 4D 21 E6 40", A::String, "31 Jan 2024 10:00:00"},
    {F::ftDateTime, nullptr, "00 00 00 00 40 21 E6 40", A::String, "31 Jan 2024"},
    {F::ftDateTime, nullptr, "00 00 00 00 00 00 F4 BF", A::String, "29 Dec 1899 06:00:00"},

    // rttTimeStamp
    {F::ftTimeStamp, nullptr, kStamp, A::Integer, CONV_E("rftInteger", "rttTimeStamp", "31 Jan 2024 10:00:00")},
    {F::ftTimeStamp, nullptr, kStamp, A::LargeInt, CONV_E("rftInt64", "rttTimeStamp", "31 Jan 2024 10:00:00")},
    {F::ftTimeStamp, nullptr, kStamp, A::Float, "45322.416666666664"},
    {F::ftTimeStamp, nullptr, kStamp, A::Extended, "45322.41666666666424"},
    {F::ftTimeStamp, nullptr, kStamp, A::BCD, "45322.416666666664"},
    {F::ftTimeStamp, nullptr, kStamp, A::Boolean, CONV_E("rftBoolean", "rttTimeStamp", "31 Jan 2024 10:00:00")},
    {F::ftTimeStamp, nullptr, kStamp, A::DateTime, "45322.416666666664"},
    {F::ftTimeStamp, nullptr, kStamp, A::TimeStamp, "2024-01-31 10:00:00.000"},
    {F::ftTimeStamp, nullptr, kStamp, A::String, "31 Jan 2024 10:00:00"},
    {F::ftTimeStamp, nullptr, "E8 07 0D 00 1F 00 0A 00 00 00 00 00 00 00 00 00", A::DateTime,
     CONV_E("rftDateTime", "rttTimeStamp", "2024-13-31 10:00:00.000")},

    // rftBytes, rftBlob: exactly the size of the requested type
    {F::ftBytes, nullptr, "2A 00 00 00", A::Integer, "42"},
    {F::ftBytes, nullptr, "41 00 42 00 43", A::Integer, CONV_E("rftInteger", "rftBytes", "AB")},
    {F::ftBlob, nullptr, "2A 00 00 00", A::Integer, "42"},
    {F::ftBlob, nullptr, "2A 00 00 00 00", A::Integer, CONV_E("rftInteger", "rftBlob", "*\\0")},
    {F::ftBytes, nullptr, "01 00 00 00 01 00 00 00", A::LargeInt, "4294967297"},
    {F::ftBytes, nullptr, "41 00 42", A::LargeInt, CONV_E("rftInt64", "rftBytes", "A")},
    {F::ftBytes, nullptr, "00 00 00 00 00 00 04 40", A::Float, "2.5"},
    {F::ftBytes, nullptr, "CD CC CC CC CC CC CC CC FB 3F", A::Float, CONV_E("rftFloat", "rftBytes", "\xEC\xB3\x8D\xEC\xB3\x8C\xEC\xB3\x8C\xEC\xB3\x8C\xE3\xbf\xbb")},
    {F::ftBytes, nullptr, "CD CC CC CC CC CC CC CC FB 3F", A::Extended, "0.1"},
    {F::ftBlob, nullptr, "41 00", A::Extended, CONV_E("rftExtended", "rftBlob", "A")},
    {F::ftBytes, nullptr, kBcd1234, A::BCD, "12.34"},
    {F::ftBytes, nullptr, "41 00", A::BCD, CONV_E("rftBCD", "rftBytes", "A")},
    {F::ftBytes, nullptr, "01", A::Boolean, "True"},
    {F::ftBytes, nullptr, "41 00", A::Boolean, CONV_E("rftBoolean", "rftBytes", "A")},
    {F::ftBytes, nullptr, "00 00 00 00 40 21 E6 40", A::DateTime, "45322"},
    {F::ftBytes, nullptr, "41 00", A::DateTime, CONV_E("rftDateTime", "rftBytes", "A")},
    {F::ftBlob, nullptr, kStamp, A::TimeStamp, "2024-01-31 10:00:00.000"},
    {F::ftBlob, nullptr, "41 00", A::TimeStamp, CONV_E("rftDateTime", "rftBlob", "A")},
    {F::ftBytes, nullptr, "61 00 62 00", A::String, "ab"},
    {F::ftBlob, nullptr, "61 00 62", A::String, "a"},

    // rftUnknown: no value type at all
    {F::ftGuid, nullptr, "41 00", A::Integer, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::LargeInt, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::Float, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::Extended, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::BCD, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::Boolean, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::DateTime, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::TimeStamp, "E:Unsupport fieldType! fieldType=ftGuid"},
    {F::ftGuid, nullptr, "41 00", A::String, "E:Unsupport fieldType! fieldType=ftGuid"},
};

// Raw bytes convert when their length fits the requested type exactly; otherwise the message shows
// them as 16-bit text, dropping an odd last byte, so five bytes of "AB" and a half show as "AB".
// Booleans and date-times do not convert into each other, and a date-time gives a double but no
// integer, even when its time is midnight.
TEST_F(RecordTest, StoredValuesConvertByTheTable)
{
    for (const ConversionCase& c : kConversions) {
        const std::string label = FieldTypeName(c.type).toStdString() + " " +
                                  (c.text ? c.text : c.buffer) + " accessor " +
                                  std::to_string(int(c.accessor));
        SCOPED_TRACE(label);
        TDatasetFieldDefList layout;
        layout.Add(QStringLiteral("V"), c.type, false);
        TReadDataField_Hash field(&layout.Items(0));
        // SetAsText parses and can refuse the input, while SetValueBuffer stores the bytes as they
        // are. That allows a buffer of the wrong length, such as two bytes in an integer column,
        // whose fault is then raised by the accessor.
        if (c.text)
            field.SetAsText(QString::fromUtf8(c.text));
        else
            field.SetValueBuffer(hexBytes(c.buffer));
        QString expected = QString::fromUtf8(c.expected);
        // fromUtf8 stops at a zero byte in a C string, so the table writes a zero character as a
        // backslash and 0 and it is put in here. The blob case whose message value is "*" and a
        // zero character needs this.
        expected.replace(QStringLiteral("\\0"), QString(QChar(u'\0')));
        EXPECT_EQ(Result(field, c.accessor), expected);
    }
}

// Shows which answers come from the column definition alone and which depend on the value. A GUID
// column has no value type, so DataType() and AsBytes() both raise, with different messages, even
// though the field was never filled.
TEST_F(RecordTest, StoredFieldQueriesFollowTheDefinition)
{
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("G"), F::ftGuid, false);
    layout.Add(QStringLiteral("B"), F::ftBlob, false);
    layout.Add(QStringLiteral("M"), F::ftMemo, false);
    TReadDataRecord_Hash record(layout);

    EXPECT_EQ(ErrorOf([&] { record.Field(0).DataType(); }),
              QStringLiteral("Can't convert field type  field name=G field type=ftGuid"));
    EXPECT_EQ(ErrorOf([&] { record.Field(0).AsBytes(); }),
              QStringLiteral("Unsupport fieldType! fieldType=ftGuid"));
    // In a stored record a blob column counts as a large object and a memo does not. The live
    // record answers differently for a memo, as LiveFieldRulesAndMessages shows.
    EXPECT_TRUE(record.Field(1).IsBlob());
    EXPECT_FALSE(record.Field(2).IsBlob());
    EXPECT_EQ(record.Field(2).FieldName(), QStringLiteral("M"));
    EXPECT_EQ(record.Field(2).DataType(), TReadDataFieldType::rftMemo);

    // Not NULL but empty has no data.
    record.Field(1).SetValueBuffer(QByteArray());
    // NULL and "no data" are separate questions: an empty buffer clears the NULL state, yet
    // HasData() stays false as its size is 0.
    EXPECT_FALSE(record.Field(1).IsNull());
    EXPECT_FALSE(record.Field(1).HasData());
    record.Field(2).SetAsText(QStringLiteral("\u00E9"));
    EXPECT_TRUE(record.Field(2).HasData());
    EXPECT_EQ(record.Field(2).DisplayText(), QStringLiteral("\u00E9"));
    // The single-byte text is UTF-8: one character, U+00E9, becomes the two bytes C3 A9.
    EXPECT_EQ(record.Field(2).AsAnsiString(), QByteArray("\xC3\xA9"));
    // The layout has three fields, so index 3 is the first one out of range. Access by index
    // raises, unlike FieldByName, which gives a null pointer for an unknown name.
    EXPECT_EQ(ErrorOf([&] { record.Fields(3); }), QStringLiteral("List index out of bounds (3)"));
}

// ---------------------------------------------------------------- text input

TEST_F(RecordTest, BlankTextIsNullOnlyWhileTheOptionIsOn)
{
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("S"), F::ftString, false);
    TReadDataField_Hash field(&layout.Items(0));
    // A real value goes in first, so that the blank text has something to remove: afterwards the
    // field is NULL and its size is 0, not the size of "x".
    field.SetAsText(QStringLiteral("x"));
    field.SetAsText(QStringLiteral("   "));
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(field.ValueSize(), 0);

    // The option is looked up when the text is set, not when the field is made, so the same field
    // now keeps the blanks: three spaces are three 16-bit characters, 6 bytes.
    SetBoolOption(QStringLiteral("BlankStrIsNull"), false);
    field.SetAsText(QStringLiteral("   "));
    EXPECT_FALSE(field.IsNull());
    EXPECT_EQ(field.AsString(), QStringLiteral("   "));
    EXPECT_EQ(hexText(field.Value().toByteArray()), QStringLiteral("20 00 20 00 20 00"));
}

// Refused text leaves the earlier value in place, so after the error the field still reads 5 and
// is not NULL. A caller must rely on the exception, because the field itself does not show that
// the input was turned down.
TEST_F(RecordTest, FailedTextInputKeepsTheValueButClearsNull)
{
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("I"), F::ftInteger, false);
    layout.Add(QStringLiteral("B"), F::ftBlob, false);
    TReadDataRecord_Hash record(layout);

    record.Field(0).SetAsText(QStringLiteral("5"));
    EXPECT_EQ(ErrorOf([&] { record.Field(0).SetAsText(QStringLiteral("five")); }),
              QStringLiteral("'five' is not a valid integer value"));
    EXPECT_FALSE(record.Field(0).IsNull());
    EXPECT_EQ(record.Field(0).AsInteger(), 5);

    // A blob does not take text: it only stops being NULL.
    record.Field(1).SetAsText(QStringLiteral("abc"));
    EXPECT_FALSE(record.Field(1).IsNull());
    EXPECT_EQ(record.Field(1).ValueSize(), 0);
}

TEST_F(RecordTest, TextFollowsTheCurrentLocale)
{
    // Text input and output both ask the default locale at the moment of the call, so changing it
    // here affects the fields made below. TearDown puts the C locale back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("D"), F::ftDate, false);
    layout.Add(QStringLiteral("T"), F::ftDateTime, false);
    layout.Add(QStringLiteral("F"), F::ftFloat, false);
    TReadDataRecord_Hash record(layout);

    // Dates show a four-digit year (the locale's short form has two), so they read
    // back as the same day.
    record.Field(0).SetAsText(QStringLiteral("1/31/1950"));
    EXPECT_EQ(record.Field(0).AsString(), QStringLiteral("1/31/1950"));
    record.Field(0).SetAsText(record.Field(0).AsString());
    // Compared as a day number after a trip through the shown text. With a two-digit year the text
    // could be read as another century than 1950.
    EXPECT_EQ(record.Field(0).AsDateTime(), EncodeDate(QDate(1950, 1, 31)));

    record.Field(1).SetAsText(QStringLiteral("1/31/2024 10:00:00 AM"));
    EXPECT_EQ(record.Field(1).AsString(), QStringLiteral("1/31/2024 10:00:00 AM"));
    // The 24-hour time without seconds is accepted although the locale shows times with AM and PM;
    // the output is always completed to the locale's form with seconds, here 2:30:00 PM.
    record.Field(1).SetAsText(QStringLiteral("1/31/2024 14:30"));
    EXPECT_EQ(record.Field(1).AsString(), QStringLiteral("1/31/2024 2:30:00 PM"));

    // The same record goes on under another locale. Values are held in binary form, so the decimal
    // comma affects how "2,5" is read and shown but not the stored 2.5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    record.Field(2).SetAsText(QStringLiteral("2,5"));
    EXPECT_EQ(record.Field(2).AsFloat(), 2.5);
    EXPECT_EQ(record.Field(2).AsString(), QStringLiteral("2,5"));
    // Group separators are not taken: "1.000,5" is a well-formed German number and still raises,
    // where dropping the point would have given 1000.5.
    EXPECT_EQ(ErrorOf([&] { record.Field(2).SetAsText(QStringLiteral("1.000,5")); }),
              QStringLiteral("'1.000,5' is not a valid floating point value"));
    record.Field(0).SetAsText(QStringLiteral("31.01.2024"));
    EXPECT_EQ(record.Field(0).AsString(), QStringLiteral("31.01.2024"));
}

// ---------------------------------------------------------------- BCD

struct BcdCase {
    // The text goes in, the record bytes are checked, and the third text is what comes out again.
    // The third differs from the first where the record has a single form for several spellings.
    const char* text;
    const char* record; // the leading bytes; the rest of the 34 are zeros
    const char* back;   // the text read back
};

// Leading zeros go and trailing fraction zeros stay, so "007.10" comes back as "7.10" and "0.00"
// as it was. A negative zero loses its sign, and an exponent is written out: "1E3" becomes "1000".
// The long cases use up the room of the record, 64 digits in all or 63 decimal places.
const BcdCase kBcdCases[] = {
    {"12.34", "04 02 12 34", "12.34"},
    {"-0.5", "01 81 50", "-0.5"},
    {"0", "01 00 00", "0"},
    {"-0", "01 00 00", "0"},
    {"0.00", "02 02 00", "0.00"},
    {"123", "03 00 12 30", "123"},
    {"007.10", "03 02 71 00", "7.10"},
    {"0.005", "03 03 00 50", "0.005"},
    {"1E3", "04 00 10 00", "1000"},
    {"+1.5e-2", "03 03 01 50", "0.015"},
    {"12345678901234567890123456789012345678",
     "26 00 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34 56 78",
     "12345678901234567890123456789012345678"},
    {"-1234567890123456789012345678901234.567890123456789012345678901234",
     "40 9E 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 12 34",
     "-1234567890123456789012345678901234.567890123456789012345678901234"},
    // Fraction zeros go only when the record cannot hold them.
    {"1000000000000000000000000000000000000000000000000000000000000000.000",
     "40 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
     "1000000000000000000000000000000000000000000000000000000000000000"},
    {"0.000000000000000000000000000000000000000000000000000000000000001",
     "3F 3F" " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10",
     "0.000000000000000000000000000000000000000000000000000000000000001"},
};

TEST(BcdValue, TextAndRecordConvertExactlyBothWays)
{
    for (const BcdCase& c : kBcdCases) {
        SCOPED_TRACE(c.text);
        TDecimalParts parts;
        // The text is first split into digits and scale and then packed, both with a success flag
        // and no exception. ASSERT stops the test here, because the parts and the record would be
        // meaningless after a failure.
        ASSERT_TRUE(ScanDecimal(QString::fromLatin1(c.text), TNumberSymbols(), true, parts));
        TBcd bcd;
        ASSERT_TRUE(DecimalPartsToBcd(parts, bcd));
        QString expected = QString::fromLatin1(c.record);
        // Fills the listed bytes up to 34: four listed bytes get 30 zero bytes, and a case that
        // already lists all 34 gets none.
        expected += Zeros(34 - int(Hex(expected).size()));
        // Reads the struct as plain memory. This holds as long as TBcd is exactly the 34 bytes of
        // the stored form, without padding between its members.
        EXPECT_EQ(hexText(QByteArray(reinterpret_cast<const char*>(&bcd), 34)), hexText(Hex(expected)));
        EXPECT_EQ(BcdToText(bcd, u'.'), QString::fromLatin1(c.back));
    }
}

// Each text goes one step past a limit or is no number: 65 digits, 64 decimal places, 1E64, which
// also needs 65 digits, a word, a comma where a point is expected, and an empty text. Such values
// are refused and not rounded to fit.
TEST(BcdValue, ValuesBeyondTheRecordAreRefused)
{
    const QString digits65 = QString(65, u'9');
    // The fraction is 63 zeros and a 1, so 64 places, one more than the smallest value that
    // kBcdCases accepts.
    const QString places64 = QStringLiteral("0.") + QString(63, u'0') + u'1';
    for (const QString& text : {digits65, places64, QStringLiteral("1E64"), QStringLiteral("abc"),
                                QStringLiteral("1,5"), QStringLiteral("")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ErrorOf([&] { TextToBcd(text); }),
                  QStringLiteral("'%1' is not a valid BCD value").arg(text));
    }
    // The largest whole number that fits, 64 nines, passes both ways unchanged and marks the
    // accepted side of the limit.
    EXPECT_EQ(BcdToText(TextToBcd(QString(64, u'9')), u'.'), QString(64, u'9'));
}

TEST(BcdValue, RecordsOfOtherWritersAreRead)
{
    // Leading zeros within the precision, as a server's decimal(10,2) gives them.
    const TBcd foreign = TBcd::FromBytes(Hex(QStringLiteral("0A 02 00 00 00 12 34") + Zeros(27)).constData());
    // The decimal separator is the caller's choice, here a comma, and the zeros in front of the
    // number are not shown.
    EXPECT_EQ(BcdToText(foreign, u','), QStringLiteral("12,34"));
    qint64 whole = 0;
    // 12.34 has a fraction, so the conversion to an integer reports false and does not cut it to
    // 12. The conversion to double of the same record succeeds.
    EXPECT_FALSE(BcdToInt64(foreign, whole));
    double value = 0;
    ASSERT_TRUE(BcdToDouble(foreign, value));
    EXPECT_EQ(value, 12.34);

    // A precision above 64 or a nibble above 9 is no record: shown as its bytes.
    const TBcd wide = TBcd::FromBytes(Hex(QStringLiteral("41 00") + Zeros(32)).constData());
    EXPECT_FALSE(IsValidBcd(wide));
    // A record that cannot be read as a number is still shown, as two hex digits for each of its
    // 34 bytes: "4100" and 64 zeros make 68 characters. Error messages can thus name a damaged
    // value.
    EXPECT_EQ(BcdValueText(wide), QStringLiteral("4100") + QString(64, u'0'));
    const TBcd nibble = TBcd::FromBytes(Hex(QStringLiteral("02 00 1A") + Zeros(31)).constData());
    EXPECT_FALSE(BcdToDouble(nibble, value));
}

TEST(BcdValue, IntegersAndFloatsConvertExactly)
{
    // The smallest qint64 has no positive counterpart in its type, since 9223372036854775808 is
    // one above the largest value. Converting by negating it first would overflow, so this edge is
    // tested in both directions.
    EXPECT_EQ(BcdToText(BcdFromInt64(std::numeric_limits<qint64>::min()), u'.'),
              QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(BcdToText(BcdFromUInt64(std::numeric_limits<quint64>::max()), u'.'),
              QStringLiteral("18446744073709551615"));
    qint64 value = 0;
    ASSERT_TRUE(BcdToInt64(TextToBcd(u"-9223372036854775808"), value));
    EXPECT_EQ(value, std::numeric_limits<qint64>::min());
    // 18446744073709551615 fits the BCD record but lies above the qint64 range, so false comes
    // back and no wrapped number.
    EXPECT_FALSE(BcdToInt64(TextToBcd(u"18446744073709551615"), value));

    TBcd bcd;
    // The decimal is the shortest one that stands for the double, so 0.1 stays "0.1" and does not
    // bring along the digits of its binary expansion.
    ASSERT_TRUE(DoubleToBcd(0.1, bcd));
    EXPECT_EQ(BcdToText(bcd, u'.'), QStringLiteral("0.1"));
    ASSERT_TRUE(DoubleToBcd(-1.5e-20, bcd));
    EXPECT_EQ(BcdToText(bcd, u'.'), QStringLiteral("-0.000000000000000000015"));
    double d = 0;
    ASSERT_TRUE(BcdToDouble(TextToBcd(u"9007199254740993"), d));
    EXPECT_EQ(d, 9007199254740992.0); // nearest, ties to even
    TExtended80 x;
    // The extended format has a 64-bit mantissa, so the value that was rounded to 9007199254740992
    // as a double is held exactly and converts back to the same integer.
    ASSERT_TRUE(BcdToExtended(TextToBcd(u"9007199254740993"), x));
    ASSERT_TRUE(x.ToInt64(value));
    EXPECT_EQ(value, 9007199254740993);
}

// ---------------------------------------------------------------- extended float

struct ExtendedCase {
    const char* text;
    const char* bytes;
};

// Besides plain values the table covers the edges of the format: 2^64 - 1, which fills the
// mantissa, the largest finite value, the smallest normal value and the smallest subnormal one.
// Unlike BCD, the format keeps the sign of "-0".
const ExtendedCase kExtendedCases[] = {
    {"0", "00 00 00 00 00 00 00 00 00 00"},
    {"-0", "00 00 00 00 00 00 00 00 00 80"},
    {"1", "00 00 00 00 00 00 00 80 FF 3F"},
    {"-2.5", "00 00 00 00 00 00 00 A0 00 C0"},
    {"0.1", "CD CC CC CC CC CC CC CC FB 3F"},
    {"123.456", "46 B6 F3 FD D4 78 E9 F6 05 40"},
    {"18446744073709551615", "FF FF FF FF FF FF FF FF 3E 40"},
    {"1.18973149535723176502E4932", "FF FF FF FF FF FF FF FF FE 7F"},
    {"3.36210314311209350626E-4932", "00 00 00 00 00 00 00 80 01 00"},
    {"3.64519953188247460253E-4951", "01 00 00 00 00 00 00 00 00 00"},
    {"1E4000", "61 8C 55 FE 23 83 BA D1 E6 73"},
};

TEST(ExtendedFloat, DecimalTextConvertsExactlyBothWays)
{
    for (const ExtendedCase& c : kExtendedCases) {
        SCOPED_TRACE(c.text);
        TDecimalParts parts;
        ASSERT_TRUE(ScanDecimal(QString::fromLatin1(c.text), TNumberSymbols(), true, parts));
        TExtended80 value;
        ASSERT_TRUE(TExtended80::FromDecimal(parts, value));
        // The ten bytes are compared directly, so sign, exponent and mantissa must all be right,
        // and -0 is told from 0.
        const QByteArray bytes(reinterpret_cast<const char*>(value.Bytes.data()), 10);
        EXPECT_EQ(hexText(bytes), hexText(hexBytes(c.bytes)));
        // The text shown is the shortest that reads back to the same bytes.
        const QString shown = FormatExtended(value, u'.');
        TDecimalParts again;
        ASSERT_TRUE(ScanDecimal(shown, TNumberSymbols(), true, again));
        TExtended80 back;
        ASSERT_TRUE(TExtended80::FromDecimal(again, back));
        EXPECT_EQ(back, value) << shown.toStdString();
        // 21 significant digits are enough to identify any value with a 64-bit mantissa, so a
        // longer text would not be the shortest.
        EXPECT_LE(again.Digits.size(), 21);
    }
    EXPECT_EQ(FormatExtended(TExtended80::FromBytes(hexBytes("CD CC CC CC CC CC CC CC FB 3F").constData()), u'.'),
              QStringLiteral("0.1"));
}

TEST(ExtendedFloat, RangeEdgesAndSpecialValues)
{
    TDecimalParts parts;
    TExtended80 value;
    ASSERT_TRUE(ScanDecimal(u"1.2E4932", TNumberSymbols(), true, parts));
    EXPECT_FALSE(TExtended80::FromDecimal(parts, value)); // beyond the largest value
    // The lower function reports a value out of range with false; TextToExtended turns that into
    // an error that quotes the text.
    EXPECT_EQ(ErrorOf([] { TextToExtended(u"1.2E4932"); }),
              QStringLiteral("'1.2E4932' is not a valid floating point value"));
    // Too small is treated differently from too large: 1E-5000 lies far below half of the smallest
    // subnormal value, so it becomes zero and the conversion still reports success.
    ASSERT_TRUE(ScanDecimal(u"1E-5000", TNumberSymbols(), true, parts));
    ASSERT_TRUE(TExtended80::FromDecimal(parts, value));
    EXPECT_TRUE(value.IsZero());
    // Exact midpoints between two extended values round to the even mantissa.
    const auto mantissaOf = [&](const char16_t* text) {
        TDecimalParts p;
        TExtended80 x;
        // EXPECT is used because the ASSERT macros of googletest return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(ScanDecimal(QStringView(text), TNumberSymbols(), true, p));
        EXPECT_TRUE(TExtended80::FromDecimal(p, x));
        return x.Mantissa();
    };
    // 1 + 2^-64: between 1 and 1 + 2^-63.
    EXPECT_EQ(mantissaOf(u"1.0000000000000000000542101086242752217003726400434970855712890625"),
              0x8000000000000000ull);
    // Just the last digit differs from the midpoint above, 6 in place of 5, and the result goes up
    // by one unit. The conversion therefore has to take account of all the digits and may not cut
    // the text to a fixed length.
    EXPECT_EQ(mantissaOf(u"1.0000000000000000000542101086242752217003726400434970855712890626"),
              0x8000000000000001ull);
    // 1 + 3 * 2^-64: between mantissas ...01 and ...02.
    EXPECT_EQ(mantissaOf(u"1.0000000000000000001626303258728256651011179201304912567138671875"),
              0x8000000000000002ull);
    // One unit in the last digit below the midpoint, so the value rounds down to the mantissa
    // ending in 01, where the exact midpoint goes up to the even one.
    EXPECT_EQ(mantissaOf(u"1.0000000000000000001626303258728256651011179201304912567138671874"),
              0x8000000000000001ull);

    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(TExtended80::FromDouble(infinity).IsInfinite());
    EXPECT_EQ(FormatExtended(TExtended80::FromDouble(-infinity), u'.'), QStringLiteral("-INF"));
    EXPECT_TRUE(TExtended80::FromDouble(std::nan("")).IsNaN());
    EXPECT_TRUE(std::isnan(TExtended80::FromDouble(std::nan("")).ToDouble()));
    EXPECT_EQ(FormatExtended(TExtended80::FromDouble(std::nan("")), u'.'), QStringLiteral("NAN"));
    // The sign of zero needs signbit, because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(TExtended80::FromDouble(-0.0).ToDouble()));
}

TEST(ExtendedFloat, DoublesConvertExactlyAndRoundToNearestEven)
{
    // The list includes the smallest subnormal double, the smallest normal one and the largest
    // finite one. The extended format has more mantissa bits and a wider exponent range, so each
    // double must come back unchanged.
    for (const double d : {0.1, -1e-300, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                           123456789.125, -0.0}) {
        SCOPED_TRACE(d);
        const TExtended80 x = TExtended80::FromDouble(d);
        EXPECT_EQ(x.ToDouble(), d);
        EXPECT_EQ(std::signbit(x.ToDouble()), std::signbit(d));
    }
    // Builds a positive value from its biased exponent and its mantissa with the leading 1 written
    // out: exponent 0x3FFF with 0x8000000000000000 is 1.0. A double keeps 53 of the 64 mantissa
    // bits, so the low 11 bits decide the rounding and 0x400 is exactly half.
    const auto fromParts = [](int exponent, quint64 mantissa) {
        return TExtended80::FromParts(false, exponent, mantissa).ToDouble();
    };
    EXPECT_EQ(fromParts(0x3FFF, 0x8000000000000001ull), 1.0);                 // below half: down
    EXPECT_EQ(fromParts(0x3FFF, 0x8000000000000400ull), 1.0);                 // tie, even: down
    EXPECT_EQ(fromParts(0x3FFF, 0x8000000000000C00ull), 1.0 + std::ldexp(1.0, -51)); // tie, odd: up
    EXPECT_EQ(fromParts(0x3FFF, 0x8000000000000401ull), 1.0 + std::ldexp(1.0, -52)); // above half
    // Rounding the largest extended value carries it past the double range, and the result is
    // infinity, not the largest double.
    EXPECT_EQ(fromParts(0x7FFE, 0xFFFFFFFFFFFFFFFFull), std::numeric_limits<double>::infinity());
    EXPECT_EQ(fromParts(0x0001, 0x8000000000000000ull), 0.0); // far below the double range
    // Subnormal doubles: 3 * 2^-1074 and the rounding at its last place.
    EXPECT_EQ(fromParts(0x3FFF - 1074 + 1, 0xC000000000000000ull), 3 * 5e-324);
    EXPECT_EQ(fromParts(0x3FFF - 1075, 0x8000000000000000ull), 0.0);   // 2^-1075: tie to zero
    EXPECT_EQ(fromParts(0x3FFF - 1075, 0x8000000000000001ull), 5e-324); // just above the tie

    qint64 whole = 0;
    // -2^63 is a power of two and fits exactly. The two refusals below show the other conditions:
    // the value has to lie within the qint64 range and must have no fraction.
    EXPECT_TRUE(TExtended80::FromInt64(std::numeric_limits<qint64>::min()).ToInt64(whole));
    EXPECT_EQ(whole, std::numeric_limits<qint64>::min());
    EXPECT_FALSE(TExtended80::FromUInt64(std::numeric_limits<quint64>::max()).ToInt64(whole));
    EXPECT_FALSE(TExtended80::FromDouble(0.5).ToInt64(whole));
}

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
// Where the host's long double is the x87 format, its conversions are the reference.
TEST(ExtendedFloat, AgreesWithTheHostExtendedType)
{
    // The fixed seed gives the same sequence on each run, so a failure at index i can be repeated.
    std::mt19937_64 random(20240131);
    for (int i = 0; i < 1000; ++i) {
        // Random bit patterns of finite, normal and subnormal values.
        quint64 mantissa = random();
        // The remainder runs from 0 to 0x7FFE. The exponent 0x7FFF is left out because it marks
        // infinities and NaNs, which have no decimal text to compare.
        int exponent = int(random() % 0x7FFF);
        // This format stores the leading mantissa bit: it must be set in a normal value and clear
        // when the exponent is 0. Random bits without this adjustment would form patterns that are
        // no regular numbers.
        if (exponent != 0)
            mantissa |= quint64(1) << 63;
        else
            mantissa &= ~(quint64(1) << 63);
        const TExtended80 x = TExtended80::FromParts(random() & 1, exponent, mantissa);
        long double host = 0;
        // A long double takes up more than 10 bytes on these platforms, but just the first 10
        // carry the value. The copy here and the comparisons below are limited to them, since the
        // remaining bytes are padding.
        std::memcpy(&host, x.Bytes.data(), 10);

        EXPECT_EQ(x.ToDouble(), double(host)) << i;
        const QString text = FormatExtended(x, u'.');
        const long double parsed = std::strtold(text.toLatin1().constData(), nullptr);
        EXPECT_EQ(std::memcmp(&parsed, x.Bytes.data(), 10), 0) << text.toStdString();

        // Random decimal texts read as the host reads them.
        const QString decimal = QStringLiteral("%1.%2E%3")
                                    .arg(random() % 100000000000ull)
                                    .arg(random() % 1000000000000ull, 12, 10, QLatin1Char('0'))
                                    .arg(int(random() % 9800) - 4900);
        TDecimalParts parts;
        ASSERT_TRUE(ScanDecimal(decimal, TNumberSymbols(), true, parts));
        TExtended80 mine;
        const long double expected = std::strtold(decimal.toLatin1().constData(), nullptr);
        // Overflow shows in two ways, infinity from strtold and false from FromDecimal, so there
        // are no bytes to compare in that case.
        if (std::isinf(expected)) {
            EXPECT_FALSE(TExtended80::FromDecimal(parts, mine)) << decimal.toStdString();
            continue;
        }
        ASSERT_TRUE(TExtended80::FromDecimal(parts, mine)) << decimal.toStdString();
        EXPECT_EQ(std::memcmp(&expected, mine.Bytes.data(), 10), 0) << decimal.toStdString();
    }
}
#endif

// ---------------------------------------------------------------- date-times

TEST(DateTimeValue, DaysBeforeDayZeroKeepTheirTimeOfDay)
{
    struct Case {
        double value;
        QDate date;
        QTime time;
    };
    // The whole part is the day and the size of the fraction is the time, which counts forward on
    // both sides of day zero. So -1.25 is 29 Dec 1899 at 06:00 and -1.75 the same day at 18:00,
    // not times counted back from midnight.
    const Case cases[] = {
        {0.0, QDate(1899, 12, 30), QTime(0, 0)},
        {0.25, QDate(1899, 12, 30), QTime(6, 0)},
        {-1.0, QDate(1899, 12, 29), QTime(0, 0)},
        {-1.25, QDate(1899, 12, 29), QTime(6, 0)},
        {-1.75, QDate(1899, 12, 29), QTime(18, 0)},
        {-693593.5, QDate(1, 1, 1), QTime(12, 0)},
        {2958465.0, QDate(9999, 12, 31), QTime(0, 0)},
        {45322.5, QDate(2024, 1, 31), QTime(12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QDate date;
        QTime time;
        ASSERT_TRUE(DecodeDateTime(c.value, date, time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        // The way back must give exactly the same double, so this is an equality check without a
        // tolerance.
        EXPECT_EQ(EncodeDateTime(c.date, c.time), c.value);
    }
    // The values below stay out of the table because they would not pass its way back: noon of day
    // zero is encoded as 0.5 and not as -0.5, and a rounded time has lost the original fraction.
    QDate date;
    QTime time;
    // -0.5 is half a day after midnight of day 0 as well.
    ASSERT_TRUE(DecodeDateTime(-0.5, date, time));
    EXPECT_EQ(QDateTime(date, time), QDateTime(QDate(1899, 12, 30), QTime(12, 0)));
    // A time that rounds up to midnight belongs to the next day away from day 0.
    ASSERT_TRUE(DecodeDateTime(-1.9999999999, date, time));
    // The missing part is about 9 microseconds, so the time rounds to a full day. The carry moves
    // away from zero: day -1 becomes day -2, 28 Dec 1899, and in the positive case day 1 becomes
    // day 2, 1 Jan 1900.
    EXPECT_EQ(QDateTime(date, time), QDateTime(QDate(1899, 12, 28), QTime(0, 0)));
    ASSERT_TRUE(DecodeDateTime(1.9999999999, date, time));
    EXPECT_EQ(QDateTime(date, time), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    // Valid days run from year 1 to the end of year 9999, in numbers -693593 to 2958465. A day
    // outside that range and a NaN are reported with false.
    EXPECT_FALSE(DecodeDateTime(-693594.5, date, time));
    EXPECT_FALSE(DecodeDateTime(2958466.0, date, time));
    EXPECT_FALSE(DecodeDateTime(std::nan(""), date, time));
}

TEST_F(RecordTest, DatesBeforeDayZeroAreStoredAndShown)
{
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("D"), F::ftDate, false);
    layout.Add(QStringLiteral("T"), F::ftDateTime, false);
    layout.Add(QStringLiteral("S"), F::ftTimeStamp, false);
    TReadDataRecord_Hash record(layout);

    record.Field(0).SetAsText(QStringLiteral("1 Jan 1800"));
    // Dates before day zero are plain negative day numbers; 1 Jan 1800 lies 36522 days before 30
    // Dec 1899.
    EXPECT_EQ(record.Field(0).AsDateTime(), -36522.0);
    EXPECT_EQ(record.Field(0).AsString(), QStringLiteral("1 Jan 1800"));

    record.Field(1).SetAsText(QStringLiteral("29 Dec 1899 18:00:00"));
    EXPECT_EQ(hexText(record.Field(1).Value().toByteArray()),
              QStringLiteral("00 00 00 00 00 00 FC BF")); // -1.75
    EXPECT_EQ(record.Field(1).AsString(), QStringLiteral("29 Dec 1899 18:00:00"));
    // The conversion to calendar parts must apply the rule for negative values as well, or -1.75
    // would come out as another time or day than 29 Dec 18:00.
    const TSQLTimeStamp stamp = record.Field(1).AsSQLTimeStamp();
    EXPECT_EQ(StampText(stamp), QStringLiteral("1899-12-29 18:00:00.000"));

    // The first supported day, given as ISO text. The timestamp column stores its parts, and
    // reading it as a number gives -693593.5, the same pair as in the date-time table.
    record.Field(2).SetAsText(QStringLiteral("0001-01-01 12:00:00"));
    EXPECT_EQ(hexText(record.Field(2).Value().toByteArray()),
              QStringLiteral("01 00 01 00 01 00 0C 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(record.Field(2).AsDateTime(), -693593.5);
}

// ---------------------------------------------------------------- AssignFrom

TEST_F(ExampleLayout, AssignFromCopiesAnotherRecordOfTheLayout)
{
    auto live = LiveRecord({Column("NAME", F::ftWideString), Column("ID", F::ftInteger)},
                           {{QVariant(QStringLiteral("ab")), QVariant(qint64(7))}});
    // Found by name, whatever the order of the columns.
    TReadDataRecord_Hash record(layout);
    record.AssignFrom(*live);
    EXPECT_EQ(hexText(WriteRecord(record)), hexText(hexBytes(kExampleRow)));

    TReadDataRecord_Hash copy(layout);
    // A different value goes in first, so that the equal bytes afterwards show that AssignFrom
    // overwrites a field that is already filled.
    copy.Field(0).SetAsText(QStringLiteral("9"));
    copy.AssignFrom(record);
    EXPECT_EQ(hexText(WriteRecord(copy)), hexText(hexBytes(kExampleRow)));

    // The target's layout decides what is looked up: each of its fields needs a partner of the
    // same name in the source. ID is found and EXTRA is not, so the error names EXTRA.
    TDatasetFieldDefList other;
    other.Add(QStringLiteral("ID"), F::ftInteger, false);
    other.Add(QStringLiteral("EXTRA"), F::ftInteger, false);
    TReadDataRecord_Hash missing(other);
    EXPECT_EQ(ErrorOf([&] { missing.AssignFrom(record); }),
              QStringLiteral("Field[\"EXTRA\"] not found!"));
}

TEST_F(RecordTest, AssignFromANullFieldMakesItNull)
{
    TDatasetFieldDefList layout;
    layout.Add(QStringLiteral("A"), F::ftInteger, false);
    // A field that was just made is NULL, so it can serve as the NULL source without further
    // setting. The target loses both its value and its size.
    TReadDataField_Hash source(&layout.Items(0));
    TReadDataField_Hash target(&layout.Items(0));
    target.SetAsText(QStringLiteral("4"));
    target.AssignFrom(source);
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.ValueSize(), 0);
}

// ---------------------------------------------------------------- live record

TEST_F(RecordTest, LiveFieldsConvertTheSourceValues)
{
    // The milliseconds are set on purpose, to show that the timestamp conversion below keeps them.
    const QDateTime stamp(QDate(2024, 1, 31), QTime(10, 0, 0, 123));
    auto live = LiveRecord(
        {Column("DEC", F::ftFMTBcd), Column("UINT", F::ftLongWord), Column("BIG", F::ftLargeint),
         Column("DAY", F::ftDate), Column("TS", F::ftTimeStamp), Column("MEMO", F::ftWideMemo),
         Column("FLAG", F::ftBoolean), Column("BLOB", F::ftBlob)},
        {{QVariant(QStringLiteral("12345678901234567890.50")), QVariant(qint64(4000000000)),
          QVariant(quint64(18446744073709551615ull)), QVariant(QDate(1899, 12, 29)),
          QVariant(stamp), QVariant(QStringLiteral("ab")), QVariant(true),
          QVariant(QByteArray("\x00\xFF", 2))}});

    // The source delivers the decimal as text, so its 22 digits and the trailing zero reach the
    // BCD value exactly. A double would keep about 16 of them.
    const IReadDataField& dec = *live->Fields(0);
    EXPECT_EQ(dec.AsString(), QStringLiteral("12345678901234567890.50"));
    EXPECT_EQ(BcdToText(dec.AsBCD(), u'.'), QStringLiteral("12345678901234567890.50"));
    EXPECT_EQ(ValueOfField(dec).size(), 34);

    // An unsigned 32-bit column has the value type rftInteger, but 4000000000 is above 2147483647.
    // AsInteger raises and does not wrap to a negative number, while AsLargeInt gives the value.
    const IReadDataField& uint = *live->Fields(1);
    EXPECT_EQ(uint.AsLargeInt(), 4000000000);
    EXPECT_EQ(ErrorOf([&] { uint.AsInteger(); }),
              QStringLiteral("Error field data,source type=rftInteger dest type=rftInteger "
                             "value=\"4000000000\""));

    // The largest unsigned 64-bit number can be had as text or BCD, but no signed 64-bit result
    // can hold it, so AsLargeInt raises. This is the column that makes the copy at the end of the
    // test fail.
    const IReadDataField& big = *live->Fields(2);
    EXPECT_EQ(big.AsString(), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(BcdToText(big.AsBCD(), u'.'), QStringLiteral("18446744073709551615"));
    EXPECT_FALSE(ErrorOf([&] { big.AsLargeInt(); }).isEmpty());

    EXPECT_EQ(live->Fields(3)->AsDateTime(), -1.0);
    EXPECT_EQ(StampText(live->Fields(4)->AsSQLTimeStamp()), QStringLiteral("2024-01-31 10:00:00.123"));
    EXPECT_EQ(hexText(live->Fields(5)->AsBytes()), QStringLiteral("61 00 62 00"));
    EXPECT_EQ(hexText(ValueOfField(*live->Fields(6))), QStringLiteral("01"));
    EXPECT_EQ(hexText(live->Fields(7)->AsBytes()), QStringLiteral("00 FF"));

    // Copied into a stored record and back out as the same bytes.
    TDatasetFieldDefList layout;
    // Takes the column names and types from the live source, so the stored record has one matching
    // field for each column.
    layout.FillFromQuery(live->Source());
    TReadDataRecord_Hash stored(layout);
    ASSERT_FALSE(ErrorOf([&] { stored.Fields(0); }).size() > 0);
    TReadDataRecord_Hash copy(layout);
    // The unsigned value beyond 64 bits signed has no Int64 buffer.
    EXPECT_FALSE(ErrorOf([&] { copy.AssignFrom(*live); }).isEmpty());
}

TEST_F(RecordTest, LiveRecordWritesReadableStoredRecords)
{
    auto live = LiveRecord({Column("DEC", F::ftFMTBcd), Column("DAY", F::ftDate),
                            Column("TS", F::ftTimeStamp), Column("MEMO", F::ftWideMemo),
                            Column("F", F::ftFloat), Column("X", F::ftExtended),
                            Column("L", F::ftLargeint), Column("B", F::ftBytes)},
                           {{QVariant(QStringLiteral("-0.50")), QVariant(QDate(2024, 1, 31)),
                             QVariant(QDateTime(QDate(2024, 1, 31), QTime(10, 0))),
                             QVariant(QStringLiteral("x\u4E2D")), QVariant(0.1), QVariant(2.5),
                             QVariant(qint64(-5)), QVariant(QByteArray("\x01\x02", 2))}});
    // The layout must agree with the live columns in order and type, because loading checks the
    // index and the type of each field and raises on a difference.
    TDatasetFieldDefList layout;
    layout.FillFromQuery(live->Source());
    const QByteArray bytes = WriteRecord(*live);
    TReadDataRecord_Hash stored(layout);
    ReadRecord(stored, bytes);
    // Writing the loaded record again must give the bytes the live record wrote. The checks that
    // follow look at single values, so that an error made in the same way on both sides would
    // still be seen.
    EXPECT_EQ(hexText(WriteRecord(stored)), hexText(bytes));
    EXPECT_EQ(stored.Field(0).AsString(), QStringLiteral("-0.50"));
    EXPECT_EQ(stored.Field(1).AsString(), QStringLiteral("31 Jan 2024"));
    EXPECT_EQ(hexText(stored.Field(2).Value().toByteArray()), QString::fromLatin1(kStamp));
    EXPECT_EQ(stored.Field(3).AsString(), QStringLiteral("x\u4E2D"));
    EXPECT_EQ(stored.Field(4).AsFloat(), 0.1);
    EXPECT_EQ(stored.Field(5).AsString(), QStringLiteral("2.5"));
    EXPECT_EQ(stored.Field(6).AsLargeInt(), -5);
    EXPECT_EQ(hexText(stored.Field(7).AsBytes()), QStringLiteral("01 02"));

    TReadDataRecord_Hash assigned(layout);
    // The copy through AssignFrom has to agree with the way through the stream, byte for byte.
    assigned.AssignFrom(*live);
    EXPECT_EQ(hexText(WriteRecord(assigned)), hexText(bytes));
}

TEST_F(RecordTest, LiveFieldRulesAndMessages)
{
    auto live = LiveRecord({Column("G", F::ftGuid), Column("S", F::ftString), Column("M", F::ftMemo),
                            Column("B", F::ftBlob), Column("V", F::ftVarBytes), Column("I", F::ftInteger)},
                           {{QVariant(QStringLiteral("{1}")), QVariant(QStringLiteral("")), QVariant(QStringLiteral("m")),
                             QVariant(QByteArray()), QVariant(QByteArray()), QVariant(qint64(0))}});
    // The live field can show a GUID as text, since the source delivers it that way, but it has no
    // value type. DataType() raises, and so does ValueOfField, which needs a type to choose the
    // buffer layout.
    EXPECT_EQ(ErrorOf([&] { live->Fields(0)->DataType(); }),
              QStringLiteral("Can't convert field type  field name=G field type=ftGuid"));
    EXPECT_EQ(live->Fields(0)->AsString(), QStringLiteral("{1}"));
    EXPECT_EQ(ErrorOf([&] { ValueOfField(*live->Fields(0)); }),
              QStringLiteral("Can't convert field type  field name=G field type=ftGuid"));
    EXPECT_FALSE(live->Fields(1)->HasData()); // empty text
    EXPECT_TRUE(live->Fields(2)->HasData());
    EXPECT_TRUE(live->Fields(2)->IsBlob()); // a memo is a large object
    EXPECT_FALSE(live->Fields(1)->IsBlob());
    EXPECT_FALSE(live->Fields(3)->HasData()); // a large object of size 0
    EXPECT_FALSE(live->Fields(4)->HasData()); // empty bytes
    EXPECT_TRUE(live->Fields(5)->HasData());  // 0 is data
    // Lookup by name ignores case here as well and gives null for an unknown name, as in the
    // stored record.
    EXPECT_EQ(live->FieldByName(QStringLiteral("m")), live->Fields(2));
    EXPECT_EQ(live->FieldByName(QStringLiteral("nope")), nullptr);

    // The source has six columns, so 6 is the first index out of range. The constructor itself
    // raises, and no field without a column can come about.
    EXPECT_EQ(ErrorOf([&] { TReadDataField_DataSet(live->Source(), 6, nullptr); }),
              QStringLiteral("not found field,filed index=\"6\""));

    // When a metadata list is given, each column has to be found in it. Column "a" matches the
    // entry "A" regardless of case, "B" has no entry, and the constructor raises.
    auto metadata = std::make_unique<TFieldMetadataList>();
    metadata->Add(std::make_unique<TFieldMetadata>(QStringLiteral("A"), QStringLiteral("int"), true, 10, -1, 0));
    auto source = std::make_unique<MemoryRows>(std::vector<TRowColumn>{Column("a", F::ftInteger), Column("B", F::ftInteger)},
                                               std::vector<std::vector<QVariant>>{});
    EXPECT_EQ(ErrorOf([&] { TReadDataRecord_DataSet(std::move(source), std::move(metadata)); }),
              QStringLiteral("TFieldMetadata[\"B\"] not found!"));

    // The list is moved into the record, so the record has to stay alive while a field's
    // Metadata() pointer is in use. The source has no rows: binding the metadata needs just the
    // columns.
    auto bound = std::make_unique<TFieldMetadataList>();
    bound->Add(std::make_unique<TFieldMetadata>(QStringLiteral("A"), QStringLiteral("int"), true, 10, -1, 0));
    TReadDataRecord_DataSet record(std::make_unique<MemoryRows>(std::vector<TRowColumn>{Column("a", F::ftInteger)},
                                                                std::vector<std::vector<QVariant>>{}),
                                   std::move(bound));
    // Fields() gives the general interface, while Metadata() belongs to the live field type, so
    // the pointer is cast and checked first.
    const auto* field = dynamic_cast<const TReadDataField_DataSet*>(record.Fields(0));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->Metadata(), nullptr);
    EXPECT_EQ(field->Metadata()->GetTypeName(), QStringLiteral("int"));
}

// ---------------------------------------------------------------- SqlLiteral, HexText

class LiteralTest : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        layout.Add(QStringLiteral("S"), F::ftWideString, false);
        layout.Add(QStringLiteral("D"), F::ftDateTime, false);
        layout.Add(QStringLiteral("B"), F::ftBlob, false);
        layout.Add(QStringLiteral("N"), F::ftFloat, false);
        layout.Add(QStringLiteral("C"), F::ftFMTBcd, false);
        layout.Add(QStringLiteral("L"), F::ftBoolean, false);
        layout.Add(QStringLiteral("I"), F::ftLargeint, false);
        // The record is made after the columns were added, because it gets its fields from the
        // layout as it is at that moment. The values are set under the C locale, which matters for
        // the test that switches to German later.
        record = std::make_unique<TReadDataRecord_Hash>(layout);
        record->Field(0).SetAsText(QStringLiteral("It's"));
        record->Field(1).SetAsText(QStringLiteral("31 Jan 2024 10:00:00"));
        record->Field(2).SetValueBuffer(hexBytes("0A FF"));
        record->Field(3).SetAsText(QStringLiteral("2.5"));
        record->Field(4).SetAsText(QStringLiteral("-12.50"));
        record->Field(5).SetAsText(QStringLiteral("True"));
        record->Field(6).SetAsText(QStringLiteral("-9007199254740993"));
    }
    void TearDown() override
    {
        // The literal builder is shared by the whole process. It is taken out here so that a
        // builder set by one test does not quote the texts of the next; then the base class
        // restores its own settings.
        SetSqlTextLiteralBuilder(nullptr);
        RecordTest::TearDown();
    }
    TDatasetFieldDefList layout;
    std::unique_ptr<TReadDataRecord_Hash> record;
};

TEST_F(LiteralTest, ValuesBecomeLiteralsOfTheKind)
{
    // The kind number selects the form of the literal, while the date text inside it stays the
    // same. Kind 3 has no form for a date-time and gives an empty text, so a caller has to check
    // for that before building a statement.
    const TReadDataField_Hash& date = record->Field(1);
    EXPECT_EQ(SqlLiteral(date, 2), QStringLiteral("to_date('2024-01-31 10:00:00','yyyy-mm-dd hh24:mi:ss')"));
    EXPECT_EQ(SqlLiteral(date, 1), QStringLiteral("str_to_date('2024-01-31 10:00:00','%Y-%m-%d %H:%i:%s')"));
    EXPECT_EQ(SqlLiteral(date, 4), QStringLiteral("format('2024-01-31 10:00:00','yyyy-mm-dd HH:mm:ss')"));
    EXPECT_EQ(SqlLiteral(date, 5), QStringLiteral("CONVERT(datetime,'2024-01-31 10:00:00')"));
    EXPECT_EQ(SqlLiteral(date, 6), QStringLiteral("CAST('2024-01-31 10:00:00' AS timestamp)"));
    EXPECT_EQ(SqlLiteral(date, 8), QStringLiteral("'2024-01-31 10:00:00'"));
    EXPECT_EQ(SqlLiteral(date, 3), QString());

    // Bytes are written as hex digits in the wrapping of the kind. Kind 1 gives an empty text here
    // although it has a form for dates, so support differs by value type as well as by kind.
    const TReadDataField_Hash& bytes = record->Field(2);
    EXPECT_EQ(SqlLiteral(bytes, 2), QStringLiteral("HEXTORAW('0AFF')"));
    EXPECT_EQ(SqlLiteral(bytes, 1), QString());
    EXPECT_EQ(SqlLiteral(bytes, 6), QStringLiteral("decode('0AFF','hex')"));
    EXPECT_EQ(SqlLiteral(bytes, 8), QStringLiteral("X'0AFF'"));

    EXPECT_EQ(SqlLiteral(record->Field(3), 2), QStringLiteral("2.5"));
    EXPECT_EQ(SqlLiteral(record->Field(4), 2), QStringLiteral("-12.50"));
    EXPECT_EQ(SqlLiteral(record->Field(5), 2), QStringLiteral("True"));
    EXPECT_EQ(SqlLiteral(record->Field(6), 2), QStringLiteral("-9007199254740993"));

    // Without a builder a text is quoted in the standard way; with one, by the builder.
    EXPECT_EQ(SqlLiteral(record->Field(0), 2), QStringLiteral("'It''s'"));
    // The builder receives the kind and the bare text, without quotes and with the apostrophe not
    // doubled. Whatever it returns is used as the literal, so quoting is entirely its task.
    SetSqlTextLiteralBuilder([](int kind, const QString& text) {
        return QStringLiteral("<%1:%2>").arg(kind).arg(text);
    });
    EXPECT_EQ(SqlLiteral(record->Field(0), 1), QStringLiteral("<1:It's>"));

    // This comes last because it empties the record. NULL is decided before the value type and the
    // kind matter: even kind 255 gives NULL, and so does the text field although a builder is
    // still set.
    for (int i = 0; i < layout.Count(); ++i) {
        record->Field(i).SetNull();
        for (int kind : {1, 2, 4, 5, 6, 8, 255})
            EXPECT_EQ(SqlLiteral(record->Field(i), kind), QStringLiteral("NULL"));
    }
}

// AsString follows the locale and shows "2,5", but in a statement the comma would split the number
// into two values. SqlLiteral therefore writes a point for both the float and the BCD column.
TEST_F(LiteralTest, NumbersInStatementsIgnoreTheLocaleDecimalComma)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(record->Field(3).AsString(), QStringLiteral("2,5"));
    EXPECT_EQ(SqlLiteral(record->Field(3), 2), QStringLiteral("2.5"));
    EXPECT_EQ(SqlLiteral(record->Field(4), 2), QStringLiteral("-12.50"));
}

TEST(HexText, TwoUpperCaseDigitsPerByte)
{
    // The input has a lower-case "7b" and the output "7B", so the letters come from the formatting
    // and not from the source text. Zero bytes keep both digits, and empty input gives an empty
    // text.
    EXPECT_EQ(HexText(hexBytes("0A FF 00 7b")), QStringLiteral("0AFF007B"));
    EXPECT_EQ(HexText(QByteArray()), QString());
}

// ---------------------------------------------------------------- general float format

TEST(NumberText, GeneralFloatFormat)
{
    // Digits are the shortest that read back to the same double, so 1.0 / 3 has 16 of them. The
    // plain form is used up to 15 digits before the point and down to 0.00001; beyond that comes
    // the exponent form: 1e14 is written out, 1e15 becomes "1E15" and 0.000001 becomes "1E-6".
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},          {1.0, "1"},           {-2.5, "-2.5"},
        {0.1, "0.1"},        {1.0 / 3, "0.3333333333333333"},
        {1e14, "100000000000000"}, {1e15, "1E15"}, {123456789012345.6, "123456789012345.6"},
        {0.00001, "0.00001"}, {0.000001, "1E-6"}, {1.5e-7, "1.5E-7"},
        {-1.7976931348623157e308, "-1.7976931348623157E308"}, {5e-324, "5E-324"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatFloat(value, u'.'), QString::fromLatin1(text)) << value;
    // The separator comes from the argument, not from the locale, so callers that need a fixed
    // form can pass a point.
    EXPECT_EQ(FormatFloat(-0.5, u','), QStringLiteral("-0,5"));
}

} // namespace
