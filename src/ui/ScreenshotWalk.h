// The screenshot walk: opens the main window as a normal start does, walks the wizard
// through every step (the source steps, each kind of destination step, the mapping
// steps, the options and the run) and saves one PNG per step, and one per dialog met on
// the way, into a folder. Documentation and visual checks use it (scripts/screenshots.sh
// starts `kelvane --screenshot-walk FOLDER /config:FILE` under a virtual display).
//
// Dialogs are answered without a user: the database error dialog with Yes (keep
// settings whose test failed), questions with No, messages with OK, file dialogs are
// cancelled. User-interface thread.
#pragma once

#include <QString>

class QApplication;

namespace kelvane {

class TStartUp;

// After TStartUp::Run and PrepareMainWindow (the run parameters give the sample
// configuration). Answers 0 when every step was reached, 1 when the walk got stuck (the
// step and the reason go to the standard error), 2 when the folder cannot be made.
int RunScreenshotWalk(QApplication& app, TStartUp& startUp, const QString& folder);

} // namespace kelvane
