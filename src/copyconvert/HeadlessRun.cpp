/*
 * Carries out a move, structure, export or import run without windows and turns its result into an
 * exit code. RunHeadless builds a convert from a dump file, from connection URLs or from a
 * configuration file, completes the passwords, makes a default mapping for one-line runs and then
 * hands over to RunOperation. Passwords come before the mapping because building the mapping
 * already opens the source. A failure during this set-up ends with kExitCouldNotStart; afterwards
 * the convert's last outcome decides the code. Messages and progress of the run reach one terminal
 * display, which the context and the installed hooks share by reference.
 */
#include "HeadlessRun.h"

#include "CopyConvert_Export.h"
#include "CopyConvert_Unit.h"
#include "TerminalShowProcess.h"

#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "database/UniDACConnection_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "foundation/platform_Terminal.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/StartUp.h"
#include "framework/UIFramework.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include <memory>
#include <optional>

namespace kelvane {

namespace {

// The run context of a headless run: the configuration file object and the names of
// the files of the run; everything a window would do is nothing here, and messages go
// to the terminal display.
class HeadlessContext final : public TAbsUIContext {
public:
    explicit HeadlessContext(IShowProcess& display) : m_display(display) {}

    ILeftPanel* LeftPanel() const override { return nullptr; }
    void SetLeftPanel(ILeftPanel*) override {}
    void GoNext(int) override {}
    void GoBack(int) override {}
    // Texts and notices both become plain terminal lines, so neither waits for a confirmation as a
    // window could.
    void ShowText(const QString& message) override { m_display.Line(message); }
    void ShowNotice(const QString& message) override { m_display.Line(message); }
    void ShowWait(const QString&) override {}
    void HideWait() override {}
    void UpdateButtons() override {}
    void DisableButtons() override {}
    void RestoreButtons() override {}
    QObject* HelpImage() const override { return nullptr; }
    QObject* DecorationImage() const override { return nullptr; }
    // The program ends when the run returns; there is no window to close.
    void CloseProgram() override { m_closeAsked = true; }
    void Finish() override {}
    void Cancel() override {}

    bool CloseAsked() const { return m_closeAsked; }

private:
    IShowProcess& m_display;
    bool m_closeAsked = false;
};

// Installs the terminal's answers to what a window would ask, and removes them again.
class TerminalHooks {
public:
    // The lambdas below keep a reference to the display, so it must outlive this object. The hooks
    // are set through free functions and not per run, so two of these objects must not overlap:
    // the first one destroyed would remove the hooks of the other.
    TerminalHooks(TerminalShowProcess& display)
    {
        SetCurrentShowProcess(&display);
        // The frame module passed in is owned by the unnamed parameter and is destroyed when the
        // call returns. The answer carries a plain pointer to the display, which stays owned by
        // RunHeadless.
        SetProgressDisplayFactory([&display](ITitled*, std::unique_ptr<TFrameModule>, ITitled*) {
            TProgressDisplayAnswer answer;
            answer.Display = &display;
            return answer;
        });
        SetShowMessageHook([&display](const QString& message) { display.Line(message); });
        // Nothing is asked on the terminal: the summary line replaces the question.
        SetRunErrorsHandler([](TErrInfoList&, TCopyConvert&, int) {});
        // A connection whose settings still ask for a login (a password could not be
        // given beforehand) asks on the terminal when there is one.
        SetLoginPromptHook([](QString& user, QString& password) {
            // The user name serves the prompt and is left unchanged. No typed value gives false
            // and leaves the password argument untouched, while an empty typed password still
            // counts as an answer.
            const std::optional<QString> typed = ReadSecretFromTerminal(
                QStringLiteral("Password for %1: ").arg(user.isEmpty() ? QStringLiteral("the connection") : user));
            if (!typed)
                return false;
            password = *typed;
            return true;
        });
    }
    // Clears the hooks instead of restoring earlier ones. This has to happen while the display
    // still exists, because the hooks refer to it until they are replaced.
    ~TerminalHooks()
    {
        SetLoginPromptHook(nullptr);
        SetRunErrorsHandler(nullptr);
        SetShowMessageHook(nullptr);
        SetProgressDisplayFactory(nullptr);
        SetCurrentShowProcess(nullptr);
    }
    TerminalHooks(const TerminalHooks&) = delete;
    TerminalHooks& operator=(const TerminalHooks&) = delete;
};

// Raised while a run is being set up: the message goes to the terminal, the exit code
// is 2.
class ECouldNotStart : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// Everything except the three file kinds counts as a server. A new file-based kind has to be added
// here, or CompletePassword would treat it as one that needs a password.
bool IsServerKind(int kind)
{
    return kind != int(TDBKind::SQLite) && kind != int(TDBKind::Access) &&
           kind != int(TDBKind::Excel);
}

QString SideName(bool source)
{
    return source ? QStringLiteral("source") : QStringLiteral("destination");
}

// "user@server/db" of a configuration, for prompts (never the password).
QString ConnectionLabel(IDBConectConfig& config)
{
    // With user "app", server "db1" and database "shop" the label is the kind name followed by
    // "app@db1/shop". Without a user it becomes "db1/shop", and without a server "app/shop", so no
    // stray "@" appears.
    const LineList& settings = config.Settings();
    QString label = settings.value(SettingsKey::Username);
    const QString server = settings.value(SettingsKey::Server);
    if (!server.isEmpty())
        label += (label.isEmpty() ? QString() : QStringLiteral("@")) + server;
    const QString database = settings.value(SettingsKey::Database);
    if (!database.isEmpty())
        label += u'/' + database;
    return QStringLiteral("%1 %2").arg(DBKindName(config.Kind()), label);
}

// Gives a configuration its password: from the password file when one is named, else,
// when the settings ask for a login (or the connection was described on the command
// line, which carries no password), typed on the terminal.
void CompletePassword(IDBConectConfig* config, bool source, const QString& passwordFile,
                      bool fromCommandLine, QTextStream& err)
{
    // A side without a configuration, or with a file kind, is left alone before the password file
    // is looked at, so a file named for such a side is not even opened.
    if (!config || !IsServerKind(config->Kind()))
        return;
    LineList& settings = config->Settings();
    std::optional<QString> password;
    if (!passwordFile.isEmpty()) {
        // A named file takes precedence over the stored settings and over typing. An unreadable
        // file raises EFileError, which RunHeadless turns into a failed start.
        password = ReadPasswordFile(passwordFile);
    } else {
        const bool asks = settings.value(SettingsKey::LoginPrompt).compare(QStringLiteral("True"),
                                                                           Qt::CaseInsensitive) == 0;
        // A loaded configuration that does not ask for a login keeps the password it has. A
        // configuration from a URL goes on even when its default settings do not ask, since a URL
        // cannot bring a password with it.
        if (!asks && !fromCommandLine)
            return;
        if (StdinIsTerminal()) {
            password = ReadSecretFromTerminal(QStringLiteral("Password of the %1 (%2): ")
                                                  .arg(SideName(source), ConnectionLabel(*config)));
        } else {
            // This is a message and not an exception: the settings stay as they are and the set-up
            // goes on, so the outcome depends on whether the connection opens without the
            // password.
            err << "kelvane: no password for the " << SideName(source) << " ("
                << ConnectionLabel(*config) << "): there is no terminal to ask on; give it with "
                << (source ? "--password-file-source" : "--password-file-dest") << " FILE"
                << Qt::endl;
        }
    }
    // Tests whether there is a value, not whether it is empty. An empty password from a file or
    // the terminal is therefore stored like any other.
    if (!password)
        return;
    settings.setValue(SettingsKey::Password, *password);
    // Turned off together with storing the password; otherwise the settings would still ask for a
    // login that has already been answered.
    settings.setValue(SettingsKey::LoginPrompt, QStringLiteral("False"));
}

// The parsed settings can replace those of the new configuration as a whole because
// ParseConnectionUrl has already built them on the defaults of the same kind. Errors of the parser
// pass through, and the message here uses the masked form of the URL.
std::unique_ptr<IDBConectConfig> ConfigFromUrl(const QString& url)
{
    TConnectionUrl parsed = ParseConnectionUrl(url);
    std::unique_ptr<IDBConectConfig> config = ConvertManager().CreateConnectConfig(DBKindName(parsed.Kind));
    if (!config)
        throw ECouldNotStart(QStringLiteral("%1: the kind %2 is not configured in this program")
                                 .arg(parsed.Display, DBKindName(parsed.Kind)));
    config->Settings().assign(parsed.Settings);
    return config;
}

// Reads a configuration file into a new convert and the context's configuration object.
std::unique_ptr<IDBConvert> ConvertFromConfigFile(const QString& path, TMainConfigInfo& info)
{
    // Blank and missing paths are checked ahead of loading so that each gets its own message
    // instead of a general read error.
    if (IsBlank(path))
        throw ECouldNotStart(QStringLiteral("no configuration file given (/config:FILE, or --source URL "
                                            "and --dest URL)"));
    if (!QFileInfo(path).isFile())
        throw ECouldNotStart(QStringLiteral("the configuration file \"%1\" does not exist")
                                 .arg(QDir::toNativeSeparators(path)));
    try {
        if (!info.LoadFromFile(path))
            throw ECouldNotStart(QStringLiteral("the configuration file \"%1\" names no migration")
                                     .arg(QDir::toNativeSeparators(path)));
    } catch (const ECouldNotStart&) {
        // Passes on the exception raised inside the try block unchanged. The handler after it
        // would otherwise wrap the text "names no migration" in a second message saying that the
        // file cannot be read.
        throw;
    } catch (const std::exception& error) {
        throw ECouldNotStart(QStringLiteral("the configuration file \"%1\" cannot be read: %2")
                                 .arg(QDir::toNativeSeparators(path), ExceptionMessage(error)));
    }
    // The name was filled by loading the file, so this has to follow LoadFromFile. A name without
    // a registered creator gives null and is reported as unknown.
    std::unique_ptr<IDBConvert> convert = ConvertManager().CreateConvert(info.ConvertName);
    if (!convert)
        throw ECouldNotStart(QStringLiteral("the configuration file \"%1\" names the unknown migration "
                                            "\"%2\"")
                                 .arg(QDir::toNativeSeparators(path), info.ConvertName));
    try {
        convert->LoadFromStore(info.Store);
    } catch (const std::exception& error) {
        throw ECouldNotStart(QStringLiteral("the configuration file \"%1\" cannot be used: %2")
                                 .arg(QDir::toNativeSeparators(path), ExceptionMessage(error)));
    }
    return convert;
}

// The configuration inside a dump file, read from the archive without extracting it.
std::unique_ptr<IDBConvert> ConvertFromDump(const QString& dumpFile, TMainConfigInfo& info)
{
    if (IsBlank(dumpFile))
        throw ECouldNotStart(QStringLiteral("no dump file given (/dumpfile:FILE)"));
    if (!QFileInfo(dumpFile).isFile())
        throw ECouldNotStart(QStringLiteral("the dump file \"%1\" does not exist")
                                 .arg(QDir::toNativeSeparators(dumpFile)));
    std::optional<QByteArray> bytes;
    try {
        // Fetches the one inner configuration entry into memory. An archive that raises while
        // being read and one that yields no such entry are reported with different messages.
        bytes = ReadZipEntry(dumpFile, DumpLayout::InnerConfigEntry);
    } catch (const std::exception& error) {
        throw ECouldNotStart(QStringLiteral("the dump file \"%1\" cannot be read: %2")
                                 .arg(QDir::toNativeSeparators(dumpFile), ExceptionMessage(error)));
    }
    if (!bytes)
        throw ECouldNotStart(FormatStringResource(6000, {DumpLayout::InnerConfigEntry,
                                                         QDir::toNativeSeparators(dumpFile)}));
    // The buffer reads straight from the byte array and does not own it, so the array must stay
    // alive and unchanged until loading is done.
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<IDBConvert> convert;
    try {
        if (!info.LoadFromStream(buffer))
            throw ECouldNotStart(QStringLiteral("the configuration inside \"%1\" names no migration")
                                     .arg(QDir::toNativeSeparators(dumpFile)));
        convert = ConvertManager().CreateConvert(info.ConvertName);
        if (!convert)
            throw ECouldNotStart(QStringLiteral("the dump file \"%1\" names the unknown migration \"%2\"")
                                     .arg(QDir::toNativeSeparators(dumpFile), info.ConvertName));
        // Restores connections, options and mapping from the store that LoadFromStream has just
        // filled. A failure here is reported as a configuration that cannot be used, because the
        // archive itself was readable.
        convert->LoadFromStore(info.Store);
    } catch (const ECouldNotStart&) {
        throw;
    } catch (const std::exception& error) {
        throw ECouldNotStart(QStringLiteral("the configuration inside \"%1\" cannot be used: %2")
                                 .arg(QDir::toNativeSeparators(dumpFile), ExceptionMessage(error)));
    }
    return convert;
}

// The destination name the matching step would propose for a source (every table, the
// global option "SameTableName"): the source name; with the option off, the
// destination's own spelling of a table of that name when it has one.
QString ProposedDestName(const QString& source, const QStringList& destTables, bool sameName)
{
    // An empty table list also stands for a destination that was not needed or could not be
    // opened; the source name is then the best proposal there is.
    if (sameName || destTables.isEmpty())
        return source;
    // For the source "Orders" and a destination table "ORDERS" the result is "ORDERS", so the
    // mapping names the table that exists. The first match in list order wins.
    for (const QString& table : destTables)
        if (table.compare(source, Qt::CaseInsensitive) == 0)
            return table;
    return source;
}

QStringList TableNamesOf(IDBConnection& connection)
{
    QStringList names;
    std::unique_ptr<TTableMetadataList> tables = connection.GetTables();
    // A null list counts as no tables, so callers see an empty result and need no check of their
    // own.
    if (tables)
        for (int i = 0; i < tables->Count(); ++i)
            names << tables->Items(i).Name;
    return names;
}

// The order of the tests sets the result. A failure and a lost connection are printed first and
// can appear together with the error count. Recorded errors and a failure without any error entry
// both give kExitErrorsRecorded, and the dump file is named just for an export that passed both
// tests.
int SummaryAndExitCode(const TRunOutcome& outcome, TerminalShowProcess& display)
{
    if (!outcome.Failure.isEmpty())
        display.Line(QStringLiteral("kelvane: the run failed: %1").arg(outcome.Failure));
    if (outcome.EndedEarly)
        display.Line(QStringLiteral("kelvane: a connection was lost; the run ended before its last table"));
    if (outcome.ErrorCount > 0) {
        // The second argument carries the ending and the verb: a count of 1 reads "1 error was
        // recorded", a count of 3 "3 errors were recorded". The folder fills both places marked
        // %3.
        display.Line(QStringLiteral("kelvane: %1 error%2 recorded; the error store is in \"%3\" "
                                    "(kelvane --print-errors \"%3\")")
                         .arg(outcome.ErrorCount)
                         .arg(outcome.ErrorCount == 1 ? QStringLiteral(" was") : QStringLiteral("s were"))
                         .arg(outcome.ErrorFolder));
        return kExitErrorsRecorded;
    }
    if (!outcome.Failure.isEmpty())
        return kExitErrorsRecorded;
    if (outcome.Operation == int(TOperation::Export) && !outcome.DumpFile.isEmpty())
        display.Line(QStringLiteral("kelvane: the dump file is \"%1\"")
                         .arg(QDir::toNativeSeparators(outcome.DumpFile)));
    display.Line(QStringLiteral("kelvane: finished without errors"));
    return kExitSuccess;
}

} // namespace

// ---------------------------------------------------------------- URLs and password files

TConnectionUrl ParseConnectionUrl(const QString& url)
{
    // Parses in stages: first the masked text for messages, then the kind, the user, and finally
    // the part that depends on the kind. Each problem raises ECouldNotStart, so a returned result
    // has passed the checks of its branch.
    TConnectionUrl result;
    // A password in the URL is never repeated: messages show it masked.
    QString shown = url;
    {
        const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
        const qsizetype at = url.indexOf(u'@');
        const qsizetype colon = schemeEnd >= 0 ? url.indexOf(u':', schemeEnd + 3) : -1;
        // The colon search starts behind "://" and the colon must come before the "@". So "u:p@h"
        // is shown as "u:****@h", while the colon of a port after the "@" hides nothing.
        if (schemeEnd >= 0 && at > 0 && colon > 0 && colon < at)
            shown = url.left(colon + 1) + QStringLiteral("****") + url.mid(at);
        static const QRegularExpression queryPassword(QStringLiteral("([?&]password=)[^&]*"),
                                                      QRegularExpression::CaseInsensitiveOption);
        shown.replace(queryPassword, QStringLiteral("\\1****"));
    }
    result.Display = shown;
    // Returns the exception instead of throwing it, so the throw stays visible where it is used
    // and the code after it can rely on the check. The text is built from the masked form.
    const auto fail = [&shown](const QString& problem) -> ECouldNotStart {
        return ECouldNotStart(QStringLiteral("the connection URL \"%1\" %2").arg(shown, problem));
    };

    const qsizetype colon = url.indexOf(u':');
    // A colon at position 0 is refused as well, since the kind in front of it would be empty.
    if (colon <= 0)
        throw fail(QStringLiteral("has no kind (mysql://, postgresql://, sqlite:, oracle://)"));
    const QString scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);

    if (scheme == QLatin1String("sqlite")) {
        if (rest.startsWith(QLatin1String("//")))
            rest = rest.mid(2);
        if (rest.isEmpty())
            throw fail(QStringLiteral("names no database file"));
        result.Kind = int(TDBKind::SQLite);
        if (std::unique_ptr<IDBConectConfig> defaults =
                ConvertManager().CreateConnectConfig(DBKindName(result.Kind)))
            result.Settings.assign(defaults->Settings());
        result.Settings.setValue(SettingsKey::ProviderName, ProviderNameOfKind(QStringLiteral("SQLite")));
        // A relative path is resolved against the current directory now, so a saved configuration
        // keeps naming the same file when it is used from another directory. Whether the file
        // exists is not checked here.
        result.Settings.setValue(SettingsKey::Database, QFileInfo(rest).absoluteFilePath());
        return result;
    }

    if (scheme == QLatin1String("mysql") || scheme == QLatin1String("mariadb"))
        result.Kind = int(TDBKind::MySQL);
    else if (scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres"))
        result.Kind = int(TDBKind::PostgreSQL);
    else if (scheme == QLatin1String("oracle"))
        result.Kind = int(TDBKind::Oracle);
    else
        throw fail(QStringLiteral("names the unknown kind \"%1\"").arg(scheme));
    if (!rest.startsWith(QLatin1String("//")))
        throw fail(QStringLiteral("must start with %1://").arg(scheme));
    rest = rest.mid(2);

    // USER@ comes first; the user part ends at the first "@" (an Oracle descriptor after
    // it may hold "//" and ":").
    QString user;
    // Searching for the first "@" means that an "@" within the user name must be written as %40:
    // "a%40b@db1" gives the user "a@b" and the rest "db1".
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        // Checked before percent decoding, so a plain colon is refused as the start of a password,
        // while a user name that contains a colon can still be given with %3A.
        if (userInfo.contains(u':'))
            throw fail(QStringLiteral("holds a password; passwords are never taken from the command "
                                      "line: put it in a file given with --password-file-source or "
                                      "--password-file-dest, or type it when asked"));
        user = QUrl::fromPercentEncoding(userInfo.toUtf8());
        rest = rest.mid(at + 1);
    }

    const QString kindName = DBKindName(result.Kind);
    std::unique_ptr<IDBConectConfig> defaults = ConvertManager().CreateConnectConfig(kindName);
    // The defaults go in first because the assignment replaces the whole list; the provider, the
    // user and the values parsed below then override single entries. Without a configuration for
    // this kind the list holds just those entries.
    if (defaults)
        result.Settings.assign(defaults->Settings());
    LineList& settings = result.Settings;
    settings.setValue(SettingsKey::ProviderName, ProviderNameOfKind(kindName));
    if (!user.isEmpty())
        settings.setValue(SettingsKey::Username, user);

    if (result.Kind == int(TDBKind::Oracle)) {
        if (rest.startsWith(QLatin1String("//"))) {
            // Easy Connect: //HOST:PORT/SERVICE, the direct mode.
            const QString descriptor = rest.mid(2);
            const qsizetype slash = descriptor.indexOf(u'/');
            // Refuses a missing slash, an empty host part and an empty service. For
            // "db1:1522/ORCL" the slash is at 7 of 12 characters... the text before it is the host
            // and port, the text after it the service.
            if (slash <= 0 || slash == descriptor.size() - 1)
                throw fail(QStringLiteral("needs //HOST:PORT/SERVICE after the user"));
            const QString hostPort = descriptor.left(slash);
            const QString service = descriptor.mid(slash + 1);
            const qsizetype portColon = hostPort.lastIndexOf(u':');
            const QString host = portColon > 0 ? hostPort.left(portColon) : hostPort;
            // Without a port 1521 is used, so "db1/ORCL" gives host "db1" and port "1521".
            const QString port = portColon > 0 ? hostPort.mid(portColon + 1) : QStringLiteral("1521");
            bool portOk = false;
            port.toInt(&portOk);
            if (!portOk || host.isEmpty())
                throw fail(QStringLiteral("has an invalid host or port"));
            settings.setValue(SettingsKey::Direct, QStringLiteral("True"));
            settings.setValue(SettingsKey::IP, host);
            settings.setValue(SettingsKey::Port, port);
            // In direct mode the server entry is composed from the same parts that are stored
            // separately as IP and port, so the entries have to be changed together.
            settings.setValue(SettingsKey::Server, ComposeOracleServer(true, host, port, service));
        } else {
            if (rest.isEmpty())
                throw fail(QStringLiteral("names no service or alias after the user"));
            // Text without leading slashes is taken unchanged as service or alias. Direct is set
            // to False explicitly because the defaults may hold another value.
            settings.setValue(SettingsKey::Direct, QStringLiteral("False"));
            settings.setValue(SettingsKey::Server, rest);
        }
        // Oracle ends here, so a "?" in its descriptor is not split off as options and the port
        // range check below does not apply to it.
        return result;
    }

    // HOST[:PORT]/DATABASE[?schema=NAME]
    QString query;
    // The options are cut off before the slash is searched, so a slash inside an option value
    // cannot be taken for the start of the database name. "db1:3307/shop?schema=app" leaves
    // "db1:3307/shop".
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0 || slash == rest.size() - 1)
        throw fail(QStringLiteral("names no database (HOST:PORT/DATABASE)"));
    const QString hostPort = rest.left(slash);
    const QString database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    QString host = hostPort;
    QString port;
    // Brackets keep the colons of an IPv6 host apart from the port colon. In "[::1]:5432" the
    // closing bracket is at 4, the host is the 3 characters from 1, "::1", and the port starts at
    // 6.
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            throw fail(QStringLiteral("has an unclosed \"[\""));
        host = hostPort.mid(1, close - 1);
        if (close + 1 < hostPort.size()) {
            if (hostPort.at(close + 1) != u':')
                throw fail(QStringLiteral("has text after the host"));
            port = hostPort.mid(close + 2);
        }
    } else if (const qsizetype portColon = hostPort.lastIndexOf(u':'); portColon >= 0) {
        host = hostPort.left(portColon);
        port = hostPort.mid(portColon + 1);
    }
    if (host.isEmpty())
        throw fail(QStringLiteral("names no host"));
    // An empty port, from "db1/shop" as well as from "db1:/shop", selects the default port of the
    // kind. A given port must be a number from 1 to 65535, so 0 and 70000 are refused.
    if (!port.isEmpty()) {
        bool portOk = false;
        const int number = port.toInt(&portOk);
        if (!portOk || number < 1 || number > 65535)
            throw fail(QStringLiteral("has the invalid port \"%1\"").arg(port));
        settings.setValue(SettingsKey::Port, port);
    } else {
        settings.setValue(SettingsKey::Port, QString::number(DefaultPortOfKind(result.Kind)));
    }
    settings.setValue(SettingsKey::Server, host);
    settings.setValue(SettingsKey::Database, database);

    // The schema is accepted for PostgreSQL with a value that is not empty. The same key for
    // MySQL, or without a value, ends in the unknown option message instead of being ignored, so a
    // mistyped option stops the start.
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        const QString key = (equals < 0 ? item : item.left(equals)).toLower();
        const QString value = equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
        if (key == QLatin1String("schema") && result.Kind == int(TDBKind::PostgreSQL) && !value.isEmpty())
            settings.setValue(SettingsKey::Schema, value);
        else if (key == QLatin1String("password"))
            throw fail(QStringLiteral("holds a password; passwords are never taken from the command "
                                      "line: use --password-file-source or --password-file-dest"));
        else
            throw fail(QStringLiteral("has the unknown option \"%1\"").arg(item));
    }
    return result;
}

QString ReadPasswordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("The password file \"%1\" cannot be read: %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
    QByteArray bytes = file.readAll();
    // Keeps the first line: "abc\r\nnotes" becomes "abc". The cut at the line feed has to come
    // first, because the carriage return is at the end only after it. Spaces are kept, and an
    // empty file gives an empty password.
    const qsizetype end = bytes.indexOf('\n');
    if (end >= 0)
        bytes.truncate(end);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// ---------------------------------------------------------------- the default mapping

void BuildDefaultMapping(TCopyConvert& convert, const QString& tablesOption, bool needDest)
{
    // Needs a convert with its source configuration and passwords in place, because the source is
    // opened here. It writes into the convert's own mapping, and an exception part way leaves the
    // sections partly filled; RunHeadless then gives up the start.
    TCopyMapping& mapping = convert.CopyMapping();
    QString errorText;
    int errorCode = -1;
    if (!mapping.OpenSourceConnection(errorText, errorCode))
        throw ECouldNotStart(QStringLiteral("the source cannot be opened: %1").arg(errorText));
    IDBConnection& source = *mapping.SourceConnection();
    const QStringList sourceTables = TableNamesOf(source);

    QStringList chosen;
    if (IsBlank(tablesOption)) {
        chosen = sourceTables;
    } else {
        QStringList unknown;
        for (const QString& part : tablesOption.split(u',', Qt::SkipEmptyParts)) {
            const QString wanted = part.trimmed();
            QString found;
            // An exact match is preferred, so with tables "Orders" and "orders" each can be chosen
            // by its own spelling. The second loop ignores case and has no break, so "ORDERS"
            // would pick the later of the two.
            for (const QString& table : sourceTables)
                if (table == wanted)
                    found = table;
            if (found.isEmpty())
                for (const QString& table : sourceTables)
                    if (table.compare(wanted, Qt::CaseInsensitive) == 0)
                        found = table;
            if (found.isEmpty())
                unknown << wanted;
            else if (!chosen.contains(found))
                chosen << found;
        }
        if (!unknown.isEmpty())
            throw ECouldNotStart(QStringLiteral("the source has no table %1")
                                     .arg(unknown.join(QStringLiteral(", "))));
    }
    if (chosen.isEmpty())
        throw ECouldNotStart(QStringLiteral("the source database has no table to copy"));

    const bool sameName = GetBoolOption(QStringLiteral("SameTableName"));
    QStringList destTables;
    // The destination is opened just when its spelling of the names is needed. A failure to open
    // it is not raised here: the list stays empty and the source names are proposed.
    if (needDest && !sameName && mapping.OpenDestConnection(true, errorText, errorCode))
        destTables = TableNamesOf(*mapping.DestConnection());
    // An export may have no destination yet; the name lengths are then checked against the limit
    // for Oracle.
    const int destKind = convert.DestConfig() ? convert.DestConfig()->Kind() : int(TDBKind::Oracle);

    LineList& tables = mapping.TablesSection();
    tables.clear();
    QStringList tooLong;
    for (const QString& table : chosen) {
        const QString dest = ProposedDestName(table, destTables, sameName);
        // One "source=destination" pair per table, in the order chosen. The field pairs of the
        // same table go into a section of their own, found by the source name.
        tables.add(table + u'=' + dest);
        std::unique_ptr<TFieldMetadataList> fields;
        try {
            fields = source.GetFields(table);
        } catch (const std::exception& error) {
            throw ECouldNotStart(QStringLiteral("the columns of the source table \"%1\" cannot be read: %2")
                                     .arg(table, ExceptionMessage(error)));
        }
        LineList& match = mapping.Store().Section(kFieldMatchPrefix + table);
        match.clear();
        for (int i = 0; fields && i < fields->Count(); ++i) {
            const QString name = fields->Items(i)->GetName();
            // The source side keeps the column name exactly as reported, since it has to match the
            // source, while the destination side loses outer spaces: the column "id " gives the
            // pair "id =id".
            match.add(name + u'=' + name.trimmed());
            if (DestNameTooLong(destKind, name.trimmed()))
                tooLong << table + u'.' + name;
        }
        if (DestNameTooLong(destKind, dest))
            tooLong << dest;
    }
    // Raised after the loop, so the message lists the long table and column names of the whole
    // selection at once. Columns appear as "table.column", tables by their destination name.
    if (!tooLong.isEmpty())
        throw ECouldNotStart(QStringLiteral("these names are longer than the %1 characters %2 "
                                            "allows: %3; choose the names in the wizard instead")
                                 .arg(DestNameLimit(destKind))
                                 .arg(DBKindName(destKind), tooLong.join(QStringLiteral(", "))));
    // Stores the settings text of both sides next to the mapping that was made from them. A
    // missing destination is stored as an empty text.
    mapping.SetSettingsSnapshots(convert.SourceConfig()->Settings().text(),
                                 convert.DestConfig() ? convert.DestConfig()->Settings().text()
                                                      : QString());
}

// ---------------------------------------------------------------- the run

int RunHeadless(const TRunParam& runParam, const THeadlessOptions& options, QTextStream& out,
                QTextStream& err)
{
    const int operation = runParam.Operation;
    const bool interactive = StdoutIsTerminal();
    // Output that is not a terminal gets a fixed width of 80 columns. The display is declared
    // before the hooks and the context because both refer to it, and locals are destroyed in
    // reverse order.
    TerminalShowProcess display(out, interactive, interactive ? TerminalColumns() : 80);
    TerminalHooks hooks(display);
    HeadlessContext context(display);

    std::unique_ptr<IDBConvert> convert;
    TCopyConvert* copyConvert = nullptr;
    // One URL is enough to choose the one-line form; whether the operation needs the other one as
    // well is checked further down.
    const bool oneLine = !options.SourceUrl.isEmpty() || !options.DestUrl.isEmpty();
    try {
        // The cases do nothing but let the four run operations pass. Any other code stops here,
        // before a file is read or a connection opened.
        switch (TOperation(operation)) {
        case TOperation::Move:
        case TOperation::Struct:
        case TOperation::Export:
        case TOperation::Import:
            break;
        default:
            throw ECouldNotStart(QStringLiteral("operation \"%1\" is no run; runs are move, struct, "
                                                "export and import")
                                     .arg(OperationDisplayName(operation)));
        }

        // Tested before the one-line form because an import may also come with a destination URL,
        // which sets oneLine although the mapping still comes from the dump.
        if (operation == int(TOperation::Import)) {
            convert = ConvertFromDump(runParam.DumpFile, context.ConfigInfo());
            if (!options.SourceUrl.isEmpty())
                throw ECouldNotStart(QStringLiteral("an import reads no source; --source does not apply"));
            // The user's own configuration contributes its passwords when it is the one
            // the dump was exported with.
            TakePasswordsFromConfigFile(*convert, context.ConfigInfo().GUID, runParam.ConfigFile);
            // Replaces the destination after the passwords were taken over, so a destination given
            // on the command line wins over the one in the dump.
            if (!options.DestUrl.isEmpty())
                convert->SetDestConfig(ConfigFromUrl(options.DestUrl));
        } else if (oneLine) {
            const bool needDest = operation != int(TOperation::Export);
            // An export needs just the source URL; move and struct need both.
            if (options.SourceUrl.isEmpty() || (needDest && options.DestUrl.isEmpty()))
                throw ECouldNotStart(QStringLiteral("a one-line run needs --source URL and --dest URL"));
            convert = ConvertManager().CreateConvert(kCopyConvertName);
            if (!convert)
                throw ECouldNotStart(QStringLiteral("the migration \"%1\" is not registered").arg(kCopyConvertName));
            std::unique_ptr<IDBConectConfig> source = ConfigFromUrl(options.SourceUrl);
            if (source->Kind() != int(TDBKind::MySQL))
                throw ECouldNotStart(QStringLiteral("the source must be a MySQL or MariaDB database, "
                                                    "not %1")
                                         .arg(DBKindName(source->Kind())));
            convert->SetSourceConfig(std::move(source));
            if (!options.DestUrl.isEmpty()) {
                std::unique_ptr<IDBConectConfig> dest = ConfigFromUrl(options.DestUrl);
                // The URL parser knows more kinds than may be written to, so the destination kind
                // is checked separately before the convert takes ownership.
                if (!IsRegisteredDestinationKind(DBKindName(dest->Kind())))
                    throw ECouldNotStart(QStringLiteral("%1 is no destination kind of this program")
                                             .arg(DBKindName(dest->Kind())));
                convert->SetDestConfig(std::move(dest));
            }
            // No configuration file has filled this name in the one-line form, so it is set by
            // hand.
            context.ConfigInfo().ConvertName = kCopyConvertName;
        } else {
            convert = ConvertFromConfigFile(runParam.ConfigFile, context.ConfigInfo());
        }
        // A borrowed view of the object that "convert" owns. It is needed for the mapping,
        // RunOperation and LastOutcome, which are reached through TCopyConvert here.
        copyConvert = dynamic_cast<TCopyConvert*>(convert.get());
        if (!copyConvert)
            throw ECouldNotStart(QStringLiteral("the configuration names a migration this program "
                                                "cannot run headless"));

        // Passwords are asked just for the sides the operation uses: an import skips the source
        // and an export the destination, so neither prompts without need.
        const bool needsSource = operation != int(TOperation::Import);
        const bool needsDest = operation != int(TOperation::Export);
        try {
            if (needsSource)
                CompletePassword(convert->SourceConfig(), true, options.PasswordFileSource,
                                 !options.SourceUrl.isEmpty(), err);
            if (needsDest)
                CompletePassword(convert->DestConfig(), false, options.PasswordFileDest,
                                 !options.DestUrl.isEmpty(), err);
        } catch (const EFileError& error) {
            throw ECouldNotStart(error.message());
        }

        // The default mapping replaces the table list, which is why it is limited to one-line
        // runs. In the other runs the mapping was loaded, and a table selection is refused instead
        // of being ignored.
        if (oneLine && operation != int(TOperation::Import))
            BuildDefaultMapping(*copyConvert, options.Tables, needsDest);
        else if (!options.Tables.isEmpty())
            throw ECouldNotStart(QStringLiteral("--tables applies to one-line runs (--source and --dest) only"));

        // Saving comes after the mapping is complete and before the run, so the file remains
        // available even when the run fails. A failure to save stops the start.
        if (!options.SaveConfig.isEmpty()) {
            try {
                context.ConfigInfo().ConvertName = kCopyConvertName;
                context.ConfigInfo().SaveToFile(options.SaveConfig, convert.get(), false);
            } catch (const std::exception& error) {
                throw ECouldNotStart(ExceptionMessage(error));
            }
            display.Line(QStringLiteral("kelvane: the configuration was saved to \"%1\"")
                             .arg(QDir::toNativeSeparators(options.SaveConfig)));
        }
    } catch (const std::exception& error) {
        // Ends the progress output first, so the error text does not land in an unfinished
        // progress line.
        display.EndProgress();
        err << "kelvane: " << ExceptionMessage(error) << Qt::endl;
        return kExitCouldNotStart;
    }

    // A one-line run has no configuration file to name except the one it may just have saved, so
    // the name can be empty. An import keeps the file given by the user even when a destination
    // URL is present.
    context.SetConfigFileName(oneLine && operation != int(TOperation::Import) ? options.SaveConfig
                                                                              : runParam.ConfigFile);
    context.SetDumpFileName(runParam.DumpFile);
    try {
        copyConvert->RunOperation(operation, runParam.DumpFile, &context);
    } catch (const std::exception& error) {
        const TRunOutcome& outcome = copyConvert->LastOutcome();
        // An exception before the driver got past its set-up, with no error recorded, counts as a
        // run that could not start. If errors were recorded, the errors code is returned even
        // though Ran is false.
        if (!outcome.Ran && outcome.ErrorCount == 0) {
            err << "kelvane: " << ExceptionMessage(error) << Qt::endl;
            return kExitCouldNotStart;
        }
        // Without a stored failure the exception text is printed here and the function ends. With
        // one, control goes on to SummaryAndExitCode, which prints the stored text, so the failure
        // is not reported twice.
        if (outcome.Failure.isEmpty()) {
            display.Line(QStringLiteral("kelvane: the run failed: %1").arg(ExceptionMessage(error)));
            return kExitErrorsRecorded;
        }
    }
    return SummaryAndExitCode(copyConvert->LastOutcome(), display);
}

} // namespace kelvane
