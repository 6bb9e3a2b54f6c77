// The metadata model: field-type mappings, class frames and the stream forms of field,
// layout and index descriptions against hand-written bytes, damaged input, filling
// from a catalogue answer, and the index rules.
#include "data/ClassFrames.h"
#include "data/DatasetFieldDef.h"
#include "data/FieldMetadata.h"
#include "data/FieldTypes.h"
#include "data/IndexMetadata.h"
#include "data/RowSource.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TStringResourceManager.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace kelvane {
namespace {

using test::hexBytes;
using test::hexText;

// Class ids in their binary layout, as they appear in files.
constexpr const char* kFieldListId = "EB D2 90 A1 12 0D 80 4E 93 90 4C 5E 64 E7 68 BF";
// The bytes follow the GUID's binary layout, where the first three groups are stored low byte
// first. The layout id, the index id and the others can therefore not be compared by eye with a
// printed GUID.
constexpr const char* kFieldDefListId = "05 DC EE 67 0B 21 62 46 A9 A3 45 30 CD 5F FD 89";
// In text form this is {0A6E0F71-C724-43F2-9D21-634218053875}: 71 0F 6E 0A is the first group
// reversed, and the last eight bytes keep their order. CreateByClassId is given the same id as a
// QUuid further down.
constexpr const char* kIndexId = "71 0F 6E 0A 24 C7 F2 43 9D 21 63 42 18 05 38 75";
constexpr const char* kIndexListId = "F4 3A EF 47 21 55 78 49 99 40 30 90 E6 74 D7 D8";

// Takes a std::string because most inputs are joined from constants. The fragments carry their own
// leading or trailing blank, so the bytes stay separated after joining.
QByteArray Hex(const std::string& hex)
{
    return hexBytes(hex.c_str());
}

// Writes through a StreamWriter into bytes.
QByteArray Written(const std::function<void(StreamWriter&)>& write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in an inner scope and is flushed there, so nothing is left in it when
        // the bytes are returned.
        StreamWriter writer(buffer);
        write(writer);
        writer.flush();
    }
    return bytes;
}

// Reads `bytes` with `read`; answers the message of the error raised, empty when none.
QString ReadError(const QByteArray& bytes, const std::function<void(StreamReader&)>& read)
{
    // QBuffer takes a pointer to a non-const array, so the const input is copied. The copy must
    // outlive the reader.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    StreamReader reader(buffer);
    // Only EKelvaneError is turned into text. An exception of another kind leaves this function
    // and fails the test that called it.
    try {
        read(reader);
    } catch (const EKelvaneError& e) {
        return e.message();
    }
    // Success and an error with an empty message look the same to the caller, so expected errors
    // are compared with their full text.
    return QString();
}

// For input that must be readable. ASSERT_TRUE returns from this helper only, so after a failure
// the calling test goes on with whatever its variables held before.
void Read(const QByteArray& bytes, const std::function<void(StreamReader&)>& read)
{
    const QString error = ReadError(bytes, read);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

// The catalogue text of common error 100, as start-up provides it.
class MetadataStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hook answers the template with placeholders for class name, allowed versions and
        // version read. Without it the version errors could not be compared with their complete
        // text; numbers other than 100 get an empty string.
        SetCommonErrorTextHook([](int number) {
            return number == 100 ? QStringLiteral("Stream version error,class name=\"%s\","
                                                  "allow version=[%s],read version=%d")
                                 : QString();
        });
    }
    // Removes the hook again, so that the text of one test does not carry over into tests that do
    // not use this fixture.
    void TearDown() override { SetCommonErrorTextHook(nullptr); }
};

// ---------------------------------------------------------------- field types

TEST(FieldTypeMapping, EveryDataAccessTypeMapsAsTheTableSays)
{
    using R = TReadDataFieldType;
    // The index is the ordinal of the data access type. For example, ordinal 3 (ftInteger) gives
    // rftInteger and ordinal 24 (ftWideString) gives rftString. A new type must be entered at its
    // own ordinal, or the later entries shift.
    const R expected[kFieldTypeCount] = {
        R::rftString,   R::rftString,   R::rftInteger,   R::rftInteger,  R::rftInteger, // 0-4
        R::rftBoolean,  R::rftFloat,    R::rftFloat,     R::rftBCD,      R::rftDate,    // 5-9
        R::rftTime,     R::rftDateTime, R::rftBytes,     R::rftBytes,    R::rftInteger, // 10-14
        R::rftBlob,     R::rftMemo,     R::rftBlob,      R::rftMemo,     R::rftUnknown, // 15-19
        R::rftUnknown,  R::rftBlob,     R::rftUnknown,   R::rftString,   R::rftString,  // 20-24
        R::rftInt64,    R::rftUnknown,  R::rftUnknown,   R::rftUnknown,  R::rftUnknown, // 25-29
        R::rftBlob,     R::rftMemo,     R::rftUnknown,   R::rftUnknown,  R::rftUnknown, // 30-34
        R::rftUnknown,  R::rttTimeStamp, R::rftBCD,      R::rftString,   R::rftMemo,    // 35-39
        R::rttTimeStamp, R::rttTimeStamp, R::rftInteger, R::rftInteger,  R::rftInteger, // 40-44
        R::rftExtended, R::rftUnknown,  R::rftUnknown,   R::rftBlob,                    // 45-48
    };
    for (int i = 0; i < kFieldTypeCount; ++i) {
        const auto type = TFieldType(i);
        EXPECT_EQ(ToReadDataFieldType(type), expected[i]) << FieldTypeName(type).toStdString();
        // Only the low 7 bits take part.
        EXPECT_EQ(ToReadDataFieldType(TFieldType(i + 128)), expected[i]) << i;
    }
    // 49 is the first ordinal behind the table and 127 the highest that seven bits can hold. Both
    // must answer rftUnknown and not reach past the table's end.
    EXPECT_EQ(ToReadDataFieldType(TFieldType(49)), R::rftUnknown);
    EXPECT_EQ(ToReadDataFieldType(TFieldType(127)), R::rftUnknown);
}

// The way back is a choice of one representative. Ordinals 23, 24 and 38 all become rftString, but
// rftString goes back to ftString only.
TEST(FieldTypeMapping, FieldTypesGoBackToTheirDataAccessTypes)
{
    using F = TFieldType;
    // Indexed by the ordinal of the TReadDataFieldType, 0 to 14, so the order of the entries
    // follows that enumeration.
    const F expected[kReadDataFieldTypeCount] = {
        F::ftUnknown, F::ftString, F::ftInteger, F::ftExtended, F::ftLargeint,
        F::ftBoolean, F::ftFloat,  F::ftBCD,     F::ftDate,     F::ftTime,
        F::ftDateTime, F::ftTimeStamp, F::ftBytes, F::ftMemo,   F::ftBlob,
    };
    for (int i = 0; i < kReadDataFieldTypeCount; ++i) {
        const auto type = TReadDataFieldType(i);
        EXPECT_EQ(ToDataAccessFieldType(type), expected[i])
            << ReadDataFieldTypeName(type).toStdString();
        // Every known field type survives the round trip.
        if (i > 0) {
            // The identity holds only in this direction, starting from the smaller enumeration.
            // Entry 0 maps to ftUnknown and is left out of the round trip.
            EXPECT_EQ(ToReadDataFieldType(ToDataAccessFieldType(type)), type);
        }
    }
    // 15 is one past the last entry and falls back to ftUnknown.
    EXPECT_EQ(ToDataAccessFieldType(TReadDataFieldType(15)), F::ftUnknown);
}

TEST(FieldTypeMapping, NamesAreTheKeysOfTheTables)
{
    EXPECT_EQ(FieldTypeName(TFieldType::ftFMTBcd), "ftFMTBcd");
    EXPECT_EQ(FieldTypeName(TFieldType::ftStream), "ftStream");
    // An ordinal without a table entry gives an empty name and raises nothing.
    EXPECT_EQ(FieldTypeName(TFieldType(49)), "");
    EXPECT_EQ(ReadDataFieldTypeName(TReadDataFieldType::rttTimeStamp), "rttTimeStamp");
    EXPECT_EQ(ReadDataFieldTypeName(TReadDataFieldType::rftBlob), "rftBlob");
    EXPECT_EQ(ReadDataFieldTypeName(TReadDataFieldType(15)), "");
    TFieldType type = TFieldType::ftUnknown;
    // The lookup ignores case; the key in the table is spelled ftWideMemo.
    ASSERT_TRUE(FieldTypeFromName("FTWIDEMEMO", type));
    EXPECT_EQ(type, TFieldType::ftWideMemo);
    for (int i = 0; i < kFieldTypeCount; ++i) {
        // Going from ordinal to name and back also shows that no two types share a name: with a
        // duplicate, one of the two would come back as the other's ordinal.
        ASSERT_TRUE(FieldTypeFromName(FieldTypeName(TFieldType(i)), type));
        EXPECT_EQ(int(type), i);
    }
    EXPECT_FALSE(FieldTypeFromName("ftNothing", type));
}

// ---------------------------------------------------------------- encoding and frames

struct IntegerCase {
    qint32 value;
    // The expected encoding as hex text: a tag byte followed by the value, low byte first.
    const char* bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the value when a case fails.
// Without it the struct would be shown as raw bytes.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << c.value;
}

class StreamIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(StreamIntegerTest, WrittenAndReadAsDocumented)
{
    const IntegerCase& c = GetParam();
    // Both sides go through hexText, so a mismatch is reported as readable hex and the expected
    // text may be spaced freely by hexBytes.
    EXPECT_EQ(hexText(Written([&](StreamWriter& w) { w.writeInteger(c.value); })),
              hexText(hexBytes(c.bytes)));
    qint32 read = 0;
    Read(hexBytes(c.bytes), [&](StreamReader& r) { read = r.readInteger(); });
    EXPECT_EQ(read, c.value);
}

// The tag gives the width: 02 for one byte, 03 for two, 04 for four, and the smallest fitting
// width is used. 1973 is 0x07B5 and becomes 03 B5 07; 100000 is 0x000186A0 and becomes 04 A0 86 01
// 00. 1973 and 1981 are the marks that open and close a class frame.
INSTANTIATE_TEST_SUITE_P(Values, StreamIntegerTest,
                         testing::Values(IntegerCase{1, "02 01"}, IntegerCase{-1, "02 FF"},
                                         IntegerCase{1973, "03 B5 07"},
                                         IntegerCase{1981, "03 BD 07"},
                                         IntegerCase{300, "03 2C 01"},
                                         IntegerCase{100000, "04 A0 86 01 00"}));

TEST(ClassFrames, HeaderIsMarkAndIdInBinaryLayout)
{
    const QByteArray bytes = Written([](StreamWriter& w) {
        // The frame is the integer 1973, the sixteen id bytes without a tag, then the content, and
        // at the end the integer 1981. Here the content is empty.
        WriteClassHeader(ClassId::DatasetFieldDefList, w);
        WriteClassEnd(w);
    });
    EXPECT_EQ(hexText(bytes), hexText(Hex(std::string("03 B5 07 ") + kFieldDefListId + " 03 BD 07")));
}

TEST(ClassFrames, ReadClassHeaderRejectsWrongMarkOrId)
{
    const QByteArray good = Hex(std::string("03 B5 07 ") + kFieldListId);
    Read(good, [](StreamReader& r) { ReadClassHeader(ClassId::FieldMetadataList, r); });
    // The mark is right and the id belongs to another class. The message is the same as for a
    // wrong mark, so the text alone does not tell the two apart.
    EXPECT_EQ(ReadError(good, [](StreamReader& r) { ReadClassHeader(ClassId::IndexMetadata, r); }),
              "read stream class type error!");
    // A wrong mark stops before the id: the reader has consumed only the integer.
    qint64 consumed = -1;
    // B6 07 is 1974, one more than the opening mark, followed by the id that is asked for. Only
    // the mark can be the cause of the error.
    EXPECT_EQ(ReadError(Hex(std::string("03 B6 07 ") + kFieldListId),
                        [&](StreamReader& r) {
                            // The position has to be taken inside the callback, because the reader
                            // is local to ReadError. The bare throw passes the same exception on,
                            // so ReadError still sees its message.
                            try {
                                ReadClassHeader(ClassId::FieldMetadataList, r);
                            } catch (...) {
                                consumed = r.consumed();
                                throw;
                            }
                        }),
              "read stream class type error!");
    // Three bytes are the tag and the two value bytes; the sixteen id bytes are untouched. The
    // start value -1 would show that the handler was never entered.
    EXPECT_EQ(consumed, 3);
}

TEST(ClassFrames, TestClassHeaderProbesWithoutRaising)
{
    const QByteArray good = Hex(std::string("03 B5 07 ") + kIndexId);
    bool result = false;
    Read(good, [&](StreamReader& r) { result = TestClassHeader(ClassId::IndexMetadata, r); });
    EXPECT_TRUE(result);
    // The variable still holds true from the probe before, so a false here comes from this call.
    Read(good, [&](StreamReader& r) { result = TestClassHeader(ClassId::IndexMetadataList, r); });
    EXPECT_FALSE(result);

    qint64 consumed = -1;
    // 02 01 is a well-formed integer, 1, but not the mark. It takes two bytes, which is the
    // position checked below.
    Read(Hex(std::string("02 01 ") + kIndexId), [&](StreamReader& r) {
        result = TestClassHeader(ClassId::IndexMetadata, r);
        consumed = r.consumed();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(consumed, 2) << "the id is not read after a wrong mark";

    // Something that is no header at all, and a file too short for one.
    Read(hexBytes("50 4B 03 04"), [&](StreamReader& r) {
        // 0x50 is no integer tag, so the failure arises while reading the mark itself. Read
        // reports any EKelvaneError as a test failure, so the probe must answer false without
        // letting the error out.
        result = TestClassHeader(ClassId::IndexMetadata, r);
    });
    EXPECT_FALSE(result);
    // The mark is right, but only two of the sixteen id bytes follow. The early end of the data
    // must also lead to false.
    Read(hexBytes("03 B5 07 71 0F"), [&](StreamReader& r) {
        result = TestClassHeader(ClassId::IndexMetadata, r);
    });
    EXPECT_FALSE(result);
}

TEST(ClassFrames, ReadClassEndNamesTheClass)
{
    Read(hexBytes("03 BD 07"), [](StreamReader& r) { ReadClassEnd(r, "X"); });
    // BC 07 is 1980, one less than the closing mark. The name passed in serves the message only;
    // nothing in the stream is compared with it.
    EXPECT_EQ(ReadError(hexBytes("03 BC 07"), [](StreamReader& r) { ReadClassEnd(r, "TErrGroup"); }),
              "read stream class end error!class=TErrGroup");
}

TEST(ClassFrames, CreateByClassIdMakesTheLayoutListAndRefusesUnknownIds)
{
    // The result is known only as an IStreamObject, owned by the caller. Code that needs the
    // concrete class has to cast, as the dispatch test for the layout list does.
    const std::unique_ptr<IStreamObject> object = CreateByClassId(ClassId::DatasetFieldDefList);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassName(), "TDatasetFieldDefList");
    EXPECT_NE(dynamic_cast<TDatasetFieldDefList*>(object.get()), nullptr);

    try {
        // This is the index id, which has no factory here: an index is created by its list through
        // NewIndex, not by dispatch on the id.
        CreateByClassId(QUuid("{0a6e0f71-c724-43f2-9d21-634218053875}"));
        FAIL() << "an id without a factory must raise";
    } catch (const EKelvaneError& e) {
        // The id appears in upper case and in braces, however the caller spelled it.
        EXPECT_EQ(e.message(), "Unkown class id,id={0A6E0F71-C724-43F2-9D21-634218053875}");
    }
}

TEST(ClassFrames, RegisteredFactoryIsUsedAtDispatch)
{
    // An id of its own, used nowhere else in these tests, so the registration cannot change the
    // outcome of the test for unknown ids.
    const QUuid id("{5D0C6A8E-1B2F-4C3D-8E9F-A0B1C2D3E4F5}");
    // The factory is a callable that hands over a new object with each call, and ownership passes
    // to the caller of CreateByClassId.
    RegisterStreamClass(id, [] { return std::make_unique<IIndexMetadata>(); });
    EXPECT_EQ(CreateByClassId(id)->ClassName(), "IIndexMetadata");
}

// ---------------------------------------------------------------- TFieldMetadataList

TEST_F(MetadataStreamTest, EmptyFieldListForm)
{
    TFieldMetadataList list;
    // 02 00 is the item count and follows the id directly. This form carries no version number,
    // unlike the layout list, which has 02 01 between id and count.
    const QByteArray expected = Hex(std::string("03 B5 07 ") + kFieldListId + " 02 00 03 BD 07");
    EXPECT_EQ(hexText(Written([&](StreamWriter& w) { list.saveToStream(w); })), hexText(expected));
}

// One column ID of type int, NOT NULL, precision 10, length 300, scale 2: the item
// carries precision before length.
const std::string kOneFieldList = std::string("03 B5 07 ") + kFieldListId +
                                  " 02 01"
                                  " 06 02 49 44"    // Name "ID"
                                  " 06 03 69 6E 74" // TypeName "int"
                                  " 09"             // NotNull
                                  " 02 0A"          // Precision 10
                                  " 03 2C 01"       // Length 300
                                  " 02 02"          // Scale 2
                                  " 03 BD 07";

TEST_F(MetadataStreamTest, OneFieldListWrittenByteExact)
{
    TFieldMetadataList list;
    // The constructor takes precision, length and scale in that order, the same as in the stream.
    // The three values differ, so a swap would show up in the bytes.
    list.Add(std::make_unique<TFieldMetadata>("ID", "int", true, 10, 300, 2));
    EXPECT_EQ(hexText(Written([&](StreamWriter& w) { list.saveToStream(w); })),
              hexText(Hex(kOneFieldList)));
}

TEST_F(MetadataStreamTest, OneFieldListReadFromBytes)
{
    TFieldMetadataList list;
    // A leftover item whose values all differ from the expected ones, to show that loading clears
    // the list first.
    list.Add(std::make_unique<TFieldMetadata>("old", "x", false, 1, 1, 1));
    // With false, loadFromStream reads and checks the class header itself. With true it expects
    // that the caller has already consumed it.
    Read(Hex(kOneFieldList), [&](StreamReader& r) { list.loadFromStream(r, false); });
    ASSERT_EQ(list.Count(), 1) << "loading replaces what the list held";
    // The list keeps ownership; the reference is valid only as long as the item stays in the list.
    const IFieldMetadata& item = *list.Items(0);
    EXPECT_EQ(item.GetName(), "ID");
    EXPECT_EQ(item.GetTypeName(), "int");
    EXPECT_TRUE(item.GetNotNull());
    EXPECT_EQ(item.GetPrecision(), 10);
    EXPECT_EQ(item.GetLength(), 300);
    EXPECT_EQ(item.GetScale(), 2);
}

TEST_F(MetadataStreamTest, FieldListAfterDispatchOnItsId)
{
    TFieldMetadataList list;
    Read(Hex(kOneFieldList), [&](StreamReader& r) {
        // ReadClassId consumes the opening mark and the id. The load must then be told so with
        // true, or it would look for a second header where the item count stands.
        ASSERT_EQ(ReadClassId(r), ClassId::FieldMetadataList);
        list.loadFromStream(r, true);
    });
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(MetadataStreamTest, BooleanByteOtherThanTrueReadsFalse)
{
    std::string bytes = kOneFieldList;
    // Finds the NotNull flag, since the class id contains no byte 09. Old and new text have the
    // same length, so the rest of the bytes stay in place.
    bytes.replace(bytes.find(" 09 "), 4, " 05 ");
    TFieldMetadataList list;
    Read(Hex(bytes), [&](StreamReader& r) { list.loadFromStream(r, false); });
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Items(0)->GetNotNull());
    EXPECT_EQ(list.Items(0)->GetPrecision(), 10) << "the byte is consumed as the flag";
}

struct DamageCase {
    const char* name;
    std::string bytes;
    const char* message;
    // How many items the list holds after the error: those that were read completely before the
    // damage.
    int itemsKept;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

// The stream fixture already derives from testing::Test. WithParamInterface adds only the
// parameter, whereas TestWithParam would bring in a second Test base.
class DamagedFieldListTest : public MetadataStreamTest,
                             public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFieldListTest, RaisesTheDocumentedMessage)
{
    TFieldMetadataList list;
    EXPECT_EQ(ReadError(Hex(GetParam().bytes),
                        [&](StreamReader& r) { list.loadFromStream(r, false); }),
              GetParam().message);
    // Loading is not undone on an error. Complete items stay in the list, while the item in which
    // the error occurred is not added.
    EXPECT_EQ(list.Count(), GetParam().itemsKept);
}

// Mark and id without the count, so that a case can put something wrong in the count's place.
const std::string kFieldListStart = std::string("03 B5 07 ") + kFieldListId;
// The numbers stand in stream order: precision 1, length 2, scale 3. The string form is tag 06,
// one length byte and the characters, so 06 01 41 is "A".
const std::string kItemAB = " 06 01 41 06 01 42 08 02 01 02 02 02 03"; // A, B, nullable, 1, 2, 3

// The kept counts follow from the position of the damage. A wrong closing mark (BE 07 is 1982)
// comes after the item, so 1 remains; 06 01 31 is the string "1" in the count's place, so nothing
// is read yet. In EndsInsideSecondItem the string announces five characters and one is there. The
// case name becomes part of the test name and may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFieldListTest,
    testing::Values(
        DamageCase{"WrongMark", std::string("03 B4 07 ") + kFieldListId + " 02 00 03 BD 07",
                   "read stream class type error!", 0},
        DamageCase{"WrongId", std::string("03 B5 07 ") + kFieldDefListId + " 02 00 03 BD 07",
                   "read stream class type error!", 0},
        DamageCase{"WrongEnd", kFieldListStart + " 02 01" + kItemAB + " 03 BE 07",
                   "read stream class end error!class=TFieldMetadataList", 1},
        DamageCase{"WrongStringTag", kFieldListStart + " 02 01 07 01 41 06 01 42 08 02 01 02 02 02 03",
                   "Invalid property value", 0},
        DamageCase{"WrongIntegerTag", kFieldListStart + " 06 01 31", "Invalid property value", 0},
        DamageCase{"EndsInsideSecondItem", kFieldListStart + " 02 02" + kItemAB + " 06 05 41",
                   "Stream read error", 1},
        DamageCase{"EndsBeforeEndMark", kFieldListStart + " 02 01" + kItemAB, "Stream read error",
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldMetadataList, FindCloneAndText)
{
    TFieldMetadataList list;
    list.Add(std::make_unique<TFieldMetadata>("Id", "int", true, 11, -1, 0));
    list.Add(nullptr);
    list.Add(std::make_unique<TFieldMetadata>("Name", "varchar", false, -1, 50, -1));
    ASSERT_EQ(list.Count(), 2) << "a missing item is ignored";
    // The whole name must match, without regard to case: "NAME" finds "Name", while the beginning
    // "Nam" finds nothing and gives a null pointer.
    EXPECT_EQ(list.FindByName("NAME"), list.Items(1));
    EXPECT_EQ(list.FindByName("Nam"), nullptr);
    // After the ignored null the list has items 0 and 1, so index 2 is the first invalid one.
    EXPECT_THROW(list.Items(2), EListError);

    // Each item is one line of tab-separated pairs and ends with CR LF, the last one too. A size
    // of -1, meaning unknown, is printed as it is.
    EXPECT_EQ(list.ToString(),
              "fieldname=Id\ttype=int\tlength=-1\tprecision=11\tscale=0\tnotNull=True\r\n"
              "fieldname=Name\ttype=varchar\tlength=50\tprecision=-1\tscale=-1\tnotNull=False\r\n");
    EXPECT_EQ(TFieldMetadataList().ToString(), "");

    // The clone owns new items. Changing the original afterwards must not reach the copy.
    const std::unique_ptr<TFieldMetadataList> copy = list.Clone();
    ASSERT_EQ(copy->Count(), 2);
    EXPECT_NE(copy->Items(0), list.Items(0));
    list.Items(0)->SetName("Changed");
    EXPECT_EQ(copy->Items(0)->GetName(), "Id");
    // section with start 1 drops the first line, which now differs by the changed name, and
    // compares all that follows.
    EXPECT_EQ(copy->ToString().section("\r\n", 1), list.ToString().section("\r\n", 1));
}

TEST(FieldMetadataList, NewItemState)
{
    TFieldMetadata item("a", "b", false, 1, 2, 3);
    // The constructor arguments all differ from the state after Reset, so a forgotten member would
    // be noticed. NotNull becomes true here, whereas Required of a TDatasetFieldDef becomes false.
    item.Reset();
    EXPECT_EQ(item.GetName(), "");
    EXPECT_EQ(item.GetTypeName(), "");
    EXPECT_TRUE(item.GetNotNull());
    EXPECT_EQ(item.GetPrecision(), 0);
    EXPECT_EQ(item.GetLength(), 0);
    EXPECT_EQ(item.GetScale(), 0);
}

// ---------------------------------------------------------------- filling from rows

// Rows with named columns held in memory; a null QVariant is NULL.
class MemoryRows : public IRowSource {
public:
    // Only the column names are set; the other members of TRowColumn keep their defaults. The
    // number of values in a row must match the number of names, as Value looks up by position.
    MemoryRows(QStringList names, std::vector<std::vector<QVariant>> rows, bool open = true)
        : m_rows(std::move(rows)), m_open(open)
    {
        for (const QString& name : names) {
            TRowColumn column;
            column.Name = name;
            m_columns.push_back(column);
        }
    }
    // For tests that look only at the column descriptions. There are no rows, so Next answers
    // false at the first call.
    explicit MemoryRows(std::vector<TRowColumn> columns, bool open = true)
        : m_columns(std::move(columns)), m_open(open)
    {
    }
    bool IsOpen() const override { return m_open; }
    // A closed source shows no columns, although the descriptions are still stored.
    int ColumnCount() const override { return m_open ? int(m_columns.size()) : 0; }
    const TRowColumn& Column(int index) const override { return m_columns.at(size_t(index)); }
    // The position starts at -1, before the first row, so Next must be called once before a value
    // is read. With two rows it answers true, true, false.
    bool Next() override { return ++m_current < int(m_rows.size()); }
    bool IsNull(int column) const override { return Value(column).isNull(); }
    QVariant Value(int column) const override
    {
        // Before the first Next the position -1 becomes a huge unsigned index, and after the last
        // row it lies past the end. In both cases at() throws std::out_of_range.
        return m_rows.at(size_t(m_current)).at(size_t(column));
    }

private:
    std::vector<TRowColumn> m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    bool m_open;
    int m_current = -1;
};

// The filler looks for names such as "Data_Precision", so these upper-case spellings also test
// that case is ignored. TABLE_NAME in front shifts the other columns and shows that they are found
// by name, not by position.
const QStringList kCatalogueColumns = {"TABLE_NAME",     "COLUMN_NAME", "DATA_TYPE",
                                       "DATA_LENGTH",    "DATA_PRECISION", "DATA_SCALE",
                                       "NULLABLE",       "MySQL_Type"};
const QVariant kNull;

// The parameter order must follow kCatalogueColumns, because MemoryRows matches values to columns
// by position. The table name is the fixed "T".
std::vector<QVariant> CatalogueRow(const QString& name, const QString& type, QVariant length,
                                   QVariant precision, QVariant scale, QVariant nullable,
                                   QVariant fullType)
{
    return {QStringLiteral("T"), name, type, length, precision, scale, nullable, fullType};
}

// The size forms of the MySQL type-mapping tables for the types used below.
QString TestSizeForm(int kind, const QString& typeName)
{
    // Kind 1 is MySQL here. For other kinds the answer is empty.
    if (kind != 1)
        return QString();
    const QString t = typeName.toLower();
    if (t == "decimal")
        return "scope";
    if (t == "varchar")
        return "length";
    if (t == "int")
        return "integer";
    // A form other than scope, length and integer, under which the catalogue sizes stay. longtext
    // gets this one.
    return "type";
}

TEST(FillFromMetadataQuery, SizesFromTheCatalogueAndTheFullType)
{
    // Each row covers one way of finding the sizes. The catalogue values differ from the numbers
    // in the full type, as with 12 and 4 against decimal(10,2), so it is visible which of the two
    // was used.
    MemoryRows rows(kCatalogueColumns,
                    {
                        CatalogueRow("id", "int", kNull, qint64(10), qint64(0), qint64(0), "int(11)"),
                        CatalogueRow("price", "decimal", kNull, qint64(12), qint64(4), qint64(1),
                                     "decimal(10,2)"),
                        CatalogueRow("name", "varchar", qint64(200), kNull, kNull, qint64(1),
                                     "varchar(50)"),
                        CatalogueRow("note", "varchar", qint64(80), kNull, kNull, qint64(1),
                                     "varchar"),
                        CatalogueRow("body", "longtext", quint64(4294967295u), kNull, kNull,
                                     qint64(1), "longtext"),
                        CatalogueRow("kind", "varchar", qint64(5), kNull, kNull, kNull,
                                     "enum('a','b')"),
                        CatalogueRow("amount", "decimal", kNull, qint64(8), qint64(3), qint64(0),
                                     "decimal(x,2)"),
                    });
    TFieldMetadataList list;
    // The empty normaliser leaves the type names as the catalogue gives them.
    list.FillFromMetadataQuery(rows, 1, {}, TestSizeForm);
    ASSERT_EQ(list.Count(), 7);

    const IFieldMetadata& id = *list.Items(0);
    EXPECT_EQ(id.GetName(), "id");
    EXPECT_EQ(id.GetTypeName(), "int");
    EXPECT_EQ(id.GetLength(), -1) << "NULL length";
    EXPECT_EQ(id.GetPrecision(), 11) << "size form integer takes the number in parentheses";
    EXPECT_EQ(id.GetScale(), 0);
    EXPECT_TRUE(id.GetNotNull()) << "MySQL: NullAble 0 is NOT NULL";

    const IFieldMetadata& price = *list.Items(1);
    // Form scope takes two numbers from the parentheses: precision 12 becomes 10 and scale 4
    // becomes 2.
    EXPECT_EQ(price.GetPrecision(), 10);
    EXPECT_EQ(price.GetScale(), 2);
    EXPECT_EQ(price.GetLength(), -1);
    EXPECT_FALSE(price.GetNotNull()) << "MySQL: NullAble 1 is nullable";

    const IFieldMetadata& name = *list.Items(2);
    // Form length puts the 50 from varchar(50) in place of the catalogue's 200.
    EXPECT_EQ(name.GetLength(), 50);
    EXPECT_EQ(name.GetPrecision(), -1) << "NULL precision";
    EXPECT_EQ(name.GetScale(), -1);

    EXPECT_EQ(list.Items(3)->GetLength(), 80) << "no parentheses: the catalogue value stays";
    // 4294967295 is cut to the largest 32-bit value. Wrapped, it would be -1, which stands for a
    // NULL length, and a very long column would look like one without a length.
    EXPECT_EQ(list.Items(4)->GetLength(), 2147483647) << "a 32-bit overflow must not wrap";
    // The type name is varchar, so form length applies, but 'a','b' is no number and the
    // catalogue's 5 is kept.
    EXPECT_EQ(list.Items(5)->GetLength(), 5) << "a non-integer part leaves the value";
    EXPECT_FALSE(list.Items(5)->GetNotNull()) << "NULL NullAble: nullable";
    // The two parts of decimal(x,2) are judged separately: x is no number, so precision stays 8,
    // while scale changes from 3 to 2.
    EXPECT_EQ(list.Items(6)->GetPrecision(), 8) << "only the integer part is taken";
    EXPECT_EQ(list.Items(6)->GetScale(), 2);

    // The full type is kept as the native type, in memory and in copies, not in the
    // list form.
    EXPECT_EQ(list.Items(5)->GetNativeType(), "enum('a','b')");
    // The native type is missing from the stream form, so Clone has to carry it over itself and
    // cannot go through the stream bytes alone.
    const std::unique_ptr<TFieldMetadataList> copy = list.Clone();
    EXPECT_EQ(copy->Items(1)->GetNativeType(), "decimal(10,2)");
}

TEST(FillFromMetadataQuery, WithoutTheFullTypeTheNativeTypeIsEmpty)
{
    MemoryRows rows(kCatalogueColumns,
                    {CatalogueRow("id", "int", kNull, qint64(10), qint64(0), qint64(0), kNull)});
    TFieldMetadataList list;
    // The size form for int would be integer, but there is no text to take a number from, so the
    // catalogue's 10 stays.
    list.FillFromMetadataQuery(rows, 1, {}, TestSizeForm);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->GetNativeType(), "");
    EXPECT_EQ(list.Items(0)->GetPrecision(), 10) << "a NULL full type refines nothing";
}

TEST(FillFromMetadataQuery, NullAbleMeaningDependsOnTheKind)
{
    // MySQL_Type is absent here and the filling still works: that column is optional, while a
    // missing Data_Precision raises an error.
    const QStringList columns = {"Column_Name", "Data_Type", "Data_Length", "Data_Precision",
                                 "Data_Scale",  "NullAble"};
    // Fills a list from a single row and returns the flag. A new list for each call keeps Items(0)
    // the row just added, since filling appends.
    const auto notNullFor = [&](int kind, qint64 nullable) {
        MemoryRows rows(columns, {{QString("c"), QString("TEXT"), qint64(10), kNull, kNull, nullable}});
        TFieldMetadataList list;
        list.FillFromMetadataQuery(rows, kind, {}, {});
        return list.Items(0)->GetNotNull();
    };
    // For kind 4 the column is itself the NOT NULL flag, so 1 gives true. For kinds 1 and 5 it
    // says whether NULL is allowed, so 0 gives true. The kind must be right, or the flag is
    // reversed.
    EXPECT_TRUE(notNullFor(4, 1)) << "Access";
    EXPECT_FALSE(notNullFor(4, 0)) << "Access";
    EXPECT_FALSE(notNullFor(1, 1)) << "MySQL";
    EXPECT_TRUE(notNullFor(1, 0)) << "MySQL";
    EXPECT_TRUE(notNullFor(5, 0)) << "MSSQL";
}

TEST(FillFromMetadataQuery, NormaliserAndSizeFormSeeKindAndTypes)
{
    MemoryRows rows(kCatalogueColumns,
                    {CatalogueRow("a", "NUMERIC", kNull, qint64(5), qint64(1), qint64(0),
                                  "numeric(9,3)")});
    std::vector<QString> asked;
    TFieldMetadataList list;
    // Filling from the catalogue appends, whereas loading from a stream and
    // TDatasetFieldDefList::FillFromQuery replace the content.
    list.Add(std::make_unique<TFieldMetadata>("kept", "x", true, 0, 0, 0));
    list.FillFromMetadataQuery(
        rows, 6,
        [](int kind, const QString& type) { return QString::number(kind) + ":" + type.toLower(); },
        [&](int kind, const QString& typeName) {
            asked.push_back(QString::number(kind) + "/" + typeName);
            // Upper case on purpose: the form name is compared without regard to case, so this
            // works like "scope".
            return QStringLiteral("SCOPE");
        });
    ASSERT_EQ(list.Count(), 2) << "rows are appended";
    EXPECT_EQ(list.Items(1)->GetTypeName(), "6:numeric");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "6/6:numeric") << "the size form is asked for the normalised name";
    // Taken from numeric(9,3) in place of the catalogue's 5 and 1.
    EXPECT_EQ(list.Items(1)->GetPrecision(), 9);
    EXPECT_EQ(list.Items(1)->GetScale(), 3);
}

TEST(FillFromMetadataQuery, MissingColumnIsNamed)
{
    // The source has no rows at all, so the error shows that the columns are looked up before the
    // first row is read.
    MemoryRows rows(QStringList{"Column_Name", "Data_Type", "Data_Length", "Data_Scale", "NullAble"},
                    {});
    TFieldMetadataList list;
    try {
        list.FillFromMetadataQuery(rows, 1, {}, {});
        FAIL() << "a catalogue answer without Data_Precision must raise";
    } catch (const EKelvaneError& e) {
        EXPECT_EQ(e.message(), "Field[\"Data_Precision\"] not found!");
    }
}

// Three result columns without rows. Only the first has a precision and is required; the other two
// have a size instead.
std::vector<TRowColumn> QueryColumns()
{
    TRowColumn a;
    a.Name = "ID";
    a.DataType = TFieldType::ftInteger;
    a.Precision = 10;
    a.Required = true;
    TRowColumn b;
    b.Name = "Photo";
    // This type has no entry in the name table of the test, so its type name comes out empty and
    // the column is still listed.
    b.DataType = TFieldType::ftGuid;
    b.Size = 16;
    TRowColumn c;
    c.Name = "Title";
    c.DataType = TFieldType::ftWideString;
    c.Size = 40;
    return {a, b, c};
}

TEST(CreateFromQueryFields, TypeNamesFromTheTable)
{
    MemoryRows query(QueryColumns());
    // The table maps field type names to database types, and the key is found without regard to
    // case. The sizes 16 and 40 of the query columns are not carried over: length and scale are -1
    // in the expected text.
    LineList table({"FTINTEGER=NUMBER", "ftWideString=NVARCHAR2"});
    const std::unique_ptr<TFieldMetadataList> list =
        TFieldMetadataList::CreateFromQueryFields(query, table);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->ToString(),
              "fieldname=ID\ttype=NUMBER\tlength=-1\tprecision=10\tscale=-1\tnotNull=True\r\n"
              "fieldname=Photo\ttype=\tlength=-1\tprecision=0\tscale=-1\tnotNull=False\r\n"
              "fieldname=Title\ttype=NVARCHAR2\tlength=-1\tprecision=0\tscale=-1\tnotNull=False\r\n");
}

// ---------------------------------------------------------------- TDatasetFieldDefList

const std::string kDefListStart = std::string("03 B5 07 ") + kFieldDefListId + " 02 01";
// ID: ftInteger, required; Name: ftWideString, not required.
const std::string kTwoDefs = kDefListStart + " 02 02"
                                             " 02 01 06 02 49 44 02 03 09"
                                             " 02 01 06 04 4E 61 6D 65 02 18 08"
                                             " 03 BD 07";

TEST_F(MetadataStreamTest, DatasetFieldDefListByteExact)
{
    TDatasetFieldDefList list;
    list.Add("ID", TFieldType::ftInteger, true);
    list.Add("Name", TFieldType::ftWideString, false);
    // Each definition has its own version 02 01 in front of name, type ordinal and flag. 02 03 is
    // ftInteger and 02 18 is ordinal 24, ftWideString, so renumbering the enumeration would change
    // the meaning of stored data.
    EXPECT_EQ(hexText(Written([&](StreamWriter& w) { list.saveToStream(w); })),
              hexText(Hex(kTwoDefs)));
    // An empty list still writes its version and the count 0.
    EXPECT_EQ(hexText(Written([](StreamWriter& w) { TDatasetFieldDefList().saveToStream(w); })),
              hexText(Hex(kDefListStart + " 02 00 03 BD 07")));

    TDatasetFieldDefList read;
    read.Add("old", TFieldType::ftBlob, true);
    Read(Hex(kTwoDefs), [&](StreamReader& r) { read.loadFromStream(r, false); });
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Items(1).FieldName, "Name");
    EXPECT_EQ(read.Items(1).DataType, TFieldType::ftWideString);
    EXPECT_FALSE(read.Items(1).Required);
    EXPECT_TRUE(read.Items(0).Required);
    // The result points to the element inside the list, not to a copy.
    EXPECT_EQ(read.FindByName("name"), &read.Items(1));
    EXPECT_EQ(read.IndexOfName("ID"), 0);
    EXPECT_EQ(read.FindByName("Other"), nullptr);
}

TEST_F(MetadataStreamTest, DatasetFieldDefListThroughDispatch)
{
    // Declared outside the callback because the object is needed after the reader is gone.
    std::unique_ptr<IStreamObject> object;
    Read(Hex(kTwoDefs), [&](StreamReader& r) {
        // The full dispatch sequence: read the id, create the object for it, then load with true
        // because the header is already consumed.
        object = CreateByClassId(ReadClassId(r));
        object->loadFromStream(r, true);
    });
    auto* list = dynamic_cast<TDatasetFieldDefList*>(object.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 2);
}

TEST_F(MetadataStreamTest, DatasetFieldDefListVersionErrors)
{
    TDatasetFieldDefList list;
    std::string listVersion2 = kTwoDefs;
    // kDefListStart ends with the list version 02 01, so its last two characters are the digits to
    // change.
    listVersion2.replace(kDefListStart.size() - 2, 2, "02");
    EXPECT_EQ(ReadError(Hex(listVersion2), [&](StreamReader& r) { list.loadFromStream(r, false); }),
              "Stream version error,class name=\"TDatasetFieldDefList\",allow version=[1],"
              "read version=2");

    // The list version is right and the second definition carries version 0. The error names
    // TDatasetFieldDef, so the two version checks can be told apart.
    const std::string defVersion0 = kDefListStart + " 02 02"
                                                    " 02 01 06 02 49 44 02 03 09"
                                                    " 02 00 06 04 4E 61 6D 65 02 18 08"
                                                    " 03 BD 07";
    EXPECT_EQ(ReadError(Hex(defVersion0), [&](StreamReader& r) { list.loadFromStream(r, false); }),
              "Stream version error,class name=\"TDatasetFieldDef\",allow version=[1],"
              "read version=0");
    // Only ID was complete when the version of the second definition was refused.
    EXPECT_EQ(list.Count(), 1) << "the definitions read before the damage remain";
}

TEST_F(MetadataStreamTest, DatasetFieldDefListDamage)
{
    TDatasetFieldDefList list;
    const auto error = [&](const std::string& bytes) {
        return ReadError(Hex(bytes), [&](StreamReader& r) { list.loadFromStream(r, false); });
    };
    EXPECT_EQ(error(std::string("03 B5 07 ") + kFieldListId + " 02 01 02 00 03 BD 07"),
              "read stream class type error!");
    // The count is 0, so the next integer must be the closing mark; 02 00 is a valid integer but
    // not 1981.
    EXPECT_EQ(error(kDefListStart + " 02 00 02 00"),
              "read stream class end error!class=TDatasetFieldDefList");
    EXPECT_EQ(error(kDefListStart + " 02 01 02 01 06 02 49 44 06 01 33 09 03 BD 07"),
              "Invalid property value")
        << "type as a string";
    // 0x31 is 49, one past the last ordinal 48. Reading raises an error here, whereas
    // ToReadDataFieldType answers rftUnknown for the same number.
    EXPECT_EQ(error(kDefListStart + " 02 01 02 01 06 02 49 44 02 31 09 03 BD 07"),
              "Invalid property value")
        << "type ordinal 49 is outside the enumeration";
    // The name announces two characters and the data ends after the first.
    EXPECT_EQ(error(kDefListStart + " 02 01 02 01 06 02 49"), "Stream read error");
}

TEST(DatasetFieldDefList, FillFromQuery)
{
    TDatasetFieldDefList list;
    list.Add("old", TFieldType::ftBlob, false);
    // Only the column descriptions are needed; the source has no rows and Next plays no part in
    // the result.
    MemoryRows open(QueryColumns());
    list.FillFromQuery(open);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).FieldName, "ID");
    EXPECT_EQ(list.Items(0).DataType, TFieldType::ftInteger);
    EXPECT_TRUE(list.Items(0).Required);
    EXPECT_EQ(list.Items(1).DataType, TFieldType::ftGuid);
    EXPECT_FALSE(list.Items(2).Required);

    MemoryRows closed(QueryColumns(), false);
    // A closed query is no error. The three definitions from before are removed and the list ends
    // up empty.
    list.FillFromQuery(closed);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.Items(0), EListError);

    TDatasetFieldDef def("x", TFieldType::ftMemo, true);
    // Starts from values that all differ from the defaults, so each member must really be set
    // back.
    def.Reset();
    EXPECT_EQ(def.FieldName, "");
    EXPECT_EQ(def.DataType, TFieldType::ftUnknown);
    EXPECT_FALSE(def.Required);
}

// ---------------------------------------------------------------- indexes

// Index classes of a database layer: loading must create these through the factories.
class TestIndexField : public IIndexField {};
class TestIndexMetadata : public IIndexMetadata {
public:
    // The overridden name shows up in error messages, while the class id in the stream stays that
    // of the base class.
    QString ClassName() const override { return "TestIndexMetadata"; }
    // The base class creates its fields through this method, both in AddField and on loading, so a
    // derived index gets fields of its own type.
    std::unique_ptr<IIndexField> NewField() const override
    {
        return std::make_unique<TestIndexField>();
    }
};
class TestIndexMetadataList : public IIndexMetadataList {
public:
    // The list calls this for each index it reads, which is how loaded objects get the derived
    // type although the bytes do not name it.
    std::unique_ptr<IIndexMetadata> NewIndex() const override
    {
        return std::make_unique<TestIndexMetadata>();
    }
};

// Index PK: primary, unique, valid; fields ID->id ascending, TS->ts descending.
const std::string kPrimaryIndex = std::string("03 B5 07 ") + kIndexId +
                                  " 02 01"
                                  " 06 02 50 4B 09 09 08"
                                  " 01"
                                  " 06 02 49 44 06 02 69 64 09"
                                  " 06 02 54 53 06 02 74 73 08"
                                  " 00"
                                  " 03 BD 07";

TEST_F(MetadataStreamTest, IndexFormByteExact)
{
    TestIndexMetadata index;
    index.IndexName = "PK";
    index.IsPrimary = true;
    index.IsUnique = true;
    // AddField returns a reference to the field now owned by the index. The second argument means
    // descending and is false by default.
    index.AddField("ID").DestName = "id";
    index.AddField("TS", true).DestName = "ts";
    // After version and name come the flags primary, unique and invalid, here 09 09 08. The fields
    // have no count: they stand between a 01 and a 00.
    EXPECT_EQ(hexText(Written([&](StreamWriter& w) { index.saveToStream(w); })),
              hexText(Hex(kPrimaryIndex)))
        << "a derived index writes the id of the abstract one";
}

TEST_F(MetadataStreamTest, IndexListReadCreatesObjectsOfTheList)
{
    // An index with the flags 08 08 09, so only Invalid is set. 01 00 is a field list that ends at
    // once, which is legal.
    const std::string secondIndex = std::string("03 B5 07 ") + kIndexId +
                                    " 02 01 06 03 49 58 31 08 08 09 01 00 03 BD 07";
    // The list has a version and then, like the fields, no count: 01, the indexes, 00. Each index
    // brings its own class header and closing mark.
    const std::string bytes = std::string("03 B5 07 ") + kIndexListId + " 02 01 01 " +
                              kPrimaryIndex + " " + secondIndex + " 00 03 BD 07";
    TestIndexMetadataList list;
    list.AddIndex("stale");
    Read(Hex(bytes), [&](StreamReader& r) { list.loadFromStream(r, false); });
    ASSERT_EQ(list.Count(), 2);
    const IIndexMetadata& pk = list.Items(0);
    // The type comes from NewIndex of the list; the bytes carry only the id of the abstract index.
    EXPECT_NE(dynamic_cast<const TestIndexMetadata*>(&pk), nullptr);
    EXPECT_EQ(pk.IndexName, "PK");
    EXPECT_TRUE(pk.IsPrimary);
    EXPECT_TRUE(pk.IsUnique);
    EXPECT_FALSE(pk.Invalid);
    ASSERT_EQ(pk.FieldCount(), 2);
    EXPECT_NE(dynamic_cast<const TestIndexField*>(&pk.FieldAt(0)), nullptr);
    EXPECT_EQ(pk.FieldAt(0).SourceName, "ID");
    EXPECT_EQ(pk.FieldAt(0).DestName, "id");
    EXPECT_FALSE(pk.FieldAt(0).Descending);
    EXPECT_TRUE(pk.FieldAt(1).Descending);
    EXPECT_EQ(list.Items(1).IndexName, "IX1");
    EXPECT_TRUE(list.Items(1).Invalid);
    EXPECT_EQ(list.Items(1).FieldCount(), 0);
    EXPECT_EQ(list.FindPrimary(), &list.Items(0));

    // Written again by the base classes, the bytes are the same.
    IIndexMetadataList plain;
    Read(Hex(bytes), [&](StreamReader& r) { plain.loadFromStream(r, false); });
    // The stream form does not depend on the derived types: what the test classes read, the base
    // classes read and write without change.
    EXPECT_EQ(hexText(Written([&](StreamWriter& w) { plain.saveToStream(w); })), hexText(Hex(bytes)));
}

TEST_F(MetadataStreamTest, IndexDamage)
{
    const auto error = [](const std::string& bytes) {
        IIndexMetadata index;
        return ReadError(Hex(bytes), [&](StreamReader& r) { index.loadFromStream(r, false); });
    };
    std::string version2 = kPrimaryIndex;
    // The first 02 01 behind the class id is the version, since the id itself does not contain
    // that pair.
    version2.replace(version2.find("02 01"), 5, "02 02");
    EXPECT_EQ(error(version2), "Stream version error,class name=\"IIndexMetadata\","
                               "allow version=[1],read version=2");
    std::string noListBegin = kPrimaryIndex;
    // The longer search text is needed because the version also ends in 01. Only the 01 in front
    // of the first field name is replaced, by the tag of an integer.
    noListBegin.replace(noListBegin.find(" 01 06 02 49"), 3, " 02");
    EXPECT_EQ(error(noListBegin), "Invalid property value");
    // The nine characters removed are " 03 BD 07", the whole closing mark, so the data ends
    // exactly where it should follow.
    EXPECT_EQ(error(kPrimaryIndex.substr(0, kPrimaryIndex.size() - 9)), "Stream read error");

    TestIndexMetadata derived;
    std::string badEnd = kPrimaryIndex;
    // Turns the mark into 03 BD 08. Everything before it is intact, so the error comes from the
    // end check and names the derived class through ClassName.
    badEnd.replace(badEnd.size() - 2, 2, "08");
    EXPECT_EQ(ReadError(Hex(badEnd), [&](StreamReader& r) { derived.loadFromStream(r, false); }),
              "read stream class end error!class=TestIndexMetadata");
}

TEST(IndexRules, IsUsable)
{
    IIndexMetadata index;
    EXPECT_FALSE(index.IsUsable()) << "no fields";
    index.AddField("A").DestName = "a";
    EXPECT_TRUE(index.IsUsable());
    index.Invalid = true;
    EXPECT_FALSE(index.IsUsable());
    index.Invalid = false;
    // One field with a destination name of nothing but white space makes the whole index unusable,
    // although the first field is in order.
    index.AddField("B").DestName = " \t";
    EXPECT_FALSE(index.IsUsable()) << "blank destination name";

    IIndexMetadata single;
    single.AddField("A");
    EXPECT_FALSE(single.IsUsable()) << "its only field has an empty destination name";
}

TEST(IndexRules, SameFields)
{
    // Source and destination names are built from the same text, so both follow the order and
    // spelling given by the caller.
    const auto make = [](QStringList dest) {
        auto index = std::make_unique<IIndexMetadata>();
        for (const QString& name : dest)
            index->AddField("src_" + name).DestName = name;
        return index;
    };
    // Names are compared without regard to case, but position by position: the same names in
    // another order do not match.
    EXPECT_TRUE(make({"A", "B"})->SameFields(*make({"a", "b"})));
    EXPECT_FALSE(make({"A", "B"})->SameFields(*make({"B", "A"})));
    EXPECT_FALSE(make({"A", "B"})->SameFields(*make({"A"})));
    // Two indexes without fields count as equal here, although neither would pass IsUsable.
    EXPECT_TRUE(make({})->SameFields(*make({})));
    auto invalid = make({"A"});
    invalid->Invalid = true;
    // An invalid index matches nothing, whichever side of the comparison it is on.
    EXPECT_FALSE(make({"A"})->SameFields(*invalid));
    EXPECT_FALSE(invalid->SameFields(*make({"A"})));
}

TEST(IndexRules, FindPrimaryAndItems)
{
    IIndexMetadataList list;
    EXPECT_EQ(list.FindPrimary(), nullptr);
    list.AddIndex("IX");
    // AddIndex returns a reference to the new index, so its flags can be set in the same
    // statement.
    list.AddIndex("PRIMARY").IsPrimary = true;
    list.AddIndex("PRIMARY2").IsPrimary = true;
    list.Add(nullptr);
    EXPECT_EQ(list.Count(), 3);
    // With two indexes marked as primary, the first in list order is returned. Nothing prevents a
    // second one from being marked.
    EXPECT_EQ(list.FindPrimary()->IndexName, "PRIMARY");
    EXPECT_THROW(list.Items(3), EListError);
    // The index exists but has no fields, so position 0 is already outside its range.
    EXPECT_THROW(list.Items(0).FieldAt(0), EListError);
}

TEST(InvertPairs, SwapsAtTheFirstEqualSign)
{
    LineList pairs({"src=dst", "nopair", "a=b=c", "=x", "y="});
    // The output starts with a line to show that the swapped pairs are appended.
    LineList out({"kept"});
    InvertPairs(pairs, out);
    // "nopair" has no equal sign and is dropped. "a=b=c" is split into a and b=c and becomes
    // "b=c=a"; inverting that again would give "c=a=b", so the swap can be undone only when the
    // value has no equal sign. An empty side is kept, as in "x=" and "=y".
    EXPECT_EQ(out.lines(), QStringList({"kept", "dst=src", "b=c=a", "x=", "=y"}));
}

// ---------------------------------------------------------------- tables

TEST(TableMetadataList, OwnsItsTables)
{
    TTableMetadataList list;
    list.Add(std::make_unique<TTableMetadata>("orders"));
    // A null table is ignored, as in the field and index lists, so Items can return a reference
    // without a null case.
    list.Add(nullptr);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).Name, "orders");
    EXPECT_THROW(list.Items(1), EListError);
    // Clear drops the owned tables, so references taken from Items before are no longer valid.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
} // namespace kelvane
