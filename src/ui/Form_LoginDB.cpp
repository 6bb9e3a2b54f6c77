/*
 * Asks for a user name and a password in a small modal window and hands the answer to the caller
 * of ShowLogin. ShowLogin builds the window on the stack, calls Prepare, runs it and copies the
 * edits' texts out when the OK button has set m_confirmed. The constructor gives the labels and
 * buttons no text, so Prepare has to run before the window is shown.
 */
#include "Form_LoginDB.h"

#include "ComponentLocalizer.h"

#include "database/UniDACConnection_Unit.h"
#include "foundation/TStringResourceManager.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvane {

TForm_LoginDB::TForm_LoginDB(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_LoginDB"));
    setWindowTitle(QStringLiteral("Form_LoginDB"));
    setFixedSize(300, 132);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    auto* userLabel = new QLabel(this);
    userLabel->setObjectName(QStringLiteral("Label_UserName"));
    userLabel->setGeometry(16, 20, 80, 21);
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("Edit_UserName"));
    m_userName->setGeometry(100, 18, 180, 23);
    userLabel->setBuddy(m_userName);

    auto* passwordLabel = new QLabel(this);
    passwordLabel->setObjectName(QStringLiteral("Label_PassWord"));
    passwordLabel->setGeometry(16, 54, 80, 21);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Edit_PassWord"));
    m_password->setGeometry(100, 52, 180, 23);
    m_password->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(m_password);

    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("Button_OK"));
    m_ok->setGeometry(124, 94, 75, 25);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("Button_Cancel"));
    // Ends at x = 205 + 75 = 280, flush with the edits (100 + 180), which leaves a margin of 20 in
    // the fixed width of 300.
    m_cancel->setGeometry(205, 94, 75, 25);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // Set before accept() ends exec(); Cancel, Escape and closing the window go through
        // reject() and leave the flag false.
        m_confirmed = true;
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_LoginDB::Prepare(const QString& userName, const QString& password)
{
    LocalizeComponent(this, kMainDataResource, QStringLiteral("Form_LoginDB"));
    m_userName->setText(userName);
    m_password->setText(password);
    m_confirmed = false;
}

QString TForm_LoginDB::UserName() const
{
    return m_userName->text();
}

QString TForm_LoginDB::Password() const
{
    return m_password->text();
}

bool ShowLogin(QString& userName, QString& password)
{
    TForm_LoginDB form(QApplication::activeWindow());
    form.Prepare(userName, password);
    form.exec();
    if (!form.Confirmed())
        return false;
    // Reached after a confirmation; otherwise the caller's strings keep their values. Empty edits
    // count as an answer too.
    userName = form.UserName();
    password = form.Password();
    return true;
}

void InstallLoginPromptHook()
{
    SetLoginPromptHook(&ShowLogin);
}

} // namespace kelvane
