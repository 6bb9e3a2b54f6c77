// The migration job and its run driver.
//
// TCopyConvert is the one convert of the program ("CopyConvert"): it owns the source and
// destination connection configurations, the seven migration options and the mapping
// (TCopyMapping, which owns the mapping store and the two open connections). It runs
// the operations "move" and "struct" (TExecProcess_Convert), "export"
// (TExecProcess_Export) and "import" (TExecProcess_Import) through one run driver that
// walks a process through connect, begin, one step per source, finish and end; reports
// to the progress cache (which forwards to the run step's frame or the terminal
// display); writes the run log; records failures in an error list kept in the run's
// dump data store; and at the end hands a run with errors to the run-errors handler
// (the end-of-run question and the error review window, or the headless summary).
//
// A process object lives for one run and borrows the convert, its mapping, the dump
// data store and the run context; the driver owns the error list of the run.
//
// Everything runs on the user-interface thread (in a headless run: the main thread),
// except the fetching and decoding of source rows, which a reader thread does a
// bounded number of rows ahead (TRowReadAhead); every callback, write, error entry and
// commit stays on the user-interface thread in row order.
#pragma once

#include "CopyConvert_Mapping.h"

#include "foundation/QxStringsComponet.h"
#include "framework/DBConvertImpl.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class IIndexMetadataList;
class IImportTable;
class IReadDataRecord;
class TAbsDBDumpData;
class TCopyConvert;
class TDatasetFieldDefList;
class TErrInfoList;
class TFieldMetadataList;

// Registry name of the convert (stored in configuration files: never change it).
inline const QString kCopyConvertName = QStringLiteral("CopyConvert");

// Text sections of the run messages in "CopyConvertUIResource".
inline const QString kExecConvertSection = QStringLiteral("execConvert");
inline const QString kExecExportSection = QStringLiteral("execExport");
inline const QString kExecImportSection = QStringLiteral("execImport");

// The errors recorded in a list so far: the entries written to its files plus the
// entries it keeps in memory.
int RecordedErrorCount(const TErrInfoList& errors);

// A text of the run messages: GetText("CopyConvertUIResource", section, key) filled with
// the arguments (%s / %d).
QString RunText(const QString& section, const QString& key, const QStringList& arguments = {});

// "True" / "False".
QString BoolWord(bool value);

// The progress count text of a row: the number, or "(" number "/" total ")" when the
// total is known (above 0).
QString RowCountText(qint64 row, qint64 total);

// Sets the destination names of the index fields from the destination=source pairs
// (the first pair whose source equals the field's source name, ignoring case); an index
// with a field without a pair is marked invalid and is not created.
void RenameIndexFields(IIndexMetadataList* indexes, const LineList& destToSource);

// A display that follows every row, not only the throttled reports of the progress
// cache (the terminal display draws rows/s from it). The engine tells the current
// display when it implements this.
class ILiveRowDisplay {
public:
    virtual ~ILiveRowDisplay() = default;
    // `rows` rows of `item` handled so far; `total` is the row total when known, else 0.
    virtual void RowsDone(const QString& item, qint64 rows, qint64 total) = 0;
};

// What the last run of a convert came to, for the caller of the run (the headless
// summary, tests).
struct TRunOutcome {
    bool Ran = false;        // the driver got past the set-up
    int Operation = -1;      // the operation code of the process
    int ErrorCount = 0;      // errors in the run's error list
    QString ErrorFolder;     // the run's error folder when errors were recorded
    QString LogFile;         // the log file the run wrote last (empty when none)
    QString DumpFile;        // export: the dump file written (empty when none)
    QString Failure;         // a failure that is no error entry (the dump could not be
                             // compressed; the run raised), empty when none
    bool EndedEarly = false; // a lost connection ended the run before its last source
};

// The end of a run with errors (driver step 17): asks whether to look at the errors and
// opens the error review. The default handler asks the "show error dialog" question
// and, on Yes, opens the list for viewing and calls the error review hook. A headless
// run installs a handler that asks nothing.
using RunErrorsHandler = std::function<void(TErrInfoList& errors, TCopyConvert& convert, int errorCount)>;
void SetRunErrorsHandler(RunErrorsHandler handler);

// The error review window (filled by the windows): shows the list, which is open for
// viewing, for the convert (or none).
using ErrorReviewHook = std::function<void(TErrInfoList& errors, IDBConvert* convert)>;
void SetErrorReviewHook(ErrorReviewHook hook);
bool HasErrorReviewHook();
void CallErrorReviewHook(TErrInfoList& errors, IDBConvert* convert);

// ---------------------------------------------------------------- processes

// One operation carried out by the run driver. Borrows the convert; the driver sets the
// run context, the dump data store and the error list before Connect.
class TExecProcess {
public:
    explicit TExecProcess(TCopyConvert& convert) : Convert(convert) {}
    TExecProcess(const TExecProcess&) = delete;
    TExecProcess& operator=(const TExecProcess&) = delete;
    virtual ~TExecProcess() = default;

    virtual bool Connect() = 0;
    virtual bool Begin() = 0;
    virtual bool End() = 0;
    virtual int ItemCount() = 0;
    virtual bool ProcessItem(int index) = 0;
    virtual void AfterItem(int index) = 0;
    virtual void Finish() = 0;
    virtual QString StartMessage(int index) = 0;
    virtual QString EndMessage(int index) = 0;
    virtual QString SuccessMessage() = 0;
    virtual int OperationCode() const = 0;

    // A lost connection ended the run: the driver starts no further item.
    bool RunEnded() const { return m_runEnded; }
    // Status "Found %d errors" with the list's error count.
    void ShowErrorStatus(const QString& section = kExecConvertSection);
    // A failure that is no error entry (see TRunOutcome::Failure).
    const QString& Failure() const { return m_failure; }
    // The dump file the process wrote (export), else empty.
    const QString& WrittenDumpFile() const { return m_writtenDumpFile; }

    IUIContext* RunContext = nullptr;  // borrowed
    TAbsDBDumpData* DumpStore = nullptr; // borrowed
    TErrInfoList* Errors = nullptr;    // borrowed: the driver owns the list
    TCopyConvert& Convert;             // borrowed: the owner of the run

protected:
    void EndRun() { m_runEnded = true; }
    void SetFailure(const QString& failure) { m_failure = failure; }
    void SetWrittenDumpFile(const QString& file) { m_writtenDumpFile = file; }
    // Records a connection failure (error kind 9) of the kind and shows the status and
    // the "connect database fial" text.
    void ReportConnectFailure(const QString& errorText, int errorCode, int failingKind);
    // Records an error without row under the current table and shows "Found %d errors".
    void RecordPlain(const QString& message, int errorCode, int dbKind, int kind,
                     const QString& sql = QString());
private:
    bool m_runEnded = false;
    QString m_failure;
    QString m_writtenDumpFile;
};

class TExecProcess_Convert;

// The per-table companion of a migration: the current item's names and field pairs,
// its destination writer and its counters; the begin-table and record callbacks of the
// connection's table and query readers. Owns the writer; borrows the process.
class TDoExport_CopyConvert {
public:
    explicit TDoExport_CopyConvert(TExecProcess_Convert& process);
    ~TDoExport_CopyConvert();
    TDoExport_CopyConvert(const TDoExport_CopyConvert&) = delete;
    TDoExport_CopyConvert& operator=(const TDoExport_CopyConvert&) = delete;

    // The next item: names, the field names of its field-match section and the reversed
    // pairs (a missing section counts as empty), a new writer from the destination.
    void SetTable(const QString& source, const QString& dest, const LineList* fieldMatch);
    bool BeginTable(int dbKind, TDatasetFieldDefList& fieldDefs, TErrInfoList* errors,
                    IIndexMetadataList* indexes, TFieldMetadataList& fields);
    bool WriteRecord(IReadDataRecord& record, TErrInfoList* errors);
    // Completes the writer (commit, indexes) and takes the writer's final count of
    // failed rows into the counters. Nothing when the writer's connection was lost.
    void FinishItem(TErrInfoList* errors);
    // True when every row handed to the writer was written (read after FinishItem).
    bool AllRowsWritten() const;
    bool ConnectionLost() const;

    TBeginTableCallback BeginTableCallback();
    TRecordCallback RecordCallback();

    QString ItemSource;
    QString ItemDest;
    QStringList SourceFieldNames;
    LineList DestToSource;
    std::unique_ptr<IImportTable> Writer; // owned; a new one per item
    TCopyMapping& Mapping;
    int ErrorCount = 0;
    int RecordCount = 0;
    bool Created = false;

private:
    TExecProcess_Convert& m_process;
    ILiveRowDisplay* m_liveDisplay = nullptr; // borrowed: the current display
    bool m_prepared = false;
};

// The migration ("move") and the structure-only run ("struct").
class TExecProcess_Convert : public TExecProcess {
public:
    TExecProcess_Convert(TCopyConvert& convert, TCopyMapping& mapping, bool structureOnly);
    ~TExecProcess_Convert() override;

    bool Connect() override;
    bool Begin() override;
    bool End() override;
    int ItemCount() override;
    bool ProcessItem(int index) override;
    void AfterItem(int index) override;
    void Finish() override;
    QString StartMessage(int index) override;
    QString EndMessage(int index) override;
    QString SuccessMessage() override;
    int OperationCode() const override;

    TCopyMapping& Mapping;
    std::unique_ptr<TDoExport_CopyConvert> TableCopier;
    QStringList TableNames;
    int CreatedCount = 0;
    int CopiedCount = 0;
    QString CurrentSource;
    bool StructureOnly = false;

private:
    bool m_clearAfterItem = false; // the item's source rows go once every row is written
};

// ---------------------------------------------------------------- the convert

class TCopyConvert : public TAbsDBConvert {
public:
    TCopyConvert();
    ~TCopyConvert() override;

    IUIFrame* GetInitStep() const override { return InitStep(); }
    void SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const override;
    void LoadFromStore(const TQxStringsComponet& store) override;
    void TakePasswords(const TQxStringsComponet& store) override;
    void RunMigration(IUIContext* runContext, bool structureOnly, bool quiet) override;
    void RunImport(TAbsDBDumpData& dumpStore, IUIContext* runContext, bool quiet) override;
    void ReexecuteRecord(IReadDataRecord& record, const QString& sourceName, TErrInfoList* errors,
                         const TDatasetFieldDefList& fieldDefs, const IFieldMetadataList& metadata,
                         const QString& destName) override;
    void RunExport(TAbsDBDumpData& dumpStore, bool quiet, IUIContext* runContext) override;
    void AddRunStep(ITitled* owner, int operation, const QString& dumpFileName,
                    TUIFarmeList& steps) override;
    void ApplyOptions() override;

    // Runs one operation as the run step does: 1 "move" and 5 "struct" (the migration
    // makes its own store), 2 "export" into a new dump data store, 3 "import": the dump
    // file extracted into a new store (LoadFromZip), then the import. The quiet flag is
    // clear. Raises what the extraction or the run raises.
    void RunOperation(int operation, const QString& dumpFileName, IUIContext* runContext);

    // The run driver: walks the process through a whole run (see the .cpp).
    void RunProcess(TExecProcess& process, IUIContext* runContext, bool quiet);

    TCopyMapping& CopyMapping() const { return *m_copyMapping; }
    TCopyOptions Options;
    // Failed rows of the current run (the status line).
    int ErrorCount = 0;
    IUIFrame* RunStep() const { return m_runStep.get(); }
    const TRunOutcome& LastOutcome() const { return m_outcome; }

private:
    QString logHeader(const TExecProcess& process, IUIContext* runContext) const;
    void endOfRunErrors(TErrInfoList& errors);

    TCopyMapping* m_copyMapping = nullptr; // owned by the base
    // Owned: the step's Owner is never a step list's owner that would free it (the
    // convert or the mapping), so the lists only borrow it.
    std::unique_ptr<IUIFrame> m_runStep;
    int m_runStepOperation = 0;
    QString m_runStepDumpFile;
    TRunOutcome m_outcome;
};

// Creates TCopyConvert objects; registered as "CopyConvert".
class TCopyConvertCreater : public TAbsConvertCreater {
public:
    TCopyConvertCreater() : TAbsConvertCreater(kCopyConvertName) {}
    std::unique_ptr<IDBConvert> NewConvert() const override;
};

// Registers the creator with the convert manager.
void RegisterCopyConvertCreator();

} // namespace kelvane
