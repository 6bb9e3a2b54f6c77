#include "GuiTestSupport.h"

#include "ui/Form_LoginDB.h"
#include "ui/From_ErrorDialog.h"
#include "ui/GuiMain.h"

#include "copyconvert/EngineStartUp.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/StartUp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <memory>

namespace kelvane::test {

TStartUp& GuiStartUp()
{
    static std::unique_ptr<TStartUp> startUp = [] {
        auto made = std::make_unique<TStartUp>();
        AddEngineRegistrations(*made);
        AddGuiRegistrations(*made);
        made->Run();
        made->PrepareMainWindow({});
        return made;
    }();
    return *startUp;
}

void GuiTest::SetUp()
{
    TStartUp& startUp = GuiStartUp();
    // Other tests of this executable reset the text manager: the catalogues and the
    // language come back for every window test.
    TStringResourceManager& manager = StringResourceManager();
    manager.Reset();
    manager.SetLanguage(QStringLiteral("EN"));
    if (const TStoreModule* english = startUp.ResourceENDataModule())
        manager.RegisterModules(*english);
    InstallGuiHooks();
    ClearStopRequest();
    GlobalRunParam() = TRunParam();
}

void GuiTest::TearDown()
{
    ClearStopRequest();
    GlobalRunParam() = TRunParam();
}

// ---------------------------------------------------------------- ModalAnswerer

ModalAnswerer::ModalAnswerer(Answer defaultAnswer) : m_default(defaultAnswer)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::SetLogin(const QString& user, const QString& password)
{
    m_login = std::make_pair(user, password);
}

QStringList ModalAnswerer::Texts() const
{
    QStringList texts;
    for (const SeenModal& seen : m_seen)
        texts.append(seen.text);
    return texts;
}

Answer ModalAnswerer::next()
{
    if (m_answers.empty())
        return m_default;
    const Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal->property("answered").toBool())
        return;
    modal->setProperty("answered", true);
    SeenModal seen;
    seen.caption = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.kind = QStringLiteral("message");
        seen.text = box->text();
        m_seen.push_back(seen);
        const Answer answer = next();
        QAbstractButton* button = nullptr;
        if (answer == Answer::No)
            button = box->button(QMessageBox::No);
        else if (answer == Answer::Yes)
            button = box->button(QMessageBox::Yes);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (auto* dialog = qobject_cast<TFrom_ErrorDialog*>(modal)) {
        seen.kind = QStringLiteral("error dialog");
        seen.text = dialog->MessageLabel()->text();
        seen.detail = dialog->DetailMemo()->toPlainText();
        m_seen.push_back(seen);
        QPushButton* button = next() == Answer::No ? dialog->NoButton() : dialog->YesButton();
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (auto* login = qobject_cast<TForm_LoginDB*>(modal)) {
        seen.kind = QStringLiteral("login");
        seen.text = login->UserNameEdit()->text();
        m_seen.push_back(seen);
        const Answer answer = next();
        if (m_login) {
            login->UserNameEdit()->setText(m_login->first);
            login->PasswordEdit()->setText(m_login->second);
        }
        QPushButton* button = answer == Answer::Cancel || answer == Answer::No ? login->CancelButton()
                                                                               : login->OkButton();
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen.kind = QStringLiteral("file dialog");
        m_seen.push_back(seen);
        if (m_file) {
            files->selectFile(*m_file);
            // The name edit answers selectedFiles() while the directory model still loads.
            if (auto* nameEdit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nameEdit->setText(*m_file);
            m_file.reset();
            // done() and not accept(): the dialog's own accept waits for its directory
            // model, which a test does not want to depend on.
            QMetaObject::invokeMethod(
                files, [files] { static_cast<QDialog*>(files)->done(QDialog::Accepted); },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(files, &QDialog::reject, Qt::QueuedConnection);
        }
    } else if (auto* other = qobject_cast<QDialog*>(modal)) {
        seen.kind = QString::fromLatin1(modal->metaObject()->className());
        m_seen.push_back(seen);
        if (!m_dialogHandlers.empty()) {
            std::function<void(QDialog&)> handler = std::move(m_dialogHandlers.front());
            m_dialogHandlers.pop_front();
            handler(*other);
        } else {
            QMetaObject::invokeMethod(other, &QDialog::reject, Qt::QueuedConnection);
        }
    }
}

void ProcessEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

std::optional<LineList> MysqlTestSettings(QString& skipReason)
{
    const QString text = qEnvironmentVariable("KELVANE_TEST_MYSQL").trimmed();
    if (text.isEmpty()) {
        skipReason = QStringLiteral("KELVANE_TEST_MYSQL is not set");
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        skipReason = QStringLiteral("KELVANE_TEST_MYSQL is not a mysql://user:password@host:port/db URL");
        return std::nullopt;
    }
    LineList settings;
    settings.setValue(SettingsKey::ProviderName, QStringLiteral("MySQL"));
    settings.setValue(SettingsKey::Username, url.userName(QUrl::FullyDecoded));
    settings.setValue(SettingsKey::Password, url.password(QUrl::FullyDecoded));
    settings.setValue(SettingsKey::Server, url.host(QUrl::FullyDecoded));
    settings.setValue(SettingsKey::Port, QString::number(url.port(3306)));
    QString database = url.path(QUrl::FullyDecoded);
    while (database.startsWith(u'/'))
        database.remove(0, 1);
    settings.setValue(SettingsKey::Database, database);
    return settings;
}

QStringList StepOutline(const TUIFarmeList& steps)
{
    QStringList outline;
    for (qsizetype i = 0; i < steps.Count(); ++i) {
        const IUIFrame* step = steps.Item(i);
        outline.append(QStringLiteral("%1:%2").arg(step->Group()).arg(step->Title()));
    }
    return outline;
}

} // namespace kelvane::test
