/*
 * Converts between the two field-type enumerations and between their ordinals and names. The name
 * functions index constant tables by ordinal, and the reverse lookup scans the same table of
 * TFieldType names, so table order and enumeration values have to agree. The two mapping functions
 * fold the 49 column types into the 15 value types and choose one representative column type for
 * the way back, so a round trip can change a type. Nothing here keeps mutable state.
 */
#include "FieldTypes.h"

#include <array>

namespace kelvane {

namespace {

// Indexed by ordinal; the names are keys of the display-name catalogue and of the
// type-mapping tables.
constexpr std::array<const char*, kReadDataFieldTypeCount> kReadDataFieldTypeNames{
    "rftUnknown", "rftString", "rftInteger", "rftExtended", "rftInt64",
    "rftBoolean", "rftFloat",  "rftBCD",     "rftDate",     "rftTime",
    "rftDateTime", "rttTimeStamp", "rftBytes", "rftMemo",   "rftBlob",
};

// A name's position is its ordinal, e.g. index 37 holds "ftFMTBcd" and TFieldType::ftFMTBcd is 37.
// A new type needs its enumerator, its name here and a larger kFieldTypeCount together; with the
// count raised alone, the last slot would be a null pointer.
constexpr std::array<const char*, kFieldTypeCount> kFieldTypeNames{
    "ftUnknown",     "ftString",      "ftSmallint",   "ftInteger",      "ftWord",
    "ftBoolean",     "ftFloat",       "ftCurrency",   "ftBCD",          "ftDate",
    "ftTime",        "ftDateTime",    "ftBytes",      "ftVarBytes",     "ftAutoInc",
    "ftBlob",        "ftMemo",        "ftGraphic",    "ftFmtMemo",      "ftParadoxOle",
    "ftDBaseOle",    "ftTypedBinary", "ftCursor",     "ftFixedChar",    "ftWideString",
    "ftLargeint",    "ftADT",         "ftArray",      "ftReference",    "ftDataSet",
    "ftOraBlob",     "ftOraClob",     "ftVariant",    "ftInterface",    "ftIDispatch",
    "ftGuid",        "ftTimeStamp",   "ftFMTBcd",     "ftFixedWideChar", "ftWideMemo",
    "ftOraTimeStamp", "ftOraInterval", "ftLongWord",  "ftShortint",     "ftByte",
    "ftExtended",    "ftConnection",  "ftParams",     "ftStream",
};

} // namespace

QString ReadDataFieldTypeName(TReadDataFieldType type)
{
    // The enumeration is unsigned, so a single upper bound covers bad ordinals: 14 gives
    // "rftBlob", while 15 gives a null string.
    const auto ordinal = size_t(type);
    return ordinal < kReadDataFieldTypeNames.size()
               ? QString::fromLatin1(kReadDataFieldTypeNames[ordinal])
               : QString();
}

QString FieldTypeName(TFieldType type)
{
    // An ordinal read from a file can be any byte value, so it is checked before it indexes the
    // table; 49 and above give a null string.
    const auto ordinal = size_t(type);
    return ordinal < kFieldTypeNames.size() ? QString::fromLatin1(kFieldTypeNames[ordinal])
                                            : QString();
}

bool FieldTypeFromName(const QString& name, TFieldType& type)
{
    // Linear scan in ordinal order, so the matching index is itself the ordinal: "FTWORD" matches
    // index 4 and yields ftWord. When nothing matches, type keeps the caller's value, so the
    // return value has to be tested first.
    for (size_t i = 0; i < kFieldTypeNames.size(); ++i) {
        if (name.compare(QLatin1String(kFieldTypeNames[i]), Qt::CaseInsensitive) == 0) {
            type = TFieldType(i);
            return true;
        }
    }
    return false;
}

TReadDataFieldType ToReadDataFieldType(TFieldType type)
{
    using F = TFieldType;
    using R = TReadDataFieldType;
    // Only the low 7 bits of the ordinal take part, so 128 + n converts as n does.
    switch (F(quint8(type) & 0x7F)) {
    case F::ftUnknown: // an undetermined column type is carried as text
    case F::ftString:
    case F::ftFixedChar:
    case F::ftWideString:
    case F::ftFixedWideChar:
        return R::rftString;
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftWord:
    case F::ftAutoInc:
    case F::ftLongWord:
    case F::ftShortint:
    case F::ftByte:
        return R::rftInteger;
    case F::ftExtended:
        return R::rftExtended;
    case F::ftLargeint:
        return R::rftInt64;
    case F::ftBoolean:
        return R::rftBoolean;
    case F::ftFloat:
    case F::ftCurrency:
        return R::rftFloat;
    case F::ftBCD:
    case F::ftFMTBcd:
        return R::rftBCD;
    case F::ftDate:
        return R::rftDate;
    case F::ftTime:
        return R::rftTime;
    case F::ftDateTime:
        return R::rftDateTime;
    case F::ftTimeStamp:
    case F::ftOraTimeStamp:
    case F::ftOraInterval:
        return R::rttTimeStamp;
    case F::ftBytes:
    case F::ftVarBytes:
        return R::rftBytes;
    case F::ftMemo:
    case F::ftFmtMemo:
    case F::ftOraClob:
    case F::ftWideMemo:
        return R::rftMemo;
    case F::ftBlob:
    case F::ftGraphic:
    case F::ftTypedBinary:
    case F::ftOraBlob:
    case F::ftStream:
        return R::rftBlob;
    // Column types without a value form end here, such as ftCursor, ftDataSet, ftVariant and
    // ftGuid, and so do masked ordinals 49 to 127. The accessors in FieldValue.cpp raise for the
    // resulting rftUnknown.
    default:
        return R::rftUnknown;
    }
}

// Not an inverse of ToReadDataFieldType: ftSmallint becomes rftInteger and comes back as
// ftInteger, and ftCurrency comes back as ftFloat. Starting from a value type the round trip is
// stable except for rftUnknown, which gives ftUnknown here and then rftString.
TFieldType ToDataAccessFieldType(TReadDataFieldType type)
{
    using F = TFieldType;
    using R = TReadDataFieldType;
    switch (type) {
    case R::rftString:
        return F::ftString;
    case R::rftInteger:
        return F::ftInteger;
    case R::rftExtended:
        return F::ftExtended;
    case R::rftInt64:
        return F::ftLargeint;
    case R::rftBoolean:
        return F::ftBoolean;
    case R::rftFloat:
        return F::ftFloat;
    case R::rftBCD:
        return F::ftBCD;
    case R::rftDate:
        return F::ftDate;
    case R::rftTime:
        return F::ftTime;
    case R::rftDateTime:
        return F::ftDateTime;
    case R::rttTimeStamp:
        return F::ftTimeStamp;
    case R::rftBytes:
        return F::ftBytes;
    case R::rftMemo:
        return F::ftMemo;
    case R::rftBlob:
        return F::ftBlob;
    default:
        return F::ftUnknown;
    }
}

} // namespace kelvane
