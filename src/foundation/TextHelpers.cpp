/*
 * Trims, tests, splits and pads short texts, with free functions that keep no state, so calls may
 * come in any order. Prefix and suffix cutting rest on the matching tests, so a text without the
 * affix comes back unchanged. A missing separator is reported by SplitAtFirst as false, but by
 * TextBefore and TextAfter as an empty text.
 */
#include "TextHelpers.h"

#include <QFileInfo>

namespace kelvane {

QString TrimControl(const QString& text)
{
    // The range [b, e) shrinks from both ends. The second loop stops at b, so an all-blank text
    // yields an empty result. A no-break space (code 160) stays.
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

bool IsIntegerText(const QString& text)
{
    // Leading blanks and a sign are allowed; trailing characters are not.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    const QStringView rest = QStringView(text).mid(i);
    // toInt would accept trailing white space itself, so it is refused here first.
    if (rest.isEmpty() || rest.back().isSpace())
        return false;
    // The value must fit an int: "2147483648" is refused although it is all digits.
    bool ok = false;
    (void)rest.toInt(&ok, 10);
    return ok;
}

bool IsBlank(const QString& text)
{
    return TrimControl(text).isEmpty();
}

bool StartsWithText(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseSensitive);
}

bool EndsWithText(const QString& text, const QString& suffix)
{
    return suffix.size() <= text.size() && text.endsWith(suffix, Qt::CaseSensitive);
}

QString CutPrefix(const QString& text, const QString& prefix)
{
    return StartsWithText(text, prefix) ? text.mid(prefix.size()) : text;
}

QString CutSuffix(const QString& text, const QString& suffix)
{
    return EndsWithText(text, suffix) ? text.left(text.size() - suffix.size()) : text;
}

QString StripLineBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            out += c;
    return out;
}

bool SplitAtFirst(const QString& text, const QString& separator, QString& left, QString& right)
{
    const qsizetype i = text.indexOf(separator);
    if (i < 0)
        return false;
    left = text.left(i);
    right = text.mid(i + separator.size());
    return true;
}

QString TextBefore(const QString& separator, const QString& text)
{
    // An empty result is ambiguous: the separator is absent or starts the text.
    const qsizetype i = text.indexOf(separator);
    return i < 0 ? QString() : text.left(i);
}

QString TextAfter(const QString& separator, const QString& text)
{
    const qsizetype i = text.indexOf(separator);
    return i < 0 ? QString() : text.mid(i + separator.size());
}

std::unique_ptr<LineList> NamesOfPairs(const LineList& lines)
{
    auto out = std::make_unique<LineList>();
    for (const QString& line : lines.lines()) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=' are skipped, so positions can differ from those in the input: "a=1",
        // "note", "b=2" give "a", "b". "=x" gives an empty name.
        if (eq >= 0)
            out->add(line.left(eq));
    }
    return out;
}

QString ZeroPadInt(qint64 value, int width)
{
    const QString digits = QString::number(value);
    if (digits.size() >= width)
        return digits.left(width);
    // With width 4, 37 becomes "00" + "37".
    return QString(width - digits.size(), u'0') + digits;
}

QString NameValuePair(const QString& name, const QString& value)
{
    return name + u'=' + value;
}

bool FileExistsNamed(const QString& path)
{
    if (IsBlank(path))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString AsciiUpper(const QString& text)
{
    QString out = text;
    // Iterating by reference changes the copy in place; 'a' (97) becomes 'A' (65).
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace kelvane
