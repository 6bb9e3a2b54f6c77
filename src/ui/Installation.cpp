/*
 * Looks each address up in the global options at the moment of the call and falls back to a
 * built-in value, so nothing is cached here.
 */
#include "Installation.h"

#include "UIUtils.h"

#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"

namespace kelvane {

namespace {

QString optionOr(const QString& key, const QString& builtIn)
{
    // Trimming makes an option of blanks count as unset.
    const QString value = GlobalOptions().value(key).trimmed();
    return value.isEmpty() ? builtIn : value;
}

} // namespace

QString WebAddress()
{
    return optionOr(QStringLiteral("WebAddress"), QStringLiteral("vantrel.example"));
}

QString ProductPageAddress()
{
    return optionOr(QStringLiteral("ProductPage"),
                    QStringLiteral("https://www.vantrel.example/kelvane/"));
}

QString HelpAddressPattern()
{
    return optionOr(QStringLiteral("HelpAddress"),
                    QStringLiteral("https://www.vantrel.example/help/page%d.html?version=%d"));
}

QString HelpPageAddress(int page)
{
    // With the built-in pattern, page 12 gives an address ending in "page12.html?version=200".
    return FormatText(HelpAddressPattern(), {QString::number(page), QString::number(kHelpVersion)});
}

bool OpenHelpPage(int page)
{
    return OpenInBrowser(HelpPageAddress(page));
}

} // namespace kelvane
