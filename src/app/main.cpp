// The kelvane program: answers the information switches (--help, --version,
// --data-folder, --print-config), runs the start-up sequence and dispatches on the
// operation of the command line. Headless (--headless, or no display) it never creates
// a window and uses QCoreApplication; otherwise QApplication.
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "framework/ConfigPrinter.h"
#include "framework/RunParam.h"
#include "framework/StartUp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

using namespace kelvane;

// Exit codes: 0 success, 1 errors recorded by a run, 2 could not start.
constexpr int kExitSuccess = 0;
constexpr int kExitCouldNotStart = 2;

enum class InfoCommand { None, Help, Version, DataFolder, PrintConfig };

struct ProgramOptions {
    InfoCommand command = InfoCommand::None;
    QString printConfigFile;
    QString error; // a switch the program does not understand
};

const char kHelpText[] =
    "Usage: kelvane [--headless] [/run] [/operation:NAME] [/config:FILE] [/dumpfile:FILE]\n"
    "               [/errorfile:FILE]\n"
    "       kelvane --print-config FILE\n"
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
    "  --print-config FILE  print the sections of a configuration file, passwords masked\n"
    "  --data-folder        print the data folder (options, log files, working folders)\n"
    "  --version            print the version\n"
    "  --help               print this help\n"
    "\n"
    "Passwords are read from the configuration file and are never accepted as arguments.\n"
    "\n"
    "Exit codes: 0 success, 1 errors were recorded (their folder is printed), 2 could not\n"
    "start.\n";

ProgramOptions readProgramOptions(const QStringList& arguments)
{
    ProgramOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QStringLiteral("--")))
            continue; // documented switches start with "/"; Qt's own with a single "-"
        InfoCommand command = InfoCommand::None;
        if (argument == QStringLiteral("--help")) {
            command = InfoCommand::Help;
        } else if (argument == QStringLiteral("--version")) {
            command = InfoCommand::Version;
        } else if (argument == QStringLiteral("--data-folder")) {
            command = InfoCommand::DataFolder;
        } else if (argument == QStringLiteral("--print-config")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--print-config needs the name of a configuration file");
                return options;
            }
            command = InfoCommand::PrintConfig;
            if (options.command == InfoCommand::None)
                options.printConfigFile = arguments.at(++i);
            else
                ++i;
        } else if (argument != QStringLiteral("--headless")) {
            options.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return options;
        }
        if (options.command == InfoCommand::None)
            options.command = command;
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

int dispatch(const TRunParam& runParam, bool headless)
{
    const int operation = runParam.Operation;
    switch (StartUpAction(runParam, headless)) {
    case TStartUpAction::NeedsDisplay:
        printError(QStringLiteral("%1: %2 needs a display; it exists only as a window. Run it in a "
                                  "desktop session, or run move, export, import or struct with "
                                  "--headless /run.")
                       .arg(operationPhrase(operation), windowOf(operation)));
        return kExitCouldNotStart;
    case TStartUpAction::HeadlessRun:
        printError(QStringLiteral("%1: the unattended run on the terminal is not part of this "
                                  "build yet.")
                       .arg(operationPhrase(operation)));
        return kExitCouldNotStart;
    case TStartUpAction::Wizard:
    case TStartUpAction::ErrorReview:
    case TStartUpAction::OptionsDialog:
    case TStartUpAction::CommandFileGenerator:
        printError(QStringLiteral("%1: %2 is not part of this build yet.")
                       .arg(operationPhrase(operation), windowOf(operation)));
        return kExitCouldNotStart;
    }
    return kExitCouldNotStart;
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
        const int code = PrintConfigFile(options.printConfigFile, out, err);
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
        if (options.command != InfoCommand::None)
            return runInfoCommand(options);

        TStartUp startUp;
        startUp.Run();
        // Qt has removed its own switches (-platform, -style ...) from the list by now.
        startUp.PrepareMainWindow(QCoreApplication::arguments().mid(1));
        return dispatch(GlobalRunParam(), headless);
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
        return kExitCouldNotStart;
    }
}
