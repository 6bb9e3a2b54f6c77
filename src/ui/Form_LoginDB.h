// The login window: asks for the user name and the password of a connection whose
// settings ask for them ("MainProperty_LoginPrompt" True, the configuration inside a
// dump). InstallLoginPromptHook makes it the connection layer's login prompt.
//
// Modal; created for one question and freed afterwards. User-interface thread.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvane {

class TForm_LoginDB : public QDialog {
    Q_OBJECT
public:
    explicit TForm_LoginDB(QWidget* parent = nullptr);

    // Texts of section "Form_LoginDB" of "MainDataResource" (it has no caption: the
    // title stays "Form_LoginDB"); the edits start with the values given.
    void Prepare(const QString& userName, const QString& password);
    bool Confirmed() const { return m_confirmed; }
    QString UserName() const;
    QString Password() const;

    QLineEdit* UserNameEdit() const { return m_userName; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QLineEdit* m_userName; // Edit_UserName
    QLineEdit* m_password; // Edit_PassWord, masked
    QPushButton* m_ok;     // Button_OK
    QPushButton* m_cancel; // Button_Cancel
    bool m_confirmed = false;
};

// Shows the login window with the values; when the user confirms, the entered values
// replace them and the answer is true.
bool ShowLogin(QString& userName, QString& password);
// SetLoginPromptHook(ShowLogin).
void InstallLoginPromptHook();

} // namespace kelvane
