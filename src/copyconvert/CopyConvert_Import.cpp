#include "CopyConvert_Import.h"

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
#include "framework/GlobalOptions.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

#include <QDir>

#include <algorithm>

namespace kelvane {

namespace {

const QString kDumpFileItem = QStringLiteral("Dump file");
const QString kRecordFileItem = QStringLiteral("Object rdata");

int IntegerValue(const LineList& lines, const QString& key)
{
    bool ok = false;
    const int value = lines.value(key).trimmed().toInt(&ok);
    return ok ? value : 0;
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
    RecordReader.reset();
    RecordStream.reset();
}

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

bool TExecProcess_Import::readLines(const QString& folder, const QString& name, LineList& lines)
{
    std::unique_ptr<QIODevice> device = openEntry(folder, name);
    if (!device)
        return false;
    QByteArray bytes = device->readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    lines.setText(QString::fromUtf8(bytes));
    return true;
}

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
    closeRecordFile();

    const QString dumpFile = RunContext ? RunContext->DumpFileName() : QString();
    const QString text = RunText(kExecImportSection, QStringLiteral("extract dump file"),
                                 {QDir::toNativeSeparators(dumpFile)});
    CancheCurrentShowProcess().Message(text);
    AppLog().Info(text);

    if (readLines(DumpLayout::DataFolder, DumpLayout::HeadFile, HeadList)) {
        TableTotal = std::max(0, IntegerValue(HeadList, DumpLayout::TableCountKey));
        return true;
    }
    if (Errors)
        Errors->Track().RecordPlainError(NotFoundMessage(kDumpFileItem, DumpLayout::HeadFile),
                                         QString(), -1, -1, ErrorKind::ConnectDatabase);
    ShowErrorStatus(kExecImportSection);
    return false;
}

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
    return TableTotal;
}

void TExecProcess_Import::closeRecordFile()
{
    RecordReader.reset();
    RecordStream.reset();
}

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
    if (!TestClassHeader(DumpLayout::RecordFileId, reader)) {
        RecordPlain(NotFoundMessage(kRecordFileItem, entryPath), -1, -1, ErrorKind::ReadData);
        return true; // the next record file of the source is still read
    }

    TReadDataRecord_Hash record(fieldDefs);
    int rowsOfFile = 0;
    try {
        reader.readListBegin();
        while (!reader.endOfList()) {
            record.loadFromStream(reader, false);
            ++rowsOfFile;
            ++m_handedRows;
            if (Writer->Write(0, record, Errors)) {
                ++TableRows;
            } else {
                ++TableErrors;
                ++Convert.ErrorCount;
                ShowErrorStatus(kExecImportSection);
            }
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
            if (StopRequested()) {
                closeRecordFile();
                return false;
            }
        }
    } catch (const std::exception& error) {
        // The rows read so far stay imported; the rest of this file cannot be read.
        RecordPlain(QStringLiteral("The record file \"%1\" is damaged after %2 row(s): %3")
                        .arg(entryPath)
                        .arg(rowsOfFile)
                        .arg(ExceptionMessage(error)),
                    -1, -1, ErrorKind::ReadData);
    }
    closeRecordFile();
    return true;
}

void TExecProcess_Import::reconcileCounts()
{
    if (!Writer)
        return;
    // A batching writer knows the fate of its last rows only after Complete.
    const int failed = std::clamp(Writer->FailedRowCount(), 0, m_handedRows);
    if (failed > TableErrors) {
        Convert.ErrorCount += failed - TableErrors;
        TableErrors = failed;
        TableRows = m_handedRows - failed;
    }
}

bool TExecProcess_Import::ProcessItem(int index)
{
    // 1-3: the source's table list and its destination.
    const QString tableListName = HeadList.value(DumpLayout::FileItemKey + QString::number(index + 1));
    if (!readLines(DumpLayout::DataFolder, tableListName, TableList))
        return false;
    CurrentSource = TableList.value(DumpLayout::TableNameKey);
    const int fileCount = std::max(0, IntegerValue(TableList, DumpLayout::TableFileCountKey));
    const QString source = CurrentSource;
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

    // 6: the column layout of the rows.
    auto fieldDefs = std::make_unique<TDatasetFieldDefList>();
    {
        const QString name = source + DumpLayout::FieldDefinExtension;
        std::unique_ptr<QIODevice> device = openEntry(DumpLayout::FieldDefinFolder, name);
        if (!device)
            return false;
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
    TDatasetFieldDefList* defs = fieldDefs.get();
    KeptObjects.push_back(std::move(fieldDefs));
    if (track)
        track->CurrentFieldDefs = defs;

    // 7: the field pairs; a query's are its columns, whatever the section holds.
    LineList pairs;
    if (IsQuerySource(source)) {
        for (int i = 0; i < defs->Count(); ++i)
            pairs.add(defs->Items(i).FieldName + u'=' + defs->Items(i).FieldName);
        Mapping.Store().Section(kFieldMatchPrefix + source).setText(pairs.text());
    } else if (const LineList* match = Mapping.FieldMatchSection(source)) {
        pairs.assign(*match);
    }
    if (track)
        track->CurrentFieldMatch = pairs.text();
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
    TableErrors = 0;
    TableRows = 0;
    m_handedRows = 0;
    m_liveDisplay = dynamic_cast<ILiveRowDisplay*>(CurrentShowProcess());
    try {
        RenameIndexFields(indexList, m_destToSource);
    } catch (const std::exception& error) {
        if (track)
            track->RecordException(error, QString(), -1, ErrorKind::ConvertPrimaryKey);
        ShowErrorStatus(kExecImportSection);
        return false;
    }
    bool prepared = false;
    try {
        const int sourceKind = Convert.SourceConfig() ? Convert.SourceConfig()->Kind()
                                                      : int(TDBKind::MySQL);
        prepared = Writer->Prepare(dest, m_destToSource, sourceKind, *fields, *defs, indexList,
                                   Convert.Options.DropDestTable, Convert.Options.ClearDestTable,
                                   Created, Errors, false);
    } catch (const std::exception& error) {
        if (track)
            track->RecordException(error, QString(), -1, ErrorKind::CreateTable);
        ShowErrorStatus(kExecImportSection);
        return false;
    }
    if (Created)
        ++CreatedCount;
    if (!prepared) {
        if (Writer->ConnectionLost())
            EndRun();
        return false;
    }

    // 12-13: the rows, record file by record file.
    const int stepRowCount = std::max(0, IntegerValue(TableList, DumpLayout::RecordCountKey));
    CancheCurrentShowProcess().StepRowCount = stepRowCount;
    ++ImportedCount;
    for (int k = 1; k <= fileCount; ++k) {
        const QString entry = TableList.value(DumpLayout::FileItemKey + QString::number(k));
        if (!importRecordFile(entry, *defs, stepRowCount)) {
            // The rows handed over so far are committed, not left in an open
            // transaction that the next writer would lose.
            if (!Writer->ConnectionLost()) {
                Writer->Complete(Errors);
                reconcileCounts();
            }
            return false;
        }
    }
    return true;
}

void TExecProcess_Import::AfterItem(int /*index*/)
{
    if (!Writer)
        return;
    if (!Writer->ConnectionLost()) {
        Writer->Complete(Errors);
        reconcileCounts();
    }
    if (Writer->ConnectionLost())
        EndRun();
    Writer.reset();
}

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

QString TExecProcess_Import::StartMessage(int /*index*/)
{
    return QString();
}

QString TExecProcess_Import::EndMessage(int /*index*/)
{
    return RunText(kExecImportSection, QStringLiteral("end  copy table data"),
                   {CurrentSource, QString::number(TableErrors), QString::number(TableRows),
                    BoolWord(Created)});
}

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
