/*
 * Implements independent helpers for windows: opening addresses and folders through the desktop,
 * asking a question, refreshing a busy panel, copying the help icon and reading a list selection.
 * They share no state, and the functions that take widgets accept null. Only the help icon needs a
 * class of its own, because a plain QLabel does not report clicks.
 */
#include "UIUtils.h"

#include "foundation/Exceptions.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>

#include <exception>

namespace kelvane {

namespace {

constexpr int kRefreshEventRounds = 101;

// The help icon: a picture label that reports a left click with its help page number.
class HelpImageLabel : public QLabel {
public:
    HelpImageLabel(int tag, std::function<void(int)> onClick, QWidget* parent)
        : QLabel(parent), m_tag(tag), m_onClick(std::move(onClick))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // A click counts when the left button is released over the icon. Qt sends the release to
        // the widget that got the press, so dragging off the icon before letting go cancels the
        // click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())
            || !m_onClick)
            return;
        // No exception may leave an event handler: a failing help action is shown here.
        try {
            m_onClick(m_tag);
        } catch (const EKelvaneError& error) {
            QMessageBox::warning(window(), QString(), error.message());
        } catch (const std::exception& error) {
            QMessageBox::warning(window(), QString(), QString::fromUtf8(error.what()));
        }
    }

private:
    int m_tag;
    std::function<void(int)> m_onClick;
};

} // namespace

bool OpenInBrowser(const QString& address)
{
    // Completes what a user would type, such as a host name without a scheme. If no valid address
    // results, no browser is started.
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool ShowInFileManager(const QString& filePath)
{
    if (filePath.trimmed().isEmpty())
        return false;
    const QFileInfo info(filePath);
    // A folder is opened itself, and any other path, existing or not, opens its parent:
    // "/data/out/dump.sql" leads to "/data/out".
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(folder)));
}

bool AskYesNoBox(const QString& message, const QString& caption)
{
    // Yes is the default button, so Enter answers true, while Escape counts as No.
    return QMessageBox::question(QApplication::activeWindow(), caption, message,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void RefreshPanel(QWidget* panel)
{
    if (panel)
        panel->repaint();
    // Event handlers run here and may even delete the panel, so it must not be used after this
    // loop. The events are processed for a null panel too.
    for (int i = 0; i < kRefreshEventRounds; ++i)
        QCoreApplication::processEvents();
}

QLabel* AddHelpImage(const QLabel* templateIcon, int tag, QWidget* parent, bool skip,
                     std::function<void(int)> onClick)
{
    if (skip || !templateIcon || !parent)
        return nullptr;
    auto* icon = new HelpImageLabel(tag, std::move(onClick), parent);
    icon->setPixmap(templateIcon->pixmap());
    icon->setScaledContents(templateIcon->hasScaledContents());
    icon->setAlignment(templateIcon->alignment());
    // The position is relative to the parent, so the copy sits at the same offset in `parent` as
    // the template does in its own.
    icon->setGeometry(templateIcon->geometry());
    icon->setSizePolicy(templateIcon->sizePolicy());
    icon->setCursor(templateIcon->cursor());
    icon->setToolTip(templateIcon->toolTip());
    icon->setAutoFillBackground(templateIcon->autoFillBackground());
    icon->setAttribute(Qt::WA_TranslucentBackground,
                       templateIcon->testAttribute(Qt::WA_TranslucentBackground));
    icon->setProperty(kHelpTagProperty, tag);
    // A child added to a parent that is already visible stays hidden until it is shown.
    icon->show();
    icon->raise();
    return icon;
}

LineList SelectedItems(const QListWidget* list)
{
    LineList items;
    if (!list)
        return items;
    // Going by rows gives list order, which QListWidget::selectedItems() does not promise.
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        if (item->isSelected())
            items.add(item->text());
    }
    return items;
}

} // namespace kelvane
