/*
 * Translates program arguments into run parameters and run parameters back into a command that can
 * be started again. ParseCommandLine fills a TRunParam from the switches, mapping operation names
 * to codes through one name table; CommandLineText and CommandArguments go the other way with the
 * same prefixes and table. SaveCommandFile turns that command into a Windows command line or a
 * shell script and passes the bytes to writeFile, which replaces the target as a whole. The
 * directions are not symmetrical, because some parsed values are left out of the written command.
 */
#include "RunParam.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <memory>

namespace kelvane {

namespace {

// Command-line prefixes, compared case-sensitively.
const QString kConfigSwitch = QStringLiteral("/config:");
const QString kErrorFileSwitch = QStringLiteral("/errorfile:");
const QString kOperationSwitch = QStringLiteral("/operation:");
const QString kDumpFileSwitch = QStringLiteral("/dumpfile:");
const QString kRunSwitch = QStringLiteral("/run");

// Position = operation code.
const std::array<QString, 8> kOperationNames = {
    QStringLiteral("modify"), QStringLiteral("move"),   QStringLiteral("export"),
    QStringLiteral("import"), QStringLiteral("showerror"), QStringLiteral("struct"),
    QStringLiteral("config"), QStringLiteral("cmdcreater"),
};

// Only the wizard operations are repeated by a command line.
bool isWrittenOperation(int code)
{
    // Codes 0 to 3 pass; None (-1), 4 to 7 and Unknown (255) do not, so the callers leave the
    // operation out.
    return code >= int(TOperation::Modify) && code <= int(TOperation::Import);
}

// Cuts by length without checking, so the caller must have matched the prefix first: "/config:
// a.ini " gives "a.ini".
QString switchValue(const QString& argument, const QString& prefix)
{
    return TrimControl(argument.mid(prefix.size()));
}

void writeFile(const QString& fileName, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place of the target at commit, so a
    // failure before that leaves an existing command file as it was.
    QSaveFile file(fileName);
    const auto fail = [&fileName](const QString& reason) {
        return EFileError(QStringLiteral("Cannot create file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(fileName), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The reason is read before cancelWriting so that it describes the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
}

} // namespace

// The index in the table is the code, so reordering the names changes the meaning of every code:
// "MOVE" is found at position 1 and gives 1.
int OperationCode(const QString& name)
{
    for (size_t code = 0; code < kOperationNames.size(); ++code) {
        if (name.compare(kOperationNames[code], Qt::CaseInsensitive) == 0)
            return int(code);
    }
    return int(TOperation::Unknown);
}

QString OperationName(int code)
{
    // None (-1) and Unknown (255) are legal field values but lie outside the table of eight names;
    // this test keeps them from being used as an index.
    if (code < 0 || code >= int(kOperationNames.size()))
        return QString();
    return kOperationNames[size_t(code)];
}

// Fields without a matching argument keep their old values, so start from a fresh TRunParam, as
// PrepareMainWindow does.
void TRunParam::ParseCommandLine(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(kConfigSwitch))
            ConfigFile = switchValue(argument, kConfigSwitch);
        else if (argument.startsWith(kErrorFileSwitch))
            ErrorFile = switchValue(argument, kErrorFileSwitch);
        else if (argument.startsWith(kOperationSwitch))
            Operation = OperationCode(switchValue(argument, kOperationSwitch));
        else if (argument.startsWith(kDumpFileSwitch))
            DumpFile = switchValue(argument, kDumpFileSwitch);
        else if (argument.startsWith(kRunSwitch))
            Run = true;
    }
}

void TRunParam::Assign(const TRunParam& other)
{
    Operation = other.Operation;
    ConfigFile = other.ConfigFile;
    DumpFile = other.DumpFile;
    Run = other.Run;
}

QString TRunParam::CommandLineText(const QString& programPath) const
{
    const QString blank = QStringLiteral(" ");
    const QString run = Run ? kRunSwitch : blank;
    const QString operation = isWrittenOperation(Operation) ? kOperationSwitch + OperationName(Operation) : blank;
    // The quotes enclose the whole switch, not just the path, so a file name with blanks stays one
    // argument that still begins with the prefix when it is parsed.
    const QString config = IsBlank(ConfigFile) ? blank : u'"' + kConfigSwitch + ConfigFile + u'"';
    const QString dump = IsBlank(DumpFile) ? blank : u'"' + kDumpFileSwitch + DumpFile + u'"';
    // One arg call fills all places in a single pass, so a "%2" inside a path is not taken for a
    // place marker.
    return QStringLiteral("\"%1\" %2 %3 %4 %5").arg(programPath, run, operation, config, dump);
}

QStringList TRunParam::CommandArguments(const QString& programPath) const
{
    QStringList arguments{programPath};
    if (Run)
        arguments << kRunSwitch;
    if (isWrittenOperation(Operation))
        arguments << kOperationSwitch + OperationName(Operation);
    if (!IsBlank(ConfigFile))
        arguments << kConfigSwitch + ConfigFile;
    if (!IsBlank(DumpFile))
        arguments << kDumpFileSwitch + DumpFile;
    return arguments;
}

void TRunParam::SaveCommandFile(const QString& fileName) const
{
    SaveCommandFile(fileName, ProgramFilePath());
}

void TRunParam::SaveCommandFile(const QString& fileName, const QString& programPath) const
{
#ifdef Q_OS_WIN
    writeFile(fileName, (CommandLineText(QDir::toNativeSeparators(programPath)) + "\r\n").toLocal8Bit());
#else
    // Every argument is quoted on its own, so a path holding blanks, quotes, $(...) or
    // backticks reaches the program unchanged and nothing in it is ever run.
    QStringList quoted;
    for (const QString& argument : CommandArguments(programPath))
        quoted << ShellQuoted(argument);
    writeFile(fileName, ("#!/bin/sh\n" + quoted.join(u' ') + u'\n').toUtf8());
    const QFile::Permissions mode0755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser
                                        | QFile::ReadGroup | QFile::ExeGroup
                                        | QFile::ReadOther | QFile::ExeOther;
    // Must follow writeFile, since the script exists under its final name only after the commit.
    if (!QFile::setPermissions(fileName, mode0755))
        throw EFileError(QStringLiteral("Cannot make the file \"%1\" executable.")
                             .arg(QDir::toNativeSeparators(fileName)));
#endif
}

TRunParam& GlobalRunParam()
{
    static TRunParam runParam;
    return runParam;
}

QString ShellQuoted(const QString& argument)
{
    QString text = argument;
    // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    text.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

} // namespace kelvane
