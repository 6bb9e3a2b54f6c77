/*
 * Writes the sources of a mapping into a work folder and packs that folder into one dump file.
 * ProcessItem starts the read of one source; the connection calls back beginTable, which stores
 * the descriptions, and writeRecord, which appends rows to the open record file and cuts it by
 * size. AfterItem finishes the last file and saves the lists that name the files. Finish adds the
 * configuration, zips the folder and only then empties exported source tables. These steps share
 * the counters, the two lists and the open record writer, so Begin must run first.
 */
#include "CopyConvert_Export.h"

#include "data/ClassFrames.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "database/UniDACConnection_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

namespace {

// Number of the resource text that ProcessItem formats with the source name and passes on when a
// query source has no query section.
constexpr int kNoSqlDefinitionText = 8000;

ShowFileInBrowserHook& browserHookSlot()
{
    // A function-local static is built on first use, so installing the hook does not depend on the
    // initialisation order of statics in other files.
    static ShowFileInBrowserHook hook;
    return hook;
}

// Writes one stream object into a new entry of the store (an existing one is replaced).
void WriteObjectEntry(TAbsDBDumpData& store, const QString& folder, const QString& name,
                      const IStreamObject& object)
{
    std::unique_ptr<QIODevice> device = store.CreateEntry(folder, name);
    StreamWriter writer(*device, DumpLayout::StreamBuffer);
    object.saveToStream(writer);
    // The writer works through a buffer, so it has to be flushed while the device is still open.
    writer.flush();
    device->close();
}

// Writes a line list (CR LF after every line, UTF-8 without byte-order mark).
void WriteLinesEntry(TAbsDBDumpData& store, const QString& folder, const QString& name,
                     const LineList& lines)
{
    std::unique_ptr<QIODevice> device = store.CreateEntry(folder, name);
    const QByteArray bytes = lines.text().toUtf8();
    // A short write is a failure just like a return of -1, because a cut list would name fewer
    // files than the dump holds.
    if (device->write(bytes) != bytes.size())
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(store.EntryPath(folder, name)),
                                  device->errorString()));
    device->close();
}

} // namespace

void SetShowFileInBrowserHook(ShowFileInBrowserHook hook)
{
    // An empty function switches the call off again, since Finish tests the slot before using it.
    browserHookSlot() = std::move(hook);
}

TExecProcess_Export::TExecProcess_Export(TCopyConvert& convert, TCopyMapping& mapping,
                                         IUIContext* exportContext)
    : TExecProcess(convert), Mapping(mapping), ExportContext(exportContext)
{
}

TExecProcess_Export::~TExecProcess_Export()
{
    // A writer over a record file is flushed before its file goes; a failure here has
    // nobody to tell any more.
    try {
        RecordWriter.reset();
    } catch (const std::exception&) {
    }
}

// A failed open is reported with the configured source's database kind, or Unknown when no source
// is configured; the caller only gets false.
bool TExecProcess_Export::Connect()
{
    QString errorText;
    int errorCode = -1;
    if (Mapping.OpenSourceConnection(errorText, errorCode))
        return true;
    const IDBConectConfig* source = Convert.SourceConfig();
    ReportConnectFailure(errorText, errorCode, source ? source->Kind() : int(TDBKind::Unknown));
    return false;
}

// Resets what an earlier run of this object may have left, so that names, counts and lists
// describe one dump. The set of used file names has to go too, or a second run would name its
// first file of t1 t1~2.rdata.
bool TExecProcess_Export::Begin()
{
    TableNames.clear();
    const LineList& tables = Mapping.TablesSection();
    for (qsizetype i = 0; i < tables.count(); ++i)
        TableNames << tables.nameAt(i);
    CurrentSource.clear();
    CancheCurrentShowProcess().Total = 0;
    TablesBegun = 0;
    HeadList.clear();
    TableList.clear();
    // The writer refers to the stream, so it is released first.
    RecordWriter.reset();
    RecordStream.reset();
    m_recordFileNames.clear();
    m_sourcesToClear.clear();
    m_headWritten = false;
    return true;
}

// TablesBegun is left alone, because Finish and SuccessMessage read it; Begin sets it back to
// zero.
bool TExecProcess_Export::End()
{
    TableNames.clear();
    HeadList.clear();
    TableList.clear();
    RecordWriter.reset();
    RecordStream.reset();
    return true;
}

int TExecProcess_Export::ItemCount()
{
    // One item per mapping line, including lines without an equals sign, which ProcessItem then
    // refuses.
    return int(Mapping.TablesSection().count());
}

// The rows do not pass through this method: it hands two callbacks to the connection, which lead
// to beginTable and writeRecord. The result is false for a line that is no pair and true after a
// read, whatever its outcome; failed rows show in TableErrors.
bool TExecProcess_Export::ProcessItem(int index)
{
    const QString line = Mapping.TablesSection().at(index);
    // The first equals sign splits the line, so "orders=sales=old" gives the source "orders" and
    // the destination "sales=old".
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return false;
    const QString source = line.left(equals);
    const QString dest = line.mid(equals + 1);
    CurrentSource = source;
    m_currentDest = dest;
    TableRows = 0;
    TableErrors = 0;

    QStringList fieldNames;
    // The left sides of the pairs are the columns to read from the source. Without a match section
    // the list stays empty.
    if (const LineList* match = Mapping.FieldMatchSection(source))
        for (qsizetype i = 0; i < match->count(); ++i)
            if (match->at(i).contains(u'='))
                fieldNames << match->nameAt(i);
    // The tracker learns the pair before the read starts, so that errors recorded during it belong
    // to this source.
    if (Errors)
        Errors->Track().BeginTable(source, dest);

    IDBConnection* connection = Mapping.SourceConnection();
    if (!connection)
        throw EKelvaneError(QStringLiteral("No source connection is open for \"%1\"").arg(source));
    const TBeginTableCallback onBegin = [this](int dbKind, TDatasetFieldDefList& fieldDefs,
                                               TErrInfoList* errors, IIndexMetadataList* indexes,
                                               TFieldMetadataList& fields) {
        return beginTable(dbKind, fieldDefs, errors, indexes, fields);
    };
    const TRecordCallback onRecord = [this](IReadDataRecord& record, TErrInfoList* errors) {
        return writeRecord(record, errors);
    };

    // A query source has no table of its own to empty, so only the table branch adds to
    // m_sourcesToClear.
    if (IsQuerySource(source)) {
        const LineList* query = Mapping.QuerySection(source);
        const QString sql = query ? query->text() : FormatStringResource(kNoSqlDefinitionText, {source});
        LineList pairs;
        connection->ReadQuery(source, dest, Errors, onRecord, onBegin, pairs, sql);
    } else {
        const bool readAll = connection->ReadTable(source, fieldNames, Errors, false, onRecord, onBegin);
        // The rows of the source go only once the dump file exists (Finish).
        if (readAll && Convert.Options.ClearSourceTable)
            m_sourcesToClear << line;
        // An incomplete read over a live connection concerns this source alone and the run goes
        // on. Once the connection is gone, the remaining sources could not be read either.
        if (!readAll && !connection->IsConnected())
            EndRun();
    }
    return true;
}

// Stores the three descriptions that an import needs before it can touch the rows, and starts a
// new table list. The dump's table count goes up here, so a source whose read never gets this far
// is not counted.
bool TExecProcess_Export::beginTable(int /*dbKind*/, TDatasetFieldDefList& fieldDefs,
                                     TErrInfoList* /*errors*/, IIndexMetadataList* indexes,
                                     TFieldMetadataList& fields)
{
    ++TablesBegun;
    TableRows = 0;
    TableErrors = 0;
    RowsInFile = 0;
    // File numbers start again at zero for the new source; openRecordFile derives both the file
    // name and the list line from this count.
    RecordFileCount = 0;
    // Null when the current display offers no live row view, which is why writeRecord tests it.
    m_liveDisplay = dynamic_cast<ILiveRowDisplay*>(CurrentShowProcess());
    HeadList.setValue(DumpLayout::TableCountKey, QString::number(TablesBegun));

    // Failures to write these files end the run (they are no row's failure).
    TAbsDBDumpData& store = *DumpStore;
    WriteObjectEntry(store, DumpLayout::MetadataFolder, CurrentSource + DumpLayout::MetadataExtension,
                     fields);
    WriteObjectEntry(store, DumpLayout::FieldDefinFolder,
                     CurrentSource + DumpLayout::FieldDefinExtension, fieldDefs);
    if (indexes) {
        WriteObjectEntry(store, DumpLayout::IndexListFolder,
                         CurrentSource + DumpLayout::IndexListExtension, *indexes);
    } else {
        // The entry is written even without indexes, because the import gives a source up when its
        // index list entry is missing.
        const TIndexMetadataList empty;
        WriteObjectEntry(store, DumpLayout::IndexListFolder,
                         CurrentSource + DumpLayout::IndexListExtension, empty);
    }

    // The counts start at zero and saveLists sets them again. The name line is also what AfterItem
    // compares to see whether this method ran for the current source.
    TableList.clear();
    TableList.setValue(DumpLayout::TableNameKey, CurrentSource);
    TableList.setValue(DumpLayout::TableFileCountKey, QString::number(RecordFileCount));
    TableList.setValue(DumpLayout::RecordCountKey, QString::number(TableRows));
    return true;
}

// Builds a record file's name and reserves it for this dump. For t1, number 0 gives t1.rdata, 1
// gives t11.rdata and 2 gives t12.rdata.
QString TExecProcess_Export::uniqueRecordFileName(const QString& source, int number)
{
    QString name = number == 0 ? source + DumpLayout::RecordFileExtension
                               : source + QString::number(number) + DumpLayout::RecordFileExtension;
    // If t1 has taken t12.rdata, the first file of the source t12 becomes t12~2.rdata. Upper case
    // is compared because a file system that ignores case would treat T1.rdata and t1.rdata as one
    // file.
    for (int n = 2; m_recordFileNames.contains(name.toUpper()); ++n)
        name = source + u'~' + QString::number(n) + DumpLayout::RecordFileExtension;
    m_recordFileNames.insert(name.toUpper());
    return name;
}

// Called for the first row of a source and for the first row after a cut, so a source without rows
// gets no record file. The marks written here are matched by the end marks in closeRecordFile.
void TExecProcess_Export::openRecordFile()
{
    const QString name = uniqueRecordFileName(CurrentSource, RecordFileCount);
    RecordStream = DumpStore->CreateEntry(DumpLayout::DataFolder, name);
    RecordWriter = std::make_unique<StreamWriter>(*RecordStream, DumpLayout::StreamBuffer);
    WriteClassHeader(DumpLayout::RecordFileId, *RecordWriter);
    RecordWriter->writeListBegin();
    RowsInFile = 0;
    // The name was built from the old count and the list line uses the new one: the first file has
    // number 0 but is listed as FileItem1.
    ++RecordFileCount;
    TableList.setValue(DumpLayout::FileItemKey + QString::number(RecordFileCount), name);
}

// Appends one row. A row that fails with a standard exception is recorded and counted, and the
// connection gets false instead of the exception.
bool TExecProcess_Export::writeRecord(IReadDataRecord& record, TErrInfoList* errors)
{
    TCancheCurrentShowProcess& progress = CancheCurrentShowProcess();
    bool written = true;
    try {
        if (!RecordWriter)
            openRecordFile();
        record.saveToStream(*RecordWriter);
    } catch (const std::exception& error) {
        written = false;
        if (errors) {
            const IDBConectConfig* source = Convert.SourceConfig();
            errors->Track().RecordRecordError(error, QString(),
                                              source ? source->Kind() : int(TDBKind::MySQL),
                                              &record, ErrorKind::InsertRecord);
        }
    }
    if (written) {
        const qint64 handled = TableRows + TableErrors;
        // The text is passed as a callable, so RowProgressWith can leave it unbuilt for rows it
        // does not show.
        progress.RowProgressWith(handled, [&] {
            return RunText(kExecConvertSection, QStringLiteral("copy data"),
                           {CurrentSource, RowCountText(handled, progress.StepRowCount)});
        });
        ++TableRows;
        ++RowsInFile;
        if (m_liveDisplay)
            m_liveDisplay->RowsDone(CurrentSource, TableRows + TableErrors, progress.StepRowCount);
    } else {
        // TableErrors covers this source, while Convert.ErrorCount runs on across sources.
        ++TableErrors;
        ++Convert.ErrorCount;
        progress.Status(RunText(kExecConvertSection, QStringLiteral("error count"),
                                {QString::number(Convert.ErrorCount)}));
    }
    // The size is tested after the row, so a row is never split between files and a file may pass
    // the limit by its last row. With 10,485,700 bytes written, a row of 100 bytes makes
    // 10,485,800, which is above 10,485,759: the file is closed and the next row opens another.
    if (RecordWriter && RecordWriter->written() > DumpLayout::MaxRecordFileBytes) {
        try {
            closeRecordFile();
        } catch (const std::exception& error) {
            // The rows of this file are lost with it: the failure is that of the row
            // that closed it.
            if (errors) {
                const IDBConectConfig* source = Convert.SourceConfig();
                errors->Track().RecordRecordError(error, QString(),
                                                  source ? source->Kind() : int(TDBKind::MySQL),
                                                  &record, ErrorKind::InsertRecord);
            }
            // The row was counted as written above, so it moves from one counter to the other. A
            // row that had already failed is not counted twice.
            if (written) {
                written = false;
                --TableRows;
                ++TableErrors;
                ++Convert.ErrorCount;
            }
        }
    }
    return written;
}

// Rewrites both lists with the current counts. This happens after each record file that closes
// properly, so the lists in the folder keep up with the files. The table list goes out before the
// head list that names it.
void TExecProcess_Export::saveLists()
{
    TableList.setValue(DumpLayout::TableFileCountKey, QString::number(RecordFileCount));
    TableList.setValue(DumpLayout::RecordCountKey, QString::number(TableRows));
    // The number is that of the source, not of the record file, so repeated saves for one source
    // set the same line again.
    HeadList.setValue(DumpLayout::FileItemKey + QString::number(TablesBegun),
                      CurrentSource + DumpLayout::TableListExtension);
    WriteLinesEntry(*DumpStore, DumpLayout::DataFolder, CurrentSource + DumpLayout::TableListExtension,
                    TableList);
    WriteLinesEntry(*DumpStore, DumpLayout::DataFolder, DumpLayout::HeadFile, HeadList);
    m_headWritten = true;
}

// When finishing the file throws, this call does not save the lists. The exception reaches
// writeRecord after a cut, or the caller of AfterItem for a source's last file.
void TExecProcess_Export::closeRecordFile()
{
    // No writer is open when the source had no rows or when its last row was the one that cut the
    // file; then only the lists are saved.
    if (RecordWriter) {
        // The writer and its file go also when finishing them fails.
        std::unique_ptr<StreamWriter> writer = std::move(RecordWriter);
        std::unique_ptr<QIODevice> stream = std::move(RecordStream);
        // The end marks close the begin marks of openRecordFile in reverse order, and the flush
        // must come before the stream is closed or buffered rows would be missing.
        writer->writeListEnd();
        WriteClassEnd(*writer);
        writer->flush();
        writer.reset();
        stream->close();
    }
    saveLists();
}

void TExecProcess_Export::AfterItem(int /*index*/)
{
    // Only a source whose begin-table callback ran has lists to write.
    if (TableList.value(DumpLayout::TableNameKey) != CurrentSource)
        return;
    closeRecordFile();
}

// Empties the source tables that were read whole. Finish calls it after the zip was written, so a
// failed dump leaves the source rows in place.
void TExecProcess_Export::clearExportedSources()
{
    IDBConnection* connection = Mapping.SourceConnection();
    if (!connection)
        return;
    for (const QString& line : m_sourcesToClear) {
        // Lines in this list have passed the pair test in ProcessItem, so an equals sign is
        // present.
        const qsizetype equals = line.indexOf(u'=');
        const QString source = line.left(equals);
        if (Errors)
            Errors->Track().BeginTable(source, line.mid(equals + 1));
        connection->ClearTable(source, Errors);
    }
    // Blank names end the last table's context, so that later errors are not filed under it.
    if (Errors)
        Errors->Track().BeginTable(QString(), QString());
}

// The order matters: the configuration goes into the folder, the folder into the zip, then the
// sources are cleared and the folder is deleted. With recorded errors nothing is zipped and no
// source is cleared.
void TExecProcess_Export::Finish()
{
    TAppLog& log = AppLog();
    TCancheCurrentShowProcess& progress = CancheCurrentShowProcess();
    TAbsDBDumpData& store = *DumpStore;

    const QString contextDump = ExportContext ? ExportContext->DumpFileName() : QString();
    // Without a name from the context the dump lands beside the work folder: /work/run1/ gives
    // /work/run1.VTdump. With the separator left on, the file would be called .VTdump and lie
    // inside the folder.
    const QString dumpFile = !IsBlank(contextDump)
                                 ? contextDump
                                 : TrimTrailingSeparators(store.GetFolder()) + DumpLayout::DumpExtension;
    if (Errors && RecordedErrorCount(*Errors) > 0)
        return; // the partial export stays in the work folder for inspection

    // A dump without any source still carries its head list, so that an import of it
    // finds nothing to do instead of a damaged dump.
    if (!m_headWritten) {
        // The count line is set here because beginTable may never have run, and the import treats
        // a head list without it as damaged.
        HeadList.setValue(DumpLayout::TableCountKey, QString::number(TablesBegun));
        WriteLinesEntry(store, DumpLayout::DataFolder, DumpLayout::HeadFile, HeadList);
        m_headWritten = true;
    }

    // The import compares the head list with the sources in this configuration, so it has to be in
    // the folder before the zip is made.
    const QString configPath = store.EntryPath(DumpLayout::ConfigFolder, DumpLayout::InnerConfigFile);
    ForceFolders(configPath);
    if (ExportContext) {
        TMainConfigInfo& config = ExportContext->ConfigInfo();
        // A name the context already carries is kept; only a blank one is filled in.
        if (IsBlank(config.ConvertName))
            config.ConvertName = kCopyConvertName;
        config.SaveToFile(configPath, &Convert, true);
    } else {
        TMainConfigInfo config;
        config.ConvertName = kCopyConvertName;
        config.SaveToFile(configPath, &Convert, true);
    }

    const QString folder = store.GetFolder();
    const QString startText = RunText(kExecExportSection, QStringLiteral("start zip"),
                                      {QDir::toNativeSeparators(folder)});
    progress.Message(startText);
    log.AddBlankLine();
    log.Hint(startText);

    // A failed zip marks the run as failed and returns early, so the source rows and the work
    // folder both stay.
    try {
        store.SaveToZip(dumpFile);
    } catch (const std::exception& error) {
        const QString message = ExceptionMessage(error);
        progress.Message(message);
        log.Error(message, ErrorKind::GenerateDump);
        SetFailure(message);
        return;
    }
    SetWrittenDumpFile(dumpFile);
    if (!GlobalRunParam().Run && browserHookSlot())
        browserHookSlot()(dumpFile);

    // The source rows of tables exported whole go now that their rows are in the dump.
    clearExportedSources();

    // Errors are looked at a second time because clearing the sources can have added some; in that
    // case the work folder stays although the dump exists.
    if (!(Errors && RecordedErrorCount(*Errors) > 0) && IsDeletableFolder(folder)) {
        DeleteFolderContents(folder);
        QDir().rmdir(TrimTrailingSeparators(folder));
    }

    const QString endText = RunText(kExecExportSection, QStringLiteral("end  zip"),
                                    {QDir::toNativeSeparators(dumpFile)});
    progress.Message(endText);
    log.Info(endText);
}

// Empty for a line that ProcessItem refuses, since there is no source name to show.
QString TExecProcess_Export::StartMessage(int index)
{
    const QString line = Mapping.TablesSection().at(index);
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return QString();
    return RunText(kExecExportSection, QStringLiteral("start copy table data"), {line.left(equals)});
}

// Reports the source and counters that the last ProcessItem left behind; the index plays no part.
QString TExecProcess_Export::EndMessage(int /*index*/)
{
    return RunText(kExecExportSection, QStringLiteral("end  copy table data"),
                   {CurrentSource, QString::number(TableErrors), QString::number(TableRows)});
}

// The number is that of sources that reached beginTable, which can be lower than the number of
// mapping lines.
QString TExecProcess_Export::SuccessMessage()
{
    return RunText(kExecExportSection, QStringLiteral("success copy data"),
                   {QString::number(TablesBegun)});
}

int TExecProcess_Export::OperationCode() const
{
    return int(TOperation::Export);
}

} // namespace kelvane
