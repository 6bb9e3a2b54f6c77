/*
 * Converts numbers between text, double and a decimal form made of sign, digit string and power of
 * ten. The parts come from scanning a text or from the to_chars output of a double; they go on to
 * a double through from_chars or to general-format text. Rounding to binary happens in the step
 * from parts to double, while scanning and formatting work on the digits alone. The sign of a zero
 * is carried along, so minus zero stays distinct.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kelvane {

namespace {

// QChar::isDigit would also accept digits of other scripts, which the cast to char and the
// subtraction of '0' in ScanDecimal cannot handle.
bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Exponents beyond this only decide between overflow and underflow.
constexpr int kExponentClamp = 100000000;

} // namespace

void TDecimalParts::StripTrailingZeros()
{
    qsizetype n = Digits.size();
    while (n > 0 && Digits[n - 1] == '0')
        --n;
    if (n == 0) {
        Digits.clear();
        return;
    }
    // The old size is needed here, so the exponent moves before the resize: "1500" with exponent
    // -2 becomes "15" with exponent 0.
    Exponent += int(Digits.size() - n);
    Digits.resize(n);
}

bool ScanDecimal(QStringView text, const TNumberSymbols& symbols, bool allowExponent,
                 TDecimalParts& parts)
{
    parts = TDecimalParts();
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'-' || text[i] == symbols.NegativeSign)) {
        parts.Negative = true;
        ++i;
    } else if (i < n && (text[i] == u'+' || text[i] == symbols.PositiveSign)) {
        ++i;
    }
    int mantissaDigits = 0;
    int fractionDigits = 0;
    bool seenPoint = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (IsAsciiDigit(c)) {
            ++mantissaDigits;
            if (seenPoint)
                ++fractionDigits;
            // Leading zeros are not stored but still count as mantissa and fraction digits:
            // "0.050" gives digits "50" and three fraction digits, hence exponent -3.
            if (c != u'0' || !parts.Digits.isEmpty())
                parts.Digits.append(char(c.unicode()));
        } else if (c == symbols.DecimalPoint && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0)
        return false;
    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        if (!allowExponent)
            return false;
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'-' || text[i] == symbols.NegativeSign)) {
            negativeExponent = true;
            ++i;
        } else if (i < n && (text[i] == u'+' || text[i] == symbols.PositiveSign)) {
            ++i;
        }
        int exponentDigits = 0;
        for (; i < n && IsAsciiDigit(text[i]); ++i) {
            ++exponentDigits;
            // Once the clamp is reached, further digits are consumed without being added, which
            // keeps the value below 1000000000 and still lets a long exponent reach the end of the
            // text.
            if (exponent < kExponentClamp)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (exponentDigits == 0)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return false;
    // "1.50e3" has two fraction digits, so 3 becomes 1 and the parts read 150 * 10^1.
    exponent -= fractionDigits;
    if (exponent > kExponentClamp)
        exponent = kExponentClamp;
    if (exponent < -kExponentClamp)
        exponent = -kExponentClamp;
    parts.Exponent = int(exponent);
    return true;
}

TDecimalParts DoubleToDecimalParts(double value)
{
    TDecimalParts parts;
    // A finite double in shortest scientific form needs at most 24 characters, so the result's
    // error code is not examined.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* p = buffer;
    const char* end = result.ptr;
    if (p < end && *p == '-') {
        parts.Negative = true;
        ++p;
    }
    int digitCount = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p == '.')
            continue;
        ++digitCount;
        if (*p != '0' || !parts.Digits.isEmpty())
            parts.Digits.append(*p);
    }
    int exponent = 0;
    if (p < end && *p == 'e') {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        for (; p < end; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (negative)
            exponent = -exponent;
    }
    // Moving the point behind the last digit lowers the exponent by the number of digits after it:
    // 12.5 prints as "1.25e+01", giving "125" and 1 - 2 = -1.
    parts.Exponent = exponent - (digitCount - 1);
    parts.StripTrailingZeros();
    return parts;
}

bool DecimalPartsToDouble(const TDecimalParts& parts, double& value)
{
    if (parts.IsZero()) {
        value = parts.Negative ? -0.0 : 0.0;
        return true;
    }
    // With no leading zero in Digits the absolute value is at least 10^(magnitude-1) and below
    // 10^magnitude. The largest double has magnitude 309 and the smallest subnormal -323, so the
    // two limits settle the clear cases and from_chars decides near the edges.
    const long long magnitude = parts.Digits.size() + (long long)parts.Exponent;
    if (magnitude > 310)
        return false;
    if (magnitude < -330) {
        value = parts.Negative ? -0.0 : 0.0;
        return true;
    }
    QVarLengthArray<char, 96> text;
    if (parts.Negative)
        text.append('-');
    text.append(parts.Digits.constData(), parts.Digits.size());
    text.append('e');
    char exponent[16];
    const auto written = std::to_chars(exponent, exponent + sizeof exponent, parts.Exponent);
    text.append(exponent, written.ptr - exponent);
    double parsed = 0;
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), parsed);
    if (result.ec == std::errc::result_out_of_range) {
        // Below the smallest subnormal the nearest double is zero; above the range
        // there is none.
        if (magnitude < 0) {
            value = parts.Negative ? -0.0 : 0.0;
            return true;
        }
        return false;
    }
    if (result.ec != std::errc() || std::isinf(parsed))
        return false;
    value = parsed;
    return true;
}

QString FormatGeneral(const TDecimalParts& input, QChar decimalPoint)
{
    TDecimalParts parts = input;
    parts.StripTrailingZeros();
    if (parts.IsZero())
        return parts.Negative ? QStringLiteral("-0") : QStringLiteral("0");
    QString text;
    const int digitCount = int(parts.Digits.size());
    text.reserve(digitCount + 24);
    if (parts.Negative)
        text.append(u'-');
    // This is the power of ten of the first digit: "125" with exponent -1 gives 2 - 1 = 1, so two
    // digits precede the point in "12.5".
    const int scientificExponent = digitCount - 1 + parts.Exponent;
    if (scientificExponent >= -5 && scientificExponent <= 14) {
        if (scientificExponent >= 0) {
            const int integerDigits = scientificExponent + 1;
            for (int i = 0; i < integerDigits; ++i)
                text.append(i < digitCount ? QChar(parts.Digits[i]) : QChar(u'0'));
            if (digitCount > integerDigits) {
                text.append(decimalPoint);
                for (int i = integerDigits; i < digitCount; ++i)
                    text.append(QChar(parts.Digits[i]));
            }
        } else {
            text.append(u'0');
            text.append(decimalPoint);
            // "125" with exponent -5 has scientific exponent -3, so two zeros follow the point:
            // "0.00125".
            for (int i = 0; i < -scientificExponent - 1; ++i)
                text.append(u'0');
            for (int i = 0; i < digitCount; ++i)
                text.append(QChar(parts.Digits[i]));
        }
        return text;
    }
    text.append(QChar(parts.Digits[0]));
    if (digitCount > 1) {
        text.append(decimalPoint);
        for (int i = 1; i < digitCount; ++i)
            text.append(QChar(parts.Digits[i]));
    }
    text.append(u'E');
    text.append(QString::number(scientificExponent));
    return text;
}

QString FormatFloat(double value, QChar decimalPoint)
{
    // The digit conversion handles finite values, so NaN and the infinities leave here; the sign
    // of a NaN is dropped.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return FormatGeneral(DoubleToDecimalParts(value), decimalPoint);
}

} // namespace kelvane
