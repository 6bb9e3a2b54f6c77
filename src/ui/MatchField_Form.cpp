/*
 * Lets the user pick the columns to copy from each source table and the destination column for
 * each, working on a private copy of the field-match sections. Load fills that copy and shows the
 * first table; switching tables first stores the visible rows in it and then builds the rows of
 * the next one. Apply checks the whole copy and replaces the mapping's sections in one go, while
 * Cancel leaves them untouched. The selected list and the rows run in parallel, one row per item
 * in the same order, and the current table's name says which section the rows belong to, so these
 * must change together.
 */
#include "MatchField_Form.h"

#include "ComponentLocalizer.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/DBConvertInterface.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace kelvane {

namespace {

template <typename W> W* named(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The items' texts in list order (a selection's order is the order of clicking).
QStringList textsInListOrder(const QListWidget* list, const QList<QListWidgetItem*>& items)
{
    // Sorts a copy by row number, so fields clicked in the order 3, 1 come out as 1, 3 and their
    // rows follow the order of the list.
    QList<QListWidgetItem*> sorted = items;
    std::sort(sorted.begin(), sorted.end(), [list](QListWidgetItem* a, QListWidgetItem* b) {
        return list->row(a) < list->row(b);
    });
    QStringList texts;
    for (const QListWidgetItem* item : sorted)
        texts.append(item->text());
    return texts;
}

// Ignores letter case, as removeFromList does, so a typed "name" is found as "NAME".
bool listHolds(const QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Takes out every item with that text. The loop runs backwards because takeItem moves the later
// items up, and it deletes the item because takeItem hands ownership to the caller.
void removeFromList(QListWidget* list, const QString& text)
{
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            delete list->takeItem(i);
}

} // namespace

// The old sections go first, so a table that is missing from the source keeps no matches in the
// target; sections with other names stay. The two stores must be different objects, or the
// deletion would empty the source before it is copied.
void ReplaceFieldMatchSections(TQxStringsComponet& target, const TQxStringsComponet& source)
{
    for (qsizetype i = target.SectionCount() - 1; i >= 0; --i)
        if (target.SectionName(i).startsWith(kFieldMatchPrefix, Qt::CaseInsensitive))
            target.DeleteSection(i);
    for (qsizetype i = 0; i < source.SectionCount(); ++i) {
        const TQxStringList& section = source.SectionAt(i);
        if (section.Name.startsWith(kFieldMatchPrefix, Qt::CaseInsensitive))
            target.Section(section.Name).assign(section.Lines);
    }
}

// ---------------------------------------------------------------- rows

TMatchFieldInfo::TMatchFieldInfo(TMatchField_Form& owner, int index)
    : TMatchRow(owner.Templates(), index), m_ownerForm(owner)
{
}

// ---------------------------------------------------------------- the window

TMatchField_Form::TMatchField_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MatchField_Form"));
    setWindowTitle(QStringLiteral("Field matching"));
    setModal(true);
    setFixedSize(660, 470);

    auto* tableGroup = named<QGroupBox>(this, "GroupBox_TableName");
    tableGroup->setGeometry(8, 8, 170, 414);
    m_tableNames = named<QListWidget>(tableGroup, "ListBox_TableNames");
    m_tableNames->setGeometry(8, 22, 154, 384);
    m_tableNames->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* fieldGroup = named<QGroupBox>(this, "GroupBox_FieldInfo");
    fieldGroup->setGeometry(186, 8, 466, 186);
    auto* sourceLabel = named<QLabel>(fieldGroup, "Label_SourceFields");
    sourceLabel->setGeometry(10, 20, 180, 16);
    m_sourceFieldList = named<QListWidget>(fieldGroup, "ListBox_SourceFields");
    m_sourceFieldList->setGeometry(10, 38, 180, 110);
    m_sourceFieldList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sourceLabel->setBuddy(m_sourceFieldList);
    m_select = named<QPushButton>(fieldGroup, "SpeedButton_select");
    m_select->setGeometry(198, 60, 32, 26);
    m_remove = named<QPushButton>(fieldGroup, "SpeedButton_remove");
    m_remove->setGeometry(198, 94, 32, 26);
    auto* selectedLabel = named<QLabel>(fieldGroup, "Label_SelectedFields");
    selectedLabel->setGeometry(238, 20, 218, 16);
    m_selectedFieldList = named<QListWidget>(fieldGroup, "ListBox_SelectedFields");
    m_selectedFieldList->setGeometry(238, 38, 218, 110);
    m_selectedFieldList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    selectedLabel->setBuddy(m_selectedFieldList);
    m_sourceFieldEdit = named<QLineEdit>(fieldGroup, "Edit_SourceField");
    m_sourceFieldEdit->setGeometry(10, 154, 180, 24);
    m_add = named<QPushButton>(fieldGroup, "SpeedButton1");
    m_add->setGeometry(198, 153, 32, 26);

    auto* matchGroup = named<QGroupBox>(this, "GroupBox_FieldMatch");
    matchGroup->setGeometry(186, 200, 466, 222);
    // The same helper as on the destination-table step, so the rows of both lists share their
    // spacing and growth; only the box and the template places differ.
    m_templates = MakeMatchList(matchGroup, QRect(10, 22, 446, 190), QRect(8, 8, 170, 24),
                                QRect(186, 12, 26, 16), QRect(218, 8, 190, 24), &m_scrollBox);

    m_apply = named<QPushButton>(this, "Button_Apply");
    m_apply->setGeometry(486, 432, 80, 28);
    m_cancel = named<QPushButton>(this, "Button_Cancel");
    m_cancel->setGeometry(572, 432, 80, 28);
    // Enter belongs to the control that has the focus (the table list, the field edit,
    // a row's combo box): no button of the window takes it as its default.
    for (QPushButton* button : {m_select, m_remove, m_add, m_apply, m_cancel})
        button->setAutoDefault(false);

    // Clicking a table or moving to it with the keys shows it; Enter on it as well.
    connect(m_tableNames, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_switching && row >= 0)
            SelectTable(m_tableNames->item(row)->text());
    });
    connect(m_tableNames, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (!m_switching && item)
            SelectTable(item->text());
    });
    connect(m_select, &QPushButton::clicked, this, [this] { SelectFields(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { RemoveFields(); });
    connect(m_add, &QPushButton::clicked, this, [this] { AddTypedField(); });
    connect(m_sourceFieldEdit, &QLineEdit::returnPressed, this, [this] { AddTypedField(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

TMatchField_Form::~TMatchField_Form()
{
    // The rows free their controls while the content widget still exists.
    m_fieldRows.clear();
}

QString TMatchField_Form::text(const char* key) const
{
    return GetText(kCopyConvertUIResource, kMatchFieldFormSection, QString::fromLatin1(key));
}

// Blocks until the window closes. Closing it with Escape goes through neither Apply nor Cancel, so
// the answer is then the false that Load has set.
bool TMatchField_Form::OpenFieldMatching(IDBConnection* source, IDBConnection* dest,
                                         TQxStringsComponet& mappingStore, const LineList& tables,
                                         int destKind)
{
    Load(source, dest, mappingStore, tables, destKind);
    exec();
    return m_applied;
}

void TMatchField_Form::Load(IDBConnection* source, IDBConnection* dest,
                            TQxStringsComponet& mappingStore, const LineList& tables, int destKind)
{
    // Borrowed for as long as the window is in use: table switches read the connections and table
    // lines again, and Apply writes to the store.
    m_sourceConnectionRef = source;
    m_destConnectionRef = dest;
    m_mappingStoreRef = &mappingStore;
    m_tablesRef = &tables;
    m_destKind = destKind;
    m_applied = false;
    LocalizeComponent(this, kCopyConvertUIResource, kMatchFieldFormSection);

    m_switching = true;
    removeRows();
    // With no current table, the first SelectTable below stores nothing and showTable cannot take
    // the table for one already shown.
    m_currentTable.clear();
    m_sourceFieldList->clear();
    m_selectedFieldList->clear();
    m_tableNames->clear();
    for (qsizetype i = 0; i < tables.count(); ++i) {
        const QString& line = tables.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0)
            m_tableNames->addItem(line.left(eq));
    }
    // From here on the edits go to this copy. Sections of sources that are no longer listed are
    // copied too and survive an Apply.
    m_config.Clear();
    for (qsizetype i = 0; i < mappingStore.SectionCount(); ++i) {
        const TQxStringList& section = mappingStore.SectionAt(i);
        if (!section.Name.startsWith(kFieldMatchPrefix, Qt::CaseInsensitive))
            continue;
        m_config.AddSection(section.Name, QString());
        // Relies on AddSection putting the new section last.
        m_config.SectionAt(m_config.SectionCount() - 1).Lines.assign(section.Lines);
    }
    m_switching = false;
    // Comes last, since showing a table reads the working copy and the borrowed pointers set
    // above. With no tables the window opens without rows.
    if (m_tableNames->count() > 0)
        SelectTable(m_tableNames->item(0)->text());
}

void TMatchField_Form::SelectTable(const QString& table)
{
    // Must run before the switch, while m_currentTable still names the table the rows belong to;
    // later, the choices would be lost.
    storeRows();
    // The list shows the table as current, also when code asked for it.
    for (int i = 0; i < m_tableNames->count(); ++i) {
        if (m_tableNames->item(i)->text() == table && m_tableNames->currentRow() != i) {
            // setCurrentRow emits currentRowChanged at once, which would call this method again
            // from inside itself.
            m_switching = true;
            m_tableNames->setCurrentRow(i);
            m_switching = false;
            break;
        }
    }
    showTable(table);
}

void TMatchField_Form::showTable(const QString& table)
{
    // Selecting the table already shown, for instance with Enter, leaves its lists and rows as the
    // user has them.
    if (table.compare(m_currentTable, Qt::CaseInsensitive) == 0)
        return;
    const bool query = IsQuerySource(table);

    // 1. The source table's columns.
    m_sourceFieldList->clear();
    // Dropped before the read, so that a failure leaves an empty list and not the columns of the
    // previous table. After the message the method goes on, and stored matches can still be
    // edited.
    m_sourceFields.reset();
    if (!query && m_sourceConnectionRef && m_sourceConnectionRef->IsConnected()) {
        try {
            m_sourceFields = m_sourceConnectionRef->GetFields(table);
        } catch (const std::exception& error) {
            ShowMessage(QStringLiteral("The columns of the source table \"%1\" cannot be read: %2")
                            .arg(table, ExceptionMessage(error)));
        }
    }
    for (int i = 0; m_sourceFields && i < m_sourceFields->Count(); ++i)
        m_sourceFieldList->addItem(m_sourceFields->Items(i)->GetName());

    // 2. The fields chosen before, taken out of the source list.
    m_selectedFieldList->clear();
    QStringList selected;
    if (const LineList* section = m_config.FindSection(kFieldMatchPrefix + table)) {
        for (qsizetype i = 0; i < section->count(); ++i) {
            const QString& line = section->at(i);
            const qsizetype eq = line.indexOf(u'=');
            // A line without "=" is taken as a bare field name; its row gets a destination from
            // buildFieldRows.
            selected.append(eq < 0 ? line : line.left(eq));
        }
    }
    for (const QString& field : selected) {
        m_selectedFieldList->addItem(field);
        // Keeps a field out of both lists at once: with columns ID, NAME, CITY and stored lines
        // "ID=ID" and "NAME=CUST", the source list is left with CITY.
        removeFromList(m_sourceFieldList, field);
    }

    // 3. The destination table's columns.
    m_destFields.reset();
    // This is the name saved by the previous step. If it is blank or the destination is not
    // connected, no destination columns are known and the combo boxes have no items.
    const QString destTable = m_tablesRef ? m_tablesRef->value(table) : QString();
    if (!IsBlank(destTable) && m_destConnectionRef && m_destConnectionRef->IsConnected()) {
        try {
            m_destFields = m_destConnectionRef->GetFields(destTable);
        } catch (const std::exception& error) {
            ShowMessage(
                QStringLiteral("The columns of the destination table \"%1\" cannot be read: %2")
                    .arg(destTable, ExceptionMessage(error)));
        }
    }

    // 4. The rows, 5. the table is current; the fields of a query are fixed.
    buildFieldRows(table, selected, false);
    // Set after the rows are replaced, because storeRows files whatever rows exist under this
    // name.
    m_currentTable = table;
    // A query has no column list to choose from here, so the controls that add or remove fields
    // are switched off; the click handlers test for a query as well.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_sourceFieldList, m_selectedFieldList, m_select, m_remove, m_sourceFieldEdit, m_add})
        widget->setEnabled(!query);
}

QStringList TMatchField_Form::destFieldNames() const
{
    QStringList names;
    for (int i = 0; m_destFields && i < m_destFields->Count(); ++i)
        names.append(m_destFields->Items(i)->GetName());
    return names;
}

// Builds one row per field, taking its destination from the working section. With append the new
// rows go below the existing ones; otherwise they replace them.
void TMatchField_Form::buildFieldRows(const QString& table, const QStringList& fields, bool append)
{
    if (!append)
        removeRows();
    // The number of selected items equals the number of rows, so it is the next free index.
    // Callers that append must therefore add to the selected list afterwards; with 3 items there,
    // the new rows start at 3.
    const int first = append ? m_selectedFieldList->count() : 0;
    const LineList* section = m_config.FindSection(kFieldMatchPrefix + table);
    const QStringList destNames = destFieldNames();
    for (qsizetype k = 0; k < fields.size(); ++k) {
        const QString& field = fields.at(k);
        QString value = section ? section->value(field) : QString();
        // Into a table that does not exist yet every field goes under its own name.
        if (value.isEmpty() && destNames.isEmpty())
            value = field;
        auto row = std::make_unique<TMatchFieldInfo>(*this, first + int(k));
        row->SourceFieldEdit()->setText(field);
        row->DestFieldCombo()->addItems(destNames);
        row->SetComboText(value);
        m_fieldRows.push_back(std::move(row));
    }
}

// Rewrites the current table's section from the rows, in row order. A row without a destination is
// stored as "field=", so the gap stays visible to the check. The section is created if needed,
// even when there are no rows.
void TMatchField_Form::storeRows()
{
    if (m_currentTable.isEmpty())
        return;
    LineList& section = m_config.Section(kFieldMatchPrefix + m_currentTable);
    section.clear();
    // The destination is trimmed, but the source name is kept exactly as the row shows it.
    for (const auto& row : m_fieldRows)
        section.add(row->SourceFieldEdit()->text() + u'=' + row->ComboText().trimmed());
}

void TMatchField_Form::removeRows()
{
    m_fieldRows.clear();
    // New rows only enlarge the content, so it is set back to zero here; otherwise a short table
    // would scroll as far as a longer one before it.
    m_templates.Content->resize(m_templates.Content->width(), 0);
}

void TMatchField_Form::SelectFields()
{
    if (m_currentTable.isEmpty() || IsQuerySource(m_currentTable))
        return;
    const QList<QListWidgetItem*> items = m_sourceFieldList->selectedItems();
    if (items.isEmpty())
        return;
    // The texts are copied out first, because removeFromList deletes the items that the selection
    // points to.
    const QStringList fields = textsInListOrder(m_sourceFieldList, items);
    // Runs before the loop adds to the selected list, whose count gives the first new row its
    // index.
    buildFieldRows(m_currentTable, fields, true);
    for (const QString& field : fields) {
        removeFromList(m_sourceFieldList, field);
        m_selectedFieldList->addItem(field);
    }
}

void TMatchField_Form::RemoveFields()
{
    if (m_currentTable.isEmpty() || IsQuerySource(m_currentTable))
        return;
    const QList<QListWidgetItem*> items = m_selectedFieldList->selectedItems();
    if (items.isEmpty())
        return;
    // The rows are rebuilt from the working section: it first takes what the user chose
    // in the rows that stay.
    storeRows();
    const QStringList fields = textsInListOrder(m_selectedFieldList, items);
    for (const QString& field : fields) {
        // A field goes back to the end of the source list unless it is already there in some
        // letter case. This holds for typed names too, even if the table has no such column.
        if (!listHolds(m_sourceFieldList, field))
            m_sourceFieldList->addItem(field);
        // Asking for the selected state as well as the text keeps an unselected item of the same
        // name in place.
        for (int i = m_selectedFieldList->count() - 1; i >= 0; --i)
            if (m_selectedFieldList->item(i)->isSelected() &&
                m_selectedFieldList->item(i)->text() == field)
                delete m_selectedFieldList->takeItem(i);
    }
    QStringList remaining;
    for (int i = 0; i < m_selectedFieldList->count(); ++i)
        remaining.append(m_selectedFieldList->item(i)->text());
    // The rows are rebuilt from index 0, which closes the gaps and brings them back in step with
    // the selected list.
    buildFieldRows(m_currentTable, remaining, false);
}

// Accepts a name that the source list does not show, which also lets the user work when the
// columns could not be read. The typed spelling is kept: "name" takes "NAME" out of the source
// list and appears as "name".
void TMatchField_Form::AddTypedField()
{
    if (m_currentTable.isEmpty() || IsQuerySource(m_currentTable))
        return;
    const QString field = m_sourceFieldEdit->text().trimmed();
    if (field.isEmpty())
        return;
    if (listHolds(m_selectedFieldList, field)) {
        ShowMessage(FormatText(text("Message_SourceFieldDuplication"), {field}));
        return;
    }
    buildFieldRows(m_currentTable, {field}, true);
    removeFromList(m_sourceFieldList, field);
    m_selectedFieldList->addItem(field);
}

// Returns the message for the first problem found, with its table in failingTable, or an empty
// text and an empty name when there is none. It reads the working copy and not the rows, so
// storeRows must run first. Tables the user never opened are checked as well.
QString TMatchField_Form::CheckAllTables(QString& failingTable) const
{
    for (int t = 0; t < m_tableNames->count(); ++t) {
        const QString table = m_tableNames->item(t)->text();
        if (IsQuerySource(table))
            continue;
        failingTable = table;
        const LineList* section = m_config.FindSection(kFieldMatchPrefix + table);
        // A missing section and an empty one count alike: the table has no field to copy.
        if (!section || IsBlank(section->text()))
            return FormatText(text("Message_NotFoundTableConfiguration"), {table});
        // Collected before the line checks, because each destination is compared with those of the
        // whole table. Entry i belongs to line i of the section.
        QStringList destNames;
        for (qsizetype i = 0; i < section->count(); ++i)
            destNames.append(section->valueAt(i).trimmed());
        for (qsizetype i = 0; i < section->count(); ++i) {
            const QString& line = section->at(i);
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0)
                return FormatText(text("Message_NotFoundFieldConfiguration"),
                                  {table + u'.' + line});
            const QString field = table + u'.' + line.left(eq);
            const QString dest = destNames.at(i);
            if (dest.isEmpty())
                return FormatText(text("Message_NotFoundFieldConfiguration"), {field});
            // The count includes the line itself, so 1 means unique. For "ID=KEY" and "NAME=key"
            // it is 2, and the message names the first of them, ID.
            const auto carriers =
                std::count_if(destNames.begin(), destNames.end(), [&dest](const QString& other) {
                    return other.compare(dest, Qt::CaseInsensitive) == 0;
                });
            if (carriers > 1)
                return FormatText(text("Message_DestFieldDuplication"), {field});
            if (DestNameTooLong(m_destKind, dest))
                return FormatText(GetText(kCopyConvertUIResource, kMatchDestTablesSection,
                                          QStringLiteral("Message_DestFieldisLong")),
                                  {field, QString::number(DestNameLimit(m_destKind))});
        }
    }
    failingTable.clear();
    return QString();
}

bool TMatchField_Form::Apply()
{
    // The visible rows are not in the working copy until now, and the check would otherwise see
    // the table's earlier state.
    storeRows();
    QString failingTable;
    const QString message = CheckAllTables(failingTable);
    if (!message.isEmpty()) {
        // The table at fault is shown before the message, so the user has its rows in view; the
        // window stays open and nothing is written to the mapping.
        if (!failingTable.isEmpty())
            SelectTable(failingTable);
        ShowMessage(message);
        return false;
    }
    if (m_mappingStoreRef)
        ReplaceFieldMatchSections(*m_mappingStoreRef, m_config);
    // Set before accept(), which ends exec(), so that OpenFieldMatching returns true.
    m_applied = true;
    accept();
    return true;
}

// Only the working copy has changed, so there is nothing to undo in the mapping.
void TMatchField_Form::Cancel()
{
    m_applied = false;
    reject();
}

} // namespace kelvane
