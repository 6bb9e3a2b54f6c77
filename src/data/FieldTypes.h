// The system's field-type enumeration and the data-access layer's field type. Both
// ordinals are stored in files (stored records, field definition lists): file format,
// never renumber.
#pragma once

#include <QString>

#include <cstdint>

namespace kelvane {

enum class TReadDataFieldType : uint8_t {
    rftUnknown = 0,
    rftString = 1,
    rftInteger = 2,
    rftExtended = 3,
    rftInt64 = 4,
    rftBoolean = 5,
    rftFloat = 6,
    rftBCD = 7,
    rftDate = 8,
    rftTime = 9,
    rftDateTime = 10,
    rttTimeStamp = 11,
    rftBytes = 12,
    rftMemo = 13,
    rftBlob = 14,
};

enum class TFieldType : uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39,
    ftOraTimeStamp = 40,
    ftOraInterval = 41,
    ftLongWord = 42,
    ftShortint = 43,
    ftByte = 44,
    ftExtended = 45,
    ftConnection = 46,
    ftParams = 47,
    ftStream = 48,
};

constexpr int kFieldTypeCount = 49;
constexpr int kReadDataFieldTypeCount = 15;

// "rftString", "rttTimeStamp", ...; empty for an ordinal outside the enumeration.
QString ReadDataFieldTypeName(TReadDataFieldType type);
// "ftString", "ftFMTBcd", ...; empty for an ordinal outside the enumeration.
QString FieldTypeName(TFieldType type);
// The type whose name equals `name` ignoring case; false when none.
bool FieldTypeFromName(const QString& name, TFieldType& type);

// Uses the low 7 bits of the ordinal; ftUnknown maps to rftString.
TReadDataFieldType ToReadDataFieldType(TFieldType type);
TFieldType ToDataAccessFieldType(TReadDataFieldType type);

} // namespace kelvane
