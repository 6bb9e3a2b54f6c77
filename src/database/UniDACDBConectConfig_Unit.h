// The connection configuration: the settings of one database connection (source or
// destination) as name=value lines, the defaults a new configuration starts from, the
// password rules of the settings stored in a dump, and the creation of the connection
// object from the settings.
//
// TUniDACDBConectConfig owns its settings and its step list (both from
// TAbsDBConectConfig); the steps are windows, so the ui layer installs the builder that
// fills the list on the first request. A connection it creates belongs to the caller.
// TUniDACDBConnectConfigCreater creates configurations by kind name; start-up registers
// one creator per configured kind (RegisterUniDACConnectConfigCreators).
//
// The defaults and the provider names are data: the built-in store "UniDAC_Resource"
// (sections "DataTypeMapping", "Default_<kind>", "<step>_ComponentNameMapping").
// User-interface thread (a step preparation on the worker reads the settings while the
// user-interface thread waits).
#pragma once

#include "framework/DBConvertImpl.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

// The built-in store of the connection configurations and its sections.
inline const QString kUniDACResourceStore = QStringLiteral("UniDAC_Resource");
inline const QString kDataTypeMappingSection = QStringLiteral("DataTypeMapping");
inline const QString kDefaultSettingsPrefix = QStringLiteral("Default_");
inline const QString kMysqlFrameNameMapping = QStringLiteral("MysqlFrame_ComponentNameMapping");
inline const QString kOracleFrameNameMapping = QStringLiteral("OracleFrame_ComponentNameMapping");
inline const QString kCommonFrameNameMapping = QStringLiteral("CommonFrame_ComponentNameMapping");

// Settings keys (stored in configuration files: never change them).
namespace SettingsKey {
inline const QString ProviderName = QStringLiteral("MainProperty_ProviderName");
inline const QString Username = QStringLiteral("MainProperty_Username");
inline const QString Password = QStringLiteral("MainProperty_Password");
inline const QString Server = QStringLiteral("MainProperty_Server");
inline const QString Database = QStringLiteral("MainProperty_Database");
inline const QString Port = QStringLiteral("MainProperty_Port");
inline const QString LoginPrompt = QStringLiteral("MainProperty_LoginPrompt");
inline const QString IP = QStringLiteral("MainProperty_IP");
inline const QString Direct = QStringLiteral("Direct");
inline const QString UseUnicode = QStringLiteral("UseUnicode");
inline const QString ConnectionTimeout = QStringLiteral("ConnectionTimeout");
inline const QString Schema = QStringLiteral("Schema"); // PostgreSQL
} // namespace SettingsKey

// The data-access provider name of a kind name ("DataTypeMapping"); empty when the kind
// has none.
QString ProviderNameOfKind(const QString& kindName);
// A section of "UniDAC_Resource" (the component-name mappings of the steps); none when
// missing.
const LineList* UniDACResourceSection(const QString& section);

// The service name inside an Oracle server text: what follows its last ":" (all of it
// when there is none), trimmed. "10.0.0.5:1521:ORCL" gives "ORCL".
QString OracleServiceOfServer(const QString& server);
// The Oracle server text: the service alone in client mode, IP:port:service in direct
// mode.
QString ComposeOracleServer(bool direct, const QString& ip, const QString& port,
                            const QString& service);

class TUniDACDBConectConfig;

// Fills the step list of a configuration on its first request; the ui layer installs it
// (the connection steps are windows). Without a builder the list stays empty.
using ConnectConfigStepsBuilder =
    std::function<void(TUniDACDBConectConfig& config, TUIFarmeList& steps)>;
void SetConnectConfigStepsBuilder(ConnectConfigStepsBuilder builder);

class TUniDACDBConectConfig : public TAbsDBConectConfig {
public:
    // The settings start as the text of "Default_" + the kind's name when that section
    // exists (else empty); the title is the kind's name.
    explicit TUniDACDBConectConfig(int dbKind);

    int Kind() const override { return m_kind; }
    // On the first request with a steps builder installed, the builder fills the list;
    // the steps are then kept (the list frees them with the configuration).
    TUIFarmeList& Steps() override;
    // The settings text without any "MainProperty_Password" line and with
    // "MainProperty_LoginPrompt" "True"; the settings themselves are not changed.
    QString SettingsWithoutPassword() const override;
    // When other settings are given: "MainProperty_Password" := their value (an empty
    // value removes the line) and "MainProperty_LoginPrompt" := "False".
    void TakePassword(const LineList* otherSettings) override;
    // A new connection of the kind with ApplySettings(settings) done, not connected.
    // Settings without a provider name get the kind's ("DataTypeMapping"). Raises
    // EKelvaneError naming the kind when no connection can be made for it.
    std::unique_ptr<IDBConnection> CreateConnectionFrom(const LineList& settings) override;

    // The kind's name ("MySQL") and its provider name ("DataTypeMapping").
    QString KindName() const;
    QString ProviderName() const;
    // The title of the configuration's steps: "title" of "global" of
    // "UniDAC_UIResource" ("%s configuration") with the kind's name.
    QString StepTitle() const;

    // The connection test of the steps: a scratch copy of `values` with the kind's
    // provider name, a connection from it, connected as source. True when it opened (it
    // is closed again); else false with the connection's message in `message`.
    bool TestConnection(const LineList& values, QString& message);

private:
    int m_kind;
    bool m_stepsBuilt = false;
};

// Asks whether to keep settings whose connection test failed: "testDBConnectFail" of
// "global" of "UniDAC_UIResource" with the connection's message as detail, through the
// database-error dialog hook. True for Yes; false without a dialog.
bool ConfirmFailedTest(const QString& message);

// Creates TUniDACDBConectConfig objects for the kind whose name is the creator's Name.
class TUniDACDBConnectConfigCreater : public TAbsDBConnectConfigCreater {
public:
    using TAbsDBConnectConfigCreater::TAbsDBConnectConfigCreater;
    std::unique_ptr<IDBConectConfig> NewConnectConfig() const override;
};

// The kinds this layer configures and whether each serves as source and/or destination.
struct TConfiguredKind {
    const char* Name;
    bool Source;
    bool Destination;
};
// MySQL (source and destination), Oracle, PostgreSQL, SQLite (destinations).
const std::vector<TConfiguredKind>& ConfiguredKinds();

// Registers one creator per configured kind with the convert manager, described by the
// kind's section of "UniDAC_DBTypeDescription".
void RegisterUniDACConnectConfigCreators();

// The destination kinds that have a registered creator, Oracle first (the default
// destination), then the others in ConfiguredKinds order.
QStringList RegisteredDestinationKinds();
// True when `kindName` (ignoring case) is among RegisteredDestinationKinds.
bool IsRegisteredDestinationKind(const QString& kindName);

// Makes the connection object of a kind (not connected, no settings applied). The
// database layer installs TUniDAC_Connection here at start-up.
using ConnectionCreator = std::function<std::unique_ptr<IDBConnection>(int dbKind)>;
void SetConnectionCreator(ConnectionCreator creator);
bool HasConnectionCreator();

} // namespace kelvane
