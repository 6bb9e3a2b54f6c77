// The partial base implementations of the abstract classes of DBConvertInterface.h:
// what every convert, connection configuration, connection, mapping and destination
// writer has in common (title texts, owned parts, borrowed partners), and the registry
// half of the convert manager (the two creator lists with their sorted name lists).
// The concrete classes of the database layer and the copy engine derive from these.
// Objects are used by one thread at a time (see DBConvertInterface.h).
#pragma once

#include "DBConvertInterface.h"

#include "foundation/QxStringsComponet.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kelvane {

// The three title texts every partial base keeps, with the title rule.
class TTitleTexts {
public:
    const QString& TextSection() const { return m_textSection; }
    const QString& TextModule() const { return m_textModule; }
    const QString& TitleKey() const { return m_titleKey; }
    void SetTextSection(const QString& section) { m_textSection = section; }
    void SetTextModule(const QString& module) { m_textModule = module; }
    void SetTitleKey(const QString& titleKey) { m_titleKey = titleKey; }
    // TitleText(module, section, key).
    QString Title() const;

private:
    QString m_textSection;
    QString m_textModule;
    QString m_titleKey;
};

// The partial base of a convert. Owns the source and destination configurations, the
// mapping and the initial step, and frees them in that reverse order: the initial step
// first, then the mapping (which may borrow the configurations), then the destination
// and the source configuration.
class TAbsDBConvert : public IDBConvert {
public:
    TAbsDBConvert();
    TAbsDBConvert(const TAbsDBConvert&) = delete;
    TAbsDBConvert& operator=(const TAbsDBConvert&) = delete;
    ~TAbsDBConvert() override;

    QString TitleKey() const override;
    QString Title() const override;
    IDBConectConfig* SourceConfig() const override { return m_sourceConfig.get(); }
    IDBConectConfig* DestConfig() const override { return m_destConfig.get(); }
    IConvertMapping* Mapping() const override { return m_mapping.get(); }
    void SetSourceConfig(std::unique_ptr<IDBConectConfig> config) override;
    void SetDestConfig(std::unique_ptr<IDBConectConfig> config) override;

    TTitleTexts& TitleTexts() { return m_title; }
    const TTitleTexts& TitleTexts() const { return m_title; }

protected:
    // The convert owns the mapping / initial step from then on; the previous is freed.
    void SetMapping(std::unique_ptr<IConvertMapping> mapping);
    void SetInitStep(std::unique_ptr<IUIFrame> step);
    IUIFrame* InitStep() const { return m_initStep.get(); }

private:
    TTitleTexts m_title; // text section, text module, title key
    std::unique_ptr<IDBConectConfig> m_sourceConfig;
    std::unique_ptr<IDBConectConfig> m_destConfig;
    std::unique_ptr<IConvertMapping> m_mapping;
    std::unique_ptr<IUIFrame> m_initStep;
};

// The partial base of a connection configuration. Owns its step list (whose owner is
// the configuration, so the list frees the configuration's steps) and its settings.
class TAbsDBConectConfig : public IDBConectConfig {
public:
    TAbsDBConectConfig();
    TAbsDBConectConfig(const TAbsDBConectConfig&) = delete;
    TAbsDBConectConfig& operator=(const TAbsDBConectConfig&) = delete;
    ~TAbsDBConectConfig() override;

    QString TitleKey() const override;
    QString Title() const override;
    // The own step list; a concrete class fills it on the first request.
    TUIFarmeList& Steps() override { return *m_steps; }
    LineList& Settings() override { return m_settings; }
    const LineList& Settings() const { return m_settings; }
    // CreateConnectionFrom(Settings()).
    std::unique_ptr<IDBConnection> CreateConnection() override;

    TTitleTexts& TitleTexts() { return m_title; }
    const TTitleTexts& TitleTexts() const { return m_title; }

private:
    std::unique_ptr<TUIFarmeList> m_steps;
    LineList m_settings;
    TTitleTexts m_title; // text section, text module, title key
};

// The partial base of a connection: the database kind, fixed at creation, and an own
// name list. ParseParams is left to the connection, which reaches the data-access
// layer's parser (pack::ParseParams).
class TAbsDBConnection : public IDBConnection {
public:
    explicit TAbsDBConnection(int dbKind) : m_kind(dbKind) {}
    TAbsDBConnection(const TAbsDBConnection&) = delete;
    TAbsDBConnection& operator=(const TAbsDBConnection&) = delete;

    int Kind() const override { return m_kind; }
    LineList& Names() override { return m_names; }

private:
    int m_kind;
    LineList m_names;
};

// The partial base of a mapping. Borrows the convert that owns it; owns its step list
// (none until a concrete class builds it) and its store.
class TAbsConvertMapping : public IConvertMapping {
public:
    explicit TAbsConvertMapping(IDBConvert& convert);
    TAbsConvertMapping(const TAbsConvertMapping&) = delete;
    TAbsConvertMapping& operator=(const TAbsConvertMapping&) = delete;
    ~TAbsConvertMapping() override;

    QString TitleKey() const override;
    QString Title() const override;
    TUIFarmeList* Steps() const override { return m_steps.get(); }
    TQxStringsComponet& Store() override { return m_store; }
    const TQxStringsComponet& Store() const { return m_store; }

    IDBConvert& Convert() const { return m_convert; }
    TTitleTexts& TitleTexts() { return m_title; }
    const TTitleTexts& TitleTexts() const { return m_title; }

protected:
    // The mapping owns the list from then on; the previous one is freed.
    void SetSteps(std::unique_ptr<TUIFarmeList> steps);

private:
    TTitleTexts m_title; // text section, text module, title key
    IDBConvert& m_convert; // borrowed: the owner
    std::unique_ptr<TUIFarmeList> m_steps;
    TQxStringsComponet m_store;
};

// The partial base of a destination writer: the table it writes and what Prepare was
// given. Borrows the field pairs and the index list (the caller's, which outlive the
// writer's use) and the connection that created it.
class TAbsImportTable : public IImportTable {
public:
    explicit TAbsImportTable(IDBConnection& connection) : m_connection(connection) {}
    TAbsImportTable(const TAbsImportTable&) = delete;
    TAbsImportTable& operator=(const TAbsImportTable&) = delete;

    // The destination table name as given (without suffix or quotes).
    const QString& DestTableName() const { return m_destTableName; }
    // destination=source lines; none before Prepare.
    const LineList* FieldPairs() const { return m_fieldPairs; }
    const IIndexMetadataList* Indexes() const { return m_indexes; }
    IDBConnection& Connection() const { return m_connection; }

protected:
    void SetDestination(const QString& tableName, const LineList* fieldPairs,
                        const IIndexMetadataList* indexes)
    {
        m_destTableName = tableName;
        m_fieldPairs = fieldPairs;
        m_indexes = indexes;
    }

private:
    QString m_destTableName;
    const LineList* m_fieldPairs = nullptr;      // borrowed
    const IIndexMetadataList* m_indexes = nullptr; // borrowed
    IDBConnection& m_connection;                  // borrowed: created the writer
};

// The registry half of the convert manager (slots 0 to 6). Owns every registered
// creator and frees them when it is destroyed. Registration on the user-interface
// thread at start-up; afterwards only read.
class TAbsDBConvertManager : public IDBConvertManager {
public:
    TAbsDBConvertManager() = default;
    TAbsDBConvertManager(const TAbsDBConvertManager&) = delete;
    TAbsDBConvertManager& operator=(const TAbsDBConvertManager&) = delete;
    ~TAbsDBConvertManager() override;

    std::unique_ptr<IDBConvert> CreateConvert(const QString& name) override;
    std::unique_ptr<IDBConectConfig> CreateConnectConfig(const QString& name) override;
    void RegisterConnectConfigCreator(std::unique_ptr<TAbsDBConnectConfigCreater> creator) override;
    void RegisterConvertCreator(std::unique_ptr<TAbsConvertCreater> creator) override;
    const QStringList& ConnectConfigNames() const override { return m_connectConfigNames; }
    const QStringList& ConvertNames() const override { return m_convertNames; }
    // GetSectionText(description module, description section) of the kind's creator.
    QString ConnectConfigDescription(const QString& name) const override;

    // The registered creators, in registration order (a replacement keeps its place).
    int ConnectConfigCreatorCount() const { return int(m_connectConfigCreators.size()); }
    int ConvertCreatorCount() const { return int(m_convertCreators.size()); }
    const TAbsDBConnectConfigCreater* FindConnectConfigCreator(const QString& name) const;
    const TAbsConvertCreater* FindConvertCreator(const QString& name) const;

private:
    std::vector<std::unique_ptr<TAbsDBConnectConfigCreater>> m_connectConfigCreators;
    std::vector<std::unique_ptr<TAbsConvertCreater>> m_convertCreators;
    QStringList m_connectConfigNames;
    QStringList m_convertNames;
};

} // namespace kelvane
