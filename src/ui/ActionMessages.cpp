/*
 * Converts catalogue texts for display and puts them in static QMessageBox calls, which block
 * until the user closes the box. RunGuarded reports a caught exception through ShowErrorBox.
 */
#include "ActionMessages.h"

#include "data/ErrTrack.h"
#include "foundation/TStringResourceManager.h"

#include <QApplication>
#include <QMessageBox>

namespace kelvane {

QString DisplayMessageText(const QString& text)
{
    QString shown = ReplaceTextEscapes(text);
    // The pair goes first; replacing single CRs first would make two line breaks of each CR LF.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

void ShowInfoBox(QWidget* parent, const QString& message)
{
    QMessageBox::information(parent, QApplication::applicationDisplayName(),
                             DisplayMessageText(message));
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox::warning(parent, QApplication::applicationDisplayName(),
                         DisplayMessageText(message));
}

bool AskYesNoWithoutCaption(QWidget* parent, const QString& message)
{
    // Yes is the default button, so Enter confirms; Escape counts as No.
    return QMessageBox::question(parent, QString(), DisplayMessageText(message),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

bool RunGuarded(QWidget* parent, const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        ShowErrorBox(parent, ExceptionMessage(error));
    }
    // Reached only after a caught std::exception.
    return false;
}

} // namespace kelvane
