// The run parameters: what the command line asked for (the operation, the configuration
// file, the dump file, an unattended run, the error information file), and the command
// line that repeats them. One global instance is created while the program starts and
// lives until it ends; the welcome step and the command-file generator keep their own
// instances. User-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

namespace kelvane {

// Operation codes (stored as bytes: an unknown name is 255).
enum class TOperation : int {
    None = -1, // no /operation: given
    Modify = 0,
    Move = 1,
    Export = 2,
    Import = 3,
    ShowError = 4,
    Struct = 5,
    Config = 6,
    CmdCreater = 7,
    Unknown = 255,
};

// "modify" 0 ... "cmdcreater" 7, names compared ignoring case; 255 for any other name.
int OperationCode(const QString& name);
// The name of codes 0-7; empty text for any other code.
QString OperationName(int code);

class TRunParam {
public:
    int Operation = int(TOperation::None);
    QString ConfigFile;
    QString DumpFile;
    bool Run = false;
    QString ErrorFile;

    // Reads the program arguments (without the program name) in order. Prefixes are
    // case-sensitive, values are trimmed, a later argument overrides an earlier one and
    // an argument matching no prefix is ignored.
    void ParseCommandLine(const QStringList& arguments);
    // Copies Operation, ConfigFile, DumpFile and Run; ErrorFile is not copied.
    void Assign(const TRunParam& other);

    // The one-line command that repeats these parameters:
    // "<program>" <run> <operation> <config> <dumpfile>, a single blank standing for
    // each absent part. Operations 4-7 and the error file are never written.
    QString CommandLineText(const QString& programPath) const;
    // The arguments of that command, the program path first, each one unquoted.
    QStringList CommandArguments(const QString& programPath) const;

    // Writes the command file for the running program (ProgramFilePath).
    void SaveCommandFile(const QString& fileName) const;
    // Writes the command file that starts `programPath`, replacing an existing file.
    // Windows: CommandLineText as the single line of a .cmd file (CR LF, the legacy code
    // page). Elsewhere: a /bin/sh script, "#!/bin/sh" and the command with every
    // argument in single quotes, LF endings, mode 0755. Raises EFileError naming the
    // file when it cannot be written.
    void SaveCommandFile(const QString& fileName, const QString& programPath) const;
};

// The run parameters of this program run, created on first use.
TRunParam& GlobalRunParam();

// An argument for /bin/sh in single quotes; a quote inside is written '\''.
QString ShellQuoted(const QString& argument);

} // namespace kelvane
