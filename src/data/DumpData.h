// The dump data store: the working folder of one run. An export writes its files there
// before they are packed into the dump file, an import unpacks a dump file there, and
// the error store of every run keeps its files in its folder "error". Users of a store
// never build paths: they name a file by a folder name inside the store and a file
// name ("/" and "\" both separate levels in either) and receive a stream.
//
// TAbsDBDumpData is the abstract store; TFilePathDBDumpData implements it on a folder
// of the file system and packs and unpacks that folder as a zip archive. A store owns
// only its folder path; the streams it hands out belong to the caller, and the folder
// and its files stay on disk after the store is freed. A store is used by one thread
// at a time (the thread that runs the operation); it has no locking.
#pragma once

#include <QIODevice>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvane {

class TAbsDBDumpData {
public:
    virtual ~TAbsDBDumpData() = default;

    // A new, empty file open for writing (an existing one is replaced); missing folders
    // are created.
    virtual std::unique_ptr<QIODevice> CreateEntry(const QString& folderName,
                                                   const QString& fileName) = 0;
    // The file open for reading, or none when it does not exist.
    virtual std::unique_ptr<QIODevice> OpenEntry(const QString& folderName,
                                                 const QString& fileName) = 0;
    virtual bool EntryExists(const QString& folderName, const QString& fileName) const = 0;
    // The paths of all files of the store relative to its folder, with "\" between
    // levels; none when listing fails.
    virtual std::optional<QStringList> ListEntries() const = 0;
    virtual void SaveToZip(const QString& zipName) = 0;
    virtual void SetFolder(const QString& path) = 0;
    virtual void LoadFromZip(const QString& zipName) = 0;
    virtual QString GetFolder() const = 0;

    // A file written to a temporary file and put in place by commit(): until then the
    // previous file (or none) stays as it was, so a stopped process never leaves half
    // a file under the name. Missing folders are created.
    virtual std::unique_ptr<QSaveFile> CreateEntryAtomic(const QString& folderName,
                                                         const QString& fileName) = 0;
    // The full path of an entry (for messages and for callers that need the file).
    virtual QString EntryPath(const QString& folderName, const QString& fileName) const = 0;
};

class TFilePathDBDumpData final : public TAbsDBDumpData {
public:
    // The folder is the data folder followed by Export, a separator, the current local
    // time as "yyyy-MM-dd@hh_mm" and a separator; when that folder exists already a
    // suffix -2, -3, ... keeps this run apart. The folder is created by the first file
    // written, and if another run took the name meanwhile, a free name is chosen then.
    TFilePathDBDumpData();
    TFilePathDBDumpData(const TFilePathDBDumpData&) = delete;
    TFilePathDBDumpData& operator=(const TFilePathDBDumpData&) = delete;

    // When the file exists it is deleted, else its missing folders are created; then
    // the empty file is opened for writing. Raises EFileError naming the file.
    std::unique_ptr<QIODevice> CreateEntry(const QString& folderName,
                                           const QString& fileName) override;
    // CheckFolder first; none when the file does not exist; EFileError naming the file
    // when it exists but cannot be opened.
    std::unique_ptr<QIODevice> OpenEntry(const QString& folderName,
                                         const QString& fileName) override;
    // Does not check the store folder.
    bool EntryExists(const QString& folderName, const QString& fileName) const override;
    // The files of the folder, then depth-first those of each sub-folder; symbolic links
    // are not listed. None when the folder does not exist.
    std::optional<QStringList> ListEntries() const override;
    // Packs every file below the folder under its relative path ("\" separators).
    // Raises "Zip path error,errorCode=%d,path=%s,zipName=%s" with -1 (folder missing),
    // -2 (the zip file exists; it is left untouched) or -3 (nothing to pack).
    void SaveToZip(const QString& zipName) override;
    // Folder := path (a separator is appended when missing); then CheckFolder.
    void SetFolder(const QString& path) override;
    // Unpacks a dump file into the data folder's Export\<dump name>\, emptying that
    // folder first. Raises "%s["%s"] not found!" ("Import file") for a missing dump;
    // refuses, before anything is deleted, a dump whose name without extension does
    // not name a folder inside Export (empty, ".", "..", separators, a drive, a
    // symbolic link); raises a message naming the dump when the archive is refused
    // (an entry with an absolute path, a drive letter or a ".." component, a symbolic
    // link, an entry written through a link, sizes that do not match); then
    // CheckFolder.
    void LoadFromZip(const QString& zipName) override;
    QString GetFolder() const override { return m_folder; }

    std::unique_ptr<QSaveFile> CreateEntryAtomic(const QString& folderName,
                                                 const QString& fileName) override;
    // Folder, then the folder name without trailing separators, one separator and the
    // file name, with every "/" and "\" of the two names turned into the native
    // separator. Raises EFileError for a name with a ".." component, which would reach
    // outside the store.
    QString EntryPath(const QString& folderName, const QString& fileName) const override;

    // The folder is not blank and exists as a folder.
    bool IsUsable() const;
    // Raises the text "Error_PathError" of the section "global" (English: Invalid path
    // "%s") with the folder when the store is not usable.
    void CheckFolder() const;

private:
    // Creates the default folder on the first write, choosing a free name when another
    // store took it since this one was constructed.
    void ClaimFolder();

    QString m_folder;
    bool m_defaultFolder = true; // still the constructor's time-stamped folder
    bool m_claimed = false;      // this store created (or was given) its folder
};

// The text "Error_PathError" of the section "global" formatted with the path.
QString InvalidPathMessage(const QString& path);

} // namespace kelvane
