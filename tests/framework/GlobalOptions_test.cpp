/*
 * Checks the process-wide option list: typed lookups with their fallback to built-in defaults,
 * changes in memory, the text file the list is saved to and loaded from, and the table suffix made
 * from a start time. A lookup takes a usable line of the list first and otherwise gives the
 * default of the key. The list and the data-folder override outlive a single test, so the fixture
 * resets both before and after each test that uses it. The file path follows the override, so the
 * order of setting the override, asking for the path and loading matters.
 */
#include "framework/GlobalOptions.h"

#include "foundation/CommonUtils_Unit.h"
#include "framework/MainDataModule_Unit.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Every test starts from an empty list and no data-folder override, and leaves it so.
class GlobalOptionsTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    // The reset has to come first, because GlobalOptionsFilePath() follows the override. Once that
    // is cleared, the path is the one in the default folder, where the save and load tests put
    // their file. Removing first would aim at the override folder and could leave a file behind
    // for the next test.
    void TearDown() override
    {
        reset();
        QFile::remove(GlobalOptionsFilePath());
    }
    // The empty override is saved as well as set, since LoadGlobalOptions() goes by the saved
    // setting. A folder saved by one test would otherwise come back in a later one.
    static void reset()
    {
        GlobalOptions().clear();
        SetDataFolderOverride(QString());
        SaveDataFolderOverride();
    }
    // ASSERT_TRUE leaves just this helper, so the calling test runs on after a failed open. The
    // QFile destructor closes the file on return, which gets the bytes to disk before the test
    // loads them.
    static void writeOptionsFile(const QByteArray& bytes)
    {
        const QString path = GlobalOptionsFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    static QByteArray readOptionsFile()
    {
        QFile file(GlobalOptionsFilePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

struct DefaultCase {
    const char* key;
    bool value;
};

// The built-in defaults, read through an empty options list.
const DefaultCase kBoolDefaults[] = {
    {"BlankStrIsNull", true},   {"SameTableName", true},     {"SameFieldName", true},
    {"SelectFields", false},    {"AutoChangeFieldNotNull", true}, {"RunNow", true},
    {"QuoteFieldName", true},   {"UppercaseFieldName", true}, {"ClearSourceTable", false},
    {"DropDestTable", false},   {"ClearDestTable", false},   {"TimeSuffix", false},
    {"ShowWebMessage", true},   {"ExtendField", true},
};

class BoolDefaultTest : public GlobalOptionsTest,
                        public testing::WithParamInterface<DefaultCase> {};

TEST_P(BoolDefaultTest, EmptyListGivesTheBuiltInDefault)
{
    EXPECT_EQ(GetBoolOption(QString::fromLatin1(GetParam().key)), GetParam().value);
}

// Each key doubles as a test name, so the keys in the table must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(BuiltIn, BoolDefaultTest, testing::ValuesIn(kBoolDefaults),
                         [](const auto& i) { return std::string(i.param.key); });

struct LookupCase {
    const char* name;
    const char* line; // the one line of the list
    const char* key;
    bool expected;
};

class BoolLookupTest : public GlobalOptionsTest,
                       public testing::WithParamInterface<LookupCase> {};

// The list holds one line here, so the answer comes either from that line or from the default of
// the key.
TEST_P(BoolLookupTest, ListValueOrDefault)
{
    GlobalOptions().add(QString::fromLatin1(GetParam().line));
    EXPECT_EQ(GetBoolOption(QString::fromLatin1(GetParam().key)), GetParam().expected);
}

// Where a line should decide, the key mostly has the opposite default, so a lookup that ignored
// the line would fail: "RunNow=0" must give false against a default of true, and
// "ClearDestTable=0.5" must give true against false, which also shows that fractions are not cut
// to 0. The "yes" rows come in a pair, one for each default, to show that the fallback is the
// default of the key and not a fixed value.
const LookupCase kLookups[] = {
    {"ZeroIsFalse", "RunNow=0", "RunNow", false},
    {"OtherNumberIsTrue", "ClearDestTable=-3", "ClearDestTable", true},
    {"DecimalNumber", "ClearDestTable=0.5", "ClearDestTable", true},
    {"FalseAnyCase", "RunNow=fALSE", "RunNow", false},
    {"TrueAnyCase", "ClearDestTable=TRUE", "ClearDestTable", true},
    {"KeyAnyCase", "runnow=False", "RunNow", false},
    {"NotConvertibleFallsBackToTrue", "RunNow=yes", "RunNow", true},
    {"NotConvertibleFallsBackToFalse", "DropDestTable=yes", "DropDestTable", false},
    {"EmptyValueFallsBack", "RunNow=", "RunNow", true},
    {"NotANumber", "ClearDestTable=nan", "ClearDestTable", false},
    {"UnknownKeyWithoutDefault", "Other=1", "NoSuchOption", false},
    {"KeyWithoutDefault", "OwnOption=True", "OwnOption", true},
};

INSTANTIATE_TEST_SUITE_P(Values, BoolLookupTest, testing::ValuesIn(kLookups),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(GlobalOptionsTest, IntegerOptionFallsBackToItsDefault)
{
    EXPECT_EQ(GetIntOption(QStringLiteral("ExportTableRecordCount")), -1);
    GlobalOptions().add(QStringLiteral("ExportTableRecordCount=500"));
    EXPECT_EQ(GetIntOption(QStringLiteral("ExportTableRecordCount")), 500);
    // Without this, the line with 500 would still be in the list and could answer the next lookup.
    GlobalOptions().clear();
    GlobalOptions().add(QStringLiteral("ExportTableRecordCount=many"));
    EXPECT_EQ(GetIntOption(QStringLiteral("ExportTableRecordCount")), -1);
    // No default, or a default that is no integer: 0.
    EXPECT_EQ(GetIntOption(QStringLiteral("NoSuchOption")), 0);
    // The list has no RunNow line, so the lookup reaches the default, which is a truth value and
    // does not convert to an integer.
    EXPECT_EQ(GetIntOption(QStringLiteral("RunNow")), 0);
}

TEST_F(GlobalOptionsTest, SetBoolOptionWritesTrueOrFalseInMemory)
{
    SetBoolOption(QStringLiteral("SelectFields"), true);
    SetBoolOption(QStringLiteral("RunNow"), false);
    // Differs from the first key in case alone. It must find that line and change it at index 0,
    // not append a third line.
    SetBoolOption(QStringLiteral("selectfields"), false);
    // The line is replaced in place, spelled as the key was written last.
    EXPECT_EQ(GlobalOptions().lines(),
              (QStringList{QStringLiteral("selectfields=False"), QStringLiteral("RunNow=False")}));
    EXPECT_FALSE(GetBoolOption(QStringLiteral("RunNow")));
    // Setting an option does not save it. The check relies on TearDown having removed the file of
    // earlier tests.
    EXPECT_FALSE(QFile::exists(GlobalOptionsFilePath()));
}

TEST_F(GlobalOptionsTest, DefaultsStoreListsEveryDefault)
{
    const LineList* defaults =
        MainDataStore(QStringLiteral("GlobalOption")).FindSection(QStringLiteral("DefaultGlobalOption"));
    // Stops the test here if the section is absent, as the lines below use the pointer.
    ASSERT_NE(defaults, nullptr);
    // The count is of lines, not of distinct keys: the 14 switches of kBoolDefaults, the second
    // AutoChangeFieldNotNull line, BatchRows and ExportTableRecordCount make 17.
    EXPECT_EQ(defaults->count(), 17);
    EXPECT_EQ(defaults->value(QStringLiteral("BatchRows")), QStringLiteral("300"));
    EXPECT_EQ(defaults->lines().count(QStringLiteral("AutoChangeFieldNotNull=True")), 2);
    EXPECT_EQ(defaults->value(QStringLiteral("ExportTableRecordCount")), QStringLiteral("-1"));
}

// ---------------------------------------------------------------- the options file

TEST_F(GlobalOptionsTest, FileLivesInTheDataFolderUnderTheProgramName)
{
    // completeBaseName() drops just the last suffix of the program file, so "a.b.exe" would give
    // "a.b.goption".
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vantrel/Kelvane/")
        + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
        + QStringLiteral(".goption");
    EXPECT_EQ(GlobalOptionsFilePath(), expected);
}

TEST_F(GlobalOptionsTest, SaveWritesCrLfLinesAndLoadReadsThemBack)
{
    GlobalOptions().add(QStringLiteral("RunNow=False"));
    GlobalOptions().add(QStringLiteral("ExportTableRecordCount=25"));
    SaveGlobalOptions();
    EXPECT_EQ(readOptionsFile(), QByteArray("RunNow=False\r\nExportTableRecordCount=25\r\n"));

    GlobalOptions().clear();
    // A line that is not in the file shows that loading replaces the list and does not merge into
    // it.
    GlobalOptions().add(QStringLiteral("Stale=1"));
    LoadGlobalOptions();
    EXPECT_EQ(GlobalOptions().lines(),
              (QStringList{QStringLiteral("RunNow=False"), QStringLiteral("ExportTableRecordCount=25")}));
    EXPECT_FALSE(GetBoolOption(QStringLiteral("RunNow")));
    EXPECT_EQ(GetIntOption(QStringLiteral("ExportTableRecordCount")), 25);
}

TEST_F(GlobalOptionsTest, LoadAcceptsAByteOrderMarkAndLfLines)
{
    // If the mark were kept, it would become part of the first key, RunNow would not be found and
    // its default of true would come back. The escape \xBF ends at the R because R is no hex
    // digit; a key starting with A to F would be swallowed by it.
    writeOptionsFile("\xEF\xBB\xBFRunNow=0\nSelectFields=True\n");
    LoadGlobalOptions();
    EXPECT_EQ(GlobalOptions().lines(),
              (QStringList{QStringLiteral("RunNow=0"), QStringLiteral("SelectFields=True")}));
    EXPECT_FALSE(GetBoolOption(QStringLiteral("RunNow")));
}

TEST_F(GlobalOptionsTest, AbsentFileLeavesTheListEmpty)
{
    QFile::remove(GlobalOptionsFilePath());
    // Gives the opposite of the default, so the last check fails if the old line survives the
    // load.
    GlobalOptions().add(QStringLiteral("RunNow=0"));
    LoadGlobalOptions();
    EXPECT_TRUE(GlobalOptions().isEmpty());
    EXPECT_TRUE(GetBoolOption(QStringLiteral("RunNow")));
}

TEST_F(GlobalOptionsTest, LoadReadsTheDataFolderOverrideFirst)
{
    QTemporaryDir other;
    SetDataFolderOverride(other.path());
    SaveDataFolderOverride();
    SetDataFolderOverride(QString()); // only the saved setting points there now
    // With an override the file sits directly in that folder, without the subfolders of the
    // default path.
    const QString overridden = WithTrailingSeparator(other.path())
        + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
        + QStringLiteral(".goption");
    QFile file(overridden);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SelectFields=True\r\n");
    // Closing writes out the buffered bytes; otherwise the load below could find an empty file.
    file.close();

    LoadGlobalOptions();
    EXPECT_EQ(GlobalOptionsFilePath(), overridden);
    EXPECT_TRUE(GetBoolOption(QStringLiteral("SelectFields")));
}

// ---------------------------------------------------------------- TDBOption

TEST(DBOptionTest, TimeSuffixIsTheStartMinute)
{
    TDBOption option;
    EXPECT_FALSE(option.QuoteNames);
    EXPECT_FALSE(option.UpperCaseNames);
    EXPECT_FALSE(option.UseTimeSuffix);
    EXPECT_TRUE(option.TableSuffix.isEmpty());

    option.UseTimeSuffix = true;
    // The seconds are cut off, not rounded: 14:07:59 gives 1407.
    option.PrepareTableSuffix(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)));
    EXPECT_EQ(option.TableSuffix, QStringLiteral("_202403051407"));
    option.PrepareTableSuffix(QDateTime(QDate(2024, 12, 31), QTime(23, 0)));
    EXPECT_EQ(option.TableSuffix, QStringLiteral("_202412312300"));

    // A suffix from the earlier calls is still there, so this shows that preparing with the flag
    // off empties it.
    option.UseTimeSuffix = false;
    option.PrepareTableSuffix(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_TRUE(option.TableSuffix.isEmpty());
}

TEST(DBOptionTest, GlobalInstanceUsesTheCurrentTime)
{
    TDBOption& option = DBOption();
    EXPECT_EQ(&option, &DBOption());
    option.UseTimeSuffix = true;
    // The minute may change while the suffix is made, so the time is taken on both sides of the
    // call and either one is accepted.
    const QDateTime before = QDateTime::currentDateTime();
    option.PrepareTableSuffix();
    const QDateTime after = QDateTime::currentDateTime();
    const QString b = QStringLiteral("_") + before.toString(QStringLiteral("yyyyMMddhhmm"));
    const QString a = QStringLiteral("_") + after.toString(QStringLiteral("yyyyMMddhhmm"));
    EXPECT_TRUE(option.TableSuffix == b || option.TableSuffix == a) << option.TableSuffix.toStdString();
    // DBOption() hands out one shared object, so the flag and the suffix are put back for later
    // users in the same process.
    option.UseTimeSuffix = false;
    option.PrepareTableSuffix();
    EXPECT_TRUE(option.TableSuffix.isEmpty());
}

} // namespace
