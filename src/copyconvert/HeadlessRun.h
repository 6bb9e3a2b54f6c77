// Unattended runs on the terminal: `kelvane --headless /run /operation:move|struct|export|
// import` with a configuration file (/config:), a dump file (/dumpfile:) or a one-line
// description of the two connections (--source URL --dest URL). No window is made; the
// progress goes to a TerminalShowProcess, the log file and the error store are those of
// any run, and the exit code tells what happened.
//
// Connection URLs: mysql://USER@HOST[:PORT]/DB, postgresql://USER@HOST[:PORT]/DB[?schema=S]
// (also postgres://), sqlite:PATH, oracle://USER@//HOST:PORT/SERVICE (direct) and
// oracle://USER@ALIAS (client). A password inside a URL is refused: passwords come from
// the password files (--password-file-source / --password-file-dest) or are typed on the
// terminal without echo.
//
// Main thread; installs its display and terminal hooks for the run and removes them
// afterwards.
#pragma once

#include "foundation/QxStringsComponet.h"

#include <QString>
#include <QStringList>

class QTextStream;

namespace kelvane {

class TCopyConvert;
class TRunParam;

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitErrorsRecorded = 1;
inline constexpr int kExitCouldNotStart = 2;

// The switches of a headless run besides the documented ones.
struct THeadlessOptions {
    QString SourceUrl;
    QString DestUrl;
    QString Tables; // a,b,c: only these source tables (one-line runs)
    QString SaveConfig;
    QString PasswordFileSource;
    QString PasswordFileDest;
};

// A connection URL read into a kind and its settings lines (the kind's defaults with the
// URL's parts set over them). Raises EKelvaneError naming the URL when it cannot be read,
// names an unknown kind, or carries a password.
struct TConnectionUrl {
    int Kind = 0;
    LineList Settings;
    QString Display; // the URL as shown in messages
};
TConnectionUrl ParseConnectionUrl(const QString& url);

// Fills the mapping of a convert the way the wizard does with its defaults: every table
// of the source (or only those named in `tables`, "a,b,c"), destination names by the
// global option "SameTableName" (with it off, the destination's own spelling of a table
// of that name), and the default field matches (every column, name=name). Opens the
// source connection (and the destination when `needDest` and the option is off).
// Raises EKelvaneError naming the problem (a source that cannot be opened, an unknown
// table, Oracle names longer than 30 characters).
void BuildDefaultMapping(TCopyConvert& convert, const QString& tables, bool needDest);

// Reads a password file: its first line without the line end. Raises EFileError naming
// the file when it cannot be read.
QString ReadPasswordFile(const QString& path);

// Runs the operation of the run parameters (move, struct, export or import). Progress and
// the summary go to `out`, problems that stop the start to `err`. Answers the exit code:
// 0 no error, 1 errors recorded (the last line names how many and the error folder) or
// the run failed, 2 the run could not start.
int RunHeadless(const TRunParam& runParam, const THeadlessOptions& options, QTextStream& out,
                QTextStream& err);

} // namespace kelvane
