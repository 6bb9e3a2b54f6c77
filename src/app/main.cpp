// The kelvane program: answers the information switches (--help, --version,
// --data-folder, --print-config, --print-dump, --print-errors), runs the start-up
// sequence and dispatches on the operation of the command line. Headless (--headless,
// or no display) it never creates a window and uses QCoreApplication; otherwise
// QApplication. Unattended runs on the terminal go to RunHeadless.
#include "copyconvert/TerminalPrinting.h"
#include "copyconvert/EngineStartUp.h"
#include "copyconvert/HeadlessRun.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "framework/ConfigPrinter.h"
#include "framework/RunParam.h"
#include "framework/StartUp.h"
#include "ui/GuiMain.h"
#include "ui/HiddenOperations.h"
#include "ui/ScreenshotWalk.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

using namespace kelvane;

enum class InfoCommand { None, Help, Version, DataFolder, PrintConfig, PrintDump, PrintErrors };

struct ProgramOptions {
    InfoCommand command = InfoCommand::None;
    QString infoFile; // the file or folder of --print-config / --print-dump / --print-errors
    THeadlessOptions headless;
    QString screenshotFolder; // --screenshot-walk: save one picture per wizard step there
    QString error; // a switch the program does not understand
};

const char kHelpText[] =
    "Usage: kelvane [--headless] [/run] [/operation:NAME] [/config:FILE] [/dumpfile:FILE]\n"
    "               [/errorfile:FILE]\n"
    "       kelvane --headless /run /operation:move|struct|export --source URL --dest URL\n"
    "               [--tables a,b,c] [--save-config FILE]\n"
    "               [--password-file-source FILE] [--password-file-dest FILE]\n"
    "       kelvane --print-config FILE | --print-dump FILE | --print-errors FOLDER\n"
    "       kelvane --data-folder | --version | --help\n"
    "\n"
    "Kelvane copies the tables of a MySQL database, or the results of named queries, into a\n"
    "destination database. Without switches it opens the migration wizard.\n"
    "\n"
    "Switches (the prefixes are case-sensitive; a later switch overrides an earlier one):\n"
    "  /config:FILE      the configuration file (.VTcfg) to open or run\n"
    "  /operation:NAME   what to start; the names ignore case:\n"
    "                      modify      create or change a configuration in the wizard\n"
    "                      move        run a migration\n"
    "                      export      export the source into a dump file (.VTdump)\n"
    "                      import      import a dump file into the destination\n"
    "                      struct      create the destination structures only\n"
    "                      showerror   review the errors of a finished run\n"
    "                      config      open the global options dialog\n"
    "                      cmdcreater  open the command-file generator\n"
    "  /dumpfile:FILE    the dump file to export into or import from\n"
    "  /errorfile:FILE   the error information of a finished run\n"
    "                    (<working folder>/error/error.errinfo), for showerror\n"
    "  /run              proceed without questions (move, export, import, struct)\n"
    "\n"
    "Options:\n"
    "  --headless           never open a window (also chosen when DISPLAY, WAYLAND_DISPLAY\n"
    "                       and QT_QPA_PLATFORM are all unset); together with /run it runs\n"
    "                       move, export, import or struct on the terminal\n"
    "  --source URL         a one-line run: the source database (every table, or --tables)\n"
    "  --dest URL           the destination database; with import it replaces the\n"
    "                       destination of the dump's configuration\n"
    "                         mysql://USER@HOST:PORT/DB\n"
    "                         postgresql://USER@HOST:PORT/DB[?schema=NAME]\n"
    "                         sqlite:PATH\n"
    "                         oracle://USER@//HOST:PORT/SERVICE   oracle://USER@ALIAS\n"
    "  --tables a,b,c       copy only these source tables (one-line runs)\n"
    "  --save-config FILE   save the configuration of a one-line run (.VTcfg)\n"
    "  --password-file-source FILE, --password-file-dest FILE\n"
    "                       read the password from the first line of FILE\n"
    "  --print-config FILE  print the sections of a configuration file, passwords masked\n"
    "  --print-dump FILE    print the sources, row counts, columns and indexes of a dump\n"
    "  --print-errors FOLDER print the error store of a run (its working folder)\n"
    "  --data-folder        print the data folder (options, log files, working folders)\n"
    "  --version            print the version\n"
    "  --help               print this help\n"
    "\n"
    "Passwords are never accepted as arguments: they come from the configuration file, a\n"
    "password file, or are typed on the terminal without echo when a connection needs one.\n"
    "\n"
    "Exit codes: 0 success, 1 errors were recorded (their folder is printed), 2 could not\n"
    "start.\n";

// The value of a switch that takes one: the next argument.
bool takeValue(const QStringList& arguments, qsizetype& i, const QString& what, QString& value,
               ProgramOptions& options)
{
    if (i + 1 >= arguments.size()) {
        options.error = QStringLiteral("%1 needs %2").arg(arguments.at(i), what);
        return false;
    }
    value = arguments.at(++i);
    return true;
}

ProgramOptions readProgramOptions(const QStringList& arguments)
{
    ProgramOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QStringLiteral("--")))
            continue; // documented switches start with "/"; Qt's own with a single "-"
        InfoCommand command = InfoCommand::None;
        QString infoFile;
        THeadlessOptions& headless = options.headless;
        if (argument == QStringLiteral("--help")) {
            command = InfoCommand::Help;
        } else if (argument == QStringLiteral("--version")) {
            command = InfoCommand::Version;
        } else if (argument == QStringLiteral("--data-folder")) {
            command = InfoCommand::DataFolder;
        } else if (argument == QStringLiteral("--print-config")) {
            if (!takeValue(arguments, i, QStringLiteral("the name of a configuration file"), infoFile, options))
                return options;
            command = InfoCommand::PrintConfig;
        } else if (argument == QStringLiteral("--print-dump")) {
            if (!takeValue(arguments, i, QStringLiteral("the name of a dump file"), infoFile, options))
                return options;
            command = InfoCommand::PrintDump;
        } else if (argument == QStringLiteral("--print-errors")) {
            if (!takeValue(arguments, i, QStringLiteral("the working folder of a run"), infoFile, options))
                return options;
            command = InfoCommand::PrintErrors;
        } else if (argument == QStringLiteral("--source")) {
            if (!takeValue(arguments, i, QStringLiteral("a connection URL"), headless.SourceUrl, options))
                return options;
        } else if (argument == QStringLiteral("--dest")) {
            if (!takeValue(arguments, i, QStringLiteral("a connection URL"), headless.DestUrl, options))
                return options;
        } else if (argument == QStringLiteral("--tables")) {
            if (!takeValue(arguments, i, QStringLiteral("a list of table names"), headless.Tables, options))
                return options;
        } else if (argument == QStringLiteral("--save-config")) {
            if (!takeValue(arguments, i, QStringLiteral("a file name"), headless.SaveConfig, options))
                return options;
        } else if (argument == QStringLiteral("--password-file-source")) {
            if (!takeValue(arguments, i, QStringLiteral("a file name"), headless.PasswordFileSource, options))
                return options;
        } else if (argument == QStringLiteral("--password-file-dest")) {
            if (!takeValue(arguments, i, QStringLiteral("a file name"), headless.PasswordFileDest, options))
                return options;
        } else if (argument == QStringLiteral("--screenshot-walk")) {
            if (!takeValue(arguments, i, QStringLiteral("a folder"), options.screenshotFolder, options))
                return options;
        } else if (argument.startsWith(QStringLiteral("--password"))) {
            options.error = QStringLiteral("passwords are not accepted as arguments; give a password "
                                           "file with --password-file-source FILE or "
                                           "--password-file-dest FILE, or type it when asked");
            return options;
        } else if (argument != QStringLiteral("--headless")) {
            options.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return options;
        }
        if (options.command == InfoCommand::None && command != InfoCommand::None) {
            options.command = command;
            options.infoFile = infoFile;
        }
    }
    return options;
}

QStringList rawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void printError(const QString& message)
{
    QTextStream err(stderr);
    err << "kelvane: " << message << Qt::endl;
}

// What the operation opens, for the messages of the dispatch.
QString windowOf(int operation)
{
    switch (TOperation(operation)) {
    case TOperation::ShowError:
        return QStringLiteral("the error review window");
    case TOperation::Config:
        return QStringLiteral("the global options dialog");
    case TOperation::CmdCreater:
        return QStringLiteral("the command-file generator");
    default:
        return QStringLiteral("the migration wizard");
    }
}

QString operationPhrase(int operation)
{
    if (operation == int(TOperation::None))
        return QStringLiteral("no operation given");
    return QStringLiteral("operation \"%1\"").arg(OperationDisplayName(operation));
}

int dispatch(const TRunParam& runParam, bool headless, const THeadlessOptions& headlessOptions,
             QCoreApplication& app, TStartUp& startUp)
{
    const int operation = runParam.Operation;
    switch (StartUpAction(runParam, headless)) {
    case TStartUpAction::NeedsDisplay:
        printError(QStringLiteral("%1: %2 needs a display; it exists only as a window. Run it in a "
                                  "desktop session, or run move, export, import or struct with "
                                  "--headless /run.")
                       .arg(operationPhrase(operation), windowOf(operation)));
        return kExitCouldNotStart;
    case TStartUpAction::HeadlessRun: {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const int code = RunHeadless(runParam, headlessOptions, out, err);
        out.flush();
        err.flush();
        return code;
    }
    case TStartUpAction::Wizard:
    case TStartUpAction::ErrorReview:
    case TStartUpAction::OptionsDialog:
    case TStartUpAction::CommandFileGenerator:
        // Not headless: the application object is a QApplication.
        return RunGuiApplication(static_cast<QApplication&>(app), startUp);
    }
    return kExitCouldNotStart;
}

// Whether an information command needs the start-up sequence (catalogues, payload key,
// stream classes) before it can print.
bool needsStartUp(InfoCommand command)
{
    return command == InfoCommand::PrintDump || command == InfoCommand::PrintErrors;
}

int runInfoCommand(const ProgramOptions& options)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (options.command) {
    case InfoCommand::Help:
        out << kHelpText;
        return kExitSuccess;
    case InfoCommand::Version:
        out << "Kelvane " << KELVANE_VERSION << Qt::endl;
        return kExitSuccess;
    case InfoCommand::DataFolder:
        LoadDataFolderOverride();
        out << QDir::toNativeSeparators(DataFolder()) << Qt::endl;
        return kExitSuccess;
    case InfoCommand::PrintConfig: {
        const int code = PrintConfigFile(options.infoFile, out, err);
        out.flush();
        err.flush();
        return code;
    }
    case InfoCommand::PrintDump: {
        const int code = PrintDumpFile(options.infoFile, out, err);
        out.flush();
        err.flush();
        return code;
    }
    case InfoCommand::PrintErrors: {
        const int code = PrintErrorStore(options.infoFile, out, err);
        out.flush();
        err.flush();
        return code;
    }
    case InfoCommand::None:
        break;
    }
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = rawArguments(argc, argv);
    const ProgramOptions options = readProgramOptions(arguments);
    const bool headless = options.command != InfoCommand::None || IsHeadlessStart(arguments);

    // The application object comes first: settings, the program path and the data
    // folder all need it. A QApplication without a display would abort, so headless
    // starts never create one.
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));

    if (!options.error.isEmpty()) {
        printError(options.error + QStringLiteral(" (see kelvane --help)"));
        return kExitCouldNotStart;
    }

    try {
        if (options.command != InfoCommand::None && !needsStartUp(options.command))
            return runInfoCommand(options);

        TStartUp startUp;
        AddEngineRegistrations(startUp);
        if (!headless) {
            AddGuiRegistrations(startUp);
            AddReviewWindowRegistrations(startUp);
        }
        startUp.Run();
        // Qt has removed its own switches (-platform, -style ...) from the list by now.
        startUp.PrepareMainWindow(QCoreApplication::arguments().mid(1));
        if (!options.screenshotFolder.isEmpty() && !headless)
            return RunScreenshotWalk(static_cast<QApplication&>(*app), startUp,
                                     options.screenshotFolder);
        if (options.command != InfoCommand::None)
            return runInfoCommand(options);
        return dispatch(GlobalRunParam(), headless, options.headless, *app, startUp);
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
        return kExitCouldNotStart;
    }
}
