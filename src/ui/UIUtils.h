// Small user-interface helpers: the system browser and file manager, a Yes/No box,
// keeping a busy window alive, the help icon of the wizard steps and the selection of
// a list widget. User-interface thread only; widgets are borrowed, except the help icon
// copy, which its Qt parent owns.
#pragma once

#include "foundation/QxStringsComponet.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QListWidget;
class QWidget;

namespace kelvane {

// Opens the address in the system's web browser; false when none could be started.
bool OpenInBrowser(const QString& address);
// Opens the system file manager on the folder that holds the file; false when it could
// not be started.
bool ShowInFileManager(const QString& filePath);
// A modal Yes/No question; true for Yes.
bool AskYesNoBox(const QString& message, const QString& caption);
// Repaints the panel, then processes pending events 101 times, so that a long operation
// on the user-interface thread keeps the window responsive.
void RefreshPanel(QWidget* panel);

// The dynamic property of a help icon that holds its help page number.
inline constexpr const char* kHelpTagProperty = "helpTag";

// Unless `skip` is set or there is no template or parent: places on `parent` a copy of
// the template help icon (same picture, geometry, cursor, scaling and alignment, shown)
// whose property "helpTag" is `tag` and whose left click calls onClick(tag). Answers
// the copy (owned by `parent`), or null when none was placed.
QLabel* AddHelpImage(const QLabel* templateIcon, int tag, QWidget* parent, bool skip,
                     std::function<void(int)> onClick);

// The texts of the selected items, in list order.
LineList SelectedItems(const QListWidget* list);

// The one instance of a dialog that is made on first use and lives until the event loop
// ends (windows must go before the application object).
template <typename Dialog>
Dialog& SharedDialog()
{
    static QPointer<Dialog> shared;
    if (!shared) {
        shared = new Dialog;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete shared.data(); });
    }
    return *shared;
}

} // namespace kelvane
