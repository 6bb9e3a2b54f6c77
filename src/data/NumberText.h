// Exact decimal numbers in parts (sign, digit string, power of ten) and the text forms
// built on them: the scanner of decimal texts, the shortest exact digits of a double
// and the general float format. The BCD record and the extended float convert through
// these parts, so every numeric text of the records follows one set of rules.
// Stateless; any thread.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

namespace kelvane {

// value = (Negative ? -1 : 1) * Digits * 10^Exponent. Digits holds ASCII '0'..'9'
// without leading zeros; it is empty for zero. Trailing zeros are kept (a decimal text
// "1.50" keeps its scale: digits "150", exponent -2).
struct TDecimalParts {
    bool Negative = false;
    QVarLengthArray<char, 72> Digits;
    int Exponent = 0;

    bool IsZero() const { return Digits.isEmpty(); }
    // Removes trailing zeros (raising the exponent accordingly).
    void StripTrailingZeros();
};

// The symbols of a number text.
struct TNumberSymbols {
    QChar DecimalPoint = u'.';
    QChar NegativeSign = u'-'; // accepted besides '-'
    QChar PositiveSign = u'+'; // accepted besides '+'
};

// Scans [sign] digits [point digits] [e|E [sign] digits] exactly (no blanks, no group
// separators, at least one mantissa digit). With allowExponent false the exponent part
// is refused. False when the text is not such a number.
bool ScanDecimal(QStringView text, const TNumberSymbols& symbols, bool allowExponent,
                 TDecimalParts& parts);

// The shortest digits that read back as exactly `value` (finite values only).
TDecimalParts DoubleToDecimalParts(double value);
// The double nearest to the parts (ties to even). False when the magnitude is beyond
// the double range; a value below the smallest subnormal gives a signed zero.
bool DecimalPartsToDouble(const TDecimalParts& parts, double& value);

// General float format: fixed notation while the value has at most 15 digits before
// the point and is at least 0.00001 in magnitude, else d.dddE[-]x; the digits are those
// of the parts (trailing zeros dropped). "-" for negative values.
QString FormatGeneral(const TDecimalParts& parts, QChar decimalPoint);
// FormatGeneral of the shortest digits; "NAN", "INF" and "-INF" for the special values.
QString FormatFloat(double value, QChar decimalPoint);

} // namespace kelvane
