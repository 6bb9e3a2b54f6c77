/*
 * Exercises the wizard step framework: which step list frees which step, how steps hand parts and
 * owners around, how button states follow a step, and how navigation enters, leaves, prepares and
 * closes. The fixtures build on each other: one puts the shared text manager into a known state
 * and restores it, and the navigation one adds a context and a left panel that write to a single
 * call log. Many tests compare that log in order, so the sequence of framework calls is part of
 * the contract. Steps are raw pointers whose release depends on their owner, so a test deletes
 * just those that no list frees.
 */
#include "WizardTestSupport.h"
#include "framework/UIFramework.h"

#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TStringResourceManager.h"

#include <QThread>
#include <gtest/gtest.h>

#include <set>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// The Title entry turns the key "Title" into "Choose the tables" once a step has its text module
// and section set. Without them a step shows the key itself, which is why other tests expect marks
// such as "Mark:0:welcome".
const char* const kCatalogue = "[MainForm]\n"
                               "Button_Finish=Finish\n"
                               "Button_Cancel=Cancel\n"
                               "[SelectSourceTables_Frame]\n"
                               "Title=Choose the tables\n";

const QString kModule = QStringLiteral("MainDataResource");
const QString kSection = QStringLiteral("SelectSourceTables_Frame");

// Registers a small English catalogue in the one text manager for the test's length.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The manager is shared by the whole process, so the language is saved before Reset and
        // put back in TearDown. Otherwise the outcome of later tests would depend on their order.
        m_language = StringResourceManager().GetLanguage();
        StringResourceManager().Reset();
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
        m_store.LoadFromSectionedText(QString::fromUtf8(kCatalogue));
        // The manager receives a pointer to a member of this fixture. TearDown resets the manager
        // while that member still exists, because gtest runs TearDown before it destroys the
        // fixture.
        StringResourceManager().RegisterModule(kModule, &m_store, QStringLiteral("EN"));
    }
    void TearDown() override
    {
        StringResourceManager().Reset();
        StringResourceManager().SetLanguage(m_language);
        // The stop request is global state that the closing tests set. It is cleared here so that
        // the next test starts without it.
        ClearStopRequest();
    }

private:
    TQxStringsComponet m_store{QStringLiteral("MainDataResource_EN")};
    QString m_language;
};

// A step module that logs its calls and answers as told.
class RecordingModule : public TFrameModule, public IOnwerObjectProperty {
public:
    // The log is borrowed and must outlive the module. Sharing one log with the control and the
    // context is what makes their relative order visible.
    explicit RecordingModule(QStringList* log) : m_log(log) {}

    void PrepareData(IUIFrame& step) override
    {
        // Thread and step are recorded before the possible throw, so they are available to a test
        // even when the preparation fails.
        prepareThread = QThread::currentThread();
        preparedStep = &step;
        m_log->append(QStringLiteral("PrepareData"));
        // The call is logged before raising, so a failed preparation still leaves "PrepareData" in
        // the log, and the entries after it show how the framework cleaned up.
        if (prepareRaises)
            throw EFileError(QStringLiteral("Cannot read the table list of \"shop\""));
    }
    void ShowData(IUIFrame&) override { m_log->append(QStringLiteral("ShowData")); }
    bool SaveData() override
    {
        m_log->append(QStringLiteral("SaveData"));
        return saveAnswer;
    }
    void OnBack() override { m_log->append(QStringLiteral("OnBack")); }
    bool CheckData() override
    {
        m_log->append(QStringLiteral("CheckData"));
        return checkAnswer;
    }
    void SetOnwerObject(ITitled* ownerObject) override { onwerObject = ownerObject; }

    // The answers default to agreement, so a test changes just the one it is about. They are read
    // at call time and can therefore be changed after the step has taken over the module.
    bool checkAnswer = true;
    bool saveAnswer = true;
    bool prepareRaises = false;
    // Written in PrepareData, possibly on a worker thread, and read by the tests after ShowStep
    // has returned.
    QThread* prepareThread = nullptr;
    IUIFrame* preparedStep = nullptr;
    ITitled* onwerObject = nullptr;

private:
    QStringList* m_log;
};

// A control that publishes both owner properties.
class OwnerAwareControl : public TestControl,
                          public IFrameOnwerObjectProperty,
                          public IFrameOnwerUIFrameProperty {
public:
    using TestControl::TestControl;
    // Stores a borrowed pointer. A later call overwrites an earlier one, which lets a test detect
    // an unwanted second handover.
    void SetFrameOnwerObject(ITitled* ownerObject) override { frameOwner = ownerObject; }
    void SetFrameOnwerUIFrame(IUIFrame* step) override { frameStep = step; }
    ITitled* frameOwner = nullptr;
    IUIFrame* frameStep = nullptr;
};

// ---- step list and the owner rule

class StepListTest : public testing::Test {
protected:
    // A step whose control notes in `destroyed` when the step frees it.
    IUIFrame* makeStep(const QString& name, ITitled* owner)
    {
        // The step takes the control over, so freeing the step runs the control's destructor,
        // which puts the name into `destroyed`. Tests can thus see that a step is gone without
        // touching its pointer. The null log keeps the control silent.
        return new TEventUIFrame(std::make_unique<TestControl>(name, nullptr, &destroyed), name,
                                 owner, false);
    }

    // Controls write here while they are being destroyed, so this set has to outlive the steps.
    // Lists local to a test body meet this, as they go before the fixture does.
    std::set<QString> destroyed;
    TestOwner a{QStringLiteral("A")};
    TestOwner b{QStringLiteral("B")};
};

struct OwnerRuleCase {
    const char* name;
    bool listHasOwnerA; // else the main window's list without owner
    // Names the list is expected to free when it is destroyed; the test deletes the remaining
    // steps itself.
    std::set<QString> freed;
};

class OwnerRuleTest : public StepListTest, public testing::WithParamInterface<OwnerRuleCase> {};

TEST_P(OwnerRuleTest, DestroyingTheListFreesOnlyItsOwnersSteps)
{
    // The four steps cover each relation to the list: two of owner A, one of a foreign owner and
    // one with no owner.
    IUIFrame* a1 = makeStep("a1", &a);
    IUIFrame* a2 = makeStep("a2", &a);
    IUIFrame* b1 = makeStep("b1", &b);
    IUIFrame* none = makeStep("none", nullptr);
    {
        auto list = GetParam().listHasOwnerA ? std::make_unique<TUIFarmeList>(&a)
                                             : std::make_unique<TUIFarmeList>();
        // a1 and none are added twice, so in either case the list holds a duplicate of a step it
        // must free, and that step may be deleted only once. All six entries count, duplicates
        // included.
        for (IUIFrame* step : {a1, b1, none, a2, a1, none})
            list->Add(step);
        EXPECT_EQ(list->Count(), 6);
    }
    // The scope above has ended and the list is gone. For "ListOfA" this leaves b1 and none alive;
    // for "MainWindowList" it leaves a1, a2 and b1.
    EXPECT_EQ(destroyed, GetParam().freed);

    // The survivors are intact and are freed by whoever owns them.
    const std::pair<QString, IUIFrame*> steps[] = {
        {"a1", a1}, {"a2", a2}, {"b1", b1}, {"none", none}};
    for (const auto& [name, step] : steps) {
        // Pointers to freed steps dangle, so the expected set decides which ones may still be read
        // and deleted.
        if (!GetParam().freed.count(name)) {
            EXPECT_EQ(step->TitleKey(), name);
            delete step;
        }
    }
    EXPECT_EQ(destroyed, std::set<QString>({"a1", "a2", "b1", "none"}));
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerRuleTest,
                         testing::Values(OwnerRuleCase{"ListOfA", true, {"a1", "a2"}},
                                         OwnerRuleCase{"MainWindowList", false, {"none"}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(StepListTest, ConfigurationStepsSurviveTheMainListAndGoWithTheirOwner)
{
    // Both steps carry the owner of this list, so this list frees them. The main list below has no
    // owner and merely refers to them.
    auto configSteps = std::make_unique<TUIFarmeList>(&a);
    configSteps->Add(makeStep("connect", &a));
    configSteps->Add(makeStep("options", &a));

    TUIFarmeList mainSteps;
    mainSteps.Add(makeStep("welcome", nullptr));
    // Copies the step pointers, not the steps: afterwards the two lists share "connect" and
    // "options", and the main list holds welcome, connect, options and run.
    mainSteps.AddAll(configSteps.get());
    mainSteps.Add(makeStep("run", nullptr));
    ASSERT_EQ(mainSteps.Count(), 4);

    // Starting over: everything after the welcome step goes; only "run" is the list's.
    mainSteps.DeleteRange(1, mainSteps.Count() - 1);
    EXPECT_EQ(mainSteps.Count(), 1);
    EXPECT_EQ(mainSteps.Item(0)->TitleKey(), "welcome");
    // The range 1 to 3 removed three entries but freed one step. "connect" and "options" have an
    // owner, so the ownerless list drops them without deleting them.
    EXPECT_EQ(destroyed, std::set<QString>({"run"}));
    EXPECT_EQ(configSteps->Item(1)->TitleKey(), "options");

    // The main list no longer holds these two pointers, so freeing the steps here leaves nothing
    // dangling in it.
    configSteps.reset();
    EXPECT_EQ(destroyed, std::set<QString>({"run", "connect", "options"}));
}

TEST_F(StepListTest, RemoveTakesEveryOccurrenceAndFreesAnOwnedStepOnce)
{
    TUIFarmeList list(&a);
    IUIFrame* owned = makeStep("owned", &a);
    IUIFrame* foreign = makeStep("foreign", &b);
    IUIFrame* outside = makeStep("outside", &a);
    // The two steps alternate, so "owned" sits at the first, middle and last position. Removing it
    // must take entries 0, 2 and 4 and leave the two foreign ones.
    for (IUIFrame* step : {owned, foreign, owned, foreign, owned})
        list.Add(step);

    list.Remove(owned);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(destroyed, std::set<QString>({"owned"}));

    // Both entries go, but the step lives on because its owner is b while the list belongs to a.
    list.Remove(foreign);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(destroyed, std::set<QString>({"owned"}));

    // A step that is not in the list is not the list's to free.
    list.Remove(outside);
    list.Remove(nullptr);
    EXPECT_EQ(destroyed, std::set<QString>({"owned"}));
    // These two are left to the test: "foreign" has another owner, and "outside" shares the list's
    // owner but was never in the list.
    delete foreign;
    delete outside;
}

TEST_F(StepListTest, DeleteRangeSkipsMissingIndexesAndLeavesNoFreedStepBehind)
{
    TUIFarmeList list(&a);
    IUIFrame* s0 = makeStep("s0", &a);
    IUIFrame* s1 = makeStep("s1", &b);
    IUIFrame* s2 = makeStep("s2", &a);
    IUIFrame* s3 = makeStep("s3", &a);
    // s2 is placed at 2 and again at 4, outside the range deleted below. If that copy stayed, the
    // list would hold a pointer to a freed step.
    for (IUIFrame* step : {s0, s1, s2, s3, s2})
        list.Add(step);

    list.DeleteRange(1, 2); // s1 (foreign, kept alive) and s2 (freed, also its copy at 4)
    ASSERT_EQ(list.Count(), 2);
    // Of the five entries, two fall in the range and the copy of s2 follows its freed step, so s0
    // and s3 remain in their old order.
    EXPECT_EQ(list.Item(0), s0);
    EXPECT_EQ(list.Item(1), s3);
    EXPECT_EQ(destroyed, std::set<QString>({"s2"}));

    // With two entries left, the range is cut to index 1 and frees s3. The next two ranges, one
    // wholly negative and one reversed, change nothing.
    list.DeleteRange(1, 99);
    list.DeleteRange(-5, -1);
    list.DeleteRange(5, 1);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), s0);
    EXPECT_EQ(destroyed, std::set<QString>({"s2", "s3"}));
    delete s1;
}

TEST_F(StepListTest, AddSetsTheGroupAndIgnoresNone)
{
    TUIFarmeList list;
    EXPECT_EQ(list.CurrentGroup(), StepGroup::None);
    IUIFrame* first = makeStep("first", nullptr);
    list.Add(first);
    // Add stamps the list's current group on the step, so a later SetCurrentGroup does not reach
    // steps already added.
    EXPECT_EQ(first->Group(), StepGroup::None);

    list.SetCurrentGroup(StepGroup::Mapping);
    IUIFrame* mapping = makeStep("mapping", nullptr);
    list.Add(mapping);
    list.Add(nullptr);
    // The Mapping group has the value 3, the same number that the left panel tests expect in
    // "Mark:3:".
    EXPECT_EQ(mapping->Group(), 3);
    EXPECT_EQ(list.Count(), 2);

    TUIFarmeList empty(&b);
    list.AddAll(&empty);
    list.AddAll(nullptr);
    EXPECT_EQ(list.Count(), 2);

    // AddAll regroups the steps it adds.
    list.SetCurrentGroup(StepGroup::Run);
    // Adding a list to itself must take just the entries present at the start: two become four.
    // The list then holds both steps twice and still has to free each of them once.
    list.AddAll(&list);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(first->Group(), StepGroup::Run);
}

TEST_F(StepListTest, ErrorsOfTheList)
{
    try {
        // An explicit null owner is refused, whereas the default constructor below creates a list
        // without an owner.
        TUIFarmeList list(nullptr);
        // FAIL returns from the test function and does not throw, so the handler below is reached
        // just by the expected exception.
        FAIL() << "a list for no owner was created";
    } catch (const EKelvaneError& e) {
        EXPECT_EQ(e.message(), "Owner title is null!");
    }
    TUIFarmeList list;
    list.Add(makeStep("only", nullptr));
    try {
        list.Item(5);
        FAIL() << "index 5 of one step";
    } catch (const EListError& e) {
        EXPECT_EQ(e.message(), "List index out of bounds (5)");
    }
    EXPECT_THROW(list.Item(-1), EListError);
}

// ---- steps

class StepTest : public CatalogueTest {
protected:
    QStringList log;
    std::set<QString> destroyed;
};

TEST_F(StepTest, ModuleStepTakesItsPartsFromTheModule)
{
    // Two different owners are needed to tell the sources apart: the step's Owner() comes from the
    // module's mapping, while the constructor argument goes to the control and the module.
    TestOwner mapping(QStringLiteral("mapping")), convert(QStringLiteral("convert"));
    auto module = std::make_unique<RecordingModule>(&log);
    auto control = std::make_unique<OwnerAwareControl>("frame", &log, &destroyed);
    // Taken before the move, since the unique_ptr is empty afterwards. The same is done for the
    // module below.
    OwnerAwareControl* controlPtr = control.get();
    module->SetControl(std::move(control));
    module->SetMapping(&mapping);
    module->SetStepFlag(true);
    module->SetTitleKey(QStringLiteral("Title"));
    RecordingModule* modulePtr = module.get();

    auto step = std::make_unique<TFrameModuleUIFrame>(std::move(module), &convert);
    EXPECT_EQ(step->Control(), controlPtr);
    EXPECT_EQ(step->Owner(), &mapping);
    EXPECT_TRUE(step->StepFlag());
    EXPECT_EQ(step->TitleKey(), "Title");
    // No text module is set yet, so the title falls back to the key. After the next call the
    // catalogue supplies the text.
    EXPECT_EQ(step->Title(), "Title");
    step->SetTextModule(kModule).SetTextSection(kSection);
    EXPECT_EQ(step->Title(), "Choose the tables");
    EXPECT_EQ(controlPtr->frameOwner, &convert);
    EXPECT_EQ(controlPtr->frameStep, step.get());
    EXPECT_EQ(modulePtr->onwerObject, &convert);
    EXPECT_EQ(modulePtr->UIStep(), step.get());
    EXPECT_EQ(modulePtr->Control(), controlPtr);
    EXPECT_EQ(step->Group(), StepGroup::None);
    // A new step allows Back, Next and Cancel; finishing has to be enabled explicitly.
    EXPECT_TRUE(step->CanBack() && step->CanNext() && step->CanCancel());
    EXPECT_FALSE(step->CanFinish() || step->IsFinishStep());

    // Destroying the step destroys the module and, through it, the control, which reports "frame".
    step.reset();
    EXPECT_EQ(destroyed, std::set<QString>({"frame"}));

    EXPECT_THROW(TFrameModuleUIFrame(nullptr, &convert), EKelvaneError);
}

TEST_F(StepTest, EventStepHandsOverOnlyARealOwner)
{
    TestOwner config(QStringLiteral("config")), mainWindow(QStringLiteral("main window"));
    auto control = std::make_unique<OwnerAwareControl>("connect", &log, &destroyed);
    OwnerAwareControl* connect = control.get();
    TEventUIFrame connectStep(std::move(control), "connect", &config, false);
    EXPECT_EQ(connect->frameOwner, &config);
    EXPECT_EQ(connect->frameStep, &connectStep);

    auto welcomeControl = std::make_unique<OwnerAwareControl>("welcome", &log, &destroyed);
    OwnerAwareControl* welcome = welcomeControl.get();
    welcome->SetFrameOnwerObject(&mainWindow); // the window sets its own owner object
    TEventUIFrame welcomeStep(std::move(welcomeControl), "welcome", nullptr, true);
    // The step was created with a null owner. Had it passed that on, the main window's pointer set
    // beforehand would have been overwritten. The step pointer is handed over regardless.
    EXPECT_EQ(welcome->frameOwner, &mainWindow);
    EXPECT_EQ(welcome->frameStep, &welcomeStep);
}

TEST_F(StepTest, ModuleRelocalisesItsControlWhenTheLanguageChanges)
{
    // The listener count belongs to the shared manager, so the test compares against this starting
    // value and not against fixed numbers.
    const qsizetype listeners = StringResourceManager().ListenerCount();
    auto module = std::make_unique<RecordingModule>(&log);
    module->SetControl(std::make_unique<TestControl>("frame", &log, &destroyed));
    // A module name of blanks counts as no text source, so no listener is registered for it.
    module->SetTextSource(QStringLiteral(" "), kSection);
    EXPECT_FALSE(module->HasTextSource());
    EXPECT_FALSE(module->ListenerRegistered());
    // The source is set twice on purpose: the second call must not register the listener again, so
    // the count rises by one.
    module->SetTextSource(kModule, kSection).SetTextSource(kModule, kSection);
    EXPECT_TRUE(module->ListenerRegistered());
    EXPECT_EQ(StringResourceManager().ListenerCount(), listeners + 1);

    auto step = std::make_unique<TFrameModuleUIFrame>(std::move(module), nullptr);
    StringResourceManager().SetLanguage(QStringLiteral("CN"));
    EXPECT_EQ(Lines(log), Lines(QStringList{"Localize:MainDataResource/SelectSourceTables_Frame"}));

    // The module goes with its step and must unregister itself, or the next language change would
    // call a destroyed object.
    step.reset();
    EXPECT_EQ(StringResourceManager().ListenerCount(), listeners);
}

// ---- buttons

struct ButtonCase {
    const char* name;
    bool canBack, canNext, canCancel, canFinish, finishStep;
    // Values in order: Back enabled, Next enabled, fourth button enabled, fourth button is Finish,
    // and its text.
    TWizardButtons expected;
};

// The fourth button follows canFinish on a finish step and canCancel on others.
// "FinishStepNotReady" can cancel but gets a disabled Finish, and "CancelRefused" has canFinish
// set yet gets a disabled Cancel.
const ButtonCase kButtonCases[] = {
    {"NewStep", true, true, true, false, false, {true, true, true, false, "Cancel"}},
    {"FinishStepNotReady", true, true, true, false, true, {true, true, false, true, "Finish"}},
    {"FinishStepReady", false, false, false, true, true, {false, false, true, true, "Finish"}},
    {"CancelRefused", true, false, false, true, false, {true, false, false, false, "Cancel"}},
};

class ButtonRuleTest : public CatalogueTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonRuleTest, ButtonsFollowTheStep)
{
    const ButtonCase& c = GetParam();
    TestUIContext context;
    // A step may have no control. Its owner is null, so the context's ownerless list frees it.
    auto* step = new TEventUIFrame(nullptr, "step", nullptr, false);
    step->SetCanBack(c.canBack);
    step->SetCanNext(c.canNext);
    step->SetCanCancel(c.canCancel);
    step->SetCanFinish(c.canFinish);
    step->SetFinishStep(c.finishStep);
    context.Steps().Add(step);
    context.ShowStep(0);
    EXPECT_EQ(ButtonsForStep(*step), c.expected);
    EXPECT_EQ(context.Buttons(), c.expected);
    // Buttons are applied before anything else when a step is shown, hence the first log entry.
    EXPECT_EQ(context.log.first(), TestUIContext::buttonsText(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Steps, ButtonRuleTest, testing::ValuesIn(kButtonCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- navigation

class NavigationTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        // This override replaces the base one, so the catalogue has to be set up by an explicit
        // call.
        CatalogueTest::SetUp();
        context.SetLeftPanel(&panel);
    }

    // An event step that logs its entry.
    TEventUIFrame* addEventStep(const QString& key, int group = StepGroup::None)
    {
        auto* step = new TEventUIFrame(std::make_unique<TestControl>(key, &context.log, nullptr),
                                       key, nullptr, false);
        step->SetOnEnter([this](TEventUIFrame& s) { context.log.append("Enter:" + s.TitleKey()); });
        // The group must be set before Add, which stamps it on the step.
        context.Steps().SetCurrentGroup(group);
        context.Steps().Add(step);
        return step;
    }

    RecordingModule* addModuleStep(const QString& key, int group, bool useWorker = false)
    {
        auto module = std::make_unique<RecordingModule>(&context.log);
        // The step owns the module and the context's list owns the step, so this pointer is valid
        // as long as the step stays in the list.
        RecordingModule* modulePtr = module.get();
        module->SetControl(std::make_unique<TestControl>(key, &context.log, nullptr));
        module->SetTitleKey(key);
        module->SetWaitText(QStringLiteral("Reading the source tables"));
        // This gives the module its text source for localising the control. The step's own title
        // source is separate and stays unset, so the title remains the key.
        module->SetTextSource(kModule, kSection);
        auto* step = new TFrameModuleUIFrame(std::move(module), nullptr);
        step->SetUseWorker(useWorker);
        context.Steps().SetCurrentGroup(group);
        context.Steps().Add(step);
        return modulePtr;
    }

    // Declared before the panel, whose initialiser takes the address of this context's log.
    TestUIContext context;
    TestLeftPanel panel{&context.log};
};

TEST_F(NavigationTest, FreshContextHasNoStep)
{
    EXPECT_EQ(context.StepIndex(), -1);
    EXPECT_EQ(context.CurrentStep(), nullptr);
    EXPECT_EQ(context.Steps().Owner(), nullptr);
    EXPECT_TRUE(context.ConfigInfo().ConvertName.isEmpty());
    context.ShowStep(0); // nothing to show
    context.GoNext(1);
    EXPECT_TRUE(context.log.isEmpty());

    // All four handlers are set first so that clearing them has something to remove.
    context.SetOnNext([] { return true; });
    context.SetOnBack([] {});
    context.SetOnCancel([] {});
    context.SetOnFinish([] {});
    context.ClearHandlers();
    EXPECT_FALSE(context.GetOnNext() || context.GetOnBack() || context.GetOnCancel() ||
                 context.GetOnFinish());
}

enum class Move { Next, Back };
// For Back the handler returns nothing, so Yes merely means that it runs without an error. No is
// used with Next alone.
enum class Handler { None, Yes, No, Raises };

struct NavigationCase {
    const char* name;
    int start;
    Move move;
    int count;
    Handler handler;
    int expectedIndex;
    bool entered; // the step at expectedIndex was entered again
};

// Without a handler the index moves by the count and is limited to 0..2: from 1, Next by 7 gives 2
// and Back by 5 gives 0. A Next handler decides by its answer and then moves one step, so a count
// of 2 from 0 ends at 1. A Back handler can stop the move just by raising. A move that hits the
// limit still enters the step again.
const NavigationCase kNavigationCases[] = {
    {"NextWithoutHandlerMovesOne", 0, Move::Next, 1, Handler::None, 1, true},
    {"NextWithoutHandlerMovesCount", 0, Move::Next, 2, Handler::None, 2, true},
    {"NextOnLastReentersLast", 2, Move::Next, 1, Handler::None, 2, true},
    {"NextPastTheEndIsLimited", 1, Move::Next, 7, Handler::None, 2, true},
    {"NextHandlerTrueMovesOneWhateverTheCount", 0, Move::Next, 2, Handler::Yes, 1, true},
    {"NextHandlerFalseStays", 1, Move::Next, 1, Handler::No, 1, false},
    {"NextHandlerErrorStays", 1, Move::Next, 1, Handler::Raises, 1, false},
    {"BackOnFirstReentersFirst", 0, Move::Back, 1, Handler::None, 0, true},
    {"BackMovesCount", 2, Move::Back, 2, Handler::None, 0, true},
    {"BackBeforeTheStartIsLimited", 1, Move::Back, 5, Handler::None, 0, true},
    {"BackHandlerRunsThenMoves", 2, Move::Back, 1, Handler::Yes, 1, true},
    {"BackHandlerErrorStays", 2, Move::Back, 1, Handler::Raises, 2, false},
};

class NavigationRuleTest : public NavigationTest,
                           public testing::WithParamInterface<NavigationCase> {};

TEST_P(NavigationRuleTest, MovesAsTheRulesSay)
{
    const NavigationCase& c = GetParam();
    const QStringList keys = {"s0", "s1", "s2"};
    for (const QString& key : keys)
        addEventStep(key);
    context.ShowStep(c.start);
    // The start step has just logged its entry. Without clearing, the cases that stay put would
    // appear to have entered it again.
    context.log.clear();

    int handlerCalls = 0;
    const QString error = QStringLiteral("Choose at least one table of \"shop\"");
    if (c.move == Move::Next && c.handler != Handler::None) {
        // Set after ShowStep, because showing a step may change the handlers. The lambda refers to
        // locals of this test and therefore must not run after the body ends.
        context.SetOnNext([&, h = c.handler] {
            ++handlerCalls;
            if (h == Handler::Raises)
                throw EKelvaneError(error);
            return h == Handler::Yes;
        });
    }
    if (c.move == Move::Back && c.handler != Handler::None) {
        context.SetOnBack([&, h = c.handler] {
            ++handlerCalls;
            if (h == Handler::Raises)
                throw EKelvaneError(error);
        });
    }
    if (c.move == Move::Next)
        context.GoNext(c.count);
    else
        context.GoBack(c.count);

    EXPECT_EQ(handlerCalls, c.handler == Handler::None ? 0 : 1);
    EXPECT_EQ(context.StepIndex(), c.expectedIndex);
    EXPECT_EQ(context.CurrentStep(), context.Steps().Item(c.expectedIndex));
    EXPECT_EQ(context.log.contains("Enter:" + keys[c.expectedIndex]), c.entered);
    // An error raised in a handler reaches the user once through ShowText and does not escape from
    // GoNext or GoBack.
    EXPECT_EQ(Lines(context.texts),
              Lines(c.handler == Handler::Raises ? QStringList{error} : QStringList{}));
}

INSTANTIATE_TEST_SUITE_P(Moves, NavigationRuleTest, testing::ValuesIn(kNavigationCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(NavigationTest, ShowingAStepRunsTheEnterAndLeaveSequence)
{
    addEventStep("welcome", StepGroup::Welcome);
    addModuleStep("Title", StepGroup::Mapping);
    // Item returns the interface, while the text setters belong to TAbsUIFrame. They set the
    // source of the step's title, which shows up below as "Choose the tables".
    dynamic_cast<TAbsUIFrame*>(context.Steps().Item(1))
        ->SetTextModule(kModule)
        .SetTextSection(kSection);

    context.ShowStep(0);
    // In "B1N1F1" the digits after B, N and F are the enabled states of Back, Next and the fourth
    // button, followed by its text.
    EXPECT_EQ(Lines(context.log), Lines(QStringList({"Buttons:B1N1F1:Cancel", "Attach:welcome",
                                                     "Mark:0:welcome", "Enter:welcome"})));

    // The welcome step set no handler: Next moves on and enters the module step.
    context.log.clear();
    context.GoNext(1);
    EXPECT_EQ(Lines(context.log),
              Lines(QStringList({"Detach:welcome", "Buttons:B1N1F1:Cancel", "Attach:Title",
                                 "Mark:3:Choose the tables",
                                 "Localize:MainDataResource/SelectSourceTables_Frame",
                                 "Fill:none/none", "PrepareData", "ShowData"})));

    // Leaving forwards: check, save, then the last step is shown again.
    context.log.clear();
    context.GoNext(1);
    EXPECT_EQ(Lines(context.log.mid(0, 3)),
              Lines(QStringList({"CheckData", "SaveData", "Detach:Title"})));
    // The module step is the last one, so Next stays at index 1 but still detaches and enters it
    // again, down to ShowData.
    EXPECT_EQ(context.log.last(), "ShowData");

    // Leaving backwards: the module's OnBack, then the welcome step without handlers.
    context.log.clear();
    context.GoBack(1);
    EXPECT_EQ(Lines(context.log),
              Lines(QStringList({"OnBack", "Detach:Title", "Buttons:B1N1F1:Cancel",
                                 "Attach:welcome", "Mark:0:welcome", "Enter:welcome"})));
    // No Next or Back handler may carry over from the module step, or its check and save could run
    // for the wrong step.
    EXPECT_FALSE(context.GetOnNext());
    EXPECT_FALSE(context.GetOnBack());
}

struct CheckCase {
    const char* name;
    bool check;
    bool save;
    QStringList calls;
    int index;
};

class BeforeNextTest : public NavigationTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(BeforeNextTest, ARefusingCheckOrSaveKeepsTheStep)
{
    RecordingModule* module = addModuleStep("tables", StepGroup::Mapping);
    addEventStep("options", StepGroup::Mapping);
    // The step already owns the module; the raw pointer still reaches it to change the answers.
    module->checkAnswer = GetParam().check;
    module->saveAnswer = GetParam().save;
    context.ShowStep(0);
    context.log.clear();

    context.GoNext(1);
    // Just the beginning is compared, because when both agree the log goes on with entering the
    // next step. A refused check must also keep SaveData from being called.
    EXPECT_EQ(Lines(context.log.mid(0, GetParam().calls.size())), Lines(GetParam().calls));
    EXPECT_EQ(context.StepIndex(), GetParam().index);
    if (GetParam().index == 0) {
        EXPECT_EQ(Lines(context.log), Lines(GetParam().calls)); // nothing else happened
    }
    // A refusal is silent: the framework itself shows no message for it.
    EXPECT_TRUE(context.texts.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BeforeNextTest,
    testing::Values(CheckCase{"CheckRefuses", false, true, {"CheckData"}, 0},
                    CheckCase{"SaveRefuses", true, false, {"CheckData", "SaveData"}, 0},
                    CheckCase{"BothAgree", true, true, {"CheckData", "SaveData"}, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(NavigationTest, AnErrorWhileEnteringIsShownAndTheStepStaysCurrent)
{
    TEventUIFrame* step = addEventStep("broken");
    // Replaces the logging callback that addEventStep installed.
    step->SetOnEnter(
        [](TEventUIFrame&) { throw EFileError(QStringLiteral("Cannot open \"shop.VTcfg\"")); });
    context.ShowStep(0);
    EXPECT_EQ(Lines(context.texts), Lines(QStringList{"Cannot open \"shop.VTcfg\""}));
    // There is no way back to an earlier state: the step is already current when its callback
    // raises, and it stays so.
    EXPECT_EQ(context.CurrentStep(), step);
}

TEST_F(NavigationTest, PreparationOnTheWorkerDisablesTheButtonsMeanwhile)
{
    RecordingModule* module = addModuleStep("tables", StepGroup::Mapping, true);
    context.ShowStep(0);
    // The buttons go off before the wait text appears and come back after HideWait but before
    // ShowData. The log is complete right after ShowStep, so that call returns only once the
    // preparation has ended.
    EXPECT_EQ(
        Lines(context.log),
        Lines(QStringList({"Buttons:B1N1F1:Cancel", "Attach:tables", "Mark:3:tables",
                           "Localize:MainDataResource/SelectSourceTables_Frame", "Fill:none/none",
                           "Buttons:B0N0F0:Cancel", "ShowWait:Reading the source tables",
                           "PrepareData", "HideWait", "Buttons:B1N1F1:Cancel", "ShowData"})));
    EXPECT_NE(module->prepareThread, nullptr);
    EXPECT_NE(module->prepareThread, QThread::currentThread());
    EXPECT_EQ(module->preparedStep, context.CurrentStep());
    auto* step = dynamic_cast<TFrameModuleUIFrame*>(context.CurrentStep());
    ASSERT_NE(step, nullptr);
    ASSERT_NE(step->Worker(), nullptr);
    EXPECT_TRUE(step->Worker()->Completed());
}

TEST_F(NavigationTest, FailedPreparationLeavesTheStepEmptyAndTheButtonsEnabled)
{
    RecordingModule* module = addModuleStep("tables", StepGroup::Mapping, true);
    module->prepareRaises = true;
    context.ShowStep(0);
    EXPECT_FALSE(context.log.contains("ShowData"));
    // The wait display is removed and the buttons are enabled before the error text appears.
    // ShowData is skipped, since there is no prepared data to show.
    EXPECT_EQ(Lines(context.log.mid(context.log.indexOf("PrepareData"))),
              Lines(QStringList({"PrepareData", "HideWait", "Buttons:B1N1F1:Cancel",
                                 "ShowText:Cannot read the table list of \"shop\""})));
    EXPECT_EQ(context.Buttons(), ButtonsForStep(*context.CurrentStep()));
    EXPECT_EQ(context.StepIndex(), 0);

    // Entering again runs a new worker, which now succeeds.
    module->prepareRaises = false;
    context.log.clear();
    context.ShowStep(0);
    EXPECT_EQ(context.log.last(), "ShowData");
}

TEST_F(NavigationTest, NestedDisablingRestoresOnlyAtTheOutermostRestore)
{
    TEventUIFrame* step = addEventStep("step");
    // On a finish step the fourth button depends on canFinish, so both are set to have it enabled
    // in the snapshot below.
    step->SetFinishStep(true);
    step->SetCanFinish(true);
    context.ShowStep(0);
    const TWizardButtons enabled = context.Buttons();
    EXPECT_TRUE(enabled.FourthEnabled);

    context.DisableButtons();
    context.DisableButtons();
    // Two disables and one restore leave one disable open, so the buttons must stay off.
    context.RestoreButtons();
    EXPECT_FALSE(context.Buttons().BackEnabled || context.Buttons().NextEnabled ||
                 context.Buttons().FourthEnabled);

    // A step changing its buttons while they are disabled gets the new states back.
    step->SetCanBack(false);
    // While disabled, the update changes what will be restored and not what is shown: Next stays
    // off now, and the outermost restore brings it back with Back disabled.
    context.UpdateButtons();
    EXPECT_FALSE(context.Buttons().NextEnabled);
    context.RestoreButtons();
    TWizardButtons expected = enabled;
    expected.BackEnabled = false;
    EXPECT_EQ(context.Buttons(), expected);

    context.RestoreButtons(); // unpaired: nothing changes
    EXPECT_EQ(context.Buttons(), expected);
}

struct CloseCase {
    const char* name;
    bool finishStep;
    bool raises;
    // Expected calls after the button press; an empty place for "Close" means the window was not
    // asked to close.
    QStringList log;
    bool stop;
};

class CloseTest : public NavigationTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, FourthButtonFinishesOrCancels)
{
    TEventUIFrame* step = addEventStep("step");
    step->SetFinishStep(GetParam().finishStep);
    context.ShowStep(0);
    context.log.clear();
    const bool raises = GetParam().raises;
    context.SetOnFinish([this, raises] {
        context.log.append("OnFinish");
        if (raises)
            throw EKelvaneError(QStringLiteral("Cannot save \"shop.VTcfg\""));
    });
    // Both handlers are set, so choosing the wrong one would show in the log.
    context.SetOnCancel([this] { context.log.append("OnCancel"); });

    context.FinishOrCancel();
    EXPECT_EQ(Lines(context.log), Lines(GetParam().log));
    // Finishing sets the stop request before the window closes, cancelling closes without it and
    // logs "Close:ask", and a failing finish handler neither sets it nor closes.
    EXPECT_EQ(StopRequested(), GetParam().stop);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, CloseTest,
    testing::Values(CloseCase{"FinishStep", true, false, {"OnFinish", "Close:stop"}, true},
                    CloseCase{"OtherStep", false, false, {"OnCancel", "Close:ask"}, false},
                    CloseCase{"FinishHandlerFails",
                              true,
                              true,
                              {"OnFinish", "ShowText:Cannot save \"shop.VTcfg\""},
                              false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(NavigationTest, CloseProgramSetsTheStopRequest)
{
    context.CloseProgram();
    EXPECT_TRUE(StopRequested());
    // The test context reads the flag at the moment it is told to close, so "Close:stop" proves
    // that the request was set first.
    EXPECT_EQ(Lines(context.log), Lines(QStringList{"Close:stop"}));
}

} // namespace
