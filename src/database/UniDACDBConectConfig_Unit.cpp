/*
 * Turns stored settings of one database kind into a database connection, and keeps the table of
 * kinds that can be chosen. A configuration starts from the built-in defaults of its kind, and its
 * steps come from a builder installed at run time. Connections come from a creator installed the
 * same way, so that creator must be set before a connection is requested or a test can succeed.
 * Both hooks are process-wide and shared by all configurations. Registration hands one creator per
 * configured kind to the convert manager, and the destination list is later filtered against what
 * the manager holds.
 */
#include "UniDACDBConectConfig_Unit.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/UIFramework.h"

namespace kelvane {

namespace {

// The slot is a function-local static, so it is constructed on first use and can be filled during
// start-up whatever the initialisation order of other source files.
ConnectConfigStepsBuilder& StepsBuilderSlot()
{
    static ConnectConfigStepsBuilder builder;
    return builder;
}

ConnectionCreator& ConnectionCreatorSlot()
{
    static ConnectionCreator creator;
    return creator;
}

const QString kGlobalSection = QStringLiteral("global");

} // namespace

// ---------------------------------------------------------------- built-in data

const LineList* UniDACResourceSection(const QString& section)
{
    // The result is null both when the store is absent and when it lacks the section, so callers
    // test the pointer before reading.
    const TQxStringsComponet* store = MainDataModule().FindStore(kUniDACResourceStore);
    return store ? store->FindSection(section) : nullptr;
}

QString ProviderNameOfKind(const QString& kindName)
{
    const LineList* mapping = UniDACResourceSection(kDataTypeMappingSection);
    return mapping && !kindName.isEmpty() ? mapping->value(kindName) : QString();
}

QString OracleServiceOfServer(const QString& server)
{
    // The text after the last colon is the service: "dbhost:1521:ORCL" gives "ORCL". Without a
    // colon the whole text is the service, and a trailing colon gives an empty one.
    const qsizetype colon = server.lastIndexOf(u':');
    return (colon < 0 ? server : server.mid(colon + 1)).trimmed();
}

QString ComposeOracleServer(bool direct, const QString& ip, const QString& port,
                            const QString& service)
{
    // Without direct mode the server setting is the service alone, and ip and port are dropped.
    // With it, "dbhost", "1521" and "ORCL" become "dbhost:1521:ORCL", which OracleServiceOfServer
    // splits back to "ORCL".
    if (!direct)
        return service;
    return ip + u':' + port + u':' + service;
}

void SetConnectConfigStepsBuilder(ConnectConfigStepsBuilder builder)
{
    // Replaces the previous builder. Configurations whose steps are already built keep them,
    // because each one runs a builder once.
    StepsBuilderSlot() = std::move(builder);
}

void SetConnectionCreator(ConnectionCreator creator)
{
    ConnectionCreatorSlot() = std::move(creator);
}

bool HasConnectionCreator()
{
    return bool(ConnectionCreatorSlot());
}

// ---------------------------------------------------------------- TUniDACDBConectConfig

TUniDACDBConectConfig::TUniDACDBConectConfig(int dbKind) : m_kind(dbKind)
{
    // KindName() reads m_kind, which the initialiser list has already set. A kind without a
    // defaults section keeps the settings the base class gave it.
    TitleTexts().SetTitleKey(KindName());
    if (const LineList* defaults = UniDACResourceSection(kDefaultSettingsPrefix + KindName()))
        Settings().assign(*defaults);
}

TUIFarmeList& TUniDACDBConectConfig::Steps()
{
    TUIFarmeList& steps = TAbsDBConectConfig::Steps();
    // A configuration made before the ui layer installed its builder (start-up order)
    // still gets its steps at the first request that can build them.
    if (!m_stepsBuilt && StepsBuilderSlot()) {
        // The flag is set before the builder runs, so a builder that calls Steps() on this
        // configuration gets the list back instead of starting the build again.
        m_stepsBuilt = true;
        StepsBuilderSlot()(*this, steps);
    }
    return steps;
}

QString TUniDACDBConectConfig::SettingsWithoutPassword() const
{
    LineList copy;
    copy.assign(Settings());
    // Every password line goes, not only the first: a hand-edited file may hold two,
    // and this text is what a dump carries.
    while (copy.hasName(SettingsKey::Password))
        copy.removeAt(copy.indexOfName(SettingsKey::Password));
    // The text no longer carries a password, so the login prompt is switched on with it. All edits
    // are made on the copy; the configuration keeps its own password.
    copy.setValue(SettingsKey::LoginPrompt, QStringLiteral("True"));
    return copy.text();
}

void TUniDACDBConectConfig::TakePassword(const LineList* otherSettings)
{
    if (!otherSettings)
        return;
    // Password and prompt flag change together, the reverse of SettingsWithoutPassword. A null
    // argument leaves both as they were.
    Settings().setValue(SettingsKey::Password, otherSettings->value(SettingsKey::Password));
    Settings().setValue(SettingsKey::LoginPrompt, QStringLiteral("False"));
}

std::unique_ptr<IDBConnection> TUniDACDBConectConfig::CreateConnectionFrom(const LineList& settings)
{
    const ConnectionCreator& creator = ConnectionCreatorSlot();
    // A missing creator and a creator that returns nothing both end in the exception below, which
    // shows the kind's number when it has no name.
    std::unique_ptr<IDBConnection> connection = creator ? creator(m_kind) : nullptr;
    if (!connection)
        throw EKelvaneError(QStringLiteral("No database connection can be made for the kind \"%1\"")
                                .arg(KindName().isEmpty() ? QString::number(m_kind) : KindName()));
    // The steps write the provider name when they are left; settings that never went
    // through a step (defaults of a kind without one, a hand-made file) would otherwise
    // reach the data-access layer without a provider.
    if (settings.value(SettingsKey::ProviderName).trimmed().isEmpty()) {
        // The provider is added to a copy, so the caller's settings stay unchanged.
        LineList completed;
        completed.assign(settings);
        completed.setValue(SettingsKey::ProviderName, ProviderName());
        connection->ApplySettings(completed);
    } else {
        connection->ApplySettings(settings);
    }
    return connection;
}

QString TUniDACDBConectConfig::KindName() const
{
    return DBKindName(m_kind);
}

QString TUniDACDBConectConfig::ProviderName() const
{
    return ProviderNameOfKind(KindName());
}

QString TUniDACDBConectConfig::StepTitle() const
{
    return FormatText(GetText(kUniDACUIResource, kGlobalSection, QStringLiteral("title")),
                      {KindName()});
}

bool TUniDACDBConectConfig::TestConnection(const LineList& values, QString& message)
{
    LineList scratch;
    scratch.assign(values);
    // The provider is overwritten here even when the values already name one, whereas
    // CreateConnectionFrom only fills a blank.
    scratch.setValue(SettingsKey::ProviderName, ProviderName());
    std::unique_ptr<IDBConnection> connection;
    try {
        connection = CreateConnectionFrom(scratch);
    } catch (const EKelvaneError& error) {
        message = error.message();
        return false;
    }
    // False opens the connection as a source, not as a destination. Connect puts its failure text
    // into message, and the connection object is freed on either return.
    if (!connection->Connect(message, false))
        return false;
    connection->Disconnect();
    return true;
}

bool ConfirmFailedTest(const QString& message)
{
    return ShowErrorDialog(GetText(kUniDACUIResource, kGlobalSection,
                                   QStringLiteral("testDBConnectFail")),
                           message);
}

// ---------------------------------------------------------------- creators and registration

std::unique_ptr<IDBConectConfig> TUniDACDBConnectConfigCreater::NewConnectConfig() const
{
    return std::make_unique<TUniDACDBConectConfig>(DBKindCode(Name));
}

const std::vector<TConfiguredKind>& ConfiguredKinds()
{
    // The row order matters: kinds are registered in it, and RegisteredDestinationKinds lists them
    // in it after Oracle.
    static const std::vector<TConfiguredKind> kinds{
        {"MySQL", true, true},
        {"Oracle", false, true},
        {"PostgreSQL", false, true},
        {"SQLite", false, true},
    };
    return kinds;
}

void RegisterUniDACConnectConfigCreators()
{
    IDBConvertManager& manager = ConvertManager();
    for (const TConfiguredKind& kind : ConfiguredKinds()) {
        const QString name = QString::fromLatin1(kind.Name);
        manager.RegisterConnectConfigCreator(
            std::make_unique<TUniDACDBConnectConfigCreater>(name, kUniDACDBTypeDescription, name));
    }
}

QStringList RegisteredDestinationKinds()
{
    const QStringList& registered = ConvertManager().ConnectConfigNames();
    QStringList kinds;
    // Oracle goes first when it is registered, without a look at its Destination flag. The loop
    // then skips it through the kinds.contains test, so it is not listed twice.
    const QString defaultDestination = DBKindName(int(TDBKind::Oracle));
    if (registered.contains(defaultDestination, Qt::CaseInsensitive))
        kinds.append(defaultDestination);
    for (const TConfiguredKind& kind : ConfiguredKinds()) {
        const QString name = QString::fromLatin1(kind.Name);
        if (kind.Destination && !kinds.contains(name, Qt::CaseInsensitive) &&
            registered.contains(name, Qt::CaseInsensitive))
            kinds.append(name);
    }
    return kinds;
}

bool IsRegisteredDestinationKind(const QString& kindName)
{
    // The list is rebuilt on each call, so kinds registered later are seen. Case is ignored, and
    // an empty name is refused.
    return !kindName.isEmpty() && RegisteredDestinationKinds().contains(kindName, Qt::CaseInsensitive);
}

} // namespace kelvane
