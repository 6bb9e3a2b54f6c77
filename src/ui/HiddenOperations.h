// The operations that show one window instead of the wizard: "showerror" (4) opens the
// error review window for a stored error folder, "config" (6) the options dialog and
// "cmdcreater" (7) the command-file generator. The main window exists but is never
// shown; every error is shown in a message box and the program then ends normally.
//
// InstallReviewWindows fills the hooks of these windows: the error review hook of the
// copy engine, the hidden-operation handlers and the opener of the command-file
// generator of the main window. User-interface thread.
#pragma once

#include <QPixmap>
#include <QString>

class QFileDialog;
class QWidget;

namespace kelvane {

class TRunParam;
class TStartUp;

// The relative name an error information file ends with ("error\error.errinfo"; "/"
// is accepted as the separator too).
inline const QString kErrorInfoRelativeName = QStringLiteral("error\\error.errinfo");

// The file ends (case-sensitively) with the relative name and exists.
bool IsErrorInfoFile(const QString& fileName);
// The run's working folder of an error information file: the path without the
// relative name.
QString DumpFolderOfErrorInfo(const QString& fileName);

// Operation 4. Takes the run parameters' error file, or asks for one with the dialog
// (the main window's error-file dialog when given) starting in the Export folder of the
// data folder; cancelling ends silently. Opens the error store, finds the convert of the
// configuration file the errors were recorded with (when it exists, loads and is the
// same configuration), and shows the review window. Answers 0.
int RunShowErrorOperation(const TRunParam& runParam, QFileDialog* errorFileDialog = nullptr);
// Operation 6: the options dialog with the main window's pictures; after Save the data
// path and the options file are written. Answers 0.
int RunConfigOperation(const QPixmap& leftPicture = QPixmap(),
                       const QPixmap& topRightPicture = QPixmap(), QWidget* parent = nullptr);
// Operation 7: the command-file generator with the main window's pictures. Answers 0.
int RunCmdCreaterOperation(const QPixmap& leftPicture = QPixmap(),
                           const QPixmap& topRightPicture = QPixmap(), QWidget* parent = nullptr);

// The error review hook, the handlers of the operations 4, 6 and 7 and the main
// window's opener of the command-file generator (idempotent).
void InstallReviewWindows();
// Adds InstallReviewWindows to the start-up registrations (stage Registrations, so the
// error review hook is set after the convert and connection creators).
void AddReviewWindowRegistrations(TStartUp& startUp);

} // namespace kelvane
