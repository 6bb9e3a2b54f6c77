// Text forms of record values under the current locale (QLocale()): how values are
// shown (AsString, DisplayText) and how typed text is read (SetAsText, conversions from
// text fields). Numbers use the locale's decimal point and no group separators;
// dates show the locale's short format with a four-digit year, times the locale's long
// format without a time zone, date-times both (the time left out at midnight). Reading
// accepts what the foundation's text tests accept (IsFloatText, IsDateText, ...): the
// locale's short and long dates (the short one also with a four-digit year), yyyy-MM-dd,
// the locale's times with or without seconds and AM/PM, HH:mm[:ss], and a date-time as
// a date, a time or both joined by a blank. A text that does not read raises
// EConvertError with the platform's conversion message ("'%s' is not a valid integer
// value", ...). The formats are cached per thread and locale.
#pragma once

#include "BcdValue.h"
#include "DateTimeValue.h"
#include "ExtendedFloat.h"

#include "foundation/Exceptions.h"

#include <QString>
#include <QStringView>

namespace kelvane {

// A value that cannot be read from a text or converted to another type.
class EConvertError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// The locale's decimal point.
QChar LocaleDecimalPoint();

// ---- reading (leading and trailing blanks are ignored, except for integers, which
// allow leading blanks only, like IsIntegerText)
qint32 TextToInt32(QStringView text);
qint64 TextToInt64(QStringView text);
double TextToFloat(QStringView text);
TExtended80 TextToExtended(QStringView text);
TBcd TextToBcd(QStringView text);
// "True"/"False" in any letter case, or a number (0 false, else true).
bool TextToBool(QStringView text);
double TextToDate(QStringView text);
double TextToTime(QStringView text);
double TextToDateTime(QStringView text);

// ---- showing
QString FloatToText(double value);
QString ExtendedToText(const TExtended80& value);
// Invalid records show their bytes in hexadecimal.
QString BcdValueText(const TBcd& value);
QString BoolToText(bool value); // "True" / "False"
// Out-of-range values show as numbers.
QString DateToText(double value);
QString TimeToText(double value);
QString DateTimeToText(double value);

} // namespace kelvane
