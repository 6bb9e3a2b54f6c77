/*
 * Builds the CREATE TABLE, primary key and CREATE INDEX statements for a target database and runs
 * the index statements through a writer. BuildCreateTable stores pointers to the table, its fields
 * and its indexes, and the clause methods then read them, so it must run before
 * BuildAddPrimaryKey. Names pass a check before they enter a statement: they are quoted when the
 * option and the dialect allow it, otherwise they must be plain identifiers or EUnsafeNameError is
 * thrown. Table building lets that error reach the caller, while CreateIndex records it and gives
 * up only that index. Small subclasses supply the quote characters and decide whether the key
 * stands inside the table statement.
 */
#include "CreateTable.h"

#include "DBConvertManager.h"

#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/DBConvertInterface.h"
#include "framework/GlobalOptions.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/ShowProcess.h"

#include <QStringList>

#include <vector>

namespace kelvane {

namespace {

// Store with one section per database kind, listing the type names whose columns get no NOT NULL.
const QString kNotModifyFieldTypeStore = QStringLiteral("notModifyFieldType");
const QString kIndexSQLStore = QStringLiteral("IndexSQL");
// Filled in this order: UNIQUE or nothing, index name, table name, column list. A pattern from the
// store receives the same four values in the same order.
const QString kDefaultIndexTemplate = QStringLiteral("CREATE %s INDEX %s  ON %s (%s)");

// Text resources of index creation.
constexpr int kStartCreateIndexesText = 5004;
constexpr int kIndexCreatedText = 5005;
constexpr int kIndexInvalidText = 10001;

// The kinds are kept as int constants because the builder works with an int kind; being constexpr,
// they also serve as case labels in CreateTableBuilder.
constexpr int kMySQLKind = int(TDBKind::MySQL);
constexpr int kOracleKind = int(TDBKind::Oracle);
constexpr int kAccessKind = int(TDBKind::Access);
constexpr int kMSSQLKind = int(TDBKind::MSSQL);
constexpr int kPostgreSQLKind = int(TDBKind::PostgreSQL);
constexpr int kSQLiteKind = int(TDBKind::SQLite);

QString DoubleQuote() { return QStringLiteral("\""); }

// Limited to ASCII, so digits of other scripts do not count as plain identifier characters.
bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The number of UTF-8 bytes of a text.
int Utf8Length(const QString& text) { return int(text.toUtf8().size()); }

// The text cut to at most `units` UTF-16 units without splitting a surrogate pair.
QString LeftCodePoints(const QString& text, qsizetype units)
{
    if (units <= 0)
        return QString();
    if (units >= text.size())
        return text;
    // If the last unit kept is the first half of a pair, it goes too: a letter followed by an
    // emoji has 3 units, and a cut to 2 leaves just the letter.
    if (text.at(units - 1).isHighSurrogate())
        --units;
    return text.left(units);
}

// A name in double quotes for a message; a NUL character shows as \0.
QString Quoted(const QString& name)
{
    QString shown = name;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    return u'"' + shown + u'"';
}

// "A ASC,B DESC" from the source names of an index (no quoting), for message 10001.
QString SourceColumnList(const IIndexMetadata& index)
{
    // Shows the source names, while the statements use DestName, so the user recognises the index
    // as it stands in the source.
    QStringList parts;
    for (int i = 0; i < index.FieldCount(); ++i) {
        const IIndexField& field = index.FieldAt(i);
        parts << field.SourceName + (field.Descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    return parts.join(u',');
}

void ShowMessageAndLog(const QString& text)
{
    CancheCurrentShowProcess().Message(text);
    AppLog().Hint(text);
}

} // namespace

// ---------------------------------------------------------------- TAbsCreateTable

TAbsCreateTable::TAbsCreateTable(int dbKind, const IDBConvertManager* typeMapping,
                                 const TStoreModule* tables)
    : m_kind(dbKind), m_typeMapping(typeMapping), m_tables(tables)
{
    // The exception list is read once here, so later changes to the store do not reach an existing
    // builder. A kind without a name, a missing store or a missing section leaves the list empty,
    // and then NOT NULL is never held back.
    const QString kind = DBKindName(dbKind);
    if (const TQxStringsComponet* store = this->tables().FindStore(kNotModifyFieldTypeStore))
        if (const LineList* section = kind.isEmpty() ? nullptr : store->FindSection(kind))
            m_notModifyTypes.assign(*section);
}

const IDBConvertManager& TAbsCreateTable::typeMapping() const
{
    // Null means the application-wide mapping, looked up at each call. A mapping passed in is kept
    // as a bare pointer and must outlive the builder.
    return m_typeMapping ? *m_typeMapping : ConvertManager();
}

const TStoreModule& TAbsCreateTable::tables() const
{
    // Same rule as for the mapping: null falls back to the main data module, and a module passed
    // in is borrowed.
    return m_tables ? *m_tables : MainDataModule();
}

// Empty quotes mean that the dialect has no quoting, which QuotesNames and refuseName both rely
// on.
QString TAbsCreateTable::OpenQuote() const { return QString(); }
QString TAbsCreateTable::CloseQuote() const { return QString(); }
QString TAbsCreateTable::Separator() const { return QStringLiteral(","); }
QString TAbsCreateTable::NotNullText() const { return QStringLiteral("NOT NULL"); }
bool TAbsCreateTable::InlinePrimaryKey() const { return true; }

// ---- name rules

bool TAbsCreateTable::QuotesNames() const
{
    // The user's option alone is not enough; a dialect without quote characters sends names bare
    // and so depends on IsPlainIdentifier.
    return DBOption().QuoteNames && !OpenQuote().isEmpty() && !CloseQuote().isEmpty();
}

bool TAbsCreateTable::IsPlainIdentifier(const QString& name) const
{
    // "#" starts a comment in MySQL, is an operator in PostgreSQL, is no identifier
    // character in SQLite and delimits dates in Access; a leading "$" is a parameter
    // marker in PostgreSQL and SQLite. Elsewhere both are ordinary name characters.
    const bool hashAllowed = m_kind != kMySQLKind && m_kind != kPostgreSQLKind
        && m_kind != kSQLiteKind && m_kind != kAccessKind;
    const bool leadingDollarAllowed = m_kind != kPostgreSQLKind && m_kind != kSQLiteKind;
    // Works on whole code points, so a letter stored as a surrogate pair is judged as one letter
    // and not as two unknown units.
    const QList<uint> codePoints = name.toUcs4();
    if (codePoints.isEmpty())
        return false;
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t c = char32_t(codePoints.at(i));
        const bool first = i == 0;
        if (QChar::isLetter(c) || c == U'_')
            continue;
        // A leading digit matches none of the tests and ends in the refusal below: "a2" is plain,
        // "2a" is not.
        if (IsAsciiDigit(c) && !first)
            continue;
        if (c == U'$' && (!first || leadingDollarAllowed))
            continue;
        if (c == U'#' && hashAllowed)
            continue;
        return false;
    }
    return true;
}

// Does not return normally; callers count on the throw and carry on as if the name were good. The
// parameter what is the opening of the message and already includes the shown name.
void TAbsCreateTable::refuseName(const QString& name, const QString& what) const
{
    // Tested first because quoting cannot help here, so the advice to switch it on would mislead.
    if (name.contains(QChar(0)))
        throw EUnsafeNameError(QStringLiteral("%1 holds a NUL character, which no statement can carry")
                                   .arg(what),
                               name);
    // The allowed characters are found by probing IsPlainIdentifier with sample names, so the
    // message follows the real rule without a second list of kinds. A kind that allows "#" also
    // allows a leading "$", hence three texts are enough.
    const bool hashAllowed = IsPlainIdentifier(QStringLiteral("a#"));
    const bool leadingDollarAllowed = IsPlainIdentifier(QStringLiteral("$a"));
    const QString rule = hashAllowed ? QStringLiteral("letters, digits, _, $ and #")
        : leadingDollarAllowed       ? QStringLiteral("letters, digits, _ and $")
                                     : QStringLiteral("letters, digits, _ and $ (not first)");
    // A dialect without quotes cannot offer the option as a way out, so the message says so
    // instead.
    const QString remedy = OpenQuote().isEmpty()
        ? QStringLiteral("%1 has no quoting of names").arg(DBKindName(m_kind))
        : QStringLiteral("switch on quoting of names (\"QuoteFieldName\") to use it");
    throw EUnsafeNameError(
        QStringLiteral("%1 is not a plain identifier (%2, not starting with a digit) and would be "
                       "sent unquoted; %3")
            .arg(what, rule, remedy),
        name);
}

// Only for use when QuotesNames() is true, because the replacement needs a closing quote that is
// not empty.
QString TAbsCreateTable::enclosed(const QString& name) const
{
    const QString close = CloseQuote();
    QString inner = name;
    // Doubling the closing quote keeps the name from ending early: with brackets, a]b becomes
    // [a]]b]. An opening bracket inside needs no doubling.
    inner.replace(close, close + close);
    return OpenQuote() + inner + close;
}

QString TAbsCreateTable::quoteChecked(const QString& name, const QString& what) const
{
    // Comes before the quoting branch, since a NUL must be refused even when names are quoted.
    if (name.contains(QChar(0)))
        refuseName(name, what);
    const QString cased = DBOption().UpperCaseNames ? AsciiUpper(name) : name;
    if (QuotesNames())
        return enclosed(cased);
    // The check sees the name as it will be sent, after any change of case, while the error
    // carries the name the caller passed.
    if (!IsPlainIdentifier(cased))
        refuseName(name, what);
    return cased;
}

QString TAbsCreateTable::QuoteName(const QString& name) const
{
    return quoteChecked(name, QStringLiteral("The name %1").arg(Quoted(name)));
}

QString TAbsCreateTable::SuffixedName(const QString& name) const
{
    const TDBOption& option = DBOption();
    // The suffix is joined before quoting, so it ends up inside the quotes and is checked together
    // with the name.
    return option.UseTimeSuffix ? name + option.TableSuffix : name;
}

QString TAbsCreateTable::FullTableName(const QString& name) const
{
    return QuoteName(SuffixedName(name));
}

QString TAbsCreateTable::quoteTableName(const QString& tableName) const
{
    // Gives the same text as FullTableName; only the message of a refused name differs, as it
    // mentions the table creation.
    return quoteChecked(SuffixedName(tableName),
                        QStringLiteral("Create table error: the table name %1").arg(Quoted(tableName)));
}

// ---- column types

QString TAbsCreateTable::ColumnTypeText(const IFieldMetadata& field) const
{
    // The qualification is needed: inside the class the bare name would find this method, not the
    // free function.
    return kelvane::ColumnTypeText(typeMapping(), m_kind, field);
}

QString TAbsCreateTable::AlterTypeSpec(const IFieldMetadata& field, const QString& text) const
{
    // The blank at the end lets the caller append further text directly.
    return text + u' ' + ColumnTypeText(field) + u' ';
}

QString TAbsCreateTable::AlterTypeSpecWithLength(const IFieldMetadata& field, int precision,
                                                 const QString& text, int length) const
{
    // The changes go into a clone, so the caller's field keeps its own length and precision.
    const std::unique_ptr<IFieldMetadata> copy = field.Clone();
    copy->SetPrecision(precision);
    copy->SetLength(length);
    return AlterTypeSpec(*copy, text);
}

// ---- CREATE TABLE

QString TAbsCreateTable::ColumnDefinitions() const
{
    // Without a preceding BuildCreateTable there are no fields, and the result is empty.
    if (!m_fields)
        return QString();
    const QString table = m_table ? m_table->Name : QString();
    QStringList definitions;
    for (int i = 0; i < m_fields->Count(); ++i) {
        const IFieldMetadata* field = m_fields->Items(i);
        if (!field)
            continue;
        const QString name = quoteChecked(
            field->GetName(), QStringLiteral("Create table error: the field name %1 of table %2")
                                  .arg(Quoted(field->GetName()), Quoted(table)));
        const QString typeName = field->GetTypeName();
        // NOT NULL needs both a field that asks for it and a type name that is not in the
        // exception list loaded by the constructor.
        const QString notNull =
            field->GetNotNull() && m_notModifyTypes.indexOf(typeName) < 0 ? NotNullText() : QString();
        // The blank before the last part stays when that part is empty, so a nullable column ends
        // in a blank. All four texts are put in by one call, so a "%" in a name is not replaced.
        definitions << QStringLiteral("%1 %2%3 %4")
                           .arg(name, typeName, kelvane::ColumnSizePart(typeMapping(), m_kind, *field),
                                notNull);
    }
    return definitions.join(Separator());
}

QString TAbsCreateTable::TableName() const
{
    return m_table ? quoteTableName(m_table->Name) : QString();
}

// The one test for a key that can be written: null for a missing list, no primary index, one
// marked invalid or one without fields. Callers need only check for null.
const IIndexMetadata* TAbsCreateTable::UsablePrimaryIndex(const IIndexMetadataList* indexes)
{
    if (!indexes)
        return nullptr;
    const IIndexMetadata* primary = indexes->FindPrimary();
    if (!primary || primary->Invalid || primary->FieldCount() == 0)
        return nullptr;
    return primary;
}

QString TAbsCreateTable::PrimaryKeyColumns() const
{
    const IIndexMetadata* primary = UsablePrimaryIndex(m_indexes);
    if (!primary)
        return QString();
    const QString table = m_table ? m_table->Name : QString();
    QStringList columns;
    for (int i = 0; i < primary->FieldCount(); ++i) {
        // The target name is used, because the key must refer to the columns as the new table
        // calls them.
        const QString& dest = primary->FieldAt(i).DestName;
        columns << quoteChecked(dest, QStringLiteral("Create table error: the key field name %1 of table %2")
                                          .arg(Quoted(dest), Quoted(table)));
    }
    return columns.join(Separator());
}

QString TAbsCreateTable::PrimaryKeyClause() const
{
    return QStringLiteral("PRIMARY KEY  (%1)").arg(PrimaryKeyColumns());
}

QString TAbsCreateTable::BuildCreateTable(const TTableMetadata& table, const IFieldMetadataList& fields,
                                          const IIndexMetadataList* indexes)
{
    // Only addresses are kept. The three objects must stay alive as long as TableName,
    // PrimaryKeyColumns or BuildAddPrimaryKey may still be called on this builder.
    m_table = &table;
    m_fields = &fields;
    m_indexes = indexes;
    // The separator belongs to the key part, so a table without a usable key gets no dangling
    // comma. With an unquoted column ID that has no size part, the result is "CREATE TABLE  T (ID
    // int NOT NULL  ,PRIMARY KEY  (ID))".
    const QString keyPart = InlinePrimaryKey() && UsablePrimaryIndex(m_indexes)
        ? Separator() + PrimaryKeyClause()
        : QString();
    // Both double blanks belong to the statement's documented form.
    return QStringLiteral("CREATE TABLE  %1 (%2  %3)").arg(TableName(), ColumnDefinitions(), keyPart);
}

// For dialects that keep the key out of the table statement. Table and columns come from the last
// BuildCreateTable, and the index list given there must hold a usable primary index, or the
// parentheses would stay empty.
QString TAbsCreateTable::BuildAddPrimaryKey(const QString& constraintName) const
{
    const QString table = m_table ? m_table->Name : QString();
    const QString constraint = quoteChecked(
        constraintName, QStringLiteral("Create table error: the constraint name %1 of table %2")
                            .arg(Quoted(constraintName), Quoted(table)));
    return QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 PRIMARY KEY (%3)")
        .arg(TableName(), constraint, PrimaryKeyColumns());
}

// ---- indexes

int TAbsCreateTable::nameLimit() const
{
    // Zero stands for no limit applied here; cutToNameLimit and UniqueIndexName both treat it that
    // way.
    if (m_kind == kOracleKind)
        return kOracleIndexNameLength;
    if (m_kind == kPostgreSQLKind)
        return kPostgreSQLNameBytes;
    return 0;
}

// The name cut so that it and `keep` more characters (the number) fit the limit:
// characters for Oracle, UTF-8 bytes for PostgreSQL (which would cut a longer name
// itself, and two names cut alike would collide).
QString TAbsCreateTable::cutToNameLimit(const QString& name, int keep) const
{
    const int limit = nameLimit();
    if (limit <= 0)
        return name;
    if (m_kind == kPostgreSQLKind) {
        QString cut = name;
        // The length is measured again after each removed character because characters take
        // different numbers of bytes: dropping "é" frees two, dropping "e" one.
        while (!cut.isEmpty() && Utf8Length(cut) + keep > limit)
            cut = LeftCodePoints(cut, cut.size() - 1);
        return cut;
    }
    return LeftCodePoints(name, limit - keep);
}

QString TAbsCreateTable::UniqueIndexName(const QString& tableName, const IIndexMetadata& index,
                                         const LineList& usedNames) const
{
    // Oracle names are formed from the table and the first key column, for example ORDERS_ID;
    // other kinds keep the index's own name.
    const QString base = m_kind == kOracleKind
        ? tableName + u'_' + (index.FieldCount() > 0 ? index.FieldAt(0).DestName : QString())
        : index.IndexName;
    const int limit = nameLimit();
    // The first try has no number, then 1, 2 and so on follow until a name is free: ORDERS_ID,
    // ORDERS_ID1, ORDERS_ID2.
    for (qint64 n = 0;; ++n) {
        const QString number = n > 0 ? QString::number(n) : QString();
        QString candidate = base + number;
        const int size = m_kind == kPostgreSQLKind ? Utf8Length(candidate) : int(candidate.size());
        // The cut starts from the base each time and makes room for the number. If the limit were
        // 30, a base of 30 characters would become its first 29 plus "1", so the number that makes
        // the name unique is never cut off.
        if (limit > 0 && size > limit)
            candidate = cutToNameLimit(base, int(number.size())) + number;
        if (usedNames.indexOf(candidate) < 0)
            return candidate;
    }
}

QString TAbsCreateTable::sendableIndexName(const QString& name, const QString& tableName) const
{
    // Index names keep their letter case; a plain name goes as it is, any other only
    // quoted.
    if (!name.contains(QChar(0)) && IsPlainIdentifier(name))
        return name;
    // Reached for a NUL or when quoting is not possible; refuseName throws, so enclosed below runs
    // only with quoting on.
    if (name.contains(QChar(0)) || !QuotesNames())
        refuseName(name, QStringLiteral("Create index error: the index name %1 of table %2")
                             .arg(Quoted(name), Quoted(tableName)));
    return enclosed(name);
}

bool TAbsCreateTable::CreateIndex(IIndexCreationTarget& writer, const IIndexMetadata& index,
                                  TErrInfoList* errors) const
{
    const QString table = writer.IndexTableName();
    // The pattern may be set per database kind; a blank one counts as not set.
    QString pattern = KindStatement(tables(), kIndexSQLStore, m_kind);
    if (IsBlank(pattern))
        pattern = kDefaultIndexTemplate;
    // The bare name is kept beside its sent form, because the list of used names holds names
    // without quotes.
    const QString name = UniqueIndexName(table, index, writer.UsedIndexNames());

    QString statement;
    try {
        const QString sentName = sendableIndexName(name, table);
        QStringList columns;
        for (int i = 0; i < index.FieldCount(); ++i) {
            const IIndexField& field = index.FieldAt(i);
            // The direction is added after the check, so it stays outside the quotes.
            columns << quoteChecked(field.DestName,
                                    QStringLiteral("Create index error: the field name %1 of index %2 of table %3")
                                        .arg(Quoted(field.DestName), Quoted(index.IndexName), Quoted(table)))
                           + (field.Descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        }
        const QString tableText = quoteChecked(
            SuffixedName(table), QStringLiteral("Create index error: the table name %1").arg(Quoted(table)));
        statement = FormatText(pattern, {index.IsUnique ? QStringLiteral("UNIQUE") : QString(), sentName,
                                         tableText, columns.join(u',')});
    } catch (const EUnsafeNameError& error) {
        // A refused name is recorded like a failed statement and reported as false; no exception
        // of this type leaves the method, so the other indexes still get their turn.
        writer.RecordError(error, kCreateIndexErrorKind, errors);
        return false;
    }

    if (!writer.ExecRecorded(statement, kCreateIndexErrorKind, errors))
        return false;
    // Noted only after success, so that a later index avoids this name while the name of a failed
    // one stays available.
    writer.UsedIndexNames().add(name);
    ShowMessageAndLog(FormatStringResource(kIndexCreatedText, {index.IndexName, name}));
    return true;
}

void TAbsCreateTable::CreateIndexes(IIndexCreationTarget& writer, TErrInfoList* errors) const
{
    // Done before the tests below, so pending work is committed even when there is no index to
    // create.
    writer.CommitPending();
    const IIndexMetadataList* indexes = writer.IndexList();
    const QString table = writer.IndexTableName();
    if (!writer.CreatedTable() || !indexes || IsBlank(table))
        return;

    // Duplicates are marked here rather than in the caller's list, which is borrowed
    // and read-only: of several indexes over the same columns only the last one stays.
    const int count = indexes->Count();
    std::vector<bool> duplicate(size_t(count), false);
    if (count > 0) {
        LineList& used = writer.UsedIndexNames();
        // The list is started afresh with the names already present for the table, so
        // UniqueIndexName avoids these as well as the ones added during this run.
        used.clear();
        if (const std::unique_ptr<LineList> existing = writer.GetIndexNames(table))
            used.assign(*existing);
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) {
                if (j == i || duplicate[size_t(j)] || duplicate[size_t(i)])
                    continue;
                // With three equal indexes 0, 1 and 2, index 0 matches 1 and is marked, 1 skips
                // the marked 0, matches 2 and is marked, and 2 finds only marked ones and stays.
                if (indexes->Items(i).SameFields(indexes->Items(j))) {
                    duplicate[size_t(i)] = true;
                    break;
                }
            }
        }
        CancheCurrentShowProcess().Line(QString());
    }

    bool announced = false;
    for (int i = 0; i < count; ++i) {
        const IIndexMetadata& index = indexes->Items(i);
        // The primary key is written by the table statement or by BuildAddPrimaryKey, so it is
        // neither created nor reported here.
        if (index.IsPrimary)
            continue;
        if (index.IsUsable() && !duplicate[size_t(i)]) {
            // The start message waits for the first index that will really be tried; a table with
            // none shows only the warnings.
            if (!announced) {
                ShowMessageAndLog(FormatStringResource(kStartCreateIndexesText, {table}));
                announced = true;
            }
            // The result is not used: a failure is already recorded in errors, and the loop goes
            // on with the next index.
            CreateIndex(writer, index, errors);
        } else {
            // Marked duplicates get the same message as unusable indexes, so each index left out
            // leaves a trace in the log and the progress window.
            const QString text =
                FormatStringResource(kIndexInvalidText, {index.IndexName, table, SourceColumnList(index)});
            AppLog().Warning(text);
            CancheCurrentShowProcess().Line(text);
        }
    }
}

// ---------------------------------------------------------------- column losses

int ReportColumnLosses(const QString& tableName, const IFieldMetadataList& columns)
{
    // Counts the lines written, not the columns looked at; null entries and columns without a note
    // are passed over.
    int lines = 0;
    for (int i = 0; i < columns.Count(); ++i) {
        const IFieldMetadata* column = columns.Items(i);
        if (!column || column->GetLossNote().isEmpty())
            continue;
        const QString text = QStringLiteral("Table %1: %2").arg(Quoted(tableName), column->GetLossNote());
        AppLog().Warning(text);
        CancheCurrentShowProcess().Line(text);
        ++lines;
    }
    return lines;
}

// ---------------------------------------------------------------- dialects

QString TCommonCreateTable::OpenQuote() const
{
    // The standard delimited identifier; the remaining kinds keep the documented none.
    return Kind() == kPostgreSQLKind || Kind() == kSQLiteKind ? DoubleQuote() : QString();
}

// Derived from OpenQuote, so both are empty or both are set for each kind.
QString TCommonCreateTable::CloseQuote() const { return OpenQuote(); }

QString TOracleCreateTable::OpenQuote() const { return DoubleQuote(); }
QString TOracleCreateTable::CloseQuote() const { return OpenQuote(); }
// Leaves the key out of BuildCreateTable; the caller has to send BuildAddPrimaryKey as a separate
// statement.
bool TOracleCreateTable::InlinePrimaryKey() const { return false; }

QString TMySQLCreateTable::OpenQuote() const { return QStringLiteral("`"); }
QString TMySQLCreateTable::CloseQuote() const { return OpenQuote(); }

QString TAccessCreateTable::OpenQuote() const { return QStringLiteral("["); }
// Differs from the opening quote, which is why enclosed doubles only the closing character.
QString TAccessCreateTable::CloseQuote() const { return QStringLiteral("]"); }

// The caller owns the builder, but the mapping and the store module stay borrowed; null for either
// selects the application-wide one.
std::unique_ptr<TAbsCreateTable> CreateTableBuilder(int dbKind, const IDBConvertManager* typeMapping,
                                                    const TStoreModule* tables)
{
    switch (dbKind) {
    case kMySQLKind:
        return std::make_unique<TMySQLCreateTable>(dbKind, typeMapping, tables);
    case kOracleKind:
        return std::make_unique<TOracleCreateTable>(dbKind, typeMapping, tables);
    case kAccessKind:
    // Shares the Access builder because both use square brackets; the kind passed on still tells
    // them apart, for instance in the rule for "#".
    case kMSSQLKind:
        return std::make_unique<TAccessCreateTable>(dbKind, typeMapping, tables);
    // PostgreSQL and SQLite arrive here too and get double quotes by their kind; other kinds get
    // no quoting, so their names must be plain identifiers.
    default:
        return std::make_unique<TCommonCreateTable>(dbKind, typeMapping, tables);
    }
}

} // namespace kelvane
