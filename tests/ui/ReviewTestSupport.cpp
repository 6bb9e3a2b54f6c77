#include "ReviewTestSupport.h"

#include "database/UniDACDBConectConfig_Unit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <atomic>

namespace kelvane::test {

std::optional<LineList> ReviewTargetSettings(const ReviewTarget& target, const QString& sqliteFile,
                                             QString& skipReason)
{
    LineList settings;
    settings.setValue(SettingsKey::ProviderName, QString::fromLatin1(target.name));
    if (!target.variable) {
        settings.setValue(SettingsKey::Database, sqliteFile);
        return settings;
    }
    const QString text = qEnvironmentVariable(target.variable).trimmed();
    if (text.isEmpty()) {
        skipReason = QStringLiteral("%1 is not set").arg(QLatin1String(target.variable));
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        skipReason = QStringLiteral("%1 is not a scheme://user:password@host:port/db URL")
                         .arg(QLatin1String(target.variable));
        return std::nullopt;
    }
    const int defaultPort = QLatin1String(target.name) == QLatin1String("MySQL") ? 3306 : 5432;
    settings.setValue(SettingsKey::Username, url.userName(QUrl::FullyDecoded));
    settings.setValue(SettingsKey::Password, url.password(QUrl::FullyDecoded));
    settings.setValue(SettingsKey::Server, url.host(QUrl::FullyDecoded));
    settings.setValue(SettingsKey::Port, QString::number(url.port(defaultPort)));
    QString database = url.path(QUrl::FullyDecoded);
    while (database.startsWith(u'/'))
        database.remove(0, 1);
    settings.setValue(SettingsKey::Database, database);
    return settings;
}

QString UniqueName(const char* prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter)
        .toUpper();
}

ModalScript::ModalScript()
{
    m_timer.setInterval(15);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start();
}

ModalScript::~ModalScript() = default;

void ModalScript::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal->property("scriptAnswered").toBool())
        return;
    modal->setProperty("scriptAnswered", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_messages.append(box->text());
        QMessageBox::StandardButton wanted = QMessageBox::Yes;
        if (!m_buttons.empty()) {
            wanted = m_buttons.front();
            m_buttons.pop_front();
        }
        QAbstractButton* button = box->button(wanted);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return;
    }
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (!dialog)
        return;
    if (m_dialogHandler) {
        // Run from the dialog's own event loop, not from this poll: message boxes the
        // handler opens are then answered by the next polls.
        const std::function<void(QDialog*)> handler = m_dialogHandler;
        QMetaObject::invokeMethod(dialog, [handler, dialog] { handler(dialog); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
}

void SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace kelvane::test
