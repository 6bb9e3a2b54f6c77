/*
 * Turns record values into text and typed text back into values, using the current locale. Both
 * directions take their patterns and number symbols from one cached set, which is rebuilt when the
 * default locale changes, so what is shown can be read again. The reading functions trim the text,
 * try the accepted patterns in order and take the first that fits; when none does, they raise
 * EConvertError with the original text. The showing functions format with the same symbols, and
 * the date and time ones fall back to a plain number when the value cannot be decoded.
 */
#include "ValueText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace kelvane {

namespace {

// The formats of one locale, built once per thread and locale.
struct TLocaleFormats {
    QLocale Locale;
    TNumberSymbols Symbols;
    QString ShortDate; // with a four-digit year
    QString LongTime;  // without the time zone
    // Patterns tried in list order by ParseDate; the first valid result wins, so the order decides
    // how an ambiguous text reads.
    QStringList DateInputs;
    // Tried in list order as well, with the locale's own forms before the fixed 24-hour ones.
    QStringList TimeInputs;
};

// The symbol fields hold one character each while QLocale gives strings, so an empty string needs
// a fallback.
QChar FirstChar(const QString& text, QChar fallback)
{
    return text.isEmpty() ? fallback : text.at(0);
}

const QRegularExpression& TwoDigitYear()
{
    // The lookarounds match exactly two y, so "dd/MM/yy" becomes "dd/MM/yyyy" while a pattern that
    // already has "yyyy" is left alone.
    static const QRegularExpression pattern(QStringLiteral("(?<!y)yy(?!y)"));
    return pattern;
}

QString WithoutZone(QString format)
{
    // Takes the blanks before the zone too: "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    format.remove(zone);
    return format.trimmed();
}

TLocaleFormats BuildFormats(const QLocale& locale)
{
    TLocaleFormats formats;
    formats.Locale = locale;
    formats.Symbols.DecimalPoint = FirstChar(locale.decimalPoint(), u'.');
    formats.Symbols.NegativeSign = FirstChar(locale.negativeSign(), u'-');
    formats.Symbols.PositiveSign = FirstChar(locale.positiveSign(), u'+');

    // Dates: short, long, short with a four-digit year, ISO.
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    formats.ShortDate = shortDate;
    formats.ShortDate.replace(TwoDigitYear(), QStringLiteral("yyyy"));
    formats.DateInputs << shortDate << locale.dateFormat(QLocale::LongFormat);
    // The widened form is added only when it differs; the original short form stays first, so
    // two-digit years can still be typed.
    if (formats.ShortDate != shortDate)
        formats.DateInputs << formats.ShortDate;
    formats.DateInputs << QStringLiteral("yyyy-MM-dd");
    formats.DateInputs.removeDuplicates();

    // Times: short, long without zone, short with seconds added, each without AM/PM,
    // then HH:mm:ss and HH:mm.
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    formats.LongTime = WithoutZone(locale.timeFormat(QLocale::LongFormat));
    formats.TimeInputs << shortTime << formats.LongTime;
    const qsizetype minutes = shortTime.indexOf(QStringLiteral("mm"));
    // Seconds are added with the separator found before the minutes: "h:mm AP" has "mm" at 2, so
    // ":ss" goes in at 4 and gives "h:mm:ss AP". The test for minutes > 0 keeps the look at the
    // preceding character inside the text, and a letter there is no separator to copy.
    if (!shortTime.contains(u's') && minutes > 0 && !shortTime.at(minutes - 1).isLetter()) {
        QString withSeconds = shortTime;
        withSeconds.insert(minutes + 2, shortTime.at(minutes - 1) + QStringLiteral("ss"));
        formats.TimeInputs << withSeconds;
    }
    static const QRegularExpression marker(QStringLiteral("\\s*(AP|ap|A|a)"));
    // The count is taken before the loop because the loop appends to the same list; the forms it
    // adds are not visited again.
    const qsizetype localeForms = formats.TimeInputs.size();
    for (qsizetype i = 0; i < localeForms; ++i) {
        if (formats.TimeInputs.at(i).contains(marker)) {
            QString twentyFour = formats.TimeInputs.at(i);
            // Without the marker Qt reads "h" as an hour from 0 to 23, so "h:mm AP" also yields
            // "h:mm", which accepts "14:30".
            twentyFour.remove(marker);
            formats.TimeInputs << twentyFour.trimmed();
        }
    }
    formats.TimeInputs << QStringLiteral("HH:mm:ss") << QStringLiteral("HH:mm");
    formats.TimeInputs.removeDuplicates();
    return formats;
}

const TLocaleFormats& Formats()
{
    // One cache per thread needs no lock. The returned reference points into it, so a later call
    // after a change of the default locale replaces the contents behind a reference still held.
    thread_local std::optional<TLocaleFormats> cache;
    const QLocale current;
    if (!cache || cache->Locale != current)
        cache = BuildFormats(current);
    return *cache;
}

// Being noreturn, it lets callers end on it without a return value.
[[noreturn]] void RaiseInvalid(QStringView text, const char* what)
{
    // Both values go into one arg call, so a "%2" inside the typed text is not taken for a
    // placeholder.
    throw EConvertError(QStringLiteral("'%1' is not a valid %2")
                            .arg(text.toString(), QLatin1String(what)));
}

bool ScanNumber(QStringView text, TDecimalParts& parts)
{
    return ScanDecimal(text.trimmed(), Formats().Symbols, true, parts);
}

// Integers as IsIntegerText reads them: leading blanks and a sign, nothing after the
// digits.
QStringView IntegerBody(QStringView text)
{
    // Only leading blanks are skipped here; the callers refuse a trailing space themselves.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    return text.mid(i);
}

bool ParseDate(QStringView text, QDate& date)
{
    const TLocaleFormats& formats = Formats();
    const QString input = text.toString();
    for (const QString& format : formats.DateInputs) {
        date = formats.Locale.toDate(input, format);
        if (date.isValid())
            return true;
    }
    return false;
}

bool ParseTime(QStringView text, QTime& time)
{
    const TLocaleFormats& formats = Formats();
    const QString input = text.toString();
    for (const QString& format : formats.TimeInputs) {
        time = formats.Locale.toTime(input, format);
        if (time.isValid())
            return true;
    }
    return false;
}

} // namespace

QChar LocaleDecimalPoint()
{
    return Formats().Symbols.DecimalPoint;
}

qint32 TextToInt32(QStringView text)
{
    const QStringView body = IntegerBody(text);
    bool ok = false;
    // Qt's toInt would ignore trailing white space, so "12 " is refused before the call. In that
    // case, and for an empty body, ok stays false and the error follows; toInt clears it for other
    // characters and for overflow.
    const int value = body.isEmpty() || body.back().isSpace() ? 0 : body.toInt(&ok, 10);
    if (!ok)
        RaiseInvalid(text, "integer value");
    return value;
}

qint64 TextToInt64(QStringView text)
{
    const QStringView body = IntegerBody(text);
    bool ok = false;
    // Same rules as TextToInt32 with the wider range: "2147483648" fails there and reads here.
    const qint64 value = body.isEmpty() || body.back().isSpace() ? 0 : body.toLongLong(&ok, 10);
    if (!ok)
        RaiseInvalid(text, "integer value");
    return value;
}

double TextToFloat(QStringView text)
{
    TDecimalParts parts;
    double value = 0;
    // The conversion runs only on parts that were scanned successfully; a text that scans but does
    // not convert gives the same error.
    if (!ScanNumber(text, parts) || !DecimalPartsToDouble(parts, value))
        RaiseInvalid(text, "floating point value");
    return value;
}

TExtended80 TextToExtended(QStringView text)
{
    TDecimalParts parts;
    TExtended80 value;
    if (!ScanNumber(text, parts) || !TExtended80::FromDecimal(parts, value))
        RaiseInvalid(text, "floating point value");
    return value;
}

TBcd TextToBcd(QStringView text)
{
    TDecimalParts parts;
    TBcd value;
    if (!ScanNumber(text, parts) || !DecimalPartsToBcd(parts, value))
        RaiseInvalid(text, "BCD value");
    return value;
}

bool TextToBool(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    // Any other text must be a number in the locale's form: "0" gives false, "2" gives true, "yes"
    // raises.
    TDecimalParts parts;
    if (!ScanNumber(text, parts))
        RaiseInvalid(text, "boolean value");
    return !parts.IsZero();
}

double TextToDate(QStringView text)
{
    QDate date;
    if (!ParseDate(text.trimmed(), date))
        RaiseInvalid(text, "date");
    return EncodeDate(date);
}

double TextToTime(QStringView text)
{
    QTime time;
    if (!ParseTime(text.trimmed(), time))
        RaiseInvalid(text, "time");
    return EncodeTime(time);
}

double TextToDateTime(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    QDate date;
    // A date alone is tried first, then a time alone, and only then the joined forms.
    if (ParseDate(trimmed, date))
        return EncodeDate(date);
    QTime time;
    if (ParseTime(trimmed, time))
        return EncodeTime(time);
    const TLocaleFormats& formats = Formats();
    const QString input = trimmed.toString();
    // The locale's own combined formats come before the pairs built below.
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime value = formats.Locale.toDateTime(input, type);
        if (value.isValid())
            return QDateTimeToDateTime(value);
    }
    // Each date pattern is paired with each time pattern, so "2024-03-05 14:30" reads through
    // "yyyy-MM-dd" and "HH:mm" whatever the locale's own formats are.
    for (const QString& dateFormat : formats.DateInputs) {
        for (const QString& timeFormat : formats.TimeInputs) {
            const QDateTime value = formats.Locale.toDateTime(input, dateFormat + u' ' + timeFormat);
            if (value.isValid())
                return QDateTimeToDateTime(value);
        }
    }
    RaiseInvalid(text, "date and time");
}

QString FloatToText(double value)
{
    return FormatFloat(value, Formats().Symbols.DecimalPoint);
}

QString ExtendedToText(const TExtended80& value)
{
    return FormatExtended(value, Formats().Symbols.DecimalPoint);
}

QString BcdValueText(const TBcd& value)
{
    // The validity test comes first so that BcdToText gets only valid records.
    return IsValidBcd(value) ? BcdToText(value, Formats().Symbols.DecimalPoint) : BcdHexText(value);
}

QString BoolToText(bool value)
{
    // Fixed words, not translated ones, because TextToBool compares with exactly these.
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString DateToText(double value)
{
    QDate date;
    QTime time;
    // A value that does not decode to a date is still shown, as its number, instead of raising.
    // The time part of a valid value is dropped.
    if (!DecodeDateTime(value, date, time))
        return FloatToText(value);
    const TLocaleFormats& formats = Formats();
    return formats.Locale.toString(date, formats.ShortDate);
}

QString TimeToText(double value)
{
    QDate date;
    QTime time;
    if (!DecodeDateTime(value, date, time))
        return FloatToText(value);
    const TLocaleFormats& formats = Formats();
    return formats.Locale.toString(time, formats.LongTime);
}

QString DateTimeToText(double value)
{
    QDate date;
    QTime time;
    if (!DecodeDateTime(value, date, time))
        return FloatToText(value);
    const TLocaleFormats& formats = Formats();
    QString text = formats.Locale.toString(date, formats.ShortDate);
    // Midnight is left out, and TextToDateTime reads the bare date back as the same day. The test
    // is in milliseconds, so half a second past midnight still shows a time.
    if (time.msecsSinceStartOfDay() != 0) {
        text += u' ';
        text += formats.Locale.toString(time, formats.LongTime);
    }
    return text;
}

} // namespace kelvane
