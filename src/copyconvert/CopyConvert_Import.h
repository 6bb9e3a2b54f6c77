// The dump import: writes the content of an extracted dump (layout: CopyConvert_Export.h)
// into the destination through one destination writer per source, as a migration does.
// Only the destination connection is needed.
//
// TExecProcess_Import borrows the convert, its mapping and the dump data store holding
// the extracted dump; owns the open record file with its reader, the current writer and
// every description read from the dump (kept until the process is freed, because the
// error list refers to them). User-interface thread.
#pragma once

#include "CopyConvert_Unit.h"

#include <QIODevice>

#include <memory>
#include <optional>
#include <vector>

namespace kelvane {

class IStreamObject;
class StreamReader;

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

    LineList m_destToSource;
    ILiveRowDisplay* m_liveDisplay = nullptr; // borrowed
    QString m_destName;
    int m_handedRows = 0;
};

} // namespace kelvane
