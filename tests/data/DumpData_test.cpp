// The dump data store: the working folder and its path rules, replacing and opening
// files, listing, packing and unpacking against real zip archives (hostile ones built
// with libzip entry by entry), the dump names that must never empty the Export folder,
// and two runs within one minute.
#include "data/DumpData.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <vector>

namespace kelvane {
namespace {

std::string str(const QString& text)
{
    return text.toStdString();
}

// ASSERT_* returns from this helper only, so after a failed write the calling test is marked as
// failed but still runs on. The parent folders are made first, which lets callers name nested
// paths directly.
void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << str(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that can't be opened yields a marker text instead of an empty array, so comparisons tell
// a missing file from an empty one and the failure output shows which it was.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// Every file and folder below `root`, relative, with "/"; links are listed, not followed.
std::set<QString> treeOf(const QString& root)
{
    std::set<QString> out;
    // Hidden and system entries are asked for as well, so a leftover temporary file can't escape
    // the comparisons. The result is a set because the order of iteration is not fixed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(QDir(root).relativeFilePath(it.next()));
    return out;
}

// The entry names of an archive as stored.
std::vector<QString> entryNames(const QString& zipFile)
{
    std::vector<QString> names;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &code);
    // EXPECT is used because ASSERT_* needs a function that returns void. The null check below
    // then ends the helper with an empty list.
    EXPECT_NE(archive, nullptr) << str(zipFile);
    if (!archive)
        return names;
    // ZIP_FL_ENC_RAW returns the stored bytes without conversion, so a test sees the separators
    // that were really written into the archive.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.push_back(QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW)));
    // Closes the archive without writing anything back, which is enough after reading.
    zip_discard(archive);
    return names;
}

// Builds an archive entry by entry, so names and attributes are exactly as an attacker
// would write them.
struct ArchiveEntry {
    QByteArray name;
    // The file content or, for a symbolic link, the path it points to.
    QByteArray bytes;
    bool symbolicLink = false;
};

// Entries are added in the given order. As in writeFile, a failed ASSERT_* leaves only this
// helper, and the test goes on with whatever is on disk.
void makeArchive(const QString& zipFile, const std::vector<ArchiveEntry>& entries)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(zipFile).path()));
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const ArchiveEntry& entry : entries) {
        // The last argument 0 means that libzip neither copies nor frees the buffer, and it reads
        // the bytes only in zip_close. The entries must therefore outlive the loop, which is why
        // they are walked by reference.
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, entry.name.constData(), source, 0);
        ASSERT_GE(index, 0) << entry.name.constData() << ": " << zip_strerror(archive);
        // These are Unix modes in octal: 0120777 is a symbolic link, 0100644 a regular file. The
        // mode belongs in the upper 16 bits of the external attributes, so for a link 0120777
        // (0xA1FF) is stored as 0xA1FF0000.
        const zip_uint32_t mode = entry.symbolicLink ? 0120777u : 0100644u;
        ASSERT_EQ(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0,
                                                   ZIP_OPSYS_UNIX, mode << 16),
                  0);
    }
    // The archive is written to disk here, so problems with the added entries may show up only
    // now.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Returns the message of the EKelvaneError that the action throws, or an empty string when it
// throws nothing. Comparing the result with a text thus also proves that something was thrown.
// Exceptions of other types pass through and fail the test.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKelvaneError& e) {
        return e.message();
    }
    return QString();
}

// Each test gets its own data folder.
class DumpStoreTest : public testing::Test {
protected:
    // The override must be in place before a test builds a store, because the store takes its
    // folder name in the constructor. If a temporary folder could not be made, the fatal failure
    // here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid() && m_outside.isValid());
        SetDataFolderOverride(m_data.path());
    }
    // The override is set through a free function and does not belong to the fixture, so it has to
    // be replaced by hand. This happens before the QTemporaryDir members delete their folders.
    void TearDown() override { SetDataFolderOverride(QString()); }

    // The name is appended without a separator, so this relies on DataFolder() ending in "/".
    QString exportFolder() const { return DataFolder() + QStringLiteral("Export/"); }

    QTemporaryDir m_data;
    QTemporaryDir m_outside; // where dump files come from; nothing may be written here
};

// ---------------------------------------------------------------- folder and entries

TEST_F(DumpStoreTest, NewStoreNamesItsFolderByTheMinuteAndCreatesItOnTheFirstWrite)
{
    TFilePathDBDumpData store;
    const QString folder = store.GetFolder();
    ASSERT_TRUE(folder.startsWith(exportFolder())) << str(folder);
    // With the Export prefix cut off, names such as "2024-01-31@10_00/" or, with a suffix,
    // "2024-01-31@10_00-2/" match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d@\\d\\d_\\d\\d(-\\d+)?/$"))
                    .match(folder.mid(exportFolder().size()))
                    .hasMatch())
        << str(folder);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the constructor creates nothing";
    EXPECT_FALSE(store.IsUsable());

    std::unique_ptr<QIODevice> file = store.CreateEntry(QStringLiteral("error"),
                                                        QStringLiteral("error.errinfo"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isWritable());
    file.reset();
    // The name given by the constructor stays in use when no other store has taken it before the
    // first write.
    EXPECT_EQ(store.GetFolder(), folder);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("error")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("error/error.errinfo")).isFile());
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("error/error.errinfo")).size(), 0);
    EXPECT_TRUE(store.IsUsable());
}

TEST_F(DumpStoreTest, CreateEntryReplacesAnExistingFileWithAnEmptyOne)
{
    TFilePathDBDumpData store;
    {
        // The inner scope closes the device, so the 16 bytes are on disk before the same entry is
        // created again.
        std::unique_ptr<QIODevice> file = store.CreateEntry(QString(), QStringLiteral("a.txt"));
        ASSERT_EQ(file->write("previous content"), 16);
    }
    store.CreateEntry(QString(), QStringLiteral("a.txt")).reset();
    EXPECT_EQ(QFileInfo(store.GetFolder() + QStringLiteral("a.txt")).size(), 0);

    std::unique_ptr<QIODevice> read = store.OpenEntry(QString(), QStringLiteral("a.txt"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->readAll().isEmpty());
}

TEST_F(DumpStoreTest, AtomicEntryReplacesTheFileOnlyWhenCommitted)
{
    TFilePathDBDumpData store;
    {
        std::unique_ptr<QSaveFile> file = store.CreateEntryAtomic(QStringLiteral("error"),
                                                                  QStringLiteral("x.bin"));
        file->write("old");
        ASSERT_TRUE(file->commit());
    }
    const QString path = store.GetFolder() + QStringLiteral("error/x.bin");
    {
        // QSaveFile writes to a temporary file and puts it in place of the target on commit(). The
        // first read below happens while this file is still open, the second after it was
        // destroyed without a commit, and both must find the old content.
        std::unique_ptr<QSaveFile> file = store.CreateEntryAtomic(QStringLiteral("error"),
                                                                  QStringLiteral("x.bin"));
        file->write("new, but never committed");
        EXPECT_EQ(readFile(path), QByteArray("old"));
    }
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_EQ(treeOf(store.GetFolder()), (std::set<QString>{"error", "error/x.bin"}))
        << "no temporary file is left behind";
}

TEST_F(DumpStoreTest, OpenEntryChecksTheFolderButEntryExistsDoesNot)
{
    TFilePathDBDumpData store;
    // GetFolder() ends in "/", so the quoted path in the message does too.
    const QString expected = QStringLiteral("Invalid path \"%1\"").arg(store.GetFolder());
    EXPECT_EQ(errorOf([&] { store.OpenEntry(QStringLiteral("error"), QStringLiteral("error.errinfo")); }),
              expected);
    EXPECT_FALSE(store.EntryExists(QStringLiteral("error"), QStringLiteral("error.errinfo")));
    EXPECT_EQ(errorOf([&] { store.CheckFolder(); }), expected);

    store.CreateEntry(QString(), QStringLiteral("present.txt")).reset();
    // Once the folder exists, a missing file is no error: OpenEntry returns null and callers have
    // to check for it. Only a missing folder raises the exception.
    EXPECT_EQ(store.OpenEntry(QString(), QStringLiteral("absent.txt")), nullptr);
    EXPECT_NE(store.OpenEntry(QString(), QStringLiteral("present.txt")), nullptr);
    EXPECT_TRUE(store.EntryExists(QString(), QStringLiteral("present.txt")));
    EXPECT_FALSE(store.EntryExists(QString(), QStringLiteral("absent.txt")));
}

TEST_F(DumpStoreTest, SetFolderTakesAnExistingFolderAndRefusesAMissingOne)
{
    TFilePathDBDumpData store;
    const QString folder = m_data.filePath(QStringLiteral("review"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is accepted with or without a closing separator and kept with exactly one, so
    // entry names can be appended to GetFolder() directly.
    store.SetFolder(folder);
    EXPECT_EQ(store.GetFolder(), folder + u'/');
    store.SetFolder(folder + u'/');
    EXPECT_EQ(store.GetFolder(), folder + u'/');

    const QString missing = m_data.filePath(QStringLiteral("missing/"));
    EXPECT_EQ(errorOf([&] { store.SetFolder(missing); }),
              QStringLiteral("Invalid path \"%1\"").arg(missing));
}

struct PathCase {
    const char* name;
    QString folderName;
    QString fileName;
    QString relative; // expected path below the store folder (native separators)
};

// Every case runs as its own test with a fresh data folder, so files of one case can't make
// another one pass.
class EntryPathTest : public DumpStoreTest, public testing::WithParamInterface<PathCase> {};

TEST_P(EntryPathTest, NamesResolveBelowTheStoreFolderWithEitherSeparator)
{
    TFilePathDBDumpData store;
    const PathCase& c = GetParam();
    EXPECT_EQ(store.EntryPath(c.folderName, c.fileName), store.GetFolder() + c.relative);

    store.CreateEntry(c.folderName, c.fileName).reset();
    // GetFolder() is asked again after the write, because the first write may move a store to
    // another folder name.
    EXPECT_TRUE(QFileInfo(store.GetFolder() + c.relative).isFile());
    EXPECT_TRUE(store.EntryExists(c.folderName, c.fileName));
}

// A run of mixed separators counts as one, and an empty folder name means the store folder itself.
// Two dots inside a longer name, as in "x..y" or "..z.txt", are ordinary characters and must not
// be taken for a step upwards.
const PathCase kPathCases[] = {
    {"SlashSeparated", "ExportData/", "Metadata/A.metadata", "ExportData/Metadata/A.metadata"},
    {"BackslashSeparated", "ExportData\\", "Metadata\\A.metadata", "ExportData/Metadata/A.metadata"},
    {"MixedAndRepeated", "ExportData\\/\\", "Metadata/A.metadata", "ExportData/Metadata/A.metadata"},
    {"NestedFolderName", "a\\b", "c.txt", "a/b/c.txt"},
    {"EmptyFolderName", "", "top.txt", "top.txt"},
    {"ErrorIndex", "error", "error.errinfo", "error/error.errinfo"},
    {"DotsInsideNames", "x..y", "..z.txt", "x..y/..z.txt"},
};
// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Names, EntryPathTest, testing::ValuesIn(kPathCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DumpStoreTest, NamesThatClimbOutOfTheStoreAreRefused)
{
    TFilePathDBDumpData store;
    // This makes the store folder exist. Without it OpenEntry would fail on the missing folder,
    // and its error below would say nothing about the climbing names.
    store.CreateEntry(QString(), QStringLiteral("inside.txt")).reset();
    // The rule goes by the parts of the path and not only by where it ends: "ExportData" with
    // "../x.txt" would come out at x.txt inside the store and is still refused, and so is a part
    // made of three dots.
    const std::pair<QString, QString> climbing[] = {
        {"..", "x.txt"},
        {"ExportData", "../x.txt"},
        {"ExportData\\..\\..", "x.txt"},
        {"", "..\\x.txt"},
        {"a/.../b", "x.txt"},
    };
    for (const auto& [folderName, fileName] : climbing) {
        const QString error = errorOf([&] { store.CreateEntry(folderName, fileName); });
        EXPECT_TRUE(error.contains(QStringLiteral("would lie outside"))) << str(error);
        // EntryExists answers false for such a name, while the calls that create or open an entry
        // throw.
        EXPECT_FALSE(store.EntryExists(folderName, fileName));
        EXPECT_FALSE(errorOf([&] { store.OpenEntry(folderName, fileName); }).isEmpty());
        EXPECT_FALSE(errorOf([&] { store.CreateEntryAtomic(folderName, fileName); }).isEmpty());
    }
    // These are the places the names would reach: one step up from the store folder is Export, two
    // steps up is the data folder.
    EXPECT_EQ(treeOf(m_data.path()).count(QStringLiteral("x.txt")), 0u);
    EXPECT_EQ(treeOf(m_data.path()).count(QStringLiteral("Export/x.txt")), 0u);
}

TEST_F(DumpStoreTest, ListEntriesGivesRelativePathsWithBackslashes)
{
    TFilePathDBDumpData store;
    // No value means that the folder is missing, which callers can tell apart from an empty list.
    EXPECT_FALSE(store.ListEntries().has_value()) << "a folder that does not exist";

    store.CreateEntry(QStringLiteral("ExportData/Metadata"), QStringLiteral("A.metadata")).reset();
    store.CreateEntry(QString(), QStringLiteral("config.VTcfg")).reset();
    store.CreateEntry(QStringLiteral("error"), QStringLiteral("error.errinfo")).reset();
    const std::optional<QStringList> entries = store.ListEntries();
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->value(0), QStringLiteral("config.VTcfg")) << "the folder's own files first";
    // Beyond the first entry no order is promised between the subfolders, so the rest is compared
    // as a set.
    EXPECT_EQ(std::set<QString>(entries->begin(), entries->end()),
              (std::set<QString>{"config.VTcfg", "ExportData\\Metadata\\A.metadata",
                                 "error\\error.errinfo"}));
}

// ---------------------------------------------------------------- packing

TEST_F(DumpStoreTest, SaveToZipStoresRelativeNamesWithBackslashesAndLoadFromZipRestoresThem)
{
    TFilePathDBDumpData source;
    {
        std::unique_ptr<QIODevice> file =
            source.CreateEntry(QStringLiteral("ExportData/"), QStringLiteral("Metadata/A.metadata"));
        file->write("metadata of A");
    }
    {
        std::unique_ptr<QIODevice> file = source.CreateEntry(QString(), QStringLiteral("config.VTcfg"));
        file->write("configuration");
    }
    // The "dumps" folder does not exist yet, so SaveToZip has to create the parent folder of the
    // archive.
    const QString zip = m_outside.filePath(QStringLiteral("dumps/sales.VTdump"));
    source.SaveToZip(zip);

    std::vector<QString> names = entryNames(zip);
    // The order in the archive is left open. After sorting by character code the capital "E" comes
    // before the small "c".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{"ExportData\\Metadata\\A.metadata", "config.VTcfg"}));
    // The four are two folders and two files. The archive above holds only the two files, as
    // folders get no entries of their own.
    EXPECT_EQ(treeOf(source.GetFolder()).size(), 4u) << "packing leaves the folder as it was";

    TFilePathDBDumpData target;
    target.LoadFromZip(zip);
    // The working folder takes its name from the dump file without its extension: "sales.VTdump"
    // unpacks into Export/sales/, in place of the folder named by the minute.
    EXPECT_EQ(target.GetFolder(), exportFolder() + QStringLiteral("sales/"));
    EXPECT_EQ(readFile(target.GetFolder() + QStringLiteral("ExportData/Metadata/A.metadata")),
              QByteArray("metadata of A"));
    EXPECT_EQ(readFile(target.GetFolder() + QStringLiteral("config.VTcfg")),
              QByteArray("configuration"));
}

TEST_F(DumpStoreTest, SaveToZipFailuresRaiseTheZipMessageWithTheirCode)
{
    const QString zip = m_outside.filePath(QStringLiteral("out.VTdump"));

    TFilePathDBDumpData missing;
    // Code -1 stands for a store folder that does not exist; this store has never written
    // anything.
    EXPECT_EQ(errorOf([&] { missing.SaveToZip(zip); }),
              QStringLiteral("Zip path error,errorCode=-1,path=%1,zipName=%2")
                  .arg(missing.GetFolder(), zip));

    TFilePathDBDumpData empty;
    // Creating a file and removing it again leaves the empty folder "sub". Folders alone are
    // nothing to pack, so this gives code -3.
    empty.CreateEntry(QStringLiteral("sub"), QStringLiteral("f.txt")).reset();
    ASSERT_TRUE(QFile::remove(empty.GetFolder() + QStringLiteral("sub/f.txt")));
    EXPECT_EQ(errorOf([&] { empty.SaveToZip(zip); }),
              QStringLiteral("Zip path error,errorCode=-3,path=%1,zipName=%2")
                  .arg(empty.GetFolder(), zip));
    // Neither failure may leave an archive behind. One left here would also blur the next case,
    // which depends on the file written below.
    EXPECT_FALSE(QFileInfo::exists(zip));

    TFilePathDBDumpData full;
    {
        std::unique_ptr<QIODevice> file = full.CreateEntry(QString(), QStringLiteral("data.bin"));
        file->write("rows");
    }
    // Code -2 stands for a target that already exists. SaveToZip does not overwrite it, and both
    // the earlier dump and the store folder keep their content.
    writeFile(zip, "an earlier dump");
    EXPECT_EQ(errorOf([&] { full.SaveToZip(zip); }),
              QStringLiteral("Zip path error,errorCode=-2,path=%1,zipName=%2")
                  .arg(full.GetFolder(), zip));
    EXPECT_EQ(readFile(zip), QByteArray("an earlier dump"));
    EXPECT_EQ(readFile(full.GetFolder() + QStringLiteral("data.bin")), QByteArray("rows"));
}

TEST_F(DumpStoreTest, LoadFromZipReadsEitherSeparatorAndRemovesAnEarlierImport)
{
    // The dump below is called "sales", so its import lands in this same folder. Both old files
    // must be gone afterwards, whereas the neighbouring "other" must stay.
    writeFile(exportFolder() + QStringLiteral("sales/stale.bin"), "from the earlier import");
    writeFile(exportFolder() + QStringLiteral("sales/ExportData/old.bin"), "old");
    writeFile(exportFolder() + QStringLiteral("other/keep.bin"), "another import");
    const QString zip = m_outside.filePath(QStringLiteral("sales.VTdump"));
    makeArchive(zip, {{"ExportData\\Metadata\\A.metadata", "a", false},
                      {"ExportData/Data/A.data", "rows", false},
                      {"config.VTcfg", "cfg", false}});

    TFilePathDBDumpData store;
    store.LoadFromZip(zip);
    // Comparing the whole tree shows two things at once: both separators make real subfolders, and
    // neither stale.bin nor ExportData/old.bin has survived.
    EXPECT_EQ(treeOf(store.GetFolder()),
              (std::set<QString>{"ExportData", "ExportData/Metadata", "ExportData/Metadata/A.metadata",
                                 "ExportData/Data", "ExportData/Data/A.data", "config.VTcfg"}));
    EXPECT_EQ(readFile(store.GetFolder() + QStringLiteral("ExportData/Data/A.data")), QByteArray("rows"));
    EXPECT_EQ(readFile(exportFolder() + QStringLiteral("other/keep.bin")), QByteArray("another import"));
}

TEST_F(DumpStoreTest, LoadFromZipOfAMissingDumpRaisesTheNotFoundMessage)
{
    TFilePathDBDumpData store;
    const QString zip = m_outside.filePath(QStringLiteral("nothing.VTdump"));
    EXPECT_EQ(errorOf([&] { store.LoadFromZip(zip); }),
              QStringLiteral("Import file[\"%1\"] not found!").arg(zip));
}

// ---------------------------------------------------------------- hostile archives

struct HostileCase {
    const char* name;
    ArchiveEntry entry;
};

class HostileArchiveTest : public DumpStoreTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedWithAMessageNamingTheDumpAndWritesNothingOutside)
{
    writeFile(m_data.filePath(QStringLiteral("keep.txt")), "data folder file");
    const QString zip = m_outside.filePath(QStringLiteral("hostile.VTdump"));
    ArchiveEntry entry = GetParam().entry;
    // An absolute name points into the folder the test watches.
    entry.name.replace("<outside>", QFile::encodeName(m_outside.path()));
    // The ordinary entry comes first on purpose: the check of the data folder below fails if it
    // was unpacked and left there before the bad entry was noticed.
    makeArchive(zip, {{"good.txt", "fine", false}, entry});
    // Taken after the archive was built, because the archive itself lies in this folder.
    const std::set<QString> outsideBefore = treeOf(m_outside.path());

    TFilePathDBDumpData store;
    const QString error = errorOf([&] { store.LoadFromZip(zip); });
    EXPECT_TRUE(error.contains(QStringLiteral("\"%1\" was refused").arg(zip))) << str(error);
    EXPECT_EQ(treeOf(m_outside.path()), outsideBefore);
    const std::set<QString> data = treeOf(m_data.path());
    // The import may leave its empty working folder Export/hostile, but nothing inside it and
    // nothing beside it.
    for (const QString& path : data)
        EXPECT_TRUE(path == u"keep.txt" || path == u"Export" || path == u"Export/hostile")
            << "written: " << str(path);
    EXPECT_EQ(readFile(m_data.filePath(QStringLiteral("keep.txt"))), QByteArray("data folder file"));
}

// Seen from Export/hostile, "sub/../../x" uses one step to leave "sub" and the next to reach
// Export/x, while "..\\..\\x" would end in the data folder. For the link the content is its
// target, "/etc".
const HostileCase kHostileCases[] = {
    {"ParentFolder", {"../x", "escaped", false}},
    {"ParentAfterFolder", {"sub/../../x", "escaped", false}},
    {"BackslashParent", {"..\\..\\x", "escaped", false}},
    {"Absolute", {"<outside>/abs", "escaped", false}},
    {"DriveLetter", {"C:\\x", "escaped", false}},
    {"SymbolicLink", {"link", "/etc", true}},
};
INSTANTIATE_TEST_SUITE_P(Entries, HostileArchiveTest, testing::ValuesIn(kHostileCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- dump names

class DumpNameTest : public DumpStoreTest, public testing::WithParamInterface<const char*> {};

TEST_P(DumpNameTest, ThatDoesNotNameAFolderInsideExportIsRefusedBeforeAnythingIsDeleted)
{
    // Earlier runs: an export's working folder with its error store, another import,
    // and a file of the data folder itself.
    writeFile(exportFolder() + QStringLiteral("2024-01-31@10_00/error/error.errinfo"), "SumCount=1\r\n");
    writeFile(exportFolder() + QStringLiteral("2024-01-31@10_00/error/error.errlist"), "list");
    writeFile(exportFolder() + QStringLiteral("x/keep.bin"), "import of x");
    writeFile(exportFolder() + QStringLiteral("top.log"), "log");
    writeFile(m_data.filePath(QStringLiteral("keep.goption")), "options");
    // An import clears its working folder first, so a name that resolves to Export or the data
    // folder would take all of these files with it. The later comparison with this snapshot shows
    // that the refusal comes before the clearing.
    const std::set<QString> before = treeOf(m_data.path());

    const QString zip = m_outside.filePath(QString::fromUtf8(GetParam()));
    makeArchive(zip, {{"f.txt", "payload", false}});
    // Makes sure the dump really exists under its odd name, since otherwise the import could fail
    // just because the file is not found. Names with "\\" rely on a file system where that is an
    // ordinary character.
    ASSERT_TRUE(QFileInfo(zip).isFile()) << str(zip);

    TFilePathDBDumpData store;
    const QString folder = store.GetFolder();
    const QString error = errorOf([&] { store.LoadFromZip(zip); });
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be imported"))) << str(error);
    EXPECT_TRUE(error.contains(zip)) << str(error);
    EXPECT_EQ(treeOf(m_data.path()), before);
    // A refused import leaves the store on the folder it had before.
    EXPECT_EQ(store.GetFolder(), folder);
}

// What counts is the part before ".VTdump": "..VTdump" leaves ".", which is Export itself,
// "...VTdump" leaves "..", the data folder, and ".VTdump" leaves nothing at all. The others leave
// only dots and blanks, a path that climbs, or a drive prefix.
INSTANTIATE_TEST_SUITE_P(Names, DumpNameTest,
                         testing::Values("..VTdump", ".VTdump", "...VTdump", ". ..VTdump",
                                         "..\\..\\x.VTdump", "a\\..\\..\\x.VTdump", "   .VTdump",
                                         "C:x.VTdump"),
                         [](const auto& i) {
                             std::string name;
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             for (const char* p = i.param; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // The index keeps the names unique: ". ..VTdump" and "   .VTdump"
                             // both turn into "____VTdump" and differ only by their endings _3 and
                             // _6.
                             return name + "_" + std::to_string(i.index);
                         });

TEST_F(DumpStoreTest, DumpWhoseWorkingFolderIsASymbolicLinkIsRefused)
{
    writeFile(exportFolder() + QStringLiteral("2024-01-31@10_00/error/error.errinfo"), "SumCount=1\r\n");
    writeFile(m_outside.filePath(QStringLiteral("elsewhere/keep.bin")), "outside");
    // Export/loop leads back to Export and Export/away leads out of the data folder. Clearing
    // either one through the link would delete files that do not belong to the import.
    ASSERT_TRUE(QFile::link(exportFolder(), exportFolder() + QStringLiteral("loop")));
    ASSERT_TRUE(QFile::link(m_outside.filePath(QStringLiteral("elsewhere")),
                            exportFolder() + QStringLiteral("away")));
    // treeOf lists links without following them, so "loop" does not send it round in circles.
    const std::set<QString> dataBefore = treeOf(m_data.path());
    const std::set<QString> outsideBefore = treeOf(m_outside.path());

    for (const char* name : {"loop.VTdump", "away.VTdump"}) {
        const QString zip = m_outside.filePath(QString::fromLatin1(name));
        makeArchive(zip, {{"f.txt", "payload", false}});
        TFilePathDBDumpData store;
        const QString error = errorOf([&] { store.LoadFromZip(zip); });
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be imported"))) << str(error);
        // The dump lies in the watched outside folder and has to go before the trees are compared
        // with their snapshots.
        ASSERT_TRUE(QFile::remove(zip));
    }
    EXPECT_EQ(treeOf(m_data.path()), dataBefore);
    EXPECT_EQ(treeOf(m_outside.path()), outsideBefore);
}

// ---------------------------------------------------------------- two runs in one minute

TEST_F(DumpStoreTest, TwoRunsWithinOneMinuteKeepTheirWorkingFoldersApart)
{
    // Both stores are made before either writes, so both start with the same name; the
    // second one to write moves to a free one.
    TFilePathDBDumpData first;
    TFilePathDBDumpData second;
    // The device is a temporary that is destroyed at the end of the statement, so the text is on
    // disk before it is read back below.
    first.CreateEntry(QStringLiteral("error"), QStringLiteral("error.errinfo"))->write("first");
    second.CreateEntry(QStringLiteral("error"), QStringLiteral("error.errinfo"))->write("second");
    // Asked only after both writes, because the second store changes its folder name when it first
    // writes and finds the name taken.
    ASSERT_NE(first.GetFolder(), second.GetFolder());
    EXPECT_EQ(readFile(first.GetFolder() + QStringLiteral("error/error.errinfo")), QByteArray("first"));
    EXPECT_EQ(readFile(second.GetFolder() + QStringLiteral("error/error.errinfo")), QByteArray("second"));

    // A store made while a folder of this minute exists starts with a suffixed name.
    TFilePathDBDumpData third;
    EXPECT_NE(third.GetFolder(), first.GetFolder());
    EXPECT_NE(third.GetFolder(), second.GetFolder());
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(),
                                                QStringLiteral("yyyy-MM-dd@hh_mm"));
    // If the minute has changed since the first store was made, the third may rightly have a plain
    // name without a suffix. The suffix is therefore checked only while the clock still shows the
    // first store's minute.
    if (first.GetFolder() == exportFolder() + stamp + u'/') {
        EXPECT_TRUE(third.GetFolder().startsWith(exportFolder() + stamp + u'-'))
            << str(third.GetFolder());
    }
}

} // namespace
} // namespace kelvane
