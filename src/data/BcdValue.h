// The BCD record of the stored records (34 bytes): precision (number of digits), sign
// and scale (bit 7 set for negative values, bits 0-5 the digits after the point), then
// 32 bytes holding up to 64 packed decimal digits, two per byte, high nibble first,
// starting with the most significant digit. Conversions to and from decimal text and
// integers are exact; a value keeps the scale it was given ("1.50" stays 1.50).
// A plain value; any thread.
#pragma once

#include "ExtendedFloat.h"
#include "NumberText.h"

#include <QString>
#include <QtGlobal>

namespace kelvane {

struct TBcd {
    quint8 Precision = 1;
    quint8 SignSpecialPlaces = 0;
    quint8 Fraction[32] = {};

    static constexpr int kMaxDigits = 64;
    static constexpr int kMaxPlaces = 63;

    bool IsNegative() const { return (SignSpecialPlaces & 0x80) != 0; }
    int Places() const { return SignSpecialPlaces & 0x3F; }
    int Digit(int index) const;

    static TBcd FromBytes(const char* bytes34);
    bool operator==(const TBcd& other) const;
};

static_assert(sizeof(TBcd) == 34, "the BCD record is stored as 34 bytes");

// A record is valid when its precision is at most 64, its scale at most its precision
// and every used digit is 0-9.
bool IsValidBcd(const TBcd& bcd);

// The record of the parts: integer digits without leading zeros, the parts' scale kept
// (trailing zeros of the fraction are dropped only as far as needed to fit). False when
// the value needs more than 64 digits or 63 places. Zero has no sign.
bool DecimalPartsToBcd(const TDecimalParts& parts, TBcd& bcd);
// False for an invalid record.
bool BcdToDecimalParts(const TBcd& bcd, TDecimalParts& parts);

TBcd BcdFromInt64(qint64 value);
TBcd BcdFromUInt64(quint64 value);
// True with the value when the record is valid, integral and fits 64 bits signed.
bool BcdToInt64(const TBcd& bcd, qint64& value);
// Valid record only; the nearest double.
bool BcdToDouble(const TBcd& bcd, double& value);
bool BcdToExtended(const TBcd& bcd, TExtended80& value);
// The shortest exact digits of a finite float; false when they do not fit a record.
bool DoubleToBcd(double value, TBcd& bcd);
bool ExtendedToBcd(const TExtended80& value, TBcd& bcd);

// Fixed notation: "-" for a negative non-zero value, the integer digits (at least "0"),
// then the decimal point and exactly Places() digits. Empty text for an invalid record.
QString BcdToText(const TBcd& bcd, QChar decimalPoint);
// The record's 34 bytes as upper-case hexadecimal (for messages about damaged records).
QString BcdHexText(const TBcd& bcd);

} // namespace kelvane
