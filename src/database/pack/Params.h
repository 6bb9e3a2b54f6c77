// The parameter model of the data-access layer: the named parameters a statement
// executes with, and the parser that finds the ":name" placeholders of an SQL text.
//
// A TParam holds one value in the form its data type prescribes (see TParam below);
// exact decimals are kept as decimal text, never as a double. TParams is an ordered
// list that owns its parameters; names are unique and compared ignoring case. The
// parser also rewrites the placeholders into the marker form of a provider ("?",
// "$1", ":name"), so every provider binds the same list. Parameters are plain values
// used by one thread at a time.
#pragma once

#include "data/FieldTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvane::pack {

enum class TParamDirection : uint8_t {
    pdInput = 0,
    pdOutput = 1,
    pdInputOutput = 2,
    pdResult = 3,
};

// One statement parameter. The value is held by data type:
//   text types (ftString, ftWideString, ftFixedChar, ftFixedWideChar, ftGuid, ftMemo,
//     ftWideMemo, ftFmtMemo, ftOraClob)                          QString
//   ftSmallint, ftInteger, ftWord, ftAutoInc, ftShortint, ftByte  int
//   ftLargeint, ftLongWord                                        qint64
//   ftFloat, ftCurrency, ftExtended                               double
//   ftBCD, ftFMTBcd                                               QString, decimal text
//   ftBoolean                                                     bool
//   ftDate, ftTime, ftDateTime, ftTimeStamp, ftOraTimeStamp       QDateTime
//   binary types (ftBytes, ftVarBytes, ftBlob, ftGraphic,
//     ftTypedBinary, ftOraBlob)                                   QByteArray
// Date-time values are naive: providers send their date() and time() parts and ignore
// the timeSpec(). A time-only value lies on 1899-12-30, the day of date-time 0.
// The LOB type asks the provider to bind the value as a large object (Oracle temporary
// LOB); it is ftUnknown, ftOraBlob or ftOraClob.
class TParam {
public:
    TParam() = default;
    explicit TParam(QString name, TParamDirection direction = TParamDirection::pdInput)
        : m_name(std::move(name)), m_direction(direction)
    {
    }

    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    TParamDirection Direction() const { return m_direction; }
    void SetDirection(TParamDirection direction) { m_direction = direction; }
    TFieldType DataType() const { return m_dataType; }
    // Changes the data type and clears the value (the parameter becomes NULL).
    void SetDataType(TFieldType type);
    TFieldType LobType() const { return m_lobType; }
    // Raises EKelvaneError for any type but ftUnknown, ftOraBlob and ftOraClob.
    void SetLobType(TFieldType type);
    // Buffer size for output values (characters or bytes); 0 lets the provider choose.
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }

    bool IsNull() const { return m_null; }
    // The stored value (an invalid QVariant when NULL).
    const QVariant& Value() const { return m_value; }

    // NULL, keeping the data type.
    void Clear();
    void SetAsString(const QString& value);
    void SetAsWideString(const QString& value);
    void SetAsInteger(int value);
    void SetAsLargeInt(qint64 value);
    // ftLargeint holding an unsigned value (MySQL's BIGINT UNSIGNED up to 2^64 - 1).
    // AsLargeInt refuses one above 2^63 - 1 with EKelvaneError naming the parameter;
    // AsString and AsBCD give its digits; the MySQL provider sends it as unsigned.
    void SetAsLargeUInt(quint64 value);
    void SetAsFloat(double value);
    // `text` is a decimal number: optional sign, digits with an optional point, an
    // optional exponent; blanks around it are dropped. Anything else raises
    // EKelvaneError naming the parameter.
    void SetAsBCD(const QString& text);
    void SetAsFMTBCD(const QString& text);
    void SetAsDateTime(const QDateTime& value);
    void SetAsDate(const QDate& value);
    // ftDate keeping the time of day of `value`.
    void SetAsDate(const QDateTime& value);
    void SetAsTime(const QTime& value);
    // ftTime whose value is its distance from date-time 0 (1899-12-30 00:00), so times
    // below zero or beyond one day (MySQL TIME, -838:59:59 to 838:59:59) can be bound.
    void SetAsTime(const QDateTime& value);
    void SetAsBoolean(bool value);
    void SetAsBytes(const QByteArray& value);
    void SetAsMemo(const QString& value);
    void SetAsWideMemo(const QString& value);
    void SetAsBlob(const QByteArray& value);

    // Typed reads for the providers; NULL reads as empty text, 0, false, an invalid
    // date-time or empty bytes. AsBCD gives the decimal text of a BCD value and the
    // shortest exact text of other numbers.
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    QString AsBCD() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;

private:
    void setValue(TFieldType type, QVariant value);

    QString m_name;
    TParamDirection m_direction = TParamDirection::pdInput;
    TFieldType m_dataType = TFieldType::ftUnknown;
    TFieldType m_lobType = TFieldType::ftUnknown;
    int m_size = 0;
    bool m_null = true;
    QVariant m_value;
};

// The class of values a field type holds, as every provider binds them: texts, whole
// numbers (by width), floating-point numbers, exact decimals, booleans, dates, times of
// day, date-times, binary data; None for the types without a fixed class (ftUnknown,
// ftVariant: those go by the value they hold).
enum class TValueClass { Text, Int32, Int64, Real, Decimal, Boolean, Date, Time, DateTime, Binary, None };
TValueClass ValueClassOf(TFieldType type);

// True for the data types whose value the providers send as large objects.
bool IsLobFieldType(TFieldType type);
// The canonical decimal text of `text` ("+01.50" -> "1.50", " -0 " -> "0"), or a null
// QString when `text` is no decimal number.
QString NormalizeDecimalText(const QString& text);

// Lexical rules that differ by server when placeholders are looked for.
struct TSQLParseOptions {
    // '...' strings may escape a quote as \' (MySQL without NO_BACKSLASH_ESCAPES).
    bool BackslashEscapes = false;
    // "#" starts a comment to the end of the line (MySQL).
    bool HashComments = false;
    // $tag$...$tag$ bodies are quoted text (PostgreSQL).
    bool DollarQuotes = false;
};

// The text that replaces one placeholder: the parameter's name, its position in the
// parameter list and the number of the placeholder in the text (both from 0).
using TParamMarker =
    std::function<QString(const QString& name, int paramIndex, int occurrence)>;

struct TParsedSQL {
    QString SQL;              // the text with every placeholder replaced by its marker
    QStringList Names;        // the parameter names in order of first appearance
    std::vector<int> Occurrences; // for every placeholder in the text: its index in Names
};

// Finds the ":name" placeholders of `sql`. Text in '...' (with '' doubling), names in
// "..." and `...`, "--" line comments and /* */ comments are skipped, as is "::" (a
// PostgreSQL cast). A name is a run of letters, digits, "_", "$" and "#"; a colon
// followed by anything else is kept as it is. A name that occurs twice (ignoring case)
// is one parameter. Without a marker the SQL is returned unchanged.
TParsedSQL ParseSQLParams(const QString& sql, const TParamMarker& marker = {},
                          const TSQLParseOptions& options = {});

// The ordered parameter list of a statement; it owns its parameters, and a parameter
// keeps its address while it is in the list. Copies are deep.
class TParams {
public:
    TParams() = default;
    TParams(const TParams& other);
    TParams& operator=(const TParams& other);
    TParams(TParams&&) noexcept = default;
    TParams& operator=(TParams&&) noexcept = default;
    ~TParams() = default;

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // Raises EListError for an index outside the list.
    TParam& At(int index);
    const TParam& At(int index) const;
    TParam& operator[](int index) { return At(index); }
    const TParam& operator[](int index) const { return At(index); }

    // Appends a parameter; raises EKelvaneError when the name is already in the list.
    TParam& Add(const QString& name, TParamDirection direction = TParamDirection::pdInput);
    int IndexOf(const QString& name) const;
    TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    // Raises EKelvaneError 'Parameter["name"] not found!' when there is none.
    TParam& ParamByName(const QString& name);
    const TParam& ParamByName(const QString& name) const;
    void Remove(int index);
    void Clear() { m_items.clear(); }

    // Replaces the list by the placeholders of `sql`, in order of appearance. A
    // parameter that was in the list under the same name keeps its direction, type and
    // value, so values set before a statement's text is assigned are not lost.
    void ParseSQL(const QString& sql, const TSQLParseOptions& options = {});
    // Copies direction, type, LOB type, size and value from the parameters of `source`
    // with the same names; the others are left as they are.
    void AssignValues(const TParams& source);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

// The value of a time parameter set by SetAsTime(QDateTime) that lies outside the day of
// date-time 0 (a MySQL TIME below zero or beyond one day), as its signed duration from
// date-time 0: "[-]HH:MM:SS.zzz" with as many hour digits as it needs ("-838:59:59.000",
// "25:00:00.000"). Empty for a value on that day, which is a plain time of day.
QString TimeDurationText(const QDateTime& value);

// A new parameter list holding one input parameter for every placeholder of `sql`, in
// order of appearance (the parser a connection's ParseParams answers with).
std::unique_ptr<TParams> ParseParams(const QString& sql, const TSQLParseOptions& options = {});

} // namespace kelvane::pack
