// Binding record fields to statement parameters: NULL handling and the NOT NULL date
// default, the blank-text rule, every target kind, Oracle large objects, and the
// dialect builder behind SqlLiteral.
#include "database/RecordBinding.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/RowSource.h"
#include "foundation/Exceptions.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kelvane;
using pack::TParam;

namespace {

using F = TFieldType;
using R = TReadDataFieldType;

// Returns the message of the EKelvaneError that the action throws, or an empty string if it throws
// nothing, so a missing error also fails the comparison. Exceptions of other types pass through to
// GoogleTest.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKelvaneError& e) {
        return e.message();
    }
    return QString();
}

// The default for NOT NULL dates. It is in UTC because QDateTime compares moments: the same date
// and time in a local zone could be unequal.
const QDateTime kDayZero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);

// One stored field of each source type used below.
class BindTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Numbers and dates are converted from text below, so the locale is fixed to keep the
        // results independent of the machine's settings.
        QLocale::setDefault(QLocale::c());
        for (const auto& [name, type] : std::vector<std::pair<const char*, TFieldType>>{
                 {"S", F::ftWideString}, {"M", F::ftWideMemo}, {"I", F::ftInteger},
                 {"L", F::ftLargeint},   {"X", F::ftExtended}, {"D", F::ftFloat},
                 {"C", F::ftFMTBcd},     {"B", F::ftBoolean},  {"T", F::ftDateTime},
                 {"Y", F::ftBytes},      {"O", F::ftBlob},     {"Z", F::ftTimeStamp}})
            layout.Add(QString::fromLatin1(name), type, false);
        // Built once the layout is complete. No field has a value yet, and the NULL tests rely on
        // that.
        record = std::make_unique<TReadDataRecord_Hash>(layout);
    }
    // The SQL literal builder is global, so it is removed after each test to keep one test's
    // choice from reaching the next.
    void TearDown() override { SetSqlTextLiteralBuilder(nullptr); }

    TReadDataField_Hash& Field(const char* name)
    {
        return record->Field(record->IndexOfField(QString::fromLatin1(name)));
    }
    // Stores the text as raw UTF-16, two bytes per code unit, so "42" takes 4 bytes and blanks
    // arrive unchanged. An empty text gives a zero-length buffer, which is still a value and not
    // NULL. The reference points into the record, so a second call with the same name changes what
    // the first one returned.
    TReadDataField_Hash& Text(const char* name, const QString& text)
    {
        TReadDataField_Hash& field = Field(name);
        field.SetValueBuffer(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
        return field;
    }

    // Declared before the record made from it, and therefore destroyed after it.
    TDatasetFieldDefList layout;
    std::unique_ptr<TReadDataRecord_Hash> record;
};

TEST_F(BindTest, NullSourceBindsNullOfTheTargetType)
{
    const std::pair<R, F> targets[] = {
        {R::rftString, F::ftString}, {R::rftInteger, F::ftInteger}, {R::rftExtended, F::ftExtended},
        {R::rftInt64, F::ftLargeint}, {R::rftBoolean, F::ftBoolean}, {R::rftFloat, F::ftFloat},
        {R::rftBCD, F::ftBCD},       {R::rftDate, F::ftDate},       {R::rftTime, F::ftTime},
        {R::rftDateTime, F::ftDateTime}, {R::rftBytes, F::ftBytes}, {R::rftMemo, F::ftMemo},
        {R::rftBlob, F::ftBlob},
    };
    for (const auto& [target, type] : targets) {
        SCOPED_TRACE(ReadDataFieldTypeName(target).toStdString());
        TParam param(QStringLiteral("p1"));
        // The parameter starts with a value, so the test also shows that binding NULL clears what
        // an earlier row left there.
        param.SetAsInteger(5);
        // The source is the integer field for all targets, so the parameter's type can only come
        // from the target. The first flag makes blank text NULL, and the second marks a NOT NULL
        // column.
        BindParam(param, target, true, false, Field("I"), F::ftUnknown);
        EXPECT_TRUE(param.IsNull());
        EXPECT_EQ(param.DataType(), type);
        EXPECT_EQ(param.LobType(), F::ftUnknown);
    }
}

TEST_F(BindTest, NullLargeObjectsTakeTheLobType)
{
    TParam clob(QStringLiteral("p1"));
    BindParam(clob, R::rftMemo, true, false, Field("M"), F::ftOraClob);
    EXPECT_TRUE(clob.IsNull());
    // With a LOB type given, the NULL carries that type itself and not the general memo type,
    // which is what it gets in the test above.
    EXPECT_EQ(clob.DataType(), F::ftOraClob);
    EXPECT_EQ(clob.LobType(), F::ftOraClob);

    TParam blob(QStringLiteral("p1"));
    BindParam(blob, R::rftBlob, true, false, Field("O"), F::ftOraBlob);
    EXPECT_TRUE(blob.IsNull());
    EXPECT_EQ(blob.DataType(), F::ftOraBlob);

    // A type that is no large object ignores the LOB type.
    TParam text(QStringLiteral("p1"));
    BindParam(text, R::rftString, true, false, Field("S"), F::ftOraClob);
    EXPECT_EQ(text.DataType(), F::ftString);
    EXPECT_EQ(text.LobType(), F::ftUnknown);
}

TEST_F(BindTest, NullSourceOfANotNullDateColumnBindsDayZero)
{
    for (const R target : {R::rftDate, R::rftTime, R::rftDateTime}) {
        SCOPED_TRACE(ReadDataFieldTypeName(target).toStdString());
        TParam param(QStringLiteral("p1"));
        // The second flag is true here: the column is NOT NULL, so the missing date is replaced by
        // day zero and not sent as NULL.
        BindParam(param, target, true, true, Field("T"), F::ftUnknown);
        ASSERT_FALSE(param.IsNull());
        // A TIME column takes a time (midnight), the others a date parameter.
        EXPECT_EQ(param.DataType(), target == R::rftTime ? F::ftTime : F::ftDate);
        EXPECT_EQ(param.AsDateTime(), kDayZero);
    }
    // Also for a NULL text source: it is NULL, not blank text.
    TParam param(QStringLiteral("p1"));
    BindParam(param, R::rftDateTime, true, true, Field("S"), F::ftUnknown);
    EXPECT_EQ(param.AsDateTime(), kDayZero);
    // Only dates get a default.
    TParam number(QStringLiteral("p1"));
    BindParam(number, R::rftInteger, true, true, Field("I"), F::ftUnknown);
    EXPECT_TRUE(number.IsNull());
}

TEST_F(BindTest, BlankTextIsNullExceptForTextTargets)
{
    const TReadDataField_Hash& blanks = Text("S", QStringLiteral("   "));
    // Text is the one kind absent from these that would keep blanks. Memo is in the list: without
    // a LOB type, blank text becomes NULL there too.
    for (const R target : {R::rftInteger, R::rftExtended, R::rftFloat, R::rftInt64, R::rftBoolean,
                           R::rftBCD, R::rftDate, R::rftTime, R::rftDateTime, R::rftMemo}) {
        SCOPED_TRACE(ReadDataFieldTypeName(target).toStdString());
        TParam param(QStringLiteral("p1"));
        BindParam(param, target, true, false, blanks, F::ftUnknown);
        EXPECT_TRUE(param.IsNull());
        EXPECT_EQ(param.DataType(), ToDataAccessFieldType(target));
    }
    TParam text(QStringLiteral("p1"));
    BindParam(text, R::rftString, true, false, blanks, F::ftUnknown);
    EXPECT_FALSE(text.IsNull());
    EXPECT_EQ(text.AsString(), QStringLiteral("   "));

    // Empty text is NULL for a text target too, but only with the flag.
    const TReadDataField_Hash& empty = Text("M", QString());
    // The empty text goes into another field, so `blanks` still refers to three spaces when it is
    // used again below. Binding twice to the same parameter shows the flag alone deciding between
    // NULL and an empty string.
    BindParam(text, R::rftString, true, false, empty, F::ftUnknown);
    EXPECT_TRUE(text.IsNull());
    BindParam(text, R::rftString, false, false, empty, F::ftUnknown);
    EXPECT_FALSE(text.IsNull());
    EXPECT_EQ(text.AsString(), QString());

    // Without the flag blanks are a value, which an integer cannot read.
    TParam number(QStringLiteral("p1"));
    EXPECT_EQ(ErrorOf([&] { BindParam(number, R::rftInteger, false, false, blanks, F::ftUnknown); }),
              QStringLiteral("'   ' is not a valid integer value"));
}

TEST_F(BindTest, ValuesAreBoundInTheTargetsForm)
{
    // One parameter serves all the bindings below, so each must replace both the type and the
    // value left by the one before.
    TParam param(QStringLiteral("p1"));

    BindParam(param, R::rftInteger, true, false, Text("S", QStringLiteral("42")), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftInteger);
    EXPECT_EQ(param.Value(), QVariant(42));

    Field("L").SetAsText(QStringLiteral("-9007199254740993"));
    BindParam(param, R::rftInt64, true, false, Field("L"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftLargeint);
    // This is -(2^53 + 1), which no double can hold: a detour through floating point would end in
    // 992.
    EXPECT_EQ(param.AsLargeInt(), -9007199254740993);

    Field("X").SetAsText(QStringLiteral("2.5"));
    BindParam(param, R::rftExtended, true, false, Field("X"), F::ftUnknown);
    // An extended target with a value binds as ftFloat, while its NULL above keeps ftExtended.
    EXPECT_EQ(param.DataType(), F::ftFloat);
    EXPECT_EQ(param.AsFloat(), 2.5);

    BindParam(param, R::rftBoolean, true, false, Text("S", QStringLiteral("true")), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftBoolean);
    EXPECT_TRUE(param.AsBoolean());

    // Exact decimals keep their digits and scale.
    Field("C").SetAsText(QStringLiteral("-12345678901234567890.50"));
    BindParam(param, R::rftBCD, true, false, Field("C"), F::ftUnknown);
    // A decimal value goes as ftFMTBcd, although the NULL of the same target is ftBCD.
    EXPECT_EQ(param.DataType(), F::ftFMTBcd);
    EXPECT_EQ(param.AsBCD(), QStringLiteral("-12345678901234567890.50"));
    Field("D").SetAsText(QStringLiteral("0.1"));
    BindParam(param, R::rftBCD, true, false, Field("D"), F::ftUnknown);
    // The decimal is taken from the short text form of the double; its exact binary value would
    // begin 0.1000000000000000055.
    EXPECT_EQ(param.AsBCD(), QStringLiteral("0.1"));

    // A date parameter keeps the time of day.
    Field("T").SetAsText(QStringLiteral("31 Jan 2024 10:00:00"));
    BindParam(param, R::rftDate, true, false, Field("T"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftDate);
    EXPECT_EQ(param.AsDateTime().date(), QDate(2024, 1, 31));
    EXPECT_EQ(param.AsDateTime().time(), QTime(10, 0));

    // The length is given because the first byte is zero and would otherwise end the array.
    Field("Y").SetValueBuffer(QByteArray("\x00\xFF", 2));
    BindParam(param, R::rftBytes, true, false, Field("Y"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftBytes);
    EXPECT_EQ(param.AsBytes(), QByteArray("\x00\xFF", 2));

    Field("I").SetAsText(QStringLiteral("7"));
    BindParam(param, R::rftString, true, false, Field("I"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftString);
    EXPECT_EQ(param.AsString(), QStringLiteral("7"));

    // Conversion errors pass to the caller.
    EXPECT_EQ(ErrorOf([&] {
                  BindParam(param, R::rftInteger, true, false, Text("S", QStringLiteral("abc")),
                            F::ftUnknown);
              }),
              QStringLiteral("'abc' is not a valid integer value"));
}

TEST_F(BindTest, MemoTargets)
{
    TParam param(QStringLiteral("p1"));
    // An Oracle character large object takes the text as it is, blanks included.
    BindParam(param, R::rftMemo, true, false, Text("M", QStringLiteral("   ")), F::ftOraClob);
    // The same blanks with the same flag become NULL when no LOB type is given, so the LOB type is
    // what makes the difference.
    EXPECT_FALSE(param.IsNull());
    EXPECT_EQ(param.AsString(), QStringLiteral("   "));
    EXPECT_EQ(param.LobType(), F::ftOraClob);

    TParam wide(QStringLiteral("p1"));
    BindParam(wide, R::rftMemo, true, false, Text("M", QStringLiteral("ab\u4E2D")), F::ftUnknown);
    // Text with content binds as ftWideMemo, which keeps characters outside Latin-1 such as the
    // one at the end.
    EXPECT_EQ(wide.DataType(), F::ftWideMemo);
    EXPECT_EQ(wide.AsString(), QStringLiteral("ab\u4E2D"));

    // Empty text without the blank rule is an empty text value.
    BindParam(wide, R::rftMemo, false, false, Text("M", QString()), F::ftUnknown);
    EXPECT_FALSE(wide.IsNull());
    EXPECT_EQ(wide.DataType(), F::ftString);
    EXPECT_EQ(wide.AsString(), QString());

    // A text sent as a binary large object goes as its UTF-16LE bytes.
    TParam blob(QStringLiteral("p1"));
    BindParam(blob, R::rftMemo, true, false, Text("M", QStringLiteral("ab")), F::ftOraBlob);
    // Two characters make four bytes, the low byte first, with no terminator and no byte order
    // mark.
    EXPECT_EQ(blob.AsBytes(), QByteArray("a\0b\0", 4));
    EXPECT_EQ(blob.LobType(), F::ftOraBlob);
}

// With a blob target the parameter's type follows the source: text stays text and an integer stays
// an integer. Only sources with a byte form arrive as bytes.
TEST_F(BindTest, BlobTargetsTakeTheSourcesOwnForm)
{
    TParam param(QStringLiteral("p1"));
    BindParam(param, R::rftBlob, true, false, Text("S", QStringLiteral("x")), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftString);
    EXPECT_EQ(param.AsString(), QStringLiteral("x"));

    Field("I").SetAsText(QStringLiteral("7"));
    BindParam(param, R::rftBlob, true, false, Field("I"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftInteger);

    Field("B").SetAsText(QStringLiteral("True"));
    BindParam(param, R::rftBlob, true, false, Field("B"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftBoolean);

    Field("D").SetAsText(QStringLiteral("2.5"));
    BindParam(param, R::rftBlob, true, false, Field("D"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftFloat);

    Field("C").SetAsText(QStringLiteral("12.34"));
    BindParam(param, R::rftBlob, true, false, Field("C"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftBytes);
    // A decimal source goes as a 34-byte TBcd record: a byte for the precision, a byte for the
    // scale and sign, then 32 bytes with two digits each. For 12.34 that is 04, 02 and the digits
    // 12 34.
    ASSERT_EQ(param.AsBytes().size(), 34);
    EXPECT_EQ(param.AsBytes().left(4), QByteArray("\x04\x02\x12\x34", 4));

    Field("T").SetAsText(QStringLiteral("31 Jan 2024 10:00:00"));
    BindParam(param, R::rftBlob, true, false, Field("T"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftDateTime);
    EXPECT_EQ(param.AsDateTime(), QDateTime(QDate(2024, 1, 31), QTime(10, 0), Qt::UTC));

    Field("O").SetValueBuffer(QByteArray("\x01\x02", 2));
    BindParam(param, R::rftBlob, true, false, Field("O"), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftBlob);
    // A blob goes without a LOB type unless the caller names one, as the next binding does.
    EXPECT_EQ(param.LobType(), F::ftUnknown);
    BindParam(param, R::rftBlob, true, false, Field("O"), F::ftOraBlob);
    EXPECT_EQ(param.AsBytes(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(param.LobType(), F::ftOraBlob);

    // Sources without a binary form leave the parameter as it was.
    const std::pair<const char*, const char*> withoutForm[] = {
        {"X", "1.5"}, {"L", "1"}, {"Z", "2024-01-31"}};
    for (const auto& [name, value] : withoutForm) {
        SCOPED_TRACE(name);
        Field(name).SetAsText(QString::fromLatin1(value));
        TParam untouched(QStringLiteral("p1"));
        // The marker value 99 would be lost if the binding cleared or replaced the parameter.
        untouched.SetAsInteger(99);
        BindParam(untouched, R::rftBlob, true, false, Field(name), F::ftUnknown);
        EXPECT_EQ(untouched.Value(), QVariant(99));
    }
}

TEST_F(BindTest, TimeStampAndUnknownTargetsLeaveTheParameter)
{
    Field("Z").SetAsText(QStringLiteral("31 Jan 2024 10:00:00"));
    // These targets have no binding, so both the type and the value set beforehand must survive. A
    // caller reusing a parameter for them therefore keeps the old value.
    for (const R target : {R::rttTimeStamp, R::rftUnknown}) {
        TParam param(QStringLiteral("p1"));
        param.SetAsInteger(99);
        BindParam(param, target, true, false, Field("Z"), F::ftUnknown);
        EXPECT_EQ(param.DataType(), F::ftInteger);
        EXPECT_EQ(param.Value(), QVariant(99));
    }
}

// A live row binds like a stored one.
class OneRow : public IRowSource {
public:
    OneRow()
    {
        m_column.Name = QStringLiteral("V");
        m_column.DataType = F::ftString;
    }
    bool IsOpen() const override { return true; }
    int ColumnCount() const override { return 1; }
    const TRowColumn& Column(int) const override { return m_column; }
    // There is no further row: the source already stands on its row, so values can be read without
    // calling Next first.
    bool Next() override { return false; }
    bool IsNull(int) const override { return false; }
    QVariant Value(int) const override { return QStringLiteral("12.5"); }

private:
    TRowColumn m_column;
};

TEST_F(BindTest, LiveFieldsBindToo)
{
    // The live record takes ownership of the row source and hands out fields that read from it
    // when bound.
    TReadDataRecord_DataSet live(std::make_unique<OneRow>(), nullptr);
    TParam param(QStringLiteral("p1"));
    BindParam(param, R::rftBCD, true, false, *live.Fields(0), F::ftUnknown);
    // The provider delivers text here, and the target decides the outcome: the digits as they are
    // for a decimal, the number 12.5 for a float.
    EXPECT_EQ(param.AsBCD(), QStringLiteral("12.5"));
    BindParam(param, R::rftFloat, true, false, *live.Fields(0), F::ftUnknown);
    EXPECT_EQ(param.AsFloat(), 12.5);
}

// A live row of one column holding `value` as the provider gives it.
class ValueRow : public IRowSource {
public:
    // Column type and value are given separately, so a test can pair a type with whatever variant
    // form a provider uses for it.
    ValueRow(TFieldType type, QVariant value) : m_value(std::move(value))
    {
        m_column.Name = QStringLiteral("V");
        m_column.DataType = type;
    }
    bool IsOpen() const override { return true; }
    int ColumnCount() const override { return 1; }
    const TRowColumn& Column(int) const override { return m_column; }
    bool Next() override { return false; }
    bool IsNull(int) const override { return false; }
    QVariant Value(int) const override { return m_value; }

private:
    TRowColumn m_column;
    QVariant m_value;
};

TEST_F(BindTest, LiveDecimalsKeepDigitsBeyondWhatATBcdHolds)
{
    // MySQL's DECIMAL(65,30) at its limit: 65 digits.
    const QString text = QString(35, u'9') + u'.' + QString(30, u'9');
    // The text has 35 nines before the point and 30 after it. A TBcd has room for 64 digits, so
    // one would be lost if the value passed through it.
    TReadDataRecord_DataSet live(std::make_unique<ValueRow>(F::ftFMTBcd, QVariant(u'-' + text)), nullptr);
    TParam param(QStringLiteral("p1"));
    BindParam(param, R::rftBCD, false, false, *live.Fields(0), F::ftUnknown);
    EXPECT_EQ(param.AsBCD(), u'-' + text);
}

TEST_F(BindTest, UnsignedAboveTheSignedRangeBindsUnsigned)
{
    TReadDataRecord_DataSet live(
        std::make_unique<ValueRow>(F::ftLargeint, QVariant(qulonglong(18446744073709551615ULL))), nullptr);
    TParam param(QStringLiteral("p1"));
    BindParam(param, R::rftInt64, false, false, *live.Fields(0), F::ftUnknown);
    // The value is 2^64 - 1. Read as a signed 64-bit number it would turn into -1, so the
    // parameter must stay unsigned.
    EXPECT_EQ(param.Value().typeId(), QMetaType::ULongLong);
    EXPECT_EQ(param.AsString(), QStringLiteral("18446744073709551615"));
    // A decimal column takes the same value as its digits.
    BindParam(param, R::rftBCD, false, false, *live.Fields(0), F::ftUnknown);
    EXPECT_EQ(param.AsBCD(), QStringLiteral("18446744073709551615"));
}

TEST_F(BindTest, TimeDurationsKeepTheirDay)
{
    // MySQL gives -01:30:00 as 1899-12-29 22:30; its time of day alone would be 22:30:00.
    const QDateTime below(QDate(1899, 12, 29), QTime(22, 30), Qt::UTC);
    // Day zero at midnight stands for a duration of 0, so an hour and a half less falls on the
    // evening of the day before.
    TReadDataRecord_DataSet live(std::make_unique<ValueRow>(F::ftTime, QVariant(below)), nullptr);
    TParam param(QStringLiteral("p1"));
    BindParam(param, R::rftTime, false, false, *live.Fields(0), F::ftUnknown);
    EXPECT_EQ(param.DataType(), F::ftTime);
    EXPECT_EQ(param.AsDateTime(), below);
    // The text is the distance from day zero: from 22:30 to midnight is 1:30, with a minus because
    // the moment lies before it. Had the date been dropped, this would read as a positive 22:30.
    EXPECT_EQ(pack::TimeDurationText(param.AsDateTime()), QStringLiteral("-01:30:00.000"));
}

TEST_F(BindTest, SqlLiteralWritesTextsInTheDialect)
{
    const TReadDataField_Hash& text = Text("S", QStringLiteral("It's"));
    // SqlLiteral uses the globally installed builder, so it must be in place before the calls
    // below. TearDown removes it again.
    InstallRecordLiteralBuilder();
    // The apostrophe, character 39, splits the text into 'It' and 's' and is written as a function
    // call between them. The second argument selects the form: 2 joins with ||, 1 with concat.
    EXPECT_EQ(SqlLiteral(text, 2), QStringLiteral("'It'||chr(39)||'s'"));
    EXPECT_EQ(SqlLiteral(text, 1), QStringLiteral("concat('It',char(39),'s')"));
}

} // namespace
