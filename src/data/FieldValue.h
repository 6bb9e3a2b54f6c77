// The conversion table of the records. A field value is decoded into a TFieldValue (its
// field type and the value in that type's form) and every typed accessor of a stored or
// live field is answered from it by the functions below, so both record kinds convert
// alike. A conversion that is not possible raises EConvertError with
// "Error field data,source type=<requested> dest type=<stored> value="<value>"";
// a field type without values (rftUnknown) raises "Unsupport fieldType! fieldType=<name
// of the column's TFieldType>"; text that does not read raises the conversion messages
// of ValueText.h. Stateless; any thread.
#pragma once

#include "BcdValue.h"
#include "DateTimeValue.h"
#include "ExtendedFloat.h"
#include "FieldTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kelvane {

struct TFieldValue {
    TReadDataFieldType Type = TReadDataFieldType::rftUnknown;
    TFieldType FieldType = TFieldType::ftUnknown; // the column's type, for messages
    // A fixed-size stored value whose byte count is not that of its type (Bytes holds
    // the buffer); every conversion of it fails.
    bool BadSize = false;
    qint64 Int = 0;        // rftInteger, rftInt64
    bool Unsigned = false; // Int holds a quint64 above the signed 64-bit range
    double Float = 0;      // rftFloat, rftDate, rftTime, rftDateTime
    TExtended80 Ext;       // rftExtended
    TBcd Bcd;              // rftBCD
    bool Bool = false;     // rftBoolean
    TSQLTimeStamp Stamp;   // rttTimeStamp
    QStringView Text;      // rftString, rftMemo (and the text of an rftUnknown live value)
    QByteArrayView Bytes;  // rftBytes, rftBlob
    QString TextHolder;    // owns Text where it is not a view of a buffer
    QByteArray BytesHolder;

    void SetText(QString text);
    void SetBytes(QByteArray bytes);
};

// Decodes a stored value buffer (the layout of the type; see ValueBytes). The buffer
// must outlive the value.
void DecodeStoredValue(TReadDataFieldType type, TFieldType fieldType, const char* data,
                       qsizetype size, TFieldValue& value);

// The byte count of a fixed-size type's buffer; -1 for the variable ones.
int FixedValueSize(TReadDataFieldType type);

// UTF-16LE bytes read as text: size / 2 code units, an odd last byte ignored.
QString Utf16LEText(const char* data, qsizetype size);
QByteArray Utf16LEBytes(QStringView text);

[[noreturn]] void RaiseUnsupportedFieldType(TFieldType fieldType);

qint32 ValueAsInteger(const TFieldValue& value);
qint64 ValueAsLargeInt(const TFieldValue& value);
double ValueAsFloat(const TFieldValue& value);
TExtended80 ValueAsExtended(const TFieldValue& value);
TBcd ValueAsBCD(const TFieldValue& value);
bool ValueAsBoolean(const TFieldValue& value);
double ValueAsDateTime(const TFieldValue& value);
TSQLTimeStamp ValueAsSQLTimeStamp(const TFieldValue& value);
// The text of the value (the form the conversion messages quote as well).
QString ValueAsString(const TFieldValue& value);
// The value in the buffer layout of its type: text as UTF-16LE, rftInteger 4 bytes,
// rftExtended 10, rftInt64 8, rftBoolean 1, rftFloat 8, rftBCD 34, dates 8,
// rttTimeStamp 16, bytes as they are.
QByteArray ValueBytes(const TFieldValue& value);

} // namespace kelvane
