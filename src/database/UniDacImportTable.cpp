/*
 * Writes rows into one destination table over a TUniDAC_Connection, in batches where the database
 * kind allows it and one by one otherwise. Prepare makes the table ready, builds the SQL and picks
 * the batch form; Write binds a record and either executes it or queues it. A full queue is sent
 * as a unit, and when that fails the failing row is isolated, retried alone and recorded, so rows
 * keep their order. Complete sends the rest, commits and creates the indexes. The writer, its
 * flushes and its repairs share one connection and its transaction, and a lost connection ends the
 * table.
 */
#include "UniDacImportTable.h"

#include "DBConvertManager.h"
#include "RecordBinding.h"
#include "UniDACConnection_Unit.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "database/pack/Pack.h"
#include "database/pack/postgresql/PgConnection.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/ShowProcess.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace kelvane {

namespace {

constexpr int kOracleKind = int(TDBKind::Oracle);
constexpr int kAccessKind = int(TDBKind::Access);

// Texts of the catalogues.
constexpr int kTableMetadataNotFoundText = 5000; // "common error"
constexpr int kNotNullRemovedText = 5001;        // "string resource"
constexpr int kConvertFieldErrorText = 5003;     // "string resource"

const QString kBlankStrIsNullOption = QStringLiteral("BlankStrIsNull");
const QString kExtendFieldOption = QStringLiteral("ExtendField");
// Read each time a null value meets a not-null column, whereas Prepare reads the two options above
// once and keeps them for the whole table.
const QString kAutoChangeFieldNotNullOption = QStringLiteral("AutoChangeFieldNotNull");

// Keys of a "BatchInsert" section.
const QString kFormKey = QStringLiteral("Form");
const QString kSavepointKey = QStringLiteral("Savepoint");
const QString kRollbackKey = QStringLiteral("RollbackToSavepoint");
const QString kReleaseKey = QStringLiteral("ReleaseSavepoint");
const QString kFailureRowKey = QStringLiteral("FailureRow");
const QString kMaxParametersKey = QStringLiteral("MaxParameters");
const QString kTransactionalCheckKey = QStringLiteral("TransactionalCheck");

// Pending rows are sent once their values reach this size, so a batch of large texts
// or blobs stays well inside the servers' packet limits.
constexpr qint64 kMaxBatchBytes = qint64(8) * 1024 * 1024;
// Multi-row statements kept prepared: the full batch size and a few partial sizes.
constexpr size_t kMultiRowStatementsKept = 4;

// An EKelvaneError hands over its QString as it is; the what() text of other exceptions is decoded
// as UTF-8.
QString ErrorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const EKelvaneError*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

int ErrorCodeOf(const std::exception& error)
{
    return HookedErrorCode(error);
}

// A null argument selects the main data module; passing a store module lets a caller read the same
// tables from somewhere else.
const TStoreModule& TablesOr(const TStoreModule* tables)
{
    return tables ? *tables : MainDataModule();
}

// Gives null when the kind has no name, the store does not exist or the store has no section for
// the kind, so callers need a single test. The section remains the property of the store.
const LineList* KindSection(const TStoreModule& tables, const QString& storeName, int dbKind)
{
    const QString kindName = DBKindName(dbKind);
    if (kindName.isEmpty())
        return nullptr;
    const TQxStringsComponet* store = tables.FindStore(storeName);
    return store ? store->FindSection(kindName) : nullptr;
}

// Estimates the size of a value for the limit kMaxBatchBytes; it is not an exact wire size. A text
// counts two bytes per UTF-16 unit plus 16, so 100 units give 216. With one text of 1,000,000
// units per row, four rows come to 8,000,064 bytes and the fifth passes 8,388,608, which sends the
// batch.
qint64 ParamBytes(const pack::TParam& param)
{
    const QVariant& value = param.Value();
    switch (value.typeId()) {
    case QMetaType::QString:
        return 16 + qint64(value.toString().size()) * 2;
    case QMetaType::QByteArray:
        return 16 + value.toByteArray().size();
    default:
        return 16;
    }
}

// The two cache cache of the length-error code lists.
struct LengthErrorSlots {
    // A null entry is a free slot. Two slots let two kinds alternate without their code lists
    // being read again each time.
    std::array<std::unique_ptr<TFieldLenthErrorCodeList>, 2> lists;
    // Holds the value of the fill counter at the moment the slot was filled, so the smaller number
    // marks the older list. A lookup that finds its list does not change it.
    std::array<quint64, 2> filled{0, 0}; // order in which each slot was filled
    quint64 fills = 0;
};

LengthErrorSlots& lengthErrorSlots()
{
    static LengthErrorSlots cache;
    return cache;
}

// Returns the cached list of the kind or loads it into a free slot, else into the slot filled
// first. Use does not protect a list: after loading kind 1, kind 2 and then asking for kind 1
// again, a request for kind 3 still replaces kind 1. The reference dies when its slot is refilled
// or freed, so use it at once and do not keep it.
const TFieldLenthErrorCodeList& LengthErrorCodesOf(int dbKind)
{
    LengthErrorSlots& cache = lengthErrorSlots();
    for (const auto& list : cache.lists)
        if (list && list->Kind() == dbKind)
            return *list;
    size_t slot = 0;
    if (!cache.lists[0])
        slot = 0;
    else if (!cache.lists[1])
        slot = 1;
    else
        slot = cache.filled[0] <= cache.filled[1] ? 0 : 1;
    cache.lists[slot] = std::make_unique<TFieldLenthErrorCodeList>(dbKind);
    cache.filled[slot] = ++cache.fills;
    return *cache.lists[slot];
}

} // namespace

// ---------------------------------------------------------------- TConvertFieldError

TConvertFieldError::TConvertFieldError(QString message, QString fieldName,
                                       TReadDataFieldType sourceKind, TReadDataFieldType destKind)
    : EKelvaneError(std::move(message)), m_fieldName(std::move(fieldName)),
      m_sourceKind(sourceKind), m_destKind(destKind)
{
}

// The order of the arguments is fixed by the catalogue text: destination column, source kind,
// destination kind, then the original message. Changing the order here would need the same change
// in the text.
QString TConvertFieldError::LongMessage() const
{
    return FormatStringResource(kConvertFieldErrorText,
                                {m_fieldName, ValueKindDisplayName(m_sourceKind),
                                 ValueKindDisplayName(m_destKind), message()});
}

// Cuts the prefix "rft" for display, so "rftMemo" is shown as "Memo"; a name without the prefix is
// returned unchanged.
QString ValueKindDisplayName(TReadDataFieldType kind)
{
    const QString name = ReadDataFieldTypeName(kind);
    return name.startsWith(QStringLiteral("rft")) ? name.mid(3) : name;
}

// ---------------------------------------------------------------- length-error codes

TFieldLenthErrorCodeList::TFieldLenthErrorCodeList(int dbKind, const TStoreModule* tables)
    : m_kind(dbKind)
{
    // A kind without a section leaves the list empty, and IsLengthError is then false for every
    // code, which switches length repairs off for that kind.
    const LineList* section = KindSection(TablesOr(tables), kLengthErrorCodeListStore, dbKind);
    if (!section)
        return;
    // The code is the part before "=", or the whole line when there is none: "12=abc" and " 12 "
    // both give 12. A line that is not a number is kept as -1, which IsLengthError refuses to
    // match.
    for (qsizetype i = 0; i < section->count(); ++i) {
        const QString& line = section->at(i);
        const QString name = line.contains(u'=') ? section->nameAt(i) : line;
        bool ok = false;
        const int code = name.trimmed().toInt(&ok);
        m_codes.push_back(ok ? code : -1);
    }
}

// -1 stands both for "no code known" and for an unreadable line of the list. Without the first
// test, an error without a code would match such a line and start a column repair.
bool TFieldLenthErrorCodeList::IsLengthError(int code) const
{
    return code != -1 && std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool IsFieldLengthError(int dbKind, int code)
{
    return LengthErrorCodesOf(dbKind).IsLengthError(code);
}

// Reports the kinds in slot order, with -1 for a free slot, so the replacement order of the cache
// can be observed from outside.
std::vector<int> FieldLengthErrorCodeSlotKinds()
{
    std::vector<int> kinds;
    for (const auto& list : lengthErrorSlots().lists)
        kinds.push_back(list ? list->Kind() : -1);
    return kinds;
}

// Empties both slots and restarts the fill counter, so the next lookup reads its codes from the
// store again and fills slot 0. References obtained from LengthErrorCodesOf before this call are
// no longer valid.
void FreeFieldLengthErrorCodeLists()
{
    LengthErrorSlots& cache = lengthErrorSlots();
    for (auto& list : cache.lists)
        list.reset();
    cache.filled = {0, 0};
    cache.fills = 0;
}

// ---------------------------------------------------------------- batch dialects

TBatchInsertDialect BatchInsertDialect(int dbKind, const TStoreModule* tables)
{
    TBatchInsertDialect dialect;
    // Without a section the dialect is returned as constructed. A form name that matches none of
    // the three below likewise leaves Form at its initial value.
    const LineList* section = KindSection(TablesOr(tables), kBatchInsertStore, dbKind);
    if (!section)
        return dialect;
    const QString form = section->value(kFormKey).trimmed();
    if (form.compare(QStringLiteral("Copy"), Qt::CaseInsensitive) == 0)
        dialect.Form = TBatchInsertForm::Copy;
    else if (form.compare(QStringLiteral("MultiRowInsert"), Qt::CaseInsensitive) == 0)
        dialect.Form = TBatchInsertForm::MultiRowInsert;
    else if (form.compare(QStringLiteral("ArrayExecute"), Qt::CaseInsensitive) == 0)
        dialect.Form = TBatchInsertForm::ArrayExecute;
    dialect.Savepoint = section->value(kSavepointKey).trimmed();
    dialect.RollbackToSavepoint = section->value(kRollbackKey).trimmed();
    dialect.ReleaseSavepoint = section->value(kReleaseKey).trimmed();
    dialect.FailureRowPattern = section->value(kFailureRowKey).trimmed();
    // Text that is not a number becomes 0 and a negative number is raised to 0; chooseBatching
    // takes 0 as "no limit". So "900" gives 900, while "-5" and "abc" both give 0.
    dialect.MaxParameters = qMax(0, section->value(kMaxParametersKey).trimmed().toInt());
    dialect.TransactionalCheck = section->value(kTransactionalCheckKey).trimmed();
    return dialect;
}

// ---------------------------------------------------------------- TUniDacImportTable

// A row held for the next batch: its bound parameters and a stored copy of its record
// (the caller's live record shows the next row by the time the batch runs).
struct TUniDacImportTable::PendingRow {
    // Bound when the row was queued and in column order, the order in which COPY and the multi-row
    // insert consume it. retryRow copies it into the one-row statement, so no value is converted a
    // second time.
    pack::TParams Params;
    // Needed after the batch has failed: a length repair measures the record's values, and an
    // error entry describes the row from it.
    std::unique_ptr<TReadDataRecord_Hash> Record;
};

TUniDacImportTable::TUniDacImportTable(TUniDAC_Connection& connection)
    : TAbsImportTable(connection), m_uniConnection(connection)
{
}

TUniDacImportTable::~TUniDacImportTable()
{
    // Pending rows are not written: an open COPY is cancelled, so the connection can
    // run statements again.
    if (m_streaming) {
        // An exception that left a destructor would end the program, so a failing cancel is
        // swallowed here.
        try {
            if (auto* pg = dynamic_cast<pack::pg::PgConnection*>(&connection().PackConnection().Native()))
                pg->AbortCopy("the writer was closed");
        } catch (const std::exception&) {
            // The connection is gone: nothing is left to cancel.
        }
    }
}

// Rows already streamed into an open COPY are counted too, because they stay in m_pending until
// the batch is ended and known to have succeeded.
int TUniDacImportTable::PendingRows() const
{
    return int(m_pending.size());
}

int TUniDacImportTable::kind() const
{
    return m_uniConnection.Kind();
}

// ---- Prepare

bool TUniDacImportTable::Prepare(const QString& tableName, const LineList& fieldPairs, int sourceKind,
                                 const IFieldMetadataList& sourceFields,
                                 const TDatasetFieldDefList& sourceFieldDefs,
                                 const IIndexMetadataList* indexes, bool dropExisting,
                                 bool clearExisting, bool& created, TErrInfoList* errors,
                                 bool existingOnly)
{
    // Prepare first returns the writer to a clean state, then drops, clears or creates the table
    // as asked, reads the destination's columns, builds the statements and finally chooses the
    // batch form. The order matters: the column metadata can be read only once the table exists,
    // and the batch limit depends on the column count found by buildStatements. A false result
    // means the table could not be created or the connection was lost; other failures are raised.
    m_blankIsNull = GetBoolOption(kBlankStrIsNullOption);
    m_extendField = GetBoolOption(kExtendFieldOption);
    created = false;
    m_created = false;
    m_prepared = false;
    m_batchCounter = 0;
    m_statementUses = 0;
    m_pending.clear();
    m_pendingBytes = 0;
    // These statements name the previous table and its columns, so a count that occurs again must
    // not find them.
    m_multiRowStatements.clear();
    ensureStatement();
    // Mark 0 forces the text to be loaded on the first write. A statement kept from an earlier
    // table would otherwise still count as holding the insert, although its SQL has changed.
    m_statementMark = 0;
    SetDestination(tableName, &fieldPairs, indexes);

    TAbsCreateTable& builder = connection().Builder();
    try {
        const QString suffixed = builder.SuffixedName(tableName);
        if (!existingOnly) {
            // With the time suffix the table written is a new one: nothing is dropped or
            // cleared.
            if (!DBOption().UseTimeSuffix && connection().TableExists(suffixed)) {
                if (dropExisting)
                    ExecRecorded(FormatText(QStringLiteral("drop table %s"),
                                            {builder.FullTableName(tableName)}),
                                 ErrorKind::DropTable, errors);
                else if (clearExisting)
                    ExecRecorded(FormatText(QStringLiteral("delete from %s"),
                                            {builder.FullTableName(tableName)}),
                                 ErrorKind::DeleteData, errors);
                // ExecRecorded reports a lost connection through this flag and does not raise it,
                // so the flag has to be tested before the connection is used again.
                if (m_connectionLost)
                    return false;
            }
            // Asked afresh because the drop above may have removed the table or may have failed.
            // When it still exists, `created` stays false and its present columns are used.
            if (!connection().TableExists(suffixed)) {
                if (!createDestinationTable(fieldPairs, sourceKind, sourceFields, sourceFieldDefs,
                                            indexes, errors))
                    return false;
                created = true;
            }
        }
        m_created = created;

        // Read back from the database even for a table just created, so that binding works with
        // the columns as they really are, including their not-null state.
        m_destFields = connection().GetFields(suffixed);
        if (!m_destFields || m_destFields->Count() == 0)
            throw EKelvaneError(FormatText(CommonErrorText(kTableMetadataNotFoundText), {tableName}));
        buildStatements(indexes);
        chooseBatching(sourceFieldDefs);
        // Set last, so that Write refuses rows after any failure on the way here.
        m_prepared = true;
    } catch (const pack::DBError& error) {
        if (!error.ConnectionLost())
            throw;
        loseConnection(error, errors);
        return false;
    }
    return true;
}

bool TUniDacImportTable::createDestinationTable(const LineList& fieldPairs, int sourceKind,
                                                const IFieldMetadataList& sourceFields,
                                                const TDatasetFieldDefList& sourceFieldDefs,
                                                const IIndexMetadataList* indexes,
                                                TErrInfoList* errors)
{
    // Builds one destination column per "destination=source" line. Each source column is looked up
    // twice: the metadata describes the column as declared, the field definition gives the data
    // type with which the source query delivers it. A name missing from either list raises an
    // error before any table is created.
    const TTableMetadata table(DestTableName());
    TFieldMetadataList columns;
    for (qsizetype i = 0; i < fieldPairs.count(); ++i) {
        // A line without "=" maps no column. buildStatements skips the same lines, so the created
        // columns and the written ones agree.
        if (!fieldPairs.at(i).contains(u'='))
            continue;
        const QString destName = fieldPairs.nameAt(i);
        const QString sourceName = fieldPairs.valueAt(i);
        const IFieldMetadata* source = sourceFields.FindByName(sourceName);
        const TDatasetFieldDef* definition = sourceFieldDefs.FindByName(sourceName);
        if (!source)
            throw EKelvaneError(NotFoundMessage(QStringLiteral("TFieldMetadata"), sourceName));
        if (!definition)
            throw EKelvaneError(NotFoundMessage(QStringLiteral("TDatasetFieldDef"), sourceName));
        columns.Add(DestColumnFromSource(ConvertManager(), destName, *source, definition->DataType,
                                         sourceKind, kind()));
    }
    // A failed creation ends Prepare with false; the column losses are reported only for a table
    // that exists.
    if (!connection().CreateTable(table, columns, indexes, errors))
        return false;
    ReportColumnLosses(table.Name, columns);
    return true;
}

void TUniDacImportTable::buildStatements(const IIndexMetadataList* indexes)
{
    // Derives everything the writes need from the field pairs. m_columns, m_quotedColumns, the
    // items of m_destLayout and the parameters of the insert run in the same order, and code
    // further down relies on the shared index. A change that adds, skips or reorders columns has
    // to do so in all of them.
    TAbsCreateTable& builder = connection().Builder();
    const LineList& pairs = *FieldPairs();
    m_columns.clear();
    m_quotedColumns.clear();
    QStringList parameters;
    for (qsizetype i = 0; i < pairs.count(); ++i) {
        if (!pairs.at(i).contains(u'='))
            continue;
        PairColumn column;
        column.line = int(i);
        column.destName = pairs.nameAt(i);
        column.sourceName = pairs.valueAt(i);
        // Numbered by line, not by column. For the lines "ID=a", "remark", "NAME=b" the columns 0
        // and 1 get the parameters p0 and p2. The update uses the same numbers, so bindRecord
        // serves both statements.
        column.paramName = QStringLiteral("p%1").arg(i);
        m_quotedColumns << builder.QuoteName(column.destName);
        parameters << QStringLiteral(":p%1").arg(i);
        m_columns.push_back(column);
    }
    m_fullTableName = builder.FullTableName(DestTableName());
    const QString columnList = m_quotedColumns.join(builder.Separator());

    // The condition is false for every row, so the query returns just the field definitions, in
    // the order of the column list. They supply the data type each value is bound as.
    m_destLayout = connection().QueryFieldDefs(
        FormatText(QStringLiteral("select %s from %s where 0=1"), {columnList, m_fullTableName}));
    // Entry c of the layout must belong to column c. With a different count the types would be
    // applied to the wrong columns, so the table is refused here.
    if (!m_destLayout || m_destLayout->Count() != int(m_columns.size()))
        throw EKelvaneError(QStringLiteral("The columns of table \"%1\" could not be read for the "
                                           "columns %2")
                                .arg(DestTableName(), columnList));

    for (size_t c = 0; c < m_columns.size(); ++c) {
        PairColumn& column = m_columns[c];
        // The metadata may spell a name differently from the pair, so the name reported by the
        // layout query is tried second. If both miss, the pointer stays null and bindRecord
        // records a failure for each row.
        column.destField = m_destFields->FindByName(column.destName);
        if (!column.destField)
            column.destField = m_destFields->FindByName(m_destLayout->Items(int(c)).FieldName);
    }

    m_insertSQL = FormatText(QStringLiteral("insert into %s (%s) values  (%s)"),
                             {m_fullTableName, columnList, parameters.join(builder.Separator())});

    m_updateSQL.clear();
    m_thirdSQL.clear();
    m_keyColumns.clear();
    // Without a usable primary index m_updateSQL stays empty, which is how Write and writeUpdate
    // recognise that updates are impossible.
    if (const IIndexMetadata* primary = TAbsCreateTable::UsablePrimaryIndex(indexes)) {
        QStringList setList;
        for (size_t c = 0; c < m_columns.size(); ++c)
            setList << m_quotedColumns.at(qsizetype(c)) + QStringLiteral("=:p%1").arg(m_columns[c].line);
        QStringList condition;
        for (int k = 0; k < primary->FieldCount(); ++k) {
            const IIndexField& field = primary->FieldAt(k);
            KeyColumn key;
            // Key values have parameters of their own (k0, k1 and so on), because a key column can
            // also stand in the set list as p0, p1. For a key ID the text is of the form "update T
            // set ID=:p0, NAME=:p2 where ID=:k0".
            key.param = QStringLiteral("k%1").arg(k);
            key.destName = field.DestName;
            key.sourceName = field.SourceName;
            for (const PairColumn& column : m_columns)
                if (column.destName.compare(field.DestName, Qt::CaseInsensitive) == 0) {
                    // The field pair takes precedence over the source name in the index, so the
                    // key value comes from the same source field as the column itself.
                    key.sourceName = column.sourceName;
                    break;
                }
            condition << builder.QuoteName(field.DestName) + QStringLiteral("=:") + key.param;
            m_keyColumns.push_back(key);
        }
        m_updateSQL = FormatText(QStringLiteral("update %s set %s where %s"),
                                 {m_fullTableName, setList.join(builder.Separator()),
                                  condition.join(QStringLiteral(" and "))});
    }
}

void TUniDacImportTable::chooseBatching(const TDatasetFieldDefList& sourceFieldDefs)
{
    // Keeps a pointer to the caller's list. Stored row copies are built on this layout and
    // compared with it by address, so the list must stay alive and in place while rows are
    // written.
    m_sourceFieldDefs = &sourceFieldDefs;
    // Finds each column's position in the source layout once, so that sourceField can skip the
    // search by name for stored rows.
    for (PairColumn& column : m_columns)
        column.layoutIndex = sourceFieldDefs.IndexOfName(column.sourceName);
    m_dialect = BatchInsertDialect(kind());
    m_batchRows = qMax(1, GetIntOption(kBatchRowsOption));
    const int columnCount = int(m_columns.size());

    bool usable = columnCount > 0 && m_batchRows > 1;
    switch (m_dialect.Form) {
    case TBatchInsertForm::None:
        usable = false;
        break;
    case TBatchInsertForm::Copy:
        usable = usable && dynamic_cast<pack::pg::PgConnection*>(
                               &connection().PackConnection().Native()) != nullptr;
        break;
    case TBatchInsertForm::MultiRowInsert:
        // Every value of every row is a parameter, so the limit is divided by the columns: 1000
        // parameters and 30 columns allow 33 rows. More columns than parameters give 0, which the
        // last test of this method turns into row-by-row writing.
        if (usable && m_dialect.MaxParameters > 0)
            m_batchRows = qMin(m_batchRows, m_dialect.MaxParameters / columnCount);
        if (usable && !m_dialect.TransactionalCheck.isEmpty()) {
            // A storage engine that keeps the rows before a failing one of a statement
            // would make a failed batch half written: such tables go row by row.
            try {
                // The name as the table was created: the case rule applies, the quotes
                // do not (the catalogue holds the bare name).
                const QString suffixed = connection().Builder().SuffixedName(DestTableName());
                pack::TParams params;
                params.Add(QStringLiteral("name"))
                    .SetAsString(DBOption().UpperCaseNames ? AsciiUpper(suffixed) : suffixed);
                const QString answer =
                    connection().QueryValueWithParams(m_dialect.TransactionalCheck, &params);
                // Batching stays on only for the answer "YES", in any case. An empty answer,
                // another text or a failed query selects the slower path, which does not depend on
                // a statement being undone whole. A lost connection is the exception and goes up
                // to Prepare.
                usable = answer.trimmed().compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0;
            } catch (const pack::DBError& error) {
                if (error.ConnectionLost())
                    throw;
                usable = false;
            } catch (const std::exception&) {
                usable = false;
            }
        }
        break;
    case TBatchInsertForm::ArrayExecute:
        // An array execute can leave the rows around a failing one written. Without both savepoint
        // statements a failed batch could not be undone, and its rows would be written twice when
        // retried.
        usable = usable && !m_dialect.Savepoint.isEmpty() && !m_dialect.RollbackToSavepoint.isEmpty();
        break;
    }
    // Folds every refusal into one state: batching() and tryBatch test Form, and a batch of one
    // row gains nothing over the direct path.
    if (!usable || m_batchRows <= 1) {
        m_dialect.Form = TBatchInsertForm::None;
        m_batchRows = 1;
    }
}

// ---- Write

bool TUniDacImportTable::Write(int mode, IReadDataRecord& record, TErrInfoList* errors)
{
    // After a lost connection each further row is turned away quietly; the loss has already been
    // recorded once by loseConnection.
    if (m_connectionLost)
        return false;
    if (!m_prepared)
        throw EKelvaneError(QStringLiteral("The writer of table \"%1\" is not prepared: no row can be "
                                           "written").arg(DestTableName()));
    try {
        switch (mode) {
        case 0:
            return writeInsert(record, errors);
        case 1:
            return writeUpdate(record, errors);
        case 2:
            if (m_updateSQL.isEmpty())
                throw EKelvaneError(QStringLiteral("primary key not set! Table name=") + DestTableName());
            return true;
        default:
            return false;
        }
    } catch (const pack::DBError& error) {
        // The methods below pass a lost connection up as an exception, and it becomes a false
        // result and a single error entry here. Other database errors that reach this point are
        // raised to the caller.
        if (!error.ConnectionLost())
            throw;
        loseConnection(error, errors);
        return false;
    }
}

// Binds one record and either queues it or executes it at once. The record is written directly
// when batching is off or when no stored copy could be made; queued rows are flushed first so the
// order is kept. True for a queued row means accepted, not yet stored: its later failure shows in
// the failed-row count and the error list.
bool TUniDacImportTable::writeInsert(IReadDataRecord& record, TErrInfoList* errors)
{
    beginBatch();
    ensureStatement();
    ++m_statementUses;
    // Mark 1 means the insert text is loaded and m_template matches it. An update or a renewed
    // statement changes the mark.
    if (m_statementMark != 1)
        loadStatementText(1);

    bool written = false;
    // The values are bound to a private copy of the parameters, not to the statement's own.
    // Binding can flush earlier rows, and a retried row then overwrites the parameters of the
    // shared statement.
    pack::TParams params(*m_template);
    std::unique_ptr<TReadDataRecord_Hash> copy;
    if (batching(errors)) {
        // A row kept for its batch keeps a stored copy of its record; the copy is made
        // first and bound, so each source value is read and converted once.
        const auto* stored = dynamic_cast<const TReadDataRecord_Hash*>(&record);
        try {
            // The address of the layout is compared, not its content: a copy of the row is usable
            // as it stands only if it was built on the very list given to Prepare.
            if (stored && stored->Layout() == m_sourceFieldDefs) {
                // A stored row of the source layout (a row read ahead, a row of a
                // dump) is copied as it is: its texts and arrays are shared.
                copy = std::make_unique<TReadDataRecord_Hash>(*stored);
            } else {
                copy = std::make_unique<TReadDataRecord_Hash>(*m_sourceFieldDefs);
                copy->AssignFrom(record);
            }
        } catch (const std::exception&) {
            // The record does not fit the source layout given to Prepare: it cannot be
            // kept, so it is written at once, after the rows before it.
            copy.reset();
        }
    }
    if (copy) {
        if (bindRecord(params, *copy, errors, m_insertSQL))
            written = queueRow(std::move(params), std::move(copy), errors);
    } else if (bindRecord(params, record, errors, m_insertSQL)) {
        flushPending(errors);
        // Assigned after the flush, because flushing may use the same statement for the rows
        // before this one.
        m_statement->Params() = std::move(params);
        written = executeRow(record, errors);
    }
    // Also reached when the row failed, since the commit and renewal counters advance per
    // attempted row and not per stored row.
    afterWrite(errors);
    return written;
}

bool TUniDacImportTable::writeUpdate(IReadDataRecord& record, TErrInfoList* errors)
{
    if (m_updateSQL.isEmpty())
        throw EKelvaneError(QStringLiteral("primary key not set! Table name=") + DestTableName());
    // The queued inserts go first for two reasons: the update may address one of those rows, and a
    // flush can load the insert text into the shared statement, so it must be over before the
    // update text is loaded.
    flushPending(errors);
    beginBatch();
    ensureStatement();
    ++m_statementUses;
    if (m_statementMark != 2)
        loadStatementText(2);

    bool written = false;
    pack::TParams params(*m_updateTemplate);
    if (bindRecord(params, record, errors, m_updateSQL)) {
        bool keysBound = true;
        for (const KeyColumn& key : m_keyColumns) {
            // The key is bound as the type of its destination column. A key column that is not
            // among the field pairs has no layout entry and is bound as a string.
            TReadDataFieldType keyKind = TReadDataFieldType::rftString;
            for (size_t c = 0; c < m_columns.size(); ++c)
                if (m_columns[c].destName.compare(key.destName, Qt::CaseInsensitive) == 0) {
                    keyKind = ToReadDataFieldType(m_destLayout->Items(int(c)).DataType);
                    break;
                }
            try {
                const IReadDataField* field = record.FieldByName(key.sourceName);
                if (!field)
                    throw EKelvaneError(NotFoundMessage(QStringLiteral("Field"), key.sourceName));
                pack::TParam& param = params.ParamByName(key.param);
                param.SetDirection(pack::TParamDirection::pdInput);
                // Bound as a not-null value whatever the metadata says, because the value
                // identifies a row in the where clause.
                BindParam(param, keyKind, m_blankIsNull, true, *field, TFieldType::ftUnknown);
            } catch (const std::exception& error) {
                recordRowFailure(ErrorText(error), QString(), ErrorCodeOf(error), kind(), &record,
                                 ErrorKind::SetParameter, errors);
                keysBound = false;
                break;
            }
        }
        if (keysBound) {
            m_statement->Params() = std::move(params);
            try {
                // There is no length repair for updates: a failure is counted and recorded
                // immediately, and the writer goes on with the next row.
                m_statement->Execute();
                ++m_writtenRows;
                written = true;
            } catch (const pack::DBError& error) {
                if (error.ConnectionLost())
                    throw;
                ++m_failedRows;
                if (errors)
                    errors->Track().RecordRecordError(error, m_updateSQL, kind(), &record,
                                                      ErrorKind::InsertRecord);
            } catch (const std::exception& error) {
                ++m_failedRows;
                if (errors)
                    errors->Track().RecordRecordError(error, m_updateSQL, kind(), &record,
                                                      ErrorKind::InsertRecord);
            }
        }
    }
    afterWrite(errors);
    return written;
}

// Counts one row into the current commit interval and opens a transaction at the interval's start.
// A transaction that is already open is joined, not nested. Call it once per row, before anything
// is executed.
void TUniDacImportTable::beginBatch()
{
    if (m_batchCounter <= 0) {
        pack::Connection& pack = connection().PackConnection();
        if (!pack.InTransaction())
            pack.BeginTransaction();
        m_batchCounter = 0;
    }
    ++m_batchCounter;
}

void TUniDacImportTable::afterWrite(TErrInfoList* errors)
{
    // The statement is dropped after a bounded number of uses; the mark goes back to 0 with it, so
    // the next row creates a new one and loads its text again.
    if (m_statementUses > kWriterStatementUses) {
        m_statement.reset();
        m_statementUses = 0;
        m_statementMark = 0;
    }
    if (m_batchCounter >= kWriterCommitRows) {
        // Rows still queued belong to the interval being closed, so they must reach the database
        // before the commit.
        flushPending(errors);
        commitNow();
    }
}

// Does nothing to the database when no transaction is open, so it may be called repeatedly. The
// counter at 0 makes the next beginBatch open a new transaction. It does not send queued rows:
// callers flush first.
void TUniDacImportTable::commitNow()
{
    pack::Connection& pack = connection().PackConnection();
    if (pack.InTransaction())
        pack.Commit();
    m_batchCounter = 0;
}

// A new statement has no text, hence mark 0. Callers compare the mark after this call, so a
// replaced statement cannot be executed without its SQL.
void TUniDacImportTable::ensureStatement()
{
    if (!m_statement) {
        m_statement = connection().NewStatement(true);
        m_statementMark = 0;
    }
}

// Loads the text for mark 1 (insert) or any other mark (update) and parses the matching parameter
// template beside it. Statement, template and mark belong together; changing one alone would bind
// values to the wrong parameters.
void TUniDacImportTable::loadStatementText(int mark)
{
    if (mark == 1) {
        m_statement->SetSQL(m_insertSQL);
        m_template = connection().ParseParams(m_insertSQL);
    } else {
        m_statement->SetSQL(m_updateSQL);
        m_updateTemplate = connection().ParseParams(m_updateSQL);
    }
    m_statementMark = mark;
}

// ---- binding

bool TUniDacImportTable::bindRecord(pack::TParams& params, IReadDataRecord& record,
                                    TErrInfoList* errors, const QString& sql)
{
    // Binds the columns in order and stops at the first failure, so a row yields at most one entry
    // here. False means the failure is already counted and recorded and the caller must not
    // execute the row. Only a lost connection leaves as an exception.
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const PairColumn& column = m_columns[c];
        try {
            const IReadDataField* field = sourceField(column, record);
            if (!field)
                throw EKelvaneError(NotFoundMessage(QStringLiteral("Field"), column.sourceName));
            if (!column.destField)
                throw EKelvaneError(NotFoundMessage(QStringLiteral("TFieldMetadata"), column.destName));
            // The parameter of the pair's line (lines without "=" have none); the
            // template holds the parameters in the order of the columns.
            pack::TParam* param = c < size_t(params.Count()) ? &params.At(int(c)) : nullptr;
            if (!param || param->Name().compare(column.paramName, Qt::CaseInsensitive) != 0)
                param = &params.ParamByName(column.paramName);
            bindValue(*column.destField, column.destName, m_destLayout->Items(int(c)).DataType,
                      *field, *param, errors);
        } catch (const TConvertFieldError& error) {
            // Entries keep the order of the rows: earlier pending rows go first.
            flushPending(errors);
            // A conversion failure is recorded under kConvertFieldErrorDBKind in place of the
            // destination's kind, with the SQL and the long message that names the column and both
            // value kinds.
            recordRowFailure(error.LongMessage(), sql, error.ErrorCode(), kConvertFieldErrorDBKind,
                             &record, ErrorKind::SetParameter, errors);
            return false;
        } catch (const pack::DBError& error) {
            if (error.ConnectionLost())
                throw;
            flushPending(errors);
            recordRowFailure(ErrorText(error), QString(), ErrorCodeOf(error), kind(), &record,
                             ErrorKind::SetParameter, errors);
            return false;
        } catch (const std::exception& error) {
            flushPending(errors);
            recordRowFailure(ErrorText(error), QString(), ErrorCodeOf(error), kind(), &record,
                             ErrorKind::SetParameter, errors);
            return false;
        }
    }
    return true;
}

const IReadDataField* TUniDacImportTable::sourceField(const PairColumn& column,
                                                      const IReadDataRecord& record) const
{
    // A stored row of the source layout holds the field where the layout names it
    // first, as the search by name below would find it.
    if (column.layoutIndex >= 0) {
        const auto* stored = dynamic_cast<const TReadDataRecord_Hash*>(&record);
        if (stored && stored->Layout() == m_sourceFieldDefs && column.layoutIndex < stored->FieldCount())
            return &stored->Field(column.layoutIndex);
    }
    // A record of another shape is searched by name, and the position found is remembered for the
    // next row. The name is checked again on each use, because the next record may order its
    // fields differently; a wrong hint costs a new search, not a wrong value.
    if (column.recordIndex >= 0 && column.recordIndex < record.FieldCount()) {
        const IReadDataField* field = record.Fields(column.recordIndex);
        if (field && field->FieldName().compare(column.sourceName, Qt::CaseInsensitive) == 0)
            return field;
    }
    for (int i = 0; i < record.FieldCount(); ++i) {
        const IReadDataField* field = record.Fields(i);
        if (field && field->FieldName().compare(column.sourceName, Qt::CaseInsensitive) == 0) {
            column.recordIndex = i;
            return field;
        }
    }
    return record.FieldByName(column.sourceName);
}

// Binds one value as the destination column's kind. Any failure in the conversion itself is
// rethrown as a TConvertFieldError with both kinds, so that bindRecord can tell it from other
// errors. A null for a not-null column may then lead to a change of the table.
void TUniDacImportTable::bindValue(IFieldMetadata& destField, const QString& destName,
                                   TFieldType destType, const IReadDataField& field,
                                   pack::TParam& param, TErrInfoList* errors)
{
    const TReadDataFieldType destKind = ToReadDataFieldType(destType);
    if (destKind == TReadDataFieldType::rftUnknown)
        throw EKelvaneError(FormatText(QStringLiteral("Can't convert field type  field name=%s field type=%s"),
                                       {destName, FieldTypeName(destType)}));
    param.SetDirection(pack::TParamDirection::pdInput);
    // Oracle's large texts and binaries need their own parameter types; for other kinds and
    // columns ftUnknown tells BindParam that no such type applies.
    TFieldType lobType = TFieldType::ftUnknown;
    if (kind() == kOracleKind && destKind == TReadDataFieldType::rftMemo)
        lobType = TFieldType::ftOraClob;
    else if (kind() == kOracleKind && destKind == TReadDataFieldType::rftBlob)
        lobType = TFieldType::ftOraBlob;

    if (kind() != kOracleKind || field.HasData()) {
        try {
            BindParam(param, destKind, m_blankIsNull, destField.GetNotNull(), field, lobType);
        } catch (const std::exception& error) {
            TReadDataFieldType sourceKind = TReadDataFieldType::rftUnknown;
            try {
                sourceKind = field.DataType();
            } catch (const std::exception&) {
                // The source kind stays unknown; the message says what went wrong.
            }
            throw TConvertFieldError(ErrorText(error), destName, sourceKind, destKind);
        }
    } else {
        // Oracle stores an empty text as NULL: a missing or empty value is sent as NULL.
        param.SetDataType(TFieldType::ftUnknown);
    }

    // The repair stands last because it changes the table and commits: it runs only for a null
    // that meets a not-null column with the option on. After success the metadata is updated too,
    // so later nulls in this column pass without another repair.
    if (destField.GetNotNull() && param.IsNull() && GetBoolOption(kAutoChangeFieldNotNullOption)
        && repairNotNull(destName, destField, errors))
        destField.SetNotNull(false);
}

// Removes the not-null rule of one column in the database. False means the constraint is still
// there and the row goes on to fail or pass at the database; a lost connection is raised.
bool TUniDacImportTable::repairNotNull(const QString& destName, IFieldMetadata& destField,
                                       TErrInfoList* errors)
{
    // A kind without a template cannot drop the constraint in place (SQLite would have
    // to rebuild the table); it then commits nothing either.
    const QString format = KindOnlyStatement(MainDataModule(), kChangeFieldNotNullStore, kind());
    if (IsBlank(format))
        return false;
    // Earlier rows are sent and committed before the table is altered, so they do not depend on
    // the outcome; some databases, MySQL among them, also commit by themselves on such a
    // statement. beginBatch then opens a new interval with the current row as its first.
    flushPending(errors);
    commitNow();
    beginBatch();
    TAbsCreateTable& builder = connection().Builder();
    try {
        // MySQL's form re-declares the column: its type as it is now (a length repair may
        // have widened it since it was read), NULL and what else the column has.
        QString typePart = builder.AlterTypeSpec(destField, QString());
        if (kind() == int(TDBKind::MySQL)) {
            QString currentType;
            const QString tail = connection().ModifyColumnTail(
                builder.SuffixedName(DestTableName()), destName, true, &currentType);
            // The type read from the database wins over the one derived from the metadata, which
            // is the fallback when none was returned. Re-declaring with an outdated shorter type
            // could undo a widening or cut values.
            typePart = (currentType.isEmpty() ? typePart.trimmed() : currentType) + tail;
        }
        const QString sql =
            FormatText(format, {m_fullTableName, builder.QuoteName(destName), typePart});
        connection().ExecSQL(sql);
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        return false;
    } catch (const std::exception&) {
        return false;
    }
    if (kind() != kAccessKind) {
        const QString text = FormatStringResource(kNotNullRemovedText, {DestTableName(), destName});
        CancheCurrentShowProcess().Line(text);
        AppLog().Warning(text);
    }
    return true;
}

// ---- the one-row path

bool TUniDacImportTable::executeRow(IReadDataRecord& record, TErrInfoList* errors)
{
    // Executes the statement with the parameters already assigned to it, counts the result and
    // records a failure. The first error is kept through the repair attempt, since it names the
    // real cause; an error of the second attempt is not recorded.
    QString firstMessage;
    int code = -1;
    try {
        m_statement->Execute();
        ++m_writtenRows;
        return true;
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        firstMessage = ErrorText(error);
        code = HasErrorCodeHook() ? ErrorCodeOf(error) : -1;
    } catch (const std::exception& error) {
        firstMessage = ErrorText(error);
        code = HasErrorCodeHook() ? ErrorCodeOf(error) : -1;
    }

    // One repair and one further attempt per row, using the parameters still in the statement.
    // Without an error-code hook no code is known, so a length error cannot be recognised and the
    // row fails directly.
    if (HasErrorCodeHook() && tryLengthRepair(code, record)) {
        try {
            m_statement->Execute();
            ++m_writtenRows;
            return true;
        } catch (const pack::DBError& error) {
            if (error.ConnectionLost())
                throw;
        } catch (const std::exception&) {
            // The repair counts as failed: the first error is recorded below.
        }
    }
    // A failure that did not say the connection was lost may still come from a dead
    // connection; then the table ends instead of recording every remaining row.
    if (connectionGone())
        throw pack::DBError(code, firstMessage, QString(), true);
    recordRowFailure(firstMessage, m_insertSQL, code, kind(), &record, ErrorKind::InsertRecord, errors);
    return false;
}

// Widens the destination columns for this record if the option is on and the code is a length
// error of this kind. True means a retry is worthwhile. A repair that fails counts as no repair,
// so the original error is the one reported.
bool TUniDacImportTable::tryLengthRepair(int code, IReadDataRecord& record)
{
    if (!m_extendField || !IsFieldLengthError(kind(), code))
        return false;
    try {
        return connection().ExtendFieldLengths(connection().Builder().SuffixedName(DestTableName()),
                                               *FieldPairs(), record);
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- batches

bool TUniDacImportTable::batching(const TErrInfoList* errors) const
{
    // Chosen anew for each row, because the error list may differ from call to call. Without an
    // error list nothing keeps a record, so batching is allowed.
    if (m_dialect.Form == TBatchInsertForm::None || m_batchRows <= 1 || !m_sourceFieldDefs)
        return false;
    // A memory-mode list keeps the records it is given: a pending row's stored copy
    // would not outlive it, so such writes (a re-execution) go row by row.
    return !errors || (errors->Track().FileMode && errors->Track().Store() != nullptr);
}

bool TUniDacImportTable::queueRow(pack::TParams params, std::unique_ptr<TReadDataRecord_Hash> copy,
                                  TErrInfoList* errors)
{
    // Measured before the parameters are moved into the queue; afterwards `params` holds nothing
    // reliable.
    for (int i = 0; i < params.Count(); ++i)
        m_pendingBytes += ParamBytes(params.At(i));
    m_pending.push_back(PendingRow{std::move(params), std::move(copy)});
    // Runs after the row has been queued, because streamRow recognises the first row of a batch by
    // a queue length of 1. The row stays queued although it is streamed, as it is needed again if
    // the COPY fails.
    if (m_dialect.Form == TBatchInsertForm::Copy)
        streamRow(m_pending.back().Params, errors);
    // Whichever limit is reached first ends the batch, so a row larger than the byte limit is sent
    // immediately as a batch of its own.
    if (int(m_pending.size()) >= m_batchRows || m_pendingBytes >= kMaxBatchBytes)
        flushPending(errors);
    return true;
}

// Sends the queue as one batch and returns when each of its rows is either written or recorded as
// failed. An empty queue returns at once, so callers flush freely before a statement, a commit or
// an error entry.
void TUniDacImportTable::flushPending(TErrInfoList* errors)
{
    if (m_pending.empty())
        return;
    // The queue and the stream flags are taken over before anything is executed. Statements run
    // below can lead back into this method, for example through the stream's callback; such a call
    // then finds an empty queue and does not send the rows twice.
    std::vector<PendingRow> rows = std::move(m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
    const int count = int(rows.size());
    const bool streamed = m_streaming;
    m_streaming = false;
    m_streamBroken = false;
    m_streamErrors = nullptr;
    if (!streamed) {
        // A batch that was not streamed, or whose stream broke, is sent whole here. The result -1
        // means everything was written and writeFromFailure has nothing to do.
        writeFromFailure(rows, writeAtomic(rows, 0, count, false), errors);
        return;
    }
    // The batch's rows are in the open COPY: ending it is the batch's attempt.
    std::optional<int> named;
    try {
        dynamic_cast<pack::pg::PgConnection&>(connection().PackConnection().Native()).EndCopy();
        m_writtenRows += count;
        return;
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        named = failureRowFromMessage(error.message());
    } catch (const std::exception&) {
        // No row named: the batch is halved.
    }
    // The whole batch has just failed, so the search for the bad row begins from that knowledge
    // and does not send the same rows once more.
    writeFromFailure(rows, firstFailureAfter(rows, 0, count, named), errors);
}

// Sends a queued row into the open COPY, starting it with the first row of the batch. Errors other
// than a lost connection are not reported here: m_streamBroken stops further streaming until the
// next flush, which then writes the queue by the ordinary batch path.
void TUniDacImportTable::streamRow(const pack::TParams& params, TErrInfoList* errors)
{
    if (m_streamBroken)
        return;
    auto* pg = dynamic_cast<pack::pg::PgConnection*>(&connection().PackConnection().Native());
    // A stream covers its batch from the first row on.
    if (!pg || (!m_streaming && m_pending.size() != 1)) {
        m_streamBroken = true;
        return;
    }
    try {
        if (!m_streaming) {
            // Another statement on the connection (a repair, a commit, a query of the
            // caller's) first ends this batch, exactly as a flush would.
            pg->StartCopy(m_fullTableName, m_quotedColumns, [this] { flushPending(m_streamErrors); });
            m_streaming = true;
            // Kept for the callback, which has no error list of its own. The list must therefore
            // stay alive until the batch is flushed.
            m_streamErrors = errors;
        }
        pg->CopyRow(params);
    } catch (const pack::DBError& error) {
        m_streaming = false;
        m_streamBroken = true;
        if (error.ConnectionLost())
            throw;
    } catch (const std::exception&) {
        // The batch is written at its flush, where the same failure is met and handled.
        m_streaming = false;
        m_streamBroken = true;
    }
}

// Locates the first failing row of rows lo to hi-1 after their joint attempt failed, writing the
// rows before it. `named` counts from the start of the batch. With 8 rows and row 5 named, rows 0
// to 4 are written and 5 is returned. A name outside the range is ignored and the batch is halved.
int TUniDacImportTable::firstFailureAfter(std::vector<PendingRow>& rows, int lo, int hi,
                                          std::optional<int> named)
{
    if (hi - lo == 1)
        return lo;
    if (named && *named >= 0 && *named < hi - lo) {
        // As in writeAtomic: the rows before the named one are written, it goes alone.
        const int row = lo + *named;
        if (row > lo) {
            const int failed = writeAtomic(rows, lo, row, false);
            if (failed >= 0)
                return failed;
        }
        return row;
    }
    return writeAtomic(rows, lo, hi, true);
}

void TUniDacImportTable::writeFromFailure(std::vector<PendingRow>& rows, int failed,
                                          TErrInfoList* errors)
{
    // Alternates between one row alone and a batch of the rest: with 8 rows and a failure at 5,
    // row 5 is retried, then rows 6 and 7 go as a batch. Each pass starts behind the failed row,
    // so the loop ends, and rows reach the table in their original order.
    const int count = int(rows.size());
    while (failed >= 0) {
        retryRow(rows[size_t(failed)], errors);
        const int start = failed + 1;
        if (start >= count)
            break;
        failed = writeAtomic(rows, start, count, false);
    }
}

// Writes rows lo to hi-1 and returns -1, or returns the index of the first row that could not go
// with a batch; the rows before that index are then written and the rest are not. Example without
// a named row: of rows 0 to 7, row 5 fails. The whole fails, 0 to 3 are written, 4 to 5 fails, 4
// is written, and 5 is returned. `knownFailing` skips an attempt whose failure is already
// established.
int TUniDacImportTable::writeAtomic(std::vector<PendingRow>& rows, int lo, int hi, bool knownFailing)
{
    if (!knownFailing) {
        std::optional<int> named;
        if (tryBatch(rows, lo, hi, named)) {
            // Rows are counted only where a batch succeeded; the recursive calls count their own
            // parts, so no row is counted twice.
            m_writtenRows += hi - lo;
            return -1;
        }
        if (hi - lo == 1)
            return lo;
        // Here the index counts within `rows`, because the batch methods have already added lo.
        // The range test guards against a message whose number does not belong to this batch.
        if (named && *named >= lo && *named < hi) {
            // The database named the failing row: the rows before it are written (their
            // batch was undone with the failure), the named row goes alone.
            if (*named > lo) {
                // The rows before the named one can fail too, for instance if the message pointed
                // too far. Their first failure is then the result, which keeps the promise that
                // everything before the returned index is written.
                const int failed = writeAtomic(rows, lo, *named, false);
                if (failed >= 0)
                    return failed;
            }
            return *named;
        }
    } else if (hi - lo == 1) {
        // The single row is returned without a further attempt. retryRow executes it alone and
        // decides whether it really fails.
        return lo;
    }
    // Halving: the first half is written or holds the first failure; otherwise the
    // failure lies in the second half.
    const int mid = lo + (hi - lo) / 2;
    const int failed = writeAtomic(rows, lo, mid, false);
    if (failed >= 0)
        return failed;
    return writeAtomic(rows, mid, hi, true);
}

// Contract of all forms: true means every row from lo to hi-1 is written, false means none is. The
// halving depends on it, since rows left behind by a failed attempt would be inserted again.
// failedRow is set only when the failing row is known, as an index into `rows`.
bool TUniDacImportTable::tryBatch(std::vector<PendingRow>& rows, int lo, int hi,
                                  std::optional<int>& failedRow)
{
    switch (m_dialect.Form) {
    case TBatchInsertForm::Copy:
        return tryCopy(rows, lo, hi, failedRow);
    case TBatchInsertForm::MultiRowInsert:
        return tryMultiRowInsert(rows, lo, hi, failedRow);
    case TBatchInsertForm::ArrayExecute:
        return tryArrayExecute(rows, lo, hi, failedRow);
    case TBatchInsertForm::None:
        break;
    }
    return false;
}

// Reads the failing row from the database's message: the first group of the pattern is a number
// counted from 1, the result counts from 0. With the pattern "row (\d+)" the text "row 3" gives 2.
// No match, no number or a number below 1 gives no row, and the batch is halved.
std::optional<int> TUniDacImportTable::failureRowFromMessage(const QString& message) const
{
    if (m_dialect.FailureRowPattern.isEmpty())
        return std::nullopt;
    const QRegularExpression pattern(m_dialect.FailureRowPattern);
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int row = match.captured(1).toInt(&ok);
    if (!ok || row < 1)
        return std::nullopt;
    return row - 1;
}

bool TUniDacImportTable::tryCopy(std::vector<PendingRow>& rows, int lo, int hi,
                                 std::optional<int>& failedRow)
{
    auto* pg = dynamic_cast<pack::pg::PgConnection*>(&connection().PackConnection().Native());
    if (!pg)
        return false;
    // Pointers into `rows`, valid because the vector is not resized while a batch is written.
    std::vector<const pack::TParams*> values;
    values.reserve(size_t(hi - lo));
    for (int r = lo; r < hi; ++r)
        values.push_back(&rows[size_t(r)].Params);
    try {
        // COPY runs behind a savepoint inside the open transaction: a failing batch is
        // undone alone and the rows written before it stay.
        pg->CopyIn(m_fullTableName, m_quotedColumns, values);
        return true;
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        // The message counts from the first row of this attempt, so lo is added: a failure in the
        // third row of an attempt starting at 10 gives 12.
        if (const std::optional<int> row = failureRowFromMessage(error.message()))
            failedRow = lo + *row;
    } catch (const std::exception&) {
        // No row named: the batch is halved.
    }
    return false;
}

bool TUniDacImportTable::tryMultiRowInsert(std::vector<PendingRow>& rows, int lo, int hi,
                                           std::optional<int>& failedRow)
{
    // The SQL text depends on the number of rows, so a prepared statement is kept per row count.
    // With a batch size of 100 and a last batch of 37 rows, two statements serve the table;
    // halving adds others for its partial sizes.
    const int count = hi - lo;
    const int columns = int(m_columns.size());
    std::unique_ptr<pack::Statement>& statement = m_multiRowStatements[count];
    if (!statement) {
        // The new count already has its entry here, so a fifth distinct count makes room by
        // dropping one. The statement being built and the one for the full batch size are spared,
        // as the latter is used again and again.
        while (m_multiRowStatements.size() > kMultiRowStatementsKept) {
            auto victim = std::find_if(m_multiRowStatements.begin(), m_multiRowStatements.end(),
                                       [&](const auto& entry) {
                                           return entry.first != count && entry.first != m_batchRows;
                                       });
            if (victim == m_multiRowStatements.end())
                break;
            m_multiRowStatements.erase(victim);
        }
        const QString separator = connection().Builder().Separator();
        QStringList tuples;
        for (int r = 0; r < count; ++r) {
            QStringList markers;
            // Row and column form the parameter name, so two rows of two columns give (:b0_0,
            // :b0_1) and (:b1_0, :b1_1). The names are unique, and their order of appearance is
            // the order in which the values are assigned below.
            for (int c = 0; c < columns; ++c)
                markers << QStringLiteral(":b%1_%2").arg(r).arg(c);
            tuples << u'(' + markers.join(separator) + u')';
        }
        statement = connection().NewStatement(true);
        statement->SetSQL(FormatText(QStringLiteral("insert into %s (%s) values  %s"),
                                     {m_fullTableName, m_quotedColumns.join(separator),
                                      tuples.join(separator)}));
    }
    pack::TParams& params = statement->Params();
    // Values are assigned by position, so a different number of parameters would shift them.
    // Nothing has been sent at this point, and false leads to smaller batches and finally to
    // single rows.
    if (params.Count() != count * columns)
        return false;
    for (int r = 0; r < count; ++r) {
        const pack::TParams& row = rows[size_t(lo + r)].Params;
        for (int c = 0; c < columns; ++c) {
            // Row by row in one flat list: with 3 columns, row 2 and column 1 (both from 0) is
            // parameter 7. The assignment also copies the name, such as p1, so the statement's own
            // name is saved first and put back.
            pack::TParam& target = params.At(r * columns + c);
            const QString name = target.Name();
            target = row.At(c);
            target.SetName(name);
        }
    }
    try {
        // One statement: the transactional storage undoes it whole when a row fails.
        statement->Execute();
        return true;
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        if (const std::optional<int> row = failureRowFromMessage(error.message()))
            failedRow = lo + *row;
    } catch (const std::exception&) {
        // No row named: the batch is halved.
    }
    return false;
}

// Executes the prepared insert once for all rows behind a savepoint. The savepoint supplies the
// all-or-nothing result that the array execute does not give by itself, without touching rows
// written earlier in the same transaction.
bool TUniDacImportTable::tryArrayExecute(std::vector<PendingRow>& rows, int lo, int hi,
                                         std::optional<int>& failedRow)
{
    ensureStatement();
    if (m_statementMark != 1)
        loadStatementText(1);
    std::vector<const pack::TParams*> values;
    values.reserve(size_t(hi - lo));
    for (int r = lo; r < hi; ++r)
        values.push_back(&rows[size_t(r)].Params);

    // Rolling back to a savepoint leaves the savepoint itself in place, so it is released
    // afterwards where the dialect has a statement for that.
    const auto rollBack = [this] {
        connection().ExecSQL(m_dialect.RollbackToSavepoint);
        if (!m_dialect.ReleaseSavepoint.isEmpty())
            connection().ExecSQL(m_dialect.ReleaseSavepoint);
    };
    connection().ExecSQL(m_dialect.Savepoint);
    pack::ArrayResult result;
    try {
        result = m_statement->ExecuteArray(values);
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        rollBack();
        return false;
    } catch (const std::exception&) {
        rollBack();
        return false;
    }
    // A lost connection may be reported as the failure of one row. It is raised here, before the
    // rollback, which would need the connection.
    for (const pack::ArrayFailure& failure : result.Failures)
        if (failure.Error.ConnectionLost())
            throw failure.Error;
    // Both conditions are needed: an execution may stop early without naming a failure, and then
    // the row count is the sign.
    if (result.Failures.empty() && result.ExecutedRows >= hi - lo) {
        if (!m_dialect.ReleaseSavepoint.isEmpty())
            connection().ExecSQL(m_dialect.ReleaseSavepoint);
        return true;
    }
    // The rows after the first failure were written by the array execute; they are
    // undone with the rest, so every row goes in order.
    rollBack();
    // Without a named failure the first row not executed is taken: 6 of 10 rows executed from lo =
    // 20 gives 26. The failure's own row number counts from 0 within the array.
    failedRow = lo + (result.Failures.empty() ? result.ExecutedRows : result.Failures.front().Row);
    return false;
}

// Gives an isolated row its final attempt through the one-row path, including the length repair.
// The parameters are copied, so the queued row stays intact. The result of executeRow is not
// needed, since it has already counted and recorded the outcome.
void TUniDacImportTable::retryRow(PendingRow& row, TErrInfoList* errors)
{
    ensureStatement();
    if (m_statementMark != 1)
        loadStatementText(1);
    m_statement->Params() = row.Params;
    executeRow(*row.Record, errors);
}

// ---- Complete and index creation

void TUniDacImportTable::Complete(TErrInfoList* errors)
{
    // Sends and commits the rows before the indexes are created, so the indexes are built over the
    // complete data and their failure cannot undo it. After a lost connection nothing is
    // attempted. The builder receives this writer and reports through it.
    if (m_connectionLost)
        return;
    try {
        flushPending(errors);
        commitNow();
        connection().Builder().CreateIndexes(*this, errors);
    } catch (const pack::DBError& error) {
        if (!error.ConnectionLost())
            throw;
        loseConnection(error, errors);
    }
}

void TUniDacImportTable::CommitPending()
{
    // Complete has sent every pending row; only the commit is left.
    if (m_connectionLost)
        return;
    // Without an open transaction this changes nothing in the database, so an additional call does
    // no harm.
    commitNow();
}

std::unique_ptr<LineList> TUniDacImportTable::GetIndexNames(const QString& table)
{
    try {
        return connection().GetIndexNames(table);
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost())
            throw;
        return nullptr;
    } catch (const std::exception&) {
        return nullptr; // counts as no names: a clash then fails as a recorded index error
    }
}

// The list is created on the first request and belongs to the connection, not to this writer, so
// names used for one table are still known when the next table is written over the same
// connection.
LineList& TUniDacImportTable::UsedIndexNames()
{
    if (!connection().UsedIndexNames())
        connection().SetUsedIndexNames(std::make_unique<LineList>());
    return *connection().UsedIndexNames();
}

// Runs a statement whose failure is recorded instead of raised. False covers both an ordinary
// failure and a lost connection; a caller that has to tell them apart looks at m_connectionLost,
// as Prepare does after a drop.
bool TUniDacImportTable::ExecRecorded(const QString& sql, int errorKind, TErrInfoList* errors)
{
    if (m_connectionLost)
        return false;
    try {
        connection().ExecSQL(sql);
        return true;
    } catch (const pack::DBError& error) {
        if (error.ConnectionLost()) {
            loseConnection(error, errors);
            return false;
        }
        if (errors)
            errors->Track().RecordException(error, sql, kind(), errorKind);
        return false;
    } catch (const std::exception& error) {
        if (errors)
            errors->Track().RecordException(error, sql, kind(), errorKind);
        return false;
    }
}

void TUniDacImportTable::RecordError(const EKelvaneError& error, int errorKind, TErrInfoList* errors)
{
    if (errors)
        errors->Track().RecordException(error, QString(), kind(), errorKind);
}

// ---- failures

void TUniDacImportTable::recordRowFailure(const QString& message, const QString& sql, int code,
                                          int dbKind, const IReadDataRecord* record, int errorKind,
                                          TErrInfoList* errors)
{
    // Counted even when the caller gives no error list, so the total of failed rows does not
    // depend on how errors are collected.
    ++m_failedRows;
    if (errors)
        errors->Track().RecordError(message, sql, code, dbKind, record, errorKind);
}

bool TUniDacImportTable::connectionGone() const
{
    return !connection().IsConnected();
}

// Ends the table after a lost connection. Only the first call has an effect, so the loss gives one
// entry instead of one per row. The rows still queued are counted as failed and dropped, and the
// stream flags are cleared so the destructor does not try to cancel a COPY on a dead connection.
void TUniDacImportTable::loseConnection(const pack::DBError& error, TErrInfoList* errors)
{
    if (m_connectionLost)
        return;
    m_connectionLost = true;
    m_failedRows += int(m_pending.size());
    m_pending.clear();
    m_pendingBytes = 0;
    m_streaming = false;
    m_streamBroken = false;
    m_streamErrors = nullptr;
    // The statements belong to the lost connection; releasing them keeps a later step from
    // executing them.
    m_multiRowStatements.clear();
    m_statement.reset();
    m_statementMark = 0;
    const QString message =
        QStringLiteral("The connection to the destination database was lost while table \"%1\" was "
                       "written; the rows since the last commit are not written. %2")
            .arg(DestTableName(), error.message());
    // Recorded without a record, because the loss concerns the whole table and not one row.
    if (errors)
        errors->Track().RecordError(message, m_insertSQL, error.ErrorCode(), kind(), nullptr,
                                    ErrorKind::ConnectDatabase);
}

// Makes the connection layer create its writers through this class without depending on it
// directly. Call it before the first writer is requested. The writer holds a reference to the
// connection it is given, so the connection must outlive it.
void InstallUniDacImportTable()
{
    SetImportTableFactory([](TUniDAC_Connection& connection) -> std::unique_ptr<IImportTable> {
        return std::make_unique<TUniDacImportTable>(connection);
    });
}

} // namespace kelvane
