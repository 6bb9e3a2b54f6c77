// The database error dialog: a message, the database's own detail text, and the
// question whether to go on (Yes / No). The connection steps ask it when a test
// connection fails; other layers reach it through the ShowErrorDialog hook, which
// InstallErrorDialogHook fills with AskDatabaseError.
//
// Modal; created for one question and freed afterwards. User-interface thread.
#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kelvane {

class TFrom_ErrorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 484;
    static constexpr int kHeight = 197;

    explicit TFrom_ErrorDialog(QWidget* parent = nullptr);

    // Texts of section "From_ErrorDialog" of "MainDataResource"; the caption is its
    // "Title". Then the message and the detail.
    void SetTexts(const QString& message, const QString& detail);

    QLabel* MessageLabel() const { return m_message; }
    QPlainTextEdit* DetailMemo() const { return m_detail; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* NoButton() const { return m_no; }

private:
    QLabel* m_picture;
    QLabel* m_message;        // Label_Message
    QGroupBox* m_detailGroup; // GroupBox_detail
    QPlainTextEdit* m_detail; // Memo_detail
    QPushButton* m_yes;       // Button_Yes
    QPushButton* m_no;        // Button_No
};

// Shows the dialog modally over the active window; true for Yes, false for No or when
// the dialog is closed.
bool AskDatabaseError(const QString& message, const QString& detail);
// SetShowErrorDialogHook(AskDatabaseError).
void InstallErrorDialogHook();

} // namespace kelvane
