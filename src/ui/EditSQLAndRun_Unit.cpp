/*
 * Modal editor in which a statement is changed, run on a borrowed connection and handed back only
 * if its last run succeeded. m_executed carries that result: RunStatement sets it, a text change
 * clears it through textEdited, and the Apply button follows it. EditSQLAndRun wraps the dialog
 * and writes the caller's string only after acceptance.
 */
#include "EditSQLAndRun_Unit.h"

#include "ActionMessages.h"
#include "ComponentLocalizer.h"

#include "data/ErrTrack.h"
#include "foundation/TStringResourceManager.h"
#include "framework/DBConvertInterface.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

const QString kSection = QStringLiteral("From_EditSQLAndRun");

} // namespace

TFrom_EditSQLAndRun::TFrom_EditSQLAndRun(const QString& statement, IDBConnection& connection,
                                         QWidget* parent)
    : QDialog(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("From_EditSQLAndRun"));
    resize(kWidth, kHeight);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 8);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    auto* toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    m_run = new QToolButton(toolBar);
    m_run->setObjectName(QStringLiteral("SpeedButton_runSQL"));
    m_run->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_run->setAutoRaise(true);
    toolLayout->addWidget(m_run);
    toolLayout->addStretch();
    root->addWidget(toolBar);

    m_editor = new QTextEdit(this);
    m_editor->setObjectName(QStringLiteral("RichEdit_SQL"));
    m_editor->setAcceptRichText(false);
    m_editor->setLineWrapMode(QTextEdit::NoWrap);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(m_editor, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("Button_ok"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("Button_Cancel"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    root->addLayout(buttons);

    LocalizeComponent(this, kMainDataResource, kSection);
    // The editor is a memo for the localiser: the statement goes in after the texts.
    m_editor->setPlainText(statement);
    // Disabled by hand: textChanged is connected further down, so filling the editor above did not
    // reach textEdited.
    m_ok->setEnabled(false);
    // Apply is no default button: Enter belongs to the editor.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);

    connect(m_run, &QToolButton::clicked, this, [this] { RunStatement(); });
    connect(m_editor, &QTextEdit::textChanged, this, [this] { textEdited(); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrom_EditSQLAndRun::RunStatement()
{
    const QString text = m_editor->toPlainText();
    try {
        m_connection.ExecSQL(text);
    } catch (const std::exception& error) {
        ShowErrorBox(this, ExceptionMessage(error));
        return;
    }
    // The text was read before the call, so what is stored is exactly what was executed.
    m_executed = text;
    m_ok->setEnabled(true);
}

void TFrom_EditSQLAndRun::textEdited()
{
    // There is no comparison with the last run: typing a character and deleting it again also
    // requires a new run.
    m_executed.clear();
    m_ok->setEnabled(false);
}

bool EditSQLAndRun(QString& statement, IDBConnection& connection, QWidget* parent)
{
    // Without a parent the active window is used, so the modal dialog still belongs to the window
    // the user came from.
    TFrom_EditSQLAndRun editor(statement, connection, parent ? parent : QApplication::activeWindow());
    // An accepted dialog with an empty executed text, possible where the connection accepts an
    // empty statement, counts as cancelled.
    if (editor.exec() != QDialog::Accepted || editor.ExecutedStatement().isEmpty())
        return false;
    statement = editor.ExecutedStatement();
    return true;
}

} // namespace kelvane
