/*
 * Drives the main window through its steps as a user would, saves numbered pictures of the steps
 * and dialogs, and returns an exit code. Two flows share one thread: Walk clicks through the
 * steps, while a repeating timer calls answerModal, which photographs and answers whichever modal
 * dialog is in front. A click that opens a modal dialog holds Walk until that dialog closes, so
 * Walk depends on the timer firing inside the dialog's event loop. The two flows meet in
 * m_queryState, which Walk sets to Opened and the timer carries on to Done. A step that does not
 * move as expected ends the walk by exception.
 */
#include "ScreenshotWalk.h"

#include "CopyConvertOptionFrame.h"
#include "Form_LoginDB.h"
#include "From_ErrorDialog.h"
#include "GuiMain.h"
#include "MainForm_Unit.h"
#include "MatchDestTables_Frame.h"
#include "MatchField_Form.h"
#include "SelectFields_Form.h"
#include "SelectSQL_Form.h"
#include "SelectSourceTables_Frame.h"
#include "SelectTableName_Form.h"
#include "TestExport_Frame.h"
#include "UniDACCfgFrames.h"

#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "framework/ShowProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <QDir>
#include <QFileDialog>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <stdexcept>

namespace kelvane {

namespace {

// Bounds the mapping loop and backTo, so steps that never reach their target end in WalkStuck and
// not in an endless loop.
constexpr int kMaxSteps = 80;
constexpr int kPollMilliseconds = 25;
// Polls a dialog is given to show a result or close before the walk moves on.
constexpr int kPatiencePolls = 40;

// Ends the walk from any depth; RunScreenshotWalk catches it as std::exception, prints the text
// and returns 1.
class WalkStuck : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Handles what is pending and does not sleep: with an empty queue it returns at once. Several
// rounds are run because handling one event can post further ones.
void pump(int rounds = 30)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

class ScreenshotWalker {
public:
    // The timer runs before Walk starts, so a dialog raised by the very first click already finds
    // an answer. The lambda holds this, which is sound because the timer is a member and its
    // connection ends with it.
    ScreenshotWalker(TMainForm& form, QString folder) : m_form(form), m_folder(std::move(folder))
    {
        m_timer.setInterval(kPollMilliseconds);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerModal(); });
        m_timer.start();
    }

    QStringList Saved() const { return m_saved; }

    void Walk()
    {
        pump();
        shoot();
        next(); // welcome -> the first source step
        // Needs no step counter: next() throws as soon as a click leaves the step unchanged.
        while (!current<TDestKind_Frame>() && group() == StepGroup::Source) {
            shoot();
            next();
        }
        auto* kinds = current<TDestKind_Frame>();
        if (!kinds)
            throw WalkStuck("the destination-kind step was not reached");
        IUIFrame* kindStep = m_form.Context().CurrentStep();
        IDBConectConfig* original = m_form.Convert()->DestConfig();
        // Kind and settings are copied as text before another kind is chosen, so the later restore
        // does not depend on the configuration object still being there.
        const QString originalKind = original ? DBKindName(original->Kind()) : QString();
        const QString originalSettings = original ? original->Settings().text() : QString();

        // Every kind of destination step: Oracle (two steps), PostgreSQL (the generic
        // step), then the configuration's own kind (or an SQLite file) for the run.
        kinds->ChooseKind(QStringLiteral("Oracle"));
        shoot();
        next();
        while (group() == StepGroup::Destination) {
            shoot();
            next();
        }
        backTo(kindStep);
        kinds->ChooseKind(QStringLiteral("PostgreSQL"));
        next();
        shoot();
        backTo(kindStep);
        // With "SQLite" configured the original kind and settings come back for the run; with
        // "oracle" in any case, or with no configuration, the run goes to walk.sqlite in the
        // picture folder.
        const bool keepOriginal = !originalKind.isEmpty()
                                  && originalKind.compare(QStringLiteral("Oracle"), Qt::CaseInsensitive) != 0;
        kinds->ChooseKind(keepOriginal ? originalKind : QStringLiteral("SQLite"));
        next();
        // Asks for the configuration again, since kinds have been chosen since the first call.
        if (IDBConectConfig* dest = m_form.Convert()->DestConfig()) {
            if (keepOriginal)
                dest->Settings().setText(originalSettings);
            else
                dest->Settings().setValue(SettingsKey::Database,
                                          QDir(m_folder).filePath(QStringLiteral("walk.sqlite")));
            // The step was filled from the new configuration's defaults: fill it again.
            m_form.Context().ShowStep(m_form.Context().StepIndex());
            pump();
        }
        while (group() == StepGroup::Destination) {
            shoot();
            next();
        }

        // The mapping steps up to the options, then the run. The table selection also
        // shows the query dialog with its table-name and field dialogs; the destination
        // matching also shows the field-matching window.
        for (int guard = 0; guard < kMaxSteps && !current<TCopyConvertOption_Frame>(); ++guard) {
            shoot();
            if (auto* selection = current<TSelectSourceTables_Frame>())
                walkQueryDialog(*selection);
            if (auto* matching = current<TmatchDestTables_Frame>()) {
                walkFieldMatching(*matching);
                // walkFieldMatching has already pressed Next, so calling next() as well would pass
                // over a step without a picture.
                continue;
            }
            next();
        }
        auto* options = current<TCopyConvertOption_Frame>();
        if (!options)
            throw WalkStuck("the options step was not reached");
        options->SetRunType(int(TRunType::ExecuteMigration));
        shoot();
        next();
        if (!current<TTestExport_Frame>())
            throw WalkStuck("the run step was not reached");
        shoot();
        m_form.FinishButton()->click();
        pump();
    }

private:
    // Callers take a null result to mean that another kind of step is shown.
    template <typename T>
    T* current() const
    {
        return StepFrameOf<T>(m_form.Context().CurrentStep());
    }
    // With no current step this gives None, which ends the loops that run while a group lasts.
    int group() const
    {
        const IUIFrame* step = m_form.Context().CurrentStep();
        return step ? step->Group() : StepGroup::None;
    }
    QString stepName() const
    {
        const IUIFrame* step = m_form.Context().CurrentStep();
        QWidget* frame = step ? ControlWidget(step->Control()) : nullptr;
        return frame ? frame->objectName() : QStringLiteral("step");
    }

    // The number rises before the attempt, so a failed save leaves a gap and is not listed. The
    // first picture is 01-name.png; the width of two is a minimum, so the hundredth starts with
    // 100.
    void save(QWidget* widget, const QString& name)
    {
        const QString file = QDir(m_folder).filePath(
            QStringLiteral("%1-%2.png").arg(++m_count, 2, 10, QLatin1Char('0')).arg(name));
        if (widget->grab().save(file))
            m_saved.append(file);
    }

    void shoot()
    {
        pump();
        save(&m_form, stepName());
    }

    // Sample values for the steps the sample configuration leaves empty (the Oracle
    // destination is only walked through, never reached).
    void fillSample()
    {
        if (auto* oracle = current<TUniDACCfgOracle_Frame>()) {
            if (oracle->UserNameEdit()->text().trimmed().isEmpty())
                oracle->UserNameEdit()->setText(QStringLiteral("scott"));
            if (oracle->ServiceEdit()->text().trimmed().isEmpty())
                oracle->ServiceEdit()->setText(QStringLiteral("ORCLPDB1"));
        } else if (auto* generic = current<TUniDACCfgCommon_Frame>()) {
            if (generic->DatabaseCombo()->currentText().trimmed().isEmpty())
                generic->DatabaseCombo()->setEditText(QStringLiteral("warehouse"));
        } else if (auto* sqlite = current<TUniDACCfgSQLite_Frame>()) {
            if (sqlite->DatabaseEdit()->text().trimmed().isEmpty())
                sqlite->DatabaseEdit()->setText(QDir(m_folder).filePath(QStringLiteral("walk.sqlite")));
        }
    }

    // The click is direct, so a modal dialog it opens is finished before the steps are compared.
    // The name is taken beforehand because the message is about the step that was to be left.
    void next()
    {
        fillSample();
        IUIFrame* before = m_form.Context().CurrentStep();
        const QString name = stepName();
        m_form.NextButton()->click();
        pump();
        if (m_form.Context().CurrentStep() == before)
            throw WalkStuck(QStringLiteral("Next did not leave the step %1").arg(name).toStdString());
    }

    void backTo(IUIFrame* step)
    {
        for (int guard = 0; guard < kMaxSteps && m_form.Context().CurrentStep() != step; ++guard) {
            m_form.BackButton()->click();
            pump();
        }
        if (m_form.Context().CurrentStep() != step)
            throw WalkStuck("Back did not return to the destination-kind step");
    }

    // Waits (events processed) until the condition holds or the time is up.
    template <typename Condition>
    bool waitFor(Condition condition, int milliseconds = 15000)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!condition() && !deadline.hasExpired())
            pump(5);
        // Tests once more, so a condition met during the last pump counts even when the time has
        // run out.
        return condition();
    }

    // The query dialog from the "SQL" button: a SELECT generated through the table-name
    // dialog, run, the field dialog, then cancelled (the sample keeps its selection).
    void walkQueryDialog(TSelectSourceTables_Frame& selection)
    {
        // The state is set before the click is posted, so the first poll that sees the dialog
        // finds Opened. If the dialog runs its own event loop inside waitFor's pump, the deadline
        // is not looked at until that loop ends, and the condition is tested first then.
        m_queryState = QueryState::Opened;
        click(selection.QueryButton());
        if (!waitFor([this] { return m_queryState == QueryState::Done; }))
            throw WalkStuck("the query dialog did not close");
    }

    // Next with "Select the fields" ticked opens the field-matching window, which is
    // shown and applied; when Apply is refused (the message is shown too), the window is
    // cancelled and the step left with the default field matches.
    void walkFieldMatching(TmatchDestTables_Frame& matching)
    {
        IUIFrame* step = m_form.Context().CurrentStep();
        const bool wasChecked = matching.SelectFieldsBox()->isChecked();
        matching.SelectFieldsBox()->setChecked(true);
        m_form.NextButton()->click();
        pump();
        // Only this path puts the box back; when Next succeeded it stays ticked. The next() here
        // throws if the step still does not change.
        if (m_form.Context().CurrentStep() == step) {
            matching.SelectFieldsBox()->setChecked(wasChecked);
            next();
        }
    }

    // Closes a nested dialog of the query dialog with its button; the query dialog's
    // next step may follow.
    void endVisit(QAbstractButton* button)
    {
        // Raising the number lets the same dialog object be answered when it is shown again: it
        // carries 1 from its first visit while m_visit is now 2. Clearing the pending flag lets
        // answerQueryDialog go on.
        ++m_visit;
        m_nestedPending = false;
        click(button);
    }

    // A state machine that takes at most one step for each poll in which the query dialog is in
    // front. Each case sets the next state before posting its action, because polls go on while
    // that action has a nested dialog open.
    void answerQueryDialog(TSelectSQL_Form& dialog)
    {
        // Between posting the action and the nested dialog appearing, the query dialog is still in
        // front; without this test the next state would run too early.
        if (m_nestedPending)
            return;
        switch (m_queryState) {
        case QueryState::Opened:
            dialog.NameEdit()->setText(QStringLiteral("recent_rows"));
            m_queryState = QueryState::TablePicked;
            m_nestedPending = true;
            QMetaObject::invokeMethod(&dialog, &TSelectSQL_Form::GenerateSelect, Qt::QueuedConnection);
            break;
        case QueryState::TablePicked:
            // Without a generated statement there is nothing to run, so the dialog is cancelled
            // and its pictures are skipped.
            if (dialog.SqlMemo()->toPlainText().trimmed().isEmpty()) {
                m_queryState = QueryState::Closing;
                click(dialog.CancelButton());
                break;
            }
            save(&dialog, QStringLiteral("SelectSQL_Form"));
            m_queryState = QueryState::Executed;
            m_polls = 0;
            QMetaObject::invokeMethod(&dialog, &TSelectSQL_Form::ExecuteQuery, Qt::QueuedConnection);
            break;
        // Waits for Tested, but goes on at the 40th poll, about one second at 25 ms each. Polls
        // with a message box in front do not count, since this method is not called then.
        case QueryState::Executed:
            // The result (or the server's message, answered as a message box) first.
            if (!dialog.Tested() && ++m_polls < kPatiencePolls)
                break;
            save(&dialog, QStringLiteral("SelectSQL_Form-result"));
            m_queryState = QueryState::FieldsChosen;
            m_nestedPending = true;
            QMetaObject::invokeMethod(&dialog, &TSelectSQL_Form::GenerateFieldNames, Qt::QueuedConnection);
            break;
        case QueryState::FieldsChosen:
            m_queryState = QueryState::Closing;
            click(dialog.CancelButton());
            break;
        // Nothing to do while the posted Cancel is on its way; answerModal sets Done once this
        // dialog is no longer in front.
        case QueryState::Closing:
        case QueryState::Done:
        case QueryState::None:
            break;
        }
    }

    // Posted and not called, so the timer's slot returns before the button's handler runs;
    // otherwise a dialog opened by that handler would run its loop inside the slot. A null button
    // is ignored.
    void click(QAbstractButton* button)
    {
        if (button)
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    // Looks only at the modal window in front, so nested dialogs are dealt with from the innermost
    // outwards.
    void answerModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // Must come before the null test below, because after Cancel there is often no modal
        // window left and waitFor would never see Done.
        if (m_queryState == QueryState::Closing && !qobject_cast<TSelectSQL_Form*>(modal))
            m_queryState = QueryState::Done;
        if (!modal || !modal->isVisible())
            return;
        // The shared dialogs come back several times: each visit is answered once.
        if (auto* query = qobject_cast<TSelectSQL_Form*>(modal)) {
            answerQueryDialog(*query);
            return;
        }
        if (auto* names = qobject_cast<TFrm_SelectTableName*>(modal)) {
            // A dialog without the property reads as 0, and m_visit starts at 1, so a new dialog
            // is never taken for an answered one.
            if (names->property("walkVisit").toInt() == m_visit)
                return;
            names->setProperty("walkVisit", m_visit);
            if (names->TableList()->count() > 0)
                names->TableNameEdit()->setText(names->TableList()->item(0)->text());
            save(names, QStringLiteral("Frm_SelectTableName"));
            endVisit(names->ApplyButton());
            return;
        }
        if (auto* fields = qobject_cast<TSelectFields_Form*>(modal)) {
            if (fields->property("walkVisit").toInt() == m_visit)
                return;
            fields->setProperty("walkVisit", m_visit);
            if (fields->FieldsList()->count() > 0) {
                fields->FieldsList()->item(0)->setSelected(true);
                // Clicked directly, unlike the closing buttons, so the moved field already shows
                // in the picture taken next.
                fields->SelectButton()->click();
            }
            save(fields, QStringLiteral("SelectFields_Form"));
            endVisit(fields->ApplyButton());
            return;
        }
        if (auto* window = qobject_cast<TMatchField_Form*>(modal)) {
            // Shown and applied; still open a while later (Apply refused, its message
            // answered): cancelled.
            if (window != m_fieldWindow) {
                m_fieldWindow = window;
                m_polls = 0;
                save(window, QStringLiteral("MatchField_Form"));
                click(window->ApplyButton());
            } else if (++m_polls == kPatiencePolls) {
                // The test for equality posts Cancel once, at the 40th poll after Apply; later
                // polls pass the value and do nothing.
                click(window->CancelButton());
            }
            return;
        }
        if (modal->property("walkAnswered").toBool())
            return;
        // Marked before the answer because the click is only posted, and another poll may see the
        // same dialog first.
        modal->setProperty("walkAnswered", true);
        if (auto* dialog = qobject_cast<TFrom_ErrorDialog*>(modal)) {
            save(dialog, QStringLiteral("From_ErrorDialog"));
            click(dialog->YesButton());
        } else if (auto* login = qobject_cast<TForm_LoginDB*>(modal)) {
            save(login, QStringLiteral("Form_LoginDB"));
            click(login->OkButton());
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            save(box, QStringLiteral("message"));
            // No is preferred to Ok, so a Yes/No question is declined; a box with neither gets its
            // first button.
            QAbstractButton* button = box->button(QMessageBox::No);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            click(button);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            // An unknown dialog is dismissed without a picture. A modal window that is not a
            // QDialog is left open.
            QMetaObject::invokeMethod(other, &QDialog::reject, Qt::QueuedConnection);
        }
    }

    enum class QueryState { None, Opened, TablePicked, Executed, FieldsChosen, Closing, Done };

    TMainForm& m_form;
    QString m_folder;
    QueryState m_queryState = QueryState::None;
    bool m_nestedPending = false;
    int m_visit = 1;
    // Shared by the query result wait and the field-matching window; each sets it to 0 before
    // counting.
    int m_polls = 0;
    // Becomes null when the window is destroyed, so a later window at the same address still
    // counts as new.
    QPointer<QWidget> m_fieldWindow;
    QTimer m_timer;
    int m_count = 0;
    QStringList m_saved;
};

} // namespace

// Returns 0 after a full walk, 1 when it stopped early and 2 when the folder cannot be made.
int RunScreenshotWalk(QApplication&, TStartUp&, const QString& folder)
{
    QTextStream err(stderr);
    if (!QDir().mkpath(folder)) {
        err << "kelvane: the screenshot folder \"" << folder << "\" cannot be made" << Qt::endl;
        return 2;
    }
    InstallGuiHooks();
    TMainForm form;
    form.show();
    // Declared after the form, so the walker and its timer are destroyed first and no poll can
    // reach a form that is gone.
    ScreenshotWalker walker(form, folder);
    int code = 0;
    try {
        walker.Walk();
    } catch (const std::exception& error) {
        err << "kelvane: the screenshot walk stopped: " << error.what() << Qt::endl;
        code = 1;
    }
    QTextStream out(stdout);
    // Printed after a stopped walk too, so the pictures saved until then are still listed.
    for (const QString& file : walker.Saved())
        out << file << Qt::endl;
    RequestStop();
    // The walker still exists here, so a modal question raised while closing would be answered by
    // its timer.
    form.close();
    return code;
}

} // namespace kelvane
