/*
 * Converts between the packed 34-byte decimal record and integers, floats and text. TDecimalParts,
 * a digit string with exponent and sign, is the hub: floats in both directions and integers on
 * their way in pass through it, while BcdToInt64 and BcdToText read the digits directly. Records
 * may come from raw bytes unchecked, so the functions that interpret one call IsValidBcd first and
 * report failure by false or empty text.
 */
#include "BcdValue.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelvane {

// Index 0 is the most significant digit: a first byte of 0x12 gives 1 for index 0 and 2 for index
// 1. The index is not checked and must be 0 to 63.
int TBcd::Digit(int index) const
{
    const quint8 pair = Fraction[index / 2];
    return index % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// Needs 34 readable bytes at any alignment. The content is not checked here; that is left to
// IsValidBcd.
TBcd TBcd::FromBytes(const char* bytes34)
{
    TBcd bcd;
    std::memcpy(&bcd, bytes34, sizeof bcd);
    return bcd;
}

// Compares the stored bytes, not the numbers: 1.5 and 1.50 are different records.
bool TBcd::operator==(const TBcd& other) const
{
    return std::memcmp(this, &other, sizeof(TBcd)) == 0;
}

bool IsValidBcd(const TBcd& bcd)
{
    // The precision limit comes first, as it keeps the digit loop inside the 32 bytes.
    if (bcd.Precision > TBcd::kMaxDigits || bcd.Places() > bcd.Precision)
        return false;
    for (int i = 0; i < bcd.Precision; ++i)
        if (bcd.Digit(i) > 9)
            return false;
    return true;
}

// `bcd` is left unchanged when the result is false. Digits "5" with exponent -3 have count 1 and
// places 3, so two zeros go in front and the record holds 0, 0, 5 with precision 3. Digits "12"
// with exponent 2 become 1200 with scale 0.
bool DecimalPartsToBcd(const TDecimalParts& parts, TBcd& bcd)
{
    // The digit sequence is: zeros the fraction lacks in front (0.005), the digits,
    // zeros a positive exponent stands for. Scale p = the digits after the point.
    qsizetype count = parts.Digits.size();
    const long long trailingZeros = parts.Exponent > 0 ? parts.Exponent : 0;
    long long places = parts.Exponent < 0 ? -(long long)parts.Exponent : 0;
    if (count == 0 && places == 0) {
        bcd = TBcd(); // zero: one digit 0, no sign
        return true;
    }
    auto total = [&] { return std::max<long long>(count, places) + trailingZeros; };
    // Trailing zeros of the fraction go only when the record cannot hold them.
    while (places > 0 && (places > TBcd::kMaxPlaces || total() > TBcd::kMaxDigits)) {
        // Only a zero may go, as dropping another digit would change the value. 65 digits with 10
        // places, ending in 0, become 64 digits with 9 places.
        if (count > 0 && parts.Digits[count - 1] != '0')
            break;
        if (count > 0)
            --count;
        --places;
    }
    if (places > TBcd::kMaxPlaces || total() > TBcd::kMaxDigits)
        return false;
    if (count == 0 && places == 0) {
        bcd = TBcd();
        return true;
    }

    bcd = TBcd();
    const int digitCount = int(total());
    const long long leadingZeros = places > count ? places - count : 0;
    bool nonZero = false;
    int position = 0;
    auto put = [&](int digit) {
        if (digit != 0)
            nonZero = true;
        quint8& pair = bcd.Fraction[position / 2];
        // An even position sets the high nibble and clears the low one; the next digit is then
        // added to it. With an odd number of digits the last low nibble stays 0.
        pair = position % 2 == 0 ? quint8(digit << 4) : quint8(pair | digit);
        ++position;
    };
    for (long long i = 0; i < leadingZeros; ++i)
        put(0);
    for (qsizetype i = 0; i < count; ++i)
        put(parts.Digits[i] - '0');
    while (position < digitCount)
        put(0);
    bcd.Precision = quint8(digitCount);
    // The sign is set only if some digit is not 0, so -0.00 is stored as 0.00.
    bcd.SignSpecialPlaces = quint8(places | (parts.Negative && nonZero ? 0x80 : 0));
    return true;
}

bool BcdToDecimalParts(const TBcd& bcd, TDecimalParts& parts)
{
    if (!IsValidBcd(bcd))
        return false;
    parts = TDecimalParts();
    bool nonZero = false;
    for (int i = 0; i < bcd.Precision; ++i) {
        const int digit = bcd.Digit(i);
        if (digit != 0)
            nonZero = true;
        // Leading zeros are skipped. Zero therefore gives no digits at all, but its exponent still
        // carries the scale: 0.00 gives -2.
        if (digit != 0 || !parts.Digits.isEmpty())
            parts.Digits.append(char('0' + digit));
    }
    parts.Exponent = -bcd.Places();
    parts.Negative = bcd.IsNegative() && nonZero;
    return true;
}

TBcd BcdFromUInt64(quint64 value)
{
    TDecimalParts parts;
    // 20 digits are enough for the largest 64-bit value. They are produced last digit first and
    // appended in reverse; the result always fits a record, so the return value below is not
    // needed.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count - 1; i >= 0; --i)
        if (digits[i] != '0' || !parts.Digits.isEmpty())
            parts.Digits.append(digits[i]);
    TBcd bcd;
    DecimalPartsToBcd(parts, bcd);
    return bcd;
}

TBcd BcdFromInt64(qint64 value)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest value, whose magnitude has no
    // signed counterpart.
    TBcd bcd = BcdFromUInt64(negative ? quint64(0) - quint64(value) : quint64(value));
    if (negative)
        bcd.SignSpecialPlaces |= 0x80;
    return bcd;
}

bool BcdToInt64(const TBcd& bcd, qint64& value)
{
    if (!IsValidBcd(bcd))
        return false;
    const int integerDigits = bcd.Precision - bcd.Places();
    // A fraction is accepted if it is all zeros: 12.00 gives 12, while 12.50 fails.
    for (int i = integerDigits; i < bcd.Precision; ++i)
        if (bcd.Digit(i) != 0)
            return false;
    quint64 magnitude = 0;
    // The limit is 9223372036854775808, one more than the largest signed value, because the
    // smallest negative number needs it; a positive value that reaches it is refused below.
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;
    for (int i = 0; i < integerDigits; ++i) {
        const quint64 digit = quint64(bcd.Digit(i));
        // Tested before multiplying, so the magnitude cannot overflow.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (bcd.IsNegative()) {
        value = qint64(quint64(0) - magnitude);
        return true;
    }
    if (magnitude == limit)
        return false;
    value = qint64(magnitude);
    return true;
}

bool BcdToDouble(const TBcd& bcd, double& value)
{
    TDecimalParts parts;
    return BcdToDecimalParts(bcd, parts) && DecimalPartsToDouble(parts, value);
}

bool BcdToExtended(const TBcd& bcd, TExtended80& value)
{
    TDecimalParts parts;
    return BcdToDecimalParts(bcd, parts) && TExtended80::FromDecimal(parts, value);
}

bool DoubleToBcd(double value, TBcd& bcd)
{
    // Infinity and NaN have no decimal digits, so they are refused before the conversion.
    if (!std::isfinite(value))
        return false;
    return DecimalPartsToBcd(DoubleToDecimalParts(value), bcd);
}

bool ExtendedToBcd(const TExtended80& value, TBcd& bcd)
{
    if (value.IsNaN() || value.IsInfinite())
        return false;
    return DecimalPartsToBcd(value.ToDecimalParts(), bcd);
}

QString BcdToText(const TBcd& bcd, QChar decimalPoint)
{
    if (!IsValidBcd(bcd))
        return QString();
    const int places = bcd.Places();
    const int integerDigits = bcd.Precision - places;
    QString text;
    text.reserve(bcd.Precision + 3);
    bool nonZero = false;
    for (int i = 0; i < bcd.Precision; ++i)
        if (bcd.Digit(i) != 0)
            nonZero = true;
    if (bcd.IsNegative() && nonZero)
        text.append(u'-');
    int first = 0;
    // Stops at the last integer digit, so digits 0005 with scale 1 print as 0.5. A record with no
    // integer digits gets its "0" separately below.
    while (first < integerDigits - 1 && bcd.Digit(first) == 0)
        ++first;
    if (integerDigits <= 0)
        text.append(u'0');
    for (int i = first; i < integerDigits; ++i)
        text.append(QChar(u'0' + bcd.Digit(i)));
    if (places > 0) {
        text.append(decimalPoint);
        for (int i = integerDigits; i < bcd.Precision; ++i)
            text.append(QChar(u'0' + bcd.Digit(i)));
    }
    return text;
}

// Does not check validity, so a damaged record can be shown as well.
QString BcdHexText(const TBcd& bcd)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(&bcd), sizeof bcd).toHex().toUpper());
}

} // namespace kelvane
