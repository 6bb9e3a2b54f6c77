/*
 * Checks the start parameters of the program in both directions: reading the switches of a command
 * line into fields, and turning the fields back into a command line or a command file. Operations
 * are numbers with a name each; -1 stands for no operation given and 255 for a name that is not
 * known. The command line text has fixed places for its switches, while the shell script quotes
 * each argument by itself and leaves out what is not set. On Unix a written script is also run, to
 * see that its arguments arrive unchanged.
 */
#include "foundation/Exceptions.h"
#include "framework/RunParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The arguments of one call and the fields expected afterwards. Each call starts from a new
// TRunParam, so fields without a switch show their initial values.
struct ParseCase {
    const char* name;
    QStringList arguments;
    int operation;
    QString configFile;
    QString dumpFile;
    bool run;
    QString errorFile;
};

// Switch names are matched as prefixes and with regard to case: "/RUN" is ignored, while
// "/running" counts as "/run". The value of /operation ignores case, so "MOVE" gives 1. Blanks
// around a value are cut off, but those inside a path stay. When a switch is repeated, the last
// one wins, and arguments that match no switch are skipped without an error.
const ParseCase kParseCases[] = {
    {"NoArguments", {}, -1, "", "", false, ""},
    {"CapitalPrefixIgnored", {"/Config:x", "/RUN", "/Operation:move"}, -1, "", "", false, ""},
    {"ValueTrimmed", {"/config:  a.VTcfg "}, -1, "a.VTcfg", "", false, ""},
    {"OperationIgnoresCase", {"/operation:MOVE"}, 1, "", "", false, ""},
    {"OperationStruct", {"/operation:struct"}, 5, "", "", false, ""},
    {"OperationValueTrimmed", {"/operation: cmdcreater "}, 7, "", "", false, ""},
    {"UnknownOperation", {"/operation:migrate"}, 255, "", "", false, ""},
    {"EmptyOperation", {"/operation:"}, 255, "", "", false, ""},
    {"LastConfigWins", {"/config:first.VTcfg", "/config:second.VTcfg"}, -1, "second.VTcfg", "",
     false, ""},
    {"LastOperationWins", {"/operation:export", "/operation:import"}, 3, "", "", false, ""},
    {"RunPrefixCounts", {"/running"}, -1, "", "", true, ""},
    {"BlankInsidePathKept", {"/dumpfile: /tmp/my dumps/a.VTdump"}, -1, "", "/tmp/my dumps/a.VTdump",
     false, ""},
    {"AllSwitches",
     {"--headless", "/run", "/operation:showerror", "/config:c.VTcfg", "/dumpfile:d.VTdump",
      "/errorfile:/w/error/error.errinfo", "stray"},
     4, "c.VTcfg", "d.VTdump", true, "/w/error/error.errinfo"},
};

class ParseCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, FillsTheFields)
{
    const ParseCase& c = GetParam();
    TRunParam param;
    param.ParseCommandLine(c.arguments);
    EXPECT_EQ(param.Operation, c.operation);
    // Strings are compared as std::string so that GoogleTest prints them readably on a mismatch.
    EXPECT_EQ(param.ConfigFile.toStdString(), c.configFile.toStdString());
    EXPECT_EQ(param.DumpFile.toStdString(), c.dumpFile.toStdString());
    EXPECT_EQ(param.Run, c.run);
    EXPECT_EQ(param.ErrorFile.toStdString(), c.errorFile.toStdString());
}

// The name of a row becomes part of the test name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Arguments, ParseCommandLineTest, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OperationNamesTest, CodesAndNamesRoundTripForTheEightOperations)
{
    // The position in this list is the code, from modify = 0 to cmdcreater = 7, so the order must
    // not change.
    const QStringList names{"modify", "move",   "export", "import",
                            "showerror", "struct", "config", "cmdcreater"};
    for (int code = 0; code < names.size(); ++code) {
        EXPECT_EQ(OperationName(code), names.at(code));
        // Upper case shows that the way from name to code ignores case, while OperationName()
        // gives lower case.
        EXPECT_EQ(OperationCode(names.at(code).toUpper()), code);
    }
    // Codes outside 0 to 7 have no name. This includes both special values, -1 and 255.
    EXPECT_TRUE(OperationName(-1).isEmpty());
    EXPECT_TRUE(OperationName(8).isEmpty());
    EXPECT_TRUE(OperationName(255).isEmpty());
}

TEST(RunParamTest, AssignLeavesTheErrorFile)
{
    TRunParam source;
    source.ParseCommandLine({"/run", "/operation:export", "/config:c", "/dumpfile:d", "/errorfile:e"});
    TRunParam target;
    // The source has an error file too, so a value of "e" at the end would show that Assign() had
    // copied it.
    target.ErrorFile = QStringLiteral("own");
    target.Assign(source);
    EXPECT_EQ(target.Operation, 2);
    EXPECT_EQ(target.ConfigFile, QStringLiteral("c"));
    EXPECT_EQ(target.DumpFile, QStringLiteral("d"));
    EXPECT_TRUE(target.Run);
    EXPECT_EQ(target.ErrorFile, QStringLiteral("own"));
}

struct CommandTextCase {
    const char* name;
    QStringList arguments;
    QString expected;
};

const QString kProgram = QStringLiteral("/opt/kelvane/bin/kelvane");

// The text has four places, for run, operation, config and dump file, each with a blank before it.
// An unused place is filled with one more blank and so leaves two: "/run" alone is followed by 3 x
// 2 = 6 blanks, and a line without switches ends in 8. The blanks are part of the expected text,
// so the strings must not be tidied. Program and file switches stand in double quotes because
// paths may hold blanks.
const CommandTextCase kCommandTextCases[] = {
    {"RunOnly", {"/run"}, "\"/opt/kelvane/bin/kelvane\" /run      "},
    {"Full",
     {"/run", "/operation:move", "/config:/cfg/a b.VTcfg", "/dumpfile:/d/x.VTdump"},
     "\"/opt/kelvane/bin/kelvane\" /run /operation:move \"/config:/cfg/a b.VTcfg\" "
     "\"/dumpfile:/d/x.VTdump\""},
    {"ConfigOnly", {"/config:x.VTcfg"}, "\"/opt/kelvane/bin/kelvane\"     \"/config:x.VTcfg\"  "},
    {"ModifyIsWritten", {"/operation:modify"}, "\"/opt/kelvane/bin/kelvane\"   /operation:modify    "},
    {"HiddenOperationAndErrorFileNeverWritten",
     {"/operation:showerror", "/errorfile:/w/error/error.errinfo"},
     "\"/opt/kelvane/bin/kelvane\"        "},
    {"StructNotWritten", {"/run", "/operation:struct"}, "\"/opt/kelvane/bin/kelvane\" /run      "},
};

class CommandLineTextTest : public testing::TestWithParam<CommandTextCase> {};

TEST_P(CommandLineTextTest, MatchesThePattern)
{
    TRunParam param;
    param.ParseCommandLine(GetParam().arguments);
    EXPECT_EQ(param.CommandLineText(kProgram).toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Parameters, CommandLineTextTest, testing::ValuesIn(kCommandTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

class CommandFileTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp() keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Returns an empty array if the file cannot be opened. The callers compare with text that is
    // not empty, so a missing file still fails the test.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

#ifndef Q_OS_WIN
TEST_F(CommandFileTest, ShellFileQuotesEveryArgument)
{
    TRunParam param;
    param.Run = true;
    param.Operation = 1;
    param.ConfigFile = QStringLiteral("/home/u/it's $(id) `id`.VTcfg");
    param.DumpFile = QStringLiteral("/tmp/d.VTdump");
    const QString file = m_dir.filePath("Vantrel1.sh");

    param.SaveCommandFile(file, QStringLiteral("/opt/my tools/kelvane"));

    // Single quotes keep the shell from expanding $( ), backticks and blanks. A single quote
    // cannot stand inside them, so it is written as '\'': close the quotes, add an escaped quote,
    // open them again. That turns it's into 'it'\''s'.
    EXPECT_EQ(readAll(file),
              QByteArray("#!/bin/sh\n"
                         "'/opt/my tools/kelvane' '/run' '/operation:move' "
                         "'/config:/home/u/it'\\''s $(id) `id`.VTcfg' '/dumpfile:/tmp/d.VTdump'\n"));
    // Amounts to mode 755: the owner may write, and everyone may read and run the script.
    const QFile::Permissions expected = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                        | QFile::ExeOther;
    // Qt also reports rights for the current user in flags of their own. They depend on who runs
    // the test and are masked out before the comparison.
    EXPECT_EQ(QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              expected);
}

TEST_F(CommandFileTest, ShellFileWithOnlyTheProgramReplacesAnOldFile)
{
    // The old content is longer than the new one, so a save that did not cut the file would leave
    // a tail of it. The inner block closes the old file before the new one is written.
    const QString file = m_dir.filePath("Vantrel2.sh");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer command file\n");
    }
    TRunParam param;
    param.Operation = 6; // never written
    param.SaveCommandFile(file, QStringLiteral("/usr/bin/kelvane"));
    EXPECT_EQ(readAll(file), QByteArray("#!/bin/sh\n'/usr/bin/kelvane'\n"));
}

// The written script is run by /bin/sh with a program that prints each argument on a
// line of its own: every argument must arrive exactly as it was given, and nothing in a
// path may be expanded or executed.
TEST_F(CommandFileTest, ShellFileDeliversHostileArgumentsUnchanged)
{
    // The folder name itself holds a quote and two commands, since the program path has to be
    // quoted just like the arguments. A command that did run would leave a file whose name starts
    // with "pwned".
    const QString folder = m_dir.filePath("it's a $(touch pwned-folder) `touch pwned-tick` dir");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString printer = folder + "/print args.sh";
    {
        QFile script(printer);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The brackets show where each argument begins and ends, so a split argument or a lost
        // blank becomes visible. printf gets the argument through %s and does not interpret
        // backslashes in it.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    }
    // The command file starts the printer directly, which needs the execute right.
    ASSERT_TRUE(QFile::setPermissions(printer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TRunParam param;
    param.Run = true;
    param.Operation = 2;
    param.ConfigFile = QStringLiteral("/cfg/o'brien $(touch pwned-config) `touch pwned-b` $HOME *.VTcfg");
    // Holds two blanks in a row, a backslash followed by the letter n (not a line break), both
    // kinds of quotes and a semicolon.
    param.DumpFile = QStringLiteral("/dumps/a  b\\n'';\".VTdump");
    const QString commandFile = m_dir.filePath("Vantrel3.sh");
    param.SaveCommandFile(commandFile, printer);

    QProcess shell;
    // A relative touch would create its file in the working directory, which is the folder
    // searched below.
    shell.setWorkingDirectory(m_dir.path());
    shell.start(QStringLiteral("/bin/sh"), {commandFile});
    // Gives up after 30 seconds, so a shell that hangs cannot block the test run.
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    const QString expected = "[/run]\n[/operation:export]\n[/config:" + param.ConfigFile + "]\n[/dumpfile:"
                             + param.DumpFile + "]\n";
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), expected);
    const QStringList created = QDir(m_dir.path()).entryList({"pwned*"}, QDir::AllEntries);
    EXPECT_TRUE(created.isEmpty()) << created.join(", ").toStdString();
    // The folder of the printer is searched as well, because entryList() above does not go into
    // subfolders.
    EXPECT_TRUE(QDir(folder).entryList({"pwned*"}, QDir::AllEntries).isEmpty());
}

TEST_F(CommandFileTest, UnwritableFileRaisesNamingIt)
{
    // The missing folder is not created. The save raises an EFileError whose message holds the
    // path, so that the user can see which file failed.
    const QString file = m_dir.filePath("missing-folder/Vantrel4.sh");
    TRunParam param;
    try {
        param.SaveCommandFile(file, QStringLiteral("/usr/bin/kelvane"));
        FAIL() << "a command file in a missing folder was written";
    } catch (const EFileError& error) {
        EXPECT_TRUE(error.message().contains(file)) << error.message().toStdString();
    }
}
#else
// On Windows the file holds the text of CommandLineText() and a line end, with no quoting of its
// own. The two blanks before the line end are the unused place of the dump file.
TEST_F(CommandFileTest, CmdFileIsTheCommandLineWithCrLf)
{
    TRunParam param;
    param.Run = true;
    param.Operation = 1;
    param.ConfigFile = QStringLiteral("C:\\cfg\\a.VTcfg");
    const QString file = m_dir.filePath("Vantrel1.cmd");
    param.SaveCommandFile(file, QStringLiteral("C:\\Program Files\\Kelvane\\kelvane.exe"));
    EXPECT_EQ(readAll(file), QByteArray("\"C:\\Program Files\\Kelvane\\kelvane.exe\" /run "
                                        "/operation:move \"/config:C:\\cfg\\a.VTcfg\"  \r\n"));
}
#endif

} // namespace
} // namespace kelvane
