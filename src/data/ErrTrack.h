// The error store. Every statement that fails during a run is recorded as an error
// entry (TErrInfo) filed under the source table it belongs to (TErrGroup), with the
// statement, the database's message and code and, for row errors, the row. During a
// run the entries go straight to numbered list files in the folder "error" of the
// run's dump data store, at most 300 per file, with the key=value index
// "error.errinfo" beside them; only the table groups stay in memory. The error review
// window opens the same files page by page (one page is one list file); a
// re-execution records its failures in a second, memory-only list.
//
// TErrInfoList owns its recorder (TErrTrack), its entries and its groups. The track
// borrows the dump data store and the current table's column layout and metadata from
// the copy engine; in file mode a group keeps its own copies of them, because a later
// list file repeats the group after the engine has freed the table. An entry being
// recorded borrows the caller's row; an entry read from a file owns its stored row.
// List files and the index are written to temporary files and put in place when they
// are complete, so a stopped process leaves only complete files behind. One thread at
// a time uses a list (the user-interface thread); there is no locking.
#pragma once

#include "ClassFrames.h"

#include "foundation/QxStringsComponet.h"

#include <QSaveFile>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class IFieldMetadataList;
class IReadDataRecord;
class StreamReader;
class StreamWriter;
class TAbsDBDumpData;
class TDatasetFieldDefList;
class TErrGroup;
class TErrInfoList;
class TReadDataRecord_Hash;

// Error kinds (TErrInfo::Kind); their names are the "ErrorDataType" texts.
namespace ErrorKind {
constexpr int InsertRecord = 1;
constexpr int ReadData = 2;
constexpr int ReadMetadata = 3;
constexpr int CreateTable = 4;
constexpr int ConvertPrimaryKey = 5;
constexpr int SetParameter = 6;
constexpr int DropTable = 7;
constexpr int DeleteData = 8;
constexpr int ConnectDatabase = 9;
constexpr int Initializing = 10;
constexpr int GenerateDump = 11;
constexpr int CreateIndex = 12;
} // namespace ErrorKind

// Entry states (TErrInfo::State); their names are the "errorstate" texts.
namespace ErrorState {
constexpr int None = 0;
constexpr int Reexecuted = 1;
constexpr int SQLExecuted = 2;
} // namespace ErrorState

// File format: names inside the dump data store and the index keys.
inline const QString kErrorFolderName = QStringLiteral("error");
inline const QString kErrorIndexFileName = QStringLiteral("error.errinfo");
inline const QString kErrorListFileName = QStringLiteral("error.errlist");
inline const QString kErrorListFilePrefix = QStringLiteral("error");
inline const QString kErrorListFileExtension = QStringLiteral(".errlist");
inline const QString kIndexSumCount = QStringLiteral("SumCount");
inline const QString kIndexFileCount = QStringLiteral("FileCount");
inline const QString kIndexFileItem = QStringLiteral("FileItem");
inline const QString kIndexGuid = QStringLiteral("Guid");
inline const QString kIndexConfigFileName = QStringLiteral("ConfigFileName");
constexpr int kErrorsPerListFile = 300;
constexpr int kErrorStreamBuffer = 81920;

// The text of an exception: the message of our own errors, else what().
QString ExceptionMessage(const std::exception& error);

// One error entry.
class TErrInfo final : public IStreamObject {
public:
    using GroupFinder = std::function<TErrGroup*(const QString& name)>;

    TErrInfo() = default;
    TErrInfo(const TErrInfo&) = delete;
    TErrInfo& operator=(const TErrInfo&) = delete;
    ~TErrInfo() override;

    QString ClassName() const override { return QStringLiteral("TErrInfo"); }

    QString Message;
    TErrGroup* Group = nullptr; // not owned
    QString SQL;
    int Kind = 0;
    int State = ErrorState::None;
    QString ExecutedSQL;
    int DBKind = -1;
    int ErrorCode = -1;

    // The failing row, or none.
    const IReadDataRecord* Record() const { return m_record; }
    bool OwnsRecord() const { return m_ownedRecord != nullptr; }
    // Borrows the row (or sets none); a row owned before is freed.
    void SetRecord(const IReadDataRecord* record);
    void AdoptRecord(std::unique_ptr<TReadDataRecord_Hash> record);

    // Appends the entry to its group's Entries (nothing without a group).
    void AttachToGroup();

    // State := 1 when the row is a stored record.
    void MarkReexecuted();
    // State := 2 and ExecutedSQL := the statement run in its place.
    void MarkSQLExecuted(const QString& sql);

    // The form without a group finder: raises the parameter error, since an entry's
    // group can only be found in its list.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    // Reads the entry; the group named in the stream is looked up with the finder and
    // the entry is appended to its Entries. A row is read as a stored record bound to
    // the group's field definitions; the entry owns it. On an error the entry is
    // detached from its group again.
    void loadFromStream(StreamReader& reader, bool headerRead, const GroupFinder& groupFinder);
    // The has-record flag is true when there is a row and the group has field
    // definitions.
    void saveToStream(StreamWriter& writer) const override;
    bool HasRecordInStream() const;

private:
    void DetachFromGroup();

    const IReadDataRecord* m_record = nullptr;
    std::unique_ptr<TReadDataRecord_Hash> m_ownedRecord;
    bool m_attached = false; // listed in Group's Entries
};

// The errors of one source table.
class TErrGroup final : public IStreamObject {
public:
    TErrGroup() = default;
    TErrGroup(const TErrGroup&) = delete;
    TErrGroup& operator=(const TErrGroup&) = delete;
    ~TErrGroup() override;

    QString ClassName() const override { return QStringLiteral("TErrGroup"); }

    QString Name; // the source table or query name; compared ignoring case
    QString DestTableName;
    LineList MappingLines; // source=destination field matching used for the errors

    // Not owned.
    int EntryCount() const { return int(m_entries.size()); }
    TErrInfo* Entries(int index) const;
    void AppendEntry(TErrInfo* entry) { m_entries.push_back(entry); }
    void RemoveEntry(const TErrInfo* entry);
    void ClearEntries() { m_entries.clear(); }

    // The column layout the rows of the entries are bound to, and the source column
    // metadata; either may be none.
    const TDatasetFieldDefList* FieldDefs() const { return m_fieldDefs; }
    const IFieldMetadataList* Metadata() const { return m_metadata; }
    // True when the group owns its definitions (read from a file, or copied).
    bool OwnsDefinitions() const { return m_ownsDefinitions; }
    // Borrows both (either may be none).
    void SetDefinitions(const TDatasetFieldDefList* fieldDefs, const IFieldMetadataList* metadata);
    // Keeps copies of both (either may be none).
    void CopyDefinitions(const TDatasetFieldDefList* fieldDefs, const IFieldMetadataList* metadata);

    // DestTableName when it is not blank, else Name.
    QString DestTableNameOrName() const;

    void loadFromStream(StreamReader& reader, bool headerRead) override;
    void saveToStream(StreamWriter& writer) const override;

private:
    void ReleaseDefinitions();

    std::vector<TErrInfo*> m_entries;
    const TDatasetFieldDefList* m_fieldDefs = nullptr;
    const IFieldMetadataList* m_metadata = nullptr;
    std::unique_ptr<TDatasetFieldDefList> m_ownedFieldDefs;
    std::unique_ptr<IFieldMetadataList> m_ownedMetadata;
    // Definitions replaced while stored rows may still be bound to them.
    std::vector<std::unique_ptr<TDatasetFieldDefList>> m_retiredFieldDefs;
    std::vector<std::unique_ptr<IFieldMetadataList>> m_retiredMetadata;
    bool m_ownsDefinitions = false;
};

// The recorder and file manager of one error list.
class TErrTrack {
public:
    using ErrorCallback = std::function<void(const QString& message, int kind)>;

    // `store` is borrowed and may be none (a memory-only list).
    TErrTrack(TAbsDBDumpData* store, TErrInfoList& list);
    TErrTrack(const TErrTrack&) = delete;
    TErrTrack& operator=(const TErrTrack&) = delete;
    // Closes an open list file, which writes the index. A failure there cannot be
    // reported from a destructor: callers that must know call CloseListFile first.
    ~TErrTrack();

    // True: entries are written to list files; false: kept in the list (memory mode).
    // A track without a store keeps entries in the list in either mode.
    bool FileMode = true;
    // The current table's field matching text, column layout and metadata, set by the
    // readers after BeginTable (borrowed).
    QString CurrentFieldMatch;
    const TDatasetFieldDefList* CurrentFieldDefs = nullptr;
    const IFieldMetadataList* CurrentMetadata = nullptr;
    // The configuration file the run used: its path and identifier.
    QString ConfigFileName;
    QString ConfigGuid;
    // Called with the message and the kind after every recorded error.
    ErrorCallback OnError;

    TAbsDBDumpData* Store() const { return m_store; }
    TErrInfoList& List() const { return m_list; }
    TErrGroup* CurrentGroup() const { return m_currentGroup; }
    const QString& CurrentSource() const { return m_currentSource; }
    const QString& CurrentDest() const { return m_currentDest; }
    // The entry recorded last. In file mode it is kept here after it was written, with
    // its row detached (the row belongs to the caller).
    const TErrInfo* LastEntry() const { return m_lastEntry; }
    int EntriesInFile() const { return m_entriesInFile; }
    int SumCount() const { return m_sumCount; }
    int FileCount() const { return m_fileCount; }
    int CurrentFile() const { return m_currentFile; }
    const LineList& Index() const { return m_index; }
    bool IsListFileOpen() const { return m_listStream != nullptr; }

    // Clears the current table and names the next one.
    void BeginTable(const QString& sourceName, const QString& destName);
    // Records one error with the row (which stays the caller's). File mode: the group
    // of the current source is written before its first entry (opening a list file
    // when none is open), the entry is written, and the file is closed after 300.
    // Memory mode: the entry is added to the list. Writing failures raise EFileError
    // naming the file; the file is then dropped and the index stays as it was.
    void RecordError(const QString& message, const QString& sql, int errorCode, int dbKind,
                     const IReadDataRecord* record, int kind);
    // RecordError with the exception's message and the error-code hook's code.
    void RecordRecordError(const std::exception& error, const QString& sql, int dbKind,
                           const IReadDataRecord* record, int kind);
    // An entry without row; in file mode the group's DestTableName is not filled in.
    void RecordPlainError(const QString& message, const QString& sql, int errorCode, int dbKind,
                          int kind);
    // RecordPlainError with the exception's message and the error-code hook's code.
    void RecordException(const std::exception& error, const QString& sql, int dbKind, int kind);

    // Ends the open list file (nothing when none is open) and writes the index.
    void CloseListFile();
    // Reads the index of the store's folder "error" and shows list file 1. Raises
    // "%s["%s"] not found!" with "File" and "error\error.errinfo" when it is missing.
    void OpenForViewing();
    // Reads list file n of the index into the list (nothing when the index names none).
    // A missing file raises "%s["%s"] not found!" ("File", the path); a damaged or cut
    // file raises a message naming it, and the list keeps what was read.
    void LoadListFile(int n);
    void ShowFirst();
    void ShowPrior();
    void ShowNext();
    void ShowLast();
    // Writes the list as the current list file again (after an entry's state changed)
    // and reads it back.
    void SaveCurrentFile();

private:
    friend class TErrInfoList;
    // The list frees its groups: nothing may point at them any more.
    void ForgetGroups();
    void ResetCurrentTable();
    void RecordInFile(const QString& message, const QString& sql, int errorCode, int dbKind,
                      const IReadDataRecord* record, int kind, bool fillDestName);
    void RecordInMemory(const QString& message, const QString& sql, int errorCode, int dbKind,
                        const IReadDataRecord* record, int kind);
    void OpenListFile(const TErrGroup* leaveOut);
    QString NextListFileName() const;
    void WriteIndex();
    // Drops the open list file after a writing failure: its entries are lost, the
    // index goes back to the files that are complete.
    void AbandonListFile();
    [[noreturn]] void ThrowWriteFailure(const QString& reason);
    QString ListFilePath(const QString& fileName) const;
    bool IsFileBacked() const { return FileMode && m_store != nullptr; }

    TAbsDBDumpData* m_store;
    TErrInfoList& m_list;
    TErrGroup* m_currentGroup = nullptr;
    QString m_currentSource;
    QString m_currentDest;
    const TErrInfo* m_lastEntry = nullptr;
    std::unique_ptr<TErrInfo> m_lastFileEntry; // file mode: the entry written last
    std::unique_ptr<QSaveFile> m_listStream;
    std::unique_ptr<StreamWriter> m_writer; // over m_listStream; freed before it
    QString m_listFileName;
    int m_entriesInFile = 0;
    int m_sumCount = 0;
    int m_fileCount = 0;
    int m_currentFile = 1;
    LineList m_index;
    // The index and the counts as they were before the open list file was started.
    struct IndexState {
        LineList index;
        int sumCount = 0;
        int fileCount = 0;
    } m_beforeFile;
};

// A set of entries with their groups: the error list the other layers record into.
class TErrInfoList final : public IStreamObject {
public:
    // `store` is borrowed and may be none (a memory-only list).
    explicit TErrInfoList(TAbsDBDumpData* store = nullptr);
    TErrInfoList(const TErrInfoList&) = delete;
    TErrInfoList& operator=(const TErrInfoList&) = delete;
    ~TErrInfoList() override;

    QString ClassName() const override { return QStringLiteral("TErrInfoList"); }

    TErrTrack& Track() const { return *m_track; }

    // The running numbers (from 1 over the whole run) the entries of the current list
    // file start at and may reach; 0 for a new list.
    int FirstNumber = 0;
    int LastNumber = 0;

    // A new entry with these values, added nowhere; a missing group becomes
    // FindOrCreateGroup(groupName) and is handed back in `group`.
    std::unique_ptr<TErrInfo> NewEntry(const QString& message, const QString& groupName,
                                       TErrGroup*& group, const IReadDataRecord* record,
                                       int kind, const QString& sql);
    // NewEntry, appended to its group's entries and to the list.
    TErrInfo& AddEntry(const QString& message, const QString& groupName, TErrGroup*& group,
                       const IReadDataRecord* record, int kind, const QString& sql);
    // The last group named `name` (ignoring case); a new one is appended when none.
    TErrGroup& FindOrCreateGroup(const QString& name);
    TErrGroup* FindGroup(const QString& name) const;
    TErrGroup* FindFirstGroup(const QString& name) const;

    int EntryCount() const { return int(m_entries.size()); }
    // Raise "List index out of bounds (%d)" for an index outside the list.
    TErrInfo& Entries(int index) const;
    int GroupCount() const { return int(m_groups.size()); }
    TErrGroup& Groups(int index) const;
    // Frees all entries and groups.
    void Clear();

    // Frame, version 1, FirstNumber, LastNumber, a list of framed groups and entries
    // (a group before every entry that refers to it), end mark. Loading clears the list
    // first; on an error what was read so far remains.
    void loadFromStream(StreamReader& reader, bool headerRead) override;
    // All groups, then all entries.
    void saveToStream(StreamWriter& writer) const override;

private:
    std::unique_ptr<TErrTrack> m_track;
    std::vector<std::unique_ptr<TErrInfo>> m_entries;
    std::vector<std::unique_ptr<TErrGroup>> m_groups;
};

// Registers the factories of the error entry and the error group for CreateByClassId
// (also done when this unit is loaded; calling it again is harmless).
void RegisterErrorStoreClasses();

} // namespace kelvane
