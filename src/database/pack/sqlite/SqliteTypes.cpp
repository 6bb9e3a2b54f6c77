#include "SqliteTypes.h"

#include <QRegularExpression>

namespace kelvane::pack::sqlite {

namespace {

enum class NameMatch : uint8_t { Exact, Prefix, Contains };

// Which numbers of the parentheses mean what.
enum class SizeForm : uint8_t {
    None,           // sizes ignored
    Length,         // (n): characters or bytes
    PrecisionScale, // (p) or (p,s)
    ExactDecimal,   // (p) or (p,s); (p) means scale 0
    FractionDigits, // (n): digits of the fraction of a second
};

// A text column's type depends on whether the declaration gives a length.
constexpr TFieldType kTextFamily = TFieldType::ftUnknown;

struct DeclaredTypeRule {
    const char* text; // upper case
    NameMatch match;
    TFieldType type;  // kTextFamily: ftWideString with a length, else ftWideMemo
    SizeForm sizes;
};

// The declared type -> TFieldType table. Matched against the upper-cased type name (the
// parentheses removed); the first rule that matches wins. The first block names types
// that SQLite files under NUMERIC affinity but that mean more to a reader (booleans,
// dates, exact decimals); from "INT" on the rules follow SQLite's own affinity order, so
// "POINT" is an integer exactly as SQLite treats it. A prefix rule keeps names such as
// "DECIMAL_TEXT(38,10)" exact decimals: their "TEXT" gives them TEXT affinity, so SQLite
// stores every digit, where plain DECIMAL keeps only 15 significant digits of a longer
// value (it is converted to REAL).
const DeclaredTypeRule kDeclaredTypeRules[] = {
    {"BOOLEAN", NameMatch::Exact, TFieldType::ftBoolean, SizeForm::None},
    {"BOOL", NameMatch::Exact, TFieldType::ftBoolean, SizeForm::None},
    {"DATETIME", NameMatch::Prefix, TFieldType::ftDateTime, SizeForm::FractionDigits},
    {"TIMESTAMP", NameMatch::Prefix, TFieldType::ftDateTime, SizeForm::FractionDigits},
    {"SMALLDATETIME", NameMatch::Exact, TFieldType::ftDateTime, SizeForm::None},
    {"DATE", NameMatch::Exact, TFieldType::ftDate, SizeForm::None},
    {"TIME", NameMatch::Exact, TFieldType::ftTime, SizeForm::FractionDigits},
    {"TIME ", NameMatch::Prefix, TFieldType::ftTime, SizeForm::FractionDigits},
    {"DECIMAL", NameMatch::Prefix, TFieldType::ftFMTBcd, SizeForm::ExactDecimal},
    {"NUMERIC", NameMatch::Prefix, TFieldType::ftFMTBcd, SizeForm::ExactDecimal},
    {"NUMBER", NameMatch::Prefix, TFieldType::ftFMTBcd, SizeForm::ExactDecimal},
    {"DEC", NameMatch::Exact, TFieldType::ftFMTBcd, SizeForm::ExactDecimal},
    {"MONEY", NameMatch::Exact, TFieldType::ftFMTBcd, SizeForm::ExactDecimal},
    {"INT", NameMatch::Contains, TFieldType::ftLargeint, SizeForm::PrecisionScale},
    {"CHAR", NameMatch::Contains, kTextFamily, SizeForm::Length},
    {"CLOB", NameMatch::Contains, kTextFamily, SizeForm::Length},
    {"TEXT", NameMatch::Contains, kTextFamily, SizeForm::Length},
    {"BLOB", NameMatch::Contains, TFieldType::ftBlob, SizeForm::Length},
    {"BINARY", NameMatch::Contains, TFieldType::ftBlob, SizeForm::Length},
    {"BYTEA", NameMatch::Exact, TFieldType::ftBlob, SizeForm::Length},
    {"REAL", NameMatch::Contains, TFieldType::ftFloat, SizeForm::PrecisionScale},
    {"FLOA", NameMatch::Contains, TFieldType::ftFloat, SizeForm::PrecisionScale},
    {"DOUB", NameMatch::Contains, TFieldType::ftFloat, SizeForm::PrecisionScale},
};

// Any other name (JSON, UUID, ENUM, ...) has NUMERIC affinity and no meaning SQLite
// knows of: it is read as text, with numbers delivered as numbers.
constexpr TFieldType kOtherType = TFieldType::ftWideMemo;

bool Matches(const QString& name, const DeclaredTypeRule& rule)
{
    const QLatin1StringView text(rule.text);
    switch (rule.match) {
    case NameMatch::Exact:
        return name == text;
    case NameMatch::Prefix:
        return name.startsWith(text);
    case NameMatch::Contains:
        return name.contains(text);
    }
    return false;
}

} // namespace

SqliteAffinity AffinityOfDeclaredType(const QString& declared)
{
    const QString upper = declared.toUpper();
    if (upper.contains(u"INT"))
        return SqliteAffinity::Integer;
    if (upper.contains(u"CHAR") || upper.contains(u"CLOB") || upper.contains(u"TEXT"))
        return SqliteAffinity::Text;
    if (upper.contains(u"BLOB") || upper.trimmed().isEmpty())
        return SqliteAffinity::Blob;
    if (upper.contains(u"REAL") || upper.contains(u"FLOA") || upper.contains(u"DOUB"))
        return SqliteAffinity::Real;
    return SqliteAffinity::Numeric;
}

SqliteDeclaredType ParseDeclaredType(const QString& declared)
{
    SqliteDeclaredType result;
    QString name = declared;
    const qsizetype open = declared.indexOf(u'(');
    if (open >= 0) {
        const qsizetype close = declared.indexOf(u')', open + 1);
        const QString inside = declared.mid(open + 1, close < 0 ? -1 : close - open - 1);
        const QStringList numbers = inside.split(u',');
        bool ok = false;
        if (!numbers.isEmpty()) {
            const int first = numbers.at(0).trimmed().toInt(&ok);
            if (ok && first >= 0)
                result.First = first;
        }
        if (numbers.size() > 1) {
            const int second = numbers.at(1).trimmed().toInt(&ok);
            if (ok)
                result.Second = second;
        }
        name = declared.left(open) + u' '
               + (close < 0 ? QString() : declared.mid(close + 1));
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    result.Name = name.replace(blanks, QStringLiteral(" ")).trimmed();
    return result;
}

SqliteColumnShape ShapeOfDeclaredType(const QString& declared)
{
    SqliteColumnShape shape;
    const SqliteDeclaredType parsed = ParseDeclaredType(declared);
    const QString name = parsed.Name.toUpper();
    if (name.isEmpty())
        return shape;

    const DeclaredTypeRule* rule = nullptr;
    for (const DeclaredTypeRule& candidate : kDeclaredTypeRules)
        if (Matches(name, candidate)) {
            rule = &candidate;
            break;
        }
    if (!rule) {
        shape.DataType = kOtherType;
        return shape;
    }

    shape.DataType = rule->type;
    switch (rule->sizes) {
    case SizeForm::None:
        break;
    case SizeForm::Length:
        if (parsed.First >= 0) {
            shape.Size = parsed.First;
            shape.DataLength = parsed.First;
        }
        break;
    case SizeForm::PrecisionScale:
    case SizeForm::ExactDecimal:
        if (parsed.First >= 0) {
            shape.Precision = parsed.First;
            shape.DataPrecision = parsed.First;
            if (parsed.Second >= 0) {
                shape.Scale = parsed.Second;
                shape.DataScale = parsed.Second;
            } else if (rule->sizes == SizeForm::ExactDecimal) {
                shape.DataScale = 0;
            }
        }
        break;
    case SizeForm::FractionDigits:
        if (parsed.First >= 0) {
            shape.Scale = parsed.First;
            shape.DataScale = parsed.First;
        }
        break;
    }
    if (rule->type == kTextFamily)
        shape.DataType = parsed.First > 0 ? TFieldType::ftWideString : TFieldType::ftWideMemo;
    return shape;
}

TFieldType FieldTypeOfStorageClass(int storageClass)
{
    switch (storageClass) {
    case kStorageInteger:
        return TFieldType::ftLargeint;
    case kStorageFloat:
        return TFieldType::ftFloat;
    case kStorageBlob:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftWideMemo;
    }
}

} // namespace kelvane::pack::sqlite
