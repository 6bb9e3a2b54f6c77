/*
 * Collects formatted log lines in memory and writes them to a file on request. The level methods
 * hand their message to AddLine, which formats it at once, so a later change of WithTime,
 * LineFormat or the clock does not touch lines already held. SaveToFile writes the whole list and
 * empties it on success; SaveTimestamped first reserves a free name and then calls it. AppLog,
 * CreateAppLog and FreeAppLog share a single global instance.
 */
#include "LogUtils_Unit.h"

#include "Exceptions.h"
#include "TStringResourceManager.h"
#include "TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <memory>

namespace kelvane {

namespace {

// The time in a line and the time in a log file's name; the C locale keeps the digits
// ASCII whatever the user's settings.
const QString kLineTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// The colons of the line format are not allowed in Windows file names, hence the underscores.
const QString kFileTimeFormat = QStringLiteral("yyyy-MM-dd hh_mm_ss");
const QString kLogFileExtension = QStringLiteral(".log");
const QString kErrorMessageFormat = QStringLiteral("(%s)\t%s");

// A local static is built on the first call, so the log can be used while other static objects are
// still being set up. The pointer stays null until AppLog or CreateAppLog fills it.
std::unique_ptr<TAppLog>& globalLog()
{
    static std::unique_ptr<TAppLog> log;
    return log;
}

} // namespace

QString LogLevelName(int level)
{
    switch (level) {
    case int(TLogLevel::Info):
        return QStringLiteral("Info");
    case int(TLogLevel::Hint):
        return QStringLiteral("Hint");
    case int(TLogLevel::Warning):
        return QStringLiteral("Warning");
    case int(TLogLevel::Error):
        return QStringLiteral("Error");
    default:
        return QString();
    }
}

TAppLog::TAppLog() : TAppLog(LogClock()) {}

TAppLog::TAppLog(LogClock clock) : m_clock(std::move(clock)) {}

TAppLog::~TAppLog() = default;

void TAppLog::SetClock(LogClock clock)
{
    m_clock = std::move(clock);
}

QDateTime TAppLog::now() const
{
    // An empty clock, as the default constructor passes, means the local time; calling an empty
    // std::function would throw.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void TAppLog::AddLine(const QString& message, int level)
{
    if (IsBlank(message))
        return;
    // Without the time an empty text still fills the first place of the pattern, so level and
    // message keep theirs: "[Info]:Done".
    const QString time = WithTime ? QLocale::c().toString(now(), kLineTimeFormat) : QString();
    m_lines.append(FormatText(LineFormat, {time, LogLevelName(level), message}));
}

void TAppLog::Info(const QString& message)
{
    AddLine(message, int(TLogLevel::Info));
}

void TAppLog::Hint(const QString& message)
{
    AddLine(message, int(TLogLevel::Hint));
}

void TAppLog::Warning(const QString& message)
{
    AddLine(message, int(TLogLevel::Warning));
}

void TAppLog::Error(const QString& message, int errorType)
{
    AddLine(FormatText(kErrorMessageFormat, {HookedErrorTypeText(errorType), message}),
            int(TLogLevel::Error));
}

void TAppLog::AddBlankLine()
{
    // Appended directly, because AddLine drops blank messages.
    m_lines.append(QString());
}

void TAppLog::Clear()
{
    m_lines.clear();
}

void TAppLog::SaveToFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("Cannot create folder \"%1\" for the file \"%2\".")
                             .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(path)));

    // The whole file is built first, so one write and one size comparison cover all lines.
    QByteArray bytes;
    for (const QString& line : m_lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }

    // QSaveFile writes beside the target and renames at commit, so a failed write
    // leaves an earlier file of that name untouched.
    QSaveFile file(path);
    const auto fail = [&path](const QString& reason) {
        return EFileError(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelWriting, which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
    // Reached only after a successful commit, so after any failure above the lines are still there
    // for another attempt.
    m_lines.clear();
}

QString TAppLog::SaveTimestamped(const QString& prefix)
{
    if (m_lines.isEmpty())
        return QString();
    // Runs that end in the same second each get a file of their own: the name is
    // claimed by creating it exclusively, and a name taken already gets -2, -3, ...
    const QString stamped = prefix + QLocale::c().toString(now(), kFileTimeFormat);
    const QString folder = QFileInfo(stamped + kLogFileExtension).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("Cannot create folder \"%1\" for the file \"%2\".")
                             .arg(QDir::toNativeSeparators(folder),
                                  QDir::toNativeSeparators(stamped + kLogFileExtension)));
    // The names tried are the plain one and then -2 up to -10000, so the loop ends even in a
    // crowded folder.
    constexpr int kMaxSuffix = 10000;
    for (int suffix = 1; suffix <= kMaxSuffix; ++suffix) {
        const QString path = suffix == 1
                                 ? stamped + kLogFileExtension
                                 : stamped + u'-' + QString::number(suffix) + kLogFileExtension;
        QFile claim(path);
        // NewOnly makes the check for an existing file and its creation one step, so two runs
        // cannot both claim the same name.
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // A failed open can mean a taken name or a real error such as missing rights; only the
            // first goes on to the next suffix. exists() follows links and is false for a broken
            // one, which still occupies the name, hence isSymLink.
            const QFileInfo info(path);
            if (info.exists() || info.isSymLink())
                continue; // taken by another run
            throw EFileError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(path), claim.errorString()));
        }
        // Closed before SaveToFile puts the finished file in its place; Windows can refuse to
        // replace a file that is open.
        claim.close();
        try {
            SaveToFile(path);
        } catch (...) {
            // Removes the claimed file so that a failed save does not leave an empty log behind,
            // then passes the error on.
            QFile::remove(path);
            throw;
        }
        return path;
    }
    throw EFileError(QStringLiteral("Cannot create file \"%1\". Every name up to -%2 is taken.")
                         .arg(QDir::toNativeSeparators(stamped + kLogFileExtension))
                         .arg(kMaxSuffix));
}

TAppLog& AppLog()
{
    auto& log = globalLog();
    // Also true after FreeAppLog, so a late call starts a new empty log instead of using a null
    // pointer.
    if (!log)
        log = std::make_unique<TVantrelAppLog>();
    return *log;
}

void CreateAppLog()
{
    // The old log is destroyed with any lines not yet saved, and references taken from AppLog
    // before this call are no longer valid.
    globalLog() = std::make_unique<TVantrelAppLog>();
}

void FreeAppLog()
{
    globalLog().reset();
}

} // namespace kelvane
