// The dump import: writes the content of an extracted dump (layout: CopyConvert_Export.h)
// into the destination through one destination writer per source, as a migration does.
// Only the destination connection is needed. The head list, the table lists and the
// configuration inside the dump are checked against each other and against the rows
// read; a damage found is recorded as an error (naming the dump, the list and the
// source), never passed over: rows must not vanish while the import reports success.
//
// TExecProcess_Import borrows the convert, its mapping and the dump data store holding
// the extracted dump; owns the open record file with its reader, the current writer and
// every description read from the dump (kept until the process is freed, because the
// error list refers to them). User-interface thread; the rows of a record file are read
// and decoded ahead on a reader thread of their own (TRowReadAhead), while every write,
// error entry, progress report and commit stays on this thread in row order.
#pragma once

#include "CopyConvert_Unit.h"

#include <QIODevice>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace kelvane {

class IStreamObject;
class StreamReader;
class TRowReadAhead;

class TExecProcess_Import : public TExecProcess {
public:
    TExecProcess_Import(TCopyConvert& convert, TCopyMapping& mapping);
    ~TExecProcess_Import() override;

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
    QStringList TableNames;
    LineList HeadList;
    LineList TableList;
    std::unique_ptr<QIODevice> RecordStream;
    std::unique_ptr<StreamReader> RecordReader;
    // Reads RecordReader on its own thread; stopped before the reader is closed.
    std::unique_ptr<TRowReadAhead> RecordAhead;
    int TableTotal = 0;
    std::unique_ptr<IImportTable> Writer;
    int ImportedCount = 0;
    int CreatedCount = 0;
    bool Created = false;
    int TableErrors = 0;
    int TableRows = 0;
    QString CurrentSource;
    std::vector<std::unique_ptr<IStreamObject>> KeptObjects;

private:
    // The entry reader: opens folder/name of the store; a missing entry is recorded
    // (error kind 3, "Dump file" and the entry) and answers none.
    std::unique_ptr<QIODevice> openEntry(const QString& folder, const QString& name);
    bool readLines(const QString& folder, const QString& name, LineList& lines);
    void closeRecordFile();
    // Reads the rows of one record file; false when the source must end (stop request,
    // lost connection).
    bool importRecordFile(const QString& entryName, const TDatasetFieldDefList& fieldDefs,
                          int stepRowCount);
    void reconcileCounts();
    // The consistency of the dump's lists: a damaged list must not make rows vanish
    // without an error. Each check records its own error (naming the dump, the list and
    // the source) and answers false when it failed.
    void readInnerTables();
    void checkHeadList();
    bool checkTableListSource(int item, const QString& tableListName);
    void checkTableListFiles(const QString& tableListName, int& fileCount);
    void recordDamage(const QString& text, int kind);

    // "Config/Tables" of the configuration inside the dump (what it was exported
    // from), when it could be read; the sources imported so far (upper case).
    LineList m_innerTables;
    bool m_innerTablesRead = false;
    QSet<QString> m_seenSources;
    std::vector<int> m_headItems;    // the head list's FileItem numbers, in import order
    QString m_dumpName;              // the dump file (or its folder) as messages name it
    bool m_sourceReadFailed = false; // a record file of the source was refused or cut

    LineList m_destToSource;
    ILiveRowDisplay* m_liveDisplay = nullptr; // borrowed
    QString m_destName;
    int m_handedRows = 0;
};

} // namespace kelvane
