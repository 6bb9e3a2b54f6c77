// Shared parts of the tests of the error review window, the command-file generator and
// the options dialog: the destinations the review tests write into (a SQLite file
// always, the PostgreSQL and MariaDB servers of KELVANE_TEST_PG / KELVANE_TEST_MYSQL when
// set), a scripted answerer for the modal windows these tests open (message boxes,
// the statement editor, file dialogs), and the screenshots the tests leave for a look.
#pragma once

#include "foundation/QxStringsComponet.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <ostream>

class QDialog;
class QWidget;

namespace kelvane::test {

// A destination kind of the review tests.
struct ReviewTarget {
    const char* name;     // "SQLite", "PostgreSQL", "MySQL" (also the kind name)
    const char* variable; // the environment variable of the server; none for SQLite
};

inline void PrintTo(const ReviewTarget& target, std::ostream* os)
{
    *os << target.name;
}

inline const ReviewTarget kSqliteReview{"SQLite", nullptr};
inline const ReviewTarget kPostgresReview{"PostgreSQL", "KELVANE_TEST_PG"};
inline const ReviewTarget kMysqlReview{"MySQL", "KELVANE_TEST_MYSQL"};

// The connection settings (MainProperty_* keys) of the target: the SQLite file, or the
// server of the URL in its variable; none with the skip reason when it is not set.
std::optional<LineList> ReviewTargetSettings(const ReviewTarget& target, const QString& sqliteFile,
                                             QString& skipReason);

// A name unique to this process and call: "<PREFIX>_<pid>_<n>" in upper case.
QString UniqueName(const char* prefix);

// Answers the modal windows that appear while it lives, polling on a timer that also
// runs inside their own event loops. Message boxes get the next queued button (Yes, or
// Ok when there is no Yes, by default) and are recorded; any other dialog goes to the
// dialog handler (a file dialog without handler is cancelled).
class ModalScript : public QObject {
public:
    ModalScript();
    ~ModalScript() override;

    void Push(QMessageBox::StandardButton button) { m_buttons.push_back(button); }
    // Called once for each other modal dialog; it must close the dialog.
    void OnDialog(std::function<void(QDialog*)> handler) { m_dialogHandler = std::move(handler); }

    // The texts of the message boxes met so far.
    const QStringList& Messages() const { return m_messages; }
    QString LastMessage() const { return m_messages.isEmpty() ? QString() : m_messages.last(); }
    void Clear() { m_messages.clear(); }

private:
    void poll();

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_buttons;
    std::function<void(QDialog*)> m_dialogHandler;
    QStringList m_messages;
};

// Saves the widget's picture as build/screenshots/<name>.png beside the test binary's
// build folder (the folder of KELVANE_SCREENSHOT_DIR when set).
void SaveScreenshot(QWidget* widget, const QString& name);

} // namespace kelvane::test
