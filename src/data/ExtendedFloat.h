// The 80-bit extended float of the stored records: the x87 extended-precision format
// (64-bit mantissa with an explicit integer bit, 15-bit exponent biased by 16383, sign),
// 10 bytes little-endian. The host may have no such type (MSVC has none), so every
// conversion is done in integer arithmetic and is exact: from a double or a 64-bit
// integer without loss, to a double and from decimal text rounded to nearest (ties to
// even), to decimal text as the shortest digits that read back to the same value.
// A plain value; any thread.
#pragma once

#include "NumberText.h"

#include <QtGlobal>

#include <array>

namespace kelvane {

struct TExtended80 {
    std::array<quint8, 10> Bytes{}; // the stored form

    static constexpr int kExponentBias = 16383;
    static constexpr int kMaxBiasedExponent = 0x7FFF;

    quint64 Mantissa() const;
    int BiasedExponent() const; // 0 .. 0x7FFF
    bool IsNegative() const;
    bool IsNaN() const;
    bool IsInfinite() const;
    bool IsZero() const;

    static TExtended80 FromParts(bool negative, int biasedExponent, quint64 mantissa);
    static TExtended80 FromBytes(const char* tenBytes);
    static TExtended80 FromDouble(double value);
    static TExtended80 FromInt64(qint64 value);
    static TExtended80 FromUInt64(quint64 value, bool negative = false);
    // The nearest extended value; false when the magnitude is beyond the range.
    static bool FromDecimal(const TDecimalParts& parts, TExtended80& value);

    // Rounded to nearest, ties to even; out of range gives an infinity.
    double ToDouble() const;
    // True with the value when it is integral and fits a 64-bit signed integer.
    bool ToInt64(qint64& value) const;
    // The shortest digits that FromDecimal reads back to exactly this value (finite
    // values only).
    TDecimalParts ToDecimalParts() const;

    bool operator==(const TExtended80& other) const { return Bytes == other.Bytes; }
};

static_assert(sizeof(TExtended80) == 10, "the extended float is stored as 10 bytes");

// General float format of an extended value (see FormatGeneral); "NAN", "INF", "-INF".
QString FormatExtended(const TExtended80& value, QChar decimalPoint);

} // namespace kelvane
