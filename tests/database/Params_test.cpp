#include "database/pack/Params.h"

#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvane;
using namespace kelvane::pack;

namespace {

enum class Marker { None, Question, Dollar, Named };

struct ParseCase {
    const char* name;
    QString sql;
    QStringList names;
    std::vector<int> occurrences;
    Marker marker;
    QString rewritten; // the expected SQL for `marker`
    TSQLParseOptions options;
};

TParamMarker MakeMarker(Marker marker)
{
    switch (marker) {
    case Marker::Question:
        return [](const QString&, int, int) { return QStringLiteral("?"); };
    case Marker::Dollar:
        return [](const QString&, int index, int) { return QStringLiteral("$%1").arg(index + 1); };
    case Marker::Named:
        return [](const QString& name, int index, int occurrence) {
            return QStringLiteral("<%1/%2/%3>").arg(name).arg(index).arg(occurrence);
        };
    case Marker::None:
        break;
    }
    return {};
}

TSQLParseOptions MySqlRules()
{
    TSQLParseOptions options;
    options.BackslashEscapes = true;
    options.HashComments = true;
    return options;
}

TSQLParseOptions PostgresRules()
{
    TSQLParseOptions options;
    options.DollarQuotes = true;
    return options;
}

const ParseCase kParseCases[] = {
    {"Plain", "select * from t where a = :a and b = :b", {"a", "b"}, {0, 1}, Marker::Question,
     "select * from t where a = ? and b = ?", {}},
    {"NoMarkerKeepsText", "insert into t values (:p0,:p1)", {"p0", "p1"}, {0, 1}, Marker::None,
     "insert into t values (:p0,:p1)", {}},
    {"SameNameIgnoringCaseIsOneParam", "where x = :id or y = :ID", {"id"}, {0, 0},
     Marker::Dollar, "where x = $1 or y = $1", {}},
    {"RepeatedNamesKeepOccurrenceOrder", "values (:a, :b, :a)", {"a", "b"}, {0, 1, 0},
     Marker::Named, "values (<a/0/0>, <b/1/1>, <a/0/2>)", {}},
    {"SingleQuotedTextWithDoubling", "select ':x', 'it''s :y', :z", {"z"}, {0},
     Marker::Question, "select ':x', 'it''s :y', ?", {}},
    {"DoubleQuotedName", "select \"col:x\" from t where a=:a", {"a"}, {0}, Marker::Dollar,
     "select \"col:x\" from t where a=$1", {}},
    {"BacktickName", "select `a:b` from t where c = :c", {"c"}, {0}, Marker::Question,
     "select `a:b` from t where c = ?", {}},
    {"LineCommentToLf", "select 1 -- :x\n, :y", {"y"}, {0}, Marker::Question,
     "select 1 -- :x\n, ?", {}},
    {"LineCommentToCr", "select 1 -- :x\r, :y", {"y"}, {0}, Marker::Question,
     "select 1 -- :x\r, ?", {}},
    {"BlockCommentOverLines", "select /* :x \n :y */ :z", {"z"}, {0}, Marker::Question,
     "select /* :x \n :y */ ?", {}},
    {"PostgresCast", "select a::int, :b::text", {"b"}, {0}, Marker::Dollar,
     "select a::int, $1::text", {}},
    {"ColonWithoutName", "begin x := 1; y : z; :w; end", {"w"}, {0}, Marker::Question,
     "begin x := 1; y : z; ?; end", {}},
    {"NameCharacters", "f(:a_b$c#d1) + :9", {"a_b$c#d1", "9"}, {0, 1}, Marker::Named,
     "f(<a_b$c#d1/0/0>) + <9/1/1>", {}},
    {"UnicodeLetters", "where n = :nämé", {"nämé"}, {0}, Marker::Question, "where n = ?", {}},
    {"ColonAtEnd", "select :", {}, {}, Marker::Question, "select :", {}},
    {"UnterminatedQuote", "select 'abc :x", {}, {}, Marker::Question, "select 'abc :x", {}},
    {"UnterminatedComment", "select /* :x", {}, {}, Marker::Question, "select /* :x", {}},
    {"BackslashIsPlainByDefault", "select 'C:\\', :p", {"p"}, {0}, Marker::Question,
     "select 'C:\\', ?", {}},
    {"MySqlBackslashEscape", "select 'it\\'s :x', :y", {"y"}, {0}, Marker::Question,
     "select 'it\\'s :x', ?", MySqlRules()},
    {"MySqlBackslashInDoubleQuotes", "select \"a\\\":x\", :y", {"y"}, {0}, Marker::Question,
     "select \"a\\\":x\", ?", MySqlRules()},
    {"MySqlHashComment", "select 1 # :x\n, :y", {"y"}, {0}, Marker::Question,
     "select 1 # :x\n, ?", MySqlRules()},
    {"HashIsNameCharByDefault", "select :a#b", {"a#b"}, {0}, Marker::Question, "select ?", {}},
    {"PostgresDollarQuote", "select $$ :x $$, :y", {"y"}, {0}, Marker::Dollar,
     "select $$ :x $$, $1", PostgresRules()},
    {"PostgresTaggedDollarQuote", "do $body$ :x $$ :z $body$; select :y", {"y"}, {0},
     Marker::Dollar, "do $body$ :x $$ :z $body$; select $1", PostgresRules()},
    {"DollarInsideNameOpensNoQuote", "select a$b$ + :c", {"c"}, {0}, Marker::Dollar,
     "select a$b$ + $1", PostgresRules()},
    {"PositionalDollarOpensNoQuote", "select $1, :c", {"c"}, {0}, Marker::Dollar,
     "select $1, $1", PostgresRules()},
};

class ParseSQLParamsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSQLParamsTest, FindsPlaceholdersAndRewrites)
{
    const ParseCase& c = GetParam();
    const TParsedSQL parsed = ParseSQLParams(c.sql, MakeMarker(c.marker), c.options);
    EXPECT_EQ(parsed.Names, c.names);
    EXPECT_EQ(parsed.Occurrences, c.occurrences);
    EXPECT_EQ(parsed.SQL, c.rewritten);

    TParams params;
    params.ParseSQL(c.sql, c.options);
    QStringList names;
    for (int i = 0; i < params.Count(); ++i)
        names.append(params[i].Name());
    EXPECT_EQ(names, c.names);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseSQLParamsTest, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- TParams

TEST(TParamsTest, FindsByNameIgnoringCaseAndRefusesDuplicates)
{
    TParams params;
    params.Add("Alpha");
    params.Add("beta", TParamDirection::pdOutput);
    EXPECT_EQ(params.IndexOf("ALPHA"), 0);
    ASSERT_NE(params.FindParam("BETA"), nullptr);
    EXPECT_EQ(params.FindParam("BETA")->Direction(), TParamDirection::pdOutput);
    EXPECT_EQ(params.FindParam("gamma"), nullptr);
    EXPECT_THROW(params.Add("alpha"), EKelvaneError);
    EXPECT_EQ(params.Count(), 2);
    EXPECT_THROW(params.At(2), EListError);
    EXPECT_THROW(params.At(-1), EListError);
    try {
        params.ParamByName("gamma");
        FAIL() << "no exception";
    } catch (const EKelvaneError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Parameter[\"gamma\"] not found!"));
    }
}

TEST(TParamsTest, ParseParamsMakesNullInputParametersInOrder)
{
    const std::unique_ptr<TParams> params =
        ParseParams("insert into t (a, b, c) values (:p0, :p1, :P0) -- :p2");
    ASSERT_EQ(params->Count(), 2);
    EXPECT_EQ((*params)[0].Name(), "p0");
    EXPECT_EQ((*params)[1].Name(), "p1");
    for (int i = 0; i < params->Count(); ++i) {
        EXPECT_EQ((*params)[i].Direction(), TParamDirection::pdInput);
        EXPECT_EQ((*params)[i].DataType(), TFieldType::ftUnknown);
        EXPECT_TRUE((*params)[i].IsNull());
    }
    EXPECT_TRUE(ParseParams("select 1")->IsEmpty());
}

TEST(TParamsTest, ParamsKeepTheirAddressWhileTheListGrows)
{
    TParams params;
    TParam& first = params.Add("p0");
    for (int i = 1; i < 100; ++i)
        params.Add(QStringLiteral("p%1").arg(i));
    first.SetAsInteger(42);
    EXPECT_EQ(params.ParamByName("P0").AsInteger(), 42);
}

TEST(TParamsTest, ReparsingKeepsValuesOfParametersStillNamed)
{
    TParams params;
    params.ParseSQL("insert into t values (:a, :b)");
    params.ParamByName("a").SetAsString("kept");
    params.ParamByName("b").SetAsInteger(7);
    TParam* a = params.FindParam("a");

    params.ParseSQL("update t set c = :c where x = :A");
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name(), "c");
    EXPECT_TRUE(params[0].IsNull());
    EXPECT_EQ(params[1].Name(), "A"); // spelled as in the new text
    EXPECT_EQ(&params[1], a);
    EXPECT_EQ(params[1].AsString(), "kept");
    EXPECT_EQ(params.FindParam("b"), nullptr);
}

TEST(TParamsTest, CopiesAreDeepAndAssignValuesMatchesNames)
{
    TParams templ;
    templ.ParseSQL("values (:p0, :p1, :p2)");
    templ[1].SetLobType(TFieldType::ftOraClob);

    TParams copy = templ;
    copy[0].SetAsString("row 1");
    EXPECT_TRUE(templ[0].IsNull());
    EXPECT_EQ(copy[1].LobType(), TFieldType::ftOraClob);

    TParams source;
    source.Add("P2").SetAsBCD("12.50");
    source.Add("other").SetAsInteger(1);
    copy.AssignValues(source);
    EXPECT_EQ(copy[2].Name(), "p2");
    EXPECT_EQ(copy[2].DataType(), TFieldType::ftBCD);
    EXPECT_EQ(copy[2].AsBCD(), "12.50");
    EXPECT_EQ(copy[0].AsString(), "row 1"); // not in the source: unchanged
    EXPECT_EQ(copy.Count(), 3);

    copy = templ;
    EXPECT_TRUE(copy[0].IsNull());
}

// ---------------------------------------------------------------- TParam

struct SetterCase {
    const char* name;
    std::function<void(TParam&)> set;
    TFieldType type;
    QMetaType::Type storage;
    QString text;
};

const SetterCase kSetterCases[] = {
    {"String", [](TParam& p) { p.SetAsString("abc"); }, TFieldType::ftString,
     QMetaType::QString, "abc"},
    {"WideString", [](TParam& p) { p.SetAsWideString("漢字"); }, TFieldType::ftWideString,
     QMetaType::QString, "漢字"},
    {"Integer", [](TParam& p) { p.SetAsInteger(-17); }, TFieldType::ftInteger, QMetaType::Int,
     "-17"},
    {"LargeInt", [](TParam& p) { p.SetAsLargeInt(9007199254740993LL); },
     TFieldType::ftLargeint, QMetaType::LongLong, "9007199254740993"},
    {"Float", [](TParam& p) { p.SetAsFloat(0.1); }, TFieldType::ftFloat, QMetaType::Double,
     "0.1"},
    {"BCD", [](TParam& p) { p.SetAsBCD(" 12345678901234567890.123456789 "); },
     TFieldType::ftBCD, QMetaType::QString, "12345678901234567890.123456789"},
    {"FMTBCD", [](TParam& p) { p.SetAsFMTBCD("-0.50"); }, TFieldType::ftFMTBcd,
     QMetaType::QString, "-0.50"},
    {"DateTime", [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58))); },
     TFieldType::ftDateTime, QMetaType::QDateTime, "2024-02-29 23:59:58"},
    {"DateTimeMillis", [](TParam& p) { p.SetAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 60))); },
     TFieldType::ftDateTime, QMetaType::QDateTime, "2024-01-02 03:04:05.060"},
    {"Date", [](TParam& p) { p.SetAsDate(QDate(1999, 12, 31)); }, TFieldType::ftDate,
     QMetaType::QDateTime, "1999-12-31 00:00:00"},
    {"DateKeepsTimeOfDay", [](TParam& p) { p.SetAsDate(QDateTime(QDate(2000, 1, 1), QTime(10, 11, 12))); },
     TFieldType::ftDate, QMetaType::QDateTime, "2000-01-01 10:11:12"},
    {"Time", [](TParam& p) { p.SetAsTime(QTime(13, 14, 15)); }, TFieldType::ftTime,
     QMetaType::QDateTime, "13:14:15"},
    {"Boolean", [](TParam& p) { p.SetAsBoolean(true); }, TFieldType::ftBoolean,
     QMetaType::Bool, "True"},
    {"Bytes", [](TParam& p) { p.SetAsBytes(QByteArray("\x00\x01", 2)); }, TFieldType::ftBytes,
     QMetaType::QByteArray, QString(QChar(0)) + QChar(1)},
    {"Memo", [](TParam& p) { p.SetAsMemo("long\r\ntext"); }, TFieldType::ftMemo,
     QMetaType::QString, "long\r\ntext"},
    {"WideMemo", [](TParam& p) { p.SetAsWideMemo("wide"); }, TFieldType::ftWideMemo,
     QMetaType::QString, "wide"},
    {"Blob", [](TParam& p) { p.SetAsBlob("blob"); }, TFieldType::ftBlob, QMetaType::QByteArray,
     "blob"},
};

class TParamSetterTest : public testing::TestWithParam<SetterCase> {};

TEST_P(TParamSetterTest, SetsTypeValueAndText)
{
    const SetterCase& c = GetParam();
    TParam param("p");
    ASSERT_TRUE(param.IsNull());
    c.set(param);
    EXPECT_FALSE(param.IsNull());
    EXPECT_EQ(param.DataType(), c.type);
    EXPECT_EQ(param.Value().typeId(), int(c.storage));
    EXPECT_EQ(param.AsString(), c.text);

    param.Clear();
    EXPECT_TRUE(param.IsNull());
    EXPECT_EQ(param.DataType(), c.type); // Clear keeps the type
    EXPECT_FALSE(param.Value().isValid());
}

INSTANTIATE_TEST_SUITE_P(Setters, TParamSetterTest, testing::ValuesIn(kSetterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TParamTest, ExactDecimalsNeverPassThroughDouble)
{
    TParam param("amount");
    param.SetAsBCD("9007199254740993.01");
    EXPECT_EQ(param.Value().typeId(), QMetaType::QString);
    EXPECT_EQ(param.AsBCD(), "9007199254740993.01");

    param.SetAsFloat(0.1);
    EXPECT_EQ(param.AsBCD(), "0.1");
    param.SetAsLargeInt(-12);
    EXPECT_EQ(param.AsBCD(), "-12");
}

TEST(TParamTest, InvalidValuesRaiseNamingTheParameter)
{
    TParam param("price");
    for (const QString& text : {QString("1,5"), QString("abc"), QString(""), QString("."),
                               QString("1e"), QString("--1"), QString("1 2")}) {
        try {
            param.SetAsBCD(text);
            FAIL() << text.toStdString();
        } catch (const EKelvaneError& e) {
            EXPECT_TRUE(e.message().contains("\"price\"")) << e.message().toStdString();
        }
    }
    EXPECT_TRUE(param.IsNull()); // nothing was stored
    EXPECT_THROW(param.SetAsDateTime(QDateTime()), EKelvaneError);
    EXPECT_THROW(param.SetAsDate(QDate()), EKelvaneError);
    EXPECT_THROW(param.SetAsTime(QTime()), EKelvaneError);
    param.SetAsString("twelve");
    EXPECT_THROW(param.AsInteger(), EKelvaneError);
    EXPECT_THROW(param.AsFloat(), EKelvaneError);
    param.SetAsLargeInt(qint64(1) << 40);
    EXPECT_THROW(param.AsInteger(), EKelvaneError);
    EXPECT_EQ(param.AsLargeInt(), qint64(1) << 40);
}

TEST(TParamTest, LobTypeAcceptsOnlyOracleLobs)
{
    TParam param("doc");
    param.SetLobType(TFieldType::ftOraClob);
    EXPECT_EQ(param.LobType(), TFieldType::ftOraClob);
    param.SetLobType(TFieldType::ftOraBlob);
    EXPECT_EQ(param.LobType(), TFieldType::ftOraBlob);
    param.SetLobType(TFieldType::ftUnknown);
    EXPECT_EQ(param.LobType(), TFieldType::ftUnknown);
    EXPECT_THROW(param.SetLobType(TFieldType::ftBlob), EKelvaneError);
    EXPECT_EQ(param.LobType(), TFieldType::ftUnknown);
}

TEST(TParamTest, SetDataTypeMakesNullOfTheNewType)
{
    TParam param("p");
    param.SetAsString("x");
    param.SetDataType(TFieldType::ftInteger);
    EXPECT_TRUE(param.IsNull());
    EXPECT_EQ(param.DataType(), TFieldType::ftInteger);
    EXPECT_EQ(param.AsString(), "");
    EXPECT_EQ(param.AsInteger(), 0);
}

TEST(TParamTest, TimeLiesOnDayZeroAndTextReadsAsDateTime)
{
    TParam param("t");
    param.SetAsTime(QTime(1, 2, 3));
    EXPECT_EQ(param.AsDateTime().date(), QDate(1899, 12, 30));
    EXPECT_EQ(param.AsDateTime().time(), QTime(1, 2, 3));

    param.SetAsString("2021-03-28 02:30:00");
    EXPECT_EQ(param.AsDateTime().date(), QDate(2021, 3, 28));
    EXPECT_EQ(param.AsDateTime().time(), QTime(2, 30)); // no daylight-saving shift
    param.SetAsString("2021-03-28");
    EXPECT_EQ(param.AsDateTime().time(), QTime(0, 0));
    param.SetAsString("yesterday");
    EXPECT_THROW(param.AsDateTime(), EKelvaneError);
}

TEST(TParamTest, UnsignedAboveTheSignedRangeKeepsItsDigits)
{
    TParam param("u");
    param.SetAsLargeUInt(18446744073709551615ULL);
    EXPECT_EQ(param.DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(param.Value().typeId(), QMetaType::ULongLong);
    EXPECT_EQ(param.AsString(), "18446744073709551615");
    EXPECT_EQ(param.AsBCD(), "18446744073709551615");
    EXPECT_EQ(param.AsFloat(), 18446744073709551615.0);
    try {
        param.AsLargeInt();
        ADD_FAILURE() << "AsLargeInt wrapped the value";
    } catch (const EKelvaneError& error) {
        EXPECT_TRUE(error.message().contains("\"u\"")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains("18446744073709551615")) << error.message().toStdString();
    }
    // Within the signed range it is an ordinary integer.
    param.SetAsLargeUInt(42);
    EXPECT_EQ(param.AsLargeInt(), 42);
}

TEST(TimeDurationTextTest, DistanceFromDateTimeZero)
{
    const struct {
        QDate date;
        QTime time;
        const char* text;
    } cases[] = {
        {QDate(1899, 12, 30), QTime(23, 59, 59), ""}, // a time of day
        {QDate(1899, 12, 29), QTime(22, 30), "-01:30:00.000"},
        {QDate(1899, 12, 29), QTime(23, 59, 59, 500), "-00:00:00.500"},
        {QDate(1899, 11, 25), QTime(1, 0, 1), "-838:59:59.000"},
        {QDate(1900, 1, 3), QTime(22, 59, 59, 999), "118:59:59.999"},
        {QDate(1899, 12, 31), QTime(0, 0), "24:00:00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeDurationText(QDateTime(c.date, c.time, Qt::UTC)), QString::fromLatin1(c.text))
            << c.text;
    EXPECT_EQ(TimeDurationText(QDateTime()), QString());
}

TEST(TParamTest, NumericReadsAcrossTypes)
{
    TParam param("n");
    param.SetAsBCD("2.5");
    EXPECT_EQ(param.AsLargeInt(), 3);
    EXPECT_DOUBLE_EQ(param.AsFloat(), 2.5);
    param.SetAsString(" 41 ");
    EXPECT_EQ(param.AsInteger(), 41);
    param.SetAsBoolean(true);
    EXPECT_EQ(param.AsInteger(), 1);
    param.SetAsString("false");
    EXPECT_FALSE(param.AsBoolean());
    param.SetAsInteger(2);
    EXPECT_TRUE(param.AsBoolean());
}

struct DecimalCase {
    const char* text;
    const char* normal; // nullptr: no decimal number
};

TEST(NormalizeDecimalTextTest, CanonicalForms)
{
    const DecimalCase cases[] = {
        {"0", "0"},          {"+01.50", "1.50"},   {" -0 ", "0"},     {"-0.00", "0.00"},
        {".5", "0.5"},       {"5.", "5"},          {"-007", "-7"},    {"1e3", "1E3"},
        {"1.5E-03", "1.5E-3"}, {"2e+0", "2"},     {"-0e5", "0E5"},   {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"", nullptr},       {"-", nullptr},       {"1.2.3", nullptr}, {"0x10", nullptr},
        {"1e", nullptr},     {"NaN", nullptr},     {"١٢", nullptr},
        // Texts already canonical come back as they are; near misses are normalised.
        {"-0.50", "-0.50"},  {"12.25", "12.25"},   {"-12", "-12"},    {"10", "10"},
        {"7.0", "7.0"},      {"0.000", "0.000"},   {"00.5", "0.5"},   {"05", "5"},
        {"-0", "0"},         {"-0.0", "0.0"},      {"-.5", "-0.5"},   {"1.5 ", "1.5"},
    };
    for (const DecimalCase& c : cases) {
        const QString normal = NormalizeDecimalText(QString::fromUtf8(c.text));
        if (c.normal)
            EXPECT_EQ(normal, QString::fromUtf8(c.normal)) << c.text;
        else
            EXPECT_TRUE(normal.isNull()) << c.text << " -> " << normal.toStdString();
    }
}

TEST(IsLobFieldTypeTest, LargeObjectTypes)
{
    for (TFieldType type : {TFieldType::ftBlob, TFieldType::ftMemo, TFieldType::ftWideMemo,
                            TFieldType::ftOraBlob, TFieldType::ftOraClob})
        EXPECT_TRUE(IsLobFieldType(type)) << FieldTypeName(type).toStdString();
    for (TFieldType type : {TFieldType::ftString, TFieldType::ftBytes, TFieldType::ftBCD,
                            TFieldType::ftUnknown})
        EXPECT_FALSE(IsLobFieldType(type)) << FieldTypeName(type).toStdString();
}

} // namespace
