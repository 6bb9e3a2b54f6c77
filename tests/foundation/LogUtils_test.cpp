/*
 * Exercises the log classes against a clock frozen at one moment, so each composed line and file
 * name can be compared literally. The first tests add entries in memory and check their text and
 * which messages are dropped. The later ones save to a temporary folder and read the raw bytes
 * back, covering name clashes, parallel saves and a save that must fail. The last one swaps the
 * process-wide log. Fixture tests get their own log and folder, while the error text hook and the
 * global log outlive a single test.
 */
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

// Month, day and minute have one digit, so the expected text "2024-03-05 14:07:33" also proves
// zero padding.
const QDateTime kFixedTime(QDate(2024, 3, 5), QTime(14, 7, 33));

// Yields an empty array when the file can't be opened, so a missing file fails any comparison with
// non-empty content. Opening without the Text flag keeps CR LF visible on every platform.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

class AppLogTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The hook is set through a free function, not on m_log, so it is reset here to keep one
    // test's lambda from answering in the next.
    void TearDown() override { SetErrorTypeTextHook(nullptr); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
    TVantrelAppLog m_log{[] { return kFixedTime; }};
};

struct LevelCase {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*add)(TAppLog&, const QString&);
    QString expected;
};

const LevelCase kLevelCases[] = {
    {"Info", [](TAppLog& l, const QString& m) { l.Info(m); }, "2024-03-05 14:07:33[Info]:msg"},
    {"Hint", [](TAppLog& l, const QString& m) { l.Hint(m); }, "2024-03-05 14:07:33[Hint]:msg"},
    {"Warning", [](TAppLog& l, const QString& m) { l.Warning(m); },
     "2024-03-05 14:07:33[Warning]:msg"},
    {"AddLineLevel3", [](TAppLog& l, const QString& m) { l.AddLine(m, 3); },
     "2024-03-05 14:07:33[Error]:msg"},
};

class AppLogLevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(AppLogLevelTest, FormatsTimeLevelAndMessage)
{
    TAppLog log([] { return kFixedTime; });
    GetParam().add(log, QStringLiteral("msg"));
    // Stops the test here on an empty log, since at(0) below needs an entry.
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Lines().at(0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, AppLogLevelTest, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLogTest, WithoutTimeTheTimePartIsEmpty)
{
    // The separator goes along with the time: the line starts directly at the bracket.
    m_log.WithTime = false;
    m_log.Warning(QStringLiteral("disk almost full"));
    EXPECT_EQ(m_log.Lines(), QStringList{QStringLiteral("[Warning]:disk almost full")});
}

TEST_F(AppLogTest, MessageWithPercentSignsIsKeptAsWritten)
{
    // Would come out changed if the message were ever used as a printf-style format, where "%s"
    // asks for an argument.
    m_log.Info(QStringLiteral("100% of %s rows"));
    EXPECT_EQ(m_log.Lines().at(0), QStringLiteral("2024-03-05 14:07:33[Info]:100% of %s rows"));
}

TEST_F(AppLogTest, ErrorPutsTheErrorTypeTextInParenthesesBeforeATab)
{
    // Answers differently for 9 than for other numbers, so the expected text also proves that the
    // number given to Error reaches the hook.
    SetErrorTypeTextHook([](int number) {
        return number == 9 ? QStringLiteral("Execute SQL Error") : QStringLiteral("other");
    });
    m_log.Error(QStringLiteral("Timeout"), 9);
    ASSERT_EQ(m_log.Count(), 1);
    EXPECT_EQ(m_log.Lines().at(0),
              QStringLiteral("2024-03-05 14:07:33[Error]:(Execute SQL Error)\tTimeout"));
}

TEST_F(AppLogTest, BlankMessagesAreDroppedButBlankLinesAreKept)
{
    m_log.Info(QString());
    m_log.Hint(QStringLiteral("   "));
    m_log.AddLine(QStringLiteral("\t\r\n"), 0);
    EXPECT_EQ(m_log.Count(), 0);
    m_log.AddBlankLine();
    EXPECT_EQ(m_log.Lines(), QStringList{QString()});
}

TEST_F(AppLogTest, SaveTimestampedWithoutLinesWritesNothing)
{
    // The trailing separator makes "Export" a folder; without it the word would merely begin the
    // file name.
    const QString prefix = path("Export") + QDir::separator();
    EXPECT_TRUE(m_log.SaveTimestamped(prefix).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("Export")));
}

TEST_F(AppLogTest, SaveTimestampedWritesCrLfUtf8WithoutBomAndClears)
{
    // Becomes a bare CR LF at the start of the file, which shows that blank lines are saved too.
    m_log.AddBlankLine();
    m_log.Hint(QStringLiteral("Migrate table Müller"));
    m_log.Info(QStringLiteral("done"));
    // Neither "data" nor "Export" exists yet, so the save has to create both levels.
    const QString prefix = path("data/Export") + u'/';

    const QString written = m_log.SaveTimestamped(prefix);

    // The colons of the time become underscores in the name, as Windows allows no colon there.
    EXPECT_EQ(written, prefix + "2024-03-05 14_07_33.log");
    // "\r\n" / "2024-03-05 14:07:33[Hint]:Migrate table M" C3 BC "ller\r\n" / "...[Info]:done\r\n"
    const QByteArray expected = test::hexBytes(
        "0D 0A"
        "32 30 32 34 2D 30 33 2D 30 35 20 31 34 3A 30 37 3A 33 33 5B 48 69 6E 74 5D 3A"
        "4D 69 67 72 61 74 65 20 74 61 62 6C 65 20 4D C3 BC 6C 6C 65 72 0D 0A"
        "32 30 32 34 2D 30 33 2D 30 35 20 31 34 3A 30 37 3A 33 33 5B 49 6E 66 6F 5D 3A"
        "64 6F 6E 65 0D 0A");
    EXPECT_EQ(test::hexText(fileBytes(written)), test::hexText(expected));
    EXPECT_EQ(m_log.Count(), 0);
}

TEST_F(AppLogTest, SavesInTheSameSecondEachKeepTheirOwnFile)
{
    const QString prefix = path("Export/");
    m_log.Info(QStringLiteral("first run, a longer line than the second"));
    const QString first = m_log.SaveTimestamped(prefix);
    // Relies on the first save having cleared the log; otherwise the second file would hold both
    // messages and fail the content check below.
    m_log.Info(QStringLiteral("second"));
    const QString second = m_log.SaveTimestamped(prefix);
    // A file of the next name exists already (left by another program): it is skipped
    // and kept as it is.
    QFile foreign(prefix + "2024-03-05 14_07_33-3.log");
    // Occupies the number the third save would try next: the plain name and "-2" are taken, "-3"
    // is now too, so "-4" is expected.
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("foreign");
    foreign.close();
    m_log.Info(QStringLiteral("third"));
    const QString third = m_log.SaveTimestamped(prefix);

    EXPECT_EQ(first, prefix + "2024-03-05 14_07_33.log");
    EXPECT_EQ(second, prefix + "2024-03-05 14_07_33-2.log");
    EXPECT_EQ(third, prefix + "2024-03-05 14_07_33-4.log");
    EXPECT_EQ(fileBytes(first),
              QByteArray("2024-03-05 14:07:33[Info]:first run, a longer line than the second\r\n"));
    EXPECT_EQ(fileBytes(second), QByteArray("2024-03-05 14:07:33[Info]:second\r\n"));
    EXPECT_EQ(fileBytes(third), QByteArray("2024-03-05 14:07:33[Info]:third\r\n"));
    EXPECT_EQ(fileBytes(prefix + "2024-03-05 14_07_33-3.log"), QByteArray("foreign"));
}

// Two processes saving at the same moment: the exclusive claim gives each its own file
// (run a few times, since a lost race needs both to test the name before either writes).
TEST_F(AppLogTest, ConcurrentSavesNeverShareAFile)
{
    const QString prefix = path("Export/");
    constexpr int kWriters = 8;
    for (int round = 0; round < 5; ++round) {
        // Each round starts without the folder, so the names begin again at the unnumbered one and
        // the threads also compete to create the folder.
        QDir(path("Export")).removeRecursively();
        std::vector<std::unique_ptr<TVantrelAppLog>> logs;
        std::vector<std::thread> threads;
        // Sized before any thread starts: each thread writes only its own element, and no
        // reallocation can move the elements meanwhile.
        std::vector<QString> written(kWriters);
        for (int w = 0; w < kWriters; ++w) {
            logs.push_back(std::make_unique<TVantrelAppLog>([] { return kFixedTime; }));
            logs.back()->Info(QStringLiteral("writer %1").arg(w));
        }
        // Threads start only after all logs exist, because push_back could reallocate the vector
        // while a thread reads from it. The index is captured by value since the loop goes on
        // changing it.
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back(
                [&, w] { written[size_t(w)] = logs[size_t(w)]->SaveTimestamped(prefix); });
        for (std::thread& t : threads)
            t.join();
        // Duplicates collapse in the set, so a size of 8 means that all names differ. The loop
        // below then checks that each file holds just its own writer's line.
        std::set<QString> names(written.begin(), written.end());
        EXPECT_EQ(names.size(), size_t(kWriters)) << "round " << round;
        for (int w = 0; w < kWriters; ++w)
            EXPECT_EQ(fileBytes(written[size_t(w)]),
                      QStringLiteral("2024-03-05 14:07:33[Info]:writer %1\r\n").arg(w).toUtf8())
                << "round " << round << ", writer " << w;
    }
}

TEST_F(AppLogTest, FailedSaveRaisesNamingTheFileAndKeepsTheLines)
{
    // A regular file stands where the target path needs a folder, so the folder can't be created
    // whatever rights the test runs with.
    QFile blocker(path("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_log.Info(QStringLiteral("kept"));
    const QString target = path("plain-file/Export/run.log");

    try {
        m_log.SaveToFile(target);
        FAIL() << "SaveToFile into a folder under a regular file succeeded";
    } catch (const EFileError& error) {
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(target)))
            << error.message().toStdString();
    }
    // Unlike a successful SaveTimestamped, the failed save leaves the entry in place, so the
    // caller can still save it elsewhere.
    EXPECT_EQ(m_log.Lines(), QStringList{QStringLiteral("2024-03-05 14:07:33[Info]:kept")});
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(AppLogTest, GlobalLogIsAFreshVantrelLogAfterCreate)
{
    AppLog().Info(QStringLiteral("left over"));
    CreateAppLog();
    EXPECT_EQ(AppLog().Count(), 0);
    // AppLog() is usable as a TAppLog, so the cast is needed to see the concrete type; on a
    // pointer it gives null instead of throwing when the type differs.
    EXPECT_NE(dynamic_cast<TVantrelAppLog*>(&AppLog()), nullptr);
    FreeAppLog();
    EXPECT_EQ(AppLog().Count(), 0); // recreated on first use
}

} // namespace
} // namespace kelvane
