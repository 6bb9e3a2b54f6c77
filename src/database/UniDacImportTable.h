// The destination table writer: TUniDacImportTable writes the rows of one source table
// or query into one destination table. Prepare drops, clears or creates the table as
// asked and builds the parameterized INSERT (":p<line>" parameters); Write binds a
// record's values by the destination column types and inserts it; Complete commits and
// creates the indexes of a table the writer created. Rows are committed every 300
// writes. Two failures are repaired on the fly: a NULL for a NOT NULL column drops the
// constraint ("AutoChangeFieldNotNull"), a value too long for its column widens the
// column and the row is written again ("ExtendField"). Every other failure becomes an
// error entry with the statement, the database's code and the row.
//
// Batched writing: with the global option "BatchRows" above 1 (default 300) rows are
// held and sent together, in the form the destination kind's section of the built-in
// store "BatchInsert" names: COPY (PostgreSQL), one multi-row INSERT (MySQL, on
// transactional tables), or an array execute behind a savepoint (SQLite, Oracle). A
// batch is atomic: when it fails, the first failing row is found (from the database's
// message where it names the row, else by halving the batch), the rows before it are
// written, that row goes down the one-row path (repairs, retry, error entry), and the
// rows after it form the next batch. So rows written, error entries, repairs, log
// lines and commit points are those of the one-row path. A pending row's fate is known
// when its batch runs (at the latest in Complete); Write answers true for it.
//
// On PostgreSQL the rows of a batch are streamed into its COPY as they are queued, so
// the server writes them while the next rows are bound; the batch still ends (and its
// outcome is read) where it would be sent, and a failed one goes the way above. Any
// other statement on the connection first ends the open batch.
//
// A lost connection ends the table: one error entry names the table, later writes do
// nothing, and ConnectionLost tells the run driver to end the run.
//
// Ownership: borrows the connection that created it (which outlives the writer), the
// field pairs, the index list and the source descriptions given to Prepare (the
// caller's, which outlive the writer's use); owns its statements, the destination
// metadata and column layout, the parameter template and the pending rows (with a
// stored copy of each row's record). User-interface thread, like its connection.
#pragma once

#include "CreateTable.h"

#include "data/FieldTypes.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "framework/DBConvertImpl.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelvane {

class IFieldMetadata;
class IReadDataField;
class TDatasetFieldDef;
class TDatasetFieldDefList;
class TFieldMetadataList;
class TReadDataRecord_Hash;
class TStoreModule;
class TUniDAC_Connection;

namespace pack {
class DBError;
class Statement;
class TParam;
class TParams;
} // namespace pack

// Rows per commit and uses of one statement object before it is renewed.
inline constexpr int kWriterCommitRows = 300;
inline constexpr int kWriterStatementUses = 300;
// The database kind recorded for value conversion failures.
inline constexpr int kConvertFieldErrorDBKind = 10000;
// Default of the global option "BatchRows" (1 is the one-row path).
inline constexpr int kDefaultBatchRows = 300;

// Names of the global options and built-in stores the writer reads.
inline const QString kBatchRowsOption = QStringLiteral("BatchRows");
inline const QString kLengthErrorCodeListStore = QStringLiteral("LengthErrorCodeList");
inline const QString kChangeFieldNotNullStore = QStringLiteral("changeFieldNotNull");
inline const QString kBatchInsertStore = QStringLiteral("BatchInsert");

// A value that cannot be converted for its destination column. Its code is the source
// value kind x 100 + the destination value kind (both TReadDataFieldType ordinals).
class TConvertFieldError : public EKelvaneError {
public:
    TConvertFieldError(QString message, QString fieldName, TReadDataFieldType sourceKind,
                       TReadDataFieldType destKind);

    const QString& FieldName() const { return m_fieldName; }
    TReadDataFieldType SourceKind() const { return m_sourceKind; }
    TReadDataFieldType DestKind() const { return m_destKind; }
    int ErrorCode() const { return int(m_sourceKind) * 100 + int(m_destKind); }
    // Text resource 5003 "Field "%s" migrate fail,from data type "%s" to data type "%s".
    // Error: %s" with the field name, the two kinds' names without the leading "rft"
    // (String, Memo; rttTimeStamp stays whole) and the message.
    QString LongMessage() const;

private:
    QString m_fieldName;
    TReadDataFieldType m_sourceKind;
    TReadDataFieldType m_destKind;
};

// The name of a value kind in messages: its enumeration name without a leading "rft".
QString ValueKindDisplayName(TReadDataFieldType kind);

// The error codes that mean, for one database kind, that a value is too long for its
// column: the names of the lines of the kind's section of "LengthErrorCodeList" read as
// integers (-1 for a name that is not one).
class TFieldLenthErrorCodeList {
public:
    // `tables` (borrowed) holds the built-in stores; none means the main data module.
    explicit TFieldLenthErrorCodeList(int dbKind, const TStoreModule* tables = nullptr);

    int Kind() const { return m_kind; }
    const std::vector<int>& Codes() const { return m_codes; }
    // False for -1; otherwise true when the code is in the list.
    bool IsLengthError(int code) const;

private:
    int m_kind;
    std::vector<int> m_codes;
};

// The process's length-error test for a kind, from two cache slots: the list of a kind
// is built the first time it is asked for; when both slots hold other kinds, the slot
// filled earlier is rebuilt for the new kind.
bool IsFieldLengthError(int dbKind, int code);
// The kinds the two slots hold, in slot order (-1 for an empty slot).
std::vector<int> FieldLengthErrorCodeSlotKinds();
// Frees both slots (program end, tests).
void FreeFieldLengthErrorCodeLists();

// How a destination kind sends a batch of rows (its section of "BatchInsert").
enum class TBatchInsertForm : uint8_t {
    None,           // one row per round trip
    Copy,           // PostgreSQL COPY ... FROM STDIN behind a savepoint
    MultiRowInsert, // one INSERT ... VALUES (...),(...) statement
    ArrayExecute,   // the provider's array execute behind a savepoint
};

struct TBatchInsertDialect {
    TBatchInsertForm Form = TBatchInsertForm::None;
    // Statements around an array execute; empty when the kind needs none (RELEASE on
    // Oracle, which releases savepoints at commit).
    QString Savepoint;
    QString RollbackToSavepoint;
    QString ReleaseSavepoint;
    // A regular expression whose first group is the 1-based row a failed batch names in
    // its message; empty when the kind's messages name none.
    QString FailureRowPattern;
    // Placeholders one statement may hold (0: no limit).
    int MaxParameters = 0;
    // A query with the parameter :name (the table's catalogue name) answering YES when the
    // table's storage rolls a failed statement back whole; batches are used only then.
    // Empty: always.
    QString TransactionalCheck;
};

// The kind's section of "BatchInsert" (TBatchInsertForm::None when it has none).
TBatchInsertDialect BatchInsertDialect(int dbKind, const TStoreModule* tables = nullptr);

class TUniDacImportTable final : public TAbsImportTable, public IIndexCreationTarget {
public:
    explicit TUniDacImportTable(TUniDAC_Connection& connection);
    TUniDacImportTable(const TUniDacImportTable&) = delete;
    TUniDacImportTable& operator=(const TUniDacImportTable&) = delete;
    // Frees the statements and what Prepare built; pending rows are not written (the
    // caller completes the writer first).
    ~TUniDacImportTable() override;

    // ---- IImportTable
    bool Prepare(const QString& tableName, const LineList& fieldPairs, int sourceKind,
                 const IFieldMetadataList& sourceFields, const TDatasetFieldDefList& sourceFieldDefs,
                 const IIndexMetadataList* indexes, bool dropExisting, bool clearExisting,
                 bool& created, TErrInfoList* errors, bool existingOnly) override;
    // Mode 0 inserts; mode 1 updates by the primary key; mode 2 only checks that a key
    // exists. Modes 1 and 2 raise "primary key not set! Table name=<table>" without a
    // usable primary key. Other modes answer false.
    bool Write(int mode, IReadDataRecord& record, TErrInfoList* errors) override;
    void Complete(TErrInfoList* errors) override;
    int FailedRowCount() const override { return m_failedRows; }
    bool ConnectionLost() const override { return m_connectionLost; }

    // ---- IIndexCreationTarget
    void CommitPending() override;
    bool CreatedTable() const override { return m_created; }
    QString IndexTableName() const override { return DestTableName(); }
    const IIndexMetadataList* IndexList() const override { return Indexes(); }
    std::unique_ptr<LineList> GetIndexNames(const QString& table) override;
    LineList& UsedIndexNames() override;
    bool ExecRecorded(const QString& sql, int errorKind, TErrInfoList* errors) override;
    void RecordError(const EKelvaneError& error, int errorKind, TErrInfoList* errors) override;

    // ---- state
    const QString& InsertSQL() const { return m_insertSQL; }
    const QString& UpdateSQL() const { return m_updateSQL; }
    // Writes since the last commit.
    int BatchCounter() const { return m_batchCounter; }
    // Writes since the statement object was made.
    int StatementUseCount() const { return m_statementUses; }
    // Rows per round trip in effect (1: the one-row path).
    int BatchRows() const { return m_batchRows; }
    TBatchInsertForm BatchForm() const { return m_dialect.Form; }
    int PendingRows() const;
    qint64 WrittenRowCount() const { return m_writtenRows; }
    const TFieldMetadataList* DestFields() const { return m_destFields.get(); }

private:
    struct PendingRow;
    struct PairColumn {
        int line = 0;       // line number in the field pairs (the :p<line> parameter)
        QString destName;
        QString sourceName;
        QString paramName;  // "p<line>"
        IFieldMetadata* destField = nullptr; // in m_destFields; none when not found
        // Where the last record held the source field (records of one table share
        // their layout, so the name is looked up once).
        mutable int recordIndex = -1;
        // The first definition of the source name in the source layout (-1: none).
        int layoutIndex = -1;
    };
    // The record's field of the column's source name, or none.
    const IReadDataField* sourceField(const PairColumn& column, const IReadDataRecord& record) const;

    TUniDAC_Connection& connection() const { return m_uniConnection; }
    int kind() const;
    bool createDestinationTable(const LineList& fieldPairs, int sourceKind,
                                const IFieldMetadataList& sourceFields,
                                const TDatasetFieldDefList& sourceFieldDefs,
                                const IIndexMetadataList* indexes, TErrInfoList* errors);
    void buildStatements(const IIndexMetadataList* indexes);
    void chooseBatching(const TDatasetFieldDefList& sourceFieldDefs);

    bool writeInsert(IReadDataRecord& record, TErrInfoList* errors);
    bool writeUpdate(IReadDataRecord& record, TErrInfoList* errors);
    void beginBatch();
    void afterWrite(TErrInfoList* errors);
    void commitNow();
    void ensureStatement();
    void loadStatementText(int mark);
    // Binds every pair's value into `params`; false (the error recorded) when a value
    // cannot be bound.
    bool bindRecord(pack::TParams& params, IReadDataRecord& record, TErrInfoList* errors,
                    const QString& sql);
    void bindValue(IFieldMetadata& destField, const QString& destName, TFieldType destType,
                   const IReadDataField& field, pack::TParam& param, TErrInfoList* errors);
    bool repairNotNull(const QString& destName, IFieldMetadata& destField, TErrInfoList* errors);
    // Executes the insert loaded with the row's values (the one-row path from the
    // execute on): the length repair, the retry, the error entry.
    bool executeRow(IReadDataRecord& record, TErrInfoList* errors);
    bool tryLengthRepair(int code, IReadDataRecord& record);

    bool batching(const TErrInfoList* errors) const;
    // Holds the bound row with its stored record for the next batch.
    bool queueRow(pack::TParams params, std::unique_ptr<TReadDataRecord_Hash> copy,
                  TErrInfoList* errors);
    void flushPending(TErrInfoList* errors);
    // Adds the row just queued to the batch's open COPY (opened with the batch's first
    // row). A failure other than a lost connection leaves the batch to be written the
    // usual way when it is flushed.
    void streamRow(const pack::TParams& params, TErrInfoList* errors);
    // After a failed attempt at rows [lo, hi) (`named`: the row the database named,
    // counted from lo): the first failing row, the rows before it written.
    int firstFailureAfter(std::vector<PendingRow>& rows, int lo, int hi, std::optional<int> named);
    // The failing row `failed` (-1: none) goes the one-row path; the rows after it are
    // written as batches the same way.
    void writeFromFailure(std::vector<PendingRow>& rows, int failed, TErrInfoList* errors);
    // Writes rows [lo, hi) as atomic batches; answers the first row that fails (rows
    // before it written, it and the rows after it not), or -1 when all were written.
    int writeAtomic(std::vector<PendingRow>& rows, int lo, int hi, bool knownFailing);
    bool tryBatch(std::vector<PendingRow>& rows, int lo, int hi, std::optional<int>& failedRow);
    bool tryCopy(std::vector<PendingRow>& rows, int lo, int hi, std::optional<int>& failedRow);
    bool tryMultiRowInsert(std::vector<PendingRow>& rows, int lo, int hi,
                           std::optional<int>& failedRow);
    bool tryArrayExecute(std::vector<PendingRow>& rows, int lo, int hi,
                         std::optional<int>& failedRow);
    std::optional<int> failureRowFromMessage(const QString& message) const;
    void retryRow(PendingRow& row, TErrInfoList* errors);

    // Ends the table after the connection was lost: one error entry naming the table.
    void loseConnection(const pack::DBError& error, TErrInfoList* errors);
    // True when the connection is gone after a failure that did not say so.
    bool connectionGone() const;
    void recordRowFailure(const QString& message, const QString& sql, int code, int dbKind,
                          const IReadDataRecord* record, int errorKind, TErrInfoList* errors);

    TUniDAC_Connection& m_uniConnection; // borrowed: created the writer
    std::unique_ptr<pack::Statement> m_statement;
    int m_statementMark = 0; // 0 none, 1 insert text loaded, 2 update text loaded
    QString m_insertSQL;
    QString m_updateSQL;
    QString m_thirdSQL; // stays empty
    std::unique_ptr<TFieldMetadataList> m_destFields;
    std::unique_ptr<TDatasetFieldDefList> m_destLayout;
    int m_statementUses = 0;
    int m_batchCounter = 0;
    std::unique_ptr<pack::TParams> m_template;
    std::unique_ptr<pack::TParams> m_updateTemplate;
    bool m_blankIsNull = false;
    bool m_extendField = false;
    bool m_created = false;
    bool m_prepared = false; // Prepare built the statements

    std::vector<PairColumn> m_columns; // the pairs with "=", in line order
    QStringList m_quotedColumns;       // their destination names through QuoteName
    QString m_fullTableName;
    struct KeyColumn {
        QString param;
        QString sourceName;
        QString destName;
    };
    std::vector<KeyColumn> m_keyColumns;

    const TDatasetFieldDefList* m_sourceFieldDefs = nullptr; // borrowed: the rows' layout
    TBatchInsertDialect m_dialect;
    int m_batchRows = 1;
    std::vector<PendingRow> m_pending;
    qint64 m_pendingBytes = 0;
    bool m_streaming = false;     // every pending row is in the open COPY, in order
    bool m_streamBroken = false;  // this batch is written at its flush, not streamed
    TErrInfoList* m_streamErrors = nullptr; // where the open batch's failures go
    std::map<int, std::unique_ptr<pack::Statement>> m_multiRowStatements;

    int m_failedRows = 0;
    qint64 m_writtenRows = 0;
    bool m_connectionLost = false;
};

// Installs the factory through which TUniDAC_Connection::CreateWriter makes this writer.
void InstallUniDacImportTable();

} // namespace kelvane
