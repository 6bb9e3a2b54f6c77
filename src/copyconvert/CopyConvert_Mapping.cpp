/*
 * Holds the state of one copy mapping: the destination and source connections, the settings
 * snapshots and the named text sections, and moves that state to and from a configuration payload.
 * Loading closes the connections, replaces both configurations and copies the mapping's own
 * sections into the store; saving writes the configurations, options and store sections out again.
 * Connections are created on the first open from the configurations held at that moment and kept
 * until CloseConnections, so replacing a configuration requires closing first. Passwords can be
 * merged in after a load, because they go into configurations that must already exist.
 */
#include "CopyConvert_Mapping.h"

#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"
#include "framework/UIFramework.h"

#include <QFileInfo>

#include <cmath>
#include <optional>

namespace kelvane {

namespace {

// The builder lives in a function-local static, which is constructed on first use, so it can be
// registered during static initialisation of another source file without depending on the order of
// initialisation.
CopyMappingStepsBuilder& StepsBuilderSlot()
{
    static CopyMappingStepsBuilder builder;
    return builder;
}

// The options in the order "Config/Init" lists them.
struct OptionField {
    const char* Key;
    bool TCopyOptions::*Field;
};
// One row per option drives the global defaults, saving and loading alike, so a new option needs
// only its row here. The key serves both as the name of the global option and as the key of the
// payload line; changing it makes values already saved under the old key fall back to the default.
constexpr OptionField kOptionFields[] = {
    {"QuoteFieldName", &TCopyOptions::QuoteFieldName},
    {"UppercaseFieldName", &TCopyOptions::UppercaseFieldName},
    {"ClearSourceTable", &TCopyOptions::ClearSourceTable},
    {"DropDestTable", &TCopyOptions::DropDestTable},
    {"ClearDestTable", &TCopyOptions::ClearDestTable},
    {"TimeSuffix", &TCopyOptions::TimeSuffix},
    {"SelectFields", &TCopyOptions::SelectFields},
};

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A boolean text: a number (0 false, any other true) or "True" / "False" in any case;
// anything else is none.
std::optional<bool> BoolOfText(const QString& text)
{
    if (IsIntegerText(text))
        return text.trimmed().toInt() != 0;
    bool isNumber = false;
    // Reached by numbers that are not integers: "0.5" gives true and "0.0" gives false. Qt also
    // parses "inf" and "nan" as numbers; the finite test rejects them, and since they match
    // neither word below they end as none.
    const double number = text.trimmed().toDouble(&isNumber);
    if (isNumber && std::isfinite(number))
        return number != 0.0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// The const_cast is needed because Settings() is not a const method; the text is only read here. A
// missing configuration gives an empty text, so callers can compare and store without a null
// check.
QString SettingsText(const IDBConectConfig* config)
{
    return config ? const_cast<IDBConectConfig*>(config)->Settings().text() : QString();
}

QString KindNameOf(const IDBConectConfig* config)
{
    return config ? DBKindName(config->Kind()) : QString();
}

// A connection configuration of the kind, with the payload section's settings (empty
// when the section is missing); none when no creator has the kind's name.
std::unique_ptr<IDBConectConfig> ConfigFromPayload(const QString& kindName,
                                                   const TQxStringsComponet& payload,
                                                   const QString& section)
{
    std::unique_ptr<IDBConectConfig> config = ConvertManager().CreateConnectConfig(kindName);
    if (config) {
        const LineList* settings = payload.FindSection(section);
        config->Settings().setText(settings ? settings->text() : QString());
    }
    return config;
}

} // namespace

bool IsQuerySource(const QString& sourceName)
{
    return sourceName.startsWith(kQuerySourcePrefix, Qt::CaseSensitive);
}

namespace {
constexpr int kOracleNameLimit = 30;
constexpr int kPostgreSQLNameLimit = 63;
} // namespace

// Zero means that no limit is checked for the kind, not that names must be empty; DestNameTooLong
// relies on this.
int DestNameLimit(int destKind)
{
    switch (TDBKind(destKind)) {
    case TDBKind::Oracle:
        return kOracleNameLimit;
    case TDBKind::PostgreSQL:
        return kPostgreSQLNameLimit;
    default:
        return 0;
    }
}

bool DestNameTooLong(int destKind, const QString& name)
{
    const int limit = DestNameLimit(destKind);
    if (limit <= 0)
        return false;
    // PostgreSQL measures identifiers in bytes of the database encoding (UTF-8 here).
    const qsizetype length =
        destKind == int(TDBKind::PostgreSQL) ? name.toUtf8().size() : name.size();
    return length > limit;
}

TCopyOptions TCopyOptions::FromGlobalOptions()
{
    TCopyOptions options;
    for (const OptionField& option : kOptionFields)
        options.*option.Field = GetBoolOption(QString::fromLatin1(option.Key));
    return options;
}

// A mapping that has already built its steps keeps them; a builder set here affects only mappings
// whose steps have not been asked for yet.
void SetCopyMappingStepsBuilder(CopyMappingStepsBuilder builder)
{
    StepsBuilderSlot() = std::move(builder);
}

// ---------------------------------------------------------------- TCopyMapping

TCopyMapping::TCopyMapping(IDBConvert& convert) : TAbsConvertMapping(convert) {}

TCopyMapping::~TCopyMapping()
{
    CloseConnections();
}

TUIFarmeList* TCopyMapping::Steps() const
{
    // Steps are built lazily from a read-only accessor (the interface's); building once
    // does not change what the mapping describes.
    if (!m_stepsBuilt && StepsBuilderSlot()) {
        // Set before the builder runs, so that a call to Steps() from inside the builder does not
        // start a second build. While no builder is registered the flag stays false and a later
        // call tries again.
        m_stepsBuilt = true;
        auto* self = const_cast<TCopyMapping*>(this);
        auto steps = std::make_unique<TUIFarmeList>(static_cast<ITitled*>(self));
        StepsBuilderSlot()(*self, *steps);
        self->SetSteps(std::move(steps));
    }
    return TAbsConvertMapping::Steps();
}

LineList& TCopyMapping::TablesSection()
{
    return Store().Section(kTablesSection);
}

// Answers null when the source has no such section, so callers must test the pointer. The section
// name is the prefix followed directly by the source name, the form by which LoadFromStore
// recognises it.
LineList* TCopyMapping::FieldMatchSection(const QString& sourceName)
{
    return Store().FindSection(kFieldMatchPrefix + sourceName);
}

LineList* TCopyMapping::QuerySection(const QString& sourceName)
{
    return Store().FindSection(kQuerySectionPrefix + sourceName);
}

// Shared by both sides; the connection parameter is the member to fill. The configuration is
// consulted only when that member is empty, so later changes to it have no effect until
// CloseConnections has reset the member. An object whose connect attempt failed stays in place and
// is used again by the next call.
bool TCopyMapping::openConnection(IDBConectConfig* config,
                                  std::unique_ptr<IDBConnection>& connection, bool asDestination,
                                  const QString& missingText, QString& errorText, int& errorCode)
{
    errorText.clear();
    errorCode = 0;
    // Connection failures are answered, never raised: the callers record them (runs)
    // or ignore them (the table-selection step).
    try {
        if (!connection) {
            if (!config) {
                errorText = missingText;
                // No driver was involved, so -1 marks the missing configuration and keeps the code
                // distinct from the 0 set at the start.
                errorCode = -1;
                return false;
            }
            connection = config->CreateConnection();
        }
        return connection->ConnectWithCode(errorText, errorCode, asDestination);
    } catch (const std::exception& error) {
        // The project's own exceptions carry their message as a QString and are read directly; for
        // the others the what() bytes are taken as UTF-8.
        const auto* kelvaneError = dynamic_cast<const EKelvaneError*>(&error);
        errorText = kelvaneError ? kelvaneError->message() : QString::fromUtf8(error.what());
        errorCode = HookedErrorCode(error);
        return false;
    }
}

bool TCopyMapping::OpenDestConnection(bool asDestination, QString& errorText, int& errorCode)
{
    return openConnection(Convert().DestConfig(), m_destConnection, asDestination,
                          QStringLiteral("No destination connection is configured"), errorText,
                          errorCode);
}

bool TCopyMapping::OpenSourceConnection(QString& errorText, int& errorCode)
{
    return openConnection(Convert().SourceConfig(), m_sourceConnection, false,
                          QStringLiteral("No source connection is configured"), errorText,
                          errorCode);
}

// failingKind is written only on failure and tells the caller which side's database kind the error
// code belongs to. When the source fails, the destination opened before it stays open until
// CloseConnections.
bool TCopyMapping::OpenConnections(bool asDestination, QString& errorText, int& errorCode,
                                   int& failingKind)
{
    // The destination goes first: a run that cannot write must not start reading.
    if (!OpenDestConnection(asDestination, errorText, errorCode)) {
        const IDBConectConfig* config = Convert().DestConfig();
        failingKind = config ? config->Kind() : int(TDBKind::Unknown);
        return false;
    }
    if (!OpenSourceConnection(errorText, errorCode)) {
        const IDBConectConfig* config = Convert().SourceConfig();
        failingKind = config ? config->Kind() : int(TDBKind::Unknown);
        return false;
    }
    return true;
}

void TCopyMapping::CloseConnections()
{
    for (std::unique_ptr<IDBConnection>* connection : {&m_sourceConnection, &m_destConnection}) {
        if (!*connection)
            continue;
        // Closing happens on load, on Back and in the destructor: a failing close must
        // neither stop those nor leave the object behind.
        try {
            if ((*connection)->IsConnected())
                (*connection)->Disconnect();
        } catch (const std::exception&) {
        }
        // Runs even after a failed disconnect. The empty pointer is what makes the next open
        // create a connection from the current configuration.
        connection->reset();
    }
}

// Compares with the snapshot last given to SetSettingsSnapshots, which LoadFromStore calls itself.
// A missing configuration counts as empty text, so it equals a snapshot that is empty too.
bool TCopyMapping::SourceSettingsChanged() const
{
    return SettingsText(Convert().SourceConfig())
               .compare(m_sourceSettingsSnapshot, Qt::CaseInsensitive) != 0;
}

bool TCopyMapping::DestSettingsChanged() const
{
    return SettingsText(Convert().DestConfig())
               .compare(m_destSettingsSnapshot, Qt::CaseInsensitive) != 0;
}

void TCopyMapping::SetSettingsSnapshots(const QString& sourceText, const QString& destText)
{
    m_sourceSettingsSnapshot = sourceText;
    m_destSettingsSnapshot = destText;
}

// ---------------------------------------------------------------- configuration payload

void TCopyMapping::SaveToStore(TQxStringsComponet& payload, const TCopyOptions& options,
                               bool withoutPasswords) const
{
    const IDBConectConfig* source = Convert().SourceConfig();
    const IDBConectConfig* dest = Convert().DestConfig();

    // An empty kind name removes the line (a convert without configurations).
    LineList& init = payload.Section(kConfigInitSection);
    init.setValue(kInitSourceKey, KindNameOf(source));
    init.setValue(kInitDestKey, KindNameOf(dest));
    for (const OptionField& option : kOptionFields)
        init.setValue(QString::fromLatin1(option.Key), BoolText(options.*option.Field));

    // The choice covers both connect sections. A missing configuration writes an empty section,
    // which also replaces settings text the payload held from before.
    const auto connectText = [withoutPasswords](const IDBConectConfig* config) {
        if (!config)
            return QString();
        return withoutPasswords ? config->SettingsWithoutPassword() : SettingsText(config);
    };
    payload.Section(kSourceConnectSection).setText(connectText(source));
    payload.Section(kDestConnectSection).setText(connectText(dest));

    // Copied last and by name: each store section replaces the text of the payload section with
    // the same name, while payload sections unknown to the store are left as they are.
    const TQxStringsComponet& store = Store();
    for (qsizetype i = 0; i < store.SectionCount(); ++i) {
        const TQxStringList& section = store.SectionAt(i);
        payload.Section(section.Name).setText(section.Lines.text());
    }
}

// The payload must not be this mapping's own store, which is cleared before the payload is read.
// The kind checks come after the clearing and after the options are filled, so a load refused
// there leaves the mapping without configurations and sections, but with the options already
// overwritten.
void TCopyMapping::LoadFromStore(const TQxStringsComponet& payload, TCopyOptions& options)
{
    // Connections first: they were made from the configurations being replaced.
    CloseConnections();
    Convert().SetSourceConfig(nullptr);
    Convert().SetDestConfig(nullptr);
    Store().Clear();

    static const LineList kNoLines;
    const LineList* initSection = payload.FindSection(kConfigInitSection);
    const LineList& init = initSection ? *initSection : kNoLines;
    const QString sourceKind = init.value(kInitSourceKey);
    const QString destKind = init.value(kInitDestKey);
    const TCopyOptions defaults = TCopyOptions::FromGlobalOptions();
    for (const OptionField& option : kOptionFields) {
        // A missing or unreadable value, such as "yes", takes the global option instead of false.
        const std::optional<bool> value = BoolOfText(init.value(QString::fromLatin1(option.Key)));
        options.*option.Field = value ? *value : defaults.*option.Field;
    }

    // Only MySQL is accepted as a source, in any letter case, while a destination may be any
    // registered kind. A payload without the init section yields an empty source kind and is
    // refused by the first check.
    const QString mysql = DBKindName(int(TDBKind::MySQL));
    if (sourceKind.compare(mysql, Qt::CaseInsensitive) != 0)
        RaiseCommonError(20000, 1, {sourceKind, mysql});
    if (!IsRegisteredDestinationKind(destKind))
        RaiseCommonError(20001, 2, {destKind, RegisteredDestinationKinds().join(QStringLiteral(", "))});

    Convert().SetSourceConfig(ConfigFromPayload(sourceKind, payload, kSourceConnectSection));
    Convert().SetDestConfig(ConfigFromPayload(destKind, payload, kDestConnectSection));
    // Taken from the configurations just loaded, so both change tests answer false until settings
    // are edited.
    SetSettingsSnapshots(SettingsText(Convert().SourceConfig()),
                         SettingsText(Convert().DestConfig()));

    // The tables section is matched ignoring case and copied under its proper name; the
    // two prefixes are case-sensitive; every other section is left behind.
    for (qsizetype i = 0; i < payload.SectionCount(); ++i) {
        const TQxStringList& section = payload.SectionAt(i);
        if (section.Name.compare(kTablesSection, Qt::CaseInsensitive) == 0)
            Store().AddSection(kTablesSection, section.Lines.text());
        else if (section.Name.startsWith(kFieldMatchPrefix, Qt::CaseSensitive) ||
                 section.Name.startsWith(kQuerySectionPrefix, Qt::CaseSensitive))
            Store().AddSection(section.Name, section.Lines.text());
    }
}

// Call after LoadFromStore, which creates the configurations; a side without one is skipped. The
// section pointer handed on is null when the payload lacks that section.
void TCopyMapping::TakePasswords(const TQxStringsComponet& payload)
{
    if (IDBConectConfig* source = Convert().SourceConfig())
        source->TakePassword(payload.FindSection(kSourceConnectSection));
    if (IDBConectConfig* dest = Convert().DestConfig())
        dest->TakePassword(payload.FindSection(kDestConnectSection));
}

bool TakePasswordsFromConfigFile(IDBConvert& convert, const QString& embeddedGuid,
                                 const QString& configFilePath)
{
    if (IsBlank(configFilePath) || !QFileInfo(configFilePath).isFile())
        return false;
    TMainConfigInfo userFile;
    // A damaged or foreign file only means that no password is taken: the connection
    // then asks for it (its login prompt is on).
    try {
        if (!userFile.LoadFromFile(configFilePath))
            return false;
    } catch (const EKelvaneError&) {
        return false;
    }
    // The passwords are taken only from the configuration with the same GUID. The blank test must
    // stay: without it, a blank embedded GUID would match a file whose GUID is blank as well.
    if (IsBlank(embeddedGuid) ||
        userFile.GUID.trimmed().compare(embeddedGuid.trimmed(), Qt::CaseInsensitive) != 0)
        return false;
    convert.TakePasswords(userFile.Store);
    return true;
}

} // namespace kelvane
