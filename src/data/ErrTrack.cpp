/*
 * Collects the errors of a run into groups found by source table name, either in memory or as list
 * files plus a text index in the store's error folder. TErrTrack receives each error, asks
 * TErrInfoList for the group and the entry, and in file mode appends the entry's bytes to the open
 * list file, which is closed and entered in the index when it is full. Viewing goes the other way:
 * the index is read first, then one list file at a time is loaded into the same TErrInfoList,
 * which can be written back. The list owns groups and entries, while groups only point to their
 * entries and stored rows are bound to their group's field layout. BeginTable comes before the
 * Current... fields are filled for a table, because it clears them.
 */
#include "ErrTrack.h"

#include "DataAccess_Unit.h"
#include "DatasetFieldDef.h"
#include "DumpData.h"
#include "FieldMetadata.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TextHelpers.h"
#include "framework/DBConvertInterface.h"

#include <QBuffer>
#include <QtGlobal>

#include <algorithm>

namespace kelvane {

namespace {

// The documented place of the index, as the not-found message names it.
const QString kIndexDisplayName = QStringLiteral("error\\error.errinfo");
// ListFileProblem compares the whole reason with this text; any other wording is reported as a
// damaged file instead of an incomplete one.
const QString kStreamReadError = QStringLiteral("Stream read error");
// Entries are small; their form is built in memory before it reaches the list file.
constexpr int kEntryBuffer = 4096;

// The function-local static runs both registrations once, on the first call. Loading a list needs
// them, since it creates its objects by class id.
void EnsureClassesRegistered()
{
    static const bool registered = (RegisterDataAccessClasses(), RegisterErrorStoreClasses(), true);
    (void)registered;
}

// The variable exists for its initializer, which registers the two error classes during static
// initialization. EnsureClassesRegistered registers them again later, so registering the same id
// twice has to stay harmless.
[[maybe_unused]] const bool kClassesRegistered = (RegisterErrorStoreClasses(), true);

// Text that is not a whole number counts as 0, so a damaged index value reads like "no errors" or
// "no files"; " 12 " gives 12 because blanks are trimmed.
int IndexInteger(const LineList& index, const QString& key)
{
    bool ok = false;
    const int value = index.value(key).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Only name, data type and the required flag are carried over; another property that stored rows
// come to depend on has to be added here too.
std::unique_ptr<TDatasetFieldDefList> CopyOf(const TDatasetFieldDefList& defs)
{
    auto copy = std::make_unique<TDatasetFieldDefList>();
    for (int i = 0; i < defs.Count(); ++i) {
        const TDatasetFieldDef& def = defs.Items(i);
        copy->Add(def.FieldName, def.DataType, def.Required);
    }
    return copy;
}

// Items are cloned, so the copy does not depend on the source's lifetime. Null items are skipped,
// so later items can have a lower index in the copy than in the source.
std::unique_ptr<IFieldMetadataList> CopyOf(const IFieldMetadataList& metadata)
{
    auto copy = std::make_unique<TFieldMetadataList>();
    for (int i = 0; i < metadata.Count(); ++i)
        if (const IFieldMetadata* item = metadata.Items(i))
            copy->Add(item->Clone());
    return copy;
}

// The entry form as bytes. A row that cannot be written (a live column without a field
// type, for instance) must not leave half an entry in the list file: the entry is then
// kept without its row, and its message says why.
QByteArray EntryBytes(TErrInfo& entry)
{
    // Each call starts with a new byte array, so a second attempt holds nothing of a failed first
    // one. The flush moves what the writer still buffers into the array before it is returned.
    const auto form = [&entry] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        StreamWriter writer(buffer, kEntryBuffer);
        entry.saveToStream(writer);
        writer.flush();
        return bytes;
    };
    try {
        return form();
    } catch (const EKelvaneError& error) {
        // Without a row there is nothing to leave out, and a second attempt would fail the same
        // way, so the error goes on to the caller.
        if (!entry.Record())
            throw;
        // With no record HasRecordInStream gives false, so the second attempt writes the flag as
        // false and no row. The text added to Message is part of that second form.
        entry.SetRecord(nullptr);
        entry.Message += QStringLiteral("\r\n(The row could not be stored: %1)").arg(error.message());
        return form();
    }
}

QString ListFileProblem(const QString& path, const QString& reason)
{
    if (reason == kStreamReadError)
        return QStringLiteral("The error list file \"%1\" is incomplete: it ends inside an entry "
                              "(the run that wrote it may have been stopped). %2")
            .arg(path, reason);
    return QStringLiteral("The error list file \"%1\" is damaged: %2").arg(path, reason);
}

} // namespace

// The program's own exceptions carry their text as a QString; for others the bytes of what() are
// read as UTF-8.
QString ExceptionMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const EKelvaneError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

// ================================================================ TErrInfo

TErrInfo::~TErrInfo() = default;

// The entry only borrows this row: the caller keeps it alive for as long as the entry may use it.
// A row adopted earlier is freed first, so that one must not be passed in here.
void TErrInfo::SetRecord(const IReadDataRecord* record)
{
    m_ownedRecord.reset();
    m_record = record;
}

// The entry becomes the owner. m_record points at the same object, so the other methods read
// m_record without asking whether the row is borrowed or owned.
void TErrInfo::AdoptRecord(std::unique_ptr<TReadDataRecord_Hash> record)
{
    m_ownedRecord = std::move(record);
    m_record = m_ownedRecord.get();
}

// m_attached keeps an entry from being listed twice in its group. An entry without a group stays
// unattached and can be attached once Group is set.
void TErrInfo::AttachToGroup()
{
    if (!Group || m_attached)
        return;
    Group->AppendEntry(this);
    m_attached = true;
}

void TErrInfo::DetachFromGroup()
{
    if (m_attached && Group)
        Group->RemoveEntry(this);
    m_attached = false;
}

// Only a row of the stored kind, as loadFromStream creates it, changes the state; with a live row
// or no row at all the call does nothing.
void TErrInfo::MarkReexecuted()
{
    if (dynamic_cast<const TReadDataRecord_Hash*>(m_record))
        State = ErrorState::Reexecuted;
}

void TErrInfo::MarkSQLExecuted(const QString& sql)
{
    State = ErrorState::SQLExecuted;
    ExecutedSQL = sql;
}

// A row is written only when the group has a field layout, because loadFromStream rebuilds the row
// from that layout and raises an error without it.
bool TErrInfo::HasRecordInStream() const
{
    return m_record && Group && Group->FieldDefs();
}

// This form passes an empty finder, which the other overload rejects with EKelvaneError: an entry
// can be read only with a way to find its group by name.
void TErrInfo::loadFromStream(StreamReader& reader, bool headerRead)
{
    loadFromStream(reader, headerRead, GroupFinder());
}

void TErrInfo::loadFromStream(StreamReader& reader, bool headerRead, const GroupFinder& groupFinder)
{
    if (!groupFinder)
        throw EKelvaneError(QStringLiteral("call paramterError function name=%1,parameter=%2,"
                                           "error=%3!")
                                .arg(QStringLiteral("TErrInfo.loadFromStream"),
                                     QStringLiteral("aGroupFinder"),
                                     QStringLiteral("paramter is null")));
    // Detaching needs the old Group pointer, so it comes before the pointer is cleared. After that
    // the entry holds nothing of its former content that a failed read could mix with new values.
    DetachFromGroup();
    Group = nullptr;
    Message.clear();
    SetRecord(nullptr);
    try {
        if (!headerRead)
            ReadClassHeader(ClassId::ErrorEntry, reader);
        // From here the fields are read in exactly the order in which saveToStream writes them; a
        // change to one method needs the same change in the other.
        CheckStreamVersion(reader, ClassName(), kStreamVersion);
        Message = reader.readString();
        const QString groupName = reader.readString();
        // The finder may return null. That is accepted for an entry without a row, which then
        // simply stays unattached; with a row it raises an error below.
        Group = groupFinder(groupName);
        AttachToGroup();
        SQL = reader.readString();
        Kind = reader.readInteger();
        // The flag stands in the middle of the fields, but the row itself follows ErrorCode, so
        // the flag is kept until then.
        const bool hasRecord = reader.readBoolean();
        State = reader.readInteger();
        ExecutedSQL = reader.readString();
        DBKind = reader.readInteger();
        ErrorCode = reader.readInteger();
        if (hasRecord) {
            if (!Group)
                throw EReadError(NotFoundMessage(QStringLiteral("TErrGroup"), groupName));
            if (!Group->FieldDefs())
                throw EReadError(
                    QStringLiteral("Group FieldDefine is null,group name=%1").arg(Group->Name));
            // The row is built on the group's own layout and stays bound to it, which is why the
            // group must outlive the entry.
            auto record = std::make_unique<TReadDataRecord_Hash>(*Group->FieldDefs());
            record->loadFromStream(reader, false);
            AdoptRecord(std::move(record));
        }
        ReadClassEnd(reader, ClassName());
    } catch (...) {
        // The caller discards an entry that did not read; its group must not keep it.
        DetachFromGroup();
        throw;
    }
}

void TErrInfo::saveToStream(StreamWriter& writer) const
{
    // Decided once, so the flag in the stream and the presence of the row after ErrorCode cannot
    // disagree.
    const bool hasRecord = HasRecordInStream();
    WriteClassHeader(ClassId::ErrorEntry, writer);
    writer.writeInteger(kStreamVersion);
    writer.writeString(Message);
    writer.writeString(Group ? Group->Name : QString());
    writer.writeString(SQL);
    writer.writeInteger(Kind);
    writer.writeBoolean(hasRecord);
    writer.writeInteger(State);
    writer.writeString(ExecutedSQL);
    writer.writeInteger(DBKind);
    writer.writeInteger(ErrorCode);
    if (hasRecord)
        m_record->saveToStream(writer);
    WriteClassEnd(writer);
}

// ================================================================ TErrGroup

TErrGroup::~TErrGroup() = default;

TErrInfo* TErrGroup::Entries(int index) const
{
    if (index < 0 || index >= EntryCount())
        throw EListError(ListIndexError(index));
    return m_entries[size_t(index)];
}

// An entry that is not in the list is ignored. Only the pointer is removed; the entry itself
// belongs to its owner.
void TErrGroup::RemoveEntry(const TErrInfo* entry)
{
    const auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    if (it != m_entries.end())
        m_entries.erase(it);
}

void TErrGroup::ReleaseDefinitions()
{
    // Stored rows of the group's entries are bound to the owned layout; while there
    // are entries it is kept until the group goes.
    if (!m_entries.empty()) {
        // Moving the pointer into the retired list leaves the layout at the same address, so rows
        // bound to it stay valid.
        if (m_ownedFieldDefs)
            m_retiredFieldDefs.push_back(std::move(m_ownedFieldDefs));
        if (m_ownedMetadata)
            m_retiredMetadata.push_back(std::move(m_ownedMetadata));
    }
    // Whatever was retired above is already null here, so these resets free a copy only when the
    // group has no entries.
    m_ownedFieldDefs.reset();
    m_ownedMetadata.reset();
    m_fieldDefs = nullptr;
    m_metadata = nullptr;
    m_ownsDefinitions = false;
}

// The group borrows both objects, so they must outlive its use of them. RecordInMemory calls this
// for each error; the early return keeps repeated calls for one table from releasing anything.
void TErrGroup::SetDefinitions(const TDatasetFieldDefList* fieldDefs,
                               const IFieldMetadataList* metadata)
{
    if (fieldDefs == m_fieldDefs && metadata == m_metadata)
        return;
    ReleaseDefinitions();
    m_fieldDefs = fieldDefs;
    m_metadata = metadata;
}

void TErrGroup::CopyDefinitions(const TDatasetFieldDefList* fieldDefs,
                                const IFieldMetadataList* metadata)
{
    // Both copies are made before the old definitions are released. So the arguments may be the
    // group's own current definitions, and a copy that throws leaves the group as it was.
    std::unique_ptr<TDatasetFieldDefList> defsCopy = fieldDefs ? CopyOf(*fieldDefs) : nullptr;
    std::unique_ptr<IFieldMetadataList> metadataCopy = metadata ? CopyOf(*metadata) : nullptr;
    ReleaseDefinitions();
    m_ownedFieldDefs = std::move(defsCopy);
    m_ownedMetadata = std::move(metadataCopy);
    m_fieldDefs = m_ownedFieldDefs.get();
    m_metadata = m_ownedMetadata.get();
    m_ownsDefinitions = true;
}

QString TErrGroup::DestTableNameOrName() const
{
    return IsBlank(DestTableName) ? Name : DestTableName;
}

void TErrGroup::loadFromStream(StreamReader& reader, bool headerRead)
{
    Name.clear();
    DestTableName.clear();
    // Entries are cleared before ReleaseDefinitions, which sets owned definitions aside instead of
    // freeing them while the group still has entries.
    ClearEntries();
    MappingLines.clear();
    ReleaseDefinitions();
    if (!headerRead)
        ReadClassHeader(ClassId::ErrorGroup, reader);
    m_ownsDefinitions = true;
    CheckStreamVersion(reader, ClassName(), kStreamVersion);
    Name = reader.readString();
    DestTableName = reader.readString();
    MappingLines.setText(reader.readString());
    // The stored flag means "absent": true stands for no field definitions, false is followed by
    // them. The metadata below uses the same scheme.
    if (!reader.readBoolean()) {
        m_ownedFieldDefs = std::make_unique<TDatasetFieldDefList>();
        m_fieldDefs = m_ownedFieldDefs.get();
        m_ownedFieldDefs->loadFromStream(reader, false);
    }
    if (!reader.readBoolean()) {
        m_ownedMetadata = std::make_unique<TFieldMetadataList>();
        m_metadata = m_ownedMetadata.get();
        m_ownedMetadata->loadFromStream(reader, false);
    }
    ReadClassEnd(reader, ClassName());
}

void TErrGroup::saveToStream(StreamWriter& writer) const
{
    WriteClassHeader(ClassId::ErrorGroup, writer);
    writer.writeInteger(kStreamVersion);
    writer.writeString(Name);
    writer.writeString(DestTableName);
    writer.writeString(MappingLines.text());
    // The flag is true when there is nothing to follow, the reverse of the record flag in an
    // entry; loadFromStream relies on this.
    writer.writeBoolean(m_fieldDefs == nullptr);
    if (m_fieldDefs)
        m_fieldDefs->saveToStream(writer);
    writer.writeBoolean(m_metadata == nullptr);
    if (m_metadata)
        m_metadata->saveToStream(writer);
    WriteClassEnd(writer);
}

// ================================================================ TErrTrack

TErrTrack::TErrTrack(TAbsDBDumpData* store, TErrInfoList& list) : m_store(store), m_list(list) {}

// Closing writes the end of an open list file and then the index. A failure becomes a warning,
// because an exception leaving a destructor would end the program.
TErrTrack::~TErrTrack()
{
    try {
        CloseListFile();
    } catch (const std::exception& error) {
        qWarning("%s", error.what());
    }
}

// With m_currentGroup null, the next error written to a file counts as the first of its table and
// writes the group's form again.
void TErrTrack::ResetCurrentTable()
{
    m_currentGroup = nullptr;
    m_lastEntry = nullptr;
    m_lastFileEntry.reset();
    m_currentSource.clear();
    m_currentDest.clear();
    CurrentFieldMatch.clear();
    CurrentFieldDefs = nullptr;
    CurrentMetadata = nullptr;
}

// TErrInfoList::Clear calls this before it frees groups and entries, since these members refer to
// them. The table names and the Current... fields stay, so recording can go on for the same table.
void TErrTrack::ForgetGroups()
{
    m_currentGroup = nullptr;
    m_lastEntry = nullptr;
    m_lastFileEntry.reset();
}

void TErrTrack::BeginTable(const QString& sourceName, const QString& destName)
{
    ResetCurrentTable();
    m_currentSource = sourceName;
    m_currentDest = destName;
}

// In file mode this also fills a blank DestTableName of the group, which RecordPlainError does not
// do. In memory both fill it.
void TErrTrack::RecordError(const QString& message, const QString& sql, int errorCode, int dbKind,
                            const IReadDataRecord* record, int kind)
{
    if (IsFileBacked())
        RecordInFile(message, sql, errorCode, dbKind, record, kind, true);
    else
        RecordInMemory(message, sql, errorCode, dbKind, record, kind);
}

void TErrTrack::RecordRecordError(const std::exception& error, const QString& sql, int dbKind,
                                  const IReadDataRecord* record, int kind)
{
    RecordError(ExceptionMessage(error), sql, HookedErrorCode(error), dbKind, record, kind);
}

void TErrTrack::RecordPlainError(const QString& message, const QString& sql, int errorCode,
                                 int dbKind, int kind)
{
    if (IsFileBacked())
        RecordInFile(message, sql, errorCode, dbKind, nullptr, kind, false);
    else
        RecordInMemory(message, sql, errorCode, dbKind, nullptr, kind);
}

void TErrTrack::RecordException(const std::exception& error, const QString& sql, int dbKind,
                                int kind)
{
    RecordPlainError(ExceptionMessage(error), sql, HookedErrorCode(error), dbKind, kind);
}

// Writes one error to the open list file, opening one when needed. The first error of a table
// writes the group's form before the entry; later ones add only their entry, because the group is
// already in the file or was repeated by OpenListFile.
void TErrTrack::RecordInFile(const QString& message, const QString& sql, int errorCode,
                             int dbKind, const IReadDataRecord* record, int kind,
                             bool fillDestName)
{
    // Taken before NewEntry runs, which finds or creates the group and hands it back through the
    // reference.
    const bool firstOfTable = m_currentGroup == nullptr;
    TErrGroup* group = m_currentGroup;
    std::unique_ptr<TErrInfo> entry =
        m_list.NewEntry(message, m_currentSource, group, record, kind, sql);
    m_currentGroup = group;
    entry->DBKind = dbKind;
    entry->ErrorCode = errorCode;
    if (fillDestName && IsBlank(group->DestTableName))
        group->DestTableName = m_currentDest;

    if (firstOfTable) {
        // The group keeps copies: a later list file repeats it after the copy engine
        // has freed this table's layout and metadata.
        group->MappingLines.setText(CurrentFieldMatch);
        // The definitions must be in place before EntryBytes runs: without field definitions in
        // the group the entry would be stored without its row.
        group->CopyDefinitions(CurrentFieldDefs, CurrentMetadata);
        if (!IsListFileOpen())
            OpenListFile(group);
    }
    // Reached with no open file when a table goes on after its last file was closed. If one table
    // has kErrorsPerListFile + 1 errors, the last one opens a second file; null leaves no group
    // out, so this table's group is repeated there ahead of the entry.
    if (!IsListFileOpen())
        OpenListFile(nullptr);
    // Built before the group or the entry reaches the writer, so a failure here adds no bytes to
    // the list file.
    const QByteArray entryForm = EntryBytes(*entry);
    try {
        if (firstOfTable)
            group->saveToStream(*m_writer);
        m_writer->writeRaw(entryForm);
    } catch (const EWriteError& error) {
        ThrowWriteFailure(error.message());
    }
    // Counted only after the writer took the bytes. m_entriesInFile decides when the file is full,
    // m_sumCount runs on across files.
    ++m_entriesInFile;
    ++m_sumCount;

    // The row stays with the caller, who may free it before the next error.
    entry->SetRecord(nullptr);
    m_lastFileEntry = std::move(entry);
    m_lastEntry = m_lastFileEntry.get();
    if (m_entriesInFile >= kErrorsPerListFile)
        CloseListFile();
    // The handler runs last: m_lastEntry is set by then, and a file that has become full is
    // already closed.
    if (OnError)
        OnError(message, kind);
}

void TErrTrack::RecordInMemory(const QString& message, const QString& sql, int errorCode,
                               int dbKind, const IReadDataRecord* record, int kind)
{
    TErrGroup* group = &m_list.FindOrCreateGroup(m_currentSource);
    if (IsBlank(group->DestTableName))
        group->DestTableName = m_currentDest;
    // Here the group only points to the table's definitions, and the entry only to the row. Both
    // have to stay alive while the list is in use, unlike in file mode, where copies and bytes are
    // kept.
    group->SetDefinitions(CurrentFieldDefs, CurrentMetadata);
    TErrInfo& entry = m_list.AddEntry(message, m_currentSource, group, record, kind, sql);
    entry.DBKind = dbKind;
    entry.ErrorCode = errorCode;
    m_lastEntry = &entry;
    if (OnError)
        OnError(message, kind);
}

QString TErrTrack::ListFilePath(const QString& fileName) const
{
    return m_store ? m_store->EntryPath(kErrorFolderName, fileName) : fileName;
}

QString TErrTrack::NextListFileName() const
{
    if (m_fileCount <= 0)
        return kErrorListFileName;
    // The search starts at the count of files so far and skips names that are taken. With
    // m_fileCount 2 the number 2 is tried first, and 3 if that file exists.
    for (int n = std::max(m_fileCount, 1);; ++n) {
        const QString name = kErrorListFilePrefix + QString::number(n) + kErrorListFileExtension;
        if (!m_store->EntryExists(kErrorFolderName, name))
            return name;
    }
}

void TErrTrack::OpenListFile(const TErrGroup* leaveOut)
{
    // The state from before this file, which AbandonListFile restores if writing fails. It is
    // taken before the index gets the new file's values.
    m_beforeFile = {m_index, m_sumCount, m_fileCount};
    m_index.setValue(kIndexSumCount, QString::number(m_sumCount));
    const QString name = NextListFileName();
    // Written to a temporary file and put in place when closed: the index never names
    // a file that a stopped run left half written.
    std::unique_ptr<QSaveFile> stream = m_store->CreateEntryAtomic(kErrorFolderName, name);
    // Raised only once the stream exists, so a file that could not be created takes no place in
    // the index.
    ++m_fileCount;
    m_index.setValue(kIndexFileCount, QString::number(m_fileCount));
    m_index.setValue(kIndexFileItem + QString::number(m_fileCount), name);
    // The range is the file's capacity, not its content: after 40 errors it runs from 41 to 40 +
    // kErrorsPerListFile, though the file may be closed with fewer entries.
    m_list.FirstNumber = m_sumCount + 1;
    m_list.LastNumber = m_sumCount + kErrorsPerListFile;
    // The writer below refers to this stream, so the stream is stored first, and on closing or
    // abandoning the writer is freed first.
    m_listStream = std::move(stream);
    m_listFileName = name;
    m_writer = std::make_unique<StreamWriter>(*m_listStream, kErrorStreamBuffer);
    try {
        WriteClassHeader(ClassId::ErrorList, *m_writer);
        m_writer->writeInteger(kStreamVersion);
        m_writer->writeInteger(m_list.FirstNumber);
        m_writer->writeInteger(m_list.LastNumber);
        m_writer->writeListBegin();
        // The known groups are repeated so that each list file can be read alone. The group in
        // leaveOut is skipped because RecordInFile writes it right afterwards.
        for (int i = 0; i < m_list.GroupCount(); ++i) {
            const TErrGroup& group = m_list.Groups(i);
            if (&group != leaveOut)
                group.saveToStream(*m_writer);
        }
    } catch (const EWriteError& error) {
        ThrowWriteFailure(error.message());
    }
}

// Discards the temporary file and takes back the errors counted since the file was opened. If it
// was opened at 40 errors and failed after 7 more, m_sumCount returns from 47 to 40 and the file's
// index item disappears.
void TErrTrack::AbandonListFile()
{
    if (m_listStream)
        m_listStream->cancelWriting();
    m_writer.reset();
    m_listStream.reset();
    m_listFileName.clear();
    m_entriesInFile = 0;
    m_index = m_beforeFile.index;
    m_sumCount = m_beforeFile.sumCount;
    m_fileCount = m_beforeFile.fileCount;
}

void TErrTrack::ThrowWriteFailure(const QString& reason)
{
    // The path is built first, because AbandonListFile clears the file name.
    const QString path = ListFilePath(m_listFileName);
    AbandonListFile();
    throw EFileError(QStringLiteral("Cannot write the error list file \"%1\"; the errors recorded "
                                    "in it are lost. %2")
                         .arg(path, reason));
}

void TErrTrack::CloseListFile()
{
    if (!IsListFileOpen())
        return;
    try {
        m_writer->writeListEnd();
        WriteClassEnd(*m_writer);
        // The bytes still held by the writer must reach the stream before the commit, or the file
        // would be put in place without its end.
        m_writer->flush();
    } catch (const EWriteError& error) {
        ThrowWriteFailure(error.message());
    }
    m_writer.reset();
    if (!m_listStream->commit())
        ThrowWriteFailure(m_listStream->errorString());
    m_listStream.reset();
    m_listFileName.clear();
    m_entriesInFile = 0;
    // The index is completed and written only after the commit, so on disk it gains a file's name
    // once that file is in place.
    m_index.setValue(kIndexSumCount, QString::number(m_sumCount));
    m_index.setValue(kIndexGuid, ConfigGuid);
    m_index.setValue(kIndexConfigFileName, ConfigFileName);
    WriteIndex();
}

// The whole index is rewritten each time. After a short write commit() is not called, and the
// QSaveFile then drops its temporary file, leaving the previous index as it was.
void TErrTrack::WriteIndex()
{
    std::unique_ptr<QSaveFile> file = m_store->CreateEntryAtomic(kErrorFolderName, kErrorIndexFileName);
    const QByteArray bytes = m_index.text().toUtf8();
    if (file->write(bytes) != bytes.size() || !file->commit())
        throw EFileError(QStringLiteral("Cannot write the error index file \"%1\". %2")
                             .arg(ListFilePath(kErrorIndexFileName), file->errorString()));
}

void TErrTrack::OpenForViewing()
{
    // A file still open for writing is finished first, so that the index read below includes the
    // errors recorded so far.
    if (IsListFileOpen())
        CloseListFile();
    std::unique_ptr<QIODevice> device =
        m_store ? m_store->OpenEntry(kErrorFolderName, kErrorIndexFileName) : nullptr;
    if (!device)
        throw EFileError(NotFoundMessage(QStringLiteral("File"), kIndexDisplayName));
    QByteArray bytes = device->readAll();
    // A UTF-8 byte order mark would otherwise become part of the first line and spoil its key.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    m_index.setText(QString::fromUtf8(bytes));
    ResetCurrentTable();
    m_list.Clear();
    m_sumCount = IndexInteger(m_index, kIndexSumCount);
    m_fileCount = IndexInteger(m_index, kIndexFileCount);
    ConfigGuid = m_index.value(kIndexGuid);
    ConfigFileName = m_index.value(kIndexConfigFileName);
    m_currentFile = 1;
    LoadListFile(1);
}

// Files are numbered from 1 in the index. Without an index item for n, or without a store, nothing
// happens and the list keeps what it held.
void TErrTrack::LoadListFile(int n)
{
    const QString name = m_index.value(kIndexFileItem + QString::number(n));
    if (IsBlank(name) || !m_store)
        return;
    // Loading replaces all groups and entries, so pointers and references taken from the previous
    // page end here, even when the file turns out to be missing.
    m_list.Clear();
    std::unique_ptr<QIODevice> device = m_store->OpenEntry(kErrorFolderName, name);
    const QString path = ListFilePath(name);
    if (!device)
        throw EFileError(NotFoundMessage(QStringLiteral("File"), path));
    try {
        StreamReader reader(*device, kErrorStreamBuffer);
        m_list.loadFromStream(reader, false);
    } catch (const EKelvaneError& error) {
        throw EReadError(ListFileProblem(path, error.message()));
    }
}

void TErrTrack::ShowFirst()
{
    m_currentFile = 1;
    LoadListFile(m_currentFile);
}

// Stops at page 1, which is then read again; changes in the list that were not saved are lost.
void TErrTrack::ShowPrior()
{
    m_currentFile = std::max(m_currentFile - 1, 1);
    LoadListFile(m_currentFile);
}

// On the last page the number stays and that page is read again.
void TErrTrack::ShowNext()
{
    if (m_currentFile < m_fileCount)
        ++m_currentFile;
    LoadListFile(m_currentFile);
}

// With no files the number is still 1, and the load does nothing because the index has no such
// item.
void TErrTrack::ShowLast()
{
    m_currentFile = std::max(m_fileCount, 1);
    LoadListFile(m_currentFile);
}

void TErrTrack::SaveCurrentFile()
{
    const QString name = m_index.value(kIndexFileItem + QString::number(m_currentFile));
    if (IsBlank(name) || !m_store)
        return;
    const QString path = ListFilePath(name);
    // The page is replaced only once it is written completely.
    std::unique_ptr<QSaveFile> file = m_store->CreateEntryAtomic(kErrorFolderName, name);
    try {
        StreamWriter writer(*file, kErrorStreamBuffer);
        m_list.saveToStream(writer);
        writer.flush();
    } catch (const EKelvaneError& error) {
        file->cancelWriting();
        throw EFileError(QStringLiteral("Cannot write the error list file \"%1\". %2")
                             .arg(path, error.message()));
    }
    if (!file->commit())
        throw EFileError(QStringLiteral("Cannot write the error list file \"%1\". %2")
                             .arg(path, file->errorString()));
    // The page is read back from disk, so the objects in the list are new ones; entries and groups
    // fetched before the call must be fetched again.
    LoadListFile(m_currentFile);
}

// ================================================================ TErrInfoList

TErrInfoList::TErrInfoList(TAbsDBDumpData* store)
    : m_track(std::make_unique<TErrTrack>(store, *this))
{
}

TErrInfoList::~TErrInfoList()
{
    // The track ends the open list file while the groups still exist.
    m_track.reset();
    Clear();
}

// When group is null it is found or created by name and handed back through the reference. The new
// entry is neither attached to its group nor stored in the list; file mode uses it that way, and
// AddEntry does both.
std::unique_ptr<TErrInfo> TErrInfoList::NewEntry(const QString& message, const QString& groupName,
                                                 TErrGroup*& group, const IReadDataRecord* record,
                                                 int kind, const QString& sql)
{
    if (!group)
        group = &FindOrCreateGroup(groupName);
    auto entry = std::make_unique<TErrInfo>();
    entry->Message = message;
    entry->Group = group;
    entry->SQL = sql;
    entry->Kind = kind;
    entry->SetRecord(record);
    return entry;
}

TErrInfo& TErrInfoList::AddEntry(const QString& message, const QString& groupName,
                                 TErrGroup*& group, const IReadDataRecord* record, int kind,
                                 const QString& sql)
{
    std::unique_ptr<TErrInfo> entry = NewEntry(message, groupName, group, record, kind, sql);
    entry->AttachToGroup();
    // The list takes ownership. The returned reference stays valid while more entries are added,
    // because only the pointers move when the vector grows.
    m_entries.push_back(std::move(entry));
    return *m_entries.back();
}

// Names are compared without regard to case and the first spelling is kept: after "Orders", asking
// for "ORDERS" returns the group "Orders".
TErrGroup& TErrInfoList::FindOrCreateGroup(const QString& name)
{
    if (TErrGroup* group = FindGroup(name))
        return *group;
    auto group = std::make_unique<TErrGroup>();
    group->Name = name;
    m_groups.push_back(std::move(group));
    return *m_groups.back();
}

// Searches from the newest group back, so among groups of the same name the last one added is
// found; FindFirstGroup gives the earliest.
TErrGroup* TErrInfoList::FindGroup(const QString& name) const
{
    for (auto it = m_groups.rbegin(); it != m_groups.rend(); ++it)
        if ((*it)->Name.compare(name, Qt::CaseInsensitive) == 0)
            return it->get();
    return nullptr;
}

TErrGroup* TErrInfoList::FindFirstGroup(const QString& name) const
{
    for (const auto& group : m_groups)
        if (group->Name.compare(name, Qt::CaseInsensitive) == 0)
            return group.get();
    return nullptr;
}

TErrInfo& TErrInfoList::Entries(int index) const
{
    if (index < 0 || index >= EntryCount())
        throw EListError(ListIndexError(index));
    return *m_entries[size_t(index)];
}

TErrGroup& TErrInfoList::Groups(int index) const
{
    if (index < 0 || index >= GroupCount())
        throw EListError(ListIndexError(index));
    return *m_groups[size_t(index)];
}

// The track drops its pointers before the objects are freed. In the destructor the track is
// already gone, hence the test.
void TErrInfoList::Clear()
{
    if (m_track)
        m_track->ForgetGroups();
    // Entries first: their stored rows are bound to their groups' layouts.
    m_entries.clear();
    m_groups.clear();
}

void TErrInfoList::loadFromStream(StreamReader& reader, bool headerRead)
{
    EnsureClassesRegistered();
    Clear();
    if (!headerRead)
        ReadClassHeader(ClassId::ErrorList, reader);
    CheckStreamVersion(reader, ClassName(), kStreamVersion);
    FirstNumber = reader.readInteger();
    LastNumber = reader.readInteger();
    reader.readListBegin();
    // Searches only the groups read so far, so in the stream a group must stand before the entries
    // that name it. Both ways of writing a list keep that order.
    const TErrInfo::GroupFinder finder = [this](const QString& name) { return FindFirstGroup(name); };
    while (!reader.endOfList()) {
        std::unique_ptr<IStreamObject> object = CreateByClassId(ReadClassId(reader));
        if (auto* entry = dynamic_cast<TErrInfo*>(object.get())) {
            // ReadClassId has already taken the object's header, so true keeps the entry from
            // reading it a second time. Until the release below, object owns the entry and frees
            // it if reading throws.
            entry->loadFromStream(reader, true, finder);
            object.release();
            m_entries.emplace_back(entry);
        } else if (auto* group = dynamic_cast<TErrGroup*>(object.get())) {
            group->loadFromStream(reader, true);
            object.release();
            m_groups.emplace_back(group);
        } else {
            throw EReadError(QStringLiteral("The error list holds an object of the class \"%1\" "
                                            "where only error groups and error entries belong.")
                                 .arg(object->ClassName()));
        }
    }
    reader.readListEnd();
    ReadClassEnd(reader, ClassName());
}

// Groups go first because loading looks up an entry's group among those already read.
void TErrInfoList::saveToStream(StreamWriter& writer) const
{
    WriteClassHeader(ClassId::ErrorList, writer);
    writer.writeInteger(kStreamVersion);
    writer.writeInteger(FirstNumber);
    writer.writeInteger(LastNumber);
    writer.writeListBegin();
    for (const auto& group : m_groups)
        group->saveToStream(writer);
    for (const auto& entry : m_entries)
        entry->saveToStream(writer);
    writer.writeListEnd();
    WriteClassEnd(writer);
}

// CreateByClassId builds the objects of a list through these factories, so each id must be the one
// that the class writes in its own saveToStream.
void RegisterErrorStoreClasses()
{
    RegisterStreamClass(ClassId::ErrorEntry, [] { return std::make_unique<TErrInfo>(); });
    RegisterStreamClass(ClassId::ErrorGroup, [] { return std::make_unique<TErrGroup>(); });
}

} // namespace kelvane
