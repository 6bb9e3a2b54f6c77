#include "DumpData.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvane {

namespace {

const QString kExportFolderName = QStringLiteral("Export");
// A run that keeps losing the race for a fresh folder name gives up after this many.
constexpr int kMaxFolderAttempts = 1000;

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

QChar nativeSeparatorChar()
{
    return QDir::separator();
}

// ".." climbs a level; Windows also drops trailing dots and blanks, so "..." and ". ."
// climb there too.
bool isDotsOnly(const QString& component)
{
    if (component.count(u'.') < 2)
        return false;
    for (QChar c : component)
        if (c != u'.' && c != u' ')
            return false;
    return true;
}

// A stored relative name with either separator, in the native form.
QString nativeRelative(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (isSeparator(c))
            c = nativeSeparatorChar();
    return out;
}

bool hasClimbingComponent(const QString& name)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isSeparator(name.at(i))) {
            if (isDotsOnly(name.mid(start, i - start)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

QString exportFolder()
{
    return DataFolder() + kExportFolderName;
}

// The file name without its folder and without its last extension ("sales.VTdump"
// gives "sales", "..VTdump" gives ".").
QString dumpBaseName(const QString& zipName)
{
    const QString fileName = QFileInfo(zipName).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

[[noreturn]] void refuseDumpName(const QString& zipName, const QString& baseName)
{
    throw EFileError(QStringLiteral("The dump file \"%1\" cannot be imported: its name without "
                                    "extension (\"%2\") does not name a working folder inside "
                                    "\"%3\". Nothing was deleted.")
                         .arg(QDir::toNativeSeparators(zipName), baseName,
                              QDir::toNativeSeparators(exportFolder())));
}

// True when the working folder named `baseName` lies strictly inside the Export folder,
// also after resolving symbolic links of what exists.
bool isWorkingFolderInsideExport(const QString& baseName)
{
    if (IsBlank(baseName) || isDotsOnly(baseName) || baseName == u"." ||
        baseName.contains(u'\\') || baseName.contains(u'/') || baseName.contains(u':'))
        return false;
    const QString exportPath = QDir::cleanPath(QFileInfo(exportFolder()).absoluteFilePath());
    const QString folderPath =
        QDir::cleanPath(QFileInfo(exportFolder() + u'/' + baseName).absoluteFilePath());
    if (folderPath != exportPath + u'/' + baseName)
        return false;
    const QFileInfo folderInfo(folderPath);
    if (folderInfo.isSymLink() || folderInfo.isJunction())
        return false;
    if (folderInfo.exists()) {
        // The folder must be the Export folder's own child, not an alias of another one.
        const QString canonicalExport = QFileInfo(exportPath).canonicalFilePath();
        const QString canonicalFolder = folderInfo.canonicalFilePath();
        if (canonicalExport.isEmpty() || canonicalFolder != canonicalExport + u'/' + baseName)
            return false;
    }
    return true;
}

} // namespace

QString InvalidPathMessage(const QString& path)
{
    QString pattern = GetText(kMainDataResource, QStringLiteral("global"),
                              QStringLiteral("Error_PathError"));
    // Without the catalogue (headless tools, tests) the message keeps its English text.
    if (pattern.isEmpty())
        pattern = QStringLiteral("Invalid path \"%s\"");
    return FormatText(pattern, {path});
}

TFilePathDBDumpData::TFilePathDBDumpData()
    : m_folder(UniqueTimeStampedFolder(exportFolder()))
{
}

QString TFilePathDBDumpData::EntryPath(const QString& folderName, const QString& fileName) const
{
    if (hasClimbingComponent(folderName) || hasClimbingComponent(fileName))
        throw EFileError(QStringLiteral("The entry \"%1\" of the folder \"%2\" would lie outside "
                                        "the working folder \"%3\".")
                             .arg(fileName, folderName, m_folder));
    return TrimTrailingSeparators(m_folder + nativeRelative(folderName)) + nativeSeparatorChar() +
           nativeRelative(fileName);
}

bool TFilePathDBDumpData::IsUsable() const
{
    return !IsBlank(m_folder) && QFileInfo(m_folder).isDir();
}

void TFilePathDBDumpData::CheckFolder() const
{
    if (!IsUsable())
        throw EFileError(InvalidPathMessage(m_folder));
}

void TFilePathDBDumpData::ClaimFolder()
{
    if (m_claimed || !m_defaultFolder)
        return;
    for (int attempt = 0; attempt < kMaxFolderAttempts; ++attempt) {
        const QString folder = TrimTrailingSeparators(m_folder);
        if (!ForceFolders(folder)) // its parent, the Export folder
            break;
        // mkdir fails when the folder exists: then another run (or another store of
        // this one) owns it, and this store moves to a free name.
        if (QDir().mkdir(folder)) {
            m_claimed = true;
            return;
        }
        m_folder = UniqueTimeStampedFolder(exportFolder());
    }
    throw EFileError(QStringLiteral("Cannot create the working folder \"%1\".")
                         .arg(QDir::toNativeSeparators(m_folder)));
}

std::unique_ptr<QIODevice> TFilePathDBDumpData::CreateEntry(const QString& folderName,
                                                            const QString& fileName)
{
    ClaimFolder();
    const QString path = EntryPath(folderName, fileName);
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        QFile old(path);
        if (!old.remove())
            throw EFileError(QStringLiteral("Cannot replace the file \"%1\". %2")
                                 .arg(path, old.errorString()));
    } else if (!ForceFolders(path)) {
        throw EFileError(QStringLiteral("Cannot create the folder of the file \"%1\".").arg(path));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file->errorString()));
    return file;
}

std::unique_ptr<QSaveFile> TFilePathDBDumpData::CreateEntryAtomic(const QString& folderName,
                                                                  const QString& fileName)
{
    ClaimFolder();
    const QString path = EntryPath(folderName, fileName);
    if (!ForceFolders(path))
        throw EFileError(QStringLiteral("Cannot create the folder of the file \"%1\".").arg(path));
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file->errorString()));
    return file;
}

std::unique_ptr<QIODevice> TFilePathDBDumpData::OpenEntry(const QString& folderName,
                                                          const QString& fileName)
{
    CheckFolder();
    const QString path = EntryPath(folderName, fileName);
    if (!QFileInfo::exists(path))
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file->errorString()));
    return file;
}

bool TFilePathDBDumpData::EntryExists(const QString& folderName, const QString& fileName) const
{
    try {
        return QFileInfo(EntryPath(folderName, fileName)).isFile();
    } catch (const EFileError&) {
        return false; // a name outside the store names no entry of it
    }
}

std::optional<QStringList> TFilePathDBDumpData::ListEntries() const
{
    if (!IsUsable())
        return std::nullopt;
    QStringList files;
    ListFiles(m_folder, files, true);
    return files;
}

void TFilePathDBDumpData::SaveToZip(const QString& zipName)
{
    const int code = ZipFolder(m_folder, zipName);
    if (code != kZipDone)
        throw EFileError(QStringLiteral("Zip path error,errorCode=%1,path=%2,zipName=%3")
                             .arg(code)
                             .arg(m_folder, zipName));
}

void TFilePathDBDumpData::SetFolder(const QString& path)
{
    m_folder = path;
    if (!m_folder.isEmpty() && !isSeparator(m_folder.back()))
        m_folder += nativeSeparatorChar();
    m_defaultFolder = false;
    m_claimed = true;
    CheckFolder();
}

void TFilePathDBDumpData::LoadFromZip(const QString& zipName)
{
    if (IsBlank(zipName) || !QFileInfo(zipName).isFile())
        throw EFileError(NotFoundMessage(QStringLiteral("Import file"), zipName));

    // The working folder is named after the dump. Its old content is deleted below, so
    // a name that resolves to Export itself or above it ("..VTdump" gives ".") would
    // wipe every earlier export and error store: such names are refused first.
    const QString baseName = dumpBaseName(zipName);
    if (!isWorkingFolderInsideExport(baseName))
        refuseDumpName(zipName, baseName);
    const QString folder = WithTrailingSeparator(exportFolder() + nativeSeparatorChar() + baseName);
    m_folder = folder;
    m_defaultFolder = false;
    m_claimed = true;

    if (QFileInfo(folder).isDir()) {
        if (!IsDeletableFolder(folder))
            refuseDumpName(zipName, baseName);
        DeleteFolderContents(folder);
    }

    const int code = UnzipTo(folder, zipName);
    if (code == kZipUnsafeArchive)
        throw EFileError(
            QStringLiteral("The dump file \"%1\" was refused and nothing of it was extracted: it "
                           "holds an entry whose name is absolute, starts with a drive letter or "
                           "has a \"..\" component, an entry that is a symbolic link or would be "
                           "written through one, or an entry whose size differs from the size it "
                           "declares.")
                .arg(QDir::toNativeSeparators(zipName)));
    CheckFolder();
}

} // namespace kelvane
