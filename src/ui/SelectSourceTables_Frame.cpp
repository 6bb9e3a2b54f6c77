/*
 * Moves table names and named queries between a source list and a selection list, and carries the
 * result to and from the mapping store. PrepareData reads the catalogue into m_loadedTables
 * without touching a widget; ShowData takes that list over and refills both lists and the frame's
 * query store. The button handlers then work on those lists and that store alone, and SaveData
 * writes the outcome back into the mapping. Entries of the two lists are matched ignoring case,
 * and a prefix in the entry's text tells a query from a table.
 */
#include "SelectSourceTables_Frame.h"

#include "ActionMessages.h"
#include "SelectSQL_Form.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "data/FieldMetadata.h"
#include "foundation/TStringResourceManager.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

template <typename W>
W* named(QWidget* parent, const char* name)
{
    // The parent owns the widget through Qt's object tree, so the frame keeps plain pointers and
    // deletes none of these children itself.
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QListWidget* listIn(QGroupBox* group, const char* name)
{
    auto* list = named<QListWidget>(group, name);
    // Extended selection lets the user mark several rows, which is why the move handlers walk
    // whole lists instead of reading one current row.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(list);
    return list;
}

// The query text as the memo shows it: the section's lines joined with LF.
QString sectionQueryText(const LineList& lines)
{
    return lines.lines().join(u'\n');
}

// Keeps a list's repaints back while it is refilled.
class ListFill {
public:
    // The updates flag is a switch, not a counter: two fills of the same list must not overlap, or
    // the end of the inner one would turn repaints on too early. ShowData therefore closes the
    // block of its first fill of the source list before it opens another.
    explicit ListFill(QListWidget* list) : m_list(list) { m_list->setUpdatesEnabled(false); }
    ListFill(const ListFill&) = delete;
    ListFill& operator=(const ListFill&) = delete;
    ~ListFill() { m_list->setUpdatesEnabled(true); }

private:
    QListWidget* m_list;
};

} // namespace

// ---------------------------------------------------------------- the frame

TSelectSourceTables_Frame::TSelectSourceTables_Frame(QWidget* parent) : TStepFrame(parent)
{
    setObjectName(QStringLiteral("SelectSourceTables_Frame"));
    auto* label = named<QLabel>(this, "Label_SourceTable");
    label->setGeometry(20, 22, 86, 20);
    m_tableName = named<QLineEdit>(this, "Edit_TableName");
    m_tableName->setGeometry(108, 20, 244, 24);
    label->setBuddy(m_tableName);
    m_add = named<QPushButton>(this, "SpeedButton_add");
    m_add->setGeometry(358, 20, 28, 24);
    m_query = named<QPushButton>(this, "SpeedButton1");
    m_query->setGeometry(392, 20, 44, 24);

    auto* sourceGroup = named<QGroupBox>(this, "GroupBox_Source");
    sourceGroup->setGeometry(20, 56, 222, 324);
    m_source = listIn(sourceGroup, "ListBox_Source");

    m_select = named<QPushButton>(this, "SpeedButton_select");
    m_select->setGeometry(250, 176, 30, 28);
    m_remove = named<QPushButton>(this, "SpeedButton_remove");
    m_remove->setGeometry(250, 212, 30, 28);

    auto* matchGroup = named<QGroupBox>(this, "GroupBox_match");
    matchGroup->setGeometry(288, 56, 225, 324);
    m_match = listIn(matchGroup, "ListBox_match");

    // Push buttons inside a QDialog are auto-default, so without this Enter in the name edit could
    // click one of them in addition to the returnPressed handler below.
    for (QPushButton* button : {m_add, m_query, m_select, m_remove})
        button->setAutoDefault(false);

    // Every action runs guarded: an error is shown and the step stays usable.
    connect(m_add, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { AddTypedTable(); }); });
    connect(m_tableName, &QLineEdit::returnPressed, this,
            [this] { RunGuarded(this, [this] { AddTypedTable(); }); });
    connect(m_query, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { NewQuery(); }); });
    connect(m_select, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { SelectSourceTables(); }); });
    connect(m_remove, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { RemoveSelected(); }); });
    // The row is taken before the guarded call, so the handler looks the item up itself and does
    // not depend on this item pointer.
    connect(m_match, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = m_match->row(item);
        RunGuarded(this, [this, row] { EditSelectedQuery(row); });
    });
}

void TSelectSourceTables_Frame::SetSourceRefs(IDBConnection* connection,
                                              const TTableMetadataList* tables)
{
    m_sourceConnectionRef = connection;
    m_sourceTablesRef = tables;
}

// Linear search that returns the first match. Callers use the row at once, because any insertion
// or removal before it makes the number stale.
int TSelectSourceTables_Frame::FindEntry(const QListWidget* list, const QString& name)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TSelectSourceTables_Frame::AddSourceName(const QString& name)
{
    if (FindEntry(m_source, name) >= 0)
        return;
    // Relies on the list being sorted already: it steps over every name that is less than or equal
    // to the new one. With "Customers" and "Orders" in the list, "items" stops at row 1 and lands
    // between them.
    int row = 0;
    while (row < m_source->count()
           && m_source->item(row)->text().compare(name, Qt::CaseInsensitive) <= 0)
        ++row;
    m_source->insertItem(row, name);
}

void TSelectSourceTables_Frame::SetSourceNames(QStringList names)
{
    // A stable sort keeps names that differ only in case in the order the catalogue gave them, so
    // the list looks the same on every fill.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    m_source->clear();
    m_source->addItems(names);
}

// Without a context, when the frame is not on a step, the message goes to the plain message
// function instead of being lost.
void TSelectSourceTables_Frame::showMessage(const QString& message)
{
    if (IUIContext* context = Context())
        context->ShowText(message);
    else
        ShowMessage(message);
}

void TSelectSourceTables_Frame::AddTypedTable()
{
    const QString text = m_tableName->text();
    if (text.isEmpty())
        return;
    // A table name may not carry the query prefix: the prefix goes, nothing is added.
    if (IsQuerySource(text)) {
        m_tableName->setText(text.mid(kQuerySourcePrefix.size()));
        QApplication::beep();
        return;
    }
    const QString name = text.trimmed();
    if (name.isEmpty())
        return;
    // The name leaves the source list before the duplicate check, so it is in the selection alone
    // whether it is added now or was selected before. takeItem hands ownership to the caller,
    // hence the delete.
    const int sourceRow = FindEntry(m_source, name);
    if (sourceRow >= 0)
        delete m_source->takeItem(sourceRow);
    if (FindEntry(m_match, name) >= 0) {
        showMessage(FormatStringResource(5000, {name}));
        return;
    }
    m_match->addItem(name);
}

void TSelectSourceTables_Frame::SelectSourceTables()
{
    // First pass: source rows whose name is already in the selection lose their mark, so the
    // second pass leaves them where they are and creates no duplicate entry.
    for (int i = 0; i < m_source->count(); ++i) {
        QListWidgetItem* item = m_source->item(i);
        if (item->isSelected() && FindEntry(m_match, item->text()) >= 0)
            item->setSelected(false);
    }
    // Second pass: after takeItem the next row slides into position i, so i advances only when
    // nothing was taken. With rows 0 and 1 both marked, i stays 0 for both moves; a plain ++i
    // would skip the second.
    for (int i = 0; i < m_source->count();) {
        if (m_source->item(i)->isSelected()) {
            QListWidgetItem* item = m_source->takeItem(i);
            m_match->addItem(item->text());
            delete item;
        } else {
            ++i;
        }
    }
}

void TSelectSourceTables_Frame::RemoveSelected()
{
    // Names go back to the source list while the selection is still whole. Queries are left out,
    // since they never came from the catalogue, and AddSourceName ignores a name that is already
    // there.
    for (int i = 0; i < m_match->count(); ++i) {
        const QListWidgetItem* item = m_match->item(i);
        if (item->isSelected() && !IsQuerySource(item->text()))
            AddSourceName(item->text());
    }
    // The texts of removed queries stay in the query store.
    for (int i = m_match->count() - 1; i >= 0; --i)
        if (m_match->item(i)->isSelected())
            delete m_match->takeItem(i);
}

// A cancelled dialog changes nothing. When the chosen name is already in the selection, its text
// is stored but no second row appears.
void TSelectSourceTables_Frame::NewQuery()
{
    QString name;
    QString text;
    if (!TSelectSQL_Form::Shared().EditQuery(name, text, m_sourceConnectionRef, m_sourceTablesRef))
        return;
    const QString entry = kQuerySourcePrefix + name;
    QxStringsComponet_SQL.Section(entry).setText(text);
    if (FindEntry(m_match, entry) < 0)
        m_match->addItem(entry);
}

void TSelectSourceTables_Frame::EditSelectedQuery(int row)
{
    QListWidgetItem* item = m_match->item(row);
    if (!item || !IsQuerySource(item->text()))
        return;
    const QString oldEntry = item->text();
    // Negative when the store holds no text for the entry; the dialog then opens with an empty
    // text, and the result is stored as a section of its own further down.
    qsizetype section = QxStringsComponet_SQL.IndexOfSection(oldEntry);
    QString name = oldEntry.mid(kQuerySourcePrefix.size());
    QString text = section >= 0 ? sectionQueryText(QxStringsComponet_SQL.SectionAt(section).Lines) : QString();
    if (!TSelectSQL_Form::Shared().EditQuery(name, text, m_sourceConnectionRef, m_sourceTablesRef))
        return;
    const QString entry = kQuerySourcePrefix + name;
    // A query renamed to the name of another one replaces it (query names are not
    // checked for duplicates): the store and the selection keep one of each name.
    const qsizetype other = QxStringsComponet_SQL.IndexOfSection(entry);
    if (section >= 0 && other >= 0 && other != section) {
        QxStringsComponet_SQL.DeleteSection(other);
        // Deleting a section shifts those behind it, so the index is looked up again. If the
        // edited query was section 2 and the replaced one section 0, the edited one is now section
        // 1. The old name still finds it because the rename comes later.
        section = QxStringsComponet_SQL.IndexOfSection(oldEntry);
    }
    // Running from the end keeps the rows still to be visited valid. A duplicate removed above the
    // edited row moves that row up: with row 3 edited and a duplicate at row 1, row becomes 2, and
    // the final setText still hits the edited entry.
    for (int i = m_match->count() - 1; i >= 0; --i)
        if (i != row && m_match->item(i)->text().compare(entry, Qt::CaseInsensitive) == 0) {
            delete m_match->takeItem(i);
            if (i < row)
                --row;
        }
    if (section < 0) {
        QxStringsComponet_SQL.Section(entry).setText(text);
    } else {
        // Renaming the section instead of deleting and adding it keeps its index, which the next
        // statement uses to set the text.
        QxStringsComponet_SQL.RenameSection(section, entry);
        QxStringsComponet_SQL.SectionAt(section).Lines.setText(text);
    }
    m_match->item(row)->setText(entry);
}

// ---------------------------------------------------------------- the module

TMatchTable_Module::TMatchTable_Module(TSelectSourceTables_Frame* frame) : m_frame(frame)
{
    // The control made here takes over the frame and deletes it when it goes; m_frame is only a
    // second, borrowed pointer to it.
    SetControl(MakeFrameControl(frame));
    SetTitleKey(QStringLiteral("Title"));
    SetTextSource(kCopyConvertUIResource, kSelectSourceTablesSection);
    SetWaitText(GetText(kCopyConvertUIResource, kSelectSourceTablesSection, QStringLiteral("loadTablesInfo")));
}

TMatchTable_Module::~TMatchTable_Module() = default;

// Answers null when no owner is set or the owner is not a TCopyMapping. The callers in this module
// test for that before they use the result.
TCopyMapping* TMatchTable_Module::Mapping() const
{
    return dynamic_cast<TCopyMapping*>(m_ownerObject);
}

void TMatchTable_Module::showMessage(const QString& message)
{
    IUIFrame* step = UIStep();
    if (IUIContext* context = step ? step->Context() : nullptr)
        context->ShowText(message);
    else
        ShowMessage(message);
}

// Fills only m_loadedTables, because the frame may still point to the list in m_sourceTables.
// Resetting it first means that a source that fails to connect leaves null, which ShowData shows
// as an empty list, and not the tables of an earlier visit.
void TMatchTable_Module::PrepareData(IUIFrame&)
{
    TCopyMapping* mapping = Mapping();
    if (!mapping)
        return;
    QString errorText;
    int errorCode = 0;
    int failingKind = 0;
    // A connection that does not open leaves the source list empty; the runs report it.
    m_loadedTables.reset();
    mapping->OpenConnections(false, errorText, errorCode, failingKind);
    IDBConnection* source = mapping->SourceConnection();
    if (source && source->IsConnected())
        m_loadedTables = source->GetTables();
}

void TMatchTable_Module::ShowData(IUIFrame&)
{
    // The waiting text of the next entry, in the language chosen by then.
    SetWaitText(GetText(kCopyConvertUIResource, kSelectSourceTablesSection, QStringLiteral("loadTablesInfo")));
    TCopyMapping* mapping = Mapping();
    if (!mapping)
        return;
    IDBConnection* source = mapping->SourceConnection();
    // 1. The references the query dialog uses. The list read by the worker replaces the
    // frame's only now, on this thread: the frame used the old one until here.
    m_sourceTables = std::move(m_loadedTables);
    // The move above has already freed the previous list, so the frame must get the new pointer
    // before anything else can use the old one.
    m_frame->SetSourceRefs(source, m_sourceTables.get());

    // 2. The query store from the "Config/SQL/" sections, without the prefix.
    TQxStringsComponet& queries = m_frame->QxStringsComponet_SQL;
    queries.Clear();
    TQxStringsComponet& store = mapping->Store();
    for (qsizetype i = 0; i < store.SectionCount(); ++i) {
        const QString& name = store.SectionName(i);
        // The mapping keeps each query under the section prefix followed by the entry's name:
        // "Config/SQL/SQL@Q1" becomes "SQL@Q1" here, the same text as the entry in the selection.
        // SaveData puts the prefix back.
        if (name.startsWith(kQuerySectionPrefix, Qt::CaseInsensitive))
            queries.AddSection(name.mid(kQuerySectionPrefix.size()), store.SectionAt(i).Lines.text());
    }

    // 3. The source list.
    QListWidget* sourceList = m_frame->SourceList();
    {
        const ListFill fill(sourceList);
        QStringList names;
        if (source && source->IsConnected() && m_sourceTables)
            for (int i = 0; i < m_sourceTables->Count(); ++i)
                names.append(m_sourceTables->Items(i).Name);
        m_frame->SetSourceNames(names);
    }

    // 4. A selection made against other settings.
    LineList& tables = mapping->TablesSection();
    IDBConvert& convert = mapping->Convert();
    // Another source makes the chosen names meaningless, so the selection goes. Only the source
    // half of the snapshots is renewed; the old destination snapshot is passed through so that the
    // destination test below still compares against it.
    if (mapping->SourceSettingsChanged()) {
        tables.clear();
        IDBConectConfig* config = convert.SourceConfig();
        mapping->SetSettingsSnapshots(config ? config->Settings().text() : QString(),
                                      mapping->DestSettingsSnapshot());
    }
    // The sources stay valid when only the destination changed, so just the part behind "=" is
    // dropped: "ORDERS=orders_new" becomes "ORDERS=".
    if (mapping->DestSettingsChanged()) {
        for (qsizetype i = 0; i < tables.count(); ++i)
            tables.set(i, tables.nameAt(i) + QStringLiteral("="));
        IDBConectConfig* config = convert.DestConfig();
        mapping->SetSettingsSnapshots(mapping->SourceSettingsSnapshot(),
                                      config ? config->Settings().text() : QString());
    }

    // 5. The selection; a selected table leaves the source list.
    QListWidget* selected = m_frame->SelectedList();
    const ListFill fillSelected(selected);
    const ListFill fillSource(sourceList);
    selected->clear();
    for (qsizetype i = 0; i < tables.count(); ++i) {
        // A line without "=" names no source (the runs skip it too).
        const QString name = tables.nameAt(i);
        if (name.isEmpty())
            continue;
        // Added even when the source list lacks the name, as happens with queries, typed tables
        // and a source that could not be read; an unreachable server does not cost the user the
        // selection.
        selected->addItem(name);
        const int row = TSelectSourceTables_Frame::FindEntry(sourceList, name);
        if (row >= 0)
            delete sourceList->takeItem(row);
    }
}

bool TMatchTable_Module::CheckData()
{
    if (m_frame->SelectedList()->count() > 0)
        return true;
    showMessage(GetText(kCopyConvertUIResource, kSelectSourceTablesSection, QStringLiteral("noSelectTables")));
    return false;
}

bool TMatchTable_Module::SaveData()
{
    TCopyMapping* mapping = Mapping();
    if (!mapping)
        return false;
    // 1. The selection, in order; a destination chosen earlier stays with its source.
    LineList& tables = mapping->TablesSection();
    // A copy, not a reference: the section is cleared next, and the destinations are looked up in
    // this copy. A source that stays selected keeps "ORDERS=orders_new", while a new one gets an
    // empty destination, as in "ITEMS=".
    const LineList before = tables;
    tables.clear();
    const QListWidget* selected = m_frame->SelectedList();
    for (int i = 0; i < selected->count(); ++i) {
        const QString entry = selected->item(i)->text();
        tables.add(entry + QStringLiteral("=") + before.value(entry));
    }

    // 2. The query texts, also of queries no longer selected.
    TQxStringsComponet& store = mapping->Store();
    // All old query sections are removed before the frame's are added, so a renamed query leaves
    // no section under its old name. Counting down keeps the remaining indices valid during the
    // deletions.
    for (qsizetype i = store.SectionCount() - 1; i >= 0; --i)
        if (store.SectionName(i).startsWith(kQuerySectionPrefix, Qt::CaseInsensitive))
            store.DeleteSection(i);
    const TQxStringsComponet& queries = m_frame->QxStringsComponet_SQL;
    for (qsizetype i = 0; i < queries.SectionCount(); ++i)
        store.AddSection(kQuerySectionPrefix + queries.SectionName(i), queries.SectionAt(i).Lines.text());
    return true;
}

void TMatchTable_Module::OnBack()
{
    // The frame must not keep the connection the mapping is about to free.
    m_frame->SetSourceRefs(nullptr, m_sourceTables.get());
    if (TCopyMapping* mapping = Mapping())
        mapping->CloseConnections();
}

// The frame is created without a parent, since the module's control owns it. Module and step both
// keep the mapping's address, so the mapping must outlive the step.
std::unique_ptr<IUIFrame> CreateSelectSourceTablesStep(TCopyMapping& mapping)
{
    auto module = std::make_unique<TMatchTable_Module>(new TSelectSourceTables_Frame);
    module->SetMapping(&mapping);
    auto step = std::make_unique<TFrameModuleUIFrame>(std::move(module), &mapping);
    step->SetTextModule(kCopyConvertUIResource);
    step->SetTextSection(kSelectSourceTablesSection);
    step->SetUseWorker(true);
    return step;
}

} // namespace kelvane
