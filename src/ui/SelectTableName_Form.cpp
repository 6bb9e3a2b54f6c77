/*
 * Shows a modal picker for a table name, filled anew from a borrowed table list each time it
 * appears. A caller sets the list with SetTablesRef, then calls PickTableName, which blocks until
 * the dialog closes. Clicks only copy a name into the edit; the edit's text is the answer, so a
 * typed name need not be in the list. Apply sets m_accepted, the flag that tells an accepted close
 * from a cancelled one.
 */
#include "SelectTableName_Form.h"

#include "UIUtils.h"

#include "ActionMessages.h"
#include "ComponentLocalizer.h"

#include "data/FieldMetadata.h"
#include "foundation/TStringResourceManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr quint64 kLanguageHandlerId = 0x53656c5461624e6d; // "SelTabNm"

} // namespace

TFrm_SelectTableName::TFrm_SelectTableName(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_SelectTableName"));
    setModal(true);
    resize(420, 330);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    auto* root = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListBox1"));
    // Two columns: the names flow top to bottom and wrap into the next column.
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    root->addWidget(m_list, 1);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("ET_TableName"));
    root->addWidget(m_name);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("Button1"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    root->addLayout(buttons);
    localize();

    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_name->setText(item->text()); });
    // Sets the text itself before applying, so the result is the double-clicked row whatever the
    // edit held.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_name->setText(item->text());
        Apply();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFrm_SelectTableName::~TFrm_SelectTableName()
{
    // The listener's callback captures this dialog and must not outlive it.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
}

TFrm_SelectTableName& TFrm_SelectTableName::Shared()
{
    return SharedDialog<TFrm_SelectTableName>();
}

// Empty text can only mean that the user cancelled, since Apply refuses an empty edit. The flag is
// read after exec because showEvent clears it.
QString TFrm_SelectTableName::PickTableName(const QString& current)
{
    if (!current.isEmpty())
        m_name->setText(current);
    exec();
    return m_accepted ? m_name->text() : QString();
}

void TFrm_SelectTableName::Apply()
{
    if (m_name->text().isEmpty()) {
        ShowInfoBox(this, GetText(kMainDataResource, kSelectTableNameSection,
                                  QStringLiteral("ErrorMsg_EmptyTableName")));
        m_name->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_accepted = true;
    accept();
}

void TFrm_SelectTableName::showEvent(QShowEvent* event)
{
    // The instance is reused, so the flag of the previous use has to go before this one starts.
    m_accepted = false;
    fillList();
    localize();
    // The texts follow a language change for as long as the dialog is shown.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
    // Removed first and then added, so repeated shows leave one registration under this id and not
    // one more each time.
    StringResourceManager().AddLanguageListener(kLanguageHandlerId, this, [this] {
        if (isVisible())
            localize();
    });
    QDialog::showEvent(event);
}

void TFrm_SelectTableName::localize()
{
    LocalizeComponent(this, kMainDataResource, kSelectTableNameSection);
}

// Without a table list the dialog still works as a plain name edit. The cell width is half of what
// remains of the dialog's width after 48 pixels, at least 60: at a width of 420 each column gets
// (420 - 48) / 2 = 186.
void TFrm_SelectTableName::fillList()
{
    m_list->clear();
    if (!m_tablesRef)
        return;
    for (int i = 0; i < m_tablesRef->Count(); ++i)
        m_list->addItem(m_tablesRef->Items(i).Name);
    // Two columns over the dialog's width (the list's own width is not laid out yet
    // when the dialog is about to show).
    m_list->setGridSize(QSize(qMax(60, (width() - 48) / 2), m_list->fontMetrics().height() + 4));
}

} // namespace kelvane
