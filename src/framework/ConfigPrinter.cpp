/*
 * Prints a saved configuration as text with its passwords masked. PrintConfigFile loads the whole
 * file into a TMainConfigInfo before it writes anything to the output, so a refused file leaves
 * that stream untouched. Failures it detects go through Refuse, which supplies both the message
 * and the exit code.
 */
#include "ConfigPrinter.h"

#include "MainConfigInfo.h"
#include "foundation/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <exception>

namespace kelvane {

namespace {

const QString kPasswordKey = QStringLiteral("MainProperty_Password");
const QString kMask = QStringLiteral("********");

// A password line keeps its key and shows the mask instead of its value. Blanks around
// the key are ignored here, so that no spelling of the key lets a password through.
QString MaskedLine(const QString& line)
{
    // Only the first '=' separates, so a value such as "a=b" is masked whole. The mask has a fixed
    // length and does not reveal the password's.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return line;
    const QString key = line.left(eq);
    if (key.trimmed().compare(kPasswordKey, Qt::CaseInsensitive) != 0)
        return line;
    return key + u'=' + kMask;
}

int Refuse(QTextStream& err, const QString& path, const QString& reason)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is printed
    // as it is.
    err << QStringLiteral("Cannot read configuration file \"%1\": %2").arg(path, reason)
        << Qt::endl;
    return 2;
}

} // namespace

int PrintConfigFile(const QString& path, QTextStream& out, QTextStream& err)
{
    const QFileInfo info(path);
    // Missing files and folders are told apart before opening, to give a plainer reason than the
    // system's error text.
    if (!info.exists())
        return Refuse(err, path, QStringLiteral("the file does not exist"));
    if (info.isDir())
        return Refuse(err, path, QStringLiteral("it is a folder"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(err, path, file.errorString());

    TMainConfigInfo config;
    try {
        if (!config.LoadFromStream(file))
            return Refuse(err, path,
                          QStringLiteral("its MainInfo section names no ConvertName, so it is "
                                         "not a configuration file"));
    } catch (const EKelvaneError& e) {
        return Refuse(err, path, e.message());
    } catch (const std::exception& e) {
        return Refuse(err, path, QString::fromLocal8Bit(e.what()));
    }

    for (qsizetype i = 0; i < config.Store.SectionCount(); ++i) {
        const TQxStringList& section = config.Store.SectionAt(i);
        out << u'[' << section.Name << u']' << u'\n';
        for (const QString& line : section.Lines.lines())
            out << MaskedLine(line) << u'\n';
    }
    out.flush();
    return 0;
}

} // namespace kelvane
