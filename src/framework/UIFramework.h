// The widget-free core of the wizard: the context a step may talk to (IUIContext), the
// step (IUIFrame) with its two kinds (TEventUIFrame, driven by an entry handler, and
// TFrameModuleUIFrame, driven by a step module with optional preparation on a worker
// thread), the step module base (TFrameModule), the owner-aware step list
// (TUIFarmeList), the left panel of the step groups (ILeftPanel) and the navigation
// rules (TWizardUIContext). The windows that implement the context and host the step
// controls live in the ui layer; here a step's control is an opaque IUIControl.
//
// Everything here runs on the user-interface thread; only a module's PrepareData may
// run on the worker thread of ShowProcess.h while the navigation buttons are disabled.
#pragma once

#include "DBConvertInterface.h"
#include "MainConfigInfo.h"
#include "ShowProcess.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace kelvane {

class IUIContext;
class IUIFrame;
class LineList;
class TFrameModule;
class TFrameModuleUIFrame;

// Step groups of the left panel; a step's Group is one of them.
namespace StepGroup {
inline constexpr int None = -1;
inline constexpr int Welcome = 0;
inline constexpr int Source = 1;
inline constexpr int Destination = 2;
inline constexpr int Mapping = 3;
inline constexpr int Run = 4;
} // namespace StepGroup

// A step's panel of controls as the framework sees it. The ui layer implements it for
// its frames (owning or guarding the widget, so that deleting the control through this
// interface is always safe). Owned by the step that shows it.
class IUIControl {
public:
    virtual ~IUIControl() = default;
    // Applies the text section to the control and its directly owned controls.
    virtual void LocalizeControl(const QString& module, const QString& section) = 0;
    // Fills the control's directly owned edits, combo boxes and memos from the
    // settings through the name mapping; either may be none, which empties them.
    virtual void FillFromSettings(const LineList* nameMapping, const LineList* settings) = 0;
};

// Published owner properties. A control implements the interface of each property it
// publishes ("frameOnwerObject", "frameOnwerUIFrame"), a module "OnwerObject"; the
// framework sets a property only when its interface is implemented.
class IFrameOnwerObjectProperty {
public:
    virtual ~IFrameOnwerObjectProperty() = default;
    virtual void SetFrameOnwerObject(ITitled* ownerObject) = 0;
};

class IFrameOnwerUIFrameProperty {
public:
    virtual ~IFrameOnwerUIFrameProperty() = default;
    virtual void SetFrameOnwerUIFrame(IUIFrame* step) = 0;
};

class IOnwerObjectProperty {
public:
    virtual ~IOnwerObjectProperty() = default;
    virtual void SetOnwerObject(ITitled* ownerObject) = 0;
};

// Sets "frameOnwerObject" and "frameOnwerUIFrame" of the control, each when published.
void SetFrameOwnerProperties(IUIControl* control, ITitled* ownerObject, IUIFrame* step);

// A wizard step. Owner (ISubTitle) decides which step list frees it.
class IUIFrame : public ISubTitle {
public:
    virtual IUIControl* Control() const = 0;
    virtual bool StepFlag() const = 0;
    virtual bool CanCancel() const = 0;
    virtual bool CanNext() const = 0;
    virtual bool CanBack() const = 0;
    virtual bool CanFinish() const = 0;
    virtual void SetCanCancel(bool value) = 0;
    virtual void SetCanNext(bool value) = 0;
    virtual void SetCanBack(bool value) = 0;
    virtual void SetCanFinish(bool value) = 0;
    virtual bool IsFinishStep() const = 0;
    virtual void SetFinishStep(bool value) = 0;
    // Stores the context, then DoEnter.
    virtual void Enter(IUIContext& context) = 0;

    // The step group for the left panel (StepGroup); set by the step list on Add.
    virtual int Group() const = 0;
    virtual void SetGroup(int group) = 0;
    // The context of the last Enter; none before.
    virtual IUIContext* Context() const = 0;

protected:
    virtual void DoEnter() = 0;
};

// Everything of a step but DoEnter. Owns its control; borrows its owner and context.
class TAbsUIFrame : public IUIFrame {
public:
    TAbsUIFrame(std::unique_ptr<IUIControl> control, QString titleKey, ITitled* owner,
                bool stepFlag);
    TAbsUIFrame(const TAbsUIFrame&) = delete;
    TAbsUIFrame& operator=(const TAbsUIFrame&) = delete;
    ~TAbsUIFrame() override;

    QString TitleKey() const override;
    // GetText(TextModule, TextSection, TitleKey) when both are set, else TitleKey.
    QString Title() const override;
    ITitled* Owner() const override;
    IUIControl* Control() const override;
    bool StepFlag() const override;
    bool CanCancel() const override;
    bool CanNext() const override;
    bool CanBack() const override;
    bool CanFinish() const override;
    void SetCanCancel(bool value) override;
    void SetCanNext(bool value) override;
    void SetCanBack(bool value) override;
    void SetCanFinish(bool value) override;
    bool IsFinishStep() const override;
    void SetFinishStep(bool value) override;
    void Enter(IUIContext& context) override;
    int Group() const override;
    void SetGroup(int group) override;
    IUIContext* Context() const override;

    TAbsUIFrame& SetTextModule(const QString& module);
    TAbsUIFrame& SetTextSection(const QString& section);
    const QString& TextModule() const { return m_textModule; }
    const QString& TextSection() const { return m_textSection; }

private:
    int m_group = StepGroup::None;
    QString m_textSection;
    QString m_textModule;
    std::unique_ptr<IUIControl> m_control;
    IUIContext* m_context = nullptr; // borrowed: set by Enter
    bool m_stepFlag;
    bool m_canCancel = true;
    bool m_canNext = true;
    bool m_canBack = true;
    bool m_canFinish = false;
    bool m_isFinishStep = false;
    ITitled* m_owner; // borrowed
    QString m_titleKey;
};

// A step driven by an entry handler (the welcome step, the connection steps).
class TEventUIFrame : public TAbsUIFrame {
public:
    using EnterHandler = std::function<void(TEventUIFrame& step)>;

    // Sets the control's "frameOnwerUIFrame" to this step and, when an owner is given,
    // its "frameOnwerObject" to the owner.
    TEventUIFrame(std::unique_ptr<IUIControl> control, QString titleKey, ITitled* owner,
                  bool stepFlag);

    void SetOnEnter(EnterHandler handler) { m_onEnter = std::move(handler); }
    const EnterHandler& OnEnter() const { return m_onEnter; }

protected:
    // Calls OnEnter when it is set.
    void DoEnter() override;

private:
    EnterHandler m_onEnter;
};

// The base of a step module: the data behind one step. Borrows its control (the step
// owns it; the module holds it only until its step is created), its owner object
// (Mapping), its name mapping and settings, and its step. A module with a text source
// listens for language changes and re-localises its control.
class TFrameModule {
public:
    TFrameModule();
    TFrameModule(const TFrameModule&) = delete;
    TFrameModule& operator=(const TFrameModule&) = delete;
    // Removes the language listener when one was registered.
    virtual ~TFrameModule();

    // On entry, before ShowData; on the worker thread when the step's UseWorker is set.
    virtual void PrepareData(IUIFrame& step);
    // On entry, on the user-interface thread.
    virtual void ShowData(IUIFrame& step);
    // When Next is pressed and CheckData answered true; false keeps the wizard on the step.
    virtual bool SaveData();
    // When Back is pressed.
    virtual void OnBack();
    // When Next is pressed.
    virtual bool CheckData();

    // The module holds the control until a step is created for it; the step owns it
    // from then on and the module keeps borrowing it.
    void SetControl(std::unique_ptr<IUIControl> control);
    std::unique_ptr<IUIControl> TakeControl();
    void SetStepFlag(bool stepFlag) { m_stepFlag = stepFlag; }
    void SetMapping(ITitled* mapping) { m_mapping = mapping; }
    void SetUIStep(TFrameModuleUIFrame* step) { m_uiStep = step; }
    TFrameModule& SetTitleKey(const QString& titleKey);
    // Both borrowed; none when not used.
    void SetNameMapping(const LineList* nameMapping, LineList* settings);
    // Stores a non-blank module and section (blank texts are ignored) and, the first
    // time, registers the module as a language listener.
    TFrameModule& SetTextSource(const QString& module, const QString& section);
    void SetWaitText(const QString& text) { m_waitText = text; }

    const QString& WaitText() const { return m_waitText; }
    IUIControl* Control() const { return m_control; }
    bool StepFlag() const { return m_stepFlag; }
    ITitled* Mapping() const { return m_mapping; }
    const QString& TitleKey() const { return m_titleKey; }
    const QString& TextModule() const { return m_textModule; }
    const QString& TextSection() const { return m_textSection; }
    bool HasTextSource() const { return !m_textModule.isEmpty() && !m_textSection.isEmpty(); }
    const LineList* NameMapping() const { return m_nameMapping; }
    LineList* Settings() const { return m_settings; }
    TFrameModuleUIFrame* UIStep() const { return m_uiStep; }
    bool ListenerRegistered() const { return m_listenerRegistered; }

    // The check-and-save answer of Next: CheckData, then SaveData when it answered true.
    bool CheckAndSave();

private:
    QString m_waitText;
    IUIControl* m_control = nullptr; // borrowed
    bool m_stepFlag = false;
    ITitled* m_mapping = nullptr; // borrowed: the owner object
    QString m_titleKey;
    QString m_textModule;
    QString m_textSection;
    const LineList* m_nameMapping = nullptr; // borrowed
    LineList* m_settings = nullptr;          // borrowed
    TFrameModuleUIFrame* m_uiStep = nullptr; // borrowed
    bool m_listenerRegistered = false;
    std::unique_ptr<IUIControl> m_pendingControl; // owned until a step takes it
};

// A step driven by a step module. Owns the module and its last worker. Its control,
// title key and step flag come from the module; the module's Mapping is its Owner.
class TFrameModuleUIFrame : public TAbsUIFrame {
public:
    // Raises an error when the module is none. Hands the owner object to the control's
    // "frameOnwerObject" and the module's "OnwerObject", the step to the control's
    // "frameOnwerUIFrame", and makes itself the module's UIStep.
    TFrameModuleUIFrame(std::unique_ptr<TFrameModule> module, ITitled* ownerObject);
    ~TFrameModuleUIFrame() override;

    TFrameModule& Module() const { return *m_module; }
    // The last worker; none before the first entry with UseWorker.
    TDoProc* Worker() const { return m_worker.get(); }
    bool UseWorker() const { return m_useWorker; }
    void SetUseWorker(bool useWorker) { m_useWorker = useWorker; }

protected:
    // Installs the module's Next and Back handlers, localises and fills the control,
    // then prepares and shows the data (see the .cpp for the worker path).
    void DoEnter() override;

private:
    std::unique_ptr<TFrameModule> m_module;
    std::unique_ptr<TDoProc> m_worker; // destroyed before the module it borrows
    bool m_useWorker = false;
};

// An ordered list of steps. It frees exactly the steps whose Owner is the list's Owner
// (for the main window's list, which has no owner, the steps without owner), so a
// configuration's or a mapping's steps may also sit in the main window's list.
class TUIFarmeList {
public:
    // The main window's list: no owner.
    TUIFarmeList();
    // Raises "Owner title is null!" when the owner is none.
    explicit TUIFarmeList(ITitled* owner);
    TUIFarmeList(const TUIFarmeList&) = delete;
    TUIFarmeList& operator=(const TUIFarmeList&) = delete;
    // Frees every step it owns (each once).
    ~TUIFarmeList();

    ITitled* Owner() const { return m_owner; }
    // True when the list frees this step.
    bool Owns(const IUIFrame* step) const;

    // Ignores none; appends and sets the step's Group to CurrentGroup.
    void Add(IUIFrame* step);
    // Add for every step of the other list, in order; nothing for none.
    void AddAll(const TUIFarmeList* other);
    qsizetype Count() const { return qsizetype(m_steps.size()); }
    // Raises "List index out of bounds (%d)" outside the list.
    IUIFrame* Item(qsizetype index) const;
    qsizetype IndexOf(const IUIFrame* step) const;
    bool Contains(const IUIFrame* step) const { return IndexOf(step) >= 0; }
    // Removes every occurrence; frees the step when it was in the list and is owned.
    void Remove(IUIFrame* step);
    // Takes out every existing index from `from` to `to` and frees the owned steps
    // among them; a freed step's occurrences outside the range go too, so the list never
    // holds a freed step. The list is then compacted.
    void DeleteRange(qsizetype from, qsizetype to);

    int CurrentGroup() const { return m_currentGroup; }
    void SetCurrentGroup(int group) { m_currentGroup = group; }

private:
    ITitled* m_owner = nullptr;     // borrowed
    std::vector<IUIFrame*> m_steps; // the owned ones are freed by this list
    int m_currentGroup = StepGroup::None;
};

// The left panel of the main window, marking the step groups.
class ILeftPanel {
public:
    virtual ~ILeftPanel() = default;
    // Welcome and run groups shown; source, destination and mapping hidden.
    virtual void ShowRunGroups() = 0;
    // Welcome, source, destination and mapping shown; run hidden.
    virtual void ShowSetupGroups() = 0;
    virtual void ShowAllGroups() = 0;
    // Marks the group as current and shows the detail text (the step's title) in it.
    virtual void MarkGroup(int group, const QString& detail) = 0;
};

// What a step may ask of the window.
class IUIContext {
public:
    using NextHandler = std::function<bool()>;
    using ActionHandler = std::function<void()>;

    virtual ~IUIContext() = default;

    virtual ILeftPanel* LeftPanel() const = 0;
    virtual void SetLeftPanel(ILeftPanel* panel) = 0;
    virtual NextHandler GetOnNext() const = 0;
    virtual ActionHandler GetOnBack() const = 0;
    virtual ActionHandler GetOnCancel() const = 0;
    virtual ActionHandler GetOnFinish() const = 0;
    virtual void SetOnNext(NextHandler handler) = 0;
    virtual void SetOnBack(ActionHandler handler) = 0;
    virtual void SetOnCancel(ActionHandler handler) = 0;
    virtual void SetOnFinish(ActionHandler handler) = 0;
    virtual int StepIndex() const = 0;
    virtual TUIFarmeList& Steps() = 0;
    virtual IUIFrame* CurrentStep() const = 0;
    virtual TMainConfigInfo& ConfigInfo() = 0;
    virtual void SetStepIndex(int index) = 0;
    virtual void SetCurrentStep(IUIFrame* step) = 0;
    virtual void SetConfigFileName(const QString& fileName) = 0;
    virtual QString ConfigFileName() const = 0;
    virtual QString DumpFileName() const = 0;
    virtual void SetDumpFileName(const QString& fileName) = 0;
    virtual void GoNext(int count) = 0;
    virtual void GoBack(int count) = 0;
    // A plain message box.
    virtual void ShowText(const QString& message) = 0;
    virtual void ShowNotice(const QString& message) = 0;
    // All four handlers empty.
    virtual void ClearHandlers() = 0;
    // The waiting text over the step area.
    virtual void ShowWait(const QString& text) = 0;
    virtual void HideWait() = 0;
    virtual void UpdateButtons() = 0;
    virtual void DisableButtons() = 0;
    virtual void RestoreButtons() = 0;
    // The help picture and the top-right picture of the main window (widgets).
    virtual QObject* HelpImage() const = 0;
    virtual QObject* DecorationImage() const = 0;
    // Sets the stop request and closes the main window.
    virtual void CloseProgram() = 0;
    virtual void Finish() = 0;
    virtual void Cancel() = 0;
};

// The data slots of the context. Owns its step list (without owner) and the
// configuration file object being edited; borrows the current step.
class TAbsUIContext : public IUIContext {
public:
    TAbsUIContext();
    TAbsUIContext(const TAbsUIContext&) = delete;
    TAbsUIContext& operator=(const TAbsUIContext&) = delete;
    ~TAbsUIContext() override;

    NextHandler GetOnNext() const override { return m_onNext; }
    ActionHandler GetOnBack() const override { return m_onBack; }
    ActionHandler GetOnCancel() const override { return m_onCancel; }
    ActionHandler GetOnFinish() const override { return m_onFinish; }
    void SetOnNext(NextHandler handler) override { m_onNext = std::move(handler); }
    void SetOnBack(ActionHandler handler) override { m_onBack = std::move(handler); }
    void SetOnCancel(ActionHandler handler) override { m_onCancel = std::move(handler); }
    void SetOnFinish(ActionHandler handler) override { m_onFinish = std::move(handler); }
    int StepIndex() const override { return m_stepIndex; }
    TUIFarmeList& Steps() override { return *m_steps; }
    IUIFrame* CurrentStep() const override { return m_currentStep; }
    TMainConfigInfo& ConfigInfo() override { return *m_configInfo; }
    void SetStepIndex(int index) override { m_stepIndex = index; }
    void SetCurrentStep(IUIFrame* step) override { m_currentStep = step; }
    void SetConfigFileName(const QString& fileName) override { m_configFileName = fileName; }
    QString ConfigFileName() const override { return m_configFileName; }
    QString DumpFileName() const override { return m_dumpFileName; }
    void SetDumpFileName(const QString& fileName) override { m_dumpFileName = fileName; }
    void ClearHandlers() override;

private:
    IUIFrame* m_currentStep = nullptr; // borrowed: steps belong to their lists
    int m_stepIndex = -1;
    std::unique_ptr<TUIFarmeList> m_steps;
    QString m_configFileName;
    QString m_dumpFileName;
    NextHandler m_onNext;
    ActionHandler m_onBack;
    ActionHandler m_onCancel;
    ActionHandler m_onFinish;
    std::unique_ptr<TMainConfigInfo> m_configInfo;
};

// The enabled states of Back, Next and the fourth button, and what the fourth shows.
struct TWizardButtons {
    bool BackEnabled = false;
    bool NextEnabled = false;
    bool FourthEnabled = false;
    bool FourthIsFinish = false; // Finish, else Cancel
    QString FourthCaption;       // "Button_Finish" or "Button_Cancel" of "MainForm"
    bool operator==(const TWizardButtons&) const = default;
};

// The button states a step asks for: Back := CanBack, Next := CanNext; a finishing step
// shows Finish enabled by CanFinish, any other Cancel enabled by CanCancel.
TWizardButtons ButtonsForStep(const IUIFrame& step);

// The navigation of the wizard over a few window primitives that the main window
// implements (hosting a step's control, the buttons, closing). Borrows the left panel.
// User-interface thread.
class TWizardUIContext : public TAbsUIContext {
public:
    ILeftPanel* LeftPanel() const override { return m_leftPanel; }
    void SetLeftPanel(ILeftPanel* panel) override { m_leftPanel = panel; }

    // Shows the step at index (limited to the list): detaches the current step's
    // control, makes the step current, clears the handlers, updates the buttons,
    // attaches the control, marks its group on the left panel, then enters it. An
    // error raised while entering is shown with ShowText.
    void ShowStep(int index);
    // Calls OnNext when set (an error is shown and counts as false); false stays. Then
    // moves to StepIndex + 1 after a handler, StepIndex + count without one, limited to
    // the list; Next on the last step shows it again.
    void GoNext(int count) override;
    // Calls OnBack when set (its answer is not used), then moves count steps back,
    // limited to the list.
    void GoBack(int count) override;
    void UpdateButtons() override;
    // Remembers the button states and disables all three; RestoreButtons gives them
    // back. Nested pairs restore only at the outermost RestoreButtons.
    void DisableButtons() override;
    void RestoreButtons() override;
    void CloseProgram() override;
    // OnFinish when set, then the stop request, then closing without a question.
    void Finish() override;
    // OnCancel when set, then closing (the window asks the close question).
    void Cancel() override;
    // The fourth button: Finish when the current step is a finishing step, else Cancel.
    void FinishOrCancel();

    // The button states last given to the window.
    const TWizardButtons& Buttons() const { return m_buttons; }

protected:
    // Hides the step's control and takes it out of the step area.
    virtual void DetachStepControl(IUIFrame& step) = 0;
    // Puts the control at the top-left corner of the step area, shows it and focuses
    // its first enabled and visible child.
    virtual void AttachStepControl(IUIFrame& step) = 0;
    virtual void ApplyButtons(const TWizardButtons& buttons) = 0;
    // Closes the main window; it asks first unless the stop request is set.
    virtual void CloseMainWindow() = 0;

private:
    void setButtons(const TWizardButtons& buttons);
    // Runs a handler at the navigation boundary: an error is shown, the answer is false.
    bool runHandler(const std::function<bool()>& handler);

    ILeftPanel* m_leftPanel = nullptr; // borrowed
    TWizardButtons m_buttons;
    TWizardButtons m_savedButtons;
    int m_disableDepth = 0;
};

} // namespace kelvane
