// Shared parts of the window tests: one real start-up of the program (engine and window
// registrations, English catalogues), a fixture that restores what other tests reset,
// an answerer for the modal windows a test provokes, the MySQL test server from
// KELVANE_TEST_MYSQL, and a few widget look-ups. Widgets are real and run offscreen.
#pragma once

#include "framework/UIFramework.h"

#include "foundation/QxStringsComponet.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QDialog;
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>



namespace kelvane {
class TStartUp;
}

namespace kelvane::test {

// The program's start-up, run once per test process: the engine's registrations, the
// windows' hooks, the English catalogues and empty run parameters.
TStartUp& GuiStartUp();

// Every window test: the start-up exists, the English catalogues are registered (other
// tests reset the text manager), the stop request is clear, the run parameters empty.
class GuiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// What the answerer does with the next modal window.
enum class Answer { Yes, No, Ok, Cancel };

// One modal window the answerer met: its kind, caption and texts.
struct SeenModal {
    QString kind;    // "message", "error dialog", "login", "file dialog", other class name
    QString caption;
    QString text;    // message box text, error dialog message
    QString detail;  // error dialog detail
};

// Answers the modal windows that appear while it lives: message boxes, the database
// error dialog, the login window and file dialogs, each with the next queued answer or
// the default answer (Yes for questions, Ok for messages, Cancel for file dialogs). The
// login window gets the queued user name and password. Polls on a timer, which also
// runs inside the modal windows' own event loops.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(Answer defaultAnswer = Answer::Yes);
    ~ModalAnswerer() override;

    void Push(Answer answer) { m_answers.push_back(answer); }
    void SetLogin(const QString& user, const QString& password);
    // The file a file dialog selects (instead of cancelling), once.
    void SelectFile(const QString& path) { m_file = path; }
    // The next other dialog (none of the kinds above) goes to this handler instead of
    // being rejected; the handler works the dialog and closes it (queued calls).
    // Handlers are used in the order given, each once.
    void OnDialog(std::function<void(QDialog&)> handler) { m_dialogHandlers.push_back(std::move(handler)); }

    const std::vector<SeenModal>& Seen() const { return m_seen; }
    QStringList Texts() const;
    void Clear() { m_seen.clear(); }

private:
    void poll();
    Answer next();

    QTimer m_timer;
    std::deque<Answer> m_answers;
    Answer m_default;
    std::optional<std::pair<QString, QString>> m_login;
    std::optional<QString> m_file;
    std::deque<std::function<void(QDialog&)>> m_dialogHandlers;
    std::vector<SeenModal> m_seen;
};

// Processes pending events a few rounds (posted calls, layouts).
void ProcessEvents(int rounds = 20);

// The child of `parent` with that object name and type; fails the test when missing.
template <typename W>
W* Find(QWidget* parent, const char* name)
{
    W* widget = parent ? parent->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(widget, nullptr) << "no widget named " << name;
    return widget;
}

// The MySQL test server as connection settings lines (MainProperty_* keys), or none
// with the skip reason.
std::optional<LineList> MysqlTestSettings(QString& skipReason);

// The step titles of a step list, with their groups: "1:MySQL configuration".
QStringList StepOutline(const TUIFarmeList& steps);

} // namespace kelvane::test
