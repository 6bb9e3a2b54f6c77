// The application log: the lines a migration, export or import run collects in memory,
// written once at the end of the run to a time-stamped file. Each line is the pattern
// LineFormat ("%s[%s]:%s") filled with the time, the level name and the message.
// A log owns its lines and its clock (a function giving the current time, replaceable
// so that tests can fix it). The one global log is a TVantrelAppLog created at start-up;
// it is used on the user-interface thread only and has no lock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvane {

// Levels of a log line; the numbers are those the callers pass to AddLine.
enum class TLogLevel : int {
    Info = 0,
    Hint = 1,
    Warning = 2,
    Error = 3,
};

// "Info", "Hint", "Warning", "Error"; empty text for any other level.
QString LogLevelName(int level);

using LogClock = std::function<QDateTime()>;

class TAppLog {
public:
    // A log that reads the local time of the machine.
    TAppLog();
    explicit TAppLog(LogClock clock);
    TAppLog(const TAppLog&) = delete;
    TAppLog& operator=(const TAppLog&) = delete;
    virtual ~TAppLog();

    // Prefix each line with the current time (true for every log the system creates).
    bool WithTime = true;
    // Pattern of a line, filled with the time text, the level name and the message.
    QString LineFormat = QStringLiteral("%s[%s]:%s");

    // Ignored when the message is blank; else appends one formatted line.
    void AddLine(const QString& message, int level);
    void Info(const QString& message);
    void Hint(const QString& message);
    void Warning(const QString& message);
    // Level Error with the message "(<text of the error type>)<TAB><message>".
    void Error(const QString& message, int errorType);
    // An empty line: no time, no level.
    void AddBlankLine();
    void Clear();

    // Creates the missing folders of the path and writes every line followed by CR LF
    // (UTF-8 without byte-order mark), replacing an existing file; then clears the
    // lines. Raises EFileError naming the file or folder when it cannot be written; the
    // lines are then kept.
    void SaveToFile(const QString& path);
    // Nothing to write: returns empty text and writes no file. Else SaveToFile on
    // prefix + current time as "yyyy-MM-dd hh_mm_ss" + ".log" and returns that path.
    // The name is claimed exclusively first: when a file of that name exists (another
    // run in the same second), "-2", "-3", ... is added before ".log".
    QString SaveTimestamped(const QString& prefix);

    const QStringList& Lines() const { return m_lines; }
    qsizetype Count() const { return m_lines.size(); }
    void SetClock(LogClock clock);

private:
    QDateTime now() const;

    QStringList m_lines;
    LogClock m_clock;
};

// The log class of this program; it adds nothing to TAppLog.
class TVantrelAppLog : public TAppLog {
public:
    using TAppLog::TAppLog;
};

// The one log of the program. Created by CreateAppLog at start-up; when asked for
// before that (tests, tools), a log is created on first use.
TAppLog& AppLog();
// Replaces the global log by a new, empty TVantrelAppLog.
void CreateAppLog();
// Frees the global log at the end of the program.
void FreeAppLog();

} // namespace kelvane
