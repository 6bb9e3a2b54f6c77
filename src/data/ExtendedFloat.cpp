/*
 * Converts 80-bit extended values to and from doubles, 64-bit integers and decimal digits, without
 * using floating-point arithmetic. Decimal input is turned into an exact big integer, or into a
 * long-division quotient plus a "remainder left" flag, and one routine then rounds it to 64
 * mantissa bits. Decimal output goes the other way: the value is expanded exactly, then cut to
 * growing digit counts until one reads back to the same value, so output depends on input being
 * correctly rounded. The double and integer conversions work straight on the mantissa and exponent
 * fields. Nothing is shared between calls.
 */
#include "ExtendedFloat.h"

#include <QtEndian>
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kelvane {

namespace {

// The extended format stores its leading mantissa bit, which a double only implies. 1.0 is
// therefore mantissa 2^63 with the biased exponent equal to the bias.
constexpr quint64 kIntegerBit = quint64(1) << 63;
// The value of an extended is Mantissa * 2^(e - kUnitShift) with e the biased exponent
// (1 for the subnormal encoding 0).
constexpr int kUnitShift = TExtended80::kExponentBias + 63;
// A decimal text with more significant digits than this is refused (no value needs
// them; the limit keeps a hostile text from costing minutes).
constexpr qsizetype kMaxDecimalDigits = 20000;

// Unsigned big integer, 32-bit limbs least significant first, no leading zero limbs.
// Only what the exact decimal conversions need.
class BigUInt {
public:
    BigUInt() = default;
    explicit BigUInt(quint64 value)
    {
        if (value != 0) {
            m_limbs.push_back(quint32(value));
            if (value >> 32)
                m_limbs.push_back(quint32(value >> 32));
        }
    }

    // The value high * 2^64 + low. All four limbs are stored first, so Trim must drop the zero
    // ones at the top.
    BigUInt(quint64 high, quint64 low)
    {
        m_limbs = {quint32(low), quint32(low >> 32), quint32(high), quint32(high >> 32)};
        Trim();
    }

    // Takes nine digits at a time, because 10^9 is the largest power of ten that fits a limb.
    // "12345678901" becomes 123456789, then * 100 + 1. Leading zeros leave the number empty, and
    // the characters must all be '0' to '9'.
    static BigUInt FromDigits(const char* digits, qsizetype count)
    {
        BigUInt n;
        n.m_limbs.reserve(size_t(count / 9 + 2));
        qsizetype i = 0;
        while (i < count) {
            const qsizetype chunk = std::min<qsizetype>(9, count - i);
            quint32 value = 0;
            quint32 scale = 1;
            for (qsizetype j = 0; j < chunk; ++j) {
                value = value * 10 + quint32(digits[i + j] - '0');
                scale *= 10;
            }
            n.MulSmall(scale);
            n.AddSmall(value);
            i += chunk;
        }
        return n;
    }

    bool IsZero() const { return m_limbs.empty(); }

    // The factor must not be 0, which would leave zero limbs at the top. Product plus carry cannot
    // overflow: (2^32 - 1)^2 + 2^32 - 1 is below 2^64.
    void MulSmall(quint32 factor)
    {
        quint64 carry = 0;
        for (quint32& limb : m_limbs) {
            const quint64 t = quint64(limb) * factor + carry;
            limb = quint32(t);
            carry = t >> 32;
        }
        if (carry)
            m_limbs.push_back(quint32(carry));
    }

    // Stops as soon as the carry is used up. Adding 0 to an empty number pushes no limb, so zero
    // stays empty.
    void AddSmall(quint32 addend)
    {
        quint64 carry = addend;
        for (size_t i = 0; carry != 0 && i < m_limbs.size(); ++i) {
            const quint64 t = quint64(m_limbs[i]) + carry;
            m_limbs[i] = quint32(t);
            carry = t >> 32;
        }
        if (carry)
            m_limbs.push_back(quint32(carry));
    }

    void MulPow10(int exponent)
    {
        for (; exponent >= 9; exponent -= 9)
            MulSmall(1000000000u);
        quint32 rest = 1;
        for (; exponent > 0; --exponent)
            rest *= 10;
        MulSmall(rest);
    }

    // 5^13 is the largest power of five below 2^32, so each pass uses as much of a limb as it can.
    void MulPow5(int exponent)
    {
        for (; exponent >= 13; exponent -= 13)
            MulSmall(1220703125u); // 5^13
        quint32 rest = 1;
        for (; exponent > 0; --exponent)
            rest *= 5;
        MulSmall(rest);
    }

    // Counts on the top limb being nonzero. 2^32 is stored as {0, 1} and gives 32 + 32 - 31 = 33.
    int BitLength() const
    {
        if (m_limbs.empty())
            return 0;
        return int(m_limbs.size() - 1) * 32 + 32 - qCountLeadingZeroBits(m_limbs.back());
    }

    // Positions outside the number, negative ones included, read as 0, so callers need no range
    // check.
    bool Bit(long long position) const
    {
        const long long limb = position / 32;
        if (position < 0 || limb >= (long long)m_limbs.size())
            return false;
        return (m_limbs[size_t(limb)] >> (position % 32)) & 1u;
    }

    // Whether any bit below `position` is set.
    bool AnyBitBelow(long long position) const
    {
        if (position <= 0)
            return false;
        // Whole limbs are tested first, then the low part of the next one: position 40 looks at
        // limb 0 and the low 8 bits of limb 1.
        const long long whole = std::min<long long>(position / 32, (long long)m_limbs.size());
        for (long long i = 0; i < whole; ++i)
            if (m_limbs[size_t(i)] != 0)
                return true;
        const int partial = int(position % 32);
        if (partial != 0 && whole < (long long)m_limbs.size())
            return (m_limbs[size_t(whole)] & ((quint32(1) << partial) - 1)) != 0;
        return false;
    }

    // Bits [position, position + count), count at most 64.
    quint64 Bits(long long position, int count) const
    {
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            if (Bit(position + i))
                value |= quint64(1) << i;
        return value;
    }

    void ShiftLeft(int bits)
    {
        if (m_limbs.empty() || bits <= 0)
            return;
        const int whole = bits / 32;
        const int partial = bits % 32;
        // Skipped for multiples of 32, since shifting a 32-bit limb right by 32 is undefined.
        if (partial != 0) {
            quint32 carry = 0;
            for (quint32& limb : m_limbs) {
                const quint32 next = limb >> (32 - partial);
                limb = (limb << partial) | carry;
                carry = next;
            }
            if (carry)
                m_limbs.push_back(carry);
        }
        m_limbs.insert(m_limbs.begin(), size_t(whole), 0u);
    }

    void ShiftRightOne()
    {
        quint32 carry = 0;
        // Runs from the top limb down, because the bit dropped from one limb becomes the top bit
        // of the limb below it.
        for (size_t i = m_limbs.size(); i-- > 0;) {
            const quint32 next = m_limbs[i] & 1u;
            m_limbs[i] = (m_limbs[i] >> 1) | (carry << 31);
            carry = next;
        }
        Trim();
    }

    static int Compare(const BigUInt& a, const BigUInt& b)
    {
        // Comparing the limb counts first is valid only because numbers carry no leading zero
        // limbs.
        if (a.m_limbs.size() != b.m_limbs.size())
            return a.m_limbs.size() < b.m_limbs.size() ? -1 : 1;
        for (size_t i = a.m_limbs.size(); i-- > 0;)
            if (a.m_limbs[i] != b.m_limbs[i])
                return a.m_limbs[i] < b.m_limbs[i] ? -1 : 1;
        return 0;
    }

    // *this -= other; requires *this >= other.
    void Subtract(const BigUInt& other)
    {
        qint64 borrow = 0;
        for (size_t i = 0; i < m_limbs.size(); ++i) {
            qint64 t = qint64(m_limbs[i]) - borrow - (i < other.m_limbs.size() ? qint64(other.m_limbs[i]) : 0);
            borrow = t < 0 ? 1 : 0;
            if (t < 0)
                t += qint64(1) << 32;
            m_limbs[i] = quint32(t);
        }
        Trim();
    }

    // Divides in place; answers the remainder.
    quint32 DivSmall(quint32 divisor)
    {
        // The remainder stays below the divisor, so each partial quotient fits 32 bits. The
        // divisor must not be 0.
        quint64 remainder = 0;
        for (size_t i = m_limbs.size(); i-- > 0;) {
            const quint64 t = (remainder << 32) | m_limbs[i];
            m_limbs[i] = quint32(t / divisor);
            remainder = t % divisor;
        }
        Trim();
        return quint32(remainder);
    }

    // The decimal digits, most significant first ("" for zero).
    std::vector<char> ToDecimal() const
    {
        std::vector<char> reversed;
        BigUInt n = *this;
        while (!n.IsZero()) {
            quint32 chunk = n.DivSmall(1000000000u);
            const bool last = n.IsZero();
            // Every chunk but the last gives nine digits, zeros included; the last stops when it
            // is used up, so no leading zeros appear. 1000000005 gives chunk 5 (a 5 and eight
            // zeros), then chunk 1.
            for (int i = 0; i < 9 && (!last || chunk != 0); ++i) {
                reversed.push_back(char('0' + chunk % 10));
                chunk /= 10;
            }
        }
        std::reverse(reversed.begin(), reversed.end());
        return reversed;
    }

private:
    void Trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }

    std::vector<quint32> m_limbs;
};

// Rounds q * 2^e2 (plus a little more when `sticky`) to the nearest extended value,
// ties to even. False on overflow.
bool RoundToExtended(const BigUInt& q, long long e2, bool sticky, bool negative,
                     TExtended80& out)
{
    const int length = q.BitLength();
    // The leading bit of q is worth 2^(e2 + length - 1), which fixes the exponent before rounding.
    // For q = 1, e2 = 0 this is the bias itself, and the mantissa becomes 1 << 63.
    long long biased = e2 + length - 1 + TExtended80::kExponentBias;
    if (biased >= TExtended80::kMaxBiasedExponent)
        return false;
    // Position in q of the mantissa's lowest bit: a normal result keeps the top 64
    // bits; a subnormal one is counted in units of 2^(1 - kUnitShift).
    const long long r = biased >= 1 ? length - 64 : (1 - kUnitShift) - e2;
    quint64 mantissa = 0;
    // With r <= 0 all bits of q fit and nothing is rounded. No sticky remainder is lost here: the
    // division in FromDecimal delivers at least 67 bits, which makes r positive.
    if (r <= 0) {
        mantissa = q.Bits(0, length) << -r;
    } else {
        // When r reaches length, the whole of q lies below the smallest subnormal unit. The
        // mantissa starts at 0 and can still be rounded up to 1.
        mantissa = r < length ? q.Bits(r, int(std::min<long long>(64, length - r))) : 0;
        const bool roundBit = q.Bit(r - 1);
        const bool below = sticky || q.AnyBitBelow(r - 1);
        // Exactly half goes up only from an odd mantissa; any bit below, or the sticky remainder,
        // makes it more than half.
        if (roundBit && (below || (mantissa & 1u))) {
            ++mantissa;
            if (mantissa == 0) { // carried out of 64 bits
                mantissa = kIntegerBit;
                ++biased;
            }
        }
    }
    // The limit is tested again because the carry above may have raised the exponent. A subnormal
    // mantissa has at most 63 bits before rounding, so it cannot wrap to 0.
    if (biased >= 1) {
        if (biased >= TExtended80::kMaxBiasedExponent)
            return false;
        out = TExtended80::FromParts(negative, int(biased), mantissa);
    } else {
        // A subnormal that rounded up to the integer bit is the smallest normal value.
        out = TExtended80::FromParts(negative, (mantissa & kIntegerBit) ? 1 : 0, mantissa);
    }
    return true;
}

// The parts rounded to `count` significant digits, ties to even (the parts are exact
// and without trailing zeros, so a tie is a 5 with nothing after it).
TDecimalParts RoundDigits(const TDecimalParts& exact, int count)
{
    // Needs 1 <= count < number of digits, since the digit after the kept ones is read. The
    // exponent grows by the number of digits dropped, which keeps the magnitude.
    TDecimalParts rounded;
    rounded.Negative = exact.Negative;
    rounded.Digits.append(exact.Digits.constData(), count);
    rounded.Exponent = exact.Exponent + int(exact.Digits.size() - count);
    const char next = exact.Digits[count];
    const bool more = exact.Digits.size() > count + 1;
    const bool odd = (rounded.Digits[count - 1] - '0') % 2 == 1;
    if (next > '5' || (next == '5' && (more || odd))) {
        int i = count - 1;
        while (i >= 0 && rounded.Digits[i] == '9') {
            rounded.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++rounded.Digits[i];
        } else {
            // All kept digits were nines. 9996 to three digits is 999 with exponent 1; rounding up
            // gives digit 1 with exponent 1 + 3 = 4, that is 10000.
            rounded.Digits.clear();
            rounded.Digits.append('1');
            rounded.Exponent += count;
        }
    }
    rounded.StripTrailingZeros();
    return rounded;
}

} // namespace

// Bytes 0 to 7 hold the mantissa and bytes 8 to 9 the 15-bit exponent with the sign on top,
// little-endian whatever the host's byte order.
quint64 TExtended80::Mantissa() const
{
    return qFromLittleEndian<quint64>(Bytes.data());
}

int TExtended80::BiasedExponent() const
{
    return qFromLittleEndian<quint16>(Bytes.data() + 8) & 0x7FFF;
}

bool TExtended80::IsNegative() const
{
    return (Bytes[9] & 0x80) != 0;
}

bool TExtended80::IsNaN() const
{
    // The integer bit is masked out here and in IsInfinite, so at the top exponent only the other
    // 63 bits separate a NaN from an infinity.
    return BiasedExponent() == kMaxBiasedExponent && (Mantissa() & ~kIntegerBit) != 0;
}

bool TExtended80::IsInfinite() const
{
    return BiasedExponent() == kMaxBiasedExponent && (Mantissa() & ~kIntegerBit) == 0;
}

bool TExtended80::IsZero() const
{
    // A zero mantissa counts as zero under any exponent but the top one, and with either sign.
    return BiasedExponent() != kMaxBiasedExponent && Mantissa() == 0;
}

// Stores the fields as given, without normalising. The caller must supply the integer bit for a
// normal value.
TExtended80 TExtended80::FromParts(bool negative, int biasedExponent, quint64 mantissa)
{
    TExtended80 value;
    qToLittleEndian(mantissa, value.Bytes.data());
    const quint16 signExponent = quint16((biasedExponent & 0x7FFF) | (negative ? 0x8000 : 0));
    qToLittleEndian(signExponent, value.Bytes.data() + 8);
    return value;
}

TExtended80 TExtended80::FromBytes(const char* tenBytes)
{
    TExtended80 value;
    std::memcpy(value.Bytes.data(), tenBytes, 10);
    return value;
}

TExtended80 TExtended80::FromDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponent = int((bits >> 52) & 0x7FF);
    const quint64 fraction = bits & ((quint64(1) << 52) - 1);
    if (exponent == 0x7FF) {
        if (fraction == 0)
            return FromParts(negative, kMaxBiasedExponent, kIntegerBit);
        // A NaN keeps its payload and is quiet.
        return FromParts(negative, kMaxBiasedExponent,
                         kIntegerBit | (quint64(1) << 62) | (fraction << 11));
    }
    if (exponent == 0) {
        if (fraction == 0)
            return FromParts(negative, 0, 0);
        // Subnormal double: fraction * 2^-1074, normal as an extended.
        const int zeros = qCountLeadingZeroBits(fraction);
        // The smallest double has fraction 1 and 63 leading zeros: the mantissa becomes 2^63 and
        // the exponent falls by 63, which still means 2^-1074.
        return FromParts(negative, -1074 - zeros + kUnitShift, fraction << zeros);
    }
    // The implied leading bit is made explicit, and the shift by 11 moves the 53 bits to the top
    // of the 64. Widening is exact.
    return FromParts(negative, exponent - 1023 + kExponentBias,
                     ((quint64(1) << 52) | fraction) << 11);
}

TExtended80 TExtended80::FromUInt64(quint64 value, bool negative)
{
    if (value == 0)
        return FromParts(negative, 0, 0);
    // Shifting the top bit up to bit 63 is exact for every 64-bit value. For 1, zeros is 63 and
    // the exponent becomes the bias.
    const int zeros = qCountLeadingZeroBits(value);
    return FromParts(negative, kUnitShift - zeros, value << zeros);
}

TExtended80 TExtended80::FromInt64(qint64 value)
{
    const bool negative = value < 0;
    // Negating as unsigned also covers the lowest qint64, whose magnitude 2^63 has no signed form.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    return FromUInt64(magnitude, negative);
}

bool TExtended80::FromDecimal(const TDecimalParts& parts, TExtended80& value)
{
    if (parts.IsZero()) {
        value = FromParts(parts.Negative, 0, 0);
        return true;
    }
    if (parts.Digits.size() > kMaxDecimalDigits)
        return false;
    // The value is below 10^magnitude. The sum is made in 64 bits so that an extreme exponent
    // cannot overflow. This is a coarse filter that also bounds the size of the powers of ten
    // below; RoundToExtended decides the exact limit.
    const long long magnitude = parts.Digits.size() + (long long)parts.Exponent;
    if (magnitude > 4934) // above 1.19e4932, the largest value
        return false;
    // Too small a value succeeds as a signed zero, whereas too large a one makes the function
    // fail.
    if (magnitude < -4952) { // below half the smallest subnormal (3.65e-4951)
        value = FromParts(parts.Negative, 0, 0);
        return true;
    }
    BigUInt n = BigUInt::FromDigits(parts.Digits.constData(), parts.Digits.size());
    if (parts.Exponent >= 0) {
        n.MulPow10(parts.Exponent);
        return RoundToExtended(n, 0, false, parts.Negative, value);
    }
    // n / 10^k: a quotient of 67 or 68 bits is enough for the rounding; the remainder
    // tells whether anything is left below it.
    BigUInt divisor(1);
    divisor.MulPow10(-parts.Exponent);
    // Chosen so that the quotient lies between 2^66 and 2^68. For 0.1, n = 1 and the divisor 10
    // has 4 bits: scale is 67 + 4 - 1 = 70, and 2^70 / 10 has 67 bits.
    const int scale = 67 + divisor.BitLength() - n.BitLength();
    if (scale > 0)
        n.ShiftLeft(scale);
    else if (scale < 0)
        divisor.ShiftLeft(-scale);
    // Binary long division: the divisor starts 67 places up and is halved after each quotient bit,
    // so the halvings are exact while it is in use. What remains in n is the remainder. The
    // quotient can need 68 bits, hence the two words.
    divisor.ShiftLeft(67);
    quint64 low = 0;
    quint64 high = 0;
    for (int bit = 67; bit >= 0; --bit) {
        if (BigUInt::Compare(n, divisor) >= 0) {
            n.Subtract(divisor);
            if (bit >= 64)
                high |= quint64(1) << (bit - 64);
            else
                low |= quint64(1) << bit;
        }
        divisor.ShiftRightOne();
    }
    return RoundToExtended(BigUInt(high, low), -(long long)scale, !n.IsZero(), parts.Negative,
                           value);
}

double TExtended80::ToDouble() const
{
    const bool negative = IsNegative();
    const int biased = BiasedExponent();
    quint64 mantissa = Mantissa();
    quint64 bits = 0;
    if (biased == kMaxBiasedExponent) {
        // For a NaN the quiet bit is forced on. A payload held only in the low 11 bits is shifted
        // out and would otherwise leave the pattern of an infinity.
        if ((mantissa & ~kIntegerBit) == 0)
            bits = quint64(0x7FF) << 52; // infinity
        else
            bits = (quint64(0x7FF) << 52) | (quint64(1) << 51) | ((mantissa >> 11) & ((quint64(1) << 52) - 1));
    } else if (mantissa != 0) {
        // value = mantissa * 2^e, normalised so that the mantissa's top bit is set
        // (unnormal and pseudo-denormal encodings are read by their value).
        int e = (biased == 0 ? 1 : biased) - kUnitShift;
        const int zeros = qCountLeadingZeroBits(mantissa);
        mantissa <<= zeros;
        e -= zeros;
        const int top = e + 63; // exponent of the leading bit
        if (top > 1023) {
            bits = quint64(0x7FF) << 52;
        } else {
            // 11 drops 64 bits to the 53 of a double; below 2^-1022 one more bit goes for each
            // power of two. At 2^-1074 the shift is 63 and q is 1. At 64 the value is at least
            // half the smallest double and may round up to it; beyond that the result is zero.
            const int shift = top >= -1022 ? 11 : 11 + (-1022 - top);
            if (shift <= 64) {
                quint64 q = shift == 64 ? 0 : mantissa >> shift;
                const bool roundBit = (mantissa >> (shift - 1)) & 1u;
                const bool below =
                    shift > 1 && (mantissa & ((quint64(1) << (shift - 1)) - 1)) != 0;
                // For a normal result q still has its leading bit at position 52, which adds 1 to
                // the exponent field; that is why the field is built from top + 1023 - 1. Rounding
                // up past the largest double carries into the pattern of infinity.
                if (roundBit && (below || (q & 1u)))
                    ++q;
                // A carry into bit 53 (or, for a subnormal, into bit 52) raises the
                // exponent field by itself.
                bits = top >= -1022 ? (quint64(top + 1023 - 1) << 52) + q : q;
            }
        }
    }
    if (negative)
        bits |= quint64(1) << 63;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Succeeds only for whole numbers in range and does not round; on failure `value` is left
// untouched.
bool TExtended80::ToInt64(qint64& value) const
{
    const int biased = BiasedExponent();
    const quint64 mantissa = Mantissa();
    if (biased == kMaxBiasedExponent)
        return false;
    if (mantissa == 0) {
        value = 0;
        return true;
    }
    const int e = (biased == 0 ? 1 : biased) - kUnitShift;
    quint64 magnitude = 0;
    if (e >= 0) {
        // The e > 0 test keeps the shift below 64. Any mantissa bit that would be pushed out means
        // the value is too large.
        if (e >= 64 || (e > 0 && (mantissa >> (64 - e)) != 0))
            return false;
        magnitude = mantissa << e;
    } else {
        // Here the nonzero value is below 1, so it cannot be whole.
        if (-e >= 64)
            return false;
        // The low -e bits are the fraction. 2.5 has mantissa 5 * 2^61 and e = -62; bit 61 is set,
        // so it is refused.
        if ((mantissa & ((quint64(1) << -e) - 1)) != 0)
            return false;
        magnitude = mantissa >> -e;
    }
    // The limits differ by one: -2^63 is accepted, +2^63 is not.
    if (IsNegative()) {
        if (magnitude > kIntegerBit)
            return false;
        value = qint64(quint64(0) - magnitude);
    } else {
        if (magnitude >= kIntegerBit)
            return false;
        value = qint64(magnitude);
    }
    return true;
}

// Does not test for infinity or NaN; FormatExtended sorts those out before calling.
TDecimalParts TExtended80::ToDecimalParts() const
{
    TDecimalParts exact;
    exact.Negative = IsNegative();
    const quint64 mantissa = Mantissa();
    if (mantissa == 0)
        return exact;
    // Every binary fraction has a finite decimal expansion: m * 2^-k = m * 5^k / 10^k.
    const int e = (BiasedExponent() == 0 ? 1 : BiasedExponent()) - kUnitShift;
    BigUInt n(mantissa);
    if (e >= 0) {
        n.ShiftLeft(e);
    } else {
        // 0.5 is 2^63 * 2^-64: n becomes 2^63 * 5^64 = 5 * 10^63 with exponent -64, which is 5 *
        // 10^-1.
        n.MulPow5(-e);
        exact.Exponent = e;
    }
    const std::vector<char> digits = n.ToDecimal();
    exact.Digits.append(digits.data(), qsizetype(digits.size()));
    exact.StripTrailingZeros();
    // 21 significant digits always read back to the same 64-bit mantissa; fewer often do.
    const int limit = int(std::min<qsizetype>(exact.Digits.size() - 1, 24));
    // Counting up makes the first match the shortest text. 0.1 has a long exact expansion, but the
    // single digit 1 already reads back to the same value.
    for (int count = 1; count <= limit; ++count) {
        const TDecimalParts candidate = RoundDigits(exact, count);
        TExtended80 back;
        if (FromDecimal(candidate, back) && back == *this)
            return candidate;
    }
    return exact;
}

QString FormatExtended(const TExtended80& value, QChar decimalPoint)
{
    // Both special kinds must be caught before the digits are made, since ToDecimalParts would
    // read their bits as an ordinary number. The sign of a NaN is not shown.
    if (value.IsNaN())
        return QStringLiteral("NAN");
    if (value.IsInfinite())
        return value.IsNegative() ? QStringLiteral("-INF") : QStringLiteral("INF");
    return FormatGeneral(value.ToDecimalParts(), decimalPoint);
}

} // namespace kelvane
