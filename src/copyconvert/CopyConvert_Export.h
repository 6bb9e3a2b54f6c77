// The dump export and the layout of a dump file (".VTdump"): a zip archive of the
// export's work folder with, per source S (a table name or "SQL@" + a query name):
//
//   ExportData/head.expinfo            head list: TableCount=n, FileItem1..n=S.tabinfo
//   ExportData/S.tabinfo               table list: TableName, TableFileCount, RecordCount,
//                                      FileItem1..=the record files of S
//   ExportData/S.rdata, S1.rdata, ...  record files: class header with kRecordFileId,
//                                      list begin, stored records, list end, end mark;
//                                      cut at the first row boundary past 10,485,759 bytes
//   ExportData/Metadata/S.metadata     the column metadata list
//   ExportData/FieldDefin/S.fielddefin the result set's column layout
//   ExportData/IndexList/S.indexlist   the index list (empty for a query)
//   ExportData/Config/innerConfig.ccg  the configuration without passwords
//
// Record-file names are unique within one dump (ignoring case): when the documented name
// of a file is taken already (the third file of t1 is named like the first of t12), the
// file gets the next free name "S~<n>.rdata"; readers take the names from the table lists.
//
// TExecProcess_Export borrows the convert, its mapping and the run context; owns the
// open record file and its writer (at most one at a time). User-interface thread.
#pragma once

#include "CopyConvert_Unit.h"

#include <QIODevice>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>

namespace kelvane {

class StreamWriter;

// File format of the dump: folder and file names, keys and the record-file id. Never
// change them.
namespace DumpLayout {
inline const QString DataFolder = QStringLiteral("ExportData");
inline const QString MetadataFolder = QStringLiteral("ExportData/Metadata");
inline const QString FieldDefinFolder = QStringLiteral("ExportData/FieldDefin");
inline const QString IndexListFolder = QStringLiteral("ExportData/IndexList");
inline const QString ConfigFolder = QStringLiteral("ExportData/Config");
inline const QString HeadFile = QStringLiteral("head.expinfo");
inline const QString InnerConfigFile = QStringLiteral("innerConfig.ccg");
inline const QString TableListExtension = QStringLiteral(".tabinfo");
inline const QString RecordFileExtension = QStringLiteral(".rdata");
inline const QString MetadataExtension = QStringLiteral(".metadata");
inline const QString FieldDefinExtension = QStringLiteral(".fielddefin");
inline const QString IndexListExtension = QStringLiteral(".indexlist");
inline const QString DumpExtension = QStringLiteral(".VTdump");
inline const QString TableCountKey = QStringLiteral("TableCount");
inline const QString FileItemKey = QStringLiteral("FileItem");
inline const QString TableNameKey = QStringLiteral("TableName");
inline const QString TableFileCountKey = QStringLiteral("TableFileCount");
inline const QString RecordCountKey = QStringLiteral("RecordCount");
inline const QUuid RecordFileId{"{CF42F286-0824-4A25-998E-EF35821F4F89}"};
// A record file is closed after the row that makes it larger than this.
inline constexpr qint64 MaxRecordFileBytes = 10 * 1048576 - 1;
inline constexpr int StreamBuffer = 81920;
// The inner configuration's entry, as the zip holds it.
inline const QString InnerConfigEntry = QStringLiteral("ExportData\\Config\\innerConfig.ccg");
inline const QString HeadEntry = QStringLiteral("ExportData\\head.expinfo");
} // namespace DumpLayout

// Opens the system file browser on the folder of a file (installed by the windows;
// without it nothing happens).
using ShowFileInBrowserHook = std::function<void(const QString& file)>;
void SetShowFileInBrowserHook(ShowFileInBrowserHook hook);

class TExecProcess_Export : public TExecProcess {
public:
    TExecProcess_Export(TCopyConvert& convert, TCopyMapping& mapping, IUIContext* exportContext);
    ~TExecProcess_Export() override;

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
    int TablesBegun = 0;
    QString CurrentSource;
    LineList HeadList;
    LineList TableList;
    std::unique_ptr<QIODevice> RecordStream;
    std::unique_ptr<StreamWriter> RecordWriter;
    int RowsInFile = 0;
    int RecordFileCount = 0;
    int TableErrors = 0;
    int TableRows = 0;
    IUIContext* ExportContext = nullptr; // borrowed

private:
    bool beginTable(int dbKind, TDatasetFieldDefList& fieldDefs, TErrInfoList* errors,
                    IIndexMetadataList* indexes, TFieldMetadataList& fields);
    bool writeRecord(IReadDataRecord& record, TErrInfoList* errors);
    void openRecordFile();
    void closeRecordFile();
    void saveLists();
    QString uniqueRecordFileName(const QString& source, int number);
    void clearExportedSources();

    QSet<QString> m_recordFileNames; // upper-cased names used in this dump
    QStringList m_sourcesToClear;     // tables read whole, emptied once the dump exists
    QString m_currentDest;
    ILiveRowDisplay* m_liveDisplay = nullptr; // borrowed
    bool m_headWritten = false;
};

} // namespace kelvane
