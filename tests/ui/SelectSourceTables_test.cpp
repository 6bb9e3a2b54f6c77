// The table-selection step: the frame's buttons (typed names, moving tables over and
// back, queries and their renaming), the query dialog against the real MySQL server
// (Apply only after the final text ran, a failing query, the result grid and its row
// limit, a free connection after the test run), the table-name and field dialogs, and
// the step module inside the real main window: loading from and saving into
// "Config/Tables" and the "Config/SQL/" sections, and what changed connection settings
// do to the selection.
#include "GuiTestSupport.h"

#include "ui/ComponentLocalizer.h"
#include "ui/MainForm_Unit.h"
#include "ui/SelectFields_Form.h"
#include "ui/SelectSQL_Form.h"
#include "ui/SelectSourceTables_Frame.h"
#include "ui/SelectTableName_Form.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "data/FieldMetadata.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "framework/ShowProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QToolButton>

#include <deque>
#include <functional>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Works the modal windows of a test in order. Each step names the window class it works;
// it runs when a window of that class becomes the active modal window (also when it
// comes back on top after a nested one closed). A window of another class on the way
// (the query dialog between two of its nested dialogs) is passed over; one that stays
// on top unworked is rejected and recorded, as is a window without a step left, so a
// test never hangs. Message boxes are recorded and closed with their first button.
// Steps run posted, after the window's caller has gone on, never inside the polling
// timer, so a click in a step may open a nested modal window.
class ModalScript : public QObject {
public:
    using Action = std::function<void(QWidget& modal)>;

    // Building a script arms it at once, and it stays armed until it is destroyed. It has to exist
    // before the call that opens a dialog, because that call does not return until the dialog
    // closes, and meanwhile only timers and events still run.
    ModalScript()
    {
        // A window that closes and opens again between two polls still counts again.
        QApplication::instance()->installEventFilter(this);
        // With 10 ms between polls, the 500 polls a passed-over window is granted come to about
        // five seconds.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    // The step keeps T's meta object, so a window of a class derived from T matches too. T needs
    // its own Q_OBJECT, otherwise the meta object is that of a base class and matches too much.
    // Steps may also be added after earlier ones have run, which lets one script serve several
    // dialogs in a row.
    template <typename T>
    ModalScript& Then(Action action)
    {
        m_steps.push_back({&T::staticMetaObject, std::move(action)});
        return *this;
    }
    const QStringList& Messages() const { return m_messages; }
    const QStringList& Unexpected() const { return m_unexpected; }
    // A step leaves the queue before its action is run, so this says that the last step was handed
    // over, not that its clicks have finished. It is meaningful once the call that opened the
    // dialog has returned.
    bool Done() const { return m_steps.empty(); }

protected:
    // Sees the events of the whole application but only compares addresses and hands each event on
    // unchanged. Forgetting a hidden window matters when the same object, or a new one at the same
    // address, is shown before the next poll: without this the poll would take it for the window
    // already handled, and its step would not run.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == m_last)
            m_last = nullptr;
        return QObject::eventFilter(watched, event);
    }

private:
    // A step is matched by class alone, not by which instance of the window is on top.
    struct Step {
        const QMetaObject* type;
        Action action;
    };
    // Polls a passed-over window may stay on top before it counts as unexpected.
    static constexpr int kPassOverPolls = 500;

    // Acts only when the window on top differs from the one seen last. A new window is then sorted
    // in a fixed order: message boxes first, so that they use up no step, then windows after the
    // last step, then windows of another class than the next step wants, and last the match whose
    // action is queued.
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal window that is already hidden counts as none. Otherwise a poll could put it back
        // into m_last after the event filter had cleared it, and its next opening would go
        // unnoticed.
        if (modal && !modal->isVisible())
            modal = nullptr;
        // The same window is still on top, so its step is not started twice. Only a passed-over
        // window is timed here: the count starts at 0 when it is first seen, and the 501st further
        // poll refuses it.
        if (modal == m_last) {
            if (modal && m_passedOver && ++m_passedOverPolls > kPassOverPolls)
                refuse(modal);
            return;
        }
        // Recorded before the window is sorted, so whatever is decided below is decided once for
        // each appearance.
        m_last = modal;
        m_passedOver = false;
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_messages.append(box->text());
            // Queued on the button itself, so the click is dropped if the box is gone by then. The
            // box needs at least one button.
            QMetaObject::invokeMethod(box->buttons().first(), &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        if (m_steps.empty()) {
            refuse(modal);
            return;
        }
        // The step stays at the front of the queue. The window is looked at again only after
        // another window, or none, has been on top.
        if (!modal->metaObject()->inherits(m_steps.front().type)) {
            m_passedOver = true;
            m_passedOverPolls = 0;
            return;
        }
        // The step runs once the code that brought the window back on top has gone on
        // (a nested dialog's caller finishes its work before the step looks).
        Action action = std::move(m_steps.front().action);
        // Taken off before the action runs: the action may open a nested dialog whose event loop
        // keeps polling, and that poll must already find the following step at the front.
        m_steps.pop_front();
        // The window is both the context of the queued call and guarded by this pointer, so the
        // action is not run on a window destroyed in the meantime.
        QPointer<QWidget> window(modal);
        QMetaObject::invokeMethod(
            modal,
            [window, action = std::move(action)] {
                if (window)
                    action(*window);
            },
            Qt::QueuedConnection);
    }

    // Since m_last keeps the window and the pass-over flag is cleared, one appearance is recorded
    // once and not again at each poll. Only a QDialog is rejected; another kind of modal window is
    // recorded but stays open.
    void refuse(QWidget* modal)
    {
        m_passedOver = false;
        m_unexpected.append(QString::fromLatin1(modal->metaObject()->className()));
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }

    QTimer m_timer;
    // The window handled last, used for comparison by address and not dereferenced, so it may
    // outlive the window it names.
    QWidget* m_last = nullptr;
    // Belongs to m_last: set while that window waits on top for a step of another class.
    bool m_passedOver = false;
    int m_passedOverPolls = 0;
    std::deque<Step> m_steps;
    QStringList m_messages;
    // Class names of the refused windows, in the order they were refused.
    QStringList m_unexpected;
};

// Runs the action after the current event, outside the polling timer.
void Post(QObject* context, std::function<void()> action)
{
    // The context ties the action to the window: if that is destroyed first, the action is
    // dropped. A zero timeout also fires inside the event loop of a modal dialog, which is where
    // the steps need it.
    QTimer::singleShot(0, context, std::move(action));
}

// Reports a wrong class with EXPECT, as the fatal ASSERT macros cannot be used in a function that
// returns a value. The window is then closed so that the call waiting for it can return. Callers
// get null and must leave their step.
template <typename T>
T* As(QWidget& modal)
{
    auto* dialog = qobject_cast<T*>(&modal);
    EXPECT_NE(dialog, nullptr) << "the modal window is a " << modal.metaObject()->className();
    if (!dialog)
        QMetaObject::invokeMethod(&modal, "close", Qt::QueuedConnection);
    return dialog;
}

// The texts in list order, so comparing them checks the sorting or the insertion place as well as
// the content.
QStringList Items(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Replaces the current selection. Texts are compared exactly, including case, and one that is not
// in the list is ignored without a failure. Selecting several needs a list that allows it; in
// single selection mode only the last match would stay selected.
void SelectItems(QListWidget* list, const QStringList& texts)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        if (texts.contains(list->item(i)->text()))
            list->item(i)->setSelected(true);
}

// Metadata objects made from names alone, enough for the table-name dialog without a server. The
// caller owns the list and must keep it alive while a dialog refers to it.
std::unique_ptr<TTableMetadataList> TableList(const QStringList& names)
{
    auto tables = std::make_unique<TTableMetadataList>();
    for (const QString& name : names)
        tables->Add(std::make_unique<TTableMetadata>(name));
    return tables;
}

// A connection to the MySQL test server, or none with the skip reason.
std::unique_ptr<IDBConnection> MysqlConnection(QString& skipReason)
{
    const std::optional<LineList> server = MysqlTestSettings(skipReason);
    if (!server)
        return nullptr;
    // The configuration ends with this function while the connection made from it is handed to the
    // caller.
    std::unique_ptr<IDBConectConfig> config = ConvertManager().CreateConnectConfig(QStringLiteral("MySQL"));
    config->Settings().assign(*server);
    std::unique_ptr<IDBConnection> connection = config->CreateConnection();
    QString message;
    // A server that is configured but does not answer leads to a skipped test, not a failed one,
    // so the server's message is put into the reason.
    if (!connection->Connect(message, false)) {
        skipReason = QStringLiteral("the MySQL test server does not answer: ") + message;
        return nullptr;
    }
    return connection;
}

// The process id keeps test runs that share one server apart: the stem "sel_step_a" in process
// 4711 gives "sel_step_a_4711".
QString UniqueName(const char* stem)
{
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(stem)).arg(QCoreApplication::applicationPid());
}

// The message the query dialog gives when Apply is clicked for a text that has not run
// successfully as it stands.
const QString kNotTested = QStringLiteral("Not executing SQL query test");

// ---------------------------------------------------------------- the frame

class SelectFrameTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        frame = std::make_unique<TSelectSourceTables_Frame>();
        frame->show();
        ProcessEvents();
    }
    // The frame goes before the base class tears down its part, the reverse of SetUp.
    void TearDown() override
    {
        frame.reset();
        GuiTest::TearDown();
    }

    // Overwrites what the edit still holds, then clicks. A name that is answered with a message
    // box needs a live ModalScript, or the box would stay open.
    void type(const QString& text)
    {
        frame->TableNameEdit()->setText(text);
        frame->AddButton()->click();
    }

    std::unique_ptr<TSelectSourceTables_Frame> frame;
};

// The steps build on each other: each typed name meets the lists the previous one left behind. The
// source list starts as alpha, Beta, gamma and loses Beta to the second name; the selected list
// ends as beta, not_listed.
TEST_F(SelectFrameTest, ATypedNameMovesOverOnceAndMayNotCarryTheQueryPrefix)
{
    frame->SetSourceNames({QStringLiteral("gamma"), QStringLiteral("Beta"), QStringLiteral("alpha")});
    EXPECT_EQ(Items(frame->SourceList()), QStringList({"alpha", "Beta", "gamma"})) << "sorted ignoring case";
    // A script without steps only collects message boxes, and any other modal window would be
    // rejected and recorded.
    ModalScript script;

    type(QStringLiteral("SQL@x"));
    EXPECT_EQ(frame->TableNameEdit()->text(), QStringLiteral("x")) << "the prefix is taken off";
    EXPECT_EQ(frame->SelectedList()->count(), 0);

    type(QStringLiteral("  beta "));
    EXPECT_EQ(Items(frame->SourceList()), QStringList({"alpha", "gamma"})) << "found ignoring case";
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({"beta"})) << "the trimmed name as typed";

    // Now only the selected list holds this name, in other letter case, so the refusal must come
    // from a comparison there that ignores case.
    type(QStringLiteral("BETA"));
    ProcessEvents();
    EXPECT_EQ(script.Messages(), QStringList({QStringLiteral("Table \"BETA\" is duplication")}));
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({"beta"}));

    type(QStringLiteral("not_listed"));
    type(QStringLiteral("   "));
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({"beta", "not_listed"}))
        << "a name the source did not list is taken; blanks are not";
    // Still the one message about BETA: the prefixed name, the unlisted name and the blanks were
    // all handled silently.
    EXPECT_EQ(script.Messages().size(), 1);
}

// Runs both directions over the same lists, so the removal starts from what the selection left: B,
// a, d on the selected side and b, c on the source side.
TEST_F(SelectFrameTest, SelectSkipsWhatIsSelectedAndRemoveGivesBackTablesButNotQueries)
{
    frame->SetSourceNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // Put straight into the list, so that b stays among the source tables. This gives the case
    // where both lists hold one name in different letter case.
    frame->SelectedList()->addItem(QStringLiteral("B"));
    SelectItems(frame->SourceList(), {"a", "b", "d"});
    frame->SelectButton()->click();
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({"B", "a", "d"}));
    EXPECT_EQ(Items(frame->SourceList()), QStringList({"b", "c"})) << "b was already selected and stays";
    EXPECT_TRUE(frame->SourceList()->selectedItems().isEmpty());

    // The query needs both halves: its text in the string sections and its name in the selected
    // list. The removal below takes away only the list entry.
    frame->QxStringsComponet_SQL.AddSection(QStringLiteral("SQL@q1"), QStringLiteral("select 1"));
    frame->SelectedList()->addItem(QStringLiteral("SQL@q1"));
    SelectItems(frame->SelectedList(), {"a", "SQL@q1", "B"});
    frame->RemoveButton()->click();
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({"d"}));
    EXPECT_EQ(Items(frame->SourceList()), QStringList({"a", "b", "c"}))
        << "a goes back in order, B is there as b already, the query goes nowhere";
    const LineList* query = frame->QxStringsComponet_SQL.FindSection(QStringLiteral("SQL@q1"));
    ASSERT_NE(query, nullptr) << "a removed query keeps its text";
    // The text went in without a line end; a section gives its lines back each closed with CR LF.
    EXPECT_EQ(query->text(), QStringLiteral("select 1\r\n"));
}

TEST_F(SelectFrameTest, TheFrameShowsItsCatalogueTexts)
{
    // The frame stands here without the main window, so the test applies the catalogue section
    // itself before it reads the captions.
    LocalizeComponent(frame.get(), kCopyConvertUIResource, kSelectSourceTablesSection);
    EXPECT_EQ(Find<QLabel>(frame.get(), "Label_SourceTable")->text(), QStringLiteral("Tables name"));
    EXPECT_EQ(frame->AddButton()->text(), QStringLiteral("+"));
    EXPECT_EQ(frame->QueryButton()->text(), QStringLiteral("SQL"));
    EXPECT_EQ(frame->SelectButton()->text(), QStringLiteral(">"));
    EXPECT_EQ(frame->RemoveButton()->text(), QStringLiteral("<"));
    EXPECT_EQ(Find<QGroupBox>(frame.get(), "GroupBox_Source")->title(), QStringLiteral("Source tables"));
    EXPECT_EQ(Find<QGroupBox>(frame.get(), "GroupBox_match")->title(), QStringLiteral("Selected tables"));
    EXPECT_EQ(Find<QListWidget>(frame.get(), "ListBox_Source")->selectionMode(),
              QAbstractItemView::ExtendedSelection);
    EXPECT_NE(Find<QListWidget>(frame.get(), "ListBox_match"), nullptr);
    EXPECT_NE(Find<QLineEdit>(frame.get(), "Edit_TableName"), nullptr);
}

// ---------------------------------------------------------------- dialogs without a server

class SelectDialogTest : public GuiTest {};

// The expected texts have two blanks before "and" because the pieces are simply joined: "a= " ends
// with one and " and b= " starts with another. The blank after each "=" leaves room for the value.
// No fields give an empty text, also with the expression flag set.
TEST_F(SelectDialogTest, TheFieldTextIsAListOrAChainOfConditions)
{
    const struct {
        QStringList fields;
        bool expression;
        const char* text;
    } cases[] = {
        {{"a", "b"}, false, "a,b"},
        // "%s= " for the first, " and %s= " for every further one.
        {{"a", "b"}, true, "a=  and b= "},
        {{"a", "b", "c"}, true, "a=  and b=  and c= "},
        {{"only"}, false, "only"},
        {{"only"}, true, "only= "},
        {{}, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldListText(c.fields, c.expression), QString::fromLatin1(c.text))
            << c.fields.join(u',').toStdString() << " " << c.expression;
}

TEST_F(SelectDialogTest, TheFieldDialogMovesFieldsBothWaysAndNeedsOne)
{
    TSelectFields_Form& dialog = TSelectFields_Form::Shared();
    // The dialog object is shared, so a check mark left by an earlier use would turn "a,c" into a
    // chain of conditions.
    dialog.ExpressionBox()->setChecked(false);
    ModalScript script;
    script
        .Then<TSelectFields_Form>([&](QWidget& modal) {
            auto* form = As<TSelectFields_Form>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Select Fields"));
            EXPECT_EQ(form->ExpressionBox()->text(), QStringLiteral("Expression fields"));
            EXPECT_EQ(Find<QGroupBox>(form, "GroupBox_FieldsList")->title(), QStringLiteral("Field list"));
            EXPECT_TRUE(Items(form->SelectedList()).isEmpty());
            // Apply with nothing selected opens a message box. When that closes, the field dialog
            // is on top again, and this return is what starts the second step.
            Post(form, [form] { form->ApplyButton()->click(); }); // nothing selected yet
        })
        .Then<TSelectFields_Form>([&](QWidget& modal) {
            auto* form = As<TSelectFields_Form>(modal);
            if (!form)
                return;
            // The order given here does not matter: the fields move in list order, leaving d on
            // the left and a, b, c on the right. Moving b back appends it, hence d, b; this list
            // is not sorted again, unlike the source tables of the frame.
            SelectItems(form->FieldsList(), {"c", "a", "b"});
            form->SelectButton()->click();
            SelectItems(form->SelectedList(), {"b"});
            form->RemoveButton()->click();
            EXPECT_EQ(Items(form->FieldsList()), QStringList({"d", "b"}));
            EXPECT_EQ(Items(form->SelectedList()), QStringList({"a", "c"}));
            Post(form, [form] { form->ApplyButton()->click(); });
        });
    // Blocks until the second Apply closes the dialog, so both steps and the message box are over
    // when the checks below run.
    ASSERT_TRUE(dialog.ChooseFields({"a", "b", "c", "d"}));
    EXPECT_EQ(script.Messages(), QStringList({QStringLiteral("No field selected")}));
    EXPECT_EQ(dialog.InsertText(), QStringLiteral("a,c"));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Unexpected().isEmpty());
}

TEST_F(SelectDialogTest, TheTableNameDialogAnswersTheChosenNameOrNothing)
{
    const auto tables = TableList({"orders", "items", "customers"});
    TFrm_SelectTableName& dialog = TFrm_SelectTableName::Shared();
    // The dialog gets a plain pointer to a list owned by this test, which is why the reference is
    // taken back at the end.
    dialog.SetTablesRef(tables.get());
    ModalScript script;
    script
        .Then<TFrm_SelectTableName>([&](QWidget& modal) {
            auto* form = As<TFrm_SelectTableName>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Select table name"));
            EXPECT_EQ(Items(form->TableList()), QStringList({"orders", "items", "customers"}));
            EXPECT_EQ(form->TableNameEdit()->text(), QStringLiteral("items")) << "the current name";
            // An emptied name must be refused with a message and leave the dialog open, which the
            // second step needs in order to run at all.
            form->TableNameEdit()->clear();
            Post(form, [form] { form->ApplyButton()->click(); });
        })
        .Then<TFrm_SelectTableName>([&](QWidget& modal) {
            auto* form = As<TFrm_SelectTableName>(modal);
            if (!form)
                return;
            // Row 2 is customers. The double click alone has to take the name and close the
            // dialog, as no button is clicked in this step.
            QListWidgetItem* item = form->TableList()->item(2);
            Post(form, [form, item] { emit form->TableList()->itemDoubleClicked(item); });
        });
    EXPECT_EQ(dialog.PickTableName(QStringLiteral("items")), QStringLiteral("customers"));
    EXPECT_EQ(script.Messages(), QStringList({QStringLiteral("Empty table name")}));

    script.Then<TFrm_SelectTableName>([&](QWidget& modal) {
        auto* form = As<TFrm_SelectTableName>(modal);
        if (!form)
            return;
        // A single click only copies the name into the edit. Cancelling afterwards must still
        // answer an empty name, although "orders" stands there.
        emit form->TableList()->itemClicked(form->TableList()->item(0));
        EXPECT_EQ(form->TableNameEdit()->text(), QStringLiteral("orders"));
        Post(form, [form] { form->CancelButton()->click(); });
    });
    EXPECT_EQ(dialog.PickTableName(QString()), QString()) << "cancelled";
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Unexpected().isEmpty());
    // The shared dialog outlives the local list, so it must not keep the pointer.
    dialog.SetTablesRef(nullptr);
}

// Goes through the buttons that open the table-name dialog, with no connection at all, so no query
// can run and Apply has to be refused. Each nested dialog or message box that closes brings the
// query dialog back on top, and that starts its next step.
TEST_F(SelectDialogTest, GenerateSelectAndChangeTableNameWriteTheChosenTable)
{
    const auto tables = TableList({"orders", "items"});
    TSelectSQL_Form& dialog = TSelectSQL_Form::Shared();
    // Makes the action for a nested table-name dialog: choose the given row, then apply. Row 0 is
    // orders, row 1 is items.
    auto pick = [](int row) {
        return [row](QWidget& modal) {
            auto* form = As<TFrm_SelectTableName>(modal);
            if (!form)
                return;
            emit form->TableList()->itemClicked(form->TableList()->item(row));
            Post(form, [form] { form->ApplyButton()->click(); });
        };
    };
    ModalScript script;
    script
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Generate Query SQL"));
            EXPECT_EQ(form->NameEdit()->text(), QStringLiteral("q"));
            EXPECT_EQ(form->SqlMemo()->toPlainText(), QStringLiteral("old text"));
            EXPECT_EQ(form->Pages()->tabText(1), QStringLiteral("SQL Query Result"));
            EXPECT_EQ(form->ToolButton(4)->toolTip(), QStringLiteral("Execute Query"));
            Post(form, [form] { form->ToolButton(1)->click(); });
        })
        .Then<TFrm_SelectTableName>(pick(0))
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->SqlMemo()->toPlainText(), QStringLiteral("select * from orders"));
            EXPECT_EQ(form->CurrentTable(), QStringLiteral("orders"));
            // The table's name selected in the memo is replaced by the next choice.
            QTextCursor cursor = form->SqlMemo()->textCursor();
            // "select * from " is 14 characters long and "orders" has 6, so positions 14 to 20
            // cover exactly the table name.
            cursor.setPosition(14);
            cursor.setPosition(20, QTextCursor::KeepAnchor);
            form->SqlMemo()->setTextCursor(cursor);
            Post(form, [form] { form->ToolButton(2)->click(); });
        })
        .Then<TFrm_SelectTableName>(pick(1))
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->SqlMemo()->toPlainText(), QStringLiteral("select * from items"));
            EXPECT_EQ(form->CurrentTable(), QStringLiteral("items"));
            Post(form, [form] { form->ApplyButton()->click(); }); // never ran: refused
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            // The query is still untested here, yet the message expected is the one about the
            // missing name, so the name is checked before the test run. The second tab is opened
            // first to show that the refusal leads back to the page with the name.
            form->NameEdit()->clear();
            form->Pages()->setCurrentIndex(1);
            Post(form, [form] { form->ApplyButton()->click(); });
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->Pages()->currentIndex(), 0) << "back to the first tab";
            Post(form, [form] { form->CancelButton()->click(); });
        });
    QString name = QStringLiteral("q");
    QString text = QStringLiteral("old text");
    // Name and text are passed by reference and written back only when the dialog is applied.
    EXPECT_FALSE(dialog.EditQuery(name, text, nullptr, tables.get()));
    EXPECT_EQ(script.Messages(), QStringList({kNotTested, QStringLiteral("SQL name is null")}));
    EXPECT_EQ(text, QStringLiteral("old text")) << "a cancelled dialog changes nothing";
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Unexpected().isEmpty()) << script.Unexpected().join(u',').toStdString();
}

// ---------------------------------------------------------------- the query dialog on MySQL

class QueryDialogTest : public GuiTest {
protected:
    // Skipping in SetUp leaves out the test body, but TearDown still runs, so that must cope with
    // a connection that was not made.
    void SetUp() override
    {
        GuiTest::SetUp();
        QString reason;
        connection = MysqlConnection(reason);
        if (!connection)
            GTEST_SKIP() << reason.toStdString();
    }
    void TearDown() override
    {
        if (connection) {
            // The tables are dropped while the connection is still open. "if exists" covers a test
            // that stopped before it created its table.
            for (const QString& table : dropAfter)
                connection->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
            connection->Disconnect();
        }
        GuiTest::TearDown();
    }

    std::unique_ptr<IDBConnection> connection;
    // Tables TearDown drops. A test adds the name before creating the table, so that a failure in
    // between leaves nothing on the server.
    QStringList dropAfter;
};

// Three rounds in one dialog: Apply without a run is refused, Apply after a run and a later edit
// is refused, and Apply directly after a second run is accepted. The two refusals account for the
// two messages.
TEST_F(QueryDialogTest, ApplyTakesOnlyATextThatRanAsItStands)
{
    ModalScript script;
    script
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            Post(form, [form] { form->ApplyButton()->click(); }); // not run yet
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            Post(form, [form] {
                // The click returns when the query has run and the grid is filled, so the result
                // can be checked on the next lines.
                form->ToolButton(4)->click();
                EXPECT_TRUE(form->Tested());
                EXPECT_EQ(form->Pages()->currentIndex(), 1) << "the result tab";
                EXPECT_EQ(form->ResultGrid()->RowCount(), 1);
                EXPECT_EQ(form->ResultGrid()->ColumnName(0), QStringLiteral("a"));
                EXPECT_EQ(form->ResultGrid()->CellText(0, 0), QStringLiteral("1"));
                // A trailing blank means nothing to the server but makes the text differ from the
                // one that ran, so the comparison must be exact, without trimming.
                form->SqlMemo()->moveCursor(QTextCursor::End);
                form->SqlMemo()->insertPlainText(QStringLiteral(" ")); // one blank after the test
                form->ApplyButton()->click();
            });
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            Post(form, [form] {
                form->ToolButton(4)->click();
                form->ApplyButton()->click();
            });
        });
    QString name = QStringLiteral("q1");
    QString text = QStringLiteral("select 1 as a");
    ASSERT_TRUE(TSelectSQL_Form::Shared().EditQuery(name, text, connection.get(), nullptr));
    EXPECT_EQ(script.Messages(), QStringList({kNotTested, kNotTested}));
    EXPECT_EQ(name, QStringLiteral("q1"));
    // The blank typed in the second step is part of the answer: the text is returned as it ran,
    // untrimmed.
    EXPECT_EQ(text, QStringLiteral("select 1 as a "));
    EXPECT_FALSE(TSelectSQL_Form::Shared().Tested()) << "closing forgets the test";
    EXPECT_TRUE(TSelectSQL_Form::Shared().TestedSQL().isEmpty());
    EXPECT_TRUE(script.Done());
}

TEST_F(QueryDialogTest, AFailingQueryShowsTheServersMessageAndTheDialogStaysOpen)
{
    const QString missing = UniqueName("no_such_table");
    // Both flags start with the opposite of the expected value, so a step that does not run cannot
    // pass for a success.
    bool stillOpen = false;
    bool tested = true;
    ModalScript script;
    script
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            Post(form, [form] { form->ToolButton(4)->click(); });
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            // This step starts after the box with the server's message has closed, so it sees the
            // state the failed run left. Its own Apply then brings the second message.
            stillOpen = form->isVisible();
            tested = form->Tested();
            Post(form, [form] { form->ApplyButton()->click(); });
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            if (auto* form = As<TSelectSQL_Form>(modal))
                Post(form, [form] { form->CancelButton()->click(); });
        });
    QString name = QStringLiteral("broken");
    QString text = QStringLiteral("select * from ") + missing;
    EXPECT_FALSE(TSelectSQL_Form::Shared().EditQuery(name, text, connection.get(), nullptr));
    // Fatal, because the lines below index the list.
    ASSERT_EQ(script.Messages().size(), 2) << script.Messages().join(u'|').toStdString();
    EXPECT_TRUE(script.Messages().at(0).contains(missing)) << script.Messages().at(0).toStdString();
    EXPECT_TRUE(script.Messages().at(0).contains(QStringLiteral("doesn't exist")))
        << script.Messages().at(0).toStdString();
    EXPECT_EQ(script.Messages().at(1), kNotTested) << "a failed run is no test";
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(tested);
    EXPECT_TRUE(script.Done());
}

// One dialog session covers the whole chain: run the query, use the connection again, then append
// a condition through the table-name and field dialogs. The locals below are filled by the steps
// and checked after the dialog has closed.
TEST_F(QueryDialogTest, TheResultShowsWholeMemosLeavesTheConnectionFreeAndFeedsTheFieldDialog)
{
    const QString table = UniqueName("select_sql_memo");
    dropAfter.append(table);
    connection->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
    connection->ExecSQL(QStringLiteral("create table %1 (id int primary key, note text)").arg(table));
    // Long and with a line break, so a cell that is cut short or reduced to its first line would
    // not compare equal: 3000 characters, the break and 11 more.
    const QString longText = QString(3000, u'x') + QStringLiteral("\nsecond line");
    // The line break is written as a backslash and an n, which MySQL turns back into a break
    // inside a string literal. Both values go into one arg call, so the inserted text is not
    // itself searched for place markers.
    connection->ExecSQL(QStringLiteral("insert into %1 values (1, '%2'), (2, 'short'), (3, null)")
                            .arg(table, QString(longText).replace(u'\n', QStringLiteral("\\n"))));
    const auto tables = TableList({table});

    QStringList offered;
    QString memoText;
    ModalScript script;
    script
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            // The form is captured by value because it is a local of the step, which has ended
            // when this runs. The other names belong to the test body, which is still waiting in
            // EditQuery.
            Post(form, [&, form] {
                form->ToolButton(4)->click();
                TMyDBGrid* grid = form->ResultGrid();
                EXPECT_EQ(grid->RowCount(), 3);
                EXPECT_EQ(grid->CellText(0, 1), longText) << "a memo shows its whole text";
                EXPECT_EQ(grid->CellText(1, 1), QStringLiteral("short"));
                EXPECT_EQ(grid->CellText(2, 1), QString()) << "NULL";
                EXPECT_FALSE(form->ResultNote()->isVisible());
                // The test result is closed: the same connection takes the next statement.
                const std::unique_ptr<TFieldMetadataList> fields = connection->GetFields(table);
                EXPECT_EQ(fields ? fields->Count() : 0, 2);
                form->SqlMemo()->moveCursor(QTextCursor::End);
                form->SqlMemo()->insertPlainText(QStringLiteral(" where "));
                // The cursor stands behind " where ", and the field text is inserted there. Once
                // the table is chosen, the query dialog may be on top for a moment before the
                // field dialog opens; the script passes over it because its next step names the
                // field dialog.
                form->ToolButton(3)->click(); // no table chosen yet: the table-name dialog first
            });
        })
        .Then<TFrm_SelectTableName>([&](QWidget& modal) {
            auto* form = As<TFrm_SelectTableName>(modal);
            if (!form)
                return;
            emit form->TableList()->itemClicked(form->TableList()->item(0));
            Post(form, [form] { form->ApplyButton()->click(); });
        })
        .Then<TSelectFields_Form>([&](QWidget& modal) {
            auto* form = As<TSelectFields_Form>(modal);
            if (!form)
                return;
            offered = Items(form->FieldsList());
            // Selecting what was offered takes both fields in table order, which gives "id=  and
            // note= " with the expression box checked.
            SelectItems(form->FieldsList(), offered);
            form->SelectButton()->click();
            form->ExpressionBox()->setChecked(true);
            Post(form, [form] { form->ApplyButton()->click(); });
        })
        .Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            EXPECT_EQ(form->CurrentTable(), table);
            memoText = form->SqlMemo()->toPlainText();
            Post(form, [form] { form->CancelButton()->click(); });
        });
    QString name = QStringLiteral("memo");
    QString text = QStringLiteral("select * from ") + table;
    EXPECT_FALSE(TSelectSQL_Form::Shared().EditQuery(name, text, connection.get(), tables.get()));
    EXPECT_EQ(offered, QStringList({"id", "note"}));
    EXPECT_EQ(memoText.toStdString(), (text + QStringLiteral(" where id=  and note= ")).toStdString())
        << "inserted at the cursor";
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
    EXPECT_TRUE(script.Done());
    // Put back because the field dialog and its check mark are shared with the other tests.
    TSelectFields_Form::Shared().ExpressionBox()->setChecked(false);
}

// The interesting pair is the limit itself and one row more: a result that exactly fills the grid
// must not be reported as cut short, while the first surplus row must be.
TEST_F(QueryDialogTest, TheGridShowsAtMostItsRowLimitAndSaysSo)
{
    const struct {
        int rows;
        bool truncated;
    } cases[] = {{TMyDBGrid::kRowLimit, false}, {TMyDBGrid::kRowLimit + 1, true}, {12000, true}};
    for (const auto& c : cases) {
        int shown = -1;
        // Preset to the wrong answers, so each round fails if its step does not run.
        bool truncated = !c.truncated;
        bool noteShown = !c.truncated;
        QString note;
        ModalScript script;
        script.Then<TSelectSQL_Form>([&](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            Post(form, [&, form] {
                form->ToolButton(4)->click();
                // The grid and the note are read before Cancel, while the result is still on show.
                shown = form->ResultGrid()->RowCount();
                truncated = form->ResultGrid()->Truncated();
                noteShown = form->ResultNote()->isVisible();
                note = form->ResultNote()->text();
                form->CancelButton()->click();
            });
        });
        // Each v from 0 to 999999 arises once, as 5000 does from a.i = 5 and b.i = 0, so the
        // condition v < N leaves exactly N rows.
        QString name = QStringLiteral("many");
        // A thousand rows crossed with themselves: the server's recursion limit is 1000.
        QString text = QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n "
                                      "where i < 999) select a.i * 1000 + b.i as v from n a cross join n b "
                                      "where a.i * 1000 + b.i < %1")
                           .arg(c.rows);
        TSelectSQL_Form::Shared().EditQuery(name, text, connection.get(), nullptr);
        EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
        EXPECT_EQ(shown, std::min(c.rows, TMyDBGrid::kRowLimit)) << c.rows;
        EXPECT_EQ(truncated, c.truncated) << c.rows;
        EXPECT_EQ(noteShown, c.truncated) << c.rows;
        if (c.truncated) {
            EXPECT_EQ(note, QStringLiteral("Only the first 5000 rows are shown, the query returns more"));
        }
    }
    // The last round left 7000 of its 12000 rows unshown; a result still open on the connection
    // would get in the way of this statement.
    EXPECT_EQ(connection->QueryValue(QStringLiteral("select 7")), QStringLiteral("7"))
        << "the connection is free after a result that was cut short";
}

// ---------------------------------------------------------------- queries in the frame

TEST_F(QueryDialogTest, TheFrameAddsAQueryAndARenameKeepsItsPlaceAndText)
{
    TSelectSourceTables_Frame frame;
    // The frame only borrows the connection. It gets no table list, as the queries here are typed
    // and not generated.
    frame.SetSourceRefs(connection.get(), nullptr);
    frame.show();
    frame.SelectedList()->addItems({QStringLiteral("t1"), QStringLiteral("t2")});
    // Makes an action that gives the query a name, runs it and applies it. The memo is filled only
    // when empty, so on a later opening the stored text is kept and run again. An empty name
    // leaves the dialog's own.
    auto runAndApply = [](const QString& newName) {
        return [newName](QWidget& modal) {
            auto* form = As<TSelectSQL_Form>(modal);
            if (!form)
                return;
            if (!newName.isEmpty())
                form->NameEdit()->setText(newName);
            if (form->SqlMemo()->toPlainText().isEmpty())
                form->SqlMemo()->setPlainText(QStringLiteral("select 1 as one\nfrom dual"));
            Post(form, [form] {
                form->ToolButton(4)->click();
                form->ApplyButton()->click();
            });
        };
    };
    ModalScript script;
    script.Then<TSelectSQL_Form>(runAndApply(QStringLiteral("q1")));
    frame.QueryButton()->click();
    EXPECT_EQ(Items(frame.SelectedList()), QStringList({"t1", "t2", "SQL@q1"}));
    // The frame adds the prefix: "q1" in the dialog becomes the entry and the section "SQL@q1".
    const LineList* q1 = frame.QxStringsComponet_SQL.FindSection(QStringLiteral("SQL@q1"));
    ASSERT_NE(q1, nullptr);
    EXPECT_EQ(q1->lines(), QStringList({"select 1 as one", "from dual"}));

    // Moved between the tables, then renamed by double click.
    delete frame.SelectedList()->takeItem(2);
    // The entry taken out above stood last. Back at row 1 it has a table on either side, so a
    // rename that appended the new name would show. Its section is not touched by the move.
    frame.SelectedList()->insertItem(1, QStringLiteral("SQL@q1"));
    QString shownText;
    // The text is read before the shared action works the dialog, to show that the double click
    // loaded the stored query. The action is then called directly, within the same step.
    script.Then<TSelectSQL_Form>([&](QWidget& modal) {
        if (auto* form = As<TSelectSQL_Form>(modal))
            shownText = form->SqlMemo()->toPlainText();
        runAndApply(QStringLiteral("q2"))(modal);
    });
    emit frame.SelectedList()->itemDoubleClicked(frame.SelectedList()->item(1));
    EXPECT_EQ(shownText, QStringLiteral("select 1 as one\nfrom dual"));
    EXPECT_EQ(Items(frame.SelectedList()), QStringList({"t1", "SQL@q2", "t2"}));
    // One section left means the rename moved the text to the new name instead of adding a second
    // copy.
    EXPECT_EQ(frame.QxStringsComponet_SQL.SectionCount(), 1);
    EXPECT_EQ(frame.QxStringsComponet_SQL.FindSection(QStringLiteral("SQL@q1")), nullptr);
    const LineList* q2 = frame.QxStringsComponet_SQL.FindSection(QStringLiteral("SQL@q2"));
    ASSERT_NE(q2, nullptr);
    EXPECT_EQ(q2->lines(), QStringList({"select 1 as one", "from dual"}));

    // A table entry opens nothing.
    emit frame.SelectedList()->itemDoubleClicked(frame.SelectedList()->item(0));
    // Gives a dialog that was opened late the chance to appear; with no steps left, the script
    // would record it as unexpected.
    ProcessEvents();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Unexpected().isEmpty());
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
}

// ---------------------------------------------------------------- the step in the wizard

class SelectStepTest : public GuiTest {
protected:
    // Brings the wizard to the point where it has a converter, with MySQL as the source and a
    // SQLite file in a temporary folder as the destination. The order counts: the converter is
    // fetched after Next, and the destination settings are written after the destination kind has
    // been changed.
    void SetUp() override
    {
        GuiTest::SetUp();
        QString reason;
        server = MysqlTestSettings(reason);
        if (!server)
            GTEST_SKIP() << reason.toStdString();
        form = std::make_unique<TMainForm>();
        form->show();
        ProcessEvents();
        form->NextButton()->click();
        ProcessEvents();
        convert = dynamic_cast<TCopyConvert*>(form->Convert());
        ASSERT_NE(convert, nullptr);
        convert->SourceConfig()->Settings().assign(*server);
        ASSERT_TRUE(form->ChangeDestinationKind(QStringLiteral("SQLite")));
        convert->DestConfig()->Settings().setValue(SettingsKey::Database, folder.filePath(QStringLiteral("dest.sqlite")));

        // A connection of the test's own, apart from the one the mapping opens, so the tables can
        // be made and dropped whatever the step does with its connection.
        source = convert->SourceConfig()->CreateConnection();
        QString message;
        ASSERT_TRUE(source->Connect(message, false)) << message.toStdString();
        tableA = UniqueName("sel_step_a");
        tableB = UniqueName("sel_step_b");
        for (const QString& table : {tableA, tableB}) {
            // A process id can come round again, so a table left by an interrupted run is removed
            // first.
            source->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
            source->ExecSQL(QStringLiteral("create table %1 (id int primary key)").arg(table));
        }
    }
    void TearDown() override
    {
        // Null when SetUp skipped or stopped early; then there are no tables to drop.
        if (source) {
            for (const QString& table : {tableA, tableB})
                source->ExecSQL(QStringLiteral("drop table if exists %1").arg(table));
            source->Disconnect();
        }
        RequestStop();
        form.reset();
        GuiTest::TearDown();
    }

    TMyUIContext& context() const { return form->Context(); }
    TCopyMapping& mapping() const { return convert->CopyMapping(); }
    // Settings as the step last saw them: nothing counts as changed.
    void takeSnapshots()
    {
        // To be called after the last edit of the settings that should count as known. Without it
        // the step would find the settings changed and drop what the test has put into the tables
        // section.
        mapping().SetSettingsSnapshots(convert->SourceConfig()->Settings().text(),
                                       convert->DestConfig()->Settings().text());
    }

    // Finds the step by the type of its frame, not by a fixed index, and shows it directly without
    // walking through the steps before it. Null comes with a recorded failure, so callers check it
    // before going on.
    TSelectSourceTables_Frame* showStep()
    {
        TUIFarmeList& steps = context().Steps();
        for (qsizetype i = 0; i < steps.Count(); ++i) {
            if (auto* frame = StepFrameOf<TSelectSourceTables_Frame>(steps.Item(i))) {
                context().ShowStep(int(i));
                ProcessEvents();
                return frame;
            }
        }
        ADD_FAILURE() << "no table-selection step";
        return nullptr;
    }

    std::optional<LineList> server;
    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form;
    // Points into the main window's converter and is valid only while the form exists.
    TCopyConvert* convert = nullptr;
    std::unique_ptr<IDBConnection> source;
    QString tableA;
    QString tableB;
};

TEST_F(SelectStepTest, TheStepComesFirstInTheMappingGroupAndReadsTheSourceOnTheWorker)
{
    const QStringList outline = StepOutline(context().Steps());
    // Outline entries read "group:title", so the first one starting with "3:" is the first step of
    // that group.
    const qsizetype first = outline.indexOf(QRegularExpression(QStringLiteral("^3:.*")));
    ASSERT_GE(first, 0) << outline.join(u'|').toStdString();
    EXPECT_EQ(outline.at(first), QStringLiteral("3:Select source tables"));

    auto* frame = showStep();
    ASSERT_NE(frame, nullptr);
    auto* step = dynamic_cast<TFrameModuleUIFrame*>(context().CurrentStep());
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->UseWorker());
    ASSERT_NE(step->Worker(), nullptr) << "the catalogue was read on the step's worker";
    EXPECT_TRUE(step->Worker()->Completed()) << step->Worker()->ErrorText().toStdString();
    EXPECT_EQ(step->Module().WaitText(), QStringLiteral("Loading database metadata, please wait..."));
    const QStringList sourceTables = Items(frame->SourceList());
    // Only the presence of the two tables is checked, since the server's database may hold others.
    EXPECT_TRUE(sourceTables.contains(tableA) && sourceTables.contains(tableB))
        << sourceTables.join(u',').toStdString();
    // The frame uses the very connection the mapping owns, not a second one. That is why it has to
    // let go of it when the mapping closes it.
    EXPECT_EQ(frame->SourceConnectionRef(), mapping().SourceConnection());
    ASSERT_NE(frame->SourceConnectionRef(), nullptr);
    EXPECT_TRUE(frame->SourceConnectionRef()->IsConnected());

    // Back closes the mapping's connections; the frame lets go of them.
    form->BackButton()->click();
    ProcessEvents();
    EXPECT_EQ(mapping().SourceConnection(), nullptr);
    EXPECT_EQ(frame->SourceConnectionRef(), nullptr);
}

// Loads a stored selection, swaps the query for a second table and saves again. The stored data
// has one query that is selected and one that is not, to show that a query's text does not depend
// on the selection.
TEST_F(SelectStepTest, ShowAndSaveRoundTripTheTablesAndTheQueryTexts)
{
    TQxStringsComponet& store = mapping().Store();
    LineList& tables = mapping().TablesSection();
    // Each line pairs a source name with its destination name, and a query is listed like a table.
    tables.setText(tableA + QStringLiteral("=DEST_A\r\nSQL@q1=QD\r\n"));
    store.AddSection(QStringLiteral("Config/SQL/SQL@q1"), QStringLiteral("select 1\r\nfrom dual"));
    store.AddSection(QStringLiteral("Config/SQL/SQL@old"), QStringLiteral("select 2"));
    takeSnapshots();

    auto* frame = showStep();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({tableA, "SQL@q1"}));
    const QStringList sourceTables = Items(frame->SourceList());
    EXPECT_FALSE(sourceTables.contains(tableA)) << "a selected table leaves the source list";
    EXPECT_TRUE(sourceTables.contains(tableB));
    const TQxStringsComponet& queries = frame->QxStringsComponet_SQL;
    // Both stored queries are loaded, also the unselected one, and their names lose the
    // "Config/SQL/" part inside the frame.
    ASSERT_EQ(queries.SectionCount(), 2);
    EXPECT_EQ(queries.SectionName(0), QStringLiteral("SQL@q1"));
    EXPECT_EQ(queries.SectionAt(0).Lines.lines(), QStringList({"select 1", "from dual"}));
    EXPECT_EQ(queries.SectionName(1), QStringLiteral("SQL@old"));

    SelectItems(frame->SourceList(), {tableB});
    frame->SelectButton()->click();
    SelectItems(frame->SelectedList(), {"SQL@q1"});
    frame->RemoveButton()->click();
    ModalScript script;
    // GetOnNext returns the step's handler and the second pair of parentheses calls it, so the
    // save runs without leaving the step.
    ASSERT_TRUE(context().GetOnNext()()) << script.Messages().join(u'|').toStdString();

    // Three things happen to the section: the line of tableA is kept with its destination, tableB
    // is added with an empty one, and the line of the query goes although its text stays stored.
    EXPECT_EQ(tables.lines(), QStringList({tableA + "=DEST_A", tableB + "="}))
        << "the earlier destination stays, a new table has none";
    const LineList* q1 = mapping().QuerySection(QStringLiteral("SQL@q1"));
    ASSERT_NE(q1, nullptr) << "a query no longer selected keeps its text";
    EXPECT_EQ(q1->lines(), QStringList({"select 1", "from dual"}));
    EXPECT_NE(mapping().QuerySection(QStringLiteral("SQL@old")), nullptr);
    qsizetype querySections = 0;
    for (qsizetype i = 0; i < store.SectionCount(); ++i)
        querySections += store.SectionName(i).startsWith(QStringLiteral("Config/SQL/")) ? 1 : 0;
    EXPECT_EQ(querySections, 2) << "saved once each, not added again";
    EXPECT_TRUE(script.Messages().isEmpty());
}

TEST_F(SelectStepTest, ASourceThatDoesNotOpenLeavesTheListEmptyWithoutAMessage)
{
    // Port 1 on the local machine, where no MySQL server is expected, makes the connection attempt
    // fail. The test's own connection was opened in SetUp and still works for the cleanup.
    convert->SourceConfig()->Settings().setValue(SettingsKey::Server, QStringLiteral("127.0.0.1"));
    convert->SourceConfig()->Settings().setValue(SettingsKey::Port, QStringLiteral("1"));
    mapping().TablesSection().setText(tableA + QStringLiteral("=DEST_A\r\n"));
    // Taken after the settings were changed, so the failing source counts as the known one.
    // Otherwise the selection would be dropped for changed settings and the check that it is still
    // shown would fail.
    takeSnapshots();
    ModalScript script;
    auto* frame = showStep();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(Items(frame->SourceList()).isEmpty());
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({tableA})) << "the selection is still shown";
    EXPECT_EQ(frame->SourceTablesRef(), nullptr);
    // Lets a message that was only posted come up before the script is asked for its messages.
    ProcessEvents();
    EXPECT_TRUE(script.Messages().isEmpty()) << script.Messages().join(u'|').toStdString();
}

// Destination first, then source, each with the other side unchanged, so that the two effects can
// be told apart.
TEST_F(SelectStepTest, ChangedDestinationSettingsDropTheDestinationsChangedSourceSettingsTheSelection)
{
    LineList& tables = mapping().TablesSection();
    tables.setText(tableA + QStringLiteral("=DEST_A\r\n") + tableB + QStringLiteral("=DEST_B\r\n"));
    // Taken before the edit this time, so that the new file name counts as a change.
    takeSnapshots();
    convert->DestConfig()->Settings().setValue(SettingsKey::Database, folder.filePath(QStringLiteral("other.sqlite")));

    auto* frame = showStep();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Items(frame->SelectedList()), QStringList({tableA, tableB}));
    EXPECT_EQ(tables.lines(), QStringList({tableA + "=", tableB + "="}));
    EXPECT_FALSE(mapping().DestSettingsChanged()) << "a new destination snapshot";
    EXPECT_FALSE(mapping().SourceSettingsChanged());

    // Settings the selection was not made against.
    mapping().SetSettingsSnapshots(QStringLiteral("another source"), mapping().DestSettingsSnapshot());
    tables.setText(tableA + QStringLiteral("=DEST_A\r\n"));
    // Showing the step again loads it afresh, and the comparison with the snapshots is made again.
    frame = showStep();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(Items(frame->SelectedList()).isEmpty());
    EXPECT_EQ(tables.count(), 0);
    // No longer selected, tableA is offered among the source tables again.
    EXPECT_TRUE(Items(frame->SourceList()).contains(tableA));
    EXPECT_FALSE(mapping().SourceSettingsChanged()) << "a new source snapshot";

    // Nothing selected: Next is refused with a message.
    ModalScript script;
    // The script has to exist before this call, because the refusal opens a message box that must
    // be closed for the handler to return.
    EXPECT_FALSE(context().GetOnNext()());
    EXPECT_EQ(script.Messages(), QStringList({QStringLiteral("No table selected for migration")}));
}

} // namespace
