// The welcome step: greets the user, lets them pick a configuration file and a dump
// file and choose the operation (set up a configuration, or execute a migration, an
// export or an import at once). Its Next checks the choice and asks the host (the main
// window) to load the configuration and build the steps that follow.
//
// The frame keeps its own copy of the run parameters (StepParams) with the last
// confirmed choice. Started with /run it moves on by itself once, and the first message
// of such a start is not shown. Borrows the host and its step. User-interface thread.
#pragma once

#include "StepFrame.h"

#include "framework/RunParam.h"

#include <QFileDialog>
#include <QString>

#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelvane {

// What the welcome step asks of the main window.
class IWelcomeHost {
public:
    virtual ~IWelcomeHost() = default;
    // Replaces the following steps; raises when a file cannot be loaded.
    virtual void LoadAndBuildSteps(int operation, const QString& configFile,
                                   const QString& dumpFile) = 0;
    // The kind names that Label3 is formatted with.
    virtual QString SourceKindName() const = 0;
    virtual QString DestinationKindName() const = 0;
};

// The entry of a dump that marks it as one (compared ignoring case and separators).
inline const QString kDumpHeadEntry = QStringLiteral("ExportData\\head.expinfo");

class TWelcome_Frame : public TStepFrame {
    Q_OBJECT
public:
    // StepParams := a copy of `runParam`; the dialogs start in the folder "Export" of
    // the data folder (the data folder when it is missing); Fill is registered with the
    // language switch.
    TWelcome_Frame(IWelcomeHost& host, const TRunParam& runParam, QWidget* parent = nullptr);
    ~TWelcome_Frame() override;

    // The show routine of the step: registers NextPressed, then Fill.
    void Show();
    // Texts, radio items, edits from StepParams, visibility; on the first fill of a
    // /run start the posted automatic Next.
    void Fill();
    // The before-next check of the step.
    bool NextPressed();

    // The radio group's index (the operation code 0-3).
    int OperationIndex() const;
    void SetOperationIndex(int index);
    void SetConfigFile(const QString& file);
    void SetDumpFile(const QString& file);

    const TRunParam& StepParams() const { return m_stepParams; }
    bool ShowMessages() const { return m_showMessages; }
    bool FirstShow() const { return m_firstShow; }

    QLabel* GreetingLabel() const { return m_label1; }
    QLabel* IntroLabel() const { return m_label3; }
    QPushButton* ConfigFileButton() const { return m_buttonConfigFile; }
    QPushButton* ImportFileButton() const { return m_buttonImportFile; }
    QLineEdit* ConfigFileEdit() const { return m_editConfigFile; }
    QLineEdit* ImportFileEdit() const { return m_editImportFile; }
    QGroupBox* OperationGroup() const { return m_radioGroupOperation; }
    QRadioButton* OperationButton(int index) const;
    QFileDialog& ConfigFileDialog() const { return *m_openDialogConfigFile; }
    QFileDialog& ImportFileDialog() const { return *m_openDialogImportFile; }

private:
    void updateVisibility();
    void operationChanged();
    void configFileClicked();
    void importFileClicked();
    // The ShowMessages rule: shown, or (once, on an unattended start) swallowed.
    void showMessage(const QString& message);
    bool fail(const QString& message, QWidget* focus);

    IWelcomeHost& m_host; // borrowed
    TRunParam m_stepParams;
    bool m_firstShow = true;
    bool m_showMessages = true;

    QLabel* m_label1;
    QLabel* m_label2;
    QLabel* m_label3;
    QWidget* m_filePanel;
    QPushButton* m_buttonConfigFile;
    QLineEdit* m_editConfigFile;
    QPushButton* m_buttonImportFile;
    QLineEdit* m_editImportFile;
    QGroupBox* m_radioGroupOperation;
    QButtonGroup* m_operationButtons;
    std::unique_ptr<QFileDialog> m_openDialogConfigFile;
    std::unique_ptr<QFileDialog> m_openDialogImportFile;
};

// True when the file is a zip archive holding ExportData\head.expinfo.
bool IsDumpFile(const QString& fileName);

} // namespace kelvane
