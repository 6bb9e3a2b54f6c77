// The abstract classes through which start-up, the wizard and the copy engine reach the
// migration job, its connection configurations, their connections, the mapping and the
// destination writer, without naming a concrete class: a convert (IDBConvert) owns two
// connection configurations (IDBConectConfig) and a mapping (IConvertMapping); a
// configuration creates connections (IDBConnection) that the requester owns; a
// connection creates destination writers (IImportTable). Converts and configurations
// are created by name through the registries of the one convert manager
// (IDBConvertManager), filled with creator objects at start-up.
//
// Operations are declared in slot order; derived classes append theirs. Types of the
// higher layers (records, metadata, error list, dump store, statements, parameters) are
// only named here. Registration runs on the user-interface thread at start-up; the
// objects are then used by one thread at a time.
#pragma once

#include "ConfigContent.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace kelvane {

// Foundation.
class LineList;
class TQxStringsComponet;
// Data model, records, error store, dump store.
enum class TFieldType : uint8_t;
class IFieldMetadataList;
class IIndexMetadataList;
class IReadDataRecord;
class TAbsDBDumpData;
class TDatasetFieldDefList;
class TErrInfoList;
class TFieldMetadataList;
class TTableMetadata;
class TTableMetadataList;
// Wizard framework.
class IUIContext;
class IUIFrame;
class TUIFarmeList;
// Data-access layer.
namespace pack {
class Statement;
class TParams;
} // namespace pack

class IDBConectConfig;
class IDBConnection;
class IDBConvert;
class IConvertMapping;
class IImportTable;
class TAbsConvertCreater;
class TAbsDBConnectConfigCreater;

// ---------------------------------------------------------------- titles

class ITitled {
public:
    virtual ~ITitled() = default;
    // The raw title: a key when a text section is set, else the title itself.
    virtual QString TitleKey() const = 0;
    // The text to show: GetText(module, section, TitleKey) when both the text module and
    // the text section are set, else TitleKey.
    virtual QString Title() const = 0;
};

// A sub-item (a wizard step): its owner decides who frees it.
class ISubTitle : public ITitled {
public:
    // The object this item belongs to, or none.
    virtual ITitled* Owner() const = 0;
};

// The title rule shared by every titled object: GetText(module, section, key) when
// module and section are both non-empty, else the key unchanged.
QString TitleText(const QString& textModule, const QString& textSection, const QString& titleKey);

// ---------------------------------------------------------------- convert manager

class IDBConvertManager {
public:
    virtual ~IDBConvertManager() = default;
    // A new convert from the creator of that name (ignoring case); none when unknown.
    virtual std::unique_ptr<IDBConvert> CreateConvert(const QString& name) = 0;
    // A new connection configuration from the creator of that name; none when unknown.
    virtual std::unique_ptr<IDBConectConfig> CreateConnectConfig(const QString& name) = 0;
    // Takes the creator; none is ignored. A creator of the same name (ignoring case) is
    // freed and the new one takes its position, else it is appended. The name is then
    // added to the kind-name list, which is sorted again (after a replacement the list
    // holds the name twice).
    virtual void RegisterConnectConfigCreator(std::unique_ptr<TAbsDBConnectConfigCreater> creator) = 0;
    // The same for convert creators and the convert name list.
    virtual void RegisterConvertCreator(std::unique_ptr<TAbsConvertCreater> creator) = 0;
    // The sorted connection-kind names (owned by the manager).
    virtual const QStringList& ConnectConfigNames() const = 0;
    // The sorted convert names (owned by the manager).
    virtual const QStringList& ConvertNames() const = 0;
    // The whole text of the kind's description section; empty for an unknown name.
    virtual QString ConnectConfigDescription(const QString& name) const = 0;
    // Size form code of a destination type name for a database kind.
    virtual int SizeForm(int dbKind, const QString& typeName) const = 0;
    // Destination type name of a field type for a database kind.
    virtual QString MapFieldType(int dbKind, TFieldType fieldType) const = 0;
    // Clamps precision and scale to the bounds of the destination type.
    virtual void FitPrecisionScale(int dbKind, const QString& typeName, int& scale,
                                   int& precision) const = 0;
};

// ---------------------------------------------------------------- creators

// Creates converts of one kind. Owned by the convert manager once registered.
class TAbsConvertCreater {
public:
    explicit TAbsConvertCreater(QString name) : Name(std::move(name)) {}
    TAbsConvertCreater(const TAbsConvertCreater&) = delete;
    TAbsConvertCreater& operator=(const TAbsConvertCreater&) = delete;
    virtual ~TAbsConvertCreater() = default;

    virtual std::unique_ptr<IDBConvert> NewConvert() const = 0;

    QString Name; // the registry name, such as "CopyConvert"
};

// Creates connection configurations of one database kind. Owned by the convert manager
// once registered.
class TAbsDBConnectConfigCreater {
public:
    TAbsDBConnectConfigCreater(QString name, QString descriptionModule,
                               QString descriptionSection)
        : Name(std::move(name)),
          DescriptionModule(std::move(descriptionModule)),
          DescriptionSection(std::move(descriptionSection))
    {
    }
    TAbsDBConnectConfigCreater(const TAbsDBConnectConfigCreater&) = delete;
    TAbsDBConnectConfigCreater& operator=(const TAbsDBConnectConfigCreater&) = delete;
    virtual ~TAbsDBConnectConfigCreater() = default;

    virtual std::unique_ptr<IDBConectConfig> NewConnectConfig() const = 0;

    QString Name;               // the connection kind name, such as "MySQL"
    QString DescriptionModule;  // text module of the kind's description
    QString DescriptionSection; // its section
};

// ---------------------------------------------------------------- convert

// The migration job. Owns its two connection configurations, its mapping and its
// initial step; freeing the convert frees them. Saving its content into a configuration
// file goes through IConfigContent::SaveToStore.
class IDBConvert : public ITitled, public IConfigContent {
public:
    virtual IDBConectConfig* SourceConfig() const = 0;
    virtual IDBConectConfig* DestConfig() const = 0;
    virtual IConvertMapping* Mapping() const = 0;
    // The convert owns the configuration from then on; the previous one is freed.
    virtual void SetSourceConfig(std::unique_ptr<IDBConectConfig> config) = 0;
    virtual void SetDestConfig(std::unique_ptr<IDBConectConfig> config) = 0;
    // The first step of a configuration set-up, or none.
    virtual IUIFrame* GetInitStep() const = 0;
    // Writes the configuration sections; `withoutPasswords` for the configuration
    // embedded in a dump.
    void SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const override = 0;
    virtual void LoadFromStore(const TQxStringsComponet& store) = 0;
    // Takes the connection passwords from another configuration's store.
    virtual void TakePasswords(const TQxStringsComponet& store) = 0;
    virtual void RunMigration(IUIContext* runContext, bool structureOnly, bool quiet) = 0;
    // `dumpStore` already holds the extracted dump.
    virtual void RunImport(TAbsDBDumpData& dumpStore, IUIContext* runContext, bool quiet) = 0;
    // Writes one stored record into the destination table again (error review).
    virtual void ReexecuteRecord(IReadDataRecord& record, const QString& sourceName,
                                 TErrInfoList* errors, const TDatasetFieldDefList& fieldDefs,
                                 const IFieldMetadataList& metadata,
                                 const QString& destName) = 0;
    virtual void RunExport(TAbsDBDumpData& dumpStore, bool quiet, IUIContext* runContext) = 0;
    // Adds the run step to `steps`; `owner` becomes the step's Owner.
    virtual void AddRunStep(ITitled* owner, int operation, const QString& dumpFileName,
                            TUIFarmeList& steps) = 0;
    // Copies the run-wide naming options into DBOption().
    virtual void ApplyOptions() = 0;
};

// ---------------------------------------------------------------- connection configuration

// The settings of one database connection and the wizard steps that edit them.
class IDBConectConfig : public ITitled {
public:
    // The database kind code (1 MySQL, 2 Oracle, ...).
    virtual int Kind() const = 0;
    // The configuration's own step list (filled on first request).
    virtual TUIFarmeList& Steps() = 0;
    // The configuration's own name=value settings.
    virtual LineList& Settings() = 0;
    // The settings text as stored in a dump: without the password.
    virtual QString SettingsWithoutPassword() const = 0;
    // Takes the password of other settings; none is ignored.
    virtual void TakePassword(const LineList* otherSettings) = 0;
    // CreateConnectionFrom(Settings()).
    virtual std::unique_ptr<IDBConnection> CreateConnection() = 0;
    // A new connection of the kind with the settings applied, not yet connected.
    virtual std::unique_ptr<IDBConnection> CreateConnectionFrom(const LineList& settings) = 0;
};

// ---------------------------------------------------------------- connection

// Called when a table's or query's metadata has been read: (database kind, the result's
// column layout, error list, index list or none, field metadata). True lets the rows be
// read. The lists belong to the connection until it is closed or opened again.
using TBeginTableCallback =
    std::function<bool(int dbKind, TDatasetFieldDefList& fieldDefs, TErrInfoList* errors,
                       IIndexMetadataList* indexes, TFieldMetadataList& fields)>;
// Called for every row read; false marks the read as failed, reading goes on.
using TRecordCallback = std::function<bool(IReadDataRecord& record, TErrInfoList* errors)>;

// One database connection of a configured kind. Owned by whoever asked for it; it owns
// the metadata objects it hands to the callbacks until it is closed or opened again.
class IDBConnection {
public:
    virtual ~IDBConnection() = default;

    virtual int Kind() const = 0;
    // The connection's own name list.
    virtual LineList& Names() = 0;
    virtual void ExecSQL(const QString& sql) = 0;
    // An open forward-only statement, owned by the caller.
    virtual std::unique_ptr<pack::Statement> OpenQuery(const QString& sql) = 0;
    // The first column of the first row as text; empty when there is no row.
    virtual QString QueryValue(const QString& sql) = 0;
    // One line per row: the first column, or the first two joined by "=".
    virtual std::unique_ptr<LineList> QueryList(const QString& sql) = 0;
    // The *WithParams forms take parameters or none.
    virtual void ExecSQLWithParams(const QString& sql, const pack::TParams* params) = 0;
    virtual std::unique_ptr<pack::Statement> OpenQueryWithParams(const QString& sql,
                                                                 const pack::TParams* params) = 0;
    virtual QString QueryValueWithParams(const QString& sql, const pack::TParams* params) = 0;
    virtual std::unique_ptr<LineList> QueryListWithParams(const QString& sql,
                                                          const pack::TParams* params) = 0;
    // None when the catalogue cannot be read.
    virtual std::unique_ptr<LineList> GetDatabaseNames() = 0;
    virtual std::unique_ptr<TTableMetadataList> GetTables() = 0;
    virtual std::unique_ptr<TFieldMetadataList> GetFields(const QString& table) = 0;
    virtual std::unique_ptr<IIndexMetadataList> GetIndexes(const QString& table) = 0;
    virtual bool CreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                             const IIndexMetadataList* indexes) = 0;
    // Creates an empty copy of an existing table; its name, empty when the table is missing.
    virtual QString CreateScratchCopy(const QString& table) = 0;
    virtual void DropTable(const QString& table) = 0;
    // A new parameter list with one parameter per ":name" placeholder, in order.
    virtual std::unique_ptr<pack::TParams> ParseParams(const QString& sql) const = 0;
    // Appends a line i=f to `failing` for every record field the table rejects;
    // `fieldPairs` are source=destination lines.
    virtual void FindFailingFields(const QString& table, const LineList& fieldPairs,
                                   LineList& failing, IReadDataRecord& record) = 0;
    virtual void ApplySettings(const LineList& settings) = 0;
    virtual bool Connect(QString& message, bool asDestination) = 0;
    virtual bool ConnectWithCode(QString& message, int& code, bool asDestination) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual bool ReadTable(const QString& table, const QStringList& fieldNames,
                           TErrInfoList* errors, bool structureOnly,
                           const TRecordCallback& onRecord,
                           const TBeginTableCallback& onBeginTable) = 0;
    // Fills `fieldPairs` with a line name=name per result column.
    virtual bool ReadQuery(const QString& queryName, const QString& destName,
                           TErrInfoList* errors, const TRecordCallback& onRecord,
                           const TBeginTableCallback& onBeginTable, LineList& fieldPairs,
                           const QString& sql) = 0;
    // Deletes every row; a failure is recorded (error kind 8) and answers false.
    virtual bool ClearTable(const QString& table, TErrInfoList* errors) = 0;
    // A new destination writer bound to this connection.
    virtual std::unique_ptr<IImportTable> CreateWriter() = 0;
};

// ---------------------------------------------------------------- mapping

// The mapping of tables and fields of a convert, kept in its own sectioned store.
class IConvertMapping : public ITitled {
public:
    // The mapping's wizard steps; none until a concrete class builds them.
    virtual TUIFarmeList* Steps() const = 0;
    virtual TQxStringsComponet& Store() = 0;
};

// ---------------------------------------------------------------- destination writer

// Writes the rows of one source into one destination table.
class IImportTable {
public:
    virtual ~IImportTable() = default;
    // Prepares the destination table (drop, clear or create as asked) and the insert
    // statement. `fieldPairs` are destination=source lines; they, the metadata and the
    // index list must outlive the writer's use of them. False when the table could not
    // be created.
    virtual bool Prepare(const QString& tableName, const LineList& fieldPairs, int sourceKind,
                         const IFieldMetadataList& sourceFields,
                         const TDatasetFieldDefList& sourceFieldDefs,
                         const IIndexMetadataList* indexes, bool dropExisting,
                         bool clearExisting, bool& created, TErrInfoList* errors,
                         bool existingOnly) = 0;
    // Mode 0 inserts the record; true when the row was written.
    virtual bool Write(int mode, IReadDataRecord& record, TErrInfoList* errors) = 0;
    // Commits what is pending and creates the indexes of a table this writer created.
    virtual void Complete(TErrInfoList* errors) = 0;
    // Rows given to Write that were not written (their errors are recorded). A writer
    // that sends rows in batches knows a pending row's fate only when its batch runs, at
    // the latest in Complete; read this after Complete to know whether every row was
    // written.
    virtual int FailedRowCount() const { return 0; }
    // The destination connection was lost: the table ended with one recorded error and
    // the run must end.
    virtual bool ConnectionLost() const { return false; }
};

// ---------------------------------------------------------------- hooks and the manager

// Turns an exception into the database's error code; installed by the database layer.
using TErrorCodeHook = std::function<int(const std::exception& error)>;
void SetErrorCodeHook(TErrorCodeHook hook);
bool HasErrorCodeHook();
// The hook's answer, -1 when no hook is installed.
int HookedErrorCode(const std::exception& error);

// Makes the one convert manager; the database layer installs it at start-up.
using ConvertManagerFactory = std::function<std::unique_ptr<IDBConvertManager>()>;
// Sets the factory the first ConvertManager() call uses. A manager that already exists
// is kept (the manager is never replaced while it lives).
void SetConvertManagerFactory(ConvertManagerFactory factory);
// The one manager, created on the first call. Raises EKelvaneError when no factory was
// installed (start-up has not run).
IDBConvertManager& ConvertManager();
bool HasConvertManager();
// Frees the manager and with it every creator (end of the program, tests). The next
// ConvertManager() call creates a new one from the factory.
void FreeConvertManager();

} // namespace kelvane
