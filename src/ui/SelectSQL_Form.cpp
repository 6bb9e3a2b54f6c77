/*
 * Lets the user name, write and test a query, and hands it back only when exactly that text has
 * run. EditQuery fills the edits, lends the connection and the table list for the length of
 * exec(), and copies the edits out if Apply accepted them. The tool actions put table and field
 * names into the memo with the help of two other shared dialogs. ExecuteQuery copies the rows into
 * the grid's model and remembers the text that ran, which Apply compares with the memo. The result
 * and the tested text are dropped both on show and in done(), so one use does not see those of
 * another.
 */
#include "SelectSQL_Form.h"

#include "UIUtils.h"

#include "ActionMessages.h"
#include "ComponentLocalizer.h"
#include "SelectFields_Form.h"
#include "SelectTableName_Form.h"

#include "data/DateTimeValue.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/ValueText.h"
#include "database/pack/Pack.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/DBConvertInterface.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace kelvane {

namespace {

constexpr quint64 kLanguageHandlerId = 0x53656c53514c466d; // "SelSQLFm"

bool isMemoType(TFieldType type)
{
    return type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo
        || type == TFieldType::ftWideMemo;
}

// The placeholder of a large object that is not a memo; empty for other types.
QString placeholderOf(TFieldType type)
{
    // The declared column type decides, not the value, so all cells of such a column that are not
    // NULL look alike.
    switch (type) {
    case TFieldType::ftGraphic:
        return QStringLiteral("(GRAPHIC)");
    case TFieldType::ftBlob:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftOraBlob:
        return QStringLiteral("(BLOB)");
    case TFieldType::ftOraClob:
        return QStringLiteral("(CLOB)");
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        return QStringLiteral("(BYTES)");
    default:
        return QString();
    }
}

QString valueText(const QVariant& value)
{
    // Numbers with a fraction, booleans, dates and times go through the program's own text
    // functions; the rest falls back on QVariant, so an integer 42 becomes "42". Bytes are read as
    // UTF-8; of the large types, only memos get this far, because cellText answers the others with
    // a placeholder.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToText(value.toDouble());
    case QMetaType::Bool:
        return BoolToText(value.toBool());
    case QMetaType::QDate:
        return DateToText(EncodeDate(value.toDate()));
    case QMetaType::QTime:
        return TimeToText(EncodeTime(value.toTime()));
    case QMetaType::QDateTime:
        return DateTimeToText(QDateTimeToDateTime(value.toDateTime()));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString cellText(const pack::Statement& result, int column)
{
    // Asked before the type, so a NULL blob shows an empty cell and not "(BLOB)".
    if (result.IsNull(column))
        return QString();
    const TFieldType type = result.Column(column).DataType;
    if (!isMemoType(type)) {
        const QString placeholder = placeholderOf(type);
        // Returning here skips Value(), so the content of such a column is not fetched just to be
        // replaced.
        if (!placeholder.isEmpty())
            return placeholder;
    }
    return valueText(result.Value(column));
}

QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The rows a grid shows, copied from the result as display texts.
class TResultRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads forward from where the result stands and leaves it open; closing it is the caller's
    // part.
    void Fill(pack::Statement& result, int rowLimit)
    {
        // Columns and rows both change, so the whole model is reset: views drop their indexes and
        // ask again after endResetModel.
        beginResetModel();
        m_columns.clear();
        m_rows.clear();
        m_truncated = false;
        for (int c = 0; c < result.ColumnCount(); ++c)
            m_columns.append(result.Column(c).Name);
        // One row past the limit tells whether the result goes on; it is not kept.
        while (result.Next()) {
            // With a limit of 5000 and 5001 rows, the last Next() succeeds while 5000 rows are
            // kept, which sets the flag. With exactly 5000 rows Next() answers false first, and
            // the flag stays false.
            if (int(m_rows.size()) == rowLimit) {
                m_truncated = true;
                break;
            }
            QStringList row;
            row.reserve(m_columns.size());
            // Each row gets one text per column name. Cell() relies on this when it checks the
            // column against m_columns alone.
            for (int c = 0; c < m_columns.size(); ++c)
                row.append(cellText(result, c));
            m_rows.push_back(std::move(row));
        }
        endResetModel();
    }

    void Clear()
    {
        beginResetModel();
        m_columns.clear();
        m_rows.clear();
        m_truncated = false;
        endResetModel();
    }

    bool Truncated() const { return m_truncated; }
    QString Cell(int row, int column) const
    {
        // An index out of range gives an empty text, so TMyDBGrid::CellText can pass its arguments
        // on unchecked.
        if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= m_columns.size())
            return QString();
        return m_rows[size_t(row)].at(column);
    }
    QString Column(int column) const { return m_columns.value(column); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // Cells have no children in a table, so a valid parent must answer 0, here and in
        // columnCount.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // The tool tip repeats the cell's whole text, which helps where the column is too narrow
        // for it.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return Cell(index.row(), index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return Column(section);
        // Sections count from 0, the row header from 1: section 0 shows 1.
        return section + 1;
    }

private:
    QStringList m_columns;
    std::vector<QStringList> m_rows;
    bool m_truncated = false;
};

// ---------------------------------------------------------------- TMyDBGrid

TMyDBGrid::TMyDBGrid(QWidget* parent) : QTableView(parent), m_rows(new TResultRowsModel(this))
{
    // setModel does not take ownership; the model is freed because the constructor made it a child
    // of this view.
    setModel(m_rows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    // The row height follows the font: a font height of 16 gives rows of 22 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

TMyDBGrid::~TMyDBGrid() = default;

void TMyDBGrid::ShowResult(pack::Statement& result)
{
    m_rows->Fill(result, kRowLimit);
}

void TMyDBGrid::Clear()
{
    m_rows->Clear();
}

int TMyDBGrid::RowCount() const
{
    return m_rows->rowCount();
}

int TMyDBGrid::ColumnCount() const
{
    return m_rows->columnCount();
}

bool TMyDBGrid::Truncated() const
{
    return m_rows->Truncated();
}

QString TMyDBGrid::CellText(int row, int column) const
{
    return m_rows->Cell(row, column);
}

QString TMyDBGrid::ColumnName(int column) const
{
    return m_rows->Column(column);
}

// ---------------------------------------------------------------- TSelectSQL_Form

TSelectSQL_Form::TSelectSQL_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectSQL_Form"));
    setModal(true);
    resize(620, 440);
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);

    auto* root = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout();
    auto* nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("Label_SQLName"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Edit_SQLName"));
    nameLabel->setBuddy(m_name);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_name, 1);
    root->addLayout(nameRow);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    // The position matters: ToolButton(n) answers m_tools[n - 1], and the connections below pick
    // the actions by the same index.
    m_tools[0] = toolButton(toolBar, "ToolButton1", QStyle::SP_FileDialogDetailedView);
    m_tools[1] = toolButton(toolBar, "ToolButton2", QStyle::SP_FileDialogListView);
    m_tools[2] = toolButton(toolBar, "ToolButton3", QStyle::SP_FileDialogContentsView);
    m_tools[3] = toolButton(toolBar, "ToolButton4", QStyle::SP_MediaPlay);
    for (QToolButton* button : m_tools)
        tools->addWidget(button);
    tools->addStretch();
    root->addWidget(toolBar);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    auto* sqlPage = new QWidget();
    sqlPage->setObjectName(QStringLiteral("TabSheet_SQL"));
    auto* sqlLayout = new QVBoxLayout(sqlPage);
    m_memo = new QPlainTextEdit(sqlPage);
    m_memo->setObjectName(QStringLiteral("Memo_SQL"));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    sqlLayout->addWidget(m_memo);
    // The tab order is fixed, because other methods switch pages by number: 0 is the query, 1 the
    // result. The captions stay empty until localize() runs.
    m_pages->addTab(sqlPage, QString());

    auto* resultPage = new QWidget();
    resultPage->setObjectName(QStringLiteral("TabSheet_Result"));
    auto* resultLayout = new QVBoxLayout(resultPage);
    m_grid = new TMyDBGrid(resultPage);
    m_grid->setObjectName(QStringLiteral("MyDBGrid1"));
    resultLayout->addWidget(m_grid, 1);
    // Unnamed: the localiser leaves it alone; its text belongs to the shown result.
    m_note = new QLabel(resultPage);
    m_note->setVisible(false);
    resultLayout->addWidget(m_note);
    m_pages->addTab(resultPage, QString());
    root->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("Button_OK"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("Button_Cancel"));
    // No default button: Enter belongs to the memo.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    root->addLayout(buttons);
    // Must come after the memo, the grid and the note are made, as localize() uses all three.
    localize();

    // Every action runs guarded: an error is shown and the dialog stays usable.
    connect(m_tools[0], &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { GenerateSelect(); }); });
    connect(m_tools[1], &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { ChangeTableName(); }); });
    connect(m_tools[2], &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { GenerateFieldNames(); }); });
    // Not wrapped in RunGuarded: ExecuteQuery catches errors itself, because a failed run must
    // also forget the tested text.
    connect(m_tools[3], &QToolButton::clicked, this, [this] { ExecuteQuery(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TSelectSQL_Form::~TSelectSQL_Form()
{
    // The listener captures this dialog and must be gone before it is.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
}

TSelectSQL_Form& TSelectSQL_Form::Shared()
{
    return SharedDialog<TSelectSQL_Form>();
}

QToolButton* TSelectSQL_Form::ToolButton(int number) const
{
    // Numbers run from 1 to 4 as in the object names; any other gives null.
    return number >= 1 && number <= 4 ? m_tools[number - 1] : nullptr;
}

bool TSelectSQL_Form::EditQuery(QString& name, QString& text, IDBConnection* sourceConnection,
                                const TTableMetadataList* tables)
{
    m_sourceConnectionRef = sourceConnection;
    m_sourceTablesRef = tables;
    m_name->setText(name);
    // The query can be set before exec(): the show event inside it resets the test state, and its
    // localize() call keeps the memo's text.
    m_memo->setPlainText(text);
    exec();
    // Both pointers are valid only during this call. Cleared, a later run meets the error in
    // connection() instead of a stale pointer.
    m_sourceConnectionRef = nullptr;
    m_sourceTablesRef = nullptr;
    // On cancel the caller's name and text stay as they were.
    if (!m_accepted)
        return false;
    name = m_name->text();
    text = m_memo->toPlainText();
    return true;
}

QString TSelectSQL_Form::pickTableName()
{
    TFrm_SelectTableName& dialog = TFrm_SelectTableName::Shared();
    // The picker is shared too, so it gets the table list just for this pick and does not keep the
    // pointer. An empty answer means that nothing was picked, and the callers then change nothing.
    dialog.SetTablesRef(m_sourceTablesRef);
    const QString picked = dialog.PickTableName(m_currentTable);
    dialog.SetTablesRef(nullptr);
    return picked;
}

IDBConnection& TSelectSQL_Form::connection() const
{
    // A missing connection and a closed one end alike. The error reaches the user as a message,
    // through RunGuarded for the field names and through the catch block in ExecuteQuery.
    if (!m_sourceConnectionRef || !m_sourceConnectionRef->IsConnected())
        throw EKelvaneError(QStringLiteral("The query cannot run: the source database is not connected"));
    return *m_sourceConnectionRef;
}

void TSelectSQL_Form::GenerateSelect()
{
    const QString table = pickTableName();
    if (table.isEmpty())
        return;
    m_currentTable = table;
    // Replaces the whole memo, so picking orders leaves "select * from orders" and nothing of the
    // earlier text. ChangeTableName inserts instead.
    m_memo->setPlainText(FormatText(QStringLiteral("select * from %s"), {table}));
}

void TSelectSQL_Form::ChangeTableName()
{
    const QString table = pickTableName();
    if (table.isEmpty())
        return;
    m_currentTable = table;
    // Inserts at the cursor and replaces a selection, so an old table name can be selected and
    // swapped for the picked one.
    m_memo->insertPlainText(table);
}

void TSelectSQL_Form::GenerateFieldNames()
{
    // The picker opens only while no table is chosen in this use; after that the last picked table
    // counts. It is remembered before the fields are fetched, so a failed fetch does not ask for
    // it again.
    if (m_currentTable.isEmpty()) {
        const QString table = pickTableName();
        if (table.isEmpty())
            return;
        m_currentTable = table;
    }
    QStringList names;
    {
        // The inner block frees the metadata before the modal dialog opens; just the names are
        // kept. A null list counts as no fields.
        const std::unique_ptr<TFieldMetadataList> fields = connection().GetFields(m_currentTable);
        for (int i = 0; fields && i < fields->Count(); ++i)
            names.append(fields->Items(i)->GetName());
    }
    TSelectFields_Form& dialog = TSelectFields_Form::Shared();
    if (dialog.ChooseFields(names))
        m_memo->insertPlainText(dialog.InsertText());
}

void TSelectSQL_Form::ExecuteQuery()
{
    // The old rows go before the new run, so they never stand beside a query that did not produce
    // them.
    releaseResult();
    const QString sql = m_memo->toPlainText();
    try {
        // connection() is called inside the try block, so a missing connection is handled like a
        // query that fails.
        std::unique_ptr<pack::Statement> result = connection().OpenQuery(sql);
        m_grid->ShowResult(*result);
        // The rows are copied: the cursor goes now, before any other statement needs
        // the connection.
        result->Close();
    } catch (const std::exception& error) {
        // A text that fails is no tested text, even when an earlier run of it passed.
        m_tested = false;
        m_testedSQL.clear();
        // The failure may come after rows were already copied, for example from Close(), so the
        // grid is emptied again.
        m_grid->Clear();
        ShowErrorBox(this, ExceptionMessage(error));
        return;
    }
    // Needs the filled grid: whether the note shows depends on the truncated flag that Fill has
    // just set.
    showNote();
    // Stored only after the run and the reading both went through; Apply compares the memo with
    // this copy.
    m_testedSQL = sql;
    m_tested = true;
    m_pages->setCurrentIndex(1);
}

void TSelectSQL_Form::Apply()
{
    // Checked before the test state, so when both are lacking the user first hears about the name.
    if (m_name->text().isEmpty()) {
        ShowInfoBox(this, GetText(kMainDataResource, kSelectSQLSection, QStringLiteral("ErrorMsg_EmptyName")));
        if (m_pages->currentIndex() != 0)
            m_pages->setCurrentIndex(0);
        m_name->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The whole text must match. After a run of "select * from t", one added blank makes it
    // unequal and calls for a new run; deleting the blank makes it acceptable again.
    if (m_tested && m_memo->toPlainText() == m_testedSQL) {
        m_accepted = true;
        accept();
        return;
    }
    ShowInfoBox(this, GetText(kMainDataResource, kSelectSQLSection, QStringLiteral("ErrorMsg_notTestQuery")));
}

void TSelectSQL_Form::done(int result)
{
    // accept() and reject() both end here, so OK, Cancel and Escape clean up alike. m_accepted,
    // the name and the memo are left alone, because EditQuery reads them after exec() returns.
    m_tested = false;
    releaseResult();
    m_testedSQL.clear();
    QDialog::done(result);
}

void TSelectSQL_Form::showEvent(QShowEvent* event)
{
    // Runs inside exec(), before the user can act, so Apply starts from an untested query even if
    // the same text ran in an earlier use.
    m_accepted = false;
    m_tested = false;
    m_currentTable.clear();
    m_testedSQL.clear();
    releaseResult();
    m_pages->setCurrentIndex(0);
    // Covers a language change made while the dialog was hidden, which the listener below ignores.
    localize();
    // Removing first keeps a single listener however often the dialog is shown.
    StringResourceManager().RemoveLanguageListener(kLanguageHandlerId, this);
    StringResourceManager().AddLanguageListener(kLanguageHandlerId, this, [this] {
        if (isVisible())
            localize();
    });
    QDialog::showEvent(event);
}

void TSelectSQL_Form::localize()
{
    // The localiser treats the memo like a caption; the query in it stays.
    const QString sql = m_memo->toPlainText();
    LocalizeComponent(this, kMainDataResource, kSelectSQLSection);
    // Set back only if it changed, because setPlainText also resets the cursor and the undo
    // history.
    if (m_memo->toPlainText() != sql)
        m_memo->setPlainText(sql);
    // The localiser passes over the note, so its text is built again in the new language here.
    showNote();
}

void TSelectSQL_Form::releaseResult()
{
    // Clearing the grid also resets its truncated flag, so a later showNote() keeps the note
    // hidden.
    m_grid->Clear();
    m_note->clear();
    m_note->setVisible(false);
}

void TSelectSQL_Form::showNote()
{
    // Also covers an empty grid, whose flag is false, so localize() can call this before any query
    // has run.
    if (!m_grid->Truncated()) {
        m_note->clear();
        m_note->setVisible(false);
        return;
    }
    // The number comes from kRowLimit, so the message follows the limit that ShowResult applies,
    // now 5000.
    m_note->setText(FormatText(GetText(kMainDataResource, kSelectSQLSection, QStringLiteral("Message_RowLimit")),
                               {QString::number(TMyDBGrid::kRowLimit)}));
    m_note->setVisible(true);
}

} // namespace kelvane
