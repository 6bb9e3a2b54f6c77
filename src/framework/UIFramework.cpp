/*
 * Drives a wizard from step to step and decides which list frees which step. Navigation runs the
 * current step's handler, then ShowStep, which swaps the controls, clears the handlers and calls
 * Enter on the new step. Enter stores the context and hands over to DoEnter, where an event step
 * calls its entry handler and a module step installs new Next and Back handlers and loads its
 * data, if asked on a worker. Steps are shared between lists as plain pointers, so the lists
 * compare owners before deleting and the context checks membership before touching the previous
 * step. The button states are shared between UpdateButtons and the nested DisableButtons and
 * RestoreButtons pairs.
 */
#include "UIFramework.h"

#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TStringResourceManager.h"

#include <QSet>

#include <algorithm>

namespace kelvane {

namespace {

// Identity of the language handler of step modules; each module is told apart by its
// object pointer.
constexpr quint64 kFrameModuleLanguageHandler = 0x4672616d654d6f64; // "FrameMod"

QString listIndexError(qsizetype index)
{
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

// Frees each step once, whatever its number of occurrences.
void freeSteps(const std::vector<IUIFrame*>& steps)
{
    // The set holds addresses and never looks into a step, so comparing with one already deleted
    // is harmless. For [A, B, A] the third entry is skipped.
    QSet<IUIFrame*> freed;
    for (IUIFrame* step : steps) {
        if (step && !freed.contains(step)) {
            freed.insert(step);
            delete step;
        }
    }
}

} // namespace

// A null control is accepted: dynamic_cast of a null pointer yields null, so neither property is
// set.
void SetFrameOwnerProperties(IUIControl* control, ITitled* ownerObject, IUIFrame* step)
{
    if (auto* property = dynamic_cast<IFrameOnwerObjectProperty*>(control))
        property->SetFrameOnwerObject(ownerObject);
    if (auto* property = dynamic_cast<IFrameOnwerUIFrameProperty*>(control))
        property->SetFrameOnwerUIFrame(step);
}

// ---- TAbsUIFrame

TAbsUIFrame::TAbsUIFrame(std::unique_ptr<IUIControl> control, QString titleKey, ITitled* owner,
                         bool stepFlag)
    : m_control(std::move(control)), m_stepFlag(stepFlag), m_owner(owner),
      m_titleKey(std::move(titleKey))
{
}

TAbsUIFrame::~TAbsUIFrame() = default;

QString TAbsUIFrame::TitleKey() const
{
    return m_titleKey;
}

// Resolved from the stored key on every call, so a text module or section set after construction
// still counts.
QString TAbsUIFrame::Title() const
{
    return TitleText(m_textModule, m_textSection, m_titleKey);
}

ITitled* TAbsUIFrame::Owner() const
{
    return m_owner;
}
IUIControl* TAbsUIFrame::Control() const
{
    return m_control.get();
}
bool TAbsUIFrame::StepFlag() const
{
    return m_stepFlag;
}
bool TAbsUIFrame::CanCancel() const
{
    return m_canCancel;
}
bool TAbsUIFrame::CanNext() const
{
    return m_canNext;
}
bool TAbsUIFrame::CanBack() const
{
    return m_canBack;
}
bool TAbsUIFrame::CanFinish() const
{
    return m_canFinish;
}
void TAbsUIFrame::SetCanCancel(bool value)
{
    m_canCancel = value;
}
void TAbsUIFrame::SetCanNext(bool value)
{
    m_canNext = value;
}
void TAbsUIFrame::SetCanBack(bool value)
{
    m_canBack = value;
}
void TAbsUIFrame::SetCanFinish(bool value)
{
    m_canFinish = value;
}
bool TAbsUIFrame::IsFinishStep() const
{
    return m_isFinishStep;
}
void TAbsUIFrame::SetFinishStep(bool value)
{
    m_isFinishStep = value;
}
int TAbsUIFrame::Group() const
{
    return m_group;
}
void TAbsUIFrame::SetGroup(int group)
{
    m_group = group;
}
IUIContext* TAbsUIFrame::Context() const
{
    return m_context;
}

// The context must be stored first, because DoEnter of a module step reads it back through
// Context().
void TAbsUIFrame::Enter(IUIContext& context)
{
    m_context = &context;
    DoEnter();
}

TAbsUIFrame& TAbsUIFrame::SetTextModule(const QString& module)
{
    m_textModule = module;
    return *this;
}

TAbsUIFrame& TAbsUIFrame::SetTextSection(const QString& section)
{
    m_textSection = section;
    return *this;
}

// ---- TEventUIFrame

TEventUIFrame::TEventUIFrame(std::unique_ptr<IUIControl> control, QString titleKey, ITitled* owner,
                             bool stepFlag)
    : TAbsUIFrame(std::move(control), std::move(titleKey), owner, stepFlag)
{
    // Without an owner the control's window sets its own owner object (the welcome
    // frame gets the main window), so only a real owner is handed over.
    if (auto* property = dynamic_cast<IFrameOnwerUIFrameProperty*>(Control()))
        property->SetFrameOnwerUIFrame(this);
    if (owner) {
        if (auto* property = dynamic_cast<IFrameOnwerObjectProperty*>(Control()))
            property->SetFrameOnwerObject(owner);
    }
}

void TEventUIFrame::DoEnter()
{
    if (m_onEnter)
        m_onEnter(*this);
}

// ---- TFrameModule

TFrameModule::TFrameModule() = default;

// The registered listener captures this object, so it has to be gone before the object is; a later
// language change would otherwise call into freed memory.
TFrameModule::~TFrameModule()
{
    if (m_listenerRegistered)
        StringResourceManager().RemoveLanguageListener(kFrameModuleLanguageHandler, this);
}

void TFrameModule::PrepareData(IUIFrame&) {}
void TFrameModule::ShowData(IUIFrame&) {}
bool TFrameModule::SaveData()
{
    return true;
}
void TFrameModule::OnBack() {}
bool TFrameModule::CheckData()
{
    return true;
}

// Keeps two pointers to one control: the owning one is given up by TakeControl, the plain one
// stays so that the language listener can still reach the control. Setting another control before
// a step has taken the first frees the first.
void TFrameModule::SetControl(std::unique_ptr<IUIControl> control)
{
    m_control = control.get();
    m_pendingControl = std::move(control);
}

// Hands the control over once; a second call returns null, while Control() still answers the
// borrowed pointer.
std::unique_ptr<IUIControl> TFrameModule::TakeControl()
{
    return std::move(m_pendingControl);
}

TFrameModule& TFrameModule::SetTitleKey(const QString& titleKey)
{
    m_titleKey = titleKey;
    return *this;
}

void TFrameModule::SetNameMapping(const LineList* nameMapping, LineList* settings)
{
    m_nameMapping = nameMapping;
    m_settings = settings;
}

// If either text is blank, both stored values stay as they were. The listener reads module and
// section when it is called, so a later change of source needs no second registration.
TFrameModule& TFrameModule::SetTextSource(const QString& module, const QString& section)
{
    if (module.trimmed().isEmpty() || section.trimmed().isEmpty())
        return *this;
    m_textModule = module;
    m_textSection = section;
    if (!m_listenerRegistered) {
        m_listenerRegistered = true;
        StringResourceManager().AddLanguageListener(kFrameModuleLanguageHandler, this, [this] {
            if (m_control)
                m_control->LocalizeControl(m_textModule, m_textSection);
        });
    }
    return *this;
}

bool TFrameModule::CheckAndSave()
{
    return CheckData() && SaveData();
}

// ---- TFrameModuleUIFrame

namespace {

// Guards each use of the module in the base-class arguments of the step constructor. C++ does not
// fix the order in which those arguments are evaluated, so whichever comes first has to raise the
// error instead of dereferencing null.
TFrameModule& checkedModule(const std::unique_ptr<TFrameModule>& module)
{
    if (!module)
        throw EKelvaneError(QStringLiteral("A module step needs a step module"));
    return *module;
}

// Undoes DisableButtons on every way out of the waiting.
class ButtonsDisabled {
public:
    explicit ButtonsDisabled(IUIContext& context) : m_context(context)
    {
        m_context.DisableButtons();
    }
    ButtonsDisabled(const ButtonsDisabled&) = delete;
    ButtonsDisabled& operator=(const ButtonsDisabled&) = delete;
    ~ButtonsDisabled() { restore(); }
    void restore()
    {
        // The flag makes a second call do nothing. DoEnter restores explicitly and the destructor
        // follows; without the flag the second call could undo the disabling of an enclosing pair.
        if (m_active) {
            m_active = false;
            m_context.RestoreButtons();
        }
    }

private:
    IUIContext& m_context;
    bool m_active = true;
};

} // namespace

TFrameModuleUIFrame::TFrameModuleUIFrame(std::unique_ptr<TFrameModule> module, ITitled* ownerObject)
    : TAbsUIFrame(checkedModule(module).TakeControl(), checkedModule(module).TitleKey(),
                  checkedModule(module).Mapping(), checkedModule(module).StepFlag()),
      m_module(std::move(module))
{
    m_module->SetUIStep(this);
    SetFrameOwnerProperties(Control(), ownerObject, this);
    if (auto* property = dynamic_cast<IOnwerObjectProperty*>(m_module.get()))
        property->SetOnwerObject(ownerObject);
}

// After the worker the module member is destroyed, and the control last, in the base class. The
// module thus removes its language listener while the control it borrows still exists.
TFrameModuleUIFrame::~TFrameModuleUIFrame()
{
    // The worker borrows the module: it goes first (its destructor joins the thread).
    m_worker.reset();
}

// Relies on ShowStep having cleared the previous step's handlers. The new handlers capture the
// bare module pointer, which stays valid as long as this step lives. They are installed before the
// data is prepared, so they are in place even when preparation fails.
void TFrameModuleUIFrame::DoEnter()
{
    IUIContext& context = *Context();
    TFrameModule* module = m_module.get();
    context.SetOnNext([module] { return module->CheckAndSave(); });
    context.SetOnBack([module] { module->OnBack(); });
    if (IUIControl* control = Control()) {
        if (module->HasTextSource())
            control->LocalizeControl(module->TextModule(), module->TextSection());
        control->FillFromSettings(module->NameMapping(), module->Settings());
    }

    if (!m_useWorker) {
        module->PrepareData(*this);
        module->ShowData(*this);
        return;
    }

    // Being a scoped object, it also gives the buttons back when creating the worker or waiting
    // for it raises an error.
    ButtonsDisabled disabled(context);
    // The previous worker's thread is over (it was waited for); free it before the
    // new one starts.
    m_worker.reset();
    m_worker = std::make_unique<TDoProc>(module->WaitText(), &context, *this,
                                         [module](IUIFrame& step) { module->PrepareData(step); });
    m_worker->WaitUntilDone();
    // Restored before ShowData, so that button changes made there reach the window at once, and
    // before the error text, so that the wizard can be used again afterwards.
    disabled.restore();
    if (m_worker->Completed()) {
        module->ShowData(*this);
    } else {
        // The step stays empty; the user learns why instead of facing an empty step.
        context.ShowText(m_worker->ErrorText());
    }
}

// ---- TUIFarmeList

TUIFarmeList::TUIFarmeList() = default;

TUIFarmeList::TUIFarmeList(ITitled* owner) : m_owner(owner)
{
    if (!owner)
        throw EKelvaneError(QStringLiteral("Owner title is null!"));
}

// Ownership is settled for every entry before the first delete, because Owns reads the step and a
// repeated entry would otherwise be read after it was freed. For the same reason steps owned
// elsewhere must still be alive when this list goes.
TUIFarmeList::~TUIFarmeList()
{
    std::vector<IUIFrame*> owned;
    for (IUIFrame* step : m_steps) {
        if (Owns(step))
            owned.push_back(step);
    }
    m_steps.clear();
    freeSteps(owned);
}

bool TUIFarmeList::Owns(const IUIFrame* step) const
{
    return step && step->Owner() == m_owner;
}

// The group belongs to the step and not to the list entry: adding a step to a second list
// overwrites the group the first one gave it. AddAll therefore regroups the other list's steps
// under this list's current group.
void TUIFarmeList::Add(IUIFrame* step)
{
    if (!step)
        return;
    m_steps.push_back(step);
    step->SetGroup(m_currentGroup);
}

void TUIFarmeList::AddAll(const TUIFarmeList* other)
{
    if (!other)
        return;
    // A copy, so that appending a list to itself adds each step once.
    const std::vector<IUIFrame*> steps = other->m_steps;
    for (IUIFrame* step : steps)
        Add(step);
}

IUIFrame* TUIFarmeList::Item(qsizetype index) const
{
    if (index < 0 || index >= Count())
        throw EListError(listIndexError(index));
    return m_steps[size_t(index)];
}

// Compares addresses only, so it may be asked about a step that has already been freed; ShowStep
// depends on this.
qsizetype TUIFarmeList::IndexOf(const IUIFrame* step) const
{
    const auto it = std::find(m_steps.begin(), m_steps.end(), step);
    return it == m_steps.end() ? -1 : qsizetype(it - m_steps.begin());
}

// Owns is consulted only when the step was found, so a pointer that is not in the list is never
// dereferenced.
void TUIFarmeList::Remove(IUIFrame* step)
{
    if (!step)
        return;
    const auto end = std::remove(m_steps.begin(), m_steps.end(), step);
    const bool found = end != m_steps.end();
    m_steps.erase(end, m_steps.end());
    if (found && Owns(step))
        delete step;
}

// The range is cut to the existing indexes: with 5 steps, 3 to 99 becomes 3 to 4. On an empty list
// the last index is -1, below the first, and nothing happens. From [A, B, A], deleting 0 to 0
// leaves [B] when A is owned and [B, A] when it is not.
void TUIFarmeList::DeleteRange(qsizetype from, qsizetype to)
{
    const qsizetype first = std::max<qsizetype>(from, 0);
    const qsizetype last = std::min<qsizetype>(to, Count() - 1);
    if (first > last)
        return;
    std::vector<IUIFrame*> owned;
    for (qsizetype i = first; i <= last; ++i) {
        IUIFrame* step = m_steps[size_t(i)];
        if (Owns(step))
            owned.push_back(step);
    }
    m_steps.erase(m_steps.begin() + first, m_steps.begin() + last + 1);
    // A step about to be freed must not stay in the list through a second occurrence.
    for (IUIFrame* step : owned)
        m_steps.erase(std::remove(m_steps.begin(), m_steps.end(), step), m_steps.end());
    freeSteps(owned);
}

// ---- TAbsUIContext

TAbsUIContext::TAbsUIContext()
    : m_steps(std::make_unique<TUIFarmeList>()), m_configInfo(std::make_unique<TMainConfigInfo>())
{
}

TAbsUIContext::~TAbsUIContext() = default;

void TAbsUIContext::ClearHandlers()
{
    m_onNext = nullptr;
    m_onBack = nullptr;
    m_onCancel = nullptr;
    m_onFinish = nullptr;
}

// ---- navigation

TWizardButtons ButtonsForStep(const IUIFrame& step)
{
    // A finishing step starts with Finish disabled, since CanFinish is false by default, until
    // SetCanFinish(true) and another UpdateButtons. The caption is fetched on each call.
    TWizardButtons buttons;
    buttons.BackEnabled = step.CanBack();
    buttons.NextEnabled = step.CanNext();
    buttons.FourthIsFinish = step.IsFinishStep();
    if (buttons.FourthIsFinish) {
        buttons.FourthEnabled = step.CanFinish();
        buttons.FourthCaption =
            GetText(kMainDataResource, QStringLiteral("MainForm"), QStringLiteral("Button_Finish"));
    } else {
        buttons.FourthEnabled = step.CanCancel();
        buttons.FourthCaption =
            GetText(kMainDataResource, QStringLiteral("MainForm"), QStringLiteral("Button_Cancel"));
    }
    return buttons;
}

// Catches every kind of exception, so no handler error leaves the navigation methods; callers take
// false as the sign to stay.
bool TWizardUIContext::runHandler(const std::function<bool()>& handler)
{
    try {
        return handler();
    } catch (...) {
        ShowText(ExceptionMessage(std::current_exception()));
        return false;
    }
}

// An index outside the list is moved to the nearest end: with 4 steps, 7 becomes 3 and -1 becomes
// 0. The order matters: UpdateButtons reads the current step, so that is set first, and the
// handlers are cleared before Enter because the step installs its own there. When Enter fails, the
// step stays current and visible.
void TWizardUIContext::ShowStep(int index)
{
    TUIFarmeList& steps = Steps();
    if (steps.Count() == 0)
        return;
    index = int(std::clamp<qsizetype>(index, 0, steps.Count() - 1));

    // Only a step still in the list is touched: one taken out may already be freed.
    IUIFrame* current = CurrentStep();
    if (current && steps.Contains(current) && current->Control())
        DetachStepControl(*current);

    IUIFrame* step = steps.Item(index);
    SetStepIndex(index);
    SetCurrentStep(step);
    ClearHandlers();
    UpdateButtons();
    if (step->Control())
        AttachStepControl(*step);
    if (step->Group() >= 0 && LeftPanel())
        LeftPanel()->MarkGroup(step->Group(), step->Title());
    runHandler([this, step] {
        step->Enter(*this);
        return true;
    });
}

void TWizardUIContext::GoNext(int count)
{
    int advance = count;
    // The getter returns a copy, so the running handler survives even if it leads to ShowStep,
    // which empties the stored one.
    if (NextHandler onNext = GetOnNext()) {
        if (!runHandler(onNext))
            return;
        advance = 1;
    }
    // The index is read after the handler has run. From step 3 with count 2, a handler that
    // answers true leads to step 4, no handler to step 5.
    ShowStep(StepIndex() + advance);
}

// Unlike GoNext, a handler does not reduce the count to one. From step 1 with count 3 the target
// is -2, which ShowStep turns into 0.
void TWizardUIContext::GoBack(int count)
{
    if (ActionHandler onBack = GetOnBack()) {
        const bool ran = runHandler([&onBack] {
            onBack();
            return true;
        });
        if (!ran)
            return;
    }
    ShowStep(StepIndex() - count);
}

// Sole writer of the remembered states, which keeps Buttons() equal to what the window was last
// given.
void TWizardUIContext::setButtons(const TWizardButtons& buttons)
{
    m_buttons = buttons;
    ApplyButtons(m_buttons);
}

void TWizardUIContext::UpdateButtons()
{
    IUIFrame* step = CurrentStep();
    if (!step)
        return;
    TWizardButtons buttons = ButtonsForStep(*step);
    if (m_disableDepth > 0) {
        // While disabled the new states are what RestoreButtons gives back.
        m_savedButtons = buttons;
        buttons.BackEnabled = buttons.NextEnabled = buttons.FourthEnabled = false;
    }
    setButtons(buttons);
}

void TWizardUIContext::DisableButtons()
{
    // Only the change from 0 to 1 saves the states; a nested call would otherwise save the
    // disabled ones and lose the originals.
    if (m_disableDepth++ > 0)
        return;
    m_savedButtons = m_buttons;
    TWizardButtons disabled = m_buttons;
    disabled.BackEnabled = disabled.NextEnabled = disabled.FourthEnabled = false;
    setButtons(disabled);
}

void TWizardUIContext::RestoreButtons()
{
    // After two DisableButtons calls the first restore lowers the depth to 1 and returns, the
    // second reaches 0 and gives the states back. A call without a matching DisableButtons does
    // nothing.
    if (m_disableDepth == 0 || --m_disableDepth > 0)
        return;
    setButtons(m_savedButtons);
}

// Runs neither the finish nor the cancel handler.
void TWizardUIContext::CloseProgram()
{
    RequestStop();
    CloseMainWindow();
}

// When the handler fails, its error is shown, no stop is requested and the window stays open.
void TWizardUIContext::Finish()
{
    if (ActionHandler onFinish = GetOnFinish()) {
        const bool ran = runHandler([&onFinish] {
            onFinish();
            return true;
        });
        if (!ran)
            return;
    }
    RequestStop();
    CloseMainWindow();
}

void TWizardUIContext::Cancel()
{
    if (ActionHandler onCancel = GetOnCancel()) {
        const bool ran = runHandler([&onCancel] {
            onCancel();
            return true;
        });
        if (!ran)
            return;
    }
    CloseMainWindow();
}

// Without a current step this counts as Cancel.
void TWizardUIContext::FinishOrCancel()
{
    IUIFrame* step = CurrentStep();
    if (step && step->IsFinishStep())
        Finish();
    else
        Cancel();
}

} // namespace kelvane
