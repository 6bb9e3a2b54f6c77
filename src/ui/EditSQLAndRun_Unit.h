// The statement editor of the error review window: shows a statement, lets the user
// change it and run it on the destination connection, and hands back the text that
// last ran successfully. Apply is only possible right after a successful run: any
// change of the text disables it again, so the statement handed back is always the one
// the database accepted.
//
// Modal; created for one statement and freed afterwards. Borrows the connection for its
// lifetime. User-interface thread.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;
class QToolButton;

namespace kelvane {

class IDBConnection;

class TFrom_EditSQLAndRun : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 662;
    static constexpr int kHeight = 458;

    // The texts of section "From_EditSQLAndRun", the language's font, the statement in
    // the editor and Apply disabled.
    TFrom_EditSQLAndRun(const QString& statement, IDBConnection& connection,
                        QWidget* parent = nullptr);

    // Runs the editor's text on the connection. A failure shows the database's message
    // and changes nothing; on success the text becomes the executed statement and Apply
    // is enabled.
    void RunStatement();
    // The statement that last ran successfully and has not been edited since; empty when
    // there is none.
    const QString& ExecutedStatement() const { return m_executed; }

    QTextEdit* Editor() const { return m_editor; }
    QToolButton* RunButton() const { return m_run; }
    QPushButton* ApplyButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    void textEdited();

    IDBConnection& m_connection; // borrowed
    QString m_executed;
    QToolButton* m_run;     // SpeedButton_runSQL
    QTextEdit* m_editor;    // RichEdit_SQL
    QPushButton* m_ok;      // Button_ok
    QPushButton* m_cancel;  // Button_Cancel
};

// Shows the editor modally with `statement`. True when the user ran a statement and
// pressed Apply: `statement` is then the statement that ran. False (statement
// unchanged) for Cancel or when the window is closed.
bool EditSQLAndRun(QString& statement, IDBConnection& connection, QWidget* parent = nullptr);

} // namespace kelvane
