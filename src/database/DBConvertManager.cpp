/*
 * Decides which type and size text a column gets in the destination database, and looks up the
 * statements kept in the built-in stores. The rules are text lines in sections named after the
 * database kind, most lookups falling back to a "Default" section. DestColumnFromSource takes a
 * type name from MapFieldType or from the source itself, refines it for MySQL sources with
 * ParseMySQLColumnType, and attaches the note of MySQLLossNote. ColumnTypeText then adds the size
 * part, asking SizeForm for its shape and, for "AutoDetect", FitPrecisionScale for the numbers.
 * The manager's only own state is a borrowed reference to the store module, which must outlive it.
 */
#include "DBConvertManager.h"

#include "data/FieldMetadata.h"
#include "data/FieldTypes.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/StoreModule.h"
#include "foundation/TextHelpers.h"
#include "framework/MainDataModule_Unit.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

namespace kelvane {

namespace {

// Each kind has its bounds in two sections, named by the kind name plus one of these suffixes.
// "Scope" is the tables' word for what the code calls scale.
const QString kPrecisionSuffix = QStringLiteral("_Precision");
const QString kScopeSuffix = QStringLiteral("_Scope");
// The words a bound may use in place of a number. A precision bound may name the scale words and a
// scale bound the precision words, so one step can depend on the result of the other.
const QString kPrecisionMaxWord = QStringLiteral("PrecisionMax");
const QString kPrecisionWord = QStringLiteral("Precision");
const QString kScopeMaxWord = QStringLiteral("ScopeMax");
const QString kScopeWord = QStringLiteral("Scope");

// An integer text of a bound (blanks around it allowed); 0 when it is none.
int BoundInteger(const QString& text, bool* ok = nullptr)
{
    // A number outside the range of int fails the conversion like any other text and also counts
    // as 0.
    bool converted = false;
    const int value = text.trimmed().toInt(&converted, 10);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

// Tells a fixed bound from one that names the other value; FitPrecisionScale chooses its order of
// steps by this.
bool IsBoundInteger(const QString& text)
{
    bool ok = false;
    BoundInteger(text, &ok);
    return ok;
}

const LineList* FindSectionOf(const TQxStringsComponet* store, const QString& section)
{
    // A missing store and a missing section both give none, so callers need a single test.
    return store ? store->FindSection(section) : nullptr;
}

// Lower and upper bound of one clamp step, from a "lower,upper" line value.
struct Bounds {
    // Until its step has run, a bound is 0, and that is what the other step puts in place of the
    // "Max" word.
    int lower = 0;
    int upper = 0;
};

// Splits the value at its first ","; false when there is no ",".
bool SplitBounds(const QString& value, QString& lower, QString& upper)
{
    return SplitAtFirst(value, QStringLiteral(","), lower, upper);
}

} // namespace

int SizeFormCode(const QString& formText)
{
    static const struct {
        const char* text;
        int code;
    } kForms[] = {
        {"type", kSizeFormType},       {"length", kSizeFormLength}, {"integer", kSizeFormInteger},
        {"scope", kSizeFormScope},     {"AutoDetect", kSizeFormAutoDetect},
    };
    for (const auto& form : kForms)
        if (formText.compare(QLatin1String(form.text), Qt::CaseInsensitive) == 0)
            return form.code;
    // ColumnSizePart treats this code like "type": the column gets no size part.
    return kSizeFormOther;
}

int EvaluateBoundExpression(const QString& expression, const QString& maxWord, int maxValue,
                            const QString& word, int value)
{
    // The longer word first: "PrecisionMax" contains "Precision".
    QString text = expression;
    // With maxValue 38, "PrecisionMax-2" becomes "38-2" and gives 36. Replacing the short word
    // first would leave a text such as "10Max", which is no integer and counts 0.
    text.replace(maxWord, QString::number(maxValue), Qt::CaseInsensitive);
    text.replace(word, QString::number(value), Qt::CaseInsensitive);
    QString before;
    QString after;
    // A lone negative number also passes through here and keeps its value: "-1" splits into an
    // empty part, which counts 0, and "1", giving 0 - 1 = -1.
    if (SplitAtFirst(text, QStringLiteral("-"), before, after))
        return BoundInteger(before) - BoundInteger(after);
    return BoundInteger(text);
}

// ---------------------------------------------------------------- TDBConvertManager

TDBConvertManager::TDBConvertManager() : m_tables(MainDataModule()) {}

// Keeps a reference, not a copy, so a temporary must not be passed.
TDBConvertManager::TDBConvertManager(const TStoreModule& tables) : m_tables(tables) {}

const TQxStringsComponet* TDBConvertManager::store(const QString& name) const
{
    return m_tables.FindStore(name);
}

int TDBConvertManager::SizeForm(int dbKind, const QString& typeName) const
{
    const TQxStringsComponet* forms = store(kSizeFormStore);
    for (const QString& section : {DBKindName(dbKind), kDefaultSection}) {
        const LineList* lines = FindSectionOf(forms, section);
        if (!lines || section.isEmpty())
            continue;
        // The first section that lists the type decides, even when its text is unknown and yields
        // kSizeFormOther; "Default" is then not asked.
        const qsizetype i = lines->indexOfName(typeName);
        if (i >= 0)
            return SizeFormCode(lines->valueAt(i));
    }
    return kSizeFormType;
}

QString TDBConvertManager::MapFieldType(int dbKind, TFieldType fieldType) const
{
    const TQxStringsComponet* mapping = store(kFieldMappingStore);
    // A field type without a name cannot be looked up and goes straight to the final "varchar".
    const QString key = FieldTypeName(fieldType);
    if (!key.isEmpty()) {
        for (const QString& section : {DBKindName(dbKind), kDefaultSection}) {
            const LineList* lines = section.isEmpty() ? nullptr : FindSectionOf(mapping, section);
            if (!lines)
                continue;
            // Unlike in SizeForm, a line that is present but blank does not end the search; the
            // "Default" section is tried next.
            const QString value = lines->value(key);
            if (!IsBlank(value))
                return value;
        }
    }
    return QStringLiteral("varchar");
}

// Changes both values in place. There is no "Default" section here: a kind or type without bounds
// leaves them as they came. Unknown sizes (-1) are clamped like other numbers and may come out as
// a lower bound, so a caller must test for them on its original values.
void TDBConvertManager::FitPrecisionScale(int dbKind, const QString& typeName, int& scale,
                                          int& precision) const
{
    const TQxStringsComponet* bounds = store(kAutoDetectLenStore);
    const QString kind = DBKindName(dbKind);
    if (kind.isEmpty())
        return;
    const LineList* precisionSection = FindSectionOf(bounds, kind + kPrecisionSuffix);
    const LineList* scaleSection = FindSectionOf(bounds, kind + kScopeSuffix);
    const QString pv = precisionSection ? precisionSection->value(typeName) : QString();
    const QString sv = scaleSection ? scaleSection->value(typeName) : QString();

    Bounds precisionBounds;
    Bounds scaleBounds;

    // Reads the scale as it stands at the moment of the call: already clamped when scaleStep ran
    // before, otherwise as the caller gave it. The order of the two calls therefore changes the
    // result.
    const auto precisionStep = [&] {
        QString lower;
        QString upper;
        if (!precisionSection || IsBlank(pv) || !SplitBounds(pv, lower, upper))
            return;
        precisionBounds.lower =
            EvaluateBoundExpression(lower, kScopeMaxWord, scaleBounds.upper, kScopeWord, scale);
        precisionBounds.upper =
            EvaluateBoundExpression(upper, kScopeMaxWord, scaleBounds.upper, kScopeWord, scale);
        // The upper bound is applied last, so it wins if the evaluated bounds cross.
        if (precision < precisionBounds.lower)
            precision = precisionBounds.lower;
        if (precision > precisionBounds.upper)
            precision = precisionBounds.upper;
    };
    // The mirror of precisionStep. "PrecisionMax" is the upper bound that step computed, or 0 if
    // it has not run or found no usable bounds.
    const auto scaleStep = [&] {
        QString lower;
        QString upper;
        if (!scaleSection || IsBlank(sv) || !SplitBounds(sv, lower, upper))
            return;
        scaleBounds.lower = EvaluateBoundExpression(lower, kPrecisionMaxWord, precisionBounds.upper,
                                                    kPrecisionWord, precision);
        scaleBounds.upper = EvaluateBoundExpression(upper, kPrecisionMaxWord, precisionBounds.upper,
                                                    kPrecisionWord, precision);
        if (scale < scaleBounds.lower)
            scale = scaleBounds.lower;
        if (scale > scaleBounds.upper)
            scale = scaleBounds.upper;
    };

    // Precision first unless its bounds depend on the scale's: then the scale's bounds
    // must be known before the precision's are evaluated.
    bool precisionFirst = false;
    QString lower;
    QString upper;
    // Without usable precision bounds the flag stays false; precisionStep then does nothing, so
    // the scale is fitted against the precision as given.
    if (!IsBlank(pv) && SplitBounds(pv, lower, upper))
        precisionFirst = !scaleSection || IsBlank(sv) || (IsBoundInteger(lower) && IsBoundInteger(upper));
    // Precision "1,38" with scale "0,PrecisionMax" goes precision first: (50,45) becomes precision
    // 38, then scale 38. The other order would take PrecisionMax as 0 and cut the scale to 0.
    // Precision "Scope,38" with scale "0,30" goes scale first: precision 5 and scale 40 become
    // scale 30, then precision 30.
    if (precisionFirst) {
        precisionStep();
        scaleStep();
    } else {
        scaleStep();
        precisionStep();
    }
}

IShowProcess* TDBConvertManager::ProgressDisplay(ITitled* owner, std::unique_ptr<TFrameModule> module,
                                                 std::unique_ptr<IUIFrame>& step,
                                                 ITitled* stepOwnerObject)
{
    // Ownership of the module passes to the request; the caller's pointer is empty afterwards.
    TProgressDisplayAnswer answer = RequestProgressDisplay(owner, std::move(module), stepOwnerObject);
    // Assigned in every case, so a step the caller still held in this variable is destroyed.
    step = std::move(answer.Step);
    return answer.Display;
}

void InstallDBConvertManager()
{
    // The manager is built when the factory is called, not here, so the main data module is first
    // asked for at that time.
    SetConvertManagerFactory([] { return std::make_unique<TDBConvertManager>(); });
}

// ---------------------------------------------------------------- column types

QString ColumnSizePart(const IDBConvertManager& mapping, int destKind, const IFieldMetadata& field)
{
    const QString typeName = field.GetTypeName();
    const int length = field.GetLength();
    const int precision = field.GetPrecision();
    const int scale = field.GetScale();
    const auto one = [](int value) { return QStringLiteral("(%1)").arg(value); };
    const auto two = [](int a, int b) { return QStringLiteral("(%1,%2)").arg(a).arg(b); };

    // The form is looked up by the column's own type name, so the field must already carry its
    // destination type.
    switch (mapping.SizeForm(destKind, typeName)) {
    case kSizeFormLength:
        return length >= 0 ? one(length) : QString();
    case kSizeFormInteger:
        return precision >= 0 ? one(precision) : QString();
    case kSizeFormScope:
        // A floating-point column has no scale; "(p,-1)" is no type.
        return precision >= 0 && scale >= 0 ? two(precision, scale) : QString();
    case kSizeFormAutoDetect: {
        int fittedPrecision = precision;
        int fittedScale = scale;
        mapping.FitPrecisionScale(destKind, typeName, fittedScale, fittedPrecision);
        // The tests use the column's own values, not the fitted ones: fitting can raise -1 to a
        // lower bound, which would make an unknown size look like a real one.
        if (precision < 0)
            return length >= 0 ? one(length) : QString();
        // Without a scale the column holds fractions of unknown size (a floating-point
        // source): the unconstrained type keeps them, "(p)" would round them to integers.
        if (scale < 0)
            return QString();
        return two(fittedPrecision, fittedScale);
    }
    default:
        return QString();
    }
}

QString ColumnTypeText(const IDBConvertManager& mapping, int destKind, const IFieldMetadata& field)
{
    return field.GetTypeName() + ColumnSizePart(mapping, destKind, field);
}

// Reads the base word, then a single number in parentheses, then the words behind them.
// "decimal(10,2) unsigned" gives Base "decimal" and Unsigned, but Size stays -1 because "10,2" is
// not one integer.
TMySQLColumnType ParseMySQLColumnType(const QString& columnType)
{
    TMySQLColumnType parsed;
    const QString text = columnType.trimmed().toLower();
    // The base ends at the first character that is no letter, digit or underscore, usually "(" or
    // a blank.
    qsizetype end = 0;
    while (end < text.size() && (text.at(end).isLetterOrNumber() || text.at(end) == u'_'))
        ++end;
    parsed.Base = text.left(end);
    parsed.Members = parsed.Base == u"enum" || parsed.Base == u"set";
    if (parsed.Members)
        return parsed; // the rest is the member list, whatever words it holds
    const qsizetype open = text.indexOf(u'(', end);
    const qsizetype close = open >= 0 ? text.indexOf(u')', open) : -1;
    if (open >= 0 && close > open) {
        bool ok = false;
        const int number = text.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
        if (ok)
            parsed.Size = number;
    }
    // Without a pair of parentheses the words start right behind the base, so "double unsigned" is
    // recognised too. Whole words are compared, and their order does not matter.
    const QStringList words = text.mid(close > open ? close + 1 : end).split(u' ', Qt::SkipEmptyParts);
    parsed.Unsigned = words.contains(QStringLiteral("unsigned"));
    return parsed;
}

namespace {

// Database kinds travel as int through these functions; the codes are cast once here for the
// comparisons below.
constexpr int kMySQLKindCode = int(TDBKind::MySQL);
constexpr int kOracleKindCode = int(TDBKind::Oracle);
constexpr int kPostgreSQLKindCode = int(TDBKind::PostgreSQL);
// The decimal digits of 2^64 - 1, the largest BIGINT UNSIGNED and BIT(64) value.
constexpr int kUnsigned64Digits = 20;
// The fraction digits a date-time value keeps on its way (QDateTime holds milliseconds).
constexpr int kKeptFractionDigits = 3;

// The types whose number in parentheses counts fraction digits. "date" is left out because it has
// no time part.
bool IsTemporalWithFraction(const TMySQLColumnType& type)
{
    return type.Base == u"datetime" || type.Base == u"timestamp" || type.Base == u"time";
}

// What the destination column loses of a MySQL source column's values or rules; empty
// when it holds them all.
QString MySQLLossNote(const TMySQLColumnType& type, int destKind, int precision, bool unreadableMembers)
{
    QStringList notes;
    // datetime(6) is noted; datetime(3), and datetime without a number (Size -1), are not. This
    // stands before the branch on the destination because the limit lies in the transport and
    // applies to MySQL destinations as well.
    if (IsTemporalWithFraction(type) && type.Size > kKeptFractionDigits)
        notes << QStringLiteral("fraction digits beyond milliseconds are cut (the source keeps %1)")
                     .arg(type.Size);
    // A MySQL destination can take the source's full column type, so the losses below do not arise
    // there and the function returns early.
    if (destKind == kMySQLKindCode) {
        if (unreadableMembers)
            notes << QStringLiteral("the catalogue shows a member's 4-byte characters as \"?\", "
                                    "the member list is not kept, any text fits");
        return notes.join(QStringLiteral("; "));
    }
    // MySQL reads "bit" without a width as bit(1), hence the 1 when no size was parsed.
    if (type.Base == u"bit")
        notes << QStringLiteral("the bits are stored as a number, the width bit(%1) is not kept")
                     .arg(type.Size > 0 ? type.Size : 1);
    if (type.Members)
        notes << QStringLiteral("the member list is not kept, any text fits");
    if (type.Base == u"time" && destKind == kPostgreSQLKindCode)
        notes << QStringLiteral("durations outside 00:00:00 to 23:59:59.999 do not fit TIME, "
                                "such rows are recorded as errors");
    if (destKind == kOracleKindCode) {
        if (type.Base == u"decimal" && precision > 38)
            notes << QStringLiteral("NUMBER holds 38 digits, values with more integer digits "
                                    "are recorded as errors");
        // Adds to the milliseconds note instead of replacing it: datetime(6) into Oracle carries
        // both, joined by "; ".
        if (IsTemporalWithFraction(type) && type.Size > 0)
            notes << QStringLiteral("DATE holds whole seconds, the fraction is cut");
        if (type.Base == u"time")
            notes << QStringLiteral("a time becomes a DATE on the day the reader gives it");
    }
    return notes.join(QStringLiteral("; "));
}

} // namespace

std::unique_ptr<TFieldMetadata> DestColumnFromSource(const IDBConvertManager& mapping,
                                                     const QString& destName,
                                                     const IFieldMetadata& source,
                                                     TFieldType sourceType, int sourceKind,
                                                     int destKind)
{
    TFieldType type = sourceType;
    int precision = source.GetPrecision();
    int scale = source.GetScale();
    const QString nativeType = source.GetNativeType();
    // All MySQL refinements hang on this flag. Without the full column type, a MySQL source is
    // treated like any other kind.
    const bool mysqlSource = sourceKind == kMySQLKindCode && !nativeType.isEmpty();
    TMySQLColumnType parsed;
    if (mysqlSource) {
        parsed = ParseMySQLColumnType(nativeType);
        // Values up to 2^64 - 1 fit no signed 64-bit column: an exact decimal of 20
        // digits holds them on every other kind.
        if (destKind != kMySQLKindCode
            && ((parsed.Base == u"bigint" && parsed.Unsigned) || (parsed.Base == u"bit" && parsed.Size == 64))) {
            // Only the local copies change; the source field stays as it is. The scale becomes 0,
            // not -1, because ColumnSizePart omits the size of a "scope" or "AutoDetect" type
            // whose scale is unknown. BIT(63) and narrower keep their field type, since their
            // values fit a signed 64-bit integer.
            type = TFieldType::ftFMTBcd;
            precision = kUnsigned64Digits;
            scale = 0;
        }
    }

    // Must follow the block above, so that the mapping sees the replaced field type.
    QString typeName = sourceKind == destKind ? source.GetTypeName() : mapping.MapFieldType(destKind, type);
    auto dest = std::make_unique<TFieldMetadata>(destName, typeName, source.GetNotNull(), precision,
                                                 source.GetLength(), scale);
    // MariaDB's catalogue shows every 4-byte character of an enum or set member as "?"
    // (its metadata is utf8mb3): such a member list cannot be re-created, the column
    // becomes the text column its field type maps to and keeps every value.
    const bool unreadableMembers = mysqlSource && parsed.Members && nativeType.contains(u'?');
    // Must be tested before the next branch, which would otherwise put the unreadable member list
    // into the type name. The field type is still the caller's here, since the decimal replacement
    // is skipped for MySQL destinations.
    if (unreadableMembers && destKind == kMySQLKindCode) {
        dest->SetTypeName(mapping.MapFieldType(destKind, type));
    } else if (mysqlSource && destKind == kMySQLKindCode) {
        // The type name and the catalogue's sizes do not carry unsigned, the width of
        // bit(n), the fraction digits of datetime(n) or the members of enum and set:
        // the source's full column type does. A type that the name and sizes spell out
        // exactly (varchar(50)) keeps its name, so that widening it still works.
        if (ColumnTypeText(mapping, destKind, *dest).compare(nativeType, Qt::CaseInsensitive) != 0) {
            // The full type already contains its size. With precision, length and scale all at -1,
            // every size form in ColumnSizePart yields an empty part, so nothing is appended:
            // "datetime(6)" stays "datetime(6)".
            dest->SetTypeName(nativeType);
            dest->SetPrecision(-1);
            dest->SetLength(-1);
            dest->SetScale(-1);
        }
    }
    // Runs last because the note quotes the final destination type, including any change made
    // above.
    if (mysqlSource) {
        const QString loss = MySQLLossNote(parsed, destKind, source.GetPrecision(), unreadableMembers);
        // All four texts go into one arg call, which fills the places in a single pass; a "%1"
        // inside a column name or an enum member is therefore not taken for a place.
        if (!loss.isEmpty())
            dest->SetLossNote(QStringLiteral("column \"%1\" (%2) becomes %3: %4")
                                  .arg(destName, nativeType, ColumnTypeText(mapping, destKind, *dest), loss));
    }
    return dest;
}

// ---------------------------------------------------------------- built-in table lookups

LineList MergedSections(const TStoreModule& tables, const QString& storeName, int dbKind)
{
    LineList merged;
    const TQxStringsComponet* store = tables.FindStore(storeName);
    if (!store)
        return merged;
    // Without a "Default" section the result holds just the kind's own lines.
    if (const LineList* defaults = store->FindSection(kDefaultSection))
        merged.assign(*defaults);
    const QString kind = DBKindName(dbKind);
    const LineList* own = kind.isEmpty() ? nullptr : store->FindSection(kind);
    if (!own)
        return merged;
    // Lines without "=" are skipped, as they have no name to set.
    for (qsizetype i = 0; i < own->count(); ++i) {
        if (!own->at(i).contains(u'='))
            continue;
        merged.setValue(own->nameAt(i), own->valueAt(i));
    }
    return merged;
}

LineList MergedFieldMapping(int dbKind)
{
    return MergedSections(MainDataModule(), kFieldMappingStore, dbKind);
}

LineList MergedSizeForms(int dbKind)
{
    return MergedSections(MainDataModule(), kSizeFormStore, dbKind);
}

QString SectionStatement(const TStoreModule& tables, const QString& storeName,
                         const QString& section)
{
    const TQxStringsComponet* store = tables.FindStore(storeName);
    // A missing store, a missing section and an empty section name all give an empty text, which
    // KindStatement takes as its sign to fall back.
    const LineList* lines = section.isEmpty() ? nullptr : FindSectionOf(store, section);
    return lines ? lines->lines().join(QStringLiteral("\r\n")) : QString();
}

QString KindOnlyStatement(const TStoreModule& tables, const QString& storeName, int dbKind)
{
    return SectionStatement(tables, storeName, DBKindName(dbKind));
}

QString KindStatement(const TStoreModule& tables, const QString& storeName, int dbKind,
                      bool* fromDefault)
{
    const QString own = KindOnlyStatement(tables, storeName, dbKind);
    // A section that exists but holds only blanks counts as missing.
    const bool useDefault = IsBlank(own);
    // Set before the default is read, so it is true even when the "Default" section is missing and
    // the answer is empty.
    if (fromDefault)
        *fromDefault = useDefault;
    return useDefault ? SectionStatement(tables, storeName, kDefaultSection) : own;
}

} // namespace kelvane
