/*
 * Runs the connection to one database for either direction of a copy: it applies settings,
 * connects, executes statements, reads the catalogue, creates and repairs tables and streams rows
 * to callbacks. Settings have to be applied before connecting, and the direction given to the
 * connect call then decides how names are spelled. SQL errors are either thrown or recorded in an
 * error list, depending on the method. A read gathers metadata and layout, announces them through
 * one callback and then passes the rows to another. The lists it hands out belong to the
 * connection's resources and live until the next connect or disconnect.
 */
#include "UniDACConnection_Unit.h"

#include "CreateTable.h"
#include "DBConvertManager.h"
#include "RecordBinding.h"
#include "UniDACDBConectConfig_Unit.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/FieldTypes.h"
#include "data/RowReadAhead.h"
#include "database/pack/Pack.h"
#include "database/pack/Providers.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/ShowProcess.h"
#include "framework/StartUp.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace kelvane {

namespace {

// The kind travels through this unit as a plain int, so the enumeration values are held as ints
// too; being constexpr, they can serve as case labels.
constexpr int kMySQL = int(TDBKind::MySQL);
constexpr int kOracle = int(TDBKind::Oracle);
constexpr int kAccess = int(TDBKind::Access);
constexpr int kMSSQL = int(TDBKind::MSSQL);
constexpr int kPostgreSQL = int(TDBKind::PostgreSQL);
constexpr int kSQLite = int(TDBKind::SQLite);

// Statement options of the data-access layer.
const QString kMySQLEnableBoolean = QStringLiteral("MySQL.EnableBoolean");
const QString kMySQLCommandTimeout = QStringLiteral("MySQL.CommandTimeout");
const QString kOracleCommandTimeout = QStringLiteral("Oracle.CommandTimeout");
// Connection options.
const QString kMySQLConnectionTimeout = QStringLiteral("MySQL.ConnectionTimeout");
const QString kOracleConnectionTimeout = QStringLiteral("Oracle.ConnectionTimeout");
const QString kOracleCharLength = QStringLiteral("Oracle.CharLength");
const QString kCharsetOption = QStringLiteral("Charset");
// One value serves the connection and statement timeouts of both MySQL and Oracle: 300 seconds, or
// five minutes.
const QString kTimeoutSeconds = QStringLiteral("300");

// Built-in stores.
const QString kMetaDataStore = QStringLiteral("getMetaData");
// GetFields appends the kind's name to this prefix to find the column query of MySQL or SQL
// Server.
const QString kFieldListSectionPrefix = QStringLiteral("fieldList_");
// Store names are lookup keys, so the spelling here has to stay the one the store is filed under.
const QString kMultiCharLengthStore = QStringLiteral("getMulitCharLength");
const QString kMetadataFieldTypeStore = QStringLiteral("UniDAC_MetadataFieldType");
const QString kExtendFieldLengthStore = QStringLiteral("extendFieldLength");

// Catalogue kinds, restrictions and columns.
const QString kColumnsCatalogue = QStringLiteral("COLUMNS");
const QString kIndexesCatalogue = QStringLiteral("Indexes");
const QString kIndexColumnsCatalogue = QStringLiteral("IndexColumns");
const QString kTableNameRestriction = QStringLiteral("TABLE_NAME");
const QString kTableSchemaRestriction = QStringLiteral("TABLE_SCHEMA");
const QString kTableCatalogRestriction = QStringLiteral("TABLE_CATALOG");
const QString kIndexNameColumn = QStringLiteral("INDEX_NAME");
const QString kUniqueColumn = QStringLiteral("UNIQUE");
const QString kPrimaryColumn = QStringLiteral("PRIMARY");
const QString kColumnNameColumn = QStringLiteral("COLUMN_NAME");
const QString kSortOrderColumn = QStringLiteral("SORT_ORDER");
// An index name, compared without regard to case; kPrimaryColumn has the same text but names a
// catalogue column.
const QString kPrimaryIndexName = QStringLiteral("PRIMARY");
const QString kDefaultPostgreSQLSchema = QStringLiteral("public");

const QString kBlankStrIsNullOption = QStringLiteral("BlankStrIsNull");
const QString kEmptyAccessDatabaseResource = QStringLiteral("emptyaccessdb_2003");
// A PostgreSQL transaction is aborted by its first failing statement; every probe of
// ProbeFields inside one runs under this savepoint.
const QString kProbeSavepoint = QStringLiteral("kelvane_probe");

// Applied to Oracle alone in PrimaryKeyNameCandidate; the other kinds get the full key name.
constexpr int kOracleNameLength = 30;
// ReadTable tests for more than this value, so a step worth 20 percent gets its rows counted and
// one worth 19 does not.
constexpr int kStepShareForRowCount = 19; // percent of the bar one step must be worth

// Numbers of the "string resource" texts.
constexpr int kExpandingFieldsText = 5006;

// A function-local static is built on first use, so the hook can be set without depending on the
// order in which units are initialised. Until it is set it is empty, which askLogin tests before
// the call.
LoginPromptHook& loginPromptHook()
{
    static LoginPromptHook hook;
    return hook;
}

// Held in the same way as the login hook. CreateWriter throws while it is empty, so the factory
// has to be installed before the first writer is asked for.
ImportTableFactory& importTableFactory()
{
    static ImportTableFactory factory;
    return factory;
}

// "True"/"False" in any letter case, or a number (0 false, any other true); anything
// else false.
bool ReadBoolSetting(const QString& text)
{
    // Outer blanks are dropped first, so " true " counts as true. "-1" is true as a number, while
    // "yes" and "1.5" fail the conversion and give false.
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong number = trimmed.toLongLong(&ok);
    return ok && number != 0;
}

// The text of a column of the current row; NULL is empty text.
QString ColumnText(const IRowSource& rows, int column)
{
    if (rows.IsNull(column))
        return QString();
    const QVariant value = rows.Value(column);
    // Bytes are decoded as UTF-8 explicitly, so the encoding does not depend on the conversion
    // QVariant would choose.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// Uses the native query's own text conversion instead of going through a QVariant. A statement
// without a native query gives empty text, just like NULL.
QString StatementText(const pack::Statement& statement, int column)
{
    if (statement.IsNull(column))
        return QString();
    if (const pack::NativeQuery* query = statement.Query())
        return query->AsString(column);
    return QString();
}

// A null list leaves the statement's parameters untouched, which lets the methods without
// parameters share the path of those with them.
void AssignParams(pack::Statement& statement, const pack::TParams* params)
{
    if (params)
        statement.Params().AssignValues(*params);
}

// A value placed inside an SQL string literal: single quotes doubled; for MySQL also
// backslashes, which its literals read as escapes.
QString LiteralText(int dbKind, const QString& value)
{
    // O'Neil becomes O''Neil for every kind, and C:\tmp becomes C:\\tmp for MySQL alone. Neither
    // replacement adds a character the other one looks for, so they do not disturb each other. The
    // surrounding quotes are left to the caller.
    QString text = value;
    if (dbKind == kMySQL)
        text.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    text.replace(QStringLiteral("'"), QStringLiteral("''"));
    return text;
}

// Bytes of an integer column's value, for a result column without a precision.
int IntegerByteSize(TFieldType type)
{
    // ReadQuery stores the result as the precision of an integer column that reports none, for
    // example 4 for ftInteger. Types outside the list give 0.
    switch (type) {
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLongWord:
        return 4;
    case TFieldType::ftLargeint:
        return 8;
    default:
        return 0;
    }
}

int ColumnIndexOf(const IRowSource& rows, const QString& name)
{
    return rows.ColumnIndex(name);
}

// One row of the key-column catalogue, copied out so that GetIndexes can close that cursor before
// it opens the next one.
struct IndexColumnRow {
    QString indexName;
    QString columnName;
    bool descending = false;
};

// Keeps the time-suffix option off while it lives (scratch copies never get a suffix).
class TimeSuffixSuspended {
public:
    // The option is global, so the destructor restores it on every way out, an exception included.
    // Copying is deleted because a second object would write the saved value back once more, at a
    // time when the option may have changed.
    TimeSuffixSuspended() : m_saved(DBOption().UseTimeSuffix) { DBOption().UseTimeSuffix = false; }
    ~TimeSuffixSuspended() { DBOption().UseTimeSuffix = m_saved; }
    TimeSuffixSuspended(const TimeSuffixSuspended&) = delete;
    TimeSuffixSuspended& operator=(const TimeSuffixSuspended&) = delete;

private:
    bool m_saved;
};

// The units a text value takes in a column whose multi-byte characters take
// `multiByteLength` units: 1 per character up to code 254, `multiByteLength` above, and
// at least 4 for a character outside the basic plane (4 bytes in UTF-8, 2 UTF-16 units).
int CountedLength(const QString& text, int multiByteLength)
{
    int count = 0;
    // toUcs4 joins surrogate pairs, so an emoji is met as one character and not as two. With a
    // multiByteLength of 3, two ASCII letters, one Chinese character and one emoji count 1 + 1 + 3
    // + 4 = 9.
    for (const char32_t c : text.toUcs4()) {
        if (c > 0xFFFF)
            count += std::max(4, multiByteLength);
        else if (c > 254)
            count += multiByteLength;
        else
            count += 1;
    }
    return count;
}

} // namespace

// ---------------------------------------------------------------- index metadata

std::unique_ptr<IIndexField> TIndexMetadata::NewField() const
{
    return std::make_unique<TIndexField>();
}

std::unique_ptr<IIndexMetadata> TIndexMetadataList::NewIndex() const
{
    return std::make_unique<TIndexMetadata>();
}

// ---------------------------------------------------------------- resources

TConnectionResorceList_UniDac::~TConnectionResorceList_UniDac() = default;

// Takes ownership and ignores null. Plain pointers taken from the object beforehand stay valid,
// since only the owning pointer moves.
void TConnectionResorceList_UniDac::Add(std::unique_ptr<IStreamObject> object)
{
    if (object)
        m_objects.push_back(std::move(object));
}

// Ends the life of the metadata given out by earlier reads; pointers that callbacks or the error
// track received must not be used afterwards.
void TConnectionResorceList_UniDac::Clear()
{
    m_objects.clear();
}

// ---------------------------------------------------------------- hooks and helpers

void SetLoginPromptHook(LoginPromptHook hook)
{
    loginPromptHook() = std::move(hook);
}

void SetImportTableFactory(ImportTableFactory factory)
{
    importTableFactory() = std::move(factory);
}

// Any exception that is not a data-access error gives -1, so callers need no type test of their
// own. InstallErrorCodeHook makes this the function behind the general error-code hook.
int UniDACErrorCode(const std::exception& error)
{
    if (const auto* dbError = dynamic_cast<const pack::DBError*>(&error))
        return dbError->ErrorCode();
    return -1;
}

void InstallErrorCodeHook()
{
    SetErrorCodeHook(&UniDACErrorCode);
}

// Only hands the entries over; they run when start-up reaches the Hooks stage. The creator set by
// the last entry lets other code obtain a connection by its kind without knowing this class.
void AddUniDACConnectionRegistrations(TStartUp& startUp)
{
    startUp.AddRegistration({QStringLiteral("data-access providers"), TStartUpStage::Hooks,
                             &pack::RegisterDataAccessProviders});
    startUp.AddRegistration(
        {QStringLiteral("error-code hook"), TStartUpStage::Hooks, &InstallErrorCodeHook});
    startUp.AddRegistration({QStringLiteral("database connection"), TStartUpStage::Hooks, [] {
                                 SetConnectionCreator([](int dbKind) -> std::unique_ptr<IDBConnection> {
                                     return std::make_unique<TUniDAC_Connection>(dbKind);
                                 });
                             }});
}

// 0 stands for a kind without a default port, such as the file-based Access and SQLite;
// ApplySettings then does not set a port.
int DefaultPortOfKind(int dbKind)
{
    switch (dbKind) {
    case kMySQL:
        return 3306;
    case kOracle:
        return 1521;
    case kMSSQL:
        return 1433;
    case kPostgreSQL:
        return 5432;
    default:
        return 0;
    }
}

// Oracle writes precisions into the type name, so patterns fold the variants: "TIMESTAMP(6) WITH
// TIME ZONE" and "INTERVAL DAY(2) TO SECOND(6)" both become "timestamp". The other kinds look the
// text up in the section named after the kind, and a missing store, section or entry leaves it
// unchanged.
QString NormaliseCatalogueTypeName(int dbKind, const QString& typeText)
{
    if (dbKind == kOracle) {
        // Static, so the patterns are compiled once and not again for each column. Both are
        // anchored at the two ends, so a name that merely contains such a word is not folded.
        static const QRegularExpression interval(
            QStringLiteral("^INTERVAL (YEAR|DAY)\\([0-9]*\\) TO (MONTH|SECOND\\([0-9]*\\))$"));
        static const QRegularExpression timestamp(
            QStringLiteral("^TIMESTAMP\\([0-9]*\\)[A-Za-z0-9\\s]*$"));
        if (interval.match(typeText).hasMatch() || timestamp.match(typeText).hasMatch())
            return QStringLiteral("timestamp");
        return typeText;
    }
    const TQxStringsComponet* store = MainDataModule().FindStore(kMetadataFieldTypeStore);
    if (!store)
        return typeText;
    const LineList* section = store->FindSection(DBKindName(dbKind));
    if (!section)
        return typeText;
    const QString value = section->value(typeText);
    return value.isEmpty() ? typeText : value;
}

// n is 0 for the plain name and counts up after a clash: ORDERS_PRIMARYKEY, then
// ORDERS_PRIMARYKEY1. An Oracle name above 30 characters is rebuilt in the short form; a table
// name of 25 letters would give 36, so it becomes those 25 plus _PM, 28 in all.
QString PrimaryKeyNameCandidate(int dbKind, const QString& table, int n)
{
    const QString number = n > 0 ? QString::number(n) : QString();
    const QString full = QStringLiteral("%1_PRIMARYKEY").arg(table) + number;
    if (dbKind != kOracle || full.size() <= kOracleNameLength)
        return full;
    // The 3 is the length of _PM, and the digits are taken off as well so that the result never
    // exceeds 30. With n = 12 the table name keeps 25 characters: 25 + 3 + 2 = 30.
    const int keep = kOracleNameLength - 3 - int(number.size());
    return table.left(keep) + QStringLiteral("_PM") + number;
}

QString ChoosePrimaryKeyName(int dbKind, const QString& table, const QStringList& taken)
{
    // The loop ends because the list is finite and every n gives a different name. Case is
    // ignored, so a candidate that differs from a taken name in case alone is passed over as well.
    for (int n = 0;; ++n) {
        const QString candidate = PrimaryKeyNameCandidate(dbKind, table, n);
        if (!taken.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

// ---------------------------------------------------------------- construction

TUniDAC_Connection::TUniDAC_Connection(int dbKind)
    : TAbsDBConnection(dbKind),
      m_connection(std::make_unique<pack::Connection>()),
      m_resources(std::make_unique<TConnectionResorceList_UniDac>()),
      m_builder(CreateTableBuilder(dbKind))
{
}

TUniDAC_Connection::~TUniDAC_Connection()
{
    // Destructors are noexcept by default, so an exception leaving Close would end the program.
    try {
        m_connection->Close();
    } catch (...) {
        // A connection that cannot be closed cleanly is dropped anyway.
    }
}

// Takes ownership and replaces the earlier list; null removes it.
void TUniDAC_Connection::SetUsedIndexNames(std::unique_ptr<LineList> names)
{
    m_usedIndexNames = std::move(names);
}

// ---------------------------------------------------------------- statements

std::unique_ptr<pack::Statement> TUniDAC_Connection::NewStatement(bool forwardOnly)
{
    // The statements of this class are all made here, which keeps their options alike.
    // Forward-only reading is asked for by OpenQueryWithParams alone, whose caller receives the
    // open cursor. The statement works on m_connection and has to be freed before this object.
    auto statement = std::make_unique<pack::Statement>(*m_connection);
    statement->Options().ExactDecimals = true;
    statement->Options().ForwardOnly = forwardOnly;
    if (Kind() == kMySQL) {
        statement->SetOption(kMySQLEnableBoolean, QStringLiteral("False"));
        statement->SetOption(kMySQLCommandTimeout, kTimeoutSeconds);
    } else if (Kind() == kOracle) {
        statement->SetOption(kOracleCommandTimeout, kTimeoutSeconds);
    }
    return statement;
}

// The forms without parameters call the WithParams forms with a null list, so statement options
// and error behaviour are settled in one place.
void TUniDAC_Connection::ExecSQL(const QString& sql)
{
    ExecSQLWithParams(sql, nullptr);
}

std::unique_ptr<pack::Statement> TUniDAC_Connection::OpenQuery(const QString& sql)
{
    return OpenQueryWithParams(sql, nullptr);
}

QString TUniDAC_Connection::QueryValue(const QString& sql)
{
    return QueryValueWithParams(sql, nullptr);
}

std::unique_ptr<LineList> TUniDAC_Connection::QueryList(const QString& sql)
{
    return QueryListWithParams(sql, nullptr);
}

// Throws on failure; ExecRecorded is the form that turns the exception into an entry of an error
// list.
void TUniDAC_Connection::ExecSQLWithParams(const QString& sql, const pack::TParams* params)
{
    auto statement = NewStatement(false);
    statement->SetSQL(sql);
    AssignParams(*statement, params);
    statement->Execute();
}

std::unique_ptr<pack::Statement> TUniDAC_Connection::OpenQueryWithParams(const QString& sql,
                                                                         const pack::TParams* params)
{
    // The caller receives a live cursor. On MySQL it has to be freed before anything else runs on
    // this connection, so queries that are needed alongside it belong before this call or after
    // its end.
    auto statement = NewStatement(true);
    statement->SetSQL(sql);
    AssignParams(*statement, params);
    statement->Open(); // a failure frees the statement on the way out
    return statement;
}

QString TUniDAC_Connection::QueryValueWithParams(const QString& sql, const pack::TParams* params)
{
    auto statement = NewStatement(false);
    statement->SetSQL(sql);
    AssignParams(*statement, params);
    statement->Open();
    // No result column, no row and a NULL value all give empty text, so the caller cannot tell
    // them apart.
    if (statement->ColumnCount() < 1 || !statement->Next())
        return QString();
    return StatementText(*statement, 0);
}

std::unique_ptr<LineList> TUniDAC_Connection::QueryListWithParams(const QString& sql,
                                                                  const pack::TParams* params)
{
    auto statement = NewStatement(false);
    statement->SetSQL(sql);
    AssignParams(*statement, params);
    statement->Open();
    auto list = std::make_unique<LineList>();
    // An error in Open has already been thrown above. One during fetching gives null and drops the
    // rows collected so far, so a partial list is never taken for a complete one.
    try {
        const int columns = statement->ColumnCount();
        while (columns > 0 && statement->Next()) {
            // With two or more columns the first two make a name=value line: the row (ID, 7, x)
            // becomes ID=7, and the third column is ignored.
            if (columns == 1)
                list->add(StatementText(*statement, 0));
            else
                list->add(StatementText(*statement, 0) + u'=' + StatementText(*statement, 1));
        }
    } catch (const std::exception&) {
        return nullptr;
    }
    return list;
}

bool TUniDAC_Connection::ExecRecorded(const QString& sql, int errorKind, TErrInfoList* errors)
{
    // The SQL text goes into the entry together with the error, so the list can show what was run.
    // The exception ends here and the caller goes on with false.
    try {
        ExecSQL(sql);
        return true;
    } catch (const std::exception& error) {
        record(errors, error, sql, errorKind);
        return false;
    }
}

bool TUniDAC_Connection::ExecFormattedRecorded(const QString& format, const QStringList& arguments,
                                               TErrInfoList* errors, int errorKind)
{
    return ExecRecorded(FormatText(format, arguments), errorKind, errors);
}

void TUniDAC_Connection::record(TErrInfoList* errors, const std::exception& error,
                                const QString& sql, int errorKind) const
{
    // A null list is allowed wherever this is called; the failure then shows only in the calling
    // method's result.
    if (errors)
        errors->Track().RecordException(error, sql, Kind(), errorKind);
}

std::unique_ptr<pack::TParams> TUniDAC_Connection::ParseParams(const QString& sql) const
{
    return pack::ParseParams(sql);
}

std::unique_ptr<TDatasetFieldDefList> TUniDAC_Connection::QueryFieldDefs(const QString& sql)
{
    // This method fetches no row itself; it needs only the open result's column descriptions.
    // ProbeFields therefore passes a query whose condition is never true.
    auto statement = OpenQuery(sql);
    auto defs = std::make_unique<TDatasetFieldDefList>();
    defs->FillFromQuery(*statement);
    return defs;
}

// ---------------------------------------------------------------- settings and connect

void TUniDAC_Connection::ApplySettings(const LineList& settings)
{
    // The order matters: the option text brings in all settings at once, the loop below removes
    // the connection values from it, and the options of the kind are set last so that they win
    // over the same option in the settings.
    pack::ConnectionSettings& target = m_connection->Settings();
    target.ProviderName = settings.value(SettingsKey::ProviderName);
    m_connection->SetOptionsText(settings.text());
    target.UserName = settings.value(SettingsKey::Username);
    target.Password = settings.value(SettingsKey::Password);
    target.Server = settings.value(SettingsKey::Server);
    target.Database = settings.value(SettingsKey::Database);

    bool portRead = false;
    int port = settings.value(SettingsKey::Port).trimmed().toInt(&portRead);
    // An unreadable port or one below 1 falls back to the default, so an empty setting gives 3306
    // for MySQL. Where the default is 0 too, the target's port stays as it is.
    if (!portRead || port < 1)
        port = DefaultPortOfKind(Kind());
    if (port > 0)
        target.Port = port;

    target.LoginPrompt = false; // the pack never asks; askLogin does
    m_loginPrompt = ReadBoolSetting(settings.value(SettingsKey::LoginPrompt));

    // The connection values are no options (the password must not travel as one).
    for (const QString& key : {SettingsKey::ProviderName, SettingsKey::Username,
                               SettingsKey::Password, SettingsKey::Server, SettingsKey::Database,
                               SettingsKey::Port}) {
        const qsizetype index = target.Options.indexOfName(key);
        // indexOfName gives a negative index for an absent key, which must not reach removeAt.
        if (index >= 0)
            target.Options.removeAt(index);
    }

    if (Kind() == kMySQL) {
        // A charset of UTF-8, in any letter case and with outer blanks, also switches Unicode on;
        // any other charset leaves that option as the settings gave it.
        if (m_connection->Option(kCharsetOption).trimmed().compare(QStringLiteral("UTF-8"),
                                                                   Qt::CaseInsensitive) == 0)
            m_connection->SetOption(SettingsKey::UseUnicode, QStringLiteral("True"));
        m_connection->SetOption(kMySQLConnectionTimeout, kTimeoutSeconds);
    } else if (Kind() == kOracle) {
        m_connection->SetOption(kOracleConnectionTimeout, kTimeoutSeconds);
    }
}

bool TUniDAC_Connection::Connect(QString& message, bool asDestination)
{
    // For callers that need only the message; the error code is dropped.
    int code = -1;
    return ConnectWithCode(message, code, asDestination);
}

bool TUniDAC_Connection::ConnectWithCode(QString& message, int& code, bool asDestination)
{
    // Both belong to the previous connection. Another server may use a different character length,
    // and 0 makes MeasureMultiByteLength ask again. Clearing the resources frees the metadata of
    // earlier reads, so nobody may still be using it.
    m_multiByteLength = 0;
    m_resources->Clear();
    // A failure in any step, closing the old connection included, ends in false with message and
    // code filled in. On success both keep what the caller passed.
    try {
        m_connection->Close();
        applyDirectionOptions(asDestination);
        m_connection->Settings().AsDestination = asDestination;
        // The methods that spell names, StatementName, CatalogueName and literalTableName, choose
        // by this flag, so it has to match the direction of the connection being opened.
        m_asDestination = asDestination;
        if (asDestination && Kind() == kAccess)
            prepareAccessDatabase();
        if (m_loginPrompt)
            askLogin();
        // Set after applyDirectionOptions, so it replaces a value that the global options may have
        // brought in.
        if (Kind() == kOracle)
            m_connection->SetOption(kOracleCharLength, QStringLiteral("0"));
        m_connection->Open();
        return true;
    } catch (const std::exception& error) {
        message = ExceptionMessage(error);
        code = HookedErrorCode(error);
        return false;
    }
}

void TUniDAC_Connection::applyDirectionOptions(bool asDestination)
{
    // Options for both directions share one global list, and the prefix tells them apart. It is
    // cut off before use, so an entry made of the prefix and Charset=UTF-8 sets the option
    // Charset.
    const QString& prefix = asDestination ? kDestConnectionPrefix : kSourceConnectionPrefix;
    const LineList& options = GlobalOptions();
    for (qsizetype i = 0; i < options.count(); ++i) {
        if (!options.at(i).contains(u'='))
            continue;
        const QString name = options.nameAt(i);
        // The prefix has to match in letter case. An entry that consists of the prefix alone has
        // no option name left and is skipped.
        if (!name.startsWith(prefix, Qt::CaseSensitive) || name.size() == prefix.size())
            continue;
        m_connection->SetOption(name.mid(prefix.size()), options.valueAt(i));
    }
}

void TUniDAC_Connection::askLogin()
{
    const LoginPromptHook& hook = loginPromptHook();
    // Without a hook, and also when the hook returns false, connecting goes on with the stored
    // user name and password.
    if (!hook)
        return;
    pack::ConnectionSettings& settings = m_connection->Settings();
    // The hook works on copies, so a refused prompt leaves the settings unchanged even if it has
    // already altered one of the two texts.
    QString user = settings.UserName;
    QString password = settings.Password;
    if (!hook(user, password))
        return;
    settings.UserName = user;
    settings.Password = password;
    // Once answered, the prompt stays off, so a reconnect uses the login without asking again.
    // ApplySettings sets it anew.
    m_loginPrompt = false;
}

void TUniDAC_Connection::prepareAccessDatabase()
{
    const QString path = m_connection->Settings().Database;
    // An existing database is never overwritten. An empty path is left for Open to deal with.
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    const QFileInfo file(path);
    // A result of 0 or less is taken as nothing written. It has to stop the connect here, since
    // Open would otherwise run against a file that does not exist.
    if (ExtractResourceToFile(kEmptyAccessDatabaseResource, file.absolutePath(), file.fileName()) <= 0)
        throw EFileError(QStringLiteral("The empty Access database could not be written to \"%1\"")
                             .arg(path));
}

void TUniDAC_Connection::Disconnect()
{
    // Clearing the resources also frees the metadata lists handed out by ReadTable and ReadQuery.
    m_connection->Close();
    m_resources->Clear();
}

bool TUniDAC_Connection::IsConnected() const
{
    return m_connection->Connected();
}

// ---------------------------------------------------------------- names

QString TUniDAC_Connection::StatementName(const QString& name) const
{
    const QString ruled = m_builder->QuoteName(name); // refuses a name that cannot be sent
    // A destination name, and any name while UpperCaseNames is off, follows the builder's rule. A
    // source read with the option on is spelled exactly as given, because its tables already exist
    // under their own letter case.
    if (m_asDestination || !DBOption().UpperCaseNames)
        return ruled;
    if (!m_builder->QuotesNames())
        return name; // a plain identifier, as QuoteName checked
    QString inner = name;
    // A closing quote inside the name is doubled, or it would end the identifier early: with
    // brackets as quotes, a]b becomes [a]]b].
    inner.replace(m_builder->CloseQuote(), m_builder->CloseQuote() + m_builder->CloseQuote());
    return m_builder->OpenQuote() + inner + m_builder->CloseQuote();
}

QString TUniDAC_Connection::CatalogueName(const QString& name) const
{
    // Access gets the bare name without quotes, upper-cased where destination names are; the other
    // kinds use the form that statements use.
    if (Kind() == kAccess)
        return (m_asDestination && DBOption().UpperCaseNames) ? AsciiUpper(name) : name;
    return StatementName(name);
}

QString TUniDAC_Connection::literalTableName(const QString& table) const
{
    // For names that are compared as string values in catalogue queries: no identifier quotes, but
    // the upper-casing of destination names still applies. The caller has to pass the result
    // through LiteralText.
    return (m_asDestination && DBOption().UpperCaseNames) ? AsciiUpper(table) : table;
}

void TUniDAC_Connection::addSchemaRestriction(QMap<QString, QString>& restrictions) const
{
    const pack::ConnectionSettings& settings = m_connection->Settings();
    // The same table name may exist in several databases or schemas, so the search is narrowed to
    // the connected one. For Oracle that is the schema named like the login, and for PostgreSQL
    // the Schema option, or public when it is blank. Access and SQLite add no restriction.
    switch (Kind()) {
    case kMySQL:
        restrictions.insert(kTableSchemaRestriction, settings.Database);
        break;
    case kOracle:
        restrictions.insert(kTableSchemaRestriction, settings.UserName);
        break;
    case kMSSQL:
        restrictions.insert(kTableCatalogRestriction, settings.Database);
        break;
    case kPostgreSQL: {
        const QString schema = m_connection->Option(SettingsKey::Schema).trimmed();
        restrictions.insert(kTableSchemaRestriction,
                            schema.isEmpty() ? kDefaultPostgreSQLSchema : schema);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- catalogue

std::unique_ptr<LineList> TUniDAC_Connection::GetDatabaseNames()
{
    // Null, and not an empty list, tells the caller that the names could not be read; GetTables
    // does the same.
    try {
        return std::make_unique<LineList>(m_connection->DatabaseNames());
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<TTableMetadataList> TUniDAC_Connection::GetTables()
{
    try {
        const QStringList names = m_connection->TableNames();
        auto tables = std::make_unique<TTableMetadataList>();
        for (const QString& name : names)
            tables->Add(std::make_unique<TTableMetadata>(name));
        return tables;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<TFieldMetadataList> TUniDAC_Connection::GetFields(const QString& table)
{
    const LineList sizeForms = MergedSizeForms(Kind());
    // The lambda refers to sizeForms by reference, so that list has to live until the fill calls
    // below are done.
    const SizeFormLookup sizeForm = [&sizeForms](int, const QString& typeName) {
        return sizeForms.value(typeName);
    };
    auto fields = std::make_unique<TFieldMetadataList>();
    // MySQL and SQL Server are read with a stored statement that takes the table and then the
    // database as string literals. The other kinds go through the COLUMNS catalogue. Both ways end
    // in the same fill method with the same type-name rule, so callers see no difference.
    if (Kind() == kMySQL || Kind() == kMSSQL) {
        const QString format = SectionStatement(MainDataModule(), kMetaDataStore,
                                                kFieldListSectionPrefix + DBKindName(Kind()));
        const QString sql = FormatText(
            format, {LiteralText(Kind(), literalTableName(table)),
                     LiteralText(Kind(), m_connection->Settings().Database)});
        auto statement = OpenQuery(sql);
        fields->FillFromMetadataQuery(*statement, Kind(), &NormaliseCatalogueTypeName, sizeForm);
        return fields;
    }
    pack::Restrictions restrictions;
    restrictions.insert(kTableNameRestriction, CatalogueName(table));
    addSchemaRestriction(restrictions);
    auto rows = m_connection->Catalogue(kColumnsCatalogue, restrictions);
    fields->FillFromMetadataQuery(*rows, Kind(), &NormaliseCatalogueTypeName, sizeForm);
    return fields;
}

std::unique_ptr<IIndexMetadataList> TUniDAC_Connection::GetIndexes(const QString& table)
{
    // Two catalogues are joined by index name: the key columns are read first, then each index
    // collects its columns from them. They are added in catalogue order, which becomes the column
    // order of the index.
    pack::Restrictions restrictions;
    restrictions.insert(kTableNameRestriction, CatalogueName(table));
    addSchemaRestriction(restrictions);

    // The key columns are read first and kept: every index scans them from the first
    // row, and a provider need not hold two catalogue cursors open at once.
    std::vector<IndexColumnRow> columns;
    {
        auto rows = m_connection->Catalogue(kIndexColumnsCatalogue, restrictions);
        const int nameColumn = ColumnIndexOf(*rows, kIndexNameColumn);
        const int columnColumn = ColumnIndexOf(*rows, kColumnNameColumn);
        const int orderColumn = ColumnIndexOf(*rows, kSortOrderColumn);
        // Without these two names no column could be tied to its index, so their absence is an
        // error. A missing sort order is accepted and read as ascending.
        if (nameColumn < 0 || columnColumn < 0)
            throw EKelvaneError(
                QStringLiteral("The catalogue \"%1\" of table \"%2\" gives no %3 and %4 columns")
                    .arg(kIndexColumnsCatalogue, table, kIndexNameColumn, kColumnNameColumn));
        while (rows->Next()) {
            // Empty text and ASC in any letter case mean ascending; any other text, such as DESC,
            // sets the descending flag.
            const QString order = orderColumn >= 0 ? ColumnText(*rows, orderColumn).trimmed()
                                                   : QString();
            columns.push_back({ColumnText(*rows, nameColumn), ColumnText(*rows, columnColumn),
                               !(order.isEmpty()
                                 || order.compare(QStringLiteral("ASC"), Qt::CaseInsensitive) == 0)});
        }
    }

    auto indexes = std::make_unique<TIndexMetadataList>();
    auto rows = m_connection->Catalogue(kIndexesCatalogue, restrictions);
    const int nameColumn = ColumnIndexOf(*rows, kIndexNameColumn);
    const int uniqueColumn = ColumnIndexOf(*rows, kUniqueColumn);
    const int primaryColumn = ColumnIndexOf(*rows, kPrimaryColumn);
    if (nameColumn < 0)
        throw EKelvaneError(QStringLiteral("The catalogue \"%1\" of table \"%2\" gives no %3 column")
                                .arg(kIndexesCatalogue, table, kIndexNameColumn));
    const QString mssqlPrimaryPrefix = QStringLiteral("PK__%1__").arg(table);
    while (rows->Next()) {
        IIndexMetadata& index = indexes->AddIndex(ColumnText(*rows, nameColumn));
        if (Kind() == kMSSQL) {
            index.IsPrimary = index.IndexName.startsWith(mssqlPrimaryPrefix, Qt::CaseSensitive);
        } else {
            index.IsPrimary = index.IndexName.compare(kPrimaryIndexName, Qt::CaseInsensitive) == 0;
            // Catalogues whose key index has a name of its own (PostgreSQL's t_pkey) flag
            // it; an Oracle key keeps the documented name rule.
            if (!index.IsPrimary && Kind() != kOracle && primaryColumn >= 0
                && !rows->IsNull(primaryColumn))
                index.IsPrimary = rows->Value(primaryColumn).toLongLong() == 1;
        }
        // A missing column or a NULL flag counts as not unique.
        index.IsUnique = uniqueColumn >= 0 && !rows->IsNull(uniqueColumn)
                         && rows->Value(uniqueColumn).toLongLong() == 1;
        // The rows of one index are expected to stand together, so the scan ends at the first
        // other name after a match: in A, A, B the search for A stops at B. A catalogue that is
        // not grouped by index name must not be passed through this loop.
        bool matched = false;
        for (const IndexColumnRow& column : columns) {
            if (column.indexName.compare(index.IndexName, Qt::CaseInsensitive) == 0) {
                index.AddField(column.columnName, column.descending);
                matched = true;
            } else if (matched) {
                break;
            }
        }
    }
    return indexes;
}

std::unique_ptr<LineList> TUniDAC_Connection::GetIndexNames(const QString& table)
{
    pack::Restrictions restrictions;
    addSchemaRestriction(restrictions);
    // Oracle, PostgreSQL and SQLite keep index names unique beyond the single table, so a free
    // name can be found only by looking at all of them. For the other kinds the names of this
    // table are enough.
    if (Kind() != kOracle && Kind() != kPostgreSQL && Kind() != kSQLite)
        restrictions.insert(kTableNameRestriction, CatalogueName(table));
    auto rows = m_connection->Catalogue(kIndexesCatalogue, restrictions);
    const int nameColumn = ColumnIndexOf(*rows, kIndexNameColumn);
    if (nameColumn < 0)
        throw EKelvaneError(QStringLiteral("The catalogue \"%1\" of table \"%2\" gives no %3 column")
                                .arg(kIndexesCatalogue, table, kIndexNameColumn));
    auto names = std::make_unique<LineList>();
    while (rows->Next())
        names->add(ColumnText(*rows, nameColumn));
    return names;
}

bool TUniDAC_Connection::TableExists(const QString& name)
{
    // A table counts as existing when the catalogue lists at least one column for it, so this
    // relies on GetFields giving an empty list for an unknown name. An error of the catalogue
    // query passes to the caller and is not read as a missing table.
    return GetFields(name)->Count() > 0;
}

std::unique_ptr<TTableMetadata> TUniDAC_Connection::TableMetadataIfExists(const QString& name)
{
    if (!TableExists(name))
        return nullptr;
    return std::make_unique<TTableMetadata>(name);
}

// ---------------------------------------------------------------- tables

bool TUniDAC_Connection::CreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                                     const IIndexMetadataList* indexes)
{
    return CreateTable(table, fields, indexes, nullptr);
}

bool TUniDAC_Connection::CreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                                     const IIndexMetadataList* indexes, TErrInfoList* errors)
{
    QString sql;
    try {
        sql = m_builder->BuildCreateTable(table, fields, indexes);
    } catch (const std::exception& error) {
        // A name that cannot be sent: the table cannot be created.
        record(errors, error, QString(), ErrorKind::CreateTable);
        return false;
    }
    bool result = ExecRecorded(sql, ErrorKind::CreateTable, errors);
    // The work is done when the key is already part of CREATE TABLE or when there is no usable
    // primary index. Otherwise the key follows as a second statement, and if that one fails the
    // result is false although the table exists.
    if (!result || m_builder->InlinePrimaryKey() || !TAbsCreateTable::UsablePrimaryIndex(indexes))
        return result;
    try {
        // PrimaryKeyName queries the catalogue and may throw, so it stands inside the try. The
        // builder receives only the key name here, so its BuildCreateTable call for the same table
        // has to come before.
        sql = m_builder->BuildAddPrimaryKey(PrimaryKeyName(table.Name));
    } catch (const std::exception& error) {
        record(errors, error, QString(), ErrorKind::CreateTable);
        return false;
    }
    return ExecRecorded(sql, ErrorKind::CreateTable, errors);
}

QString TUniDAC_Connection::PrimaryKeyName(const QString& table)
{
    const std::unique_ptr<LineList> taken = GetIndexNames(table);
    // A null list is treated as no names taken.
    return ChoosePrimaryKeyName(Kind(), table, taken ? taken->lines() : QStringList());
}

QString TUniDAC_Connection::CreateScratchCopy(const QString& table)
{
    // Empty text tells the caller that the table does not exist and nothing was created.
    if (!TableMetadataIfExists(table))
        return QString();
    std::unique_ptr<TFieldMetadataList> fields = GetFields(table);
    QString name = table + QStringLiteral("_Copy");
    // Tries T_Copy, then T_Copy1, T_Copy2 and so on, until a name is free.
    for (int n = 1; TableExists(name); ++n)
        name = table + QStringLiteral("_Copy") + QString::number(n);
    // ProbeFields inserts one column at a time. A NOT NULL column left out of such an insert would
    // make it fail for a reason that has nothing to do with the value under test.
    for (int i = 0; i < fields->Count(); ++i)
        fields->Items(i)->SetNotNull(false);
    // Held until the method returns; with a suffix the table would get another name than the one
    // given back to the caller.
    const TimeSuffixSuspended noSuffix;
    CreateTable(TTableMetadata(name), *fields, nullptr);
    return name;
}

void TUniDAC_Connection::DropTable(const QString& table)
{
    // Errors are thrown; ExtendFieldLengths catches them itself when it drops its scratch table.
    ExecSQL(QStringLiteral("drop table %1").arg(StatementName(table)));
}

bool TUniDAC_Connection::ClearTable(const QString& table, TErrInfoList* errors)
{
    QString sql;
    try {
        // Only the naming can throw here, before any SQL exists, so that failure is recorded with
        // an empty statement text. Errors of the delete itself are recorded by ExecRecorded.
        sql = QStringLiteral("delete from %1").arg(StatementName(table));
    } catch (const std::exception& error) {
        record(errors, error, QString(), ErrorKind::DeleteData);
        return false;
    }
    return ExecRecorded(sql, ErrorKind::DeleteData, errors);
}

std::unique_ptr<IImportTable> TUniDAC_Connection::CreateWriter()
{
    const ImportTableFactory& factory = importTableFactory();
    if (!factory)
        throw EKelvaneError(QStringLiteral("No destination writer is available for the %1 connection")
                                .arg(DBKindName(Kind())));
    // The factory receives this connection itself, so the writer must not be used after the
    // connection is gone.
    return factory(*this);
}

// ---------------------------------------------------------------- probing and repairs

void TUniDAC_Connection::MeasureMultiByteLength()
{
    // 0 means not measured yet. The value is kept until the next connect, so checking many fields
    // costs one query.
    if (m_multiByteLength != 0)
        return;
    bool fromDefault = false;
    const QString sql = KindStatement(MainDataModule(), kMultiCharLengthStore, Kind(), &fromDefault);
    // A kind without a statement of its own has nothing to ask the server, and 2 units per
    // character are assumed. The same 2 replaces an answer that is not a positive number.
    if (fromDefault) {
        m_multiByteLength = 2;
        return;
    }
    bool ok = false;
    const int length = QueryValue(sql).trimmed().toInt(&ok);
    m_multiByteLength = ok && length > 0 ? length : 2;
}

void TUniDAC_Connection::FindFailingFields(const QString& table, const LineList& fieldPairs,
                                           LineList& failing, IReadDataRecord& record)
{
    // The pairs run source=destination here, the other way round than in ExtendFieldLengths; the
    // last argument tells ProbeFields which it gets.
    ProbeFields(table, fieldPairs, failing, record, true);
}

void TUniDAC_Connection::ProbeFields(const QString& table, const LineList& pairs, LineList& failing,
                                     IReadDataRecord& record, bool pairsAreSourceToDest)
{
    // Both directions are needed: the destination names make the column list, while each field of
    // the record is looked up by its source name.
    LineList inverted;
    InvertPairs(pairs, inverted);
    const LineList& destToSource = pairsAreSourceToDest ? inverted : pairs;
    const LineList& sourceToDest = pairsAreSourceToDest ? pairs : inverted;

    QStringList columns;
    for (qsizetype i = 0; i < destToSource.count(); ++i)
        if (destToSource.at(i).contains(u'='))
            columns << StatementName(destToSource.nameAt(i));
    const QString tableName = StatementName(table);
    // The condition is never true, so this returns only the types and Required flags of the
    // columns. It runs outside the try in the loop because its failure says nothing about a single
    // field; it passes to the caller.
    const std::unique_ptr<TDatasetFieldDefList> layout = QueryFieldDefs(
        QStringLiteral("select %1 from %2 where 0=1")
            .arg(columns.join(m_builder->Separator()), tableName));

    const bool blankIsNull = GetBoolOption(kBlankStrIsNullOption);
    // Outside a transaction each PostgreSQL statement stands alone, so a failing probe cannot
    // spoil the next one and no savepoint is needed.
    const bool savepoints = Kind() == kPostgreSQL && m_connection->InTransaction();
    for (int i = 0; i < record.FieldCount(); ++i) {
        const IReadDataField* field = record.Fields(i);
        const QString fieldName = field->FieldName();
        QString column = sourceToDest.value(fieldName);
        // A field without a pair is taken to go to a column of its own name; if the layout has no
        // such column, the field is skipped.
        if (IsBlank(column))
            column = fieldName;
        const TDatasetFieldDef* definition = layout->FindByName(column);
        if (!definition)
            continue; // not among the columns written
        const TReadDataFieldType valueKind = ToReadDataFieldType(definition->DataType);
        // ftUnknown makes BindParam send the value in its plain form. Only Oracle's memo and
        // binary columns get a large-object type, as the checks below show.
        TFieldType lobType = TFieldType::ftUnknown;
        if (Kind() == kOracle && valueKind == TReadDataFieldType::rftMemo)
            lobType = TFieldType::ftOraClob;
        else if (Kind() == kOracle && valueKind == TReadDataFieldType::rftBlob)
            lobType = TFieldType::ftOraBlob;
        try {
            // The insert names a single column, so a failure can be pinned on this one value. A
            // probe that succeeds leaves its row in the table, and removing it is up to the
            // caller.
            const QString sql = QStringLiteral("insert into %1 (%2) values  (%3)")
                                    .arg(tableName, StatementName(column), QStringLiteral(":p1"));
            std::unique_ptr<pack::TParams> params = ParseParams(sql);
            pack::TParam& param = params->At(0);
            param.SetDirection(pack::TParamDirection::pdInput);
            BindParam(param, valueKind, blankIsNull, definition->Required, *field, lobType);
            if (savepoints)
                ExecSQL(QStringLiteral("SAVEPOINT %1").arg(kProbeSavepoint));
            // The inner handler only brings the transaction back to the savepoint and passes the
            // error on; the outer one notes the field. After a success the savepoint is released,
            // so the next field sets it afresh.
            try {
                ExecSQLWithParams(sql, params.get());
            } catch (const std::exception&) {
                if (savepoints)
                    ExecSQL(QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(kProbeSavepoint));
                throw;
            }
            if (savepoints)
                ExecSQL(QStringLiteral("RELEASE SAVEPOINT %1").arg(kProbeSavepoint));
        } catch (const std::exception&) {
            // The entry is index=name, for example 3=City, and ExtendFieldLengths reads the name
            // back as its value part. Conversion errors thrown by BindParam end here as well as
            // errors of the server.
            failing.add(QStringLiteral("%1=%2").arg(i).arg(fieldName));
        }
    }
}

bool TUniDAC_Connection::ExtendFieldLengths(const QString& table, const LineList& destToSourcePairs,
                                            IReadDataRecord& record)
{
    QString scratch;
    // Called on every way out. An empty name means that there is nothing to drop, so calling it
    // again does nothing.
    const auto dropScratch = [this, &scratch] {
        if (scratch.isEmpty())
            return;
        try {
            DropTable(scratch);
        } catch (const std::exception&) {
            // A scratch copy left behind does no harm to the run.
        }
        scratch.clear();
    };

    // Statements are collected here and run only after every failing field has passed the checks.
    // A field that widening cannot help therefore leaves the real table unchanged.
    struct Widening {
        QString sql;
        QString column;
        QString typePart;
    };
    std::vector<Widening> widenings;
    try {
        scratch = CreateScratchCopy(table);
        if (scratch.isEmpty())
            return false;
        LineList failing;
        ProbeFields(scratch, destToSourcePairs, failing, record, false);
        // If every field can be inserted on its own, longer columns would not help, and the caller
        // learns that nothing was changed.
        if (failing.isEmpty()) {
            dropScratch();
            return false;
        }
        LineList sourceToDest;
        InvertPairs(destToSourcePairs, sourceToDest);
        const std::unique_ptr<TFieldMetadataList> columns = GetFields(table);
        const QString format = KindStatement(MainDataModule(), kExtendFieldLengthStore, Kind());
        for (qsizetype i = 0; i < failing.count(); ++i) {
            const QString fieldName = failing.valueAt(i);
            if (IsBlank(fieldName))
                continue;
            QString destName = sourceToDest.value(fieldName);
            if (IsBlank(destName))
                destName = fieldName;
            const IFieldMetadata* column = columns->FindByName(destName);
            const IReadDataField* field = record.FieldByName(fieldName);
            if (!column || !field) {
                dropScratch();
                return false;
            }
            MeasureMultiByteLength();
            // Only a string can be helped by a longer column. One failing field of another type
            // ends the attempt, since the record would be refused even after the strings fit.
            if (field->DataType() != TReadDataFieldType::rftString) {
                dropScratch();
                return false;
            }
            const int count = CountedLength(field->AsString(), m_multiByteLength);
            // Rounded up to the next ten: 23 units ask for 30, and 30 stay 30. The test below uses
            // the exact count instead, because a column that already has room for the value must
            // have failed for another reason than its length.
            const int newLength = (count + 9) / 10 * 10;
            if (column->GetLength() >= count) {
                dropScratch();
                return false;
            }
            QString typePart;
            // An Access text column holds at most 255 characters. The rounded lengths up to 250
            // keep a text type, and from 260 on the column becomes MEMO.
            if (Kind() == kAccess) {
                typePart = newLength < 255
                               ? m_builder->AlterTypeSpecWithLength(*column, column->GetPrecision(),
                                                                    QString(), newLength)
                               : QStringLiteral("MEMO");
                if (column->GetNotNull())
                    typePart += QStringLiteral(" ") + m_builder->NotNullText();
            } else {
                typePart = m_builder->AlterTypeSpecWithLength(*column, column->GetPrecision(),
                                                              QString(), newLength);
            }
            // MySQL's MODIFY re-declares the column: what it has besides its type goes too.
            const QString tail =
                Kind() == kMySQL ? ModifyColumnTail(table, destName, false) : QString();
            // The format receives the table, the column and the new type, in this order. The tail
            // begins with a blank of its own, so the blanks around the type are trimmed before it
            // is appended.
            const QString sql =
                FormatText(format, {StatementName(table), StatementName(destName),
                                    tail.isEmpty() ? typePart : typePart.trimmed() + tail});
            // A blank result means that the kind has no statement for this change; the field is
            // passed over.
            if (!IsBlank(sql))
                widenings.push_back({sql, destName, typePart});
        }
    } catch (const std::exception&) {
        dropScratch();
        return false;
    }
    dropScratch();
    if (widenings.empty())
        return false;
    // The first failing statement ends the loop with false; columns altered before it keep their
    // new length.
    for (const Widening& widening : widenings) {
        try {
            ExecSQL(widening.sql);
        } catch (const std::exception&) {
            return false;
        }
        const QString text =
            FormatStringResource(kExpandingFieldsText, {table, widening.column, widening.typePart});
        // The change alters the structure of the destination, so it is shown in the running
        // process and also written to the log.
        CancheCurrentShowProcess().Line(text);
        AppLog().Warning(text);
    }
    return true;
}

QString TUniDAC_Connection::ModifyColumnTail(const QString& table, const QString& column,
                                             bool nullable, QString* currentType)
{
    // Cleared before anything can return, so the caller finds empty text and not an old value when
    // the column cannot be read.
    if (currentType)
        currentType->clear();
    // The fallback when the column's details cannot be read: it still asks for NULL if the caller
    // wants that, and adds nothing otherwise.
    const QString nullText = nullable ? QStringLiteral(" NULL") : QString();
    if (Kind() != kMySQL)
        return QString();
    const auto literal = [this](const QString& text) {
        return u'\'' + LiteralText(Kind(), text) + u'\'';
    };
    const QString tableLiteral = literal(literalTableName(table));
    const QString schemaLiteral = literal(m_connection->Settings().Database);
    QString tail;
    try {
        // The two servers report a default in different forms, and MariaDB is recognised by its
        // name in the version text.
        const bool mariaDb = QueryValue(QStringLiteral("SELECT VERSION()"))
                                 .contains(QStringLiteral("MariaDB"), Qt::CaseInsensitive);
        // The columns are read below by position, from 0 for IS_NULLABLE to 6 for COLUMN_TYPE, so
        // the order of this list must not change without them.
        std::unique_ptr<pack::Statement> row = OpenQuery(
            QStringLiteral(
                "SELECT IS_NULLABLE, COLUMN_DEFAULT, EXTRA, COLUMN_COMMENT, CHARACTER_SET_NAME, "
                "COLLATION_NAME, COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                "%1 AND "
                "TABLE_NAME = %2 AND COLUMN_NAME = %3")
                .arg(schemaLiteral, tableLiteral, literal(column)));
        if (!row->Next())
            return nullText;
        const auto text = [&row](int c) {
            return row->IsNull(c) ? QString() : row->Value(c).toString();
        };
        const bool notNull = text(0).compare(QStringLiteral("NO"), Qt::CaseInsensitive) == 0;
        // NULL means that there is no default. Empty text is a default of its own and has to come
        // out as DEFAULT ''.
        const bool hasDefault = !row->IsNull(1);
        const QString defaultText = text(1);
        const QString extra = text(2);
        const QString comment = text(3);
        const QString charset = text(4);
        const QString collation = text(5);
        if (currentType)
            *currentType = text(6);
        // All values have been copied out by now. The cursor has to go before the CHECK query
        // further down can run on the same connection, and the text lambda must not be called
        // after this.
        row.reset();

        // Character set and collation belong to the type, so they come first. A column that is NOT
        // NULL with the default x gives for example CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT
        // NULL DEFAULT 'x'.
        if (!charset.isEmpty())
            tail += QStringLiteral(" CHARACTER SET ") + charset;
        if (!collation.isEmpty())
            tail += QStringLiteral(" COLLATE ") + collation;
        tail += nullable || !notNull ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
        if (hasDefault) {
            // Matches CURRENT_TIMESTAMP and CURRENT_TIMESTAMP(6) as the whole text. Such a default
            // has to stay unquoted, since in quotes it would be an ordinary string.
            static const QRegularExpression currentTime(
                QStringLiteral("^current_timestamp(\\(\\d*\\))?$"),
                QRegularExpression::CaseInsensitiveOption);
            if (mariaDb) {
                // MariaDB gives the default as SQL: a quoted literal, a number, NULL or an
                // expression.
                tail += QStringLiteral(" DEFAULT ") + defaultText;
            } else if (extra.contains(QStringLiteral("DEFAULT_GENERATED"), Qt::CaseInsensitive)) {
                // DEFAULT_GENERATED marks a default that is an expression. MySQL wants it in
                // parentheses, except for the current time, so uuid() becomes DEFAULT (uuid()).
                tail += currentTime.match(defaultText).hasMatch()
                            ? QStringLiteral(" DEFAULT ") + defaultText
                            : QStringLiteral(" DEFAULT (") + defaultText + u')';
            } else if (currentTime.match(defaultText).hasMatch()) {
                tail += QStringLiteral(" DEFAULT ") + defaultText;
            } else {
                // MySQL reports a plain default without quotes, so they are added here: 0 becomes
                // '0', which the server converts to the column's type.
                tail += QStringLiteral(" DEFAULT ") + literal(defaultText);
            }
        }
        static const QRegularExpression onUpdate(QStringLiteral("on update (\\S+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
        // From "DEFAULT_GENERATED on update CURRENT_TIMESTAMP(3)" the capture takes
        // CURRENT_TIMESTAMP(3), up to the next blank.
        const QRegularExpressionMatch update = onUpdate.match(extra);
        if (update.hasMatch())
            tail += QStringLiteral(" ON UPDATE ") + update.captured(1);
        if (extra.contains(QStringLiteral("auto_increment"), Qt::CaseInsensitive))
            tail += QStringLiteral(" AUTO_INCREMENT");
        if (!comment.isEmpty())
            tail += QStringLiteral(" COMMENT ") + literal(comment);
        if (mariaDb) {
            // A column-level constraint carries the column's name; MODIFY drops it unless
            // it is declared again.
            std::unique_ptr<pack::Statement> check = OpenQuery(
                QStringLiteral(
                    "SELECT CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS WHERE "
                    "CONSTRAINT_SCHEMA = %1 AND TABLE_NAME = %2 AND CONSTRAINT_NAME = %3 AND "
                    "LEVEL = 'Column'")
                    .arg(schemaLiteral, tableLiteral, literal(column)));
            if (check->Next() && !check->IsNull(0))
                tail += QStringLiteral(" CHECK (") + check->Value(0).toString() + u')';
        }
    } catch (const pack::DBError& error) {
        // A lost connection is passed on, because no later statement could succeed either. Any
        // other error falls back to the short form.
        if (error.ConnectionLost())
            throw;
        return nullText;
    } catch (const std::exception&) {
        return nullText;
    }
    return tail;
}

// ---------------------------------------------------------------- reading for the copy engine

bool TUniDAC_Connection::ReadTable(const QString& table, const QStringList& fieldNames,
                                   TErrInfoList* errors, bool structureOnly,
                                   const TRecordCallback& onRecord,
                                   const TBeginTableCallback& onBeginTable)
{
    if (!onRecord || !onBeginTable)
        return false;

    QString sql;
    QString columnList;
    try {
        QStringList columns;
        for (const QString& name : fieldNames)
            columns << StatementName(name);
        columnList = columns.join(m_builder->Separator());
        // Names are checked and quoted here, before any query runs, so a name that cannot be sent
        // ends the read without touching the connection.
        sql = QStringLiteral("select %1 from %2").arg(columnList, StatementName(table));
    } catch (const std::exception& error) {
        record(errors, error, sql, ErrorKind::ReadData);
        return false;
    }

    // Metadata and the row count come first: while the cursor of a MySQL source
    // streams, nothing else may run on its connection.
    std::unique_ptr<TFieldMetadataList> fields;
    std::unique_ptr<IIndexMetadataList> indexes;
    try {
        fields = GetFields(table);
        indexes = GetIndexes(table);
    } catch (const std::exception& error) {
        record(errors, error, columnList, ErrorKind::ReadMetadata);
        return false;
    }
    TCancheCurrentShowProcess& progress = CancheCurrentShowProcess();
    // Counting costs a query of its own, so it is done only when the table makes up a large part
    // of the progress bar. Otherwise StepRowCount is left as it is.
    if (progress.StepShare > kStepShareForRowCount) {
        qlonglong rows = 0;
        try {
            rows = QueryValue(QStringLiteral("select count(*) from %1").arg(StatementName(table)))
                       .trimmed()
                       .toLongLong();
        } catch (const std::exception&) {
            rows = 0; // the total is unknown; opening the table reports the cause
        }
        // The count is limited to INT_MAX because the progress value is an int; 0 stands for an
        // unknown total.
        progress.StepRowCount = rows > 0 ? int(std::min<qlonglong>(rows, INT_MAX)) : 0;
    }

    std::unique_ptr<TReadDataRecord_DataSet> rowRecord;
    pack::Statement* statement = nullptr;
    try {
        std::unique_ptr<pack::Statement> opened = OpenQuery(sql);
        // The plain pointer is taken before ownership moves into the record and stays valid as
        // long as rowRecord lives. The record gets a clone of the field list, because the original
        // goes to m_resources below.
        statement = opened.get();
        rowRecord = std::make_unique<TReadDataRecord_DataSet>(std::move(opened), fields->Clone());
    } catch (const std::exception& error) {
        record(errors, error, sql, ErrorKind::ReadData);
        return false;
    }

    std::unique_ptr<TDatasetFieldDefList> fieldDefs;
    try {
        fieldDefs = std::make_unique<TDatasetFieldDefList>();
        fieldDefs->FillFromQuery(*statement);
    } catch (const std::exception& error) {
        record(errors, error, columnList, ErrorKind::ReadMetadata);
        return false;
    }
    // Plain pointers are kept because the lists now move into m_resources. They have to live
    // beyond this method: the error track is given two of them and may be read after the table is
    // done.
    TFieldMetadataList* fieldList = fields.get();
    TDatasetFieldDefList* defs = fieldDefs.get();
    IIndexMetadataList* indexList = indexes.get();
    m_resources->Add(std::move(fields));
    m_resources->Add(std::move(fieldDefs));
    m_resources->Add(std::move(indexes));
    if (errors) {
        TErrTrack& track = errors->Track();
        track.CurrentMetadata = fieldList;
        track.CurrentFieldDefs = defs;
        track.CurrentFieldMatch = LineList(fieldNames).text();
    }

    // The begin callback sees the layout before any row and can refuse the table by returning
    // false; no row is passed on then.
    if (!onBeginTable(Kind(), *defs, errors, indexList, *fieldList))
        return false;
    bool result = true;
    if (!structureOnly)
        result = readRows(*rowRecord, *statement, *defs, errors, onRecord, table, sql);
    // Placed after the rows, because the count of zero dates is complete only when the values have
    // been read.
    warnZeroDates(*statement, table);
    return result;
}

bool TUniDAC_Connection::ReadQuery(const QString& queryName, const QString& /*destName*/,
                                   TErrInfoList* errors, const TRecordCallback& onRecord,
                                   const TBeginTableCallback& onBeginTable, LineList& fieldPairs,
                                   const QString& sql)
{
    // A free query has no catalogue entry. Its field metadata is derived from the result columns,
    // each name is paired with itself, and the begin callback gets null for the indexes.
    fieldPairs.clear();
    std::unique_ptr<pack::Statement> opened;
    try {
        opened = OpenQuery(sql);
    } catch (const std::exception& error) {
        record(errors, error, sql, ErrorKind::ReadData);
        return false;
    }
    pack::Statement* statement = opened.get();

    std::unique_ptr<TFieldMetadataList> fields;
    std::unique_ptr<TDatasetFieldDefList> fieldDefs;
    std::unique_ptr<TReadDataRecord_DataSet> rowRecord;
    try {
        const LineList typeTable = MergedFieldMapping(Kind());
        const LineList sizeTable = MergedSizeForms(Kind());
        fields = TFieldMetadataList::CreateFromQueryFields(*statement, typeTable);
        for (int i = 0; i < fields->Count(); ++i) {
            IFieldMetadata& item = *fields->Items(i);
            // Item i has to describe result column i, so the metadata list must keep the order of
            // the result.
            const TRowColumn& column = statement->Column(i);
            fieldPairs.add(item.GetName() + u'=' + item.GetName());
            // Each size form keeps the numbers its type is declared with and sets the others to
            // -1: a length form keeps the length, an integer form the precision, and the last two
            // forms keep precision and scale.
            switch (SizeFormCode(sizeTable.value(item.GetTypeName()))) {
            case kSizeFormLength:
                // The length may be reported as the column's size or as its precision, so the
                // larger of the two is taken. This has to happen before the precision is
                // overwritten.
                item.SetLength(std::max(column.Size, item.GetPrecision()));
                item.SetPrecision(-1);
                item.SetScale(-1);
                break;
            case kSizeFormInteger:
                item.SetLength(-1);
                item.SetScale(-1);
                if (item.GetPrecision() < 1)
                    item.SetPrecision(IntegerByteSize(column.DataType));
                break;
            case kSizeFormScope:
            case kSizeFormAutoDetect:
                item.SetLength(-1);
                // The scale is set first because the correction below reads it. A DECIMAL(10,2)
                // reported with precision 12 loses 2 and gives 10; with scale 0 there is no point,
                // so 11 loses 1 and gives 10.
                item.SetScale(column.Scale);
                // The result's precision of a DECIMAL counts the point and the sign.
                if (item.GetTypeName().compare(QStringLiteral("DECIMAL"), Qt::CaseInsensitive) == 0)
                    item.SetPrecision(item.GetPrecision() - (item.GetScale() == 0 ? 1 : 2));
                break;
            default:
                break;
            }
        }
        fieldDefs = std::make_unique<TDatasetFieldDefList>();
        fieldDefs->FillFromQuery(*statement);
        rowRecord = std::make_unique<TReadDataRecord_DataSet>(std::move(opened), fields->Clone());
    } catch (const std::exception& error) {
        record(errors, error, QString(), ErrorKind::ReadMetadata);
        return false;
    }
    TFieldMetadataList* fieldList = fields.get();
    TDatasetFieldDefList* defs = fieldDefs.get();
    m_resources->Add(std::move(fields));
    m_resources->Add(std::move(fieldDefs));
    if (errors) {
        TErrTrack& track = errors->Track();
        track.CurrentFieldDefs = defs;
        track.CurrentMetadata = fieldList;
        track.CurrentFieldMatch.clear();
    }

    // Tested this late, so fieldPairs and the error track are already filled when a call without
    // callbacks returns false.
    if (!onRecord || !onBeginTable)
        return false;
    CancheCurrentShowProcess().StepRowCount = 0; // a query's row total is not known
    if (!onBeginTable(Kind(), *defs, errors, nullptr, *fieldList))
        return false;
    const bool result = readRows(*rowRecord, *statement, *defs, errors, onRecord, queryName, sql);
    warnZeroDates(*statement, queryName);
    return result;
}

bool TUniDAC_Connection::readRows(IReadDataRecord& record, pack::Statement& statement,
                                  const TDatasetFieldDefList& layout, TErrInfoList* errors, const TRecordCallback& onRecord,
                                  const QString& sourceName, const QString& sql)
{
    // A cursor that fails (the connection lost above all) ends the read with one error
    // naming the source; no error is recorded for the rows it can no longer give.
    const auto stop = [&](const std::exception& error) {
        if (!errors)
            return;
        const auto* dbError = dynamic_cast<const pack::DBError*>(&error);
        const QString message =
            dbError && dbError->ConnectionLost()
                ? QStringLiteral("The connection was lost while \"%1\" was read: %2")
                : QStringLiteral("Reading \"%1\" failed: %2");
        // Both texts go in with a single arg call. With two calls, a %2 inside the source name
        // would be taken for the second placeholder.
        errors->Track().RecordPlainError(message.arg(sourceName, ExceptionMessage(error)), sql,
                                         HookedErrorCode(error), Kind(), ErrorKind::ReadData);
    };
    bool result = true;
    // Fetching and decoding run ahead on the reader's thread; the callbacks, and with
    // them every write, error entry and commit, stay on this thread in row order, and a
    // failing fetch is met after the rows before it.
    TRowReadAhead ahead(statement, record, layout);
    for (;;) {
        IReadDataRecord* row = nullptr;
        try {
            row = ahead.Next();
            // Null marks the regular end of the rows; a failing fetch arrives as an exception
            // instead.
            if (!row)
                break;
        } catch (const std::exception& error) {
            stop(error);
            return false;
        }
        try {
            // A refused row makes the whole result false but does not stop the read; the rows
            // after it are still offered.
            if (!onRecord(*row, errors))
                result = false;
        } catch (const pack::DBError& error) {
            // Only a lost connection is turned into the single read error here. Other database
            // errors of the callback, and exceptions of other types, pass to the caller.
            if (!error.ConnectionLost())
                throw;
            stop(error);
            return false;
        }
        // Asked after each row, so a stop takes effect once the current row is finished, and the
        // read then counts as not successful.
        if (StopRequested())
            return false;
    }
    return result;
}

void TUniDAC_Connection::warnZeroDates(const pack::Statement& statement,
                                       const QString& sourceName) const
{
    const pack::NativeQuery* query = statement.Query();
    // A statement without a native query has nothing counted, so no warning is written.
    const qint64 count = query ? query->ZeroDateCount() : 0;
    if (count > 0)
        AppLog().Warning(
            QStringLiteral("Table \"%1\": %2 zero date value(s) without a calendar day were read as NULL")
                .arg(sourceName)
                .arg(count));
}

} // namespace kelvane
