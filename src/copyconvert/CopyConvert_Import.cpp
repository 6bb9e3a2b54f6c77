/*
 * Reads an extracted dump and writes its rows to the destination database, checking the dump's
 * lists against each other on the way. Begin reads the head list and the stored configuration and
 * settles which table lists are processed. ProcessItem takes one source: its descriptions, a
 * writer that prepares the destination, then its record files in order. Rows are decoded on a
 * read-ahead thread and written on the calling one. AfterItem completes the writer and corrects
 * the counts. Damage is recorded as an error, and what can still be read is imported where the
 * checks allow it.
 */
#include "CopyConvert_Import.h"

#include "CopyConvert_Export.h"
#include "CopyConvert_Mapping.h"

#include "data/ClassFrames.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "data/RowReadAhead.h"
#include "database/UniDACConnection_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

#include <QDir>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace kelvane {

namespace {

const QString kDumpFileItem = QStringLiteral("Dump file");
const QString kRecordFileItem = QStringLiteral("Object rdata");

// Lenient counterpart of CountValue: a missing or unreadable number gives 0, and a negative one is
// passed through. ProcessItem uses it for the progress total, where no exact value is required.
int IntegerValue(const LineList& lines, const QString& key)
{
    bool ok = false;
    const int value = lines.value(key).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// A count line of a list: none when it is missing, not a number or negative.
std::optional<int> CountValue(const LineList& lines, const QString& key)
{
    bool ok = false;
    const int value = lines.value(key).trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// Wording for damage messages: "TableCount=3" for a usable count, otherwise "no TableCount".
QString CountText(const LineList& lines, const QString& key)
{
    const std::optional<int> value = CountValue(lines, key);
    return value ? key + u'=' + QString::number(*value) : QStringLiteral("no ") + key;
}

// The numbered FileItem lines of a list that name a file: how many, and the highest
// number (lines are numbered from 1 without gaps in a sound list).
struct FileItems {
    int count = 0;
    int highest = 0;
    std::vector<int> numbers; // ascending
};

// Collects the item numbers of a head or table list. FileItem1=a, FileItem3=c and another
// FileItem3=d give the numbers 1 and 3, count 2 and highest 3. The numbers are distinct and start
// at 1, so count equals highest exactly when there is no gap, which is what the callers test.
FileItems FileItemsOf(const LineList& lines)
{
    const QString& key = DumpLayout::FileItemKey;
    // Number -> the first line of that number names a file (the first match is the one
    // the readers take).
    std::map<int, bool> first;
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QString name = lines.nameAt(i);
        if (!name.startsWith(key, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int number = name.mid(key.size()).toInt(&ok);
        // Only the spelling the readers look up counts ("FileItem01" is no item).
        if (!ok || number < 1 || QString::number(number) != name.mid(key.size()))
            continue;
        // emplace leaves an existing key alone, so a later line with the same number changes
        // nothing. A blank first line therefore hides a filled second one.
        first.emplace(number, !IsBlank(lines.valueAt(i)));
    }
    FileItems items;
    // The map is walked in ascending order, which makes the last number the highest.
    for (const auto& [number, namesFile] : first)
        if (namesFile)
            items.numbers.push_back(number);
    items.count = int(items.numbers.size());
    items.highest = items.numbers.empty() ? 0 : items.numbers.back();
    return items;
}

// The sources a "Config/Tables" section lists (lines "source=destination").
int SourceCount(const LineList& tables)
{
    int count = 0;
    // Only the source side is tested, so a pair with an empty destination still counts.
    for (qsizetype i = 0; i < tables.count(); ++i)
        if (tables.at(i).contains(u'=') && !IsBlank(tables.nameAt(i)))
            ++count;
    return count;
}

} // namespace

TExecProcess_Import::TExecProcess_Import(TCopyConvert& convert, TCopyMapping& mapping)
    : TExecProcess(convert), Mapping(mapping)
{
}

TExecProcess_Import::~TExecProcess_Import()
{
    // The writer borrows the descriptions it was prepared with: it goes first.
    Writer.reset();
    // Joins a read-ahead thread that may still be running before the members it uses are
    // destroyed.
    closeRecordFile();
}

// ProcessItem throws when it finds no destination connection, so this has to succeed first. A
// failure is reported with the destination's database kind, or Unknown when none is configured.
bool TExecProcess_Import::Connect()
{
    QString errorText;
    int errorCode = -1;
    if (Mapping.OpenDestConnection(true, errorText, errorCode))
        return true;
    const IDBConectConfig* dest = Convert.DestConfig();
    ReportConnectFailure(errorText, errorCode, dest ? dest->Kind() : int(TDBKind::Unknown));
    return false;
}

// Opens an entry of the extracted dump, or records that it is missing and returns null. Callers
// can therefore give up without an error text of their own.
std::unique_ptr<QIODevice> TExecProcess_Import::openEntry(const QString& folder, const QString& name)
{
    std::unique_ptr<QIODevice> device = DumpStore->OpenEntry(folder, name);
    if (device)
        return device;
    if (Errors)
        Errors->Track().RecordPlainError(NotFoundMessage(kDumpFileItem, folder + u'/' + name),
                                         QString(), -1, -1, ErrorKind::ReadMetadata);
    ShowErrorStatus(kExecImportSection);
    return nullptr;
}

// Replaces the lines with the text of an entry. When the entry is missing the list keeps its old
// content, so the result has to be checked.
bool TExecProcess_Import::readLines(const QString& folder, const QString& name, LineList& lines)
{
    std::unique_ptr<QIODevice> device = openEntry(folder, name);
    if (!device)
        return false;
    QByteArray bytes = device->readAll();
    // The export writes its lists without a byte-order mark; a list that has one is accepted too.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    lines.setText(QString::fromUtf8(bytes));
    return true;
}

void TExecProcess_Import::recordDamage(const QString& text, int kind)
{
    RecordPlain(text, -1, -1, kind);
}

// Loads the source list of the configuration stored in the dump. m_innerTablesRead tells the later
// checks whether they may compare against it. It stays false when the entry is missing, cannot be
// read or names no migration, and those comparisons are then left out.
void TExecProcess_Import::readInnerTables()
{
    m_innerTables.clear();
    m_innerTablesRead = false;
    // A missing entry is recorded by the entry reader.
    std::unique_ptr<QIODevice> device =
        openEntry(DumpLayout::ConfigFolder, DumpLayout::InnerConfigFile);
    if (!device)
        return;
    const QString entry = DumpLayout::ConfigFolder + u'/' + DumpLayout::InnerConfigFile;
    try {
        TMainConfigInfo info;
        if (!info.LoadFromStream(*device)) {
            recordDamage(
                QStringLiteral(
                    "The dump \"%1\" is damaged: its configuration \"%2\" names no migration")
                    .arg(m_dumpName, entry),
                ErrorKind::ReadMetadata);
            return;
        }
        // A configuration without this section still counts as read, with zero sources, so a head
        // list that names tables is then reported as damaged.
        if (const LineList* tables = info.Store.FindSection(kTablesSection))
            m_innerTables.assign(*tables);
        m_innerTablesRead = true;
    } catch (const std::exception& error) {
        recordDamage(QStringLiteral(
                         "The dump \"%1\" is damaged: its configuration \"%2\" cannot be read: %3")
                         .arg(m_dumpName, entry, ExceptionMessage(error)),
                     ErrorKind::ReadMetadata);
    }
}

// Fills m_headItems with the item numbers to process and TableTotal with how many there are, which
// ItemCount returns. It depends on what readInnerTables has left.
void TExecProcess_Import::checkHeadList()
{
    // Sound: TableCount equals the numbered table lists and the sources of the
    // configuration the dump was exported with.
    const std::optional<int> count = CountValue(HeadList, DumpLayout::TableCountKey);
    const FileItems items = FileItemsOf(HeadList);
    // -1 marks a configuration that was not read; it then takes no part in the comparison.
    const int sources = m_innerTablesRead ? SourceCount(m_innerTables) : -1;
    m_headItems.clear();
    if (count && *count == items.count && items.highest == items.count &&
        (sources < 0 || *count == sources)) {
        TableTotal = *count;
        for (int n = 1; n <= TableTotal; ++n)
            m_headItems.push_back(n);
        return;
    }
    // Every table list the head does name is still imported (whatever numbers it gives).
    m_headItems = items.numbers;
    // TableCount=3 with only FileItem1 and FileItem3 ends here with the items 1 and 3 and a total
    // of 2. In ProcessItem index 1 then stands for item 3.
    TableTotal = int(m_headItems.size());
    QString text =
        QStringLiteral("The dump \"%1\" is damaged: its head list \"%2/%3\" gives %4 and names %5 "
                       "table list(s)")
            .arg(m_dumpName, DumpLayout::DataFolder, DumpLayout::HeadFile,
                 CountText(HeadList, DumpLayout::TableCountKey), QString::number(items.count));
    if (sources >= 0)
        text += QStringLiteral(", while \"%1\" of its configuration lists %2 source(s)")
                    .arg(kTablesSection, QString::number(sources));
    recordDamage(text, ErrorKind::ReadMetadata);
}

// Decides whether the table list just read may be imported. It must name a source, be filed under
// that source's name, not have come up before and be known to the dump's configuration, if that
// was read. A refusal records one error and returns false.
bool TExecProcess_Import::checkTableListSource(int item, const QString& tableListName)
{
    const QString source = CurrentSource;
    const QString listPath = DumpLayout::DataFolder + u'/' + tableListName;
    // This test comes first because the ones below compare and report the name.
    if (IsBlank(source)) {
        recordDamage(
            QStringLiteral("The dump \"%1\" is damaged: its table list \"%2\" names no source (%3)")
                .arg(m_dumpName, listPath, DumpLayout::TableNameKey),
            ErrorKind::ReadMetadata);
        return false;
    }
    // The head list names a source's table list after the source.
    if (tableListName.compare(source + DumpLayout::TableListExtension, Qt::CaseInsensitive) != 0) {
        recordDamage(
            QStringLiteral(
                "The dump \"%1\" is damaged: its head list names \"%2\" as %3%4, but that "
                "table list is of the source \"%5\"")
                .arg(m_dumpName, listPath, DumpLayout::FileItemKey, QString::number(item), source),
            ErrorKind::ReadMetadata);
        return false;
    }
    // Importing a source twice would write its rows a second time. Upper case makes Orders and
    // ORDERS the same source.
    if (m_seenSources.contains(source.toUpper())) {
        recordDamage(
            QStringLiteral(
                "The dump \"%1\" is damaged: its head list names the table list \"%2\" of "
                "\"%3\" a second time (%4%5)")
                .arg(m_dumpName, listPath, source, DumpLayout::FileItemKey, QString::number(item)),
            ErrorKind::ReadMetadata);
        return false;
    }
    // Noted before the configuration is consulted, so a second list of a source that fails the
    // next test is reported as a repeat.
    m_seenSources.insert(source.toUpper());
    if (m_innerTablesRead && !m_innerTables.hasName(source)) {
        recordDamage(
            QStringLiteral(
                "The dump \"%1\" is damaged: its table list \"%2\" is of the source \"%3\", "
                "which \"%4\" of its configuration does not list")
                .arg(m_dumpName, listPath, source, kTablesSection),
            ErrorKind::ReadMetadata);
        return false;
    }
    return true;
}

// Sets how many record files ProcessItem goes through and records a mismatch between count and
// names. The source itself is not refused here.
void TExecProcess_Import::checkTableListFiles(const QString& tableListName, int& fileCount)
{
    const std::optional<int> count = CountValue(TableList, DumpLayout::TableFileCountKey);
    const FileItems items = FileItemsOf(TableList);
    // Every record file the list names is read, up to the first one it lacks (which
    // ends the source with its own error).
    fileCount = std::max(count.value_or(0), items.highest);
    // With TableFileCount=3 and two named files, fileCount is 3 and ProcessItem stops at the
    // third. With TableFileCount=1 and FileItem1 and FileItem2 it is 2, so both are read. Either
    // case goes on to the message below.
    if (count && *count == items.count && items.highest == items.count)
        return;
    recordDamage(QStringLiteral(
                     "The dump \"%1\" is damaged: the table list \"%2/%3\" of \"%4\" gives %5 and "
                     "names %6 record file(s)")
                     .arg(m_dumpName, DumpLayout::DataFolder, tableListName, CurrentSource,
                          CountText(TableList, DumpLayout::TableFileCountKey),
                          QString::number(items.count)),
                 ErrorKind::ReadData);
}

// Resets the state of the run and reads the lists that steer it. The result is false when the head
// list is missing. One that merely contradicts itself is recorded as damage, and the run goes on
// with the tables it names.
bool TExecProcess_Import::Begin()
{
    TableNames.clear();
    const LineList& tables = Mapping.TablesSection();
    for (qsizetype i = 0; i < tables.count(); ++i)
        TableNames << tables.nameAt(i);
    CurrentSource.clear();
    CancheCurrentShowProcess().Total = 0;
    ImportedCount = 0;
    CreatedCount = 0;
    HeadList.clear();
    TableList.clear();
    m_seenSources.clear();
    m_headItems.clear();
    TableTotal = 0;
    // Ends a read-ahead that an earlier run may have left open.
    closeRecordFile();

    const QString dumpFile = RunContext ? RunContext->DumpFileName() : QString();
    // This name goes into the damage messages; without a dump file name the folder of the
    // extracted files takes its place.
    m_dumpName = QDir::toNativeSeparators(
        !IsBlank(dumpFile) ? dumpFile : TrimTrailingSeparators(DumpStore->GetFolder()));
    const QString text = RunText(kExecImportSection, QStringLiteral("extract dump file"),
                                 {QDir::toNativeSeparators(dumpFile)});
    CancheCurrentShowProcess().Message(text);
    AppLog().Info(text);

    if (readLines(DumpLayout::DataFolder, DumpLayout::HeadFile, HeadList)) {
        // checkHeadList compares with the tables loaded here, so these two calls cannot change
        // places.
        readInnerTables();
        checkHeadList();
        return true;
    }
    if (Errors)
        Errors->Track().RecordPlainError(NotFoundMessage(kDumpFileItem, DumpLayout::HeadFile),
                                         QString(), -1, -1, ErrorKind::ConnectDatabase);
    ShowErrorStatus(kExecImportSection);
    return false;
}

// ImportedCount and CreatedCount are left alone, because SuccessMessage reads them.
bool TExecProcess_Import::End()
{
    closeRecordFile();
    TableNames.clear();
    HeadList.clear();
    TableList.clear();
    return true;
}

int TExecProcess_Import::ItemCount()
{
    // Known once Begin has read the head list, and zero when that list was missing.
    return TableTotal;
}

// Takes the chain down in the reverse order of its creation: the read-ahead uses the reader, and
// the reader uses the stream. With nothing open it does nothing, so it also serves as a reset
// before a new file.
void TExecProcess_Import::closeRecordFile()
{
    RecordAhead.reset(); // joins the reader thread, which uses RecordReader
    RecordReader.reset();
    RecordStream.reset();
}

// False ends the source: the entry is missing, the connection was lost or a stop was requested.
// True lets ProcessItem go on with the next file, even when this one was refused or broke off part
// way.
bool TExecProcess_Import::importRecordFile(const QString& entryName,
                                           const TDatasetFieldDefList& fieldDefs, int stepRowCount)
{
    TCancheCurrentShowProcess& progress = CancheCurrentShowProcess();
    closeRecordFile();
    RecordStream = openEntry(DumpLayout::DataFolder, entryName);
    if (!RecordStream)
        return false;
    RecordReader = std::make_unique<StreamReader>(*RecordStream, DumpLayout::StreamBuffer);
    StreamReader& reader = *RecordReader;

    const QString entryPath = DumpLayout::DataFolder + u'/' + entryName;
    // The export starts a record file with this class header; without it the content cannot be
    // taken for rows. m_sourceReadFailed keeps ProcessItem from also reporting the row count that
    // is bound to differ.
    if (!TestClassHeader(DumpLayout::RecordFileId, reader)) {
        m_sourceReadFailed = true;
        RecordPlain(NotFoundMessage(kRecordFileItem, entryPath), -1, -1, ErrorKind::ReadData);
        return true; // the next record file of the source is still read
    }

    // The rows are read and decoded ahead on a thread of their own; a damage in the
    // file is met here after every row before it was written.
    RecordAhead = std::make_unique<TRowReadAhead>(
        [&reader, listBegun = false](TReadDataRecord_Hash& row) mutable {
            // This runs on the read-ahead thread and holds a reference to the reader, so
            // RecordReader must stay in place until RecordAhead is gone. listBegun lives on
            // between calls. Reading the list begin on the first call means that damage there is
            // handled like damage in a row.
            if (!listBegun) {
                reader.readListBegin();
                listBegun = true;
            }
            if (reader.endOfList())
                return false;
            row.loadFromStream(reader, false);
            return true;
        },
        fieldDefs);
    int rowsOfFile = 0;
    try {
        for (;;) {
            // The pointer is not owned here; null means the file has no more rows.
            IReadDataRecord* next = RecordAhead->Next();
            if (!next)
                break;
            IReadDataRecord& record = *next;
            // Both numbers are raised before the write and so include rows the writer refuses. The
            // first tells how far a damaged file could be read, the second is compared with
            // RecordCount at the end of the source.
            ++rowsOfFile;
            ++m_handedRows;
            // A refused row is counted and the loop goes on. With a batching writer a true result
            // is not final; reconcileCounts corrects the counters later.
            if (Writer->Write(0, record, Errors)) {
                ++TableRows;
            } else {
                ++TableErrors;
                ++Convert.ErrorCount;
                ShowErrorStatus(kExecImportSection);
            }
            // Without a connection no later source can be written either, so the whole run ends.
            // Closing the record file also ends its reader thread.
            if (Writer->ConnectionLost()) {
                EndRun();
                closeRecordFile();
                return false;
            }
            const qint64 handled = TableRows + TableErrors;
            progress.RowProgressWith(handled, [&] {
                return RunText(kExecConvertSection, QStringLiteral("copy data"),
                               {CurrentSource, RowCountText(handled, stepRowCount)});
            });
            if (m_liveDisplay)
                m_liveDisplay->RowsDone(CurrentSource, handled, stepRowCount);
            // Tested after the row was written and counted, so a stop never leaves a row half
            // accounted for.
            if (StopRequested()) {
                closeRecordFile();
                return false;
            }
        }
    } catch (const std::exception& error) {
        // The rows read so far stay imported; the rest of this file cannot be read.
        m_sourceReadFailed = true;
        RecordPlain(QStringLiteral("The record file \"%1\" is damaged after %2 row(s): %3")
                        .arg(entryPath)
                        .arg(rowsOfFile)
                        .arg(ExceptionMessage(error)),
                    -1, -1, ErrorKind::ReadData);
    }
    closeRecordFile();
    return true;
}

// Brings the counters in line with the writer's own number of failed rows. With 100 rows handed
// over, 2 errors counted and 5 failures reported, Convert.ErrorCount grows by 3, TableErrors
// becomes 5 and TableRows 95. A second call with the same report changes nothing.
void TExecProcess_Import::reconcileCounts()
{
    if (!Writer)
        return;
    // A batching writer knows the fate of its last rows only after Complete.
    const int failed = std::clamp(Writer->FailedRowCount(), 0, m_handedRows);
    // Only a higher number is taken over; errors that were already counted stay counted.
    if (failed > TableErrors) {
        Convert.ErrorCount += failed - TableErrors;
        TableErrors = failed;
        TableRows = m_handedRows - failed;
    }
}

// Reads and checks the lists and descriptions of one source first, so that a broken one is found
// before Prepare works on the destination. Then the rows follow, file by file.
bool TExecProcess_Import::ProcessItem(int index)
{
    // 1-3: the source's table list and its destination.
    const int item =
        index >= 0 && index < int(m_headItems.size()) ? m_headItems[size_t(index)] : index + 1;
    const QString tableListName = HeadList.value(DumpLayout::FileItemKey + QString::number(item));
    // Cleared before anything can fail, so that a table list that cannot be read is not reported
    // under the previous source's name.
    CurrentSource.clear();
    m_sourceReadFailed = false;
    if (IsBlank(tableListName)) {
        recordDamage(
            QStringLiteral(
                "The dump \"%1\" is damaged: its head list \"%2/%3\" names no table list as "
                "%4%5")
                .arg(m_dumpName, DumpLayout::DataFolder, DumpLayout::HeadFile,
                     DumpLayout::FileItemKey, QString::number(item)),
            ErrorKind::ReadMetadata);
        return false;
    }
    if (!readLines(DumpLayout::DataFolder, tableListName, TableList))
        return false;
    CurrentSource = TableList.value(DumpLayout::TableNameKey);
    if (!checkTableListSource(item, tableListName))
        return false;
    const QString source = CurrentSource;
    // A source the configuration in use leaves out (the user's selection) is skipped.
    const QString dest = Mapping.TablesSection().value(source);
    if (dest.isEmpty())
        return false;

    // 4-5.
    const QString startText = RunText(kExecImportSection, QStringLiteral("start copy table data"),
                                      {source});
    CancheCurrentShowProcess().Message(startText);
    AppLog().Hint(startText);
    m_destName = dest;
    TErrTrack* track = Errors ? &Errors->Track() : nullptr;
    if (track)
        track->BeginTable(source, Convert.Options.TimeSuffix ? dest + DBOption().TableSuffix : dest);
    int fileCount = 0;
    checkTableListFiles(tableListName, fileCount);

    // 6: the column layout of the rows.
    auto fieldDefs = std::make_unique<TDatasetFieldDefList>();
    {
        const QString name = source + DumpLayout::FieldDefinExtension;
        std::unique_ptr<QIODevice> device = openEntry(DumpLayout::FieldDefinFolder, name);
        if (!device)
            return false;
        // Rows cannot be decoded without their layout, so a failure here ends the source.
        try {
            StreamReader reader(*device, DumpLayout::StreamBuffer);
            fieldDefs->loadFromStream(reader, false);
        } catch (const std::exception& error) {
            RecordPlain(QStringLiteral("\"%1/%2\": %3")
                            .arg(DumpLayout::FieldDefinFolder, name, ExceptionMessage(error)),
                        -1, -1, ErrorKind::ReadMetadata);
            return false;
        }
    }
    // Moving a unique_ptr leaves the object where it is, so this plain pointer stays valid.
    // KeptObjects owns the layout from here on, because the writer borrows it and is still used in
    // AfterItem, after this method has returned.
    TDatasetFieldDefList* defs = fieldDefs.get();
    KeptObjects.push_back(std::move(fieldDefs));
    if (track)
        track->CurrentFieldDefs = defs;

    // 7: the field pairs; a query's are its columns, whatever the section holds.
    LineList pairs;
    if (IsQuerySource(source)) {
        // Each column is paired with itself, as in id=id. The pairs also replace the mapping's own
        // section, so code that reads the section sees the same ones.
        for (int i = 0; i < defs->Count(); ++i)
            pairs.add(defs->Items(i).FieldName + u'=' + defs->Items(i).FieldName);
        Mapping.Store().Section(kFieldMatchPrefix + source).setText(pairs.text());
    } else if (const LineList* match = Mapping.FieldMatchSection(source)) {
        pairs.assign(*match);
    }
    if (track)
        track->CurrentFieldMatch = pairs.text();
    // Emptied first, so that no pair of the previous source stays. The inverted list has the
    // destination field on the left: id=order_id becomes order_id=id.
    m_destToSource.clear();
    InvertPairs(pairs, m_destToSource);

    // 8: the column metadata.
    auto metadata = std::make_unique<TFieldMetadataList>();
    {
        const QString name = source + DumpLayout::MetadataExtension;
        std::unique_ptr<QIODevice> device = openEntry(DumpLayout::MetadataFolder, name);
        if (!device)
            return false;
        try {
            StreamReader reader(*device, DumpLayout::StreamBuffer);
            metadata->loadFromStream(reader, false);
        } catch (const std::exception& error) {
            RecordPlain(QStringLiteral("\"%1/%2\": %3")
                            .arg(DumpLayout::MetadataFolder, name, ExceptionMessage(error)),
                        -1, -1, ErrorKind::ReadMetadata);
            return false;
        }
    }
    // The same handover as for the column layout: KeptObjects owns the metadata, the tracker and
    // the writer borrow it.
    TFieldMetadataList* fields = metadata.get();
    KeptObjects.push_back(std::move(metadata));
    if (track)
        track->CurrentMetadata = fields;

    // 9: the index list.
    auto indexes = std::make_unique<TIndexMetadataList>();
    TIndexMetadataList* indexList = indexes.get();
    KeptObjects.push_back(std::move(indexes));
    {
        const QString name = source + DumpLayout::IndexListExtension;
        std::unique_ptr<QIODevice> device = openEntry(DumpLayout::IndexListFolder, name);
        // The export writes this entry even for a source without indexes, so a missing one means
        // damage and not an empty list.
        if (!device)
            return false;
        try {
            StreamReader reader(*device, DumpLayout::StreamBuffer);
            indexList->loadFromStream(reader, false);
        } catch (const std::exception& error) {
            RecordPlain(QStringLiteral("\"%1/%2\": %3")
                            .arg(DumpLayout::IndexListFolder, name, ExceptionMessage(error)),
                        -1, -1, ErrorKind::ReadMetadata);
            return false;
        }
    }

    // 10-11: a new writer prepares the destination as a migration's begin-table does.
    Writer.reset();
    IDBConnection* destConnection = Mapping.DestConnection();
    if (!destConnection)
        throw EKelvaneError(QStringLiteral("No destination connection is open for \"%1\"").arg(dest));
    Writer = destConnection->CreateWriter();
    Created = false;
    // The counters start again with the new writer; reconcileCounts relies on m_handedRows holding
    // the rows of this writer alone.
    TableErrors = 0;
    TableRows = 0;
    m_handedRows = 0;
    m_liveDisplay = dynamic_cast<ILiveRowDisplay*>(CurrentShowProcess());
    try {
        // The index fields have to be renamed before Prepare receives the list. A failure returns
        // here, before the destination table is dropped, cleared or created.
        RenameIndexFields(indexList, m_destToSource);
    } catch (const std::exception& error) {
        if (track)
            track->RecordException(error, QString(), -1, ErrorKind::ConvertPrimaryKey);
        ShowErrorStatus(kExecImportSection);
        return false;
    }
    bool prepared = false;
    try {
        // Without a source configuration the rows are treated as coming from MySQL, the same
        // fallback the export uses when it records a failed row.
        const int sourceKind = Convert.SourceConfig() ? Convert.SourceConfig()->Kind()
                                                      : int(TDBKind::MySQL);
        // The drop and clear options take effect through this call, so it is the step at which an
        // existing destination table can lose its rows. It also sets Created.
        prepared = Writer->Prepare(dest, m_destToSource, sourceKind, *fields, *defs, indexList,
                                   Convert.Options.DropDestTable, Convert.Options.ClearDestTable,
                                   Created, Errors, false);
    } catch (const std::exception& error) {
        if (track)
            track->RecordException(error, QString(), -1, ErrorKind::CreateTable);
        ShowErrorStatus(kExecImportSection);
        return false;
    }
    // Tested before the result, so a table that was created counts even when preparing it failed
    // afterwards.
    if (Created)
        ++CreatedCount;
    if (!prepared) {
        // A source that could not be prepared is left out alone, while a lost connection ends the
        // run.
        if (Writer->ConnectionLost())
            EndRun();
        return false;
    }

    // 12-13: the rows, record file by record file.
    const int stepRowCount = std::max(0, IntegerValue(TableList, DumpLayout::RecordCountKey));
    CancheCurrentShowProcess().StepRowCount = stepRowCount;
    // A source counts as imported as soon as its rows are due, so SuccessMessage includes sources
    // that end early.
    ++ImportedCount;
    // A table exported without rows names no record file and skips the loop. Its destination has
    // been prepared all the same, and zero rows match its RecordCount of 0.
    for (int k = 1; k <= fileCount; ++k) {
        const QString entry = TableList.value(DumpLayout::FileItemKey + QString::number(k));
        // Stays false when the list names no file, so the source ends at the gap and files after
        // it are not read.
        bool more = false;
        if (IsBlank(entry)) {
            // A list without the name of a record file: that file is missing (the
            // folder itself is no record file).
            recordDamage(
                QStringLiteral(
                    "The dump \"%1\" is damaged: the record file %2%3 of \"%4\" is missing, "
                    "the table list \"%5/%6\" names none")
                    .arg(m_dumpName, DumpLayout::FileItemKey, QString::number(k), source,
                         DumpLayout::DataFolder, tableListName),
                ErrorKind::ReadData);
        } else {
            more = importRecordFile(entry, *defs, stepRowCount);
        }
        if (!more) {
            // The rows handed over so far are committed, not left in an open
            // transaction that the next writer would lose.
            if (!Writer->ConnectionLost()) {
                Writer->Complete(Errors);
                reconcileCounts();
            }
            return false;
        }
    }
    // Every row the list counts must have been read (a refused record file has said so
    // already).
    const std::optional<int> recordCount = CountValue(TableList, DumpLayout::RecordCountKey);
    // m_handedRows includes rows the destination refused, so write errors do not look like a
    // damaged dump. With RecordCount=1000 and 990 rows read, the difference is recorded, the 990
    // rows stay and the result is still true.
    if (!m_sourceReadFailed && (!recordCount || *recordCount != m_handedRows))
        recordDamage(QStringLiteral(
                         "The dump \"%1\" is damaged: the table list \"%2/%3\" of \"%4\" gives %5, "
                         "but its record files hold %6 row(s)")
                         .arg(m_dumpName, DumpLayout::DataFolder, tableListName, source,
                              CountText(TableList, DumpLayout::RecordCountKey),
                              QString::number(m_handedRows)),
                     ErrorKind::ReadData);
    return true;
}

// A batching writer can still fail in Complete, so the connection is looked at again afterwards:
// it may have been lost in that very call.
void TExecProcess_Import::AfterItem(int /*index*/)
{
    // There is no writer when the source was given up while its lists or descriptions were being
    // read.
    if (!Writer)
        return;
    if (!Writer->ConnectionLost()) {
        Writer->Complete(Errors);
        reconcileCounts();
    }
    if (Writer->ConnectionLost())
        EndRun();
    // Released at once, so that a following source that is given up early cannot complete this
    // writer again.
    Writer.reset();
}

// Removes the extracted files after a run without recorded errors. The contents go first, because
// rmdir removes only an empty directory.
void TExecProcess_Import::Finish()
{
    if (Errors && RecordedErrorCount(*Errors) > 0)
        return; // the extracted files stay beside the run's error files
    const QString folder = DumpStore->GetFolder();
    if (IsDeletableFolder(folder)) {
        DeleteFolderContents(folder);
        QDir().rmdir(TrimTrailingSeparators(folder));
    }
}

// Empty because the index alone does not give the source's name; ProcessItem sends the start
// message itself once the table list has been read and checked.
QString TExecProcess_Import::StartMessage(int /*index*/)
{
    return QString();
}

// Besides the counts, the text says whether Prepare created the destination table.
QString TExecProcess_Import::EndMessage(int /*index*/)
{
    return RunText(kExecImportSection, QStringLiteral("end  copy table data"),
                   {CurrentSource, QString::number(TableErrors), QString::number(TableRows),
                    BoolWord(Created)});
}

// The first number can exceed the second, because a table may have been created by a Prepare that
// then failed.
QString TExecProcess_Import::SuccessMessage()
{
    return RunText(kExecImportSection, QStringLiteral("success copy data"),
                   {QString::number(CreatedCount), QString::number(ImportedCount)});
}

int TExecProcess_Import::OperationCode() const
{
    return int(TOperation::Import);
}

} // namespace kelvane
