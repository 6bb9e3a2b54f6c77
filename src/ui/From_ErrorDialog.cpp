/*
 * Puts a yes/no question about a database error to the user, with the detail text in a read-only
 * box that can be scrolled and copied from. AskDatabaseError builds the dialog for one question,
 * fills it through SetTexts and turns the result of exec() into a bool. The constructor leaves the
 * title, group caption and buttons without text, so SetTexts has to come before exec().
 */
#include "From_ErrorDialog.h"

#include "ComponentLocalizer.h"

#include "foundation/TStringResourceManager.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kelvane {

namespace {

const QString kSection = QStringLiteral("From_ErrorDialog");

} // namespace

TFrom_ErrorDialog::TFrom_ErrorDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("From_ErrorDialog"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    // Changes the Window role alone; the detail box paints its background with the Base role and
    // is not affected.
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_picture->setPixmap(QPixmap(QStringLiteral(":/images/DatabaseError.png")));
    m_picture->setGeometry(14, 14, 48, 48);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("Label_Message"));
    m_message->setGeometry(76, 10, 394, 44);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Copied after setFont above, so the message keeps the language font and differs in weight and
    // size: a 9-point window font gives 11 points here.
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    m_message->setFont(bold);

    m_detailGroup = new QGroupBox(this);
    m_detailGroup->setObjectName(QStringLiteral("GroupBox_detail"));
    m_detailGroup->setGeometry(76, 58, 394, 92);
    m_detail = new QPlainTextEdit(m_detailGroup);
    m_detail->setObjectName(QStringLiteral("Memo_detail"));
    m_detail->setReadOnly(true);
    // Relative to the group box: 8 + 378 = 386 leaves 8 of its width of 394 on the right, the same
    // as on the left.
    m_detail->setGeometry(8, 20, 378, 64);

    m_yes = new QPushButton(this);
    m_yes->setObjectName(QStringLiteral("Button_Yes"));
    m_yes->setGeometry(304, 160, 75, 25);
    m_yes->setDefault(true);
    m_no = new QPushButton(this);
    m_no->setObjectName(QStringLiteral("Button_No"));
    m_no->setGeometry(395, 160, 75, 25);
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrom_ErrorDialog::SetTexts(const QString& message, const QString& detail)
{
    LocalizeComponent(this, kMainDataResource, kSection);
    setWindowTitle(GetText(kMainDataResource, kSection, QStringLiteral("Title")));
    // The message and the detail have no catalogue entries: set after localising.
    m_message->setText(message);
    m_detail->setPlainText(detail);
}

bool AskDatabaseError(const QString& message, const QString& detail)
{
    TFrom_ErrorDialog dialog(QApplication::activeWindow());
    dialog.SetTexts(message, detail);
    // Escape and the close button end in reject() as No does, so a dismissed question means "do
    // not go on".
    return dialog.exec() == QDialog::Accepted;
}

void InstallErrorDialogHook()
{
    SetShowErrorDialogHook(&AskDatabaseError);
}

} // namespace kelvane
