// The migration mapping and the content of a migration's configuration.
//
// TCopyMapping is the mapping of the copy convert: a private sectioned store (owned,
// from TAbsConvertMapping) with the sources to copy and their destination names
// ("Config/Tables"), the field matches per source ("Config/FieldMatch/<source>") and the
// query texts ("Config/SQL/SQL@<name>"); the source and destination connections that the
// wizard steps and the runs share (owned, opened on demand); and the settings snapshots
// the current table selection was made against. It borrows the convert that owns it,
// whose two connection configurations it reads and, when a configuration is loaded,
// replaces.
//
// The configuration payload: SaveToStore writes, LoadFromStore reads and TakePasswords
// completes the sections "Config/Init", "Config/SourceConnect", "Config/DestConnect"
// and the mapping store's sections; the convert keeps the seven options (TCopyOptions)
// and hands them in.
//
// User-interface thread; the table-selection step's preparation opens the connections
// on the worker thread while the user-interface thread waits.
#pragma once

#include "framework/DBConvertImpl.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelvane {

// Sections and prefixes of the configuration payload and the mapping store (stored in
// configuration files and dumps: never change them).
inline const QString kConfigInitSection = QStringLiteral("Config/Init");
inline const QString kSourceConnectSection = QStringLiteral("Config/SourceConnect");
inline const QString kDestConnectSection = QStringLiteral("Config/DestConnect");
inline const QString kTablesSection = QStringLiteral("Config/Tables");
inline const QString kFieldMatchPrefix = QStringLiteral("Config/FieldMatch/");
inline const QString kQuerySectionPrefix = QStringLiteral("Config/SQL/");
// A source name starting with this (case-sensitive) names a query.
inline const QString kQuerySourcePrefix = QStringLiteral("SQL@");
// "Config/Init" keys of the two kinds.
inline const QString kInitSourceKey = QStringLiteral("Source");
inline const QString kInitDestKey = QStringLiteral("Dest");

// True when the source name names a query ("SQL@" followed by the query's name).
bool IsQuerySource(const QString& sourceName);

// The longest table or field name a destination kind accepts: Oracle 30 characters,
// PostgreSQL 63 (counted in UTF-8 bytes, as the server counts; longer names are cut
// silently by the server), 0 for the kinds without a limit worth checking.
int DestNameLimit(int destKind);
// True when the name is longer than the kind's limit.
bool DestNameTooLong(int destKind, const QString& name);

// The seven migration options, each stored under its field's name.
struct TCopyOptions {
    bool QuoteFieldName = true;
    bool UppercaseFieldName = true;
    bool ClearSourceTable = false;
    bool DropDestTable = false;
    bool ClearDestTable = false;
    bool TimeSuffix = false;
    bool SelectFields = false;

    // Every option from the global options (GetBoolOption of its key), as a new convert
    // takes them.
    static TCopyOptions FromGlobalOptions();
    bool operator==(const TCopyOptions&) const = default;
};

class TCopyMapping;

// Fills the mapping's step list on its first request (the table-selection, the
// destination-matching and the options step); installed with the step modules. Without
// a builder the list stays empty.
using CopyMappingStepsBuilder = std::function<void(TCopyMapping& mapping, TUIFarmeList& steps)>;
void SetCopyMappingStepsBuilder(CopyMappingStepsBuilder builder);

class TCopyMapping : public TAbsConvertMapping {
public:
    explicit TCopyMapping(IDBConvert& convert);
    // Closes and frees both connections.
    ~TCopyMapping() override;

    // The step list, built once on the first request (see SetCopyMappingStepsBuilder)
    // and kept; none before a builder is installed.
    TUIFarmeList* Steps() const override;

    // Section "Config/Tables" of the mapping store (created empty when absent).
    LineList& TablesSection();
    // "Config/FieldMatch/" + the source name; none when absent.
    LineList* FieldMatchSection(const QString& sourceName);
    // "Config/SQL/" + the source name (a query source); none when absent.
    LineList* QuerySection(const QString& sourceName);

    // Opens the destination (passing `asDestination`), then the source (as source);
    // connections already open are connected again. On failure answers false with the
    // failing connection's message, code and the kind number of its configuration; the
    // source is not touched when the destination fails.
    bool OpenConnections(bool asDestination, QString& errorText, int& errorCode, int& failingKind);
    bool OpenDestConnection(bool asDestination, QString& errorText, int& errorCode);
    bool OpenSourceConnection(QString& errorText, int& errorCode);
    // Source, then destination: disconnected when connected, freed, set to none.
    void CloseConnections();
    IDBConnection* SourceConnection() const { return m_sourceConnection.get(); }
    IDBConnection* DestConnection() const { return m_destConnection.get(); }

    // True when the configuration's current settings text differs (ignoring case) from
    // the snapshot; a missing configuration has the empty text.
    bool SourceSettingsChanged() const;
    bool DestSettingsChanged() const;
    void SetSettingsSnapshots(const QString& sourceText, const QString& destText);
    const QString& SourceSettingsSnapshot() const { return m_sourceSettingsSnapshot; }
    const QString& DestSettingsSnapshot() const { return m_destSettingsSnapshot; }

    // Writes "Config/Init" (kinds and options), "Config/SourceConnect",
    // "Config/DestConnect" (without passwords and with the login prompt on when
    // `withoutPasswords` is set) and a copy of every mapping-store section.
    void SaveToStore(TQxStringsComponet& payload, const TCopyOptions& options,
                     bool withoutPasswords) const;
    // Replaces the convert's configurations, the options and the mapping store from the
    // payload. A source other than MySQL raises common error 20000, a destination that
    // is no registered destination kind common error 20001; the options read stay set,
    // configurations and mapping stay empty.
    void LoadFromStore(const TQxStringsComponet& payload, TCopyOptions& options);
    // Takes the passwords of the payload's "Config/SourceConnect" and
    // "Config/DestConnect" into the current configurations (TakePassword), each when
    // both the configuration and the section exist.
    void TakePasswords(const TQxStringsComponet& payload);

private:
    bool openConnection(IDBConectConfig* config, std::unique_ptr<IDBConnection>& connection,
                        bool asDestination, const QString& missingText, QString& errorText,
                        int& errorCode);

    std::unique_ptr<IDBConnection> m_sourceConnection; // owned
    std::unique_ptr<IDBConnection> m_destConnection;   // owned
    QString m_sourceSettingsSnapshot;
    QString m_destSettingsSnapshot;
    mutable bool m_stepsBuilt = false;
};

// Completes a convert loaded from a dump's embedded configuration with the passwords of
// the user's configuration file: when the file exists, loads, and its GUID equals
// `embeddedGuid` (ignoring case), the convert's TakePasswords with the file's store.
// True when the passwords were taken; a file that cannot be read takes nothing.
bool TakePasswordsFromConfigFile(IDBConvert& convert, const QString& embeddedGuid,
                                 const QString& configFilePath);

} // namespace kelvane
