#include "RecordBinding.h"

#include "SQLStringConvert.h"

#include "data/BcdValue.h"
#include "data/DataAccess_Unit.h"
#include "data/DateTimeValue.h"
#include "data/FieldValue.h"
#include "foundation/TextHelpers.h"

namespace kelvane {

namespace {

using R = TReadDataFieldType;
using F = TFieldType;

bool IsDateTarget(TReadDataFieldType type)
{
    return type == R::rftDate || type == R::rftTime || type == R::rftDateTime;
}

// NULL of the target's data-access type. A large-object type takes the LOB type when
// one is given (the value stays NULL either way).
void SetParamNull(pack::TParam& param, TReadDataFieldType target, TFieldType lobType)
{
    const TFieldType type = ToDataAccessFieldType(target);
    param.SetDataType(type);
    if (pack::IsLobFieldType(type) && lobType != F::ftUnknown) {
        param.SetDataType(lobType);
        param.SetLobType(lobType);
    }
}

// The text of a text source, read once.
class SourceText {
public:
    SourceText(const IReadDataField& field, bool blankIsNull) : m_field(field)
    {
        if (!blankIsNull || field.IsNull())
            return;
        const TReadDataFieldType type = field.DataType();
        m_textual = type == R::rftString || type == R::rftMemo;
    }

    bool Blank() { return m_textual && IsBlank(Text()); }
    bool Empty() { return m_textual && Text().isEmpty(); }
    const QString& Text()
    {
        if (!m_read) {
            m_text = m_field.AsString();
            m_read = true;
        }
        return m_text;
    }

private:
    const IReadDataField& m_field;
    bool m_textual = false;
    bool m_read = false;
    QString m_text;
};

void BindMemo(pack::TParam& param, bool blankIsNull, TFieldType lobType, SourceText& source)
{
    if (lobType == F::ftOraClob) {
        param.SetAsWideMemo(source.Text());
        param.SetLobType(F::ftOraClob);
        return;
    }
    if (blankIsNull && source.Blank()) {
        SetParamNull(param, R::rftMemo, lobType);
        return;
    }
    const QString& text = source.Text();
    if (text.isEmpty()) {
        param.SetAsString(QString());
        return;
    }
    if (lobType == F::ftUnknown) {
        param.SetAsWideMemo(text);
        return;
    }
    // A text sent as a binary large object: its UTF-16LE bytes.
    param.SetAsBlob(Utf16LEBytes(text));
    param.SetLobType(lobType);
}

// Optional sign, digits, optional point with digits: a decimal text as sources give it.
bool IsPlainDecimal(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// The decimal text of a decimal source. A live source field that holds its value as
// decimal text gives that text itself: MySQL's DECIMAL(65) has more digits than a TBcd
// holds, and the text needs no conversion.
QString DecimalText(const IReadDataField& field)
{
    if (const auto* live = dynamic_cast<const TReadDataField_DataSet*>(&field)) {
        const QVariant value = live->SourceValue();
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            if (IsPlainDecimal(text))
                return text;
        }
    }
    return BcdToText(field.AsBCD(), u'.');
}

// A 64-bit integer. An unsigned value above the signed range (MySQL's BIGINT UNSIGNED,
// BIT(64)) goes as an unsigned parameter, which a MySQL unsigned or BIT(64) column
// takes exactly and every signed integer column refuses.
void BindLargeInt(pack::TParam& param, const IReadDataField& field)
{
    try {
        param.SetAsLargeInt(field.AsLargeInt());
    } catch (const EConvertError&) {
        bool ok = false;
        const quint64 value = field.DataType() == R::rftInt64 ? field.AsString().toULongLong(&ok, 10) : 0;
        if (!ok)
            throw;
        param.SetAsLargeUInt(value);
    }
}

} // namespace

void BindParam(pack::TParam& param, TReadDataFieldType target, bool blankIsNull, bool notNull,
               const IReadDataField& field, TFieldType lobType)
{
    if (field.IsNull()) {
        if (!(IsDateTarget(target) && notNull)) {
            SetParamNull(param, target, lobType);
            return;
        }
        // A NOT NULL date column gets date-time 0; the source then counts as 0 below.
        param.SetAsDateTime(DateTimeToQDateTime(0.0));
    }
    SourceText source(field, blankIsNull);
    switch (target) {
    case R::rftString:
        if (source.Empty())
            SetParamNull(param, target, lobType);
        else
            param.SetAsString(source.Text());
        return;
    case R::rftInteger:
        if (source.Blank())
            SetParamNull(param, target, lobType);
        else
            param.SetAsInteger(field.AsInteger());
        return;
    case R::rftExtended:
    case R::rftFloat:
        if (source.Blank())
            SetParamNull(param, target, lobType);
        else
            param.SetAsFloat(field.AsFloat());
        return;
    case R::rftInt64:
        if (source.Blank())
            SetParamNull(param, target, lobType);
        else
            BindLargeInt(param, field);
        return;
    case R::rftBoolean:
        if (source.Blank())
            SetParamNull(param, target, lobType);
        else
            param.SetAsBoolean(field.AsBoolean());
        return;
    case R::rftBCD:
        if (source.Blank())
            SetParamNull(param, target, lobType);
        else
            param.SetAsFMTBCD(DecimalText(field));
        return;
    case R::rftDate:
    case R::rftTime:
    case R::rftDateTime:
        if (source.Blank())
            SetParamNull(param, target, lobType);
        else if (target == R::rftTime)
            // A time-of-day column takes a time: sent as a date, midnight would arrive as
            // the bare day 1899-12-30, which a TIME column refuses (or stores as text).
            param.SetAsTime(DateTimeToQDateTime(field.IsNull() ? 0.0 : field.AsDateTime()));
        else
            param.SetAsDate(DateTimeToQDateTime(field.IsNull() ? 0.0 : field.AsDateTime()));
        return;
    case R::rftBytes:
        param.SetAsBytes(field.AsBytes());
        return;
    case R::rftMemo:
        BindMemo(param, blankIsNull, lobType, source);
        return;
    case R::rftBlob:
        // A binary column takes the source's value in the source's own form.
        switch (field.DataType()) {
        case R::rftString:
            param.SetAsString(field.AsString());
            return;
        case R::rftInteger:
            param.SetAsInteger(field.AsInteger());
            return;
        case R::rftBoolean:
            param.SetAsBoolean(field.AsBoolean());
            return;
        case R::rftFloat:
            param.SetAsFloat(field.AsFloat());
            return;
        case R::rftBCD: {
            const TBcd bcd = field.AsBCD();
            param.SetAsBytes(QByteArray(reinterpret_cast<const char*>(&bcd), sizeof bcd));
            return;
        }
        case R::rftDate:
        case R::rftTime:
        case R::rftDateTime:
            param.SetAsDateTime(DateTimeToQDateTime(field.AsDateTime()));
            return;
        case R::rftBytes:
            param.SetAsBytes(field.AsBytes());
            return;
        case R::rftMemo:
            BindMemo(param, blankIsNull, lobType, source);
            return;
        case R::rftBlob:
            param.SetAsBlob(field.AsBytes());
            if (lobType != F::ftUnknown)
                param.SetLobType(lobType);
            return;
        case R::rftExtended:
        case R::rftInt64:
        case R::rttTimeStamp:
        case R::rftUnknown:
            return;
        }
        return;
    case R::rttTimeStamp:
    case R::rftUnknown:
        return;
    }
}

void InstallRecordLiteralBuilder()
{
    SetSqlTextLiteralBuilder([](int kind, const QString& text) { return TextToSqlLiteral(kind, text); });
}

} // namespace kelvane
