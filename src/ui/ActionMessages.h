// Message boxes of the windows' actions: a catalogue text shown to the user (its
// escapes and CR LF line breaks turned into the line breaks of the widgets), and the
// guard that every action of a window runs in, so that no exception leaves a Qt slot
// and the window stays usable after a failure. User-interface thread only.
#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace kelvane {

// A catalogue text as a widget shows it: escapes replaced, CR LF and CR as LF.
QString DisplayMessageText(const QString& text);
// A modal information box over `parent` (the application's name as its caption).
void ShowInfoBox(QWidget* parent, const QString& message);
// A modal warning box over `parent`.
void ShowErrorBox(QWidget* parent, const QString& message);
// A modal Yes/No question without caption; true for Yes.
bool AskYesNoWithoutCaption(QWidget* parent, const QString& message);
// Runs the action; an exception it raises is shown in a warning box over `parent`.
// True when the action ran to its end.
bool RunGuarded(QWidget* parent, const std::function<void()>& action);

} // namespace kelvane
