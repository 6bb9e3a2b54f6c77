// The error store: list files of 300 entries with their index, numbering and paging,
// the file forms against hand-written bytes, damaged and cut files, re-saving a page,
// memory mode, exceptions and rows from live records.
#include "data/ClassFrames.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/RowSource.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/DBConvertInterface.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kelvane {
namespace {

using test::hexBytes;
using test::hexText;

std::string str(const QString& text)
{
    return text.toStdString();
}

// A file that cannot be opened yields the text "<missing>" instead of an empty array, so a
// comparison with expected bytes fails visibly and an absent file is not mistaken for an empty
// one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The ASSERT macros return from this helper only: the failure is recorded, but the calling test
// runs on with whatever the file then holds. Truncate matters because the new contents may be
// shorter than the file they replace.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << str(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Turns a raised EKelvaneError into its message, so a test can compare text and carry on. An empty
// result means that nothing was thrown. Exceptions of other types pass through and fail the test.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EKelvaneError& e) {
        return e.message();
    }
    return QString();
}

// Gives the four bytes low byte first on every host, so 7 becomes 07 00 00 00. That is how the
// value stands at the end of the stored row in the byte-for-byte test below.
QByteArray Int32Bytes(qint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    return QByteArray(b, 4);
}

// Writes the UTF-16 code units low byte first, with neither a length nor a terminator: "ab"
// becomes 61 00 62 00. A character outside the basic plane takes two units, hence four bytes.
QByteArray Utf16Bytes(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        char b[2];
        qToLittleEndian(c.unicode(), b);
        out.append(b, 2);
    }
    return out;
}

QByteArray Written(const std::function<void(StreamWriter&)>& write)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in its own block and is flushed there, so everything has reached the
        // buffer, and the writer is gone, before the bytes are returned.
        StreamWriter writer(buffer);
        write(writer);
        writer.flush();
    }
    return bytes;
}

// Rows with named, typed columns held in memory; a null QVariant is NULL.
class MemoryRows : public IRowSource {
public:
    MemoryRows(std::vector<TRowColumn> columns, std::vector<std::vector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {
    }
    bool IsOpen() const override { return true; }
    int ColumnCount() const override { return int(m_columns.size()); }
    const TRowColumn& Column(int index) const override { return m_columns.at(size_t(index)); }
    // The cursor starts at -1, in front of the first row, so Next must be called once before a
    // value is read. Value uses checked access: a read before the first Next or past the last row
    // throws std::out_of_range instead of returning a wrong cell.
    bool Next() override { return ++m_current < int(m_rows.size()); }
    bool IsNull(int column) const override { return Value(column).isNull(); }
    QVariant Value(int column) const override
    {
        return m_rows.at(size_t(m_current)).at(size_t(column));
    }

private:
    std::vector<TRowColumn> m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    int m_current = -1;
};

TRowColumn Column(const QString& name, TFieldType type)
{
    TRowColumn column;
    column.Name = name;
    column.DataType = type;
    return column;
}

// A viewer's store and list on an existing folder, as the review window opens them.
struct Viewer {
    explicit Viewer(const QString& folder) { store.SetFolder(folder); }
    TFilePathDBDumpData store;
    // The list keeps a pointer to the store, so the store has to be declared first: members are
    // built in this order and destroyed in reverse, and the list never outlives its store. The
    // constructor body sets the folder after both exist, but before anything is opened.
    TErrInfoList list{&store};
    TErrTrack& track() { return list.Track(); }
};

// The top-level objects of a list file in order: "G:<group name>" or "E:<message>".
QStringList ObjectSequence(const QString& path)
{
    QFile file(path);
    // An EXPECT is used because the ASSERT macros need a function returning void. The steps below
    // read the list header by hand, since the test wants the raw order of the objects, which a
    // loaded list separates into groups and entries.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << str(path);
    StreamReader reader(file);
    ReadClassHeader(ClassId::ErrorList, reader);
    reader.readInteger(); // version
    reader.readInteger(); // first number
    reader.readInteger(); // last number
    reader.readListBegin();
    std::vector<std::unique_ptr<TErrGroup>> groups;
    // An entry carries only the name of its group, so loading one needs this lookup into the
    // groups read so far. The search ignores case and takes the first match. The groups are held
    // by unique_ptr, so a pointer handed to an entry stays valid when the vector grows.
    const TErrInfo::GroupFinder finder = [&groups](const QString& name) -> TErrGroup* {
        for (const auto& g : groups)
            if (g->Name.compare(name, Qt::CaseInsensitive) == 0)
                return g.get();
        return nullptr;
    };
    QStringList sequence;
    while (!reader.endOfList()) {
        const QUuid id = ReadClassId(reader);
        if (id == ClassId::ErrorGroup) {
            groups.push_back(std::make_unique<TErrGroup>());
            // The true argument goes with ReadClassId above, which has already taken the class id
            // from the stream. LoadError further down passes false because there the whole header
            // is still unread.
            groups.back()->loadFromStream(reader, true);
            sequence << QStringLiteral("G:") + groups.back()->Name;
        } else {
            TErrInfo entry;
            entry.loadFromStream(reader, true, finder);
            sequence << QStringLiteral("E:") + entry.Message;
        }
    }
    return sequence;
}

// Shared ground for the tests: a temporary data folder, a two-column layout (ID, NAME) with
// matching metadata, and one row object that is refilled for each error. The row is built on
// m_defs and is declared after it, so it is destroyed first.
class ErrorStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test goes on to write
        // into a data folder that could not be created. TearDown still runs.
        ASSERT_TRUE(m_data.isValid());
        SetDataFolderOverride(m_data.path());
        m_defs.Add(QStringLiteral("ID"), TFieldType::ftInteger, true);
        m_defs.Add(QStringLiteral("NAME"), TFieldType::ftWideString, false);
        m_metadata.Add(std::make_unique<TFieldMetadata>(QStringLiteral("ID"), QStringLiteral("int"),
                                                        true, 10, -1, 0));
        m_metadata.Add(std::make_unique<TFieldMetadata>(QStringLiteral("NAME"),
                                                        QStringLiteral("varchar"), false, -1, 50, -1));
        m_row = std::make_unique<TReadDataRecord_Hash>(m_defs);
        SetRow(1, QStringLiteral("ab"));
    }
    void TearDown() override
    {
        // The folder override and both hooks are set through free functions and outlast the
        // fixture object. Without this reset they would reach the next test;
        // WithoutHookTheCodeIsMinusOne, for one, relies on no error code hook being left in place.
        SetDataFolderOverride(QString());
        SetErrorCodeHook(nullptr);
        SetCommonErrorTextHook(nullptr);
    }

    void SetRow(qint32 id, const QString& name)
    {
        m_row->Field(0).SetValueBuffer(Int32Bytes(id));
        m_row->Field(1).SetValueBuffer(Utf16Bytes(name));
    }

    void BeginTable(TErrTrack& track, const QString& source, const QString& dest,
                    bool withDefinitions = true)
    {
        // The track's BeginTable has to come before the assignments, because starting a table
        // drops the definitions of the previous one: in the memory mode test, table B gets none
        // although A had them. The track holds plain pointers to m_defs and m_metadata, which the
        // fixture keeps alive.
        track.BeginTable(source, dest);
        if (withDefinitions) {
            track.CurrentFieldDefs = &m_defs;
            track.CurrentMetadata = &m_metadata;
        }
        track.CurrentFieldMatch = QStringLiteral("ID=ID\r\nNAME=NAME");
    }

    // Records `count` row errors numbered from `first`, with messages "<prefix><n>".
    void RecordRows(TErrTrack& track, int first, int count, const QString& prefix = QStringLiteral("row "))
    {
        for (int n = first; n < first + count; ++n) {
            // The same row object is overwritten in each round, so the file tests also show that
            // RecordError writes the row out at once. The number n goes into the message, the ID,
            // the name and the error code (1000 + n), which lets a test tell exactly which entry
            // it has read.
            SetRow(n, QStringLiteral("name %1").arg(n));
            track.RecordError(prefix + QString::number(n), QStringLiteral("insert into D values (:p0,:p1)"),
                              1000 + n, 2, m_row.get(), ErrorKind::InsertRecord);
        }
    }

    // A run over a fresh store: `fill` records into it; the list is freed afterwards.
    QString Run(const std::function<void(TErrTrack&)>& fill)
    {
        // The inner block destroys the list while the store still exists. That closes the last,
        // partly filled list file and brings the index up to date, so the folder returned is
        // complete. The files stay on disk after the store object is gone, until the fixture's
        // temporary folder is removed.
        TFilePathDBDumpData store;
        {
            TErrInfoList list(&store);
            list.Track().ConfigGuid = QStringLiteral("{0A1B2C3D-0000-4000-8000-000000000001}");
            list.Track().ConfigFileName = QStringLiteral("/home/u/run.VTcfg");
            fill(list.Track());
        }
        return store.GetFolder();
    }

    QTemporaryDir m_data;
    TDatasetFieldDefList m_defs;
    TFieldMetadataList m_metadata;
    std::unique_ptr<TReadDataRecord_Hash> m_row;
};

// ---------------------------------------------------------------- files and numbering

TEST_F(ErrorStoreTest, ThreeHundredAndOneErrorsFillTwoListFilesReadBackPageByPage)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("src"), QStringLiteral("dst"));
        RecordRows(track, 1, 300);
        EXPECT_FALSE(track.IsListFileOpen()) << "the file is closed at 300 entries";
        EXPECT_EQ(track.FileCount(), 1);
        // The first file was closed by its 300th entry, so this one error opens the second.
        // FirstNumber and LastNumber give the range a file may cover, not what it holds: file 2
        // spans 301 to 600 with a single entry in it.
        RecordRows(track, 301, 1);
        EXPECT_TRUE(track.IsListFileOpen());
        EXPECT_EQ(track.SumCount(), 301);
        EXPECT_EQ(track.EntriesInFile(), 1);
        EXPECT_EQ(track.List().FirstNumber, 301);
        EXPECT_EQ(track.List().LastNumber, 600);
        EXPECT_EQ(track.List().EntryCount(), 0) << "file mode keeps no entries in memory";
        // Groups stay in memory even in file mode, because each later list file has to repeat them
        // at its start.
        EXPECT_EQ(track.List().GroupCount(), 1);
    });
    const QString errorFolder = folder + QStringLiteral("error/");
    QStringList files = QDir(errorFolder).entryList(QDir::Files);
    // The sort fixes the order by character code, independent of how the directory listing sorts:
    // the dot comes before the digit 1, so error.errlist stands ahead of error1.errlist.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (QStringList{"error.errinfo", "error.errlist", "error1.errlist"}));
    // Keys in the order they were first set: Guid and ConfigFileName were set when the
    // first file closed, before FileItem2 existed.
    EXPECT_EQ(readFile(errorFolder + QStringLiteral("error.errinfo")),
              QByteArray("SumCount=301\r\nFileCount=2\r\nFileItem1=error.errlist\r\n"
                         "Guid={0A1B2C3D-0000-4000-8000-000000000001}\r\n"
                         "ConfigFileName=/home/u/run.VTcfg\r\nFileItem2=error1.errlist\r\n"));
    const QStringList first = ObjectSequence(errorFolder + QStringLiteral("error.errlist"));
    // One group followed by 300 entries makes 301 objects. The group comes first because an entry
    // looks up its group by name while it is being read.
    ASSERT_EQ(first.size(), 301);
    EXPECT_EQ(first.front(), QStringLiteral("G:src"));
    EXPECT_EQ(first.back(), QStringLiteral("E:row 300"));
    EXPECT_EQ(ObjectSequence(errorFolder + QStringLiteral("error1.errlist")),
              (QStringList{"G:src", "E:row 301"}));

    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    EXPECT_EQ(viewer.track().SumCount(), 301);
    EXPECT_EQ(viewer.track().FileCount(), 2);
    EXPECT_EQ(viewer.track().ConfigGuid, QStringLiteral("{0A1B2C3D-0000-4000-8000-000000000001}"));
    EXPECT_EQ(viewer.track().ConfigFileName, QStringLiteral("/home/u/run.VTcfg"));
    // This is a reference to the list itself, which paging refills in place, so after ShowNext the
    // same name shows file 2. The references group and entry below belong to page 1 and must not
    // be used beyond that call.
    TErrInfoList& page = viewer.list;
    EXPECT_EQ(viewer.track().CurrentFile(), 1);
    EXPECT_EQ(page.FirstNumber, 1);
    EXPECT_EQ(page.LastNumber, 300);
    ASSERT_EQ(page.EntryCount(), 300);
    ASSERT_EQ(page.GroupCount(), 1);
    const TErrGroup& group = page.Groups(0);
    EXPECT_EQ(group.Name, QStringLiteral("src"));
    EXPECT_EQ(group.DestTableName, QStringLiteral("dst"));
    EXPECT_EQ(group.MappingLines.lines(), (QStringList{"ID=ID", "NAME=NAME"}));
    EXPECT_TRUE(group.OwnsDefinitions());
    ASSERT_NE(group.FieldDefs(), nullptr);
    EXPECT_EQ(group.FieldDefs()->Count(), 2);
    ASSERT_NE(group.Metadata(), nullptr);
    EXPECT_EQ(group.Metadata()->Items(1)->GetLength(), 50);
    EXPECT_EQ(group.EntryCount(), 300);

    // Entries counts from zero within the page, so index 41 is error 42, and RecordRows gave that
    // one the code 1000 + 42 = 1042.
    const TErrInfo& entry = page.Entries(41);
    EXPECT_EQ(entry.Message, QStringLiteral("row 42"));
    EXPECT_EQ(entry.SQL, QStringLiteral("insert into D values (:p0,:p1)"));
    EXPECT_EQ(entry.Kind, ErrorKind::InsertRecord);
    EXPECT_EQ(entry.DBKind, 2);
    EXPECT_EQ(entry.ErrorCode, 1042);
    EXPECT_EQ(entry.State, ErrorState::None);
    EXPECT_EQ(entry.Group, &group);
    ASSERT_NE(entry.Record(), nullptr);
    // A row read from a file was created by the load and belongs to its entry. In memory mode the
    // entry only borrows the caller's row, and OwnsRecord is false.
    EXPECT_TRUE(entry.OwnsRecord());
    EXPECT_EQ(entry.Record()->Fields(0)->AsInteger(), 42);
    EXPECT_EQ(entry.Record()->Fields(1)->AsString(), QStringLiteral("name 42"));

    viewer.track().ShowNext();
    EXPECT_EQ(viewer.track().CurrentFile(), 2);
    EXPECT_EQ(page.FirstNumber, 301);
    EXPECT_EQ(page.LastNumber, 600);
    ASSERT_EQ(page.EntryCount(), 1);
    EXPECT_EQ(page.Entries(0).Message, QStringLiteral("row 301"));
    EXPECT_EQ(page.Entries(0).Record()->Fields(0)->AsInteger(), 301);
}

TEST_F(ErrorStoreTest, PagingStaysWithinTheListFiles)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QString());
        // 601 errors split into 300, 300 and 1, which makes three files. The first has no number
        // in its name, so the third is error2.errlist.
        RecordRows(track, 1, 601);
    });
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("error/error2.errlist")));
    Viewer viewer(folder);
    TErrTrack& track = viewer.track();
    track.OpenForViewing();
    // The ASSERT leaves only this lambda, but it does so before Entries(0) is touched on an empty
    // page. Each page is recognised by its first message: 1, 301 or 601.
    const auto shows = [&](int file, const char* firstMessage) {
        EXPECT_EQ(track.CurrentFile(), file);
        ASSERT_GT(viewer.list.EntryCount(), 0);
        EXPECT_EQ(viewer.list.Entries(0).Message, QString::fromLatin1(firstMessage));
    };
    shows(1, "row 1");
    // Going back from the first page, like going on from the last one below, leaves the current
    // page loaded and raises no error.
    track.ShowPrior();
    shows(1, "row 1");
    track.ShowLast();
    shows(3, "row 601");
    track.ShowNext();
    shows(3, "row 601");
    track.ShowPrior();
    shows(2, "row 301");
    track.ShowFirst();
    shows(1, "row 1");
}

// Table B is unknown when the file is opened for A's error. Its group is therefore written in the
// middle of the list, directly ahead of b2, so that a reader working from front to back knows the
// group by the time it meets the entry.
TEST_F(ErrorStoreTest, TablesThatFailWhileAFileIsOpenAddTheirGroupBeforeTheirFirstEntry)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("A"), QStringLiteral("DA"));
        RecordRows(track, 1, 1, QStringLiteral("a"));
        BeginTable(track, QStringLiteral("B"), QStringLiteral("DB"));
        RecordRows(track, 2, 1, QStringLiteral("b"));
    });
    EXPECT_EQ(ObjectSequence(folder + QStringLiteral("error/error.errlist")),
              (QStringList{"G:A", "E:a1", "G:B", "E:b2"}));
}

TEST_F(ErrorStoreTest, EveryFurtherListFileRepeatsTheGroupsOfAllTablesSoFar)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("A"), QString());
        // The counts place the file change inside table B: a1 to a299 and b300 fill the first
        // file, then b301 opens the second one, which starts with the groups A and B. Table C
        // fails only later, so its group follows b301.
        RecordRows(track, 1, 299, QStringLiteral("a"));
        BeginTable(track, QStringLiteral("B"), QString());
        RecordRows(track, 300, 2, QStringLiteral("b"));
        BeginTable(track, QStringLiteral("C"), QString());
        RecordRows(track, 302, 1, QStringLiteral("c"));
    });
    const QStringList first = ObjectSequence(folder + QStringLiteral("error/error.errlist"));
    ASSERT_EQ(first.size(), 302);
    // Index 0 is the group A and indexes 1 to 299 are its entries, so the part from 299 on begins
    // with a299, followed by the group B and its single entry in this file.
    EXPECT_EQ(first.mid(299), (QStringList{"E:a299", "G:B", "E:b300"}));
    EXPECT_EQ(ObjectSequence(folder + QStringLiteral("error/error1.errlist")),
              (QStringList{"G:A", "G:B", "E:b301", "G:C", "E:c302"}));

    // The same table again later: its group is found by name and written once more.
    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    viewer.track().ShowNext();
    ASSERT_EQ(viewer.list.EntryCount(), 2);
    EXPECT_EQ(viewer.list.Entries(0).Group->Name, QStringLiteral("B"));
    // Group A is repeated in the second file although none of its errors are there, so it is
    // found, in either case of its name, with an entry count of zero.
    EXPECT_EQ(viewer.list.FindGroup(QStringLiteral("a"))->EntryCount(), 0);
}

// Starting a table only notes its names; the folder is created with the first error. Destroying
// the list at the end of Run must not write an index either when no error was recorded.
TEST_F(ErrorStoreTest, ARunWithoutErrorsCreatesNoFolder)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("A"), QStringLiteral("DA"));
        BeginTable(track, QString(), QString());
    });
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ErrorStoreTest, TheIndexOnDiskNamesOnlyCompleteListFilesWhileARunGoesOn)
{
    // Run is not used here because it closes the last file before it returns. The list has to stay
    // alive so that errors 301 to 305 are still in the open file while a second store looks at the
    // same folder.
    TFilePathDBDumpData store;
    TErrInfoList list(&store);
    BeginTable(list.Track(), QStringLiteral("T"), QString());
    RecordRows(list.Track(), 1, 305);
    ASSERT_TRUE(list.Track().IsListFileOpen());
    EXPECT_FALSE(QFileInfo::exists(store.GetFolder() + QStringLiteral("error/error1.errlist")))
        << "the open list file appears only when it is complete";

    // What a viewer (or the user after a crash) finds now: the first 300 errors.
    Viewer viewer(store.GetFolder());
    viewer.track().OpenForViewing();
    // The index was last written when file 1 closed, so it counts 300 errors and one file. The
    // five later ones are known only to the running track, and a viewer is never sent to a list
    // file that does not exist yet.
    EXPECT_EQ(viewer.track().SumCount(), 300);
    EXPECT_EQ(viewer.track().FileCount(), 1);
    EXPECT_EQ(viewer.list.EntryCount(), 300);
}

// ---------------------------------------------------------------- bytes

// Class ids and marks as they appear in files.
constexpr const char* kListStart = "03 B5 07  52 B3 DD 82 2D A6 B2 46 AE 4B 32 EC 85 A0 15 C1  02 01";
// Each start string holds the class mark, the sixteen bytes of the class id and the version 1. A
// change of version in one of these forms has to be made here as well as in the expected bytes
// below.
constexpr const char* kGroupStart = "03 B5 07  95 8F 7E C7 19 5C 9E 48 8B 9A DF E0 A8 E3 73 2F  02 01";
constexpr const char* kEntryStart = "03 B5 07  D5 2F 48 F3 8D 7A D7 49 8A 47 85 00 E1 4A 18 D5  02 01";
constexpr const char* kEnd = "03 BD 07";

// Joins fragments of spaced hex text into one byte array, so that an expected file can be laid out
// object by object with the shared marks in between.
QByteArray Hex(std::initializer_list<const char*> parts)
{
    QByteArray out;
    for (const char* part : parts)
        out += hexBytes(part);
    return out;
}

TEST_F(ErrorStoreTest, OneEntryWithItsRowIsWrittenByteForByte)
{
    // A layout of its own with a single column keeps the expected bytes short. The track borrows
    // the definitions, the metadata and the row, so they are declared outside the call to Run and
    // outlive it.
    TDatasetFieldDefList defs;
    defs.Add(QStringLiteral("ID"), TFieldType::ftInteger, true);
    TFieldMetadataList metadata;
    metadata.Add(std::make_unique<TFieldMetadata>(QStringLiteral("ID"), QStringLiteral("int"), true,
                                                  10, -1, 0));
    TReadDataRecord_Hash row(defs);
    row.Field(0).SetValueBuffer(Int32Bytes(7));

    const QString folder = Run([&](TErrTrack& track) {
        track.BeginTable(QStringLiteral("T"), QStringLiteral("D"));
        track.CurrentFieldDefs = &defs;
        track.CurrentMetadata = &metadata;
        track.CurrentFieldMatch = QStringLiteral("ID=ID");
        track.RecordError(QStringLiteral("boom"), QStringLiteral("S"), 1400, 2, &row,
                          ErrorKind::InsertRecord);
    });

    // Numbers stand low byte first: the error code 1400 is hex 0578 and appears as 78 05. The flag
    // for the row comes right after the kind, but the row itself is the last part of the entry,
    // behind the state, the executed SQL, the database kind and the code.
    const QByteArray expected = Hex({
        kListStart, "02 01", "03 2C 01", "01",
        // group T -> D, mapping "ID=ID" CR LF, one definition, one metadata item
        kGroupStart, "06 01 54", "06 01 44", "06 07 49 44 3D 49 44 0D 0A",
        "08", "03 B5 07 05 DC EE 67 0B 21 62 46 A9 A3 45 30 CD 5F FD 89 02 01",
        "02 01", "02 01 06 02 49 44 02 03 09", kEnd,
        "08", "03 B5 07 EB D2 90 A1 12 0D 80 4E 93 90 4C 5E 64 E7 68 BF",
        "02 01", "06 02 49 44 06 03 69 6E 74 09 02 0A 02 FF 02 00", kEnd,
        kEnd,
        // entry: message, group, SQL, kind 1, has row, state 0, no executed SQL,
        // kind 2, code 1400, the stored row ID=7
        kEntryStart, "06 04 62 6F 6F 6D", "06 01 54", "06 01 53", "02 01", "09", "02 00",
        "12 00 00 00 00", "02 02", "03 78 05",
        "03 B5 07 D8 52 91 94 47 7D 21 43 92 9C DA 43 4C 0D 4E 51 02 01",
        "02 01 02 00 02 03 08 02 04 07 00 00 00", kEnd,
        kEnd,
        "00", kEnd,
    });
    // Both sides are compared as hex text, so a failure prints readable bytes.
    EXPECT_EQ(hexText(readFile(folder + QStringLiteral("error/error.errlist"))), hexText(expected));
    EXPECT_EQ(readFile(folder + QStringLiteral("error/error.errinfo")),
              QByteArray("SumCount=1\r\nFileCount=1\r\nFileItem1=error.errlist\r\n"
                         "Guid={0A1B2C3D-0000-4000-8000-000000000001}\r\n"
                         "ConfigFileName=/home/u/run.VTcfg\r\n"));
}

TEST_F(ErrorStoreTest, AGroupWithoutDefinitionsIsWrittenWithoutThemAndItsEntriesWithoutRow)
{
    const QString folder = Run([&](TErrTrack& track) {
        track.BeginTable(QStringLiteral("T"), QString());
        // A row is passed although no definitions were set. Without a layout in the group the row
        // could not be read back, so the entry is written as having none.
        track.RecordError(QStringLiteral("x"), QString(), -1, -1, m_row.get(), ErrorKind::ReadData);
    });
    // The flags have opposite senses. In the group, 09 says that the definitions or the metadata
    // are absent, and 08 comes before them when they are there, as in the test above. In the
    // entry, 08 says there is no row and 09 that one follows.
    const QByteArray expected = Hex({
        kListStart, "02 01", "03 2C 01", "01",
        kGroupStart, "06 01 54", "12 00 00 00 00", "12 00 00 00 00", "09", "09", kEnd,
        kEntryStart, "06 01 78", "06 01 54", "12 00 00 00 00", "02 02", "08", "02 00",
        "12 00 00 00 00", "02 FF", "02 FF", kEnd,
        "00", kEnd,
    });
    EXPECT_EQ(hexText(readFile(folder + QStringLiteral("error/error.errlist"))), hexText(expected));

    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    ASSERT_EQ(viewer.list.EntryCount(), 1);
    EXPECT_EQ(viewer.list.Entries(0).Record(), nullptr);
    EXPECT_EQ(viewer.list.Groups(0).FieldDefs(), nullptr);
    EXPECT_EQ(viewer.list.Groups(0).Metadata(), nullptr);
}

// ---------------------------------------------------------------- damaged files

TEST_F(ErrorStoreTest, AListFileCutOffInTheMiddleIsReportedWithItsNameAndKeepsWhatWasRead)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QString());
        RecordRows(track, 1, 300);
    });
    const QString path = folder + QStringLiteral("error/error.errlist");
    QFile file(path);
    // Only the list file is halved; the index still names it and still counts 300 errors. The
    // entries are nearly equal in size, so the cut falls near the middle of them, and the wide
    // bounds below avoid depending on the exact size of an entry.
    ASSERT_TRUE(file.resize(file.size() / 2));

    Viewer viewer(folder);
    const QString error = errorOf([&] { viewer.track().OpenForViewing(); });
    EXPECT_EQ(error, QStringLiteral("The error list file \"%1\" is incomplete: it ends inside an entry "
                                    "(the run that wrote it may have been stopped). Stream read error")
                         .arg(path));
    EXPECT_GT(viewer.list.EntryCount(), 100);
    EXPECT_LT(viewer.list.EntryCount(), 300);
    EXPECT_EQ(viewer.list.Entries(0).Message, QStringLiteral("row 1"));
    // An entry may be attached to its group before it has been read completely. Equal counts in
    // the only group and in the list show that the broken one was removed from both.
    for (int i = 0; i < viewer.list.GroupCount(); ++i)
        EXPECT_EQ(viewer.list.Groups(i).EntryCount(), viewer.list.EntryCount())
            << "the entry that did not read is not left in its group";
}

// One way to damage a valid list file, with the reason expected in the error. The name becomes the
// last part of the test's name, so it has to be unique and made of letters, digits or underscores.
struct DamageCase {
    const char* name;
    std::function<void(QByteArray&)> damage;
    QString reason; // the message the damaged form raises
};

class DamagedListFileTest : public ErrorStoreTest,
                            public testing::WithParamInterface<DamageCase> {};

// Writes an intact file with two entries, damages its bytes in memory and puts them back under the
// same name. The index stays valid, so the error can come only from reading the list file.
TEST_P(DamagedListFileTest, NamesTheFileAndTheDocumentedReason)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QString());
        RecordRows(track, 1, 2);
    });
    const QString path = folder + QStringLiteral("error/error.errlist");
    QByteArray bytes = readFile(path);
    GetParam().damage(bytes);
    writeFile(path, bytes);
    // The hook supplies a text for message 100 only. For other numbers it returns an empty string,
    // and the built-in wording is then used, as the cases without a version error show.
    SetCommonErrorTextHook([](int number) {
        return number == 100
            ? QStringLiteral("Stream version error,class name=\"%s\",allow version=[%s],read version=%d")
            : QString();
    });

    Viewer viewer(folder);
    // The form of arg with two values fills both places in one pass, so a percent sign with a
    // digit inside the path is not taken for another place marker.
    EXPECT_EQ(errorOf([&] { viewer.track().OpenForViewing(); }),
              QStringLiteral("The error list file \"%1\" is damaged: %2").arg(path, GetParam().reason));
}

// Each case overwrites a single byte, so the file length never changes. Index 20 is the version
// value: three mark bytes, sixteen id bytes and one type byte come before it. The end mark is the
// last three bytes, so size - 2 is its middle one. Changing the first id byte of the group from 95
// to 96 gives an id ending its first part in 96, since that part is stored low byte first.
const DamageCase kDamageCases[] = {
    {"ListVersion", [](QByteArray& b) { b[20] = 2; },
     "Stream version error,class name=\"TErrInfoList\",allow version=[1],read version=2"},
    {"ListEndMark", [](QByteArray& b) { b[b.size() - 2] = char(0xBE); },
     "read stream class end error!class=TErrInfoList"},
    {"UnknownClassId", [](QByteArray& b) { b[b.indexOf(hexBytes("95 8F 7E C7"))] = char(0x96); },
     "Unkown class id,id={C77E8F96-5C19-489E-8B9A-DFE0A8E3732F}"},
    {"NoClassMark", [](QByteArray& b) { b[b.indexOf(hexBytes("03 B5 07 95 8F"))] = 0x02; },
     "read stream class type error!"},
    {"WrongListId", [](QByteArray& b) { b[3] = 0; }, "read stream class type error!"},
};
INSTANTIATE_TEST_SUITE_P(Damage, DamagedListFileTest, testing::ValuesIn(kDamageCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ErrorStoreTest, MissingIndexOrListFileRaisesTheNotFoundMessage)
{
    TFilePathDBDumpData empty;
    // Creating an unrelated entry makes the store's folder exist without an index in it. The
    // returned object is released at once, as only the folder is needed. The store further down
    // never creates anything, and so it gets the error about the path instead.
    empty.CreateEntry(QStringLiteral("other"), QStringLiteral("f.txt")).reset();
    Viewer withoutIndex(empty.GetFolder());
    EXPECT_EQ(errorOf([&] { withoutIndex.track().OpenForViewing(); }),
              QStringLiteral("File[\"error\\error.errinfo\"] not found!"));

    TFilePathDBDumpData neverCreated;
    TErrInfoList list(&neverCreated);
    EXPECT_EQ(errorOf([&] { list.Track().OpenForViewing(); }),
              QStringLiteral("Invalid path \"%1\"").arg(neverCreated.GetFolder()));

    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QString());
        RecordRows(track, 1, 301);
    });
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("error/error1.errlist")));
    Viewer viewer(folder);
    // Opening works because it needs only the index and the first list file. The loss of the
    // second file shows when ShowNext tries to load it.
    viewer.track().OpenForViewing();
    EXPECT_EQ(errorOf([&] { viewer.track().ShowNext(); }),
              QStringLiteral("File[\"%1\"] not found!").arg(folder + QStringLiteral("error/error1.errlist")));
    EXPECT_EQ(viewer.list.EntryCount(), 0) << "the previous page is not shown as this one";
}

TEST_F(ErrorStoreTest, IndexValuesThatAreMissingOrNoNumbersReadAsEmptyAndZero)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QString());
        RecordRows(track, 1, 1);
    });
    // The text starts with a UTF-8 byte order mark; the escape \xBF ends before the S because S is
    // no hex digit. SumCount is not a number and FileCount is left out, so both read as zero, yet
    // the first page still loads: opening it does not depend on FileCount.
    writeFile(folder + QStringLiteral("error/error.errinfo"),
              "\xEF\xBB\xBFSumCount=many\r\nFileItem1=error.errlist\r\n");
    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    EXPECT_EQ(viewer.track().SumCount(), 0);
    EXPECT_EQ(viewer.track().FileCount(), 0);
    EXPECT_TRUE(viewer.track().ConfigGuid.isEmpty());
    EXPECT_TRUE(viewer.track().ConfigFileName.isEmpty());
    EXPECT_EQ(viewer.list.EntryCount(), 1) << "FileItem1 is still read";
}

TEST_F(ErrorStoreTest, AnIndexNamingAFileOutsideTheStoreIsRefused)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QString());
        RecordRows(track, 1, 1);
    });
    const QString victim = m_data.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "not an error list");
    writeFile(folder + QStringLiteral("error/error.errinfo"),
              "SumCount=1\r\nFileCount=1\r\nFileItem1=../../../victim.txt\r\n");
    Viewer viewer(folder);
    // Loading and saving both take the file name from the index, so each must refuse it on its
    // own. The check of the victim's contents afterwards shows that the refused save wrote nothing
    // there.
    EXPECT_TRUE(errorOf([&] { viewer.track().OpenForViewing(); }).contains(QStringLiteral("outside")));
    EXPECT_TRUE(errorOf([&] { viewer.track().SaveCurrentFile(); }).contains(QStringLiteral("outside")));
    EXPECT_EQ(readFile(victim), QByteArray("not an error list"));
}

// Stream forms read from bytes built here.
class ErrorListFormTest : public ErrorStoreTest {
protected:
    QString LoadError(const QByteArray& bytes)
    {
        // QBuffer needs a modifiable array, hence the copy. The result is kept in m_list, where
        // the tests look at what was read before an error. A further load replaces those contents,
        // so one test can call this several times.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        StreamReader reader(buffer);
        return errorOf([&] { m_list.loadFromStream(reader, false); });
    }
    static QByteArray ListOf(const QByteArray& objects)
    {
        // Wraps the given objects in a valid list: version 1, the number range 1 to 300, the
        // list's start, the objects, the list's end and the class end mark. An error in a test
        // then comes from the objects themselves.
        return Hex({kListStart, "02 01", "03 2C 01", "01"}) + objects + Hex({"00", kEnd});
    }
    static QByteArray GroupForm(const TErrGroup& group)
    {
        return Written([&](StreamWriter& w) { group.saveToStream(w); });
    }
    // An entry of group `groupName` whose has-record flag is set, followed by `row`.
    static QByteArray EntryWithRow(const QString& groupName, const QByteArray& row)
    {
        // Built field by field so that an entry can claim a row under a group name the list does
        // not know, or whose group has no definitions. The order of the writes is the file form of
        // an entry and has to follow any change made to it.
        return Written([&](StreamWriter& w) {
            WriteClassHeader(ClassId::ErrorEntry, w);
            w.writeInteger(1);
            w.writeString(QStringLiteral("m"));
            w.writeString(groupName);
            w.writeString(QString());
            w.writeInteger(1);
            w.writeBoolean(true);
            w.writeInteger(0);
            w.writeString(QString());
            w.writeInteger(-1);
            w.writeInteger(-1);
            // The row bytes already contain their own class header and end mark, so they are put
            // in raw, without a further type or length.
            w.writeRaw(row);
            WriteClassEnd(w);
        });
    }
    TErrInfoList m_list;
};

// A stored row is read with the field layout of its group. Three lists show the conditions in
// turn: no such group, a group without definitions, and a group with them. Metadata is not needed,
// as the last list reads its row without any.
TEST_F(ErrorListFormTest, EntryWithRowNeedsAKnownGroupWithFieldDefinitions)
{
    const QByteArray row = Written([&](StreamWriter& w) { m_row->saveToStream(w); });
    EXPECT_EQ(LoadError(ListOf(EntryWithRow(QStringLiteral("X"), row))),
              QStringLiteral("TErrGroup[\"X\"] not found!"));

    TErrGroup bare;
    bare.Name = QStringLiteral("T");
    EXPECT_EQ(LoadError(ListOf(GroupForm(bare) + EntryWithRow(QStringLiteral("T"), row))),
              QStringLiteral("Group FieldDefine is null,group name=T"));
    ASSERT_EQ(m_list.GroupCount(), 1) << "what was read stays";
    EXPECT_EQ(m_list.Groups(0).EntryCount(), 0);

    TErrGroup full;
    full.Name = QStringLiteral("t");
    full.SetDefinitions(&m_defs, nullptr);
    EXPECT_EQ(LoadError(ListOf(GroupForm(full) + EntryWithRow(QStringLiteral("T"), row))), QString());
    ASSERT_EQ(m_list.EntryCount(), 1);
    EXPECT_EQ(m_list.Entries(0).Record()->Fields(1)->AsString(), QStringLiteral("ab"));
    EXPECT_EQ(m_list.Entries(0).Group, &m_list.Groups(0)) << "group names match ignoring case";
}

// The entry is saved with a pointer to the second group, but only the name T reaches the stream,
// so loading attaches it to the first group of that name. FindGroup chooses differently and
// returns the later of the two; the two lookups are not interchangeable when names repeat.
TEST_F(ErrorListFormTest, EntriesFindTheFirstGroupOfTheirName)
{
    TErrGroup first;
    first.Name = QStringLiteral("T");
    first.DestTableName = QStringLiteral("first");
    TErrGroup second;
    second.Name = QStringLiteral("T");
    second.DestTableName = QStringLiteral("second");
    TErrInfo entry;
    entry.Message = QStringLiteral("m");
    entry.Group = &second;
    const QByteArray entryForm = Written([&](StreamWriter& w) { entry.saveToStream(w); });
    EXPECT_EQ(LoadError(ListOf(GroupForm(first) + GroupForm(second) + entryForm)), QString());
    ASSERT_EQ(m_list.EntryCount(), 1);
    EXPECT_EQ(m_list.Entries(0).Group->DestTableName, QStringLiteral("first"));
    EXPECT_EQ(m_list.FindGroup(QStringLiteral("t"))->DestTableName, QStringLiteral("second"));
}

// A row has a known class id, so this is not the unknown class error of the damaged file tests.
// The object is recognised and then turned away because of its class.
TEST_F(ErrorListFormTest, OnlyGroupsAndEntriesMayStandInAList)
{
    const QByteArray row = Written([&](StreamWriter& w) { m_row->saveToStream(w); });
    EXPECT_EQ(LoadError(ListOf(row)),
              QStringLiteral("The error list holds an object of the class \"TReadDataRecord_Hash\" "
                             "where only error groups and error entries belong."));
}

// Both classes can be created from their ids, but an entry needs a group finder that the general
// loadFromStream call does not supply. The header bytes alone are enough here, as the error is
// about the parameter and not about a stream that ends early.
TEST_F(ErrorListFormTest, AnEntryCreatedByItsClassIdCannotBeReadWithoutItsList)
{
    std::unique_ptr<IStreamObject> entry = CreateByClassId(ClassId::ErrorEntry);
    ASSERT_NE(dynamic_cast<TErrInfo*>(entry.get()), nullptr);
    EXPECT_NE(dynamic_cast<TErrGroup*>(CreateByClassId(ClassId::ErrorGroup).get()), nullptr);
    QByteArray bytes = hexBytes(kEntryStart);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StreamReader reader(buffer);
    EXPECT_EQ(errorOf([&] { entry->loadFromStream(reader, false); }),
              QStringLiteral("call paramterError function name=TErrInfo.loadFromStream,"
                             "parameter=aGroupFinder,error=paramter is null!"));
}

// ---------------------------------------------------------------- saving a page

TEST_F(ErrorStoreTest, SaveCurrentFileKeepsTheChangedStatesOfThePage)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QStringLiteral("D"));
        RecordRows(track, 1, 300);
        track.RecordPlainError(QStringLiteral("plain"), QStringLiteral("drop"), 5, 2, ErrorKind::DropTable);
        // Numbering goes on at 302 because the plain error was number 301. Page 2 therefore holds
        // one entry without a row and one with a row, which the two ways of marking treat
        // differently.
        RecordRows(track, 302, 1);
    });
    {
        Viewer viewer(folder);
        viewer.track().OpenForViewing();
        viewer.track().ShowNext();
        ASSERT_EQ(viewer.list.EntryCount(), 2);
        TErrInfo& plain = viewer.list.Entries(0);
        plain.MarkReexecuted();
        EXPECT_EQ(plain.State, ErrorState::None) << "an entry without row is not re-executed";
        plain.MarkSQLExecuted(QStringLiteral("drop table D cascade"));
        viewer.list.Entries(1).MarkReexecuted();
        // Saving reads the page back, so the reference plain must not be used after this line.
        viewer.track().SaveCurrentFile();
        EXPECT_EQ(viewer.list.EntryCount(), 2) << "the page is read back";
    }
    // A second viewer starts from the files, so the states checked below come from disk and not
    // from the objects that were changed.
    Viewer again(folder);
    again.track().OpenForViewing();
    EXPECT_EQ(again.list.Entries(0).State, ErrorState::None) << "page 1 is untouched";
    again.track().ShowLast();
    ASSERT_EQ(again.list.EntryCount(), 2);
    EXPECT_EQ(again.list.FirstNumber, 301);
    EXPECT_EQ(again.list.Entries(0).State, ErrorState::SQLExecuted);
    EXPECT_EQ(again.list.Entries(0).ExecutedSQL, QStringLiteral("drop table D cascade"));
    EXPECT_EQ(again.list.Entries(1).State, ErrorState::Reexecuted);
    EXPECT_EQ(again.list.Entries(1).Record()->Fields(0)->AsInteger(), 302);
    // The three files are the index and the two list files.
    EXPECT_EQ(QDir(folder + QStringLiteral("error")).entryList(QDir::Files).size(), 3)
        << "no temporary file is left behind";
}

// ---------------------------------------------------------------- recording

TEST_F(ErrorStoreTest, ExceptionsAreRecordedWithTheHookCodeAndWithoutRow)
{
    // The hook tells the exceptions apart by type: an EKelvaneError gets 942, while the
    // std::runtime_error gets -7. This shows that the hook receives the original exception object
    // and not just its message.
    SetErrorCodeHook([](const std::exception& e) {
        return dynamic_cast<const EKelvaneError*>(&e) ? 942 : -7;
    });
    std::vector<std::pair<QString, int>> reported;
    const QString folder = Run([&](TErrTrack& track) {
        track.OnError = [&](const QString& message, int kind) { reported.emplace_back(message, kind); };
        BeginTable(track, QStringLiteral("T"), QStringLiteral("D"));
        track.RecordException(EKelvaneError(QStringLiteral("ORA-00942: table or view does not exist")),
                              QStringLiteral("create table D (ID int)"), 2, ErrorKind::CreateTable);
        track.RecordException(std::runtime_error("out of memory"), QString(), 1, ErrorKind::ReadData);
        // Unlike RecordException, this call takes a row along with the exception. The code still
        // comes from the hook, so the third entry has both 942 and a record.
        track.RecordRecordError(EKelvaneError(QStringLiteral("value too large")),
                                QStringLiteral("insert"), 2, m_row.get(), ErrorKind::InsertRecord);
    });
    // The callback gets the kind as a plain number: 4 for CreateTable, 2 for ReadData and 1 for
    // InsertRecord, in the order of recording.
    EXPECT_EQ(reported, (std::vector<std::pair<QString, int>>{
                            {"ORA-00942: table or view does not exist", 4},
                            {"out of memory", 2},
                            {"value too large", 1}}));

    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    ASSERT_EQ(viewer.list.EntryCount(), 3);
    const TErrInfo& created = viewer.list.Entries(0);
    EXPECT_EQ(created.Message, QStringLiteral("ORA-00942: table or view does not exist"));
    EXPECT_EQ(created.SQL, QStringLiteral("create table D (ID int)"));
    EXPECT_EQ(created.ErrorCode, 942);
    EXPECT_EQ(created.DBKind, 2);
    EXPECT_EQ(created.Kind, ErrorKind::CreateTable);
    EXPECT_EQ(created.Record(), nullptr);
    EXPECT_EQ(viewer.list.Entries(1).ErrorCode, -7);
    EXPECT_EQ(viewer.list.Entries(2).ErrorCode, 942);
    ASSERT_NE(viewer.list.Entries(2).Record(), nullptr);
    // The group was written at the table's first error, a plain one, which leaves the
    // destination name to a row error.
    EXPECT_EQ(viewer.list.Groups(0).DestTableName, QString());
}

TEST_F(ErrorStoreTest, WithoutHookTheCodeIsMinusOne)
{
    const QString folder = Run([&](TErrTrack& track) {
        BeginTable(track, QStringLiteral("T"), QStringLiteral("D"));
        track.RecordException(EKelvaneError(QStringLiteral("e")), QString(), 2, ErrorKind::DropTable);
    });
    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    EXPECT_EQ(viewer.list.Entries(0).ErrorCode, -1);
}

TEST_F(ErrorStoreTest, MemoryModeKeepsTheEntriesAndBorrowsRowAndDefinitions)
{
    TFilePathDBDumpData store;
    TErrInfoList list(&store);
    TErrTrack& track = list.Track();
    // File mode is switched off before the first table begins, so the store is never written to
    // and the entries stay in the list.
    track.FileMode = false;
    std::vector<int> kinds;
    track.OnError = [&](const QString&, int kind) { kinds.push_back(kind); };
    BeginTable(track, QStringLiteral("A"), QStringLiteral("DA"));
    track.RecordError(QStringLiteral("first"), QStringLiteral("insert"), 1, 2, m_row.get(),
                      ErrorKind::InsertRecord);
    track.RecordPlainError(QStringLiteral("second"), QString(), 2, 2, ErrorKind::SetParameter);
    // The track's own BeginTable is called, not the fixture's helper, so no definitions are set
    // for B. Its group must then have none, rather than keep pointing to those of table A.
    track.BeginTable(QStringLiteral("B"), QString());
    track.RecordError(QStringLiteral("third"), QString(), 3, 2, nullptr, ErrorKind::InsertRecord);

    ASSERT_EQ(list.EntryCount(), 3);
    ASSERT_EQ(list.GroupCount(), 2);
    // The entry points to the very row object it was given. In this mode the caller has to keep
    // the row and the definitions alive as long as the list uses them, and a later change to the
    // row shows in the entry.
    EXPECT_EQ(list.Entries(0).Record(), m_row.get());
    EXPECT_FALSE(list.Entries(0).OwnsRecord());
    EXPECT_EQ(list.Entries(0).ErrorCode, 1);
    EXPECT_EQ(track.LastEntry(), &list.Entries(2));
    const TErrGroup& a = list.Groups(0);
    EXPECT_EQ(a.Name, QStringLiteral("A"));
    EXPECT_EQ(a.DestTableName, QStringLiteral("DA"));
    EXPECT_EQ(a.FieldDefs(), &m_defs);
    EXPECT_EQ(a.Metadata(), &m_metadata);
    EXPECT_FALSE(a.OwnsDefinitions());
    EXPECT_EQ(a.EntryCount(), 2);
    // The destination name of B is empty, so the source name takes its place.
    EXPECT_EQ(list.Groups(1).DestTableNameOrName(), QStringLiteral("B"));
    EXPECT_EQ(list.Groups(1).FieldDefs(), nullptr);
    EXPECT_EQ(kinds, (std::vector<int>{1, 6, 1}));
    // SumCount counts errors written to list files, so it stays at zero here although the list
    // holds three entries.
    EXPECT_EQ(track.SumCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(store.GetFolder())) << "memory mode writes no file";

    TErrInfoList withoutStore;
    withoutStore.Track().BeginTable(QStringLiteral("Q"), QString());
    withoutStore.Track().RecordPlainError(QStringLiteral("kept"), QString(), -1, -1, ErrorKind::ReadData);
    EXPECT_EQ(withoutStore.EntryCount(), 1) << "a list without store keeps its entries";
}

TEST_F(ErrorStoreTest, ARowFromALiveRecordReadsBackAsAStoredRecord)
{
    std::vector<TRowColumn> columns{Column(QStringLiteral("ID"), TFieldType::ftInteger),
                                    Column(QStringLiteral("NAME"), TFieldType::ftWideString)};
    auto rows = std::make_unique<MemoryRows>(columns, std::vector<std::vector<QVariant>>{
                                                          {QVariant(qint64(7)), QVariant(QStringLiteral("ab"))}});
    TDatasetFieldDefList defs;
    // The layout is taken from the rows before they are moved into the live record below; after
    // the move the pointer is empty.
    defs.FillFromQuery(*rows);
    const QString folder = Run([&](TErrTrack& track) {
        auto live = std::make_unique<TReadDataRecord_DataSet>(std::move(rows), nullptr);
        // The live record reads from the current row of its source, which stands before the first
        // row until Next is called.
        ASSERT_TRUE(live->Source().Next());
        track.BeginTable(QStringLiteral("T"), QString());
        track.CurrentFieldDefs = &defs;
        track.RecordError(QStringLiteral("live"), QString(), 1, 1, live.get(), ErrorKind::InsertRecord);
        // The engine frees the row and the layout when the table ends; the track keeps
        // neither.
        live.reset();
        defs.Clear();
        // The last entry is still available, but no longer refers to the row, which has just been
        // freed.
        EXPECT_EQ(track.LastEntry()->Record(), nullptr);
        BeginTable(track, QStringLiteral("U"), QString());
        // With the entry of table T these 299 fill the first file to 300. The next error opens the
        // second file, which repeats group T after its original definitions were cleared, so the
        // list must have a copy of its own.
        RecordRows(track, 1, 299);
        RecordRows(track, 300, 1); // opens the second file, repeating group T
    });

    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    const TErrInfo& entry = viewer.list.Entries(0);
    const auto* stored = dynamic_cast<const TReadDataRecord_Hash*>(entry.Record());
    ASSERT_NE(stored, nullptr);
    // The stored row uses the definitions held by its group and has no copy of them, so the group
    // must live as long as the row is read.
    EXPECT_EQ(stored->Layout(), entry.Group->FieldDefs());
    EXPECT_EQ(stored->Fields(0)->AsInteger(), 7);
    EXPECT_EQ(stored->Fields(1)->AsString(), QStringLiteral("ab"));
    viewer.track().ShowNext();
    const TErrGroup* t = viewer.list.FindGroup(QStringLiteral("T"));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->FieldDefs(), nullptr);
    EXPECT_EQ(t->FieldDefs()->Count(), 2) << "the repeated group keeps the layout of its table";
    EXPECT_EQ(t->FieldDefs()->Items(1).FieldName, QStringLiteral("NAME"));
}

TEST_F(ErrorStoreTest, ARowThatCannotBeStoredLeavesTheEntryWithoutItAndTheFileReadable)
{
    std::vector<TRowColumn> columns{Column(QStringLiteral("ID"), TFieldType::ftInteger),
                                    Column(QStringLiteral("OBJ"), TFieldType::ftADT)};
    // The column OBJ has a type whose values cannot be stored. The first row has a value in it and
    // fails; the second holds NULL there, which can be stored, so the outcome depends on the row
    // and not just on the layout.
    auto rows = std::make_unique<MemoryRows>(
        columns, std::vector<std::vector<QVariant>>{{QVariant(qint64(7)), QVariant(qint64(1))},
                                                    {QVariant(qint64(8)), QVariant()}});
    TDatasetFieldDefList defs;
    defs.FillFromQuery(*rows);
    TReadDataRecord_DataSet live(std::move(rows), nullptr);
    const QString folder = Run([&](TErrTrack& track) {
        track.BeginTable(QStringLiteral("T"), QString());
        track.CurrentFieldDefs = &defs;
        ASSERT_TRUE(live.Source().Next());
        track.RecordError(QStringLiteral("bad type"), QString(), 1, 1, &live, ErrorKind::SetParameter);
        ASSERT_TRUE(live.Source().Next());
        track.RecordError(QStringLiteral("null object"), QString(), 1, 1, &live, ErrorKind::InsertRecord);
    });
    Viewer viewer(folder);
    viewer.track().OpenForViewing();
    // Both entries load, so the failed attempt to store the first row left no partial bytes in the
    // list file that would upset reading the second.
    ASSERT_EQ(viewer.list.EntryCount(), 2);
    EXPECT_EQ(viewer.list.Entries(0).Record(), nullptr);
    // The reason for the failure is appended to the original message on a new line. Only the fixed
    // beginning is compared, since the rest is the text of the error that occurred.
    EXPECT_TRUE(viewer.list.Entries(0).Message.startsWith(
        QStringLiteral("bad type\r\n(The row could not be stored: ")))
        << str(viewer.list.Entries(0).Message);
    const IReadDataRecord* second = viewer.list.Entries(1).Record();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Fields(0)->AsInteger(), 8);
    EXPECT_TRUE(second->Fields(1)->IsNull());
}

} // namespace
} // namespace kelvane
