/*
 * Copies tables and query results from a source database to a destination, and drives exports and
 * imports through the same run loop. RunProcess is the core: it resets log, counters and naming
 * options, connects, begins, handles the items one by one, ends, and then deals with errors,
 * outcome and log whatever happened before. For a copy, the process hands each item to a table
 * copier whose callbacks the source reader calls: first to prepare the destination table, then for
 * the rows. Connections and table lists belong to the mapping, while the options belong to the
 * convert. Log, progress display and naming options are shared by the process, so a run overwrites
 * what an earlier one left there.
 */
#include "CopyConvert_Unit.h"

#include "CopyConvert_Export.h"
#include "CopyConvert_Import.h"
#include "DoExportConvert.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "database/DBConvertManager.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/StartUp.h"
#include "framework/UIFramework.h"

#include <QDir>

#include <algorithm>

namespace kelvane {

namespace {

// Main string resource numbers used by the driver.
constexpr int kNoSqlDefinitionText = 8000; // "Error: No SQL definition found, name="%s""
constexpr int kLogSavedText = 10000;       // " The log file has been saved to "%s""

const QString kLogsSection = QStringLiteral("logs");
const QString kGlobalSection = QStringLiteral("global");
const QString kTitleKey = QStringLiteral("CopyConvertTitle");
const QString kExportFolderName = QStringLiteral("Export");

// Thrown by the record callback when the destination connection is gone: the table's
// reader stops at once (the writer has recorded the one error naming the table) and the
// item ends. Never leaves the process.
class ConnectionLostSignal final : public std::exception {
public:
    const char* what() const noexcept override { return "destination connection lost"; }
};

// The handler sits in a function-local static, which is built on the first call. A setter that
// runs during static initialisation elsewhere therefore still finds a constructed object.
RunErrorsHandler& runErrorsHandlerSlot()
{
    static RunErrorsHandler handler;
    return handler;
}

ErrorReviewHook& errorReviewHookSlot()
{
    static ErrorReviewHook hook;
    return hook;
}

// The settings text of a configuration as the log header shows it: every line break
// followed by four blanks, trimmed, and four blanks in front.
QString IndentedSettings(const IDBConectConfig* config)
{
    // A missing configuration gives the bare indent, the same result as one whose settings text is
    // empty.
    if (!config)
        return QStringLiteral("    ");
    QString text = config->SettingsWithoutPassword();
    // Only CR LF pairs are indented: "a\r\nb" ends up as "    a\r\n    b". Trimming afterwards
    // also removes the blanks that a final line break would leave behind.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r\n    "));
    return QStringLiteral("    ") + text.trimmed();
}

// The data folder's Export folder followed by a separator: the prefix of the log files.
QString LogFilePrefix()
{
    return WithTrailingSeparator(DataFolder() + kExportFolderName);
}

// Saves the log as the driver does at the end of a run: the file named by the current
// time in the Export folder, and its path reported to the display. Nothing when the log
// is empty.
QString SaveRunLog()
{
    // An empty path means that nothing was written, so the display gets no line and the caller can
    // tell from the result.
    const QString path = AppLog().SaveTimestamped(LogFilePrefix());
    if (!path.isEmpty())
        CancheCurrentShowProcess().Line(
            FormatStringResource(kLogSavedText, {QDir::toNativeSeparators(path)}));
    return path;
}

// The default end of a run with errors: the question, then the error review.
void AskAndReviewErrors(TErrInfoList& errors, TCopyConvert& convert, int errorCount)
{
    if (!AskYesNo(RunText(kExecConvertSection, QStringLiteral("show error dialog"),
                          {QString::number(errorCount)})))
        return;
    // The track is switched to viewing before the hook receives the list. Answering no to the
    // question skips both steps.
    errors.Track().OpenForViewing();
    CallErrorReviewHook(errors, &convert);
}

// The error folder of a store ("error" inside the store's folder).
QString ErrorFolderOf(const TAbsDBDumpData* store)
{
    if (!store)
        return QString();
    return QDir::toNativeSeparators(WithTrailingSeparator(store->GetFolder()) + kErrorFolderName);
}

} // namespace

// ---------------------------------------------------------------- shared helpers

int RecordedErrorCount(const TErrInfoList& errors)
{
    // Adds the errors counted by the track to the entries of the list. Status line, log level,
    // outcome and automatic closing all use this sum, so they agree with one another.
    return errors.Track().SumCount() + errors.EntryCount();
}

QString RunText(const QString& section, const QString& key, const QStringList& arguments)
{
    // Without arguments the pattern is returned unformatted, so placeholders in it stay visible as
    // they are.
    const QString pattern = GetText(kCopyConvertUIResource, section, key);
    return arguments.isEmpty() ? pattern : FormatText(pattern, arguments);
}

QString BoolWord(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A total of zero or less counts as unknown: row 5 of 20 gives "(5/20)", while row 5 with total 0
// gives "5".
QString RowCountText(qint64 row, qint64 total)
{
    if (total > 0)
        return QStringLiteral("(%1/%2)").arg(row).arg(total);
    return QString::number(row);
}

// The installed handler takes the place of the question and review at the end of a run with
// errors. Passing an empty handler brings that default back, because endOfRunErrors tests the slot
// on each use.
void SetRunErrorsHandler(RunErrorsHandler handler)
{
    runErrorsHandlerSlot() = std::move(handler);
}

void SetErrorReviewHook(ErrorReviewHook hook)
{
    errorReviewHookSlot() = std::move(hook);
}

bool HasErrorReviewHook()
{
    return bool(errorReviewHookSlot());
}

// Does nothing while no hook is installed, so callers need not ask HasErrorReviewHook first.
void CallErrorReviewHook(TErrInfoList& errors, IDBConvert* convert)
{
    if (errorReviewHookSlot())
        errorReviewHookSlot()(errors, convert);
}

// Renames the fields of every index to destination names through the destination=source
// pairs: the first pair whose source equals the field's source name (ignoring case).
// At the first field without a pair the index is marked invalid (it is not created);
// its remaining fields stay as they are.
void RenameIndexFields(IIndexMetadataList* indexes, const LineList& destToSource)
{
    if (!indexes)
        return;
    for (int i = 0; i < indexes->Count(); ++i) {
        IIndexMetadata& index = indexes->Items(i);
        for (int f = 0; f < index.FieldCount(); ++f) {
            IIndexField& field = index.FieldAt(f);
            qsizetype line = -1;
            for (qsizetype p = 0; p < destToSource.count(); ++p) {
                // Lines without "=" are no pairs and must not take part in the comparison of
                // source names.
                if (!destToSource.at(p).contains(u'='))
                    continue;
                // With the pair "CUST_ID=id", an index field whose source name is "ID" matches
                // here and gets the destination name "CUST_ID".
                if (destToSource.valueAt(p).compare(field.SourceName, Qt::CaseInsensitive) == 0) {
                    line = p;
                    break;
                }
            }
            if (line < 0) {
                // The name is emptied so that no earlier destination name stays on a field that
                // has no counterpart.
                field.DestName.clear();
                index.Invalid = true;
                break;
            }
            field.DestName = destToSource.nameAt(line);
        }
    }
}

// ---------------------------------------------------------------- TExecProcess

void TExecProcess::ReportConnectFailure(const QString& errorText, int errorCode, int failingKind)
{
    // The error is recorded before the status is refreshed, so the count shown already includes
    // it. Without an error list only the display is informed.
    if (Errors)
        Errors->Track().RecordPlainError(errorText, QString(), errorCode, failingKind,
                                         ErrorKind::ConnectDatabase);
    ShowErrorStatus();
    CancheCurrentShowProcess().ShowTotal(RunText(kExecConvertSection,
                                                 QStringLiteral("connect database fial"),
                                                 {DBKindName(failingKind)}));
}

void TExecProcess::RecordPlain(const QString& message, int errorCode, int dbKind, int kind,
                               const QString& sql)
{
    if (Errors)
        Errors->Track().RecordPlainError(message, sql, errorCode, dbKind, kind);
    ShowErrorStatus();
}

void TExecProcess::ShowErrorStatus(const QString& section)
{
    // Without an error list the status shows 0.
    const int count = Errors ? RecordedErrorCount(*Errors) : 0;
    CancheCurrentShowProcess().Status(
        RunText(section, QStringLiteral("error count"), {QString::number(count)}));
}

// ---------------------------------------------------------------- TDoExport_CopyConvert

TDoExport_CopyConvert::TDoExport_CopyConvert(TExecProcess_Convert& process)
    : Mapping(process.Mapping), m_process(process)
{
}

TDoExport_CopyConvert::~TDoExport_CopyConvert() = default;

// Must run before the item is read: it replaces names, pairs and writer of the previous item. A
// match line "id=CUST_ID" adds "id" to the fields to read and becomes "CUST_ID=id" in
// DestToSource. With no field match both lists stay empty.
void TDoExport_CopyConvert::SetTable(const QString& source, const QString& dest,
                                     const LineList* fieldMatch)
{
    ItemSource = source;
    ItemDest = dest;
    SourceFieldNames.clear();
    DestToSource.clear();
    if (fieldMatch) {
        for (qsizetype i = 0; i < fieldMatch->count(); ++i)
            if (fieldMatch->at(i).contains(u'='))
                SourceFieldNames << fieldMatch->nameAt(i);
        InvertPairs(*fieldMatch, DestToSource);
    }
    // Stays false until Prepare succeeds, so AllRowsWritten cannot answer true for this table on
    // the strength of the previous one.
    m_prepared = false;
    // The old writer is dropped before the connection is checked. If the check throws, no writer
    // of another table remains; FinishItem and ConnectionLost both cope with none.
    Writer.reset();
    IDBConnection* dest_connection = Mapping.DestConnection();
    if (!dest_connection)
        throw EKelvaneError(QStringLiteral("No destination connection is open for the table \"%1\"")
                                .arg(source));
    Writer = dest_connection->CreateWriter();
}

// The source reader calls this through BeginTableCallback once it knows the fields. False means
// that the destination table is not ready; an exception from either step is recorded here and does
// not reach the reader.
bool TDoExport_CopyConvert::BeginTable(int dbKind, TDatasetFieldDefList& fieldDefs,
                                       TErrInfoList* errors, IIndexMetadataList* indexes,
                                       TFieldMetadataList& fields)
{
    Created = false;
    ErrorCount = 0;
    RecordCount = 0;
    // Looked up once per table so that WriteRecord needs no cast for each row. It is null when the
    // current display does not offer live rows.
    m_liveDisplay = dynamic_cast<ILiveRowDisplay*>(CurrentShowProcess());

    try {
        // The renaming has to come before Prepare, which receives the same index list and needs
        // the destination names and the Invalid marks.
        RenameIndexFields(indexes, DestToSource);
    } catch (const std::exception& error) {
        if (errors)
            errors->Track().RecordException(error, QString(), -1, ErrorKind::ConvertPrimaryKey);
        m_process.ShowErrorStatus();
        return false;
    }

    const TCopyOptions& options = m_process.Convert.Options;
    // The kind serves only to label a recorded error; -1 stands in when no connection exists.
    const int destKind = Mapping.DestConnection() ? Mapping.DestConnection()->Kind() : -1;
    try {
        const bool prepared = Writer->Prepare(ItemDest, DestToSource, dbKind, fields, fieldDefs,
                                              indexes, options.DropDestTable,
                                              options.ClearDestTable, Created, errors, false);
        // Assigned after Prepare has returned, so an exception leaves the flag false.
        m_prepared = prepared;
        return prepared;
    } catch (const std::exception& error) {
        if (errors)
            errors->Track().RecordException(error, QString(), destKind, ErrorKind::CreateTable);
        m_process.ShowErrorStatus();
        return false;
    }
}

bool TDoExport_CopyConvert::WriteRecord(IReadDataRecord& record, TErrInfoList* errors)
{
    TCancheCurrentShowProcess& progress = CancheCurrentShowProcess();
    // Row numbers start at 1 and include failed rows: after 7 written and 2 failed rows, this one
    // is row 10.
    const int row = RecordCount + ErrorCount + 1;
    bool written = false;
    bool raised = false;
    try {
        written = Writer->Write(0, record, errors);
    } catch (const std::exception& error) {
        // Separates a row that raised from one the writer merely refused. Both count as failed
        // below, but a raised one is recorded here and does not advance the row display.
        raised = true;
        if (errors) {
            const int destKind = Mapping.DestConnection() ? Mapping.DestConnection()->Kind() : -1;
            errors->Track().RecordRecordError(error, QString(), destKind, &record,
                                              ErrorKind::InsertRecord);
        }
    }
    // Tested after every write, including one that raised, and before any counting. The row that
    // met the lost connection thus enters neither counter, and the signal unwinds through the
    // reader to ProcessItem.
    if (Writer->ConnectionLost())
        throw ConnectionLostSignal();

    if (!raised) {
        // The text is passed as a function, so it is built only when the progress object asks for
        // it and not necessarily for each row.
        progress.RowProgressWith(row, [&] {
            return RunText(kExecConvertSection, QStringLiteral("copy data"),
                           {ItemDest, RowCountText(row, progress.StepRowCount)});
        });
        if (m_liveDisplay)
            m_liveDisplay->RowsDone(ItemDest, row, progress.StepRowCount);
    }
    if (written) {
        ++RecordCount;
    } else {
        ++ErrorCount;
        // Two counters move together: the copier's own starts again with each BeginTable, the
        // convert's runs on over all tables and is the one shown in the status.
        ++m_process.Convert.ErrorCount;
        progress.Status(RunText(kExecConvertSection, QStringLiteral("error count"),
                                {QString::number(m_process.Convert.ErrorCount)}));
    }
    return written;
}

// Has to run after the last row and before the counters are reported or the source is cleared.
// With no writer or a lost connection there is nothing to complete, and the counters stay as they
// are.
void TDoExport_CopyConvert::FinishItem(TErrInfoList* errors)
{
    if (!Writer || ConnectionLost())
        return;
    Writer->Complete(errors);
    // A writer that sends rows in batches answered true for rows whose batch ran only
    // now: its own count of failed rows is the final one.
    const int handed = RecordCount + ErrorCount;
    // Example: 100 rows handed over, 2 refused at once, and the writer finally reports 5 failures.
    // The run total then grows by 3, and the table ends with 5 failed and 95 written rows. The
    // clamp keeps the written count from going negative.
    const int failed = std::clamp(Writer->FailedRowCount(), 0, handed);
    // The count is only ever raised. A lower figure from the writer must not erase rows that
    // WriteRecord already counted as failed.
    if (failed > ErrorCount) {
        m_process.Convert.ErrorCount += failed - ErrorCount;
        ErrorCount = failed;
        RecordCount = handed - failed;
        CancheCurrentShowProcess().Status(
            RunText(kExecConvertSection, QStringLiteral("error count"),
                    {QString::number(m_process.Convert.ErrorCount)}));
    }
}

// This is the condition for deleting source rows, so each part matters. The writer's own count is
// asked again because FinishItem caps it at the rows handed over: with no rows handed and one
// failure reported, ErrorCount is 0 but the answer is still false.
bool TDoExport_CopyConvert::AllRowsWritten() const
{
    return m_prepared && Writer && !Writer->ConnectionLost() && ErrorCount == 0 &&
           Writer->FailedRowCount() == 0;
}

bool TDoExport_CopyConvert::ConnectionLost() const
{
    return Writer && Writer->ConnectionLost();
}

// The returned callback captures this object, so it must not be used after the copier is freed in
// End. The same holds for RecordCallback.
TBeginTableCallback TDoExport_CopyConvert::BeginTableCallback()
{
    return [this](int dbKind, TDatasetFieldDefList& fieldDefs, TErrInfoList* errors,
                  IIndexMetadataList* indexes, TFieldMetadataList& fields) {
        return BeginTable(dbKind, fieldDefs, errors, indexes, fields);
    };
}

// ConnectionLostSignal passes out through this callback, so a reader using it has to let the
// exception through for ProcessItem to see it.
TRecordCallback TDoExport_CopyConvert::RecordCallback()
{
    return [this](IReadDataRecord& record, TErrInfoList* errors) {
        return WriteRecord(record, errors);
    };
}

// ---------------------------------------------------------------- TExecProcess_Convert

TExecProcess_Convert::TExecProcess_Convert(TCopyConvert& convert, TCopyMapping& mapping,
                                           bool structureOnly)
    : TExecProcess(convert), Mapping(mapping), StructureOnly(structureOnly)
{
}

TExecProcess_Convert::~TExecProcess_Convert() = default;

// On false the failure is already recorded and shown. RunProcess then skips Begin, the items and
// End, but still handles the errors and saves the log.
bool TExecProcess_Convert::Connect()
{
    QString errorText;
    int errorCode = -1;
    int failingKind = int(TDBKind::Unknown);
    if (Mapping.OpenConnections(true, errorText, errorCode, failingKind))
        return true;
    ReportConnectFailure(errorText, errorCode, failingKind);
    return false;
}

// Creates the copier that ProcessItem, AfterItem and EndMessage use without checking, so it must
// come before them. Resetting the counters here makes the success text cover this run alone.
bool TExecProcess_Convert::Begin()
{
    TableNames.clear();
    const LineList& tables = Mapping.TablesSection();
    for (qsizetype i = 0; i < tables.count(); ++i)
        TableNames << tables.nameAt(i);
    TableCopier = std::make_unique<TDoExport_CopyConvert>(*this);
    CurrentSource.clear();
    CancheCurrentShowProcess().Total = 0;
    CreatedCount = 0;
    CopiedCount = 0;
    return true;
}

// RunProcess calls this even when an item failed, provided Begin succeeded. It frees the copier
// with its writer; the connections stay with the mapping.
bool TExecProcess_Convert::End()
{
    TableNames.clear();
    TableCopier.reset();
    return true;
}

// Counts every line of the section, also those without "=". Such a line takes its share of the
// progress range although ProcessItem skips it.
int TExecProcess_Convert::ItemCount()
{
    return int(Mapping.TablesSection().count());
}

bool TExecProcess_Convert::ProcessItem(int index)
{
    // Cleared first, so that an early return or an exception cannot leave permission to clear the
    // source from the item before.
    m_clearAfterItem = false;
    const QString line = Mapping.TablesSection().at(index);
    // The first "=" divides the line: "A=B=C" means source "A" and destination "B=C". A line
    // without one is skipped by answering false.
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return false;
    const QString source = line.left(equals);
    const QString dest = line.mid(equals + 1);
    CurrentSource = source;
    // From here on the track files errors under this pair of names; RunProcess sets them back to
    // empty after the item.
    if (Errors)
        Errors->Track().BeginTable(source, dest);

    TableCopier->SetTable(source, dest, Mapping.FieldMatchSection(source));
    IDBConnection* sourceConnection = Mapping.SourceConnection();
    if (!sourceConnection)
        throw EKelvaneError(QStringLiteral("No source connection is open for \"%1\"").arg(source));

    // Set only by the table branch. A query source therefore never qualifies for clearing,
    // whatever the options say.
    bool readAll = false;
    try {
        if (IsQuerySource(source)) {
            const LineList* query = Mapping.QuerySection(source);
            const QString sql = query ? query->text()
                                      : FormatStringResource(kNoSqlDefinitionText, {source});
            // The suffix goes only into the name given to ReadQuery. ItemDest, which the writer
            // and the progress texts use, keeps the plain name.
            const QString destName = Convert.Options.TimeSuffix ? dest + DBOption().TableSuffix
                                                                : dest;
            // SetTable may have filled the pairs from a field match. They are emptied because
            // ReadQuery receives this list by reference, and BeginTable passes the same list on to
            // the index renaming and the writer.
            TableCopier->DestToSource.clear();
            sourceConnection->ReadQuery(source, destName, Errors, TableCopier->RecordCallback(),
                                        TableCopier->BeginTableCallback(),
                                        TableCopier->DestToSource, sql);
        } else {
            readAll = sourceConnection->ReadTable(source, TableCopier->SourceFieldNames, Errors,
                                                  StructureOnly, TableCopier->RecordCallback(),
                                                  TableCopier->BeginTableCallback());
            if (!readAll && !sourceConnection->IsConnected())
                EndRun(); // the source is gone: its reader recorded the one error
        }
    } catch (const ConnectionLostSignal&) {
        // Answering true lets AfterItem and the end message still run for the interrupted table.
        // The clearing flag is still false at this point, so the source rows stay.
        EndRun();
        return true;
    }
    // The source rows go only after the writer completed the table and reported no
    // failed row (a batching writer learns the fate of its last rows only then).
    m_clearAfterItem = readAll && Convert.Options.ClearSourceTable && !StructureOnly;
    return true;
}

// The order is essential: FinishItem settles the row counts and may itself discover a lost
// connection, so both the loss check and the clearing decision come after it.
void TExecProcess_Convert::AfterItem(int /*index*/)
{
    TableCopier->FinishItem(Errors);
    if (TableCopier->Created)
        ++CreatedCount;
    // Counts each item that ProcessItem answered true for, including those with failed rows or a
    // lost connection.
    ++CopiedCount;
    if (TableCopier->ConnectionLost()) {
        EndRun();
        return;
    }
    // Two separate conditions protect the source rows: the reader reached the end with the option
    // on, and the writer reported no failure after completing.
    if (m_clearAfterItem && TableCopier->AllRowsWritten()) {
        if (IDBConnection* source = Mapping.SourceConnection())
            source->ClearTable(CurrentSource, Errors);
    }
    m_clearAfterItem = false;
}

// Nothing remains to be done for the run as a whole, since each table is completed in AfterItem.
void TExecProcess_Convert::Finish() {}

// Reads the line itself because it is asked before ProcessItem, when CurrentSource still names the
// previous item. A line without "=" is shown whole.
QString TExecProcess_Convert::StartMessage(int index)
{
    const QString line = Mapping.TablesSection().at(index);
    const qsizetype equals = line.indexOf(u'=');
    return RunText(kExecConvertSection, QStringLiteral("start copy table data"),
                   {equals < 0 ? line : line.left(equals)});
}

// Asked after AfterItem, so the figures include failures that a batching writer reported late.
// Failed rows come before written rows in the arguments.
QString TExecProcess_Convert::EndMessage(int /*index*/)
{
    return RunText(kExecConvertSection, QStringLiteral("end  copy table data"),
                   {CurrentSource, QString::number(TableCopier->ErrorCount),
                    QString::number(TableCopier->RecordCount), BoolWord(TableCopier->Created)});
}

QString TExecProcess_Convert::SuccessMessage()
{
    return RunText(kExecConvertSection, QStringLiteral("success copy data"),
                   {QString::number(CreatedCount), QString::number(CopiedCount)});
}

int TExecProcess_Convert::OperationCode() const
{
    return StructureOnly ? int(TOperation::Struct) : int(TOperation::Move);
}

// ---------------------------------------------------------------- TCopyConvert

TCopyConvert::TCopyConvert()
{
    TitleTexts().SetTitleKey(kTitleKey);
    TitleTexts().SetTextSection(kGlobalSection);
    TitleTexts().SetTextModule(kCopyConvertUIResource);
    // A new convert starts from the global options and a MySQL to Oracle pair. Loading a
    // configuration later replaces these defaults.
    Options = TCopyOptions::FromGlobalOptions();
    SetSourceConfig(ConvertManager().CreateConnectConfig(DBKindName(int(TDBKind::MySQL))));
    SetDestConfig(ConvertManager().CreateConnectConfig(DBKindName(int(TDBKind::Oracle))));
    auto mapping = std::make_unique<TCopyMapping>(*this);
    // The typed pointer is taken before ownership moves to SetMapping. It only borrows, so it is
    // valid just as long as that mapping stays in place.
    m_copyMapping = mapping.get();
    SetMapping(std::move(mapping));
}

TCopyConvert::~TCopyConvert() = default;

void TCopyConvert::SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const
{
    m_copyMapping->SaveToStore(store, Options, withoutPasswords);
}

// Options is passed by reference and overwritten. The naming options loaded here reach the
// database layer only when the next run calls ApplyOptions.
void TCopyConvert::LoadFromStore(const TQxStringsComponet& store)
{
    m_copyMapping->LoadFromStore(store, Options);
}

void TCopyConvert::TakePasswords(const TQxStringsComponet& store)
{
    m_copyMapping->TakePasswords(store);
}

// Copies the three naming options into the process-wide settings, so the convert that ran last
// determines them. The options for dropping and clearing tables are instead read from Options
// while the run goes on.
void TCopyConvert::ApplyOptions()
{
    TDBOption& option = DBOption();
    option.QuoteNames = Options.QuoteFieldName;
    option.UpperCaseNames = Options.UppercaseFieldName;
    option.UseTimeSuffix = Options.TimeSuffix;
}

void TCopyConvert::RunMigration(IUIContext* runContext, bool structureOnly, bool quiet)
{
    // The store is declared before the process that points to it, so it is destroyed after it. It
    // gives the error list of the run a place to work with.
    TFilePathDBDumpData store;
    TExecProcess_Convert process(*this, *m_copyMapping, structureOnly);
    process.DumpStore = &store;
    RunProcess(process, runContext, quiet);
}

// The store is borrowed for the whole run and stays with the caller, who can go on using it
// afterwards. The same applies to RunImport.
void TCopyConvert::RunExport(TAbsDBDumpData& dumpStore, bool quiet, IUIContext* runContext)
{
    TExecProcess_Export process(*this, *m_copyMapping, runContext);
    process.DumpStore = &dumpStore;
    RunProcess(process, runContext, quiet);
}

void TCopyConvert::RunImport(TAbsDBDumpData& dumpStore, IUIContext* runContext, bool quiet)
{
    TExecProcess_Import process(*this, *m_copyMapping);
    process.DumpStore = &dumpStore;
    RunProcess(process, runContext, quiet);
}

void TCopyConvert::RunOperation(int operation, const QString& dumpFileName, IUIContext* runContext)
{
    switch (TOperation(operation)) {
    case TOperation::Move:
        RunMigration(runContext, false, false);
        return;
    case TOperation::Struct:
        RunMigration(runContext, true, false);
        return;
    case TOperation::Export: {
        TFilePathDBDumpData store;
        RunExport(store, false, runContext);
        return;
    }
    case TOperation::Import: {
        TFilePathDBDumpData store;
        // Loading comes before the run starts. If it throws, RunProcess is not entered, and log
        // and outcome keep their earlier content.
        store.LoadFromZip(dumpFileName);
        RunImport(store, runContext, false);
        return;
    }
    default:
        // An operation code outside the four runs raises an error, so a wrong code cannot pass for
        // a finished run.
        throw EKelvaneError(QStringLiteral("The operation \"%1\" is no run (move, struct, export "
                                           "or import)")
                                .arg(OperationDisplayName(operation)));
    }
}

QString TCopyConvert::logHeader(const TExecProcess& process, IUIContext* runContext) const
{
    // Without a run context both file names are empty, but their header entries are still written.
    const QString configFile = runContext ? runContext->ConfigFileName() : QString();
    const QString dumpFile = runContext ? runContext->DumpFileName() : QString();
    const IDBConectConfig* source = SourceConfig();
    const IDBConectConfig* dest = DestConfig();
    QString header;
    // The pieces are joined as they are, so line breaks between them have to come from the text
    // resources.
    header += RunText(kLogsSection, QStringLiteral("ConfigFile"), {configFile});
    header += RunText(kLogsSection, QStringLiteral("SourceInfo"),
                      {source ? DBKindName(source->Kind()) : QString(), IndentedSettings(source)});
    header += RunText(kLogsSection, QStringLiteral("DestInfo"),
                      {dest ? DBKindName(dest->Kind()) : QString(), IndentedSettings(dest)});
    header += RunText(kLogsSection, QStringLiteral("Operation"),
                      {OperationName(process.OperationCode())});
    header += RunText(kLogsSection, QStringLiteral("DumpFile"), {dumpFile});
    return header;
}

void TCopyConvert::endOfRunErrors(TErrInfoList& errors)
{
    // A run without errors returns here, so neither an installed handler nor the question is
    // reached.
    const int count = RecordedErrorCount(errors);
    if (count <= 0)
        return;
    CancheCurrentShowProcess().Status(
        RunText(kExecConvertSection, QStringLiteral("error count"), {QString::number(count)}));
    // The last list file is closed so that the index on disk counts every error.
    errors.Track().CloseListFile();
    if (runErrorsHandlerSlot())
        runErrorsHandlerSlot()(errors, *this, count);
    else
        AskAndReviewErrors(errors, *this, count);
}

// Takes a process through its whole life and fills m_outcome. The first exception is kept in
// `failure` while the remaining steps go on, and it is rethrown at the very end. A process that
// cannot connect raises nothing here: its outcome simply has Ran false.
void TCopyConvert::RunProcess(TExecProcess& process, IUIContext* runContext, bool quiet)
{
    TCancheCurrentShowProcess& progress = CancheCurrentShowProcess();
    TAppLog& log = AppLog();
    // Reset at once, so that no result of the previous run can be read as one of this run.
    m_outcome = TRunOutcome();
    m_outcome.Operation = process.OperationCode();

    // 1-4: the log, its header, the counters and the naming options of the run.
    process.RunContext = runContext;
    log.Clear();
    log.Info(logHeader(process, runContext));
    progress.Total = 0;
    ErrorCount = 0;
    ApplyOptions();
    // Prepared once per run, so the tables of one run share the same suffix.
    DBOption().PrepareTableSuffix();

    // 5-6.
    const QString connectText = RunText(kExecConvertSection, QStringLiteral("connect database"));
    // Remembered because the range opened here must be closed by the matching EndProgress. Quiet
    // runs, and runs without a display, open none.
    const bool showRange = !quiet && CurrentShowProcess();
    if (showRange) {
        progress.BeginProgress(0, 100);
        progress.ShowTotal(connectText);
        progress.Caption(connectText);
    }
    log.AddBlankLine();
    log.Hint(connectText);

    // 7: the error list of the run, every recorded error also goes to the log.
    auto errors = std::make_unique<TErrInfoList>(process.DumpStore);
    TErrTrack& track = errors->Track();
    track.OnError = [&log](const QString& message, int kind) { log.Error(message, kind); };
    if (runContext) {
        track.ConfigFileName = runContext->ConfigFileName();
        track.ConfigGuid = runContext->ConfigInfo().GUID;
    }
    // The process only borrows the list; the pointer is taken back below once the list is freed.
    process.Errors = errors.get();

    std::exception_ptr failure;
    bool begun = false;
    try {
        // 8-9.
        if (process.Connect()) {
            // Set as soon as the connections stand, so it is true even when Begin then answers
            // false or an item fails.
            m_outcome.Ran = true;
            begun = process.Begin();
        }
        if (begun) {
            try {
                // 10-11. A run without sources (a configuration file or a dump without
                // any) ends in order: no share to divide, no item.
                const int count = process.ItemCount();
                // With 4 items each is worth 25 of the 100 points; with none the share is 0, which
                // avoids a division by zero.
                progress.StepShare = count > 0 ? 100.0 / count : 0.0;
                for (int i = 0; i < count; ++i) {
                    // Asked between items, so an item already under way is not cut off here.
                    // Leaving the loop this way still leads through Finish and the success text.
                    if (StopRequested() || process.RunEnded())
                        break;
                    progress.ResetThrottle();
                    const QString startText = process.StartMessage(i);
                    progress.Message(startText);
                    log.AddBlankLine();
                    log.Hint(startText);
                    try {
                        // False means the item was skipped: it gets no progress step, no AfterItem
                        // and no end message.
                        if (process.ProcessItem(i)) {
                            progress.StepDone();
                            // Must precede EndMessage, because the final counts of the item are
                            // settled here.
                            process.AfterItem(i);
                            const QString endText = process.EndMessage(i);
                            progress.ShowTotal(endText);
                            log.Info(endText);
                        }
                    } catch (...) {
                        // The table names are taken off the track on this path too; otherwise
                        // errors recorded during the clean-up would be filed under the failed
                        // item.
                        track.BeginTable(QString(), QString());
                        throw;
                    }
                    track.BeginTable(QString(), QString());
                }
                // 12-13.
                process.Finish();
                const QString successText = process.SuccessMessage();
                progress.Progress(100, successText);
                progress.Caption(successText);
                log.AddBlankLine();
                // The closing text is the same either way; recorded errors only turn its log entry
                // into a warning.
                if (RecordedErrorCount(*errors) > 0)
                    log.Warning(successText);
                else
                    log.Info(successText);
                if (showRange)
                    progress.EndProgress();
            } catch (...) {
                failure = std::current_exception();
            }
            // 14.
            try {
                // Runs after success and failure alike. An exception from it is kept only when no
                // earlier one exists, so the original cause is not hidden.
                process.End();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (begun && !failure) {
            // 15-16.
            m_outcome.LogFile = SaveRunLog();
            const TRunParam& runParam = GlobalRunParam();
            const int operation = runParam.Operation;
            // The program closes itself only after a run begun by the run parameters with an
            // operation from 1 to 3, and only with no recorded error, so that errors remain on
            // screen.
            if (RecordedErrorCount(*errors) == 0 && runParam.Run && operation >= 1 &&
                operation <= 3 && runContext)
                runContext->CloseProgram();
        }
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }

    // 17: the end of a run with errors, whatever happened before.
    m_outcome.EndedEarly = process.RunEnded();
    m_outcome.DumpFile = process.WrittenDumpFile();
    m_outcome.Failure = process.Failure();
    // A failure text given by the process itself takes precedence; the exception's message only
    // fills the gap.
    if (failure && m_outcome.Failure.isEmpty())
        m_outcome.Failure = ExceptionMessage(failure);
    m_outcome.ErrorCount = RecordedErrorCount(*errors);
    if (m_outcome.ErrorCount > 0)
        m_outcome.ErrorFolder = ErrorFolderOf(process.DumpStore);
    try {
        // Must come before the list is freed, as handler and review work on the live list.
        endOfRunErrors(*errors);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        // Freed while the store it was built on still exists and before the last save of the log,
        // which its OnError callback writes to.
        errors.reset();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // The process belongs to the caller and outlives this call, so it must not keep a pointer to
    // the freed list.
    process.Errors = nullptr;

    // 18: a log that is saved already is empty and writes nothing.
    try {
        const QString path = SaveRunLog();
        // LogFile is replaced only by a real path. After an orderly run the name from the first
        // save therefore stays unless something was logged since; after a failed one this is the
        // first save.
        if (!path.isEmpty())
            m_outcome.LogFile = path;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Rethrown last, so that the caller who catches it already finds outcome, error handling and
    // log completed.
    if (failure)
        std::rethrow_exception(failure);
}

// Writes one recorded row again, outside a run: it opens the destination, prepares the existing
// table with a writer of its own and sends the row. Conditions that prevent the attempt raise an
// exception; errors of the row itself go to `errors`.
void TCopyConvert::ReexecuteRecord(IReadDataRecord& record, const QString& sourceName,
                                   TErrInfoList* errors, const TDatasetFieldDefList& fieldDefs,
                                   const IFieldMetadataList& metadata, const QString& destName)
{
    QString errorText;
    int errorCode = -1;
    (void)m_copyMapping->OpenDestConnection(true, errorText, errorCode);
    // Returning quietly here would let the review window report a re-execution that
    // never happened as successful.
    if (destName.isEmpty())
        throw EKelvaneError(
            QStringLiteral("No destination table is recorded for \"%1\"").arg(sourceName));
    IDBConnection* dest = m_copyMapping->DestConnection();
    if (!dest)
        throw EKelvaneError(QStringLiteral("The destination of \"%1\" cannot be opened: %2")
                                .arg(destName, errorText));

    LineList pairs;
    if (const LineList* match = m_copyMapping->FieldMatchSection(sourceName))
        InvertPairs(*match, pairs);
    // Without a field match each source field goes to the destination field of the same name, for
    // example "ID=ID".
    if (pairs.isEmpty())
        for (int i = 0; i < fieldDefs.Count(); ++i)
            pairs.add(fieldDefs.Items(i).FieldName + u'=' + fieldDefs.Items(i).FieldName);

    const int sourceKind = SourceConfig() ? SourceConfig()->Kind() : int(TDBKind::MySQL);
    std::unique_ptr<IImportTable> writer = dest->CreateWriter();
    bool created = false;
    // No indexes are passed and both the drop and the clear option are off, whatever Options says,
    // so that rows already copied to the table are kept.
    if (!writer->Prepare(destName, pairs, sourceKind, metadata, fieldDefs, nullptr, false, false,
                         created, errors, true))
        throw EKelvaneError(
            QStringLiteral("The destination table \"%1\" could not be prepared").arg(destName));
    writer->Write(0, record, errors);
    // Needed even for a single row, since a writer that collects batches may send it only now.
    writer->Complete(errors);
}

void TCopyConvert::AddRunStep(ITitled* owner, int operation, const QString& dumpFileName,
                              TUIFarmeList& steps)
{
    // The step is built once and reused. Removing it before adding puts it at the end of the list
    // without listing it twice.
    if (m_runStep) {
        steps.Remove(m_runStep.get());
        steps.Add(m_runStep.get());
        return;
    }
    auto module = std::make_unique<TDoExportConvert>();
    module->RunOperation = operation;
    module->RunDumpFile = dumpFileName;
    // Ownership of the module moves into ProgressDisplay below; this pointer is kept because the
    // display can be set only after that call.
    TDoExportConvert* moduleView = module.get();
    auto* manager = dynamic_cast<TDBConvertManager*>(&ConvertManager());
    if (!manager)
        throw EKelvaneError(QStringLiteral("The convert manager cannot make the run step"));
    std::unique_ptr<IUIFrame> step;
    // The convert owns the step: an owner that a step list would free it by (none) is
    // replaced by the convert itself.
    ITitled* stepOwner = owner ? owner : static_cast<ITitled*>(this);
    IShowProcess* display = manager->ProgressDisplay(stepOwner, std::move(module), step, m_copyMapping);
    // Returns before moduleView is used, since without a step nothing here guarantees that the
    // module still exists.
    if (!step)
        return; // no window can show the step (headless): runs go without it
    moduleView->RunDisplay = display;
    // This is the last step, and its buttons start disabled so that the user cannot leave it or
    // finish before the run has been dealt with.
    step->SetFinishStep(true);
    step->SetCanBack(false);
    step->SetCanNext(false);
    step->SetCanFinish(false);
    // The convert keeps ownership, and the step list receives only a plain pointer. The list must
    // therefore not use the step after the convert is gone.
    m_runStep = std::move(step);
    m_runStepOperation = operation;
    m_runStepDumpFile = dumpFileName;
    steps.Add(m_runStep.get());
}

std::unique_ptr<IDBConvert> TCopyConvertCreater::NewConvert() const
{
    return std::make_unique<TCopyConvert>();
}

// Has to be called before the convert manager is asked for a convert of this type; the manager
// takes ownership of the creator.
void RegisterCopyConvertCreator()
{
    ConvertManager().RegisterConvertCreator(std::make_unique<TCopyConvertCreater>());
}

} // namespace kelvane
