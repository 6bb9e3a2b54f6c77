// The window side of the program: the hooks through which the lower layers show
// windows (the database error dialog, the login window, Yes/No questions, messages,
// the run's progress frame, the steps of the connection configurations and of the
// mapping), and the main window's run from its creation to the end of the message
// loop, including the dispatch of the operations that show a single window instead of
// the wizard. User-interface thread.
#pragma once

#include <QString>

#include <functional>

class QApplication;

namespace kelvane {

class TMainForm;
class TStartUp;

// Fills the hooks and step builders with the windows (idempotent).
void InstallGuiHooks();
// Adds InstallGuiHooks to the start-up registrations (stage Hooks), so that the
// windows answer every question from the first registration on.
void AddGuiRegistrations(TStartUp& startUp);

// What an operation without main window does (4 error review, 6 options dialog, 7
// command-file generator): its window installs a handler. The main window exists but
// is never shown; the handler gets it for its pictures and its error-file dialog.
using HiddenOperationHandler = std::function<void(TMainForm& form)>;
void SetHiddenOperationHandler(int operation, HiddenOperationHandler handler);

// After TStartUp::Run and PrepareMainWindow: creates the main window and dispatches on
// the operation of the run parameters. The wizard opens for every operation but 4, 6
// and 7, which run their handler (an error is shown in a message box) and end. Answers
// the exit code: 0, or 2 when a hidden operation has no handler.
int RunGuiApplication(QApplication& app, TStartUp& startUp);

} // namespace kelvane
