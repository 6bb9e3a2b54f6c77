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
QString TimeStampedFolder(const QString& folder);
// Like TimeStampedFolder, but when that folder already exists appends -2, -3, ... so
// that two runs within one minute keep apart.
QString UniqueTimeStampedFolder(const QString& folder);
QString TrimTrailingSeparators(const QString& path);
QString WithTrailingSeparator(const QString& path);
bool ForceFolders(const QString& filePath);
void ListFiles(const QString& folder, QStringList& files, bool relative);
void DeleteFolderContents(const QString& folder);
bool IsDeletableFolder(const QString& path);

// ---- zip archives (entry names written with "\", read with either separator)
int ZipFolder(const QString& folder, const QString& zipFile);
int UnzipTo(const QString& folder, const QString& zipFile);
bool ZipContains(const QString& zipFile, const QString& entryName);
std::optional<QByteArray> ReadZipEntry(const QString& zipFile, const QString& entryName);

// ---- CRC-32 (IEEE 802.3, as zip uses)
quint32 Crc32(const QByteArray& bytes);

// ---- resources
qint64 ExtractResourceToFile(const QString& resourceName, const QString& folder,
                             const QString& fileName);

// ---- text tests under the current locale
bool IsFloatText(const QString& text);
bool IsBoolText(const QString& text);
bool IsDateText(const QString& text);
bool IsTimeText(const QString& text);
bool IsDateTimeText(const QString& text);

// ---- lists and stores
std::unique_ptr<LineList> MergeLists(const LineList* base, const LineList* overlay);
QString SectionTextOrDefault(const TQxStringsComponet& store, const QString& section,
                             bool* usedDefault = nullptr);
QString NewGuidText();

} // namespace kelvane
