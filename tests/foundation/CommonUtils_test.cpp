/*
 * Tests the shared helpers group by group: error messages, database kinds, paths, the data folder,
 * folder clearing, zip archives, checksums, resources, text checks and lists. Most file tests
 * build a tree in a temporary folder, run the helper on it and read the result back from disk.
 * Archives are also written and read with libzip directly, so zipping and unzipping are not
 * checked merely against each other. The error text hook, resource manager, data folder override
 * and default locale are shared by the whole process, so tests that change them must put them
 * back.
 */
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <set>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvane {
namespace {

// ---------------------------------------------------------------- file helpers

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders, so tests can name deep paths at once. A failed assertion leaves
    // only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file, so tests about empty
// files have to check for existence as well.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Every file and folder below `root`, relative to it, with "/" (links not followed).
std::set<QString> treeOf(const QString& root)
{
    std::set<QString> entries;
    // Hidden and System make dot files and broken links show up, so an empty result really means
    // that nothing was left. The set makes comparisons independent of the listing order.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.insert(QDir(root).relativeFilePath(it.next()));
    return entries;
}

std::string str(const QString& text)
{
    return text.toStdString();
}

// Reads an archive with libzip directly: entry name -> (compression method, bytes).
struct RawEntry {
    zip_uint16_t method = 0;
    zip_uint64_t compressedSize = 0;
    QByteArray bytes;
};

// Keeps the entry names exactly as stored, so a test can tell a backslash from a slash. Being
// keyed by name, the map would merge entries of the same name into one.
std::map<QString, RawEntry> readArchive(const QString& zipFile)
{
    std::map<QString, RawEntry> entries;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &code);
    EXPECT_NE(archive, nullptr) << str(zipFile);
    // The expectation above records the failure but does not stop, so the null archive has to be
    // caught before it is used.
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        RawEntry entry;
        entry.method = stat.comp_method;
        entry.compressedSize = stat.comp_size;
        entry.bytes.resize(qsizetype(stat.size));
        zip_file_t* data = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (data) {
            zip_fread(data, entry.bytes.data(), stat.size);
            zip_fclose(data);
        }
        entries[QString::fromUtf8(stat.name)] = entry;
    }
    // Closes the archive without writing, which suits one that was only read.
    zip_discard(archive);
    return entries;
}

// Builds an archive entry by entry with libzip, so hostile names and attributes can be
// written exactly as an attacker would.
struct ArchiveEntry {
    // Raw bytes, handed to libzip unchanged, so names that a normal zip writer would not produce
    // can be stored too.
    QByteArray name;
    QByteArray bytes;
    bool symbolicLink = false;
    // Keeps the bytes uncompressed, so the data in the archive is as long as the content.
    bool stored = false;
};

void makeArchive(const QString& zipFile, const std::vector<ArchiveEntry>& entries)
{
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const ArchiveEntry& entry : entries) {
        // libzip does not copy the buffer and reads it no earlier than zip_close, so the entries
        // must stay alive and unchanged until then.
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, entry.name.constData(), source, 0);
        ASSERT_GE(index, 0) << entry.name.constData() << ": " << zip_strerror(archive);
        if (entry.stored)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        // The Unix file mode sits in the upper 16 bits of the external attributes, hence the shift
        // below. 0120777 marks a symbolic link, whose content is then its target; 0100644 marks a
        // regular file.
        const zip_uint32_t mode = entry.symbolicLink ? 0120777u : 0100644u;
        ASSERT_EQ(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0,
                                                   ZIP_OPSYS_UNIX, mode << 16),
                  0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// ---------------------------------------------------------------- errors

class CommonErrorTest : public testing::Test {
protected:
    // The hook belongs to the whole process; left installed, it would change the messages seen by
    // later tests.
    void TearDown() override { SetCommonErrorTextHook(nullptr); }

    // Stands in for the catalogue with three texts. Other numbers get an empty string, which must
    // lead to the message made of the code alone. The text for 5000 has no closing quote, and the
    // test of that message expects it so.
    static void installCatalogue()
    {
        SetCommonErrorTextHook([](int number) -> QString {
            switch (number) {
            case 100:
                return "Stream version error,class name=\"%s\",allow version=[%s],read version=%d";
            case 2000:
                return "Data error,\"%s\" is not a valid %s value";
            case 5000:
                return "Table metadata not found,table name is \"%s";
            default:
                return QString();
            }
        });
    }

    // Returns the message so that it can be compared as a whole. An exception of another type
    // passes through and fails the test; an action that raises nothing is reported below.
    static QString messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const ECommonError& error) {
            return error.message();
        }
        ADD_FAILURE() << "no ECommonError raised";
        return QString();
    }
};

TEST_F(CommonErrorTest, CodeErrorNamesCodeAndPositionWithoutExtraBlanks)
{
    EXPECT_EQ(messageOf([] { RaiseCodeError(1000, 2); }),
              QStringLiteral("Common error,errorcode=1000 position=2"));
}

TEST_F(CommonErrorTest, CommonErrorFillsTheCatalogueTextThroughTheHook)
{
    installCatalogue();
    EXPECT_EQ(messageOf([] { RaiseCommonError(5000, 1, {QStringLiteral("T1")}); }),
              QStringLiteral("Table metadata not found,table name is \"T1"));
}

// Covers both ways to the plain message: first no hook is installed, then a hook is there but
// knows no text for 4242.
TEST_F(CommonErrorTest, WithoutHookOrCatalogueTextTheCodeOnlyMessageIsRaised)
{
    EXPECT_EQ(messageOf([] { RaiseCommonError(5000, 3, {QStringLiteral("T1")}); }),
              QStringLiteral("Common error,errorcode=5000 position=3"));
    installCatalogue();
    EXPECT_EQ(messageOf([] { RaiseCommonError(4242, 7); }),
              QStringLiteral("Common error,errorcode=4242 position=7"));
}

TEST_F(CommonErrorTest, DataErrorRaisesOnlyWhenTheConditionHolds)
{
    installCatalogue();
    EXPECT_NO_THROW(RaiseDataError(false, QStringLiteral("rftInteger"), QStringLiteral("abc")));
    // Gives the type name a readable form: rftInteger is looked up in the DataTypeName section and
    // appears as "Integer" in the message.
    TQxStringsComponet names(QStringLiteral("MainDataResource_EN"));
    names.AddSection(QStringLiteral("DataTypeName"), QStringLiteral("rftInteger=Integer\r\n"));
    StringResourceManager().RegisterModule(kMainDataResource, &names,
                                           StringResourceManager().GetLanguage());
    const QString message =
        messageOf([] { RaiseDataError(true, QStringLiteral("rftInteger"), QStringLiteral("abc")); });
    // The manager was given the address of a local object, so it is reset before that object goes
    // out of scope. The message is fetched before this, while the name can still be looked up.
    StringResourceManager().Reset();
    EXPECT_EQ(message, QStringLiteral("Data error,\"abc\" is not a valid Integer value"));
}

// One tagged integer as it lies in the stream, and whether comparing it with the allowed version 5
// must raise.
struct VersionCase {
    const char* name;
    const char* bytes;
    bool raises;
};

// The first byte tells the width and the value follows with its low byte first, so "03 05 00" is
// the 16-bit number 5.
const VersionCase kVersionCases[] = {
    {"Int8Equal", "02 05", false},
    {"Int16Equal", "03 05 00", false},
    {"Int32Equal", "04 05 00 00 00", false},
    {"Int8Differs", "02 06", true},
    {"Int16Differs", "03 06 00", true},
    {"Int32Differs", "04 06 00 00 00", true},
};

// Takes the hook clean-up and messageOf from CommonErrorTest and adds the parameter through the
// interface class, since TestWithParam would bring in a second testing::Test base.
class StreamVersionTest : public CommonErrorTest,
                          public testing::WithParamInterface<VersionCase> {};

TEST_P(StreamVersionTest, ReadsOneIntegerOfAnyWidth)
{
    installCatalogue();
    QByteArray bytes = test::hexBytes(GetParam().bytes);
    // Serves as a marker: reading it back at the end shows that exactly the tag and its value were
    // consumed, also when the check raised.
    bytes.append(char(0x7F)); // must stay unread
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    StreamReader reader(buffer);
    if (GetParam().raises) {
        EXPECT_EQ(messageOf([&] { CheckStreamVersion(reader, QStringLiteral("TFieldInfo"), 5); }),
                  QStringLiteral("Stream version error,class name=\"TFieldInfo\",allow "
                                 "version=[5],read version=6"));
    } else {
        EXPECT_NO_THROW(CheckStreamVersion(reader, QStringLiteral("TFieldInfo"), 5));
    }
    EXPECT_EQ(reader.readByte(), 0x7F);
}

INSTANTIATE_TEST_SUITE_P(Tags, StreamVersionTest, testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- kinds

TEST(DBKindTest, CodesAndNamesFollowTheKindTable)
{
    // The codes are written out here as numbers, so a renumbering of the kinds fails the test.
    const std::pair<int, const char*> table[] = {
        {1, "MySQL"},      {2, "Oracle"},   {3, "DB2"},    {4, "Access"}, {5, "MSSQL"},
        {6, "PostgreSQL"}, {7, "Firebird"}, {8, "SQLite"}, {9, "Excel"},
    };
    for (const auto& [code, name] : table) {
        EXPECT_EQ(DBKindCode(QString::fromLatin1(name)), code) << name;
        // Names are found in any letter case, while the name given back for a code has the
        // spelling of the table.
        EXPECT_EQ(DBKindCode(QString::fromLatin1(name).toUpper()), code) << name;
        EXPECT_EQ(DBKindName(code), QString::fromLatin1(name));
        EXPECT_EQ(DBKindNameEx(code), QString::fromLatin1(name));
    }
    EXPECT_EQ(DBKindCode(QStringLiteral("oracle")), 2);
    // 255 is the answer for a name that is not a kind, the empty one included.
    EXPECT_EQ(DBKindCode(QStringLiteral("Sybase")), 255);
    EXPECT_EQ(DBKindCode(QString()), 255);
    EXPECT_EQ(DBKindCode(QStringLiteral("ConvertFieldType")), 255);
    EXPECT_TRUE(DBKindName(0).isEmpty());
    EXPECT_TRUE(DBKindName(255).isEmpty());
    EXPECT_TRUE(DBKindName(10000).isEmpty());
    // Code 10000 has a name in DBKindNameEx alone. DBKindName answers empty for it, and DBKindCode
    // does not turn the name back into the number.
    EXPECT_EQ(DBKindNameEx(10000), QStringLiteral("ConvertFieldType"));
    EXPECT_TRUE(DBKindNameEx(10).isEmpty());
}

TEST(DBKindTest, OnlyOracleLimitsNamesToThirtyCharacters)
{
    // 30 characters are still accepted for kind 2, 31 are not. Kinds 1 and 6 take 100.
    EXPECT_TRUE(IsValidNameForKind(2, QString(30, u'x')));
    EXPECT_FALSE(IsValidNameForKind(2, QString(31, u'x')));
    EXPECT_TRUE(IsValidNameForKind(1, QString(100, u'x')));
    EXPECT_TRUE(IsValidNameForKind(6, QString(100, u'x')));
}

// ---------------------------------------------------------------- paths

TEST(PathTest, TrailingSeparatorsAreTrimmedAndOneNativeSeparatorAdded)
{
    const QString sep = QString(QDir::separator());
    // Slashes and backslashes at the end are removed in any mix before one native separator is
    // added. An empty path therefore becomes the separator alone.
    EXPECT_EQ(WithTrailingSeparator(QStringLiteral("a\\//")), QStringLiteral("a") + sep);
    EXPECT_EQ(WithTrailingSeparator(QString()), sep);
    EXPECT_EQ(WithTrailingSeparator(QStringLiteral("/x/y")), QStringLiteral("/x/y") + sep);
    // The backslash inside the path stays; only the run at the end goes. Blanks at the end are
    // part of the name and are kept.
    EXPECT_EQ(TrimTrailingSeparators(QStringLiteral("a\\b/\\/")), QStringLiteral("a\\b"));
    EXPECT_EQ(TrimTrailingSeparators(QStringLiteral("\\/")), QString());
    EXPECT_EQ(TrimTrailingSeparators(QStringLiteral("a b ")), QStringLiteral("a b "));
}

TEST(PathTest, ForceFoldersCreatesTheFolderPartOfAFilePath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // What follows the last separator counts as a file name and is not created. With a separator
    // at the end, as in "d/e/", the whole path is folders.
    EXPECT_TRUE(ForceFolders(dir.filePath("a/b/c/file.txt")));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a/b/c/file.txt")));
    EXPECT_TRUE(ForceFolders(dir.filePath("d/e/")));
    EXPECT_TRUE(QFileInfo(dir.filePath("d/e")).isDir());
    EXPECT_TRUE(ForceFolders(dir.filePath("a/b/c/other.txt"))); // exists already

    writeFile(dir.filePath("plain"), "x");
    // A regular file stands where a folder is needed, so creation fails. A bare name has no folder
    // part, so there is nothing to create and the answer is true.
    EXPECT_FALSE(ForceFolders(dir.filePath("plain/sub/file.txt")));
    EXPECT_TRUE(ForceFolders(QStringLiteral("bare-name.txt")));
}

class DataFolderTest : public testing::Test {
protected:
    // Clears the override in memory and then saves, which removes the stored value too. Clearing
    // alone would let a later load bring it back.
    void TearDown() override
    {
        SetDataFolderOverride(QString());
        SaveDataFolderOverride();
    }
    static QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }
};

TEST_F(DataFolderTest, DefaultIsBelowTheUsersDataLocation)
{
    // The expected paths are built from this variable, so the tests need an environment that sets
    // it.
    ASSERT_FALSE(dataHome().isEmpty());
    EXPECT_EQ(DataFolder(), dataHome() + QStringLiteral("/Vantrel/Kelvane/"));
    EXPECT_EQ(DataSubFolder(QStringLiteral("Export"), QStringLiteral("a.log")),
              dataHome() + QStringLiteral("/Vantrel/Kelvane/Export/a.log"));
    // A backslash at the end of the sub-folder is replaced by the native separator, not doubled.
    EXPECT_EQ(DataSubFolder(QStringLiteral("Export\\")),
              dataHome() + QStringLiteral("/Vantrel/Kelvane/Export/"));
}

TEST_F(DataFolderTest, OverrideReplacesTheFolderWithOneTrailingSeparator)
{
    SetDataFolderOverride(QStringLiteral("/srv/kelvane-data//"));
    EXPECT_EQ(DataFolder(), QStringLiteral("/srv/kelvane-data/"));
    // An override made of blanks counts as none, so the default folder is back.
    SetDataFolderOverride(QStringLiteral("  "));
    EXPECT_EQ(DataFolder(), dataHome() + QStringLiteral("/Vantrel/Kelvane/"));
}

TEST_F(DataFolderTest, OverrideValueNameIsTheCrcOfTheUpperCasedPath)
{
    // Computed separately with zlib.crc32 over the upper-cased UTF-8 path.
    EXPECT_EQ(DataFolderOverrideValueName(QStringLiteral("/opt/kelvane/bin/kelvane")),
              QStringLiteral("15B00A70"));
    // Only a-z are upper-cased: the é stays as it is.
    EXPECT_EQ(DataFolderOverrideValueName(
                  QStringLiteral("/home/ana/Programs/Kelvane-\u00e9/kelvane")),
              QStringLiteral("E544BE4B"));
    // The same path in capitals gives the same name, since upper-casing comes before the checksum.
    EXPECT_EQ(DataFolderOverrideValueName(QStringLiteral("/OPT/KELVANE/BIN/KELVANE")),
              QStringLiteral("15B00A70"));
}

TEST_F(DataFolderTest, OverrideRoundTripsThroughTheUserSettings)
{
    // The slashes are group separators of QSettings. The last part depends on the path of the
    // running program, so copies in different places keep separate overrides.
    const QString key = QStringLiteral("SOFTWARE/Vantrel/Kelvane/") +
                        DataFolderOverrideValueName(ProgramFilePath());
    SetDataFolderOverride(QStringLiteral("/srv/kelvane-data"));
    SaveDataFolderOverride();
    {
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"));
        // Makes sure the settings file lies in the redirected configuration folder and not among
        // the real settings of the user running the tests.
        EXPECT_TRUE(settings.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")))
            << str(settings.fileName());
        EXPECT_EQ(settings.value(key).toString(), QStringLiteral("/srv/kelvane-data"));
    }
    // Empties the value in memory, so that what is found after loading can come from the stored
    // settings alone.
    SetDataFolderOverride(QString());
    LoadDataFolderOverride();
    EXPECT_EQ(DataFolderOverride(), QStringLiteral("/srv/kelvane-data"));
    EXPECT_EQ(DataFolder(), QStringLiteral("/srv/kelvane-data/"));

    SetDataFolderOverride(QString());
    SaveDataFolderOverride();
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"));
    EXPECT_FALSE(settings.contains(key));
    // With nothing stored, loading must clear this value and not leave the old one in place.
    SetDataFolderOverride(QStringLiteral("stale"));
    LoadDataFolderOverride();
    EXPECT_TRUE(DataFolderOverride().isEmpty());
}

// The stamp of the current minute; retried when the minute turns while `action` runs.
template <typename Action>
void atSteadyMinute(Action action)
{
    // An attempt counts if the action found the stamp it was given and the minute is still the
    // same afterwards. Otherwise it is repeated with a fresh stamp, at most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd@hh_mm");
        const bool done = action(before);
        if (done && QDateTime::currentDateTime().toString("yyyy-MM-dd@hh_mm") == before)
            return;
    }
    ADD_FAILURE() << "the minute kept turning";
}

TEST_F(DataFolderTest, StampedFoldersAreNamedByTheMinuteAndKeptApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath("Export");
    atSteadyMinute([&](const QString& stamp) {
        const QString first = base + u'/' + stamp + u'/';
        // Leaves before the first expectation when the minute has already turned, so the attempt
        // is repeated without recording a failure.
        if (TimeStampedFolder(base + QStringLiteral("//")) != first)
            return false;
        // The name without a suffix is given as long as no such folder exists. Asking does not
        // create it, so the test makes each folder itself to get -2 and then -3.
        EXPECT_EQ(UniqueTimeStampedFolder(base), first);
        EXPECT_TRUE(QDir().mkpath(first));
        EXPECT_EQ(UniqueTimeStampedFolder(base), base + u'/' + stamp + QStringLiteral("-2/"));
        EXPECT_TRUE(QDir().mkpath(base + u'/' + stamp + QStringLiteral("-2")));
        EXPECT_EQ(UniqueTimeStampedFolder(base), base + u'/' + stamp + QStringLiteral("-3/"));
        EXPECT_EQ(DataSubFolderStamped(QStringLiteral("Export"), QStringLiteral("f.txt")),
                  DataFolder() + QStringLiteral("Export/") + stamp + QStringLiteral("/f.txt"));
        return true;
    });
}

// ---------------------------------------------------------------- folders

TEST(FolderTest, ListFilesGivesFilesBeforeSubFoldersDepthFirst)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    writeFile(dir.filePath("a.txt"), "a");
    writeFile(dir.filePath(".hidden"), "h");
    writeFile(dir.filePath("sub/b.txt"), "b");
    writeFile(dir.filePath("sub/deeper/c.txt"), "c");
    writeFile(dir.filePath("sub2/d.txt"), "d");
    writeFile(outside.filePath("secret.txt"), "s");
    // One link to a file and one to a folder, both leading outside. Neither the links nor what
    // lies behind them may be listed.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), dir.filePath("link.txt")));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("linkdir")));

    QStringList files{QStringLiteral("kept")};
    ListFiles(dir.path() + u'/', files, true);
    // The entry that was there before plus five files: names are appended and the list is not
    // cleared.
    ASSERT_EQ(files.size(), 6) << str(files.join(u' '));
    EXPECT_EQ(files.at(0), QStringLiteral("kept"));
    // The root's own files come first, in the order the system lists them.
    const std::set<QString> rootFiles{files.at(1), files.at(2)};
    EXPECT_EQ(rootFiles, (std::set<QString>{"a.txt", ".hidden"}));
    // Relative names are joined with backslashes, the same form that ZipFolder gives its entries.
    const qsizetype b = files.indexOf(QStringLiteral("sub\\b.txt"));
    const qsizetype c = files.indexOf(QStringLiteral("sub\\deeper\\c.txt"));
    const qsizetype d = files.indexOf(QStringLiteral("sub2\\d.txt"));
    ASSERT_TRUE(b > 0 && c > 0 && d > 0);
    // The file in "deeper" must directly follow the one in "sub", which also shows that "sub2" is
    // not visited in between.
    EXPECT_EQ(c, b + 1) << "a folder's files, then its sub-folders, before the next folder";

    QStringList full;
    // With false as the last argument the names are full paths with forward slashes.
    ListFiles(dir.path(), full, false);
    EXPECT_TRUE(full.contains(dir.filePath("sub/deeper/c.txt"))) << str(full.join(u' '));
    EXPECT_EQ(full.size(), 5);
}

TEST(FolderTest, DeleteFolderContentsKeepsTheFolderAndNeverFollowsLinks)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    writeFile(outside.filePath("keep.txt"), "k");
    writeFile(outside.filePath("inner/keep2.txt"), "k2");
    writeFile(dir.filePath("a.txt"), "a");
    writeFile(dir.filePath(".hidden"), "h");
    writeFile(dir.filePath("sub/deeper/c.txt"), "c");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("empty")));
    // A link to a folder, one to a file and one to nothing. The links themselves must go, while
    // the tree they lead to is compared afterwards and has to be complete.
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("sub/linkdir")));
    ASSERT_TRUE(QFile::link(outside.filePath("keep.txt"), dir.filePath("linkfile")));
    ASSERT_TRUE(QFile::link(outside.filePath("missing"), dir.filePath("broken")));

    DeleteFolderContents(dir.path());
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    EXPECT_TRUE(treeOf(dir.path()).empty());
    EXPECT_EQ(treeOf(outside.path()), (std::set<QString>{"keep.txt", "inner", "inner/keep2.txt"}));
    // A blank path is accepted and does nothing.
    EXPECT_NO_THROW(DeleteFolderContents(QStringLiteral("  ")));
}

class DeletableFolderTest : public DataFolderTest {};

TEST_F(DeletableFolderTest, OnlyFoldersInsideTheDataFolderMayBeEmptied)
{
    // Blank paths, drive and file system roots and the home folder are refused, with or without a
    // separator at the end.
    EXPECT_FALSE(IsDeletableFolder(QString()));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral(" ")));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral("C:\\")));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral("C:")));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral("\\")));
    EXPECT_FALSE(IsDeletableFolder(QStringLiteral("/")));
    EXPECT_FALSE(IsDeletableFolder(QDir::homePath()));
    EXPECT_FALSE(IsDeletableFolder(QDir::homePath() + u'/'));

    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // This folder exists and could be emptied, so being outside the data folder is the reason for
    // the refusal.
    EXPECT_FALSE(IsDeletableFolder(outside.path()));

    const QString work = DataSubFolder(QStringLiteral("Export"), QStringLiteral("sales"));
    EXPECT_FALSE(IsDeletableFolder(work)) << "not an existing folder";
    ASSERT_TRUE(QDir().mkpath(work));
    EXPECT_TRUE(IsDeletableFolder(work));
    EXPECT_TRUE(IsDeletableFolder(work + u'/'));
    EXPECT_FALSE(IsDeletableFolder(DataFolder())) << "the data folder itself";
    // Three steps up from Export/sales lead to the parent of the data folder. The text still
    // starts with the data folder, so comparing paths without resolving them first would accept
    // it.
    EXPECT_FALSE(IsDeletableFolder(work + QStringLiteral("/../../..")));

    // A link inside the data folder counts as where it leads.
    const QString link = DataSubFolder(QStringLiteral("Export"), QStringLiteral("elsewhere"));
    // Removes a link left by an earlier aborted run, since QFile::link fails when the name is
    // taken.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside.path(), link));
    EXPECT_FALSE(IsDeletableFolder(link));
    QFile::remove(link);
    // The data folder is not temporary for this test, so the folder made above has to be removed
    // by hand.
    QDir(work).removeRecursively();
}

// ---------------------------------------------------------------- zip archives

class ZipTest : public testing::Test {
protected:
    // An assertion that fails in SetUp keeps the test body from running, so no test works with an
    // unusable folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QTemporaryDir m_dir;
};

TEST_F(ZipTest, FolderTreeRoundTripsWithBackslashEntryNames)
{
    QByteArray binary;
    // The pattern runs through all 256 byte values, zero included, and repeats. A text conversion
    // or a stop at a zero byte would show in the comparison.
    for (int i = 0; i < 70000; ++i)
        binary.append(char(i * 7 % 256));
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/sub/b.bin"), binary);
    writeFile(path("src/sub/deeper/c.txt"), "");
    writeFile(path(QStringLiteral("src/\u00fcn\u00ef.txt")), "unicode");
    // Has no counterpart in the expected names below: folders without files get no entry.
    ASSERT_TRUE(QDir().mkpath(path("src/emptydir")));

    ASSERT_EQ(ZipFolder(path("src"), path("out/dump.zip")), kZipDone);
    const std::map<QString, RawEntry> raw = readArchive(path("out/dump.zip"));
    std::set<QString> names;
    for (const auto& [name, entry] : raw) {
        names.insert(name);
        EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << str(name);
    }
    EXPECT_EQ(names, (std::set<QString>{"a.txt", "sub\\b.bin", "sub\\deeper\\c.txt",
                                        QStringLiteral("\u00fcn\u00ef.txt")}));
    EXPECT_EQ(raw.at("sub\\b.bin").bytes, binary);

    ASSERT_EQ(UnzipTo(path("back"), path("out/dump.zip")), kZipDone);
    EXPECT_EQ(fileBytes(path("back/a.txt")), QByteArray("alpha"));
    EXPECT_EQ(fileBytes(path("back/sub/b.bin")), binary);
    // Checked with isFile because fileBytes would answer the same for an empty file and for none.
    EXPECT_TRUE(QFileInfo(path("back/sub/deeper/c.txt")).isFile());
    EXPECT_EQ(fileBytes(path(QStringLiteral("back/\u00fcn\u00ef.txt"))), QByteArray("unicode"));

    // Lookups ignore letter case and treat both separators alike. The folder "sub" is not found,
    // since the archive holds files alone.
    EXPECT_TRUE(ZipContains(path("out/dump.zip"), QStringLiteral("SUB/DEEPER/C.TXT")));
    EXPECT_TRUE(ZipContains(path("out/dump.zip"), QStringLiteral("sub\\b.bin")));
    EXPECT_FALSE(ZipContains(path("out/dump.zip"), QStringLiteral("sub")));
    EXPECT_EQ(ReadZipEntry(path("out/dump.zip"), QStringLiteral("Sub/B.bin")), binary);
    const std::optional<QByteArray> empty =
        ReadZipEntry(path("out/dump.zip"), QStringLiteral("sub/deeper/c.txt"));
    // An entry without content gives an empty array, an unknown name gives no value at all.
    // Callers have to keep the two apart.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(ReadZipEntry(path("out/dump.zip"), QStringLiteral("missing.txt")).has_value());
}

TEST_F(ZipTest, LargeFilesDeflatedInParallelRoundTripAndLeaveNoTemporaryFiles)
{
    // Files from 256 KiB on are deflated on worker threads into temporary archives whose
    // compressed data the final archive copies; small ones are deflated by the archive.
    std::map<QString, QByteArray> files;
    const QByteArray tail = QStringLiteral(" \u00fcn\u00efc\u00f6d\u00e9\n").toUtf8();
    for (int f = 0; f < 7; ++f) {
        QByteArray bytes;
        // The sizes start at 307200 bytes and grow by 1000 per file, so all seven lie above the
        // 256 KiB limit. The changing numbers keep the lines from being identical.
        for (int line = 0; bytes.size() < 300 * 1024 + f * 1000; ++line)
            bytes += QByteArray::number(f) + " row " + QByteArray::number(line * 7919 % 100003) + tail;
        files[QStringLiteral("data\\t%1.rdata").arg(f)] = bytes;
        writeFile(path(QStringLiteral("src/data/t%1.rdata").arg(f)), bytes);
    }
    files[QStringLiteral("head.expinfo")] = "head";
    writeFile(path("src/head.expinfo"), "head");

    ASSERT_EQ(ZipFolder(path("src"), path("out/dump.zip")), kZipDone);
    // Hidden files are listed as well, so a temporary archive left under a dot name would be
    // noticed.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"dump.zip"});

    const std::map<QString, RawEntry> raw = readArchive(path("out/dump.zip"));
    ASSERT_EQ(raw.size(), files.size());
    for (const auto& [name, bytes] : files) {
        ASSERT_EQ(raw.count(name), 1u) << str(name);
        const RawEntry& entry = raw.at(name);
        EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << str(name);
        EXPECT_EQ(entry.bytes, bytes) << str(name);
        // Leaves out the 4-byte file, which cannot shrink to half. For the others the size shows
        // that the data is really compressed and not just marked so.
        if (bytes.size() > 1000) {
            EXPECT_LT(entry.compressedSize, zip_uint64_t(bytes.size()) / 2) << str(name);
        }
    }
    ASSERT_EQ(UnzipTo(path("back"), path("out/dump.zip")), kZipDone);
    EXPECT_EQ(fileBytes(path("back/data/t6.rdata")), files.at(QStringLiteral("data\\t6.rdata")));
}

TEST_F(ZipTest, ZipFolderAnswersItsCodesAndLeavesAnExistingFileAlone)
{
    EXPECT_EQ(ZipFolder(path("missing"), path("a.zip")), kZipFolderMissing);
    EXPECT_FALSE(QFileInfo::exists(path("a.zip")));

    writeFile(path("src/f.txt"), "f");
    writeFile(path("existing.zip"), "not touched");
    // An existing file is neither replaced nor added to, so a caller who wants a new archive has
    // to choose a free name.
    EXPECT_EQ(ZipFolder(path("src"), path("existing.zip")), kZipFileExists);
    EXPECT_EQ(fileBytes(path("existing.zip")), QByteArray("not touched"));
    EXPECT_EQ(fileBytes(path("src/f.txt")), QByteArray("f"));

    // Folders without a single file count as nothing to zip, and no empty archive may be left
    // behind.
    ASSERT_TRUE(QDir().mkpath(path("hollow/only/folders")));
    EXPECT_EQ(ZipFolder(path("hollow"), path("hollow.zip")), kZipNothing);
    EXPECT_FALSE(QFileInfo::exists(path("hollow.zip")));
}

TEST_F(ZipTest, UnzipReadsSlashNamesFromOtherZipWriters)
{
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    // Without the tool the test is skipped, not failed, because the archive has to come from
    // another program to be of use.
    if (zipTool.isEmpty())
        GTEST_SKIP() << "the zip command (Debian package zip) is not installed";
    writeFile(path("made/ExportData/head.expinfo"), "head");
    writeFile(path("made/ExportData/Config/innerConfig.ccg"), "config");
    QProcess zip;
    zip.setWorkingDirectory(path("made"));
    zip.start(zipTool, {"-r", "-q", path("tool.zip"), "ExportData"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().constData();
    // Confirms that the archive contains a folder entry, a name with a slash at the end, so the
    // extraction below has to cope with one.
    ASSERT_TRUE(readArchive(path("tool.zip")).count("ExportData/Config/") == 1)
        << "the tool writes folder entries too";

    EXPECT_TRUE(ZipContains(path("tool.zip"), QStringLiteral("ExportData\\head.expinfo")));
    EXPECT_TRUE(ZipContains(path("tool.zip"), QStringLiteral("exportdata/HEAD.EXPINFO")));
    EXPECT_EQ(ReadZipEntry(path("tool.zip"), QStringLiteral("ExportData\\Config\\innerConfig.ccg")),
              QByteArray("config"));

    // The file in place is longer than the new one, so a write without truncation would leave its
    // tail behind "head".
    writeFile(path("target/ExportData/head.expinfo"), "an older and longer file");
    ASSERT_EQ(UnzipTo(path("target"), path("tool.zip")), kZipDone);
    EXPECT_EQ(fileBytes(path("target/ExportData/head.expinfo")), QByteArray("head"));
    EXPECT_EQ(fileBytes(path("target/ExportData/Config/innerConfig.ccg")), QByteArray("config"));
}

TEST_F(ZipTest, UnzipWithNothingToExtractAnswersNothing)
{
    // An absent archive is answered with a code and not with an exception, unlike a file that
    // exists but is no archive.
    EXPECT_EQ(UnzipTo(path("target"), path("missing.zip")), kZipNothing);
    EXPECT_FALSE(ZipContains(path("missing.zip"), QStringLiteral("a")));
    EXPECT_FALSE(ReadZipEntry(path("missing.zip"), QStringLiteral("a")).has_value());

    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path("folders.zip")).constData(), ZIP_CREATE, &code);
    ASSERT_NE(archive, nullptr);
    // The archive holds a folder entry and no file. The folder is still created, although the
    // answer is that nothing was extracted.
    ASSERT_GE(zip_dir_add(archive, "only/", 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
    EXPECT_EQ(UnzipTo(path("target"), path("folders.zip")), kZipNothing);
    EXPECT_TRUE(QFileInfo(path("target/only")).isDir());
}

TEST_F(ZipTest, FileThatIsNoArchiveIsNotContainedAndCannotBeExtracted)
{
    writeFile(path("fake.zip"), "this is plain text, not a zip archive");
    EXPECT_FALSE(ZipContains(path("fake.zip"), QStringLiteral("ExportData/head.expinfo")));
    EXPECT_FALSE(ReadZipEntry(path("fake.zip"), QStringLiteral("x")).has_value());
    // Lookups answer "not there" for such a file, but extraction raises EFileError, and its
    // message has to name the file.
    try {
        UnzipTo(path("target"), path("fake.zip"));
        ADD_FAILURE() << "no EFileError";
    } catch (const EFileError& error) {
        EXPECT_TRUE(error.message().contains(path("fake.zip"))) << str(error.message());
    }
}

struct HostileCase {
    const char* name;
    std::vector<ArchiveEntry> entries;
};

// Each archive starts with a harmless entry: a refused archive must not extract even
// that one.
std::vector<HostileCase> hostileCases()
{
    const ArchiveEntry harmless{"good.txt", "good"};
    // Slash and backslash forms are both listed, since both have to count as separators on every
    // system. The link case needs two entries: the first makes "link" lead to the parent folder,
    // the second would be written through it.
    return {
        {"ParentFolder", {harmless, {"../x", "evil"}}},
        {"ParentFolderBackslash", {harmless, {"..\\x", "evil"}}},
        {"ParentInsideThePath", {harmless, {"a/../../x", "evil"}}},
        {"ParentWithTrailingDots", {harmless, {"a/.../x", "evil"}}},
        {"AbsolutePath", {harmless, {"/abs-evil", "evil"}}},
        {"AbsoluteBackslash", {harmless, {"\\abs-evil", "evil"}}},
        {"DriveLetter", {harmless, {"C:\\x", "evil"}}},
        {"DriveLetterRelative", {harmless, {"c:x", "evil"}}},
        {"SymbolicLinkEntry", {harmless, {"link", "..", true}, {"link/x", "evil"}}},
    };
}

class HostileArchiveTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedAndWritesNothingAnywhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target lies two levels down, so "../" and "a/../../" would land inside dir.
    const QString target = dir.filePath("out/deep/target");
    ASSERT_TRUE(QDir().mkpath(target));
    std::vector<ArchiveEntry> entries = GetParam().entries;
    // Absolute names are moved below the temporary folder. They stay absolute, but a file written
    // by mistake would land where the comparison of trees can see it.
    for (ArchiveEntry& entry : entries)
        if (entry.name.startsWith('/'))
            entry.name = QFile::encodeName(dir.path()) + entry.name; // stays inside dir
    const QString zipFile = dir.filePath("hostile.zip");
    makeArchive(zipFile, entries);
    // Taken after the archive was made, so the archive itself is part of both listings.
    const std::set<QString> before = treeOf(dir.path());

    EXPECT_EQ(UnzipTo(target, zipFile), kZipUnsafeArchive);
    EXPECT_EQ(treeOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileArchiveTest, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipTest, ExistingLinksInsideTheTargetAreNeverWrittenThrough)
{
    writeFile(path("outside/victim.txt"), "original");
    ASSERT_TRUE(QDir().mkpath(path("target")));
    // Two links already lie in the target, one to a folder and one to a file. The three archives
    // try to overwrite through the folder link, to overwrite through the file link, and to create
    // a new file behind the folder link.
    ASSERT_TRUE(QFile::link(path("outside"), path("target/sub")));
    ASSERT_TRUE(QFile::link(path("outside/victim.txt"), path("target/file.txt")));

    makeArchive(path("through-folder.zip"), {{"sub/victim.txt", "evil"}});
    EXPECT_EQ(UnzipTo(path("target"), path("through-folder.zip")), kZipUnsafeArchive);
    makeArchive(path("through-file.zip"), {{"file.txt", "evil"}});
    EXPECT_EQ(UnzipTo(path("target"), path("through-file.zip")), kZipUnsafeArchive);
    makeArchive(path("new-file.zip"), {{"sub/new.txt", "evil"}});
    EXPECT_EQ(UnzipTo(path("target"), path("new-file.zip")), kZipUnsafeArchive);

    EXPECT_EQ(fileBytes(path("outside/victim.txt")), QByteArray("original"));
    EXPECT_EQ(treeOf(path("outside")), (std::set<QString>{"victim.txt"}));
}

TEST_F(ZipTest, EntryYieldingMoreThanItDeclaresIsRefusedAndRemoved)
{
    const QByteArray content(200, 'A');
    // "big.txt" comes second, so "first.txt" can already be on disk when the refusal comes. It is
    // stored uncompressed, so its 200 bytes lie in the archive as they are.
    makeArchive(path("liar.zip"), {{"first.txt", "first"}, {"big.txt", content, false, true}});
    QByteArray bytes = fileBytes(path("liar.zip"));
    // File format: the uncompressed size is at offset 22 of a local header (PK 3 4)
    // and at offset 24 of a central directory header (PK 1 2). Declare 10 bytes for
    // the stored entry "big.txt", which really holds 200.
    const auto patchAfterName = [&](const QByteArray& signature, int sizeOffset) {
        qsizetype at = -1;
        while ((at = bytes.indexOf(signature, at + 1)) >= 0) {
            const qsizetype nameOffset = signature == QByteArray("PK\x03\x04") ? 30 : 46;
            // The name follows the fixed part of the header, 30 or 46 bytes long, and tells
            // whether this header belongs to the wanted entry. Otherwise the search goes on behind
            // it.
            if (bytes.mid(at + nameOffset, 7) == "big.txt") {
                // The size has its low byte first. Its upper two bytes are already zero for a size
                // of 200, so writing 10 and 0 is enough.
                bytes[at + sizeOffset] = 10;
                bytes[at + sizeOffset + 1] = 0;
                return true;
            }
        }
        return false;
    };
    // Both headers get the same size, so the only contradiction left is the one with the data.
    ASSERT_TRUE(patchAfterName(QByteArray("PK\x03\x04"), 22));
    ASSERT_TRUE(patchAfterName(QByteArray("PK\x01\x02"), 24));
    writeFile(path("liar.zip"), bytes);

    EXPECT_EQ(UnzipTo(path("target"), path("liar.zip")), kZipUnsafeArchive);
    EXPECT_FALSE(QFileInfo::exists(path("target/big.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("target/first.txt"))) << "files of this call removed";
}

// An entry whose directory declares far more than it holds (one damaged size field) is
// refused for its size, and reading it never allocates what it declares: the buffer
// grows only with the bytes that arrive. The allocation is checked in a child process
// whose address space leaves no room for the declared size.
TEST_F(ZipTest, EntryDeclaringAHugeSizeIsRefusedWithoutAllocatingIt)
{
    const QByteArray content(100 * 1024, 'K');
    makeArchive(path("huge.zip"), {{"first.txt", "first"}, {"huge.bin", content}});
    QByteArray bytes = fileBytes(path("huge.zip"));
    constexpr quint32 kDeclared = 900u * 1024 * 1024; // below the 1 GiB cap
    const auto patchAfterName = [&](const QByteArray& signature, int sizeOffset) {
        qsizetype at = -1;
        while ((at = bytes.indexOf(signature, at + 1)) >= 0) {
            const qsizetype nameOffset = signature == QByteArray("PK\x03\x04") ? 30 : 46;
            if (bytes.mid(at + nameOffset, 8) == "huge.bin") {
                // All four bytes are written, the lowest first. 900 MiB is 0x38400000, so the
                // bytes are 00 00 40 38.
                for (int i = 0; i < 4; ++i)
                    bytes[at + sizeOffset + i] = char((kDeclared >> (8 * i)) & 0xFF);
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(patchAfterName(QByteArray("PK\x03\x04"), 22));
    ASSERT_TRUE(patchAfterName(QByteArray("PK\x01\x02"), 24));
    writeFile(path("huge.zip"), bytes);

    try {
        (void)ReadZipEntry(path("huge.zip"), QStringLiteral("huge.bin"));
        ADD_FAILURE() << "the entry was read although it does not hold its declared size";
    } catch (const EFileError& error) {
        // The message has to name the entry and the archive, so a user can tell which file is
        // damaged.
        EXPECT_TRUE(error.message().contains(QStringLiteral("huge.bin"))) << str(error.message());
        EXPECT_TRUE(error.message().contains(QStringLiteral("huge.zip"))) << str(error.message());
    }
    // The damaged size concerns one entry; the other one in the same archive can still be read.
    EXPECT_EQ(ReadZipEntry(path("huge.zip"), QStringLiteral("first.txt")), QByteArray("first"));

#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
    // In the child: 256 MiB of address space above what it maps already. Exit codes:
    // 0 refused with our error, 1 read (wrong), 2 an allocation failed, 3 anything else.
    const QString zip = path("huge.zip");
    // The limit set below cannot be raised again by an ordinary process, so it is applied to a
    // child and the test process keeps its memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qint64 mapped = 0;
        QFile status(QStringLiteral("/proc/self/statm"));
        // The first field of statm is the total program size in pages, so it is multiplied by the
        // page size to get bytes.
        if (status.open(QIODevice::ReadOnly))
            mapped = status.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
        status.close();
        rlimit limit{};
        // 256 MiB of room is plenty for the 100 KiB the entry holds and far too little for the 900
        // MiB it declares. AddressSanitizer reserves a huge address range of its own, which does
        // not go with such a limit, so the block is left out there.
        limit.rlim_cur = limit.rlim_max = rlim_t(mapped + (qint64(256) << 20));
        if (mapped <= 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        int code = 3;
        try {
            (void)ReadZipEntry(zip, QStringLiteral("huge.bin"));
            code = 1;
        } catch (const EFileError&) {
            code = 0;
        } catch (const std::bad_alloc&) {
            code = 2;
        } catch (...) {
            code = 3;
        }
        // Ends the child at once, without exit handlers and without returning into the test
        // runner, which would otherwise go on with the remaining tests a second time.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself, so a signal is reported
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read, 2: an allocation of the declared size failed";
#endif
}

// ---------------------------------------------------------------- CRC and resources

TEST(Crc32Test, GivesTheIeeeCheckValues)
{
    // The first value is the usual check value for this CRC. Empty input gives 0.
    EXPECT_EQ(Crc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(QByteArray()), 0u);
    EXPECT_EQ(Crc32(QByteArray("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(ResourceTest, ExtractWritesTheResourceBytesAndAnswersTheirSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Takes whichever embedded text comes first, so the test does not depend on a particular file
    // name.
    QDirIterator it(QStringLiteral(":/text"), QDir::Files);
    if (!it.hasNext())
        GTEST_SKIP() << "no embedded text catalogue in this build";
    const QString resource = it.next().mid(2); // without ":/"
    QFile original(QStringLiteral(":/") + resource);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray expected = original.readAll();

    // The target exists already, so its old content has to be replaced in full.
    writeFile(dir.filePath("copy.txt"), "an older file that is longer than nothing at all");
    EXPECT_EQ(ExtractResourceToFile(resource, dir.path(), QStringLiteral("copy.txt")),
              expected.size());
    EXPECT_EQ(fileBytes(dir.filePath("copy.txt")), expected);

    // 0 is the answer for an unknown resource as well as for a folder that does not exist. No file
    // is created for the former.
    EXPECT_EQ(ExtractResourceToFile(QStringLiteral("no/such/resource.txt"), dir.path(),
                                    QStringLiteral("none.txt")),
              0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.txt")));
    EXPECT_EQ(ExtractResourceToFile(resource, dir.filePath("missing-folder"),
                                    QStringLiteral("x.txt")),
              0);
}

// ---------------------------------------------------------------- text tests

enum class TextTest { Float, Bool, Date, Time, DateTime };

// One text, the locale it is judged under and the answer expected from the function that the test
// field selects.
struct TextCase {
    const char* name;
    QLocale::Language language;
    QLocale::Territory territory;
    TextTest test;
    const char* text;
    bool expected;
};

constexpr auto kUs = QLocale::UnitedStates;
constexpr auto kDe = QLocale::Germany;
constexpr auto kEn = QLocale::English;
constexpr auto kGerman = QLocale::German;

// The locale decides: "1,5" is a number in German and "1.5" is not, and "12/31/2023" is a date in
// the US alone. ISO dates and 24-hour times are accepted besides the forms of the locale, and a
// date without a time passes as date and time.
const TextCase kTextCases[] = {
    {"FloatDecimalPoint", kEn, kUs, TextTest::Float, " -2.5e3 ", true},
    {"FloatGroupSeparatorRefused", kEn, kUs, TextTest::Float, "1,000.5", false},
    {"FloatLocaleDecimalComma", kGerman, kDe, TextTest::Float, "1,5", true},
    {"FloatForeignDecimalPoint", kGerman, kDe, TextTest::Float, "1.5", false},
    {"FloatInfinityRefused", kEn, kUs, TextTest::Float, "inf", false},
    {"FloatEmpty", kEn, kUs, TextTest::Float, "", false},
    {"BoolTrueAnyCase", kEn, kUs, TextTest::Bool, "tRuE", true},
    {"BoolFalse", kEn, kUs, TextTest::Bool, "FALSE", true},
    {"BoolNumber", kEn, kUs, TextTest::Bool, "0", true},
    {"BoolFraction", kEn, kUs, TextTest::Bool, "2.5", true},
    {"BoolYesRefused", kEn, kUs, TextTest::Bool, "yes", false},
    {"DateShortUs", kEn, kUs, TextTest::Date, "12/31/23", true},
    {"DateShortUsFullYear", kEn, kUs, TextTest::Date, "12/31/2023", true},
    {"DateLongUs", kEn, kUs, TextTest::Date, "Sunday, December 31, 2023", true},
    {"DateIso", kEn, kUs, TextTest::Date, "2023-12-31", true},
    {"DateDayFirstInUs", kEn, kUs, TextTest::Date, "31/12/2023", false},
    {"DateGerman", kGerman, kDe, TextTest::Date, "31.12.2023", true},
    {"DateUsInGerman", kGerman, kDe, TextTest::Date, "12/31/2023", false},
    {"DateNoDate", kEn, kUs, TextTest::Date, "13:30", false},
    {"TimeShortUs", kEn, kUs, TextTest::Time, "1:30 PM", true},
    {"TimeWithSecondsUs", kEn, kUs, TextTest::Time, "1:30:15 pm", true},
    {"Time24HourUs", kEn, kUs, TextTest::Time, "13:30", true},
    {"TimeGerman", kGerman, kDe, TextTest::Time, "13:30:15", true},
    {"TimeOutOfRange", kEn, kUs, TextTest::Time, "25:00", false},
    {"TimeWords", kEn, kUs, TextTest::Time, "noon", false},
    {"DateTimeUs", kEn, kUs, TextTest::DateTime, "12/31/23 1:30 PM", true},
    {"DateTimeFullYear24", kEn, kUs, TextTest::DateTime, "12/31/2023 13:30:15", true},
    {"DateTimeDateOnly", kEn, kUs, TextTest::DateTime, "12/31/2023", true},
    {"DateTimeIso", kGerman, kDe, TextTest::DateTime, "2023-12-31 13:30", true},
    {"DateTimeGarbage", kEn, kUs, TextTest::DateTime, "12/31/2023 later", false},
};

class TextTestsUnderLocale : public testing::TestWithParam<TextCase> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(GetParam().language, GetParam().territory)); }
    void TearDown() override { QLocale::setDefault(m_previous); }
    // A default-constructed QLocale is a copy of the current default. The member is built before
    // SetUp changes that default, so TearDown can restore the earlier one.
    QLocale m_previous;
};

TEST_P(TextTestsUnderLocale, FollowTheCurrentLocale)
{
    const QString text = QString::fromUtf8(GetParam().text);
    bool result = false;
    switch (GetParam().test) {
    case TextTest::Float:
        result = IsFloatText(text);
        break;
    case TextTest::Bool:
        result = IsBoolText(text);
        break;
    case TextTest::Date:
        result = IsDateText(text);
        break;
    case TextTest::Time:
        result = IsTimeText(text);
        break;
    case TextTest::DateTime:
        result = IsDateTimeText(text);
        break;
    }
    EXPECT_EQ(result, GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextTestsUnderLocale, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lists and stores

TEST(MergeListsTest, OverlayIsWrittenOverTheBaseByName)
{
    const LineList base(QStringList{"A=1", "B=2"});
    const LineList overlay(QStringList{"b=3", "C=", "no equals sign"});
    const std::unique_ptr<LineList> merged = MergeLists(&base, &overlay);
    ASSERT_NE(merged, nullptr);
    // "b=3" replaces B without regard to letter case, "C=" adds nothing because its value is
    // empty, and the line without an equals sign is ignored. Two entries remain.
    EXPECT_EQ(merged->count(), 2);
    EXPECT_EQ(merged->value("A"), QStringLiteral("1"));
    EXPECT_EQ(merged->value("B"), QStringLiteral("3"));
    EXPECT_FALSE(merged->hasName("C"));
    EXPECT_EQ(base.value("B"), QStringLiteral("2")) << "the base is copied, not changed";

    // An empty value in the overlay removes the entry of that name from the result.
    const LineList removal(QStringList{"A="});
    EXPECT_EQ(MergeLists(&base, &removal)->lines(), QStringList{"B=2"});
    // Without a base the overlay is applied to an empty list, so its own spelling "b" is kept. Two
    // null lists give null, which callers have to expect.
    EXPECT_EQ(MergeLists(nullptr, &overlay)->lines(), QStringList{"b=3"});
    EXPECT_EQ(MergeLists(&base, nullptr)->lines(), base.lines());
    EXPECT_EQ(MergeLists(nullptr, nullptr), nullptr);
}

TEST(SectionTextTest, BlankSectionFallsBackToDefault)
{
    TQxStringsComponet store;
    store.AddSection("Oracle", "CREATE TABLE %s\r\n");
    store.AddSection("Blank", " \r\n\r\n");
    store.AddSection("Default", "default text\r\n");
    // Set to the opposite of the expected answer, so the check proves that the function writes the
    // flag in this case too.
    bool usedDefault = true;
    EXPECT_EQ(SectionTextOrDefault(store, "oracle", &usedDefault), QStringLiteral("CREATE TABLE %s\r\n"));
    EXPECT_FALSE(usedDefault);
    // A section with nothing but blanks and line breaks counts as having no text, just like one
    // that does not exist.
    EXPECT_EQ(SectionTextOrDefault(store, "Blank", &usedDefault), QStringLiteral("default text\r\n"));
    EXPECT_TRUE(usedDefault);
    usedDefault = false;
    EXPECT_EQ(SectionTextOrDefault(store, "Missing", &usedDefault), QStringLiteral("default text\r\n"));
    EXPECT_TRUE(usedDefault);

    TQxStringsComponet bare;
    // With neither the section nor a Default the text is empty, and the flag still says that the
    // default was used.
    EXPECT_TRUE(SectionTextOrDefault(bare, "Missing", &usedDefault).isEmpty());
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(bare.SectionCount(), 0) << "looking up adds no section";
}

TEST(GuidTextTest, NewGuidsAreBracedUpperCaseAndDistinct)
{
    // The anchors at both ends make the whole text match: braces, capital hex digits, and groups
    // of 8, 4, 4, 4 and 12.
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString first = NewGuidText();
    const QString second = NewGuidText();
    EXPECT_TRUE(form.match(first).hasMatch()) << str(first);
    EXPECT_TRUE(form.match(second).hasMatch()) << str(second);
    EXPECT_NE(first, second);
}

} // namespace
} // namespace kelvane
