#include "ScreenshotWalk.h"

#include "CopyConvertOptionFrame.h"
#include "Form_LoginDB.h"
#include "From_ErrorDialog.h"
#include "GuiMain.h"
#include "MainForm_Unit.h"
#include "TestExport_Frame.h"
#include "UniDACCfgFrames.h"

#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "framework/ShowProcess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <stdexcept>

namespace kelvane {

namespace {

constexpr int kMaxSteps = 80;
constexpr int kPollMilliseconds = 25;

class WalkStuck : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void pump(int rounds = 30)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

class ScreenshotWalker {
public:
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
        while (!current<TDestKind_Frame>() && group() == StepGroup::Source) {
            shoot();
            next();
        }
        auto* kinds = current<TDestKind_Frame>();
        if (!kinds)
            throw WalkStuck("the destination-kind step was not reached");
        IUIFrame* kindStep = m_form.Context().CurrentStep();
        IDBConectConfig* original = m_form.Convert()->DestConfig();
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
        const bool keepOriginal = !originalKind.isEmpty()
                                  && originalKind.compare(QStringLiteral("Oracle"), Qt::CaseInsensitive) != 0;
        kinds->ChooseKind(keepOriginal ? originalKind : QStringLiteral("SQLite"));
        next();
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

        // The mapping steps up to the options, then the run.
        for (int guard = 0; guard < kMaxSteps && !current<TCopyConvertOption_Frame>(); ++guard) {
            shoot();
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
    template <typename T>
    T* current() const
    {
        return StepFrameOf<T>(m_form.Context().CurrentStep());
    }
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

    void click(QAbstractButton* button)
    {
        if (button)
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    void answerModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("walkAnswered").toBool())
            return;
        modal->setProperty("walkAnswered", true);
        if (auto* dialog = qobject_cast<TFrom_ErrorDialog*>(modal)) {
            save(dialog, QStringLiteral("From_ErrorDialog"));
            click(dialog->YesButton());
        } else if (auto* login = qobject_cast<TForm_LoginDB*>(modal)) {
            save(login, QStringLiteral("Form_LoginDB"));
            click(login->OkButton());
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            save(box, QStringLiteral("message"));
            QAbstractButton* button = box->button(QMessageBox::No);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            click(button);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            QMetaObject::invokeMethod(other, &QDialog::reject, Qt::QueuedConnection);
        }
    }

    TMainForm& m_form;
    QString m_folder;
    QTimer m_timer;
    int m_count = 0;
    QStringList m_saved;
};

} // namespace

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
    ScreenshotWalker walker(form, folder);
    int code = 0;
    try {
        walker.Walk();
    } catch (const std::exception& error) {
        err << "kelvane: the screenshot walk stopped: " << error.what() << Qt::endl;
        code = 1;
    }
    QTextStream out(stdout);
    for (const QString& file : walker.Saved())
        out << file << Qt::endl;
    RequestStop();
    form.close();
    return code;
}

} // namespace kelvane
