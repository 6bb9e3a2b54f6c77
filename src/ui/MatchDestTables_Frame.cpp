/*
 * Lets the user name a destination table for each listed source and turns that choice into stored
 * field matches. The module passes the mapping's table lines to the frame, which shows them as
 * rows; CheckRows tests the typed names, and SaveData has ReadRows write them back before any
 * field match is built or edited, because the matching window looks up destination tables in those
 * same lines. Rows and lines are tied by position, so the table list must keep its order between
 * FillRows and ReadRows. Field matches live in the mapping's store, one section per source, and
 * sections without a source are dropped after a successful save.
 */
#include "MatchDestTables_Frame.h"

#include "MatchField_Form.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/GlobalOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <algorithm>

namespace kelvane {

namespace {

// Space kept below the last row of a list, so its combo box is not cut by the border.
constexpr int kRowBottomMargin = 8;

const QString kArrow = QStringLiteral("->");
// Both are keys of global options: FillRows reads the first on every rebuild, and a click on the
// check box writes the second.
const QString kSameTableNameOption = QStringLiteral("SameTableName");
const QString kSelectFieldsOption = QStringLiteral("SelectFields");

// The Qt parent owns the new widget, so callers may keep the plain pointer without deleting it.
template <typename W> W* named(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString frameText(const char* key)
{
    return GetText(kCopyConvertUIResource, kMatchDestTablesSection, QString::fromLatin1(key));
}

// Gives a row control the template's left edge and size and moves it down by whole row pitches:
// with a template top of 8, index 2 lands at 2 * 40 + 8 = 88.
void placeLike(QWidget* widget, const QWidget* templateWidget, int index)
{
    widget->setGeometry(templateWidget->x(), index * kMatchRowPitch + templateWidget->y(),
                        templateWidget->width(), templateWidget->height());
    widget->setProperty("tag", index);
    // Qt does not show a child by itself when it is added to a parent that is already visible, so
    // the call has to be explicit.
    widget->show();
}

} // namespace

// With the table line "Orders=ORD", a section for "orders" stays, because letter case is ignored,
// while one for "Items" goes. An empty table list removes every field-match section; sections
// without the prefix are left alone in any case.
void DropStaleFieldMatchSections(TQxStringsComponet& store, const LineList& tables)
{
    QStringList kept;
    for (qsizetype i = 0; i < tables.count(); ++i) {
        const QString& line = tables.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // A line without "=" counts as a bare source name, so its section is kept as well.
        kept.append(kFieldMatchPrefix + (eq < 0 ? line : line.left(eq)));
    }
    // Runs from the end because deleting a section moves the later ones down; a forward loop would
    // skip the one after each deletion.
    for (qsizetype i = store.SectionCount() - 1; i >= 0; --i) {
        const QString& name = store.SectionName(i);
        if (name.startsWith(kFieldMatchPrefix, Qt::CaseInsensitive) &&
            !kept.contains(name, Qt::CaseInsensitive))
            store.DeleteSection(i);
    }
}

// ---------------------------------------------------------------- rows

TMatchRow::TMatchRow(const TMatchRowTemplates& templates, int index) : m_index(index)
{
    m_edit = new QLineEdit(templates.Content);
    m_edit->setReadOnly(true);
    placeLike(m_edit, templates.Edit, index);
    m_label = new QLabel(kArrow, templates.Content);
    placeLike(m_label, templates.Label, index);
    m_combo = new QComboBox(templates.Content);
    m_combo->setEditable(true);
    // Enter in the edit field must not add the typed name to the item list.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    placeLike(m_combo, templates.Combo, index);

    // The content grows with the rows, so the scroll box can reach the last one.
    QWidget* content = templates.Content;
    // QRect::bottom() is y + height - 1. For index 2 with templates of top 8 and height 24, the
    // edit ends at 88 + 24 - 1 = 111, and the margin makes the content at least 119 high.
    const int bottom = std::max({m_edit->geometry().bottom(), m_label->geometry().bottom(),
                                 m_combo->geometry().bottom()}) +
                       kRowBottomMargin;
    // The content only grows here, so a later row never cuts off an earlier one; shrinking it is
    // left to whoever removes the rows.
    if (content->height() < bottom)
        content->resize(content->width(), bottom);
}

TMatchRow::~TMatchRow()
{
    // A QPointer turns null when Qt has already destroyed its widget, and deleting null does
    // nothing, so either side may go first.
    delete m_edit.data();
    delete m_label.data();
    delete m_combo.data();
}

QLineEdit* TMatchRow::edit() const
{
    return m_edit.data();
}

QLabel* TMatchRow::label() const
{
    return m_label.data();
}

QComboBox* TMatchRow::combo() const
{
    return m_combo.data();
}

QString TMatchRow::ComboText() const
{
    return m_combo ? m_combo->currentText() : QString();
}

void TMatchRow::SetComboText(const QString& text)
{
    if (!m_combo)
        return;
    // The order matters: an index of -1, for a text not in the list, clears the edit field, so the
    // text is set afterwards. A name that differs from an item in letter case therefore shows as
    // given, with no item current.
    m_combo->setCurrentIndex(m_combo->findText(text, Qt::MatchExactly));
    m_combo->setEditText(text);
}

// The base class reads the owner's templates at once, so the frame must have built its match list
// before it makes a row.
TCopyTableInfo::TCopyTableInfo(TmatchDestTables_Frame& owner, int index)
    : TMatchRow(owner.Templates(), index), m_ownerFrame(owner)
{
}

TMatchRowTemplates MakeMatchList(QWidget* parent, const QRect& box, const QRect& edit,
                                 const QRect& label, const QRect& combo, QScrollArea** scrollBox)
{
    auto* scroll = named<QScrollArea>(parent, "ScrollBox_Match");
    scroll->setGeometry(box);
    // The content keeps the size the rows give it; a resizable scroll area would take over that
    // size itself.
    scroll->setWidgetResizable(false);
    auto* content = new QWidget;
    // Starts with no height, so the first row sets it. Twice the frame width is taken off so that
    // the content fits between the borders.
    content->resize(scroll->width() - 2 * scroll->frameWidth(), 0);
    scroll->setWidget(content);
    TMatchRowTemplates templates;
    templates.Content = content;
    templates.Edit = named<QLineEdit>(content, "Edit_Test");
    templates.Edit->setGeometry(edit);
    templates.Label = named<QLabel>(content, "Label_Test");
    templates.Label->setGeometry(label);
    templates.Combo = named<QComboBox>(content, "ComboBox_test");
    templates.Combo->setGeometry(combo);
    // An explicit hide() outlasts hiding and showing the scroll box, so the templates stay out of
    // sight and serve as geometry for the rows.
    templates.Edit->hide();
    templates.Label->hide();
    templates.Combo->hide();
    *scrollBox = scroll;
    return templates;
}

// ---------------------------------------------------------------- the frame

TmatchDestTables_Frame::TmatchDestTables_Frame(QWidget* parent) : TStepFrame(parent)
{
    setObjectName(QStringLiteral("matchDestTablesFrame"));
    m_groupTitle = named<QGroupBox>(this, "GroupBox_title");
    m_groupTitle->setGeometry(20, 20, 493, 318);
    m_templates = MakeMatchList(m_groupTitle, QRect(10, 24, 473, 284), QRect(10, 8, 190, 24),
                                QRect(210, 12, 26, 16), QRect(242, 8, 200, 24), &m_scrollBox);

    m_selectFields = named<QCheckBox>(this, "CheckBox_SelectFields");
    m_selectFields->setGeometry(20, 350, 300, 22);
    // Only the user's click (mouse or space key) stores the choice as the default of new
    // migrations; setting the box from code does not.
    connect(m_selectFields, &QCheckBox::clicked, this,
            [](bool checked) { SetBoolOption(kSelectFieldsOption, checked); });
}

TmatchDestTables_Frame::~TmatchDestTables_Frame()
{
    // The rows free their controls while the content widget still exists.
    m_rows.clear();
}

void TmatchDestTables_Frame::RemoveRows()
{
    m_rows.clear();
    // Without this the content would keep the height of the longest earlier list and scroll into
    // empty space.
    m_templates.Content->resize(m_templates.Content->width(), 0);
}

void TmatchDestTables_Frame::FillRows(bool selectFields, const LineList& tables,
                                      const QStringList& destTableNames)
{
    const bool sameTableName = GetBoolOption(kSameTableNameOption);
    // Hidden during the rebuild so that the user does not see rows vanish and reappear one by one.
    m_scrollBox->hide();
    RemoveRows();
    for (qsizetype i = 0; i < tables.count(); ++i) {
        const QString& line = tables.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString source = line.left(eq);
        QString dest = line.mid(eq + 1);
        auto row = std::make_unique<TCopyTableInfo>(*this, int(i));
        row->SourceNameEdit()->setText(source);
        row->DestNameCombo()->addItems(destTableNames);
        // A destination already stored is kept as it is; a name is proposed for an empty one
        // alone. A query source "SQL@Orders" proposes "Orders". If known tables lack that name and
        // the option is off, the box stays empty and CheckRows will stop there.
        if (dest.isEmpty()) {
            const QString proposal =
                IsQuerySource(source) ? source.mid(kQuerySourcePrefix.size()) : source;
            if (destTableNames.isEmpty() || sameTableName ||
                destTableNames.contains(proposal, Qt::CaseInsensitive))
                dest = proposal;
        }
        row->SetComboText(dest);
        m_rows.push_back(std::move(row));
    }
    m_scrollBox->show();

    const QSignalBlocker blocker(m_selectFields);
    m_selectFields->setChecked(selectFields);
}

// The tests run in order and a later message replaces an earlier one, so a name that is both
// duplicated and too long is reported as too long. Checking ends at the first row with a message,
// and the stored lines are not touched.
bool TmatchDestTables_Frame::CheckRows(int destKind)
{
    for (const auto& row : m_rows) {
        const QString name = row->ComboText();
        QString message;
        if (IsBlank(name))
            message = frameText("Message_DestTableNameIsNull");
        const auto sameName = [&name](const std::unique_ptr<TCopyTableInfo>& other) {
            return other->ComboText().compare(name, Qt::CaseInsensitive) == 0;
        };
        // The count includes the row itself, so a unique name gives 1 and a clash gives 2 or more.
        // Blank names are left out, or two empty rows would be reported as duplicates.
        if (!IsBlank(name) && std::count_if(m_rows.begin(), m_rows.end(), sameName) > 1)
            message = FormatText(frameText("Message_DestTableNameDuplication"), {name});
        if (DestNameTooLong(destKind, name))
            message = FormatText(frameText("Message_DestTableisLong"),
                                 {name, QString::number(DestNameLimit(destKind))});
        if (!message.isEmpty())
            return Fail(message, row->DestNameCombo());
    }
    return true;
}

bool TmatchDestTables_Frame::ReadRows(LineList& tables) const
{
    for (const auto& row : m_rows) {
        const QString source = row->SourceNameEdit()->text();
        const QString dest = row->ComboText();
        // The row's own line, found by position: two sources whose names differ only in
        // letter case must not share one destination.
        const int index = row->Index();
        // Position is trusted only while the line there still has "=" and the same source name;
        // otherwise the destination is stored by source name.
        if (index < tables.count() && tables.at(index).indexOf(u'=') >= 0 &&
            tables.nameAt(index) == source)
            tables.set(index, source + u'=' + dest);
        else
            tables.setValue(source, dest);
    }
    return m_selectFields->isChecked();
}

// ---------------------------------------------------------------- the module

TMatchDescTable_Module::TMatchDescTable_Module(TmatchDestTables_Frame* frame) : m_frame(frame)
{
    SetControl(MakeFrameControl(frame));
    SetTitleKey(QStringLiteral("Title"));
    SetTextSource(kCopyConvertUIResource, kMatchDestTablesSection);
}

TCopyMapping* TMatchDescTable_Module::Mapping() const
{
    return dynamic_cast<TCopyMapping*>(m_ownerObject);
}

// Null when no owner is set or when the owner or its convert has another type; callers test for
// it.
TCopyConvert* TMatchDescTable_Module::Convert() const
{
    TCopyMapping* mapping = Mapping();
    return mapping ? dynamic_cast<TCopyConvert*>(&mapping->Convert()) : nullptr;
}

int TMatchDescTable_Module::DestKind() const
{
    const TCopyConvert* convert = Convert();
    const IDBConectConfig* config = convert ? convert->DestConfig() : nullptr;
    return config ? config->Kind() : int(TDBKind::Oracle);
}

void TMatchDescTable_Module::ShowData(IUIFrame&)
{
    TCopyMapping* mapping = Mapping();
    TCopyConvert* convert = Convert();
    if (!mapping || !convert)
        return;
    // Stays empty when the destination is not connected or gives no table list, and FillRows then
    // proposes the source name for every empty destination.
    QStringList destTableNames;
    IDBConnection* dest = mapping->DestConnection();
    if (dest && dest->IsConnected()) {
        if (std::unique_ptr<TTableMetadataList> tables = dest->GetTables())
            for (int i = 0; i < tables->Count(); ++i)
                destTableNames.append(tables->Items(i).Name);
    }
    m_frame->FillRows(convert->Options.SelectFields, mapping->TablesSection(), destTableNames);
}

bool TMatchDescTable_Module::CheckData()
{
    return m_frame->CheckRows(DestKind());
}

// Either returns true or throws, so callers need not test the result. The mapping is used without
// a check: SaveData has tested it before this is reached.
bool TMatchDescTable_Module::ensureSourceConnection()
{
    TCopyMapping* mapping = Mapping();
    IDBConnection* source = mapping->SourceConnection();
    if (source && source->IsConnected())
        return true;
    QString errorText;
    int errorCode = 0;
    if (mapping->OpenSourceConnection(errorText, errorCode))
        return true;
    const QString title = FormatText(GetText(kCopyConvertUIResource, QStringLiteral("execConvert"),
                                             QStringLiteral("connect database fial")),
                                     {SourceKindName(Convert())});
    // The driver's text, if there is one, follows the general message on a line of its own.
    throw EKelvaneError(errorText.isEmpty() ? title : title + QStringLiteral("\r\n") + errorText);
}

QString TMatchDescTable_Module::BuildDefaultFieldMatches(int destKind)
{
    TCopyMapping* mapping = Mapping();
    if (!mapping)
        return QString();
    // A copy: the store gains sections below.
    const LineList tables = mapping->TablesSection();
    IDBConnection* source = mapping->SourceConnection();
    QString tooLong;
    for (qsizetype i = 0; i < tables.count(); ++i) {
        const QString& line = tables.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString sourceName = line.left(eq);
        // The columns of a query are those of its result: its section stays empty and
        // the run takes every result column under its own name.
        std::unique_ptr<TFieldMetadataList> fields;
        // Only real tables need the connection, so a list made up of query sources passes even
        // when none is there.
        if (!IsQuerySource(sourceName)) {
            if (!source)
                throw EKelvaneError(
                    QStringLiteral("No source connection is open for \"%1\"").arg(sourceName));
            try {
                fields = source->GetFields(sourceName);
            } catch (const std::exception& error) {
                throw EKelvaneError(
                    QStringLiteral("The columns of the source table \"%1\" cannot be read: %2")
                        .arg(sourceName, ExceptionMessage(error)));
            }
        }
        // Reached after the columns have been read, so a table that fails keeps its former
        // matches, while tables earlier in the list are already rewritten.
        LineList& match = mapping->Store().Section(kFieldMatchPrefix + sourceName);
        match.clear();
        for (int p = 0; fields && p < fields->Count(); ++p) {
            const QString name = fields->Items(p)->GetName();
            match.add(name + u'=' + name.trimmed());
            // The limit is tested on the trimmed name, the one written as the destination.
            if (!DestNameTooLong(destKind, name.trimmed()))
                continue;
            if (!tooLong.isEmpty()) {
                tooLong += u',';
                // p is the column's position in its table, not a count of long names. If columns
                // 1, 2 and 3 of T are too long, the text is "T.c1,T.c2," then a line break and
                // "T.c3".
                if (p % 3 == 0)
                    tooLong += QStringLiteral("\r\n");
            }
            tooLong += sourceName + u'.' + name;
        }
    }
    return tooLong;
}

void TMatchDescTable_Module::DropStaleFieldMatches()
{
    if (TCopyMapping* mapping = Mapping())
        DropStaleFieldMatchSections(mapping->Store(), mapping->TablesSection());
}

bool TMatchDescTable_Module::openFieldMatching()
{
    TCopyMapping* mapping = Mapping();
    ensureSourceConnection();
    // The window is modal and lives on the stack, so the connections, store and table lines it
    // borrows outlast it.
    TMatchField_Form form(m_frame->window());
    if (!form.OpenFieldMatching(mapping->SourceConnection(), mapping->DestConnection(),
                                mapping->Store(), mapping->TablesSection(), DestKind()))
        return false;
    // The window copies every field-match section it finds, stale ones included, and writes them
    // back on Apply, so the cleaning has to follow it. After a cancel the store is left as it was.
    DropStaleFieldMatches();
    return true;
}

bool TMatchDescTable_Module::SaveData()
{
    TCopyMapping* mapping = Mapping();
    TCopyConvert* convert = Convert();
    if (!mapping || !convert)
        return false;

    // 1. The destination names and the field choice.
    convert->Options.SelectFields = m_frame->ReadRows(mapping->TablesSection());
    // 2. The user chooses the fields.
    if (convert->Options.SelectFields)
        return openFieldMatching();

    // 3. Every field under its own name, unless a name is too long for the destination.
    const int destKind = DestKind();
    // Needed before the default matches, which read the columns of the source tables.
    ensureSourceConnection();
    const QString tooLong = BuildDefaultFieldMatches(destKind);
    if (tooLong.isEmpty()) {
        DropStaleFieldMatches();
        return true;
    }
    // The default matches are already in the store, so the window opened below shows them, long
    // names included, for the user to shorten.
    m_frame->Fail(FormatText(frameText("Message_DestFieldisLong"),
                             {tooLong, QString::number(DestNameLimit(destKind))}),
                  nullptr);
    // The choice now stands for this migration too, so coming back to the step does not
    // rebuild the default matches over the user's.
    m_frame->SelectFieldsBox()->setChecked(true);
    // Remains set even if the user cancels the window; the next save then goes straight to field
    // matching. The global default is unaffected, since setChecked emits no click.
    convert->Options.SelectFields = true;
    return openFieldMatching();
}

void TMatchDescTable_Module::OnBack()
{
    // Destination names not yet saved go with the rows; ShowData builds the rows again from the
    // stored lines.
    m_frame->RemoveRows();
}

std::unique_ptr<IUIFrame> CreateMatchDestTablesStep(TCopyMapping& mapping)
{
    // The frame is made without a Qt parent and handed to the module as its control; the module
    // then moves into the step.
    auto module = std::make_unique<TMatchDescTable_Module>(new TmatchDestTables_Frame);
    module->SetMapping(&mapping);
    auto step = std::make_unique<TFrameModuleUIFrame>(std::move(module), &mapping);
    step->SetTextModule(kCopyConvertUIResource);
    step->SetTextSection(kMatchDestTablesSection);
    return step;
}

} // namespace kelvane
