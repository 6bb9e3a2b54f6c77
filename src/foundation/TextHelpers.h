// Stateless text helpers applied to the lines of sectioned string stores.
// "Case-sensitive" means an exact comparison of UTF-16 code units.
#pragma once

#include "QxStringsComponet.h"

#include <QString>

#include <memory>

namespace kelvane {

bool IsIntegerText(const QString& text);
bool IsBlank(const QString& text);
bool StartsWithText(const QString& text, const QString& prefix);
bool EndsWithText(const QString& text, const QString& suffix);
QString CutPrefix(const QString& text, const QString& prefix);
QString CutSuffix(const QString& text, const QString& suffix);
QString StripLineBreaks(const QString& text);
// When the separator occurs: left/right get the text around its first occurrence and
// the answer is true; otherwise false and left/right are not assigned.
bool SplitAtFirst(const QString& text, const QString& separator, QString& left, QString& right);
QString TextBefore(const QString& separator, const QString& text);
QString TextAfter(const QString& separator, const QString& text);
std::unique_ptr<LineList> NamesOfPairs(const LineList& lines);
QString ZeroPadInt(qint64 value, int width);
QString NameValuePair(const QString& name, const QString& value);
bool FileExistsNamed(const QString& path);
// The text with leading and trailing characters of code 32 and below removed.
QString TrimControl(const QString& text);
// Upper case for the letters a-z only, whatever the language settings.
QString AsciiUpper(const QString& text);

} // namespace kelvane
