#include "CommonUtils_Unit.h"

#include "ComponentStream.h"
#include "Exceptions.h"
#include "TStringResourceManager.h"
#include "TextHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace kelvane {

namespace {

// ---------------------------------------------------------------- kinds

struct KindName {
    int code;
    const char* name;
};

// The kind names key every per-kind table; the codes are stored in configuration files.
constexpr KindName kKindNames[] = {
    {1, "MySQL"},      {2, "Oracle"},   {3, "DB2"},    {4, "Access"}, {5, "MSSQL"},
    {6, "PostgreSQL"}, {7, "Firebird"}, {8, "SQLite"}, {9, "Excel"},
};
constexpr int kUnknownKind = 255;
constexpr int kOracleKind = 2;
constexpr int kConvertFieldTypeKind = 10000;
constexpr qsizetype kOracleMaxNameLength = 30;

// ---------------------------------------------------------------- data folder

const QString kCompanyName = QStringLiteral("Vantrel");
const QString kProductName = QStringLiteral("Kelvane");
// The settings group that holds the override values, one per program installation.
const QString kOverrideKey = QStringLiteral("SOFTWARE/Vantrel/Kelvane/");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd@hh_mm");

QString& overrideFolder()
{
    static QString folder;
    return folder;
}

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

// ---------------------------------------------------------------- files

QString nativeSeparator()
{
    return QString(QDir::separator());
}

// A symbolic link (or on Windows a junction): never followed by the folder helpers.
bool isLink(const QFileInfo& info)
{
    return info.isSymbolicLink() || info.isJunction();
}

struct ListedFile {
    QString fullPath; // native separators
    QString relative; // "\" between levels
};

void collectFiles(const QString& folder, const QString& relativePrefix,
                  std::vector<ListedFile>& out)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::NoSort);
    std::vector<QFileInfo> subFolders;
    for (const QFileInfo& entry : entries) {
        if (isLink(entry))
            continue;
        if (entry.isDir())
            subFolders.push_back(entry);
        else if (entry.isFile())
            out.push_back({QDir::toNativeSeparators(entry.filePath()),
                           relativePrefix + entry.fileName()});
    }
    for (const QFileInfo& sub : subFolders)
        collectFiles(sub.filePath(), relativePrefix + sub.fileName() + u'\\', out);
}

[[noreturn]] void throwCannotDelete(const QString& path, const QString& reason)
{
    throw EFileError(QStringLiteral("Cannot delete \"%1\". %2")
                         .arg(QDir::toNativeSeparators(path), reason));
}

// ---------------------------------------------------------------- zip

// File format: the upper 16 bits of a Unix-made entry's external attributes are its
// st_mode; these are the file-type bits and the symbolic-link type.
constexpr quint32 kUnixFileTypeMask = 0170000;
constexpr quint32 kUnixSymbolicLink = 0120000;
constexpr qint64 kZipChunk = 64 * 1024;
// Deflate level of written entries: zlib's own default, that of gzip -6. (libzip's
// default for ZIP_CM_DEFLATE is the slowest level, 9, for a few percent less.)
constexpr zip_uint32_t kZipDeflateLevel = 6;
// Files from this size on are deflated in parallel by ZipFolder.
constexpr qint64 kParallelZipMinBytes = 256 * 1024;

struct ZipArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDiscard>;

struct ZipEntryClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryClose>;

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Opens an existing archive for reading; null with the reason when it cannot be read.
ZipArchive openForReading(const QString& zipFile, QString* reason)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &code);
    if (!archive && reason)
        *reason = zipErrorText(code);
    return ZipArchive(archive);
}

QString entryNameAt(zip_t* archive, zip_uint64_t index)
{
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

// Entry names are compared ignoring case, with "\" and "/" alike.
QString comparableEntryName(const QString& name)
{
    QString out = name;
    out.replace(u'\\', u'/');
    return out;
}

std::optional<zip_uint64_t> findEntry(zip_t* archive, const QString& entryName)
{
    const QString wanted = comparableEntryName(entryName);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (comparableEntryName(entryNameAt(archive, zip_uint64_t(i)))
                .compare(wanted, Qt::CaseInsensitive) == 0)
            return zip_uint64_t(i);
    }
    return std::nullopt;
}

[[noreturn]] void throwDamagedEntry(const QString& zipFile, const QString& entry,
                                    const QString& reason)
{
    throw EFileError(QStringLiteral("Cannot read the entry \"%1\" of the zip file \"%2\". %3")
                         .arg(entry, QDir::toNativeSeparators(zipFile), reason));
}

bool isDotsOnly(const QString& component)
{
    // ".." climbs a level; Windows also drops trailing dots and blanks, so "..." and
    // ".. " would climb there too.
    if (component.count(u'.') < 2)
        return false;
    for (QChar c : component)
        if (c != u'.' && c != u' ')
            return false;
    return true;
}

bool startsWithDriveLetter(const QString& text)
{
    return text.size() >= 2 && text.at(1) == u':' &&
           ((text.at(0) >= u'A' && text.at(0) <= u'Z') ||
            (text.at(0) >= u'a' && text.at(0) <= u'z'));
}

// The folder names of an entry below the target folder; none when the name could
// reach outside it (absolute, drive letter, "..").
std::optional<QStringList> safeEntryComponents(const QString& name)
{
    if (name.isEmpty() || isSeparator(name.at(0)))
        return std::nullopt;
    QStringList components;
    for (const QString& part : name.split(QRegularExpression(QStringLiteral("[\\\\/]")),
                                          Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (isDotsOnly(part) || startsWithDriveLetter(part))
            return std::nullopt;
        components.append(part);
    }
    return components;
}

bool isSymbolicLinkEntry(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys != ZIP_OPSYS_UNIX && opsys != ZIP_OPSYS_OS_X)
        return false;
    return ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

// True when some existing part of root/components is a symbolic link: writing there
// would land wherever the link points.
bool passesThroughLink(const QString& root, const QStringList& components)
{
    QString path = root;
    for (const QString& part : components) {
        path += u'/' + part;
        const QFileInfo info(path);
        if (isLink(info))
            return true;
        if (!info.exists())
            return false;
    }
    return false;
}

struct PlannedEntry {
    zip_uint64_t index = 0;
    QString name;
    QString target;
    QStringList components;
    bool isFolder = false;
    quint64 size = 0;
};

// Removes the files one extraction wrote when the archive turns out to be refused.
class WrittenFiles {
public:
    void add(const QString& path) { m_paths.append(path); }
    void removeAll()
    {
        for (const QString& path : std::as_const(m_paths))
            QFile::remove(path);
        m_paths.clear();
    }

private:
    QStringList m_paths;
};

// ---------------------------------------------------------------- text tests

QLocale numberLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    return locale;
}

// The ISO forms are accepted under every locale: some (the C locale among them) have
// no all-digit short date, and a log or a file name shows times in this form.
const QString kIsoDate = QStringLiteral("yyyy-MM-dd");
const QString kIsoTimes[] = {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")};

// The locale's short and long date formats, and the short one with a four-digit year
// (users type the full year where the short form shows two digits).
QStringList dateFormats(const QLocale& locale)
{
    QStringList formats;
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    formats << shortFormat << locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    if (shortFormat.contains(twoDigitYear)) {
        QString fullYear = shortFormat;
        fullYear.replace(twoDigitYear, QStringLiteral("yyyy"));
        formats << fullYear;
    }
    formats << kIsoDate;
    formats.removeDuplicates();
    return formats;
}

// The locale's short and long time formats (the long one without its time zone), the
// short one with seconds added when it has none, and each of them without its AM/PM
// marker (a 24-hour time is a time in every locale).
QStringList timeFormats(const QLocale& locale)
{
    QStringList formats;
    const QString shortFormat = locale.timeFormat(QLocale::ShortFormat);
    formats << shortFormat;
    QString longFormat = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    longFormat.remove(zone);
    formats << longFormat.trimmed();
    const qsizetype minutes = shortFormat.indexOf(QStringLiteral("mm"));
    if (!shortFormat.contains(u's') && minutes > 0 && !shortFormat.at(minutes - 1).isLetter()) {
        QString withSeconds = shortFormat;
        withSeconds.insert(minutes + 2, shortFormat.at(minutes - 1) + QStringLiteral("ss"));
        formats << withSeconds;
    }
    static const QRegularExpression marker(QStringLiteral("\\s*(AP|ap|A|a)"));
    const qsizetype localeForms = formats.size();
    for (qsizetype i = 0; i < localeForms; ++i) {
        if (formats.at(i).contains(marker)) {
            QString twentyFour = formats.at(i);
            twentyFour.remove(marker);
            formats << twentyFour.trimmed();
        }
    }
    for (const QString& iso : kIsoTimes)
        formats << iso;
    formats.removeDuplicates();
    return formats;
}

bool parsesAsDate(const QLocale& locale, const QString& text)
{
    for (const QString& format : dateFormats(locale))
        if (locale.toDate(text, format).isValid())
            return true;
    return false;
}

bool parsesAsTime(const QLocale& locale, const QString& text)
{
    for (const QString& format : timeFormats(locale))
        if (locale.toTime(text, format).isValid())
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- errors

void RaiseCodeError(int code, int position)
{
    throw ECommonError(QStringLiteral("Common error,errorcode=%1 position=%2")
                           .arg(code)
                           .arg(position));
}

void RaiseCommonError(int code, int position, const QStringList& arguments)
{
    // Without the catalogue (or for a number it does not know) the code-only message
    // still tells which error it was; an empty message would tell nothing.
    if (HasCommonErrorTextHook()) {
        const QString pattern = HookedCommonErrorText(code);
        if (!pattern.isEmpty())
            throw ECommonError(FormatText(pattern, arguments));
    }
    RaiseCodeError(code, position);
}

void RaiseDataError(bool condition, const QString& valueTypeName, const QString& text)
{
    if (condition)
        RaiseCommonError(2000, 1, {text, DataTypeText(valueTypeName)});
}

void CheckStreamVersion(StreamReader& reader, const QString& className, int expected)
{
    const qint32 version = reader.readInteger();
    if (version != expected)
        RaiseCommonError(100, 1, {className, QString::number(expected), QString::number(version)});
}

// ---------------------------------------------------------------- kinds

int DBKindCode(const QString& name)
{
    for (const KindName& kind : kKindNames)
        if (name.compare(QLatin1String(kind.name), Qt::CaseInsensitive) == 0)
            return kind.code;
    return kUnknownKind;
}

QString DBKindName(int code)
{
    for (const KindName& kind : kKindNames)
        if (kind.code == code)
            return QString::fromLatin1(kind.name);
    return QString();
}

QString DBKindNameEx(int code)
{
    if (code == kConvertFieldTypeKind)
        return QStringLiteral("ConvertFieldType");
    return DBKindName(code);
}

bool IsValidNameForKind(int kind, const QString& name)
{
    return kind != kOracleKind || name.size() <= kOracleMaxNameLength;
}

// ---------------------------------------------------------------- data folder

QString ProgramFilePath()
{
    if (!QCoreApplication::instance())
        return QString();
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QString DataFolder()
{
    const QString& folder = overrideFolder();
    if (!IsBlank(folder))
        return WithTrailingSeparator(folder);
#if defined(Q_OS_WIN)
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return WithTrailingSeparator(appData) + kCompanyName + u'\\' + kProductName + u'\\';
#else
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        return WithTrailingSeparator(dataHome) + kCompanyName + u'/' + kProductName + u'/';
#endif
    return WithTrailingSeparator(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

const QString& DataFolderOverride()
{
    return overrideFolder();
}

void SetDataFolderOverride(const QString& folder)
{
    overrideFolder() = folder;
}

QString DataFolderOverrideValueName(const QString& programPath)
{
    return QStringLiteral("%1")
        .arg(Crc32(AsciiUpper(programPath).toUtf8()), 8, 16, QLatin1Char('0'))
        .toUpper();
}

// On Windows the override lives in the documented registry key; elsewhere in the
// settings file of the organisation and product, under the same key path.
void LoadDataFolderOverride()
{
    const QString valueName = DataFolderOverrideValueName(ProgramFilePath());
#if defined(Q_OS_WIN)
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Kelvane"),
                       QSettings::NativeFormat);
    overrideFolder() = settings.value(valueName).toString();
#else
    QSettings settings(kCompanyName, kProductName);
    overrideFolder() = settings.value(kOverrideKey + valueName).toString();
#endif
}

void SaveDataFolderOverride()
{
    const QString valueName = DataFolderOverrideValueName(ProgramFilePath());
#if defined(Q_OS_WIN)
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Kelvane"),
                       QSettings::NativeFormat);
    const QString key = valueName;
#else
    QSettings settings(kCompanyName, kProductName);
    const QString key = kOverrideKey + valueName;
#endif
    if (IsBlank(overrideFolder()))
        settings.remove(key);
    else
        settings.setValue(key, overrideFolder());
    settings.sync();
}

QString DataSubFolder(const QString& name, const QString& file)
{
    return WithTrailingSeparator(DataFolder() + name) + file;
}

QString DataSubFolderStamped(const QString& name, const QString& file)
{
    return TimeStampedFolder(DataFolder() + name) + file;
}

QString TimeStampedFolder(const QString& folder)
{
    // The C locale keeps the digits ASCII whatever the user's settings.
    return WithTrailingSeparator(folder) +
           QLocale::c().toString(QDateTime::currentDateTime(), kStampFormat) + nativeSeparator();
}

QString UniqueTimeStampedFolder(const QString& folder)
{
    const QString stamped = TrimTrailingSeparators(TimeStampedFolder(folder));
    QString candidate = stamped;
    for (int suffix = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++suffix)
        candidate = stamped + u'-' + QString::number(suffix);
    return candidate + nativeSeparator();
}

// ---------------------------------------------------------------- paths

QString TrimTrailingSeparators(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    return path.left(end);
}

QString WithTrailingSeparator(const QString& path)
{
    return TrimTrailingSeparators(path) + nativeSeparator();
}

bool ForceFolders(const QString& filePath)
{
    const QString path = QDir::fromNativeSeparators(filePath);
    const qsizetype lastSeparator = path.lastIndexOf(u'/');
    if (lastSeparator < 0)
        return true; // a bare file name lives in the current folder
    const QString folder = path.left(lastSeparator + 1);
    if (QFileInfo(folder).isDir())
        return true;
    // mkpath walks from the root downwards and creates each missing level.
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

void ListFiles(const QString& folder, QStringList& files, bool relative)
{
    if (IsBlank(folder) || !QFileInfo(folder).isDir())
        return;
    std::vector<ListedFile> listed;
    collectFiles(folder, QString(), listed);
    for (const ListedFile& file : listed)
        files.append(relative ? file.relative : file.fullPath);
}

void DeleteFolderContents(const QString& folder)
{
    if (IsBlank(folder))
        return;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::NoSort);
    std::vector<QFileInfo> subFolders;
    for (const QFileInfo& entry : entries) {
        // A link goes like a file: removing it never touches what it points to.
        if (isLink(entry) || !entry.isDir()) {
            QFile file(entry.filePath());
            if (!file.remove())
                throwCannotDelete(entry.filePath(), file.errorString());
        } else {
            subFolders.push_back(entry);
        }
    }
    for (const QFileInfo& sub : subFolders) {
        if (IsBlank(sub.fileName()))
            continue;
        DeleteFolderContents(sub.filePath());
        if (!QDir().rmdir(sub.filePath()))
            throwCannotDelete(sub.filePath(), QStringLiteral("The folder could not be removed."));
    }
}

bool IsDeletableFolder(const QString& path)
{
    if (IsBlank(path))
        return false;
    if (path.endsWith(QStringLiteral(":\\")) || path.endsWith(u':') || path == QStringLiteral("\\"))
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
#if !defined(Q_OS_WIN)
    // Here a wrong folder costs more than a drive root: only working folders inside the
    // data folder may be emptied.
    const QString folder = info.canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QString data = QFileInfo(DataFolder()).canonicalFilePath();
    if (folder.isEmpty() || folder == QStringLiteral("/") || data.isEmpty())
        return false;
    if (!home.isEmpty() && (folder == home || home.startsWith(folder + u'/')))
        return false;
    if (!folder.startsWith(data + u'/'))
        return false;
#endif
    return true;
}

// ---------------------------------------------------------------- zip

namespace {

// Compresses one file into the single-entry archive `tempZip`, under the entry name it
// gets in the final archive. Answers the reason when it fails, empty on success. Runs on
// a worker thread: it touches nothing but its own archive.
QString compressIntoTemporaryArchive(const ListedFile& file, const QString& tempZip)
{
    int code = 0;
    ZipArchive archive(zip_open(QFile::encodeName(tempZip).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!archive)
        return zipErrorText(code);
    zip_source_t* source =
        zip_source_file(archive.get(), QFile::encodeName(file.fullPath).constData(), 0, -1);
    if (!source)
        return QString::fromUtf8(zip_strerror(archive.get()));
    const zip_int64_t index =
        zip_file_add(archive.get(), file.relative.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return QString::fromUtf8(zip_strerror(archive.get()));
    }
    if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE,
                                 kZipDeflateLevel) != 0 ||
        zip_close(archive.get()) != 0)
        return QString::fromUtf8(zip_strerror(archive.get()));
    archive.release();
    return QString();
}

} // namespace

int ZipFolder(const QString& folder, const QString& zipFile)
{
    if (IsBlank(folder) || !QFileInfo(folder).isDir())
        return kZipFolderMissing;
    const QFileInfo zipInfo(zipFile);
    if (zipInfo.exists() || zipInfo.isSymLink())
        return kZipFileExists;
    std::vector<ListedFile> listed;
    collectFiles(folder, QString(), listed);
    if (listed.empty())
        return kZipNothing;

    if (!ForceFolders(zipFile))
        throw EFileError(QStringLiteral("Cannot create the folder of the zip file \"%1\".")
                             .arg(QDir::toNativeSeparators(zipFile)));

    // Deflating is what takes the time. Large files are deflated in parallel, each into a
    // temporary single-entry archive beside the zip file; the final archive then copies
    // their compressed data as it is (libzip does not recompress an entry taken whole from
    // another archive with the same method). Small files are not worth a temporary archive.
    std::vector<size_t> large;
    for (size_t i = 0; i < listed.size(); ++i)
        if (QFileInfo(listed[i].fullPath).size() >= kParallelZipMinBytes)
            large.push_back(i);
    const int workers = int(std::min<size_t>(large.size(),
                                             std::max(1u, std::thread::hardware_concurrency())));
    std::optional<QTemporaryDir> temporary;
    std::vector<QString> tempZips(listed.size());
    if (workers > 1) {
        temporary.emplace(QFileInfo(zipFile).absolutePath() + QStringLiteral("/.kelvane-zip-XXXXXX"));
        if (!temporary->isValid())
            temporary.reset(); // no room for temporary archives: the archive deflates alone
    }
    if (temporary) {
        std::vector<QString> reasons(listed.size());
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t k = next++; k < large.size(); k = next++) {
                const size_t i = large[k];
                const QString tempZip = temporary->filePath(QString::number(i) + QStringLiteral(".zip"));
                reasons[i] = compressIntoTemporaryArchive(listed[i], tempZip);
                if (reasons[i].isEmpty())
                    tempZips[i] = tempZip;
            }
        };
        std::vector<std::thread> threads;
        threads.reserve(size_t(workers));
        for (int t = 0; t < workers; ++t)
            threads.emplace_back(work);
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = 0; i < listed.size(); ++i)
            if (!reasons[i].isEmpty())
                throw EFileError(QStringLiteral("Cannot write the zip file \"%1\" (%2). %3")
                                     .arg(QDir::toNativeSeparators(zipFile), listed[i].fullPath,
                                          reasons[i]));
    }

    // The temporary archives are read when the final one is closed: they stay open until
    // then, and outlive it (declared before it) when it is discarded after a failure.
    std::vector<ZipArchive> sources;
    int code = 0;
    ZipArchive archive(
        zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!archive)
        throw EFileError(QStringLiteral("Cannot create the zip file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(zipFile), zipErrorText(code)));
    const auto failure = [&](const QString& what) {
        return EFileError(QStringLiteral("Cannot write the zip file \"%1\" (%2). %3")
                              .arg(QDir::toNativeSeparators(zipFile), what,
                                   QString::fromUtf8(zip_strerror(archive.get()))));
    };
    for (size_t i = 0; i < listed.size(); ++i) {
        const ListedFile& file = listed[i];
        zip_source_t* source = nullptr;
        bool deflated = false;
        if (!tempZips[i].isEmpty()) {
            ZipArchive part(zip_open(QFile::encodeName(tempZips[i]).constData(), ZIP_RDONLY, &code));
            if (!part)
                throw EFileError(QStringLiteral("Cannot write the zip file \"%1\" (%2). %3")
                                     .arg(QDir::toNativeSeparators(zipFile), file.fullPath,
                                          zipErrorText(code)));
            source = zip_source_zip(archive.get(), part.get(), 0, 0, 0, -1);
            sources.push_back(std::move(part));
            deflated = true;
        } else {
            // The data is read when the archive is closed, one file at a time.
            source = zip_source_file(archive.get(), QFile::encodeName(file.fullPath).constData(), 0, -1);
        }
        if (!source)
            throw failure(file.fullPath);
        const zip_int64_t index = zip_file_add(archive.get(), file.relative.toUtf8().constData(),
                                               source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw failure(file.relative);
        }
        if (!deflated && zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE,
                                                  kZipDeflateLevel) != 0)
            throw failure(file.relative);
    }
    // libzip writes a temporary file and renames it at close, so a failure leaves no
    // half-written archive behind.
    if (zip_close(archive.get()) != 0)
        throw failure(QStringLiteral("closing"));
    archive.release();
    return kZipDone;
}

int UnzipTo(const QString& folder, const QString& zipFile)
{
    if (IsBlank(zipFile) || !QFileInfo(zipFile).isFile())
        return kZipNothing;
    QString reason;
    ZipArchive archive = openForReading(zipFile, &reason);
    if (!archive)
        throw EFileError(QStringLiteral("Cannot read the zip file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(zipFile), reason));

    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString rootPrefix = root.endsWith(u'/') ? root : root + u'/';

    // Every entry is checked before anything is written, so a refused archive leaves
    // the folder as it was.
    std::vector<PlannedEntry> plan;
    quint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        PlannedEntry entry;
        entry.index = zip_uint64_t(i);
        entry.name = entryNameAt(archive.get(), entry.index);
        const std::optional<QStringList> components = safeEntryComponents(entry.name);
        if (!components || isSymbolicLinkEntry(archive.get(), entry.index))
            return kZipUnsafeArchive;
        entry.components = *components;
        entry.isFolder = isSeparator(entry.name.back());
        if (entry.components.isEmpty()) {
            if (entry.isFolder)
                continue; // the target folder itself
            return kZipUnsafeArchive;
        }
        entry.target = root + u'/' + entry.components.join(u'/');
        if (!QDir::cleanPath(entry.target).startsWith(rootPrefix) ||
            passesThroughLink(root, entry.components))
            return kZipUnsafeArchive;
        if (!entry.isFolder) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive.get(), entry.index, 0, &stat) != 0 ||
                !(stat.valid & ZIP_STAT_SIZE))
                throwDamagedEntry(zipFile, entry.name,
                                  QString::fromUtf8(zip_strerror(archive.get())));
            entry.size = stat.size;
            total += stat.size;
            if (stat.size > quint64(kMaxUnzipBytes) || total > quint64(kMaxUnzipBytes))
                return kZipUnsafeArchive;
        }
        plan.push_back(std::move(entry));
    }

    if (!QDir().mkpath(root))
        throw EFileError(QStringLiteral("Cannot create the folder \"%1\".")
                             .arg(QDir::toNativeSeparators(root)));
    WrittenFiles written;
    int extracted = 0;
    QByteArray chunk(kZipChunk, Qt::Uninitialized);
    for (const PlannedEntry& entry : plan) {
        if (passesThroughLink(root, entry.components)) {
            written.removeAll();
            return kZipUnsafeArchive;
        }
        const QString folderToCreate =
            entry.isFolder ? entry.target : QFileInfo(entry.target).path();
        if (!QDir().mkpath(folderToCreate) || !QFileInfo(folderToCreate).isDir())
            throw EFileError(QStringLiteral("Cannot create the folder \"%1\" for the entry "
                                            "\"%2\" of the zip file \"%3\".")
                                 .arg(QDir::toNativeSeparators(folderToCreate), entry.name,
                                      QDir::toNativeSeparators(zipFile)));
        if (entry.isFolder)
            continue;

        ZipEntry data(zip_fopen_index(archive.get(), entry.index, 0));
        if (!data)
            throwDamagedEntry(zipFile, entry.name, QString::fromUtf8(zip_strerror(archive.get())));
        QFile out(entry.target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFileError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(entry.target), out.errorString()));
        written.add(entry.target);
        quint64 done = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(data.get(), chunk.data(), zip_uint64_t(chunk.size()));
            if (got < 0) {
                const QString why = QString::fromUtf8(zip_file_strerror(data.get()));
                out.close();
                QFile::remove(entry.target);
                throwDamagedEntry(zipFile, entry.name, why);
            }
            if (got == 0)
                break;
            done += quint64(got);
            // An entry that yields more than it declares is a zip bomb in disguise.
            if (done > entry.size) {
                out.close();
                written.removeAll();
                return kZipUnsafeArchive;
            }
            if (out.write(chunk.constData(), got) != got) {
                const QString why = out.errorString();
                out.close();
                QFile::remove(entry.target);
                throw EFileError(QStringLiteral("Cannot write file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(entry.target), why));
            }
        }
        out.close();
        const int closeCode = zip_fclose(data.release());
        if (closeCode != 0) {
            QFile::remove(entry.target);
            throwDamagedEntry(zipFile, entry.name, zipErrorText(closeCode));
        }
        if (done != entry.size) {
            written.removeAll();
            return kZipUnsafeArchive;
        }
        ++extracted;
    }
    return extracted > 0 ? kZipDone : kZipNothing;
}

bool ZipContains(const QString& zipFile, const QString& entryName)
{
    if (IsBlank(zipFile) || !QFileInfo(zipFile).isFile())
        return false;
    const ZipArchive archive = openForReading(zipFile, nullptr);
    return archive && findEntry(archive.get(), entryName).has_value();
}

std::optional<QByteArray> ReadZipEntry(const QString& zipFile, const QString& entryName)
{
    if (IsBlank(zipFile) || !QFileInfo(zipFile).isFile())
        return std::nullopt;
    const ZipArchive archive = openForReading(zipFile, nullptr);
    if (!archive)
        return std::nullopt;
    const std::optional<zip_uint64_t> index = findEntry(archive.get(), entryName);
    if (!index)
        return std::nullopt;
    const QString name = entryNameAt(archive.get(), *index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throwDamagedEntry(zipFile, name, QString::fromUtf8(zip_strerror(archive.get())));
    if (stat.size > quint64(kMaxZipEntryInMemory))
        throwDamagedEntry(zipFile, name,
                          QStringLiteral("The entry is too large to be read into memory."));
    ZipEntry data(zip_fopen_index(archive.get(), *index, 0));
    if (!data)
        throwDamagedEntry(zipFile, name, QString::fromUtf8(zip_strerror(archive.get())));
    // Read in chunks: the buffer grows with the bytes that really arrive, never with
    // what a (possibly damaged) directory declares. Reading goes on to one byte past the
    // declared size, so that an entry yielding more shows.
    constexpr qsizetype kChunk = 64 * 1024;
    const qsizetype wanted = qsizetype(stat.size) + 1;
    QByteArray bytes;
    qsizetype done = 0;
    while (done < wanted) {
        if (bytes.size() - done < kChunk && bytes.size() < wanted)
            bytes.resize(std::min(wanted, std::max(bytes.size() * 2, done + kChunk)));
        const qsizetype room = std::min(bytes.size(), wanted) - done;
        const zip_int64_t got = zip_fread(data.get(), bytes.data() + done, zip_uint64_t(room));
        if (got < 0)
            throwDamagedEntry(zipFile, name, QString::fromUtf8(zip_file_strerror(data.get())));
        if (got == 0)
            break;
        done += qsizetype(got);
    }
    const int closeCode = zip_fclose(data.release());
    if (closeCode != 0)
        throwDamagedEntry(zipFile, name, zipErrorText(closeCode));
    if (quint64(done) != stat.size)
        throwDamagedEntry(zipFile, name,
                          QStringLiteral("The entry does not hold the size it declares."));
    bytes.truncate(done);
    return bytes;
}

// ---------------------------------------------------------------- CRC-32

quint32 Crc32(const QByteArray& bytes)
{
    return quint32(crc32_z(crc32_z(0, nullptr, 0),
                           reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size())));
}

// ---------------------------------------------------------------- resources

qint64 ExtractResourceToFile(const QString& resourceName, const QString& folder,
                             const QString& fileName)
{
    const QString name =
        resourceName.startsWith(u':') ? resourceName : QStringLiteral(":/") + resourceName;
    QFile resource(name);
    if (!resource.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = resource.readAll();
    QSaveFile out(WithTrailingSeparator(folder) + fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return 0;
    return bytes.size();
}

// ---------------------------------------------------------------- text tests

bool IsFloatText(const QString& text)
{
    bool ok = false;
    const double value = numberLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

bool IsBoolText(const QString& text)
{
    return IsFloatText(text) || text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 ||
           text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0;
}

bool IsDateText(const QString& text)
{
    return parsesAsDate(QLocale(), text.trimmed());
}

bool IsTimeText(const QString& text)
{
    return parsesAsTime(QLocale(), text.trimmed());
}

// A date, a time, or a date followed by a blank and a time.
bool IsDateTimeText(const QString& text)
{
    const QLocale locale;
    const QString trimmed = text.trimmed();
    if (parsesAsDate(locale, trimmed) || parsesAsTime(locale, trimmed))
        return true;
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat})
        if (locale.toDateTime(trimmed, type).isValid())
            return true;
    const QStringList times = timeFormats(locale);
    for (const QString& dateFormat : dateFormats(locale))
        for (const QString& timeFormat : times)
            if (locale.toDateTime(trimmed, dateFormat + u' ' + timeFormat).isValid())
                return true;
    return false;
}

// ---------------------------------------------------------------- lists and stores

std::unique_ptr<LineList> MergeLists(const LineList* base, const LineList* overlay)
{
    if (!base && !overlay)
        return nullptr;
    auto merged = std::make_unique<LineList>();
    if (base)
        merged->assign(*base);
    if (overlay) {
        for (qsizetype i = 0; i < overlay->count(); ++i) {
            if (!overlay->at(i).contains(u'='))
                continue;
            merged->setValue(overlay->nameAt(i), overlay->valueAt(i));
        }
    }
    return merged;
}

QString SectionTextOrDefault(const TQxStringsComponet& store, const QString& section,
                             bool* usedDefault)
{
    const LineList* lines = store.FindSection(section);
    QString text = lines ? lines->text() : QString();
    const bool blank = IsBlank(text);
    if (blank) {
        const LineList* fallback = store.FindSection(QStringLiteral("Default"));
        text = fallback ? fallback->text() : QString();
    }
    if (usedDefault)
        *usedDefault = blank;
    return text;
}

QString NewGuidText()
{
    const QUuid id = QUuid::createUuid();
    return id.isNull() ? QString() : GuidText(id);
}

} // namespace kelvane
