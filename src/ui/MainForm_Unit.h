// The main window of the wizard. TMainForm hosts the left column with the five step
// groups (TLeftPanel), the step area where the current step's frame is shown and the
// button bar (Back, Next, Finish/Cancel). It implements the wizard context
// (TMyUIContext), turns the welcome step's choice into the steps that follow it
// (LoadAndBuildSteps), lets the destination-kind step swap the destination
// configuration, and asks before the user closes the program.
//
// Ownership: the window owns the left panel, the wizard context (which owns the step
// list without owner, the configuration file object and the wait frame) and the
// current convert (which owns its configurations, its mapping and its run step). The
// welcome step belongs to the context's list. User-interface thread only.
#pragma once

#include "WaitFrame.h"
#include "WelcomeFrame_Unit.h"

#include "framework/UIFramework.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace kelvane {

class IDBConvert;
class TMainForm;

// The left column's step groups: a name label, a detail label (or none) and whether the
// group is shown.
class TLeftPanel : public ILeftPanel {
public:
    static constexpr int kGroupCount = 5;

    // Groups 0-4 with Label_Welecome, Label_SourceConnect/Label_SourceDetail,
    // Label_DestConnect/Label_DestDetail, Label_Mapping/Label_MappingDetail and
    // Label_Run/Label_RunDetail of the window, all shown; no current group.
    explicit TLeftPanel(TMainForm& form);

    // Groups 1-3 hidden, 4 shown.
    void ShowRunGroups() override;
    // Groups 1-3 shown, 4 hidden.
    void ShowSetupGroups() override;
    void ShowAllGroups() override;
    // SetCurrentGroup, then SetDetail.
    void MarkGroup(int group, const QString& detail) override;

    // Stores a different group and lays the panel out again.
    void SetCurrentGroup(int group);
    // The current group's detail label := a blank and the text; a group without detail
    // label shows the text in its name label.
    void SetDetail(const QString& text);
    int CurrentGroup() const { return m_currentGroup; }
    bool GroupShown(int group) const;
    // Visibility, fonts (the window's font one point larger, bold for the current
    // group) and the stacking of the labels from the top.
    void Layout();

private:
    struct Group {
        QLabel* Name = nullptr;
        QLabel* Detail = nullptr;
        bool Shown = true;
    };

    TMainForm& m_form; // borrowed: owns the panel
    int m_currentGroup = StepGroup::None;
    std::array<Group, kGroupCount> m_groups;
};

// The wizard context of the main window: the navigation of TWizardUIContext on the
// window's step area and buttons, message boxes and the wait frame. Borrows the
// window; owns the wait frame.
class TMyUIContext : public TWizardUIContext {
public:
    explicit TMyUIContext(TMainForm& form);
    ~TMyUIContext() override;

    // A plain message box over the window.
    void ShowText(const QString& message) override;
    void ShowNotice(const QString& message) override;
    // The wait frame over the step area.
    void ShowWait(const QString& text) override;
    void HideWait() override;
    // Image_BottomRight, Image_TopRight.
    QObject* HelpImage() const override;
    QObject* DecorationImage() const override;

    Twait_Frame* WaitFrame() const { return m_waitFrame.data(); }

protected:
    void DetachStepControl(IUIFrame& step) override;
    void AttachStepControl(IUIFrame& step) override;
    void ApplyButtons(const TWizardButtons& buttons) override;
    void CloseMainWindow() override;

private:
    TMainForm& m_form;                 // borrowed: owns the context
    QPointer<Twait_Frame> m_waitFrame; // owned (while shown the step area is its parent)
};

// Opens the command-file generator with the window's two pictures (the hidden Button1);
// the generator's window installs it. Without one the button does nothing.
using CommandFileGeneratorOpener =
    std::function<void(QWidget* parent, const QPixmap& leftPicture, const QPixmap& topRightPicture)>;
void SetCommandFileGeneratorOpener(CommandFileGeneratorOpener opener);

class TMainForm : public QWidget, public IWelcomeHost {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 710;
    static constexpr int kClientHeight = 444;
    static constexpr int kButtonBarHeight = 41;
    static constexpr int kLeftColumnWidth = 177;

    // Main-window creation: the error-file dialog, the captions, the left panel, the
    // language listener, the context, the welcome step (group 0, Back disabled) and the
    // localisation. The first step is shown when the window is first shown.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- IWelcomeHost
    // Replaces the steps after the welcome step and the convert: loads the dump's
    // embedded configuration (operation 3) or the configuration file, or makes a new
    // "CopyConvert"; then adds the set-up steps (operation 0) or the run step (1-3).
    // Raises the code-only common error 1000 when the configuration cannot be loaded.
    void LoadAndBuildSteps(int operation, const QString& configFile,
                           const QString& dumpFile) override;
    QString SourceKindName() const override;
    QString DestinationKindName() const override;

    // Makes a configuration of the destination kind the convert's destination (when the
    // kind differs from the current one) and puts its steps and the mapping's steps
    // after the destination-kind step. False when the convert has no such step.
    bool ChangeDestinationKind(const QString& kindName);

    // Re-localises the window (also the language listener).
    void Localize();

    TMyUIContext& Context() const { return *m_context; }
    TLeftPanel& LeftPanel() const { return *m_leftPanel; }
    IDBConvert* Convert() const { return m_convert.get(); }
    IUIFrame* WelcomeStep() const { return m_welcomeStep; }
    TWelcome_Frame* WelcomeFrame() const { return m_welcomeFrame; }
    // The destination-kind step of the current set-up; none otherwise.
    IUIFrame* DestKindStep() const { return m_destKindStep; }
    QFileDialog& ErrorFileDialog() const { return *m_errorFileDialog; }

    QWidget* StepArea() const { return m_panelFrame; }
    QPushButton* BackButton() const { return m_buttonBack; }
    QPushButton* NextButton() const { return m_buttonNext; }
    QPushButton* FinishButton() const { return m_buttonFinish; }
    QLabel* HelpImageLabel() const { return m_imageBottomRight; }
    QLabel* DecorationLabel() const { return m_imageTopRight; }
    QLabel* LeftPictureLabel() const { return m_image1; }
    QLabel* GroupLabel(const char* name) const;

protected:
    void showEvent(QShowEvent* event) override;
    // FormCloseQuery.
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    void addSetupSteps(TUIFarmeList& steps);
    std::unique_ptr<IUIFrame> makeDestKindStep();

    QFrame* m_panel11 = nullptr;
    QFrame* m_panel2 = nullptr;
    QPushButton* m_buttonBack = nullptr;   // Button_Proir
    QPushButton* m_buttonNext = nullptr;   // Button_Next
    QPushButton* m_buttonFinish = nullptr; // Button_Finish
    QFrame* m_panel3 = nullptr;
    QFrame* m_panelFrame = nullptr;        // Panelframe, the step area
    QComboBox* m_comboLanguage = nullptr;  // ComboBox_Language (hidden)
    QPushButton* m_button1 = nullptr;      // Button1 (hidden)
    QLabel* m_image1 = nullptr;            // left background
    QLabel* m_imageTopRight = nullptr;     // decoration
    QLabel* m_imageBottomRight = nullptr;  // help icon template (hidden)
    QLabel* m_labelVantrelS = nullptr;
    QLabel* m_labelVantrel = nullptr;
    std::unique_ptr<QFileDialog> m_errorFileDialog; // OpenDialog1

    std::unique_ptr<TLeftPanel> m_leftPanel;
    IUIFrame* m_welcomeStep = nullptr;       // borrowed: the context's list owns it
    TWelcome_Frame* m_welcomeFrame = nullptr; // owned by the welcome step's control
    std::unique_ptr<TMyUIContext> m_context;
    std::unique_ptr<IDBConvert> m_convert;
    IUIFrame* m_destKindStep = nullptr;      // borrowed: the context's list owns it
    bool m_shown = false;
};

} // namespace kelvane
