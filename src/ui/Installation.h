// Settings of the installation that the windows show or open: the maker's web address
// (the link label of the main window), the product page and the help page address
// pattern (a page number and a version number). Each can be overridden by a global
// option of the same name ("WebAddress", "ProductPage", "HelpAddress"); the built-in
// values below are used otherwise. User-interface thread.
#pragma once

#include <QString>

namespace kelvane {

// The version number the help address is formatted with.
inline constexpr int kHelpVersion = 200;

QString WebAddress();
QString ProductPageAddress();
// The help address pattern with "%d" for the page number and "%d" for the version.
QString HelpAddressPattern();
// The help page of a help icon: the pattern formatted with the page and kHelpVersion.
QString HelpPageAddress(int page);
// Opens the help page in the web browser; false when no browser could be started.
bool OpenHelpPage(int page);

} // namespace kelvane
