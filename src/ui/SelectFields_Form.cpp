/*
 * Lets the user pick columns of a table and turns the pick into text for a query. ChooseFields
 * loads the left list, empties the right one and blocks in exec(); meanwhile entries move between
 * the two lists, so a name leaves one when it enters the other. Apply sets the accepted flag,
 * which showEvent has cleared at the start of the same use, so a dialog closed in another way
 * answers false. Lists and check box keep their state after closing, and InsertText reads the
 * result from them then.
 */
#include "SelectFields_Form.h"

#include "UIUtils.h"

#include "ActionMessages.h"
#include "ComponentLocalizer.h"

#include "foundation/TStringResourceManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr quint64 kLanguageHandlerId = 0x53656c4669656c64; // "SelField"

QListWidget* fieldList(QGroupBox* group, const char* name)
{
    auto* list = new QListWidget(group);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(list);
    return list;
}

// Moves the selected entries of `from`, in list order, to the end of `to`.
void moveSelected(QListWidget* from, QListWidget* to)
{
    // The index moves on only past an entry that stays, because takeItem shifts the later ones
    // down. With A, B, C and A, B selected, i stays 0 for two moves, then finds C and becomes 1,
    // which ends the loop.
    for (int i = 0; i < from->count();) {
        if (from->item(i)->isSelected()) {
            // takeItem gives up the list's ownership without deleting the entry; addItem below
            // hands it to the other list.
            QListWidgetItem* item = from->takeItem(i);
            item->setSelected(false);
            to->addItem(item);
        } else {
            ++i;
        }
    }
}

} // namespace

QString FieldListText(const QStringList& fields, bool expression)
{
    QString text;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& name = fields.at(i);
        // The fields id and name give "id,name", or as an expression "id=  and name= ": the blank
        // after "= " and the one before "and" both stay.
        if (expression)
            text += (i == 0 ? QString() : QStringLiteral(" and ")) + name + QStringLiteral("= ");
        else
            text += (i == 0 ? QString() : QStringLiteral(",")) + name;
    }
    return text;
}

TSelectFields_Form::TSelectFields_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectFields_Form"));
    setModal(true);
    resize(460, 340);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    auto* root = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout();
    auto* fieldsGroup = new QGroupBox(this);
    fieldsGroup->setObjectName(QStringLiteral("GroupBox_FieldsList"));
    m_fields = fieldList(fieldsGroup, "ListBox_FieldsList");
    lists->addWidget(fieldsGroup, 1);

    auto* moves = new QVBoxLayout();
    moves->addStretch();
    m_select = new QPushButton(this);
    m_select->setObjectName(QStringLiteral("SpeedButton1"));
    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("SpeedButton2"));
    // Push buttons in a dialog are auto-default; switched off here, so that Enter does not move
    // entries.
    for (QPushButton* button : {m_select, m_remove}) {
        button->setFixedWidth(32);
        button->setAutoDefault(false);
        moves->addWidget(button);
    }
    moves->addStretch();
    lists->addLayout(moves);

    auto* selectedGroup = new QGroupBox(this);
    selectedGroup->setObjectName(QStringLiteral("GroupBox_SelectFields"));
    m_selected = fieldList(selectedGroup, "ListBox_SelectFields");
    lists->addWidget(selectedGroup, 1);
    root->addLayout(lists, 1);

    auto* bottom = new QHBoxLayout();
    m_expression = new QCheckBox(this);
    m_expression->setObjectName(QStringLiteral("CheckBox_WhereExpression"));
    bottom->addWidget(m_expression);
    bottom->addStretch();
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("Button_OK"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("Button_Cancel"));
    bottom->addWidget(m_ok);
    bottom->addWidget(m_cancel);
    root->addLayout(bottom);
    // Called after the widgets are made and named, since the texts are found by object name.
    localize();

    connect(m_select, &QPushButton::clicked, this, [this] { MoveToSelected(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { MoveBack(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSelectFields_Form::~TSelectFields_Form()
{
    // The listener captures this dialog, so it must not outlive it.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
}

TSelectFields_Form& TSelectFields_Form::Shared()
{
    return SharedDialog<TSelectFields_Form>();
}

bool TSelectFields_Form::ChooseFields(const QStringList& fields)
{
    m_fields->clear();
    m_fields->addItems(fields);
    m_selected->clear();
    // The show event inside exec() clears m_accepted, so the answer below belongs to this use and
    // not to an earlier one.
    exec();
    return m_accepted;
}

QStringList TSelectFields_Form::SelectedFields() const
{
    QStringList names;
    for (int i = 0; i < m_selected->count(); ++i)
        names.append(m_selected->item(i)->text());
    return names;
}

bool TSelectFields_Form::ExpressionFields() const
{
    return m_expression->isChecked();
}

QString TSelectFields_Form::InsertText() const
{
    return FieldListText(SelectedFields(), ExpressionFields());
}

void TSelectFields_Form::MoveToSelected()
{
    moveSelected(m_fields, m_selected);
}

void TSelectFields_Form::MoveBack()
{
    moveSelected(m_selected, m_fields);
}

void TSelectFields_Form::Apply()
{
    // A refusal leaves the dialog open with m_accepted still false, so the user can go on
    // choosing.
    if (m_selected->count() == 0) {
        ShowInfoBox(this, GetText(kMainDataResource, kSelectFieldsSection,
                                  QStringLiteral("ErrorMsg_NoSelectedFields")));
        return;
    }
    m_accepted = true;
    accept();
}

void TSelectFields_Form::showEvent(QShowEvent* event)
{
    m_accepted = false;
    localize();
    // Removed before it is added, so that repeated shows do not pile up listeners. A language
    // change while the dialog is hidden is skipped, as the next show localizes anyway.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
    StringResourceManager().AddLanguageListener(kLanguageHandlerId, this, [this] {
        if (isVisible())
            localize();
    });
    QDialog::showEvent(event);
}

void TSelectFields_Form::localize()
{
    LocalizeComponent(this, kMainDataResource, kSelectFieldsSection);
}

} // namespace kelvane
