// Stateless helpers used everywhere: errors raised by number, database-kind codes, the
// data folder and its override, path and folder helpers, zip archives, resource
// extraction, locale text tests and list merging. Re-entrant except the data-folder
// override, which only the options dialog writes (user-interface thread).
#pragma once

#include "QxStringsComponet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QBuffer;

namespace kelvane {

class StreamReader;

// ---- errors raised by number (messages from the "common error" catalogue)
[[noreturn]] void RaiseCodeError(int code, int position);
[[noreturn]] void RaiseCommonError(int code, int position, const QStringList& arguments = {});
// Raises common error 2000 with the text and the value type's display name.
void RaiseDataError(bool condition, const QString& valueTypeName, const QString& text);
// Reads one integer; when it differs from `expected`, raises common error 100 with the
// class name, the expected version and the version read.
void CheckStreamVersion(StreamReader& reader, const QString& className, int expected);

// ---- database kinds
enum class TDBKind : quint16 {
    MySQL = 1,
    Oracle = 2,
    DB2 = 3,
    Access = 4,
    MSSQL = 5,
    PostgreSQL = 6,
    Firebird = 7,
    SQLite = 8,
    Excel = 9,
    Unknown = 255,
    ConvertFieldType = 10000, // pseudo-kind of value-conversion error records
};
int DBKindCode(const QString& name);     // 255 when unknown
QString DBKindName(int code);            // empty for any other code
QString DBKindNameEx(int code);          // 10000 gives "ConvertFieldType"
bool IsValidNameForKind(int kind, const QString& name);

// ---- data folder and paths
// The override when not blank (with one trailing separator); else the per-user data
// location followed by Vantrel/Kelvane/.
QString DataFolder();
const QString& DataFolderOverride();
void SetDataFolderOverride(const QString& folder);
void LoadDataFolderOverride();
void SaveDataFolderOverride();
// Name of the settings value that holds the override: CRC-32 of the program file's
// path (a-z upper-cased, UTF-8) as 8 upper-case hexadecimal digits.
QString DataFolderOverrideValueName(const QString& programPath);
QString ProgramFilePath();
QString DataSubFolder(const QString& name, const QString& file = QString());
QString DataSubFolderStamped(const QString& name, const QString& file = QString());
// WithTrailingSeparator(folder) + the current time as "yyyy-MM-dd@hh_mm" + separator.
QString TimeStampedFolder(const QString& folder);
// Like TimeStampedFolder, but when that folder already exists appends -2, -3, ... so
// that two runs within one minute keep apart.
QString UniqueTimeStampedFolder(const QString& folder);
// Removes every trailing "\" and "/" (on every platform).
QString TrimTrailingSeparators(const QString& path);
// TrimTrailingSeparators, then one native separator ("/" here, "\" on Windows).
QString WithTrailingSeparator(const QString& path);
// Creates every missing folder of the file path's folder part (a path ending with a
// separator names a folder); true when that folder exists at the end.
bool ForceFolders(const QString& filePath);
// Appends every file of the folder, then depth-first the files of each sub-folder.
// Names are full native paths, or with `relative` paths relative to the folder joined
// with "\" on every platform: that is the stored form (zip entry names, index files),
// so a caller that opens such a file converts the separators first. Symbolic links
// are not listed and not followed, so the list stays inside the folder's own tree.
void ListFiles(const QString& folder, QStringList& files, bool relative);
// Deletes everything inside the folder; the folder itself stays; nothing for a blank
// path. A symbolic link is deleted itself, never what it points to. Raises EFileError
// naming the first file or folder that cannot be deleted.
void DeleteFolderContents(const QString& folder);
// False for a blank path, a path that is no existing folder, a drive root ("C:\",
// "C:") or "\". Outside Windows also false for "/", the home folder, the data folder
// itself and every folder that is not inside the data folder.
bool IsDeletableFolder(const QString& path);

// ---- zip archives (entry names written with "\", read with either separator)
// Answers of ZipFolder and UnzipTo.
constexpr int kZipDone = 0;
constexpr int kZipFolderMissing = -1;  // ZipFolder: the folder does not exist
constexpr int kZipFileExists = -2;     // ZipFolder: the zip file exists (left untouched)
constexpr int kZipNothing = -3;        // no file zipped / no file extracted
constexpr int kZipUnsafeArchive = -4;  // UnzipTo: archive refused, see UnzipTo
// Upper bound of the bytes one UnzipTo may write (guards against zip bombs).
constexpr qint64 kMaxUnzipBytes = qint64(64) * 1024 * 1024 * 1024;
// Upper bound of one entry read into memory by ReadZipEntry.
constexpr qint64 kMaxZipEntryInMemory = qint64(1) * 1024 * 1024 * 1024;

// Zips every file of ListFiles(folder) under its relative name ("\" separators,
// UTF-8, deflate). Raises EFileError naming the zip file when it cannot be written.
int ZipFolder(const QString& folder, const QString& zipFile);
// Extracts every entry into the folder (created when missing), re-creating sub-folders
// and overwriting files; either separator is accepted in entry names. kZipNothing when
// the zip file is missing or holds no file. kZipUnsafeArchive, with nothing extracted,
// when an entry's name is absolute, starts with a drive letter or has a ".." component,
// when an entry is a symbolic link, when an entry would be written through a symbolic
// link that exists inside the folder, or when the declared sizes exceed kMaxUnzipBytes;
// also when an entry yields more or fewer bytes than it declares, in which case the
// files this call wrote are removed again. Raises EFileError for an archive that
// cannot be read (naming the zip file and the entry) or a file that cannot be written.
int UnzipTo(const QString& folder, const QString& zipFile);
// Entry names compared ignoring case, "\" and "/" alike. False when the file is
// missing or is not a readable zip archive.
bool ZipContains(const QString& zipFile, const QString& entryName);
// The entry's uncompressed bytes; none when ZipContains is false. Raises EFileError
// when the entry is damaged or larger than kMaxZipEntryInMemory.
std::optional<QByteArray> ReadZipEntry(const QString& zipFile, const QString& entryName);

// ---- CRC-32 (IEEE 802.3, as zip uses)
quint32 Crc32(const QByteArray& bytes);

// ---- resources
// Writes the Qt resource ":/<resourceName>" to the folder's file (replacing it) and
// answers its size; 0 when the resource is missing or the file cannot be written.
qint64 ExtractResourceToFile(const QString& resourceName, const QString& folder,
                             const QString& fileName);

// ---- text tests under the current locale (QLocale()): numbers without group
// separators; dates in the locale's short or long form (the short one also with a
// four-digit year) or as yyyy-MM-dd; times in the locale's forms, with or without
// seconds and AM/PM, or as HH:mm[:ss]; a date-time is a date, a time, or both joined
// by a blank. Leading and trailing blanks are ignored.
bool IsFloatText(const QString& text);
// A number (IsFloatText) or "True"/"False" in any letter case.
bool IsBoolText(const QString& text);
bool IsDateText(const QString& text);
bool IsTimeText(const QString& text);
bool IsDateTimeText(const QString& text);

// ---- lists and stores
// None when both are none; else a copy of base with every overlay line that holds "="
// written over it by name (an empty overlay value removes the name).
std::unique_ptr<LineList> MergeLists(const LineList* base, const LineList* overlay);
// The section's whole text; when blank, the text of the section "Default" (empty when
// that is missing too) and *usedDefault is set.
QString SectionTextOrDefault(const TQxStringsComponet& store, const QString& section,
                             bool* usedDefault = nullptr);
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in upper case; empty when none can be made.
QString NewGuidText();

} // namespace kelvane
