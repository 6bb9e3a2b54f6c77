/*
 * Checks how progress reports reach a display and how a procedure runs on its own thread while the
 * caller waits. Row and step reports go into a cache that turns them into a percentage, holds back
 * rows that follow each other too quickly and passes the rest to the current display, here a
 * recorder whose log is compared with the expected calls. Further tests request displays from a
 * factory, and run procedures that finish, raise or are asked to stop. The current display, the
 * factory, the stop request and the thread runtime are process-wide, so the fixtures reset them
 * after each test.
 */
#include "WizardTestSupport.h"
#include "framework/ShowProcess.h"
#include "framework/UIFramework.h"

#include "foundation/Exceptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// A display that writes every call it receives to a log.
class RecordingDisplay : public IShowProcess {
public:
    QStringList calls;

    void BeginProgress(int low, int high) override
    {
        calls.append(QStringLiteral("Begin(%1,%2)").arg(low).arg(high));
    }
    void Progress(int position, const QString& text) override
    {
        calls.append(QStringLiteral("Progress(%1,%2)").arg(position).arg(text));
    }
    void Caption(const QString& text) override { calls.append("Caption(" + text + ")"); }
    void Status(const QString& text) override { calls.append("Status(" + text + ")"); }
    void Message(const QString& text) override { calls.append("Message(" + text + ")"); }
    void Line(const QString& text) override { calls.append("Line(" + text + ")"); }
    void EndProgress() override { calls.append(QStringLiteral("End")); }
};

// A progress cache on a clock the test moves by hand, reporting to a recording display.
class ProgressCacheTest : public testing::Test {
protected:
    // The cache asks this function for the time in milliseconds. It reads now at each call, so a
    // test moves the clock by adding to now and never has to sleep.
    ProgressCacheTest() : cache([this] { return now; }) {}
    void SetUp() override { SetCurrentShowProcess(&display); }
    void TearDown() override { SetCurrentShowProcess(nullptr); }

    qint64 now = 1'000'000;
    RecordingDisplay display;
    TCancheCurrentShowProcess cache;
};

TEST_F(ProgressCacheTest, ForwardsEverySlotToTheCurrentDisplay)
{
    cache.BeginProgress(0, 100);
    cache.Progress(7, "seven");
    cache.Caption("cap");
    cache.Status("stat");
    cache.Message("msg");
    cache.Line("line");
    cache.EndProgress();
    EXPECT_EQ(Lines(display.calls),
              Lines(QStringList({"Begin(0,100)", "Progress(7,seven)", "Caption(cap)",
                                 "Status(stat)", "Message(msg)", "Line(line)", "End"})));
}

TEST_F(ProgressCacheTest, WithoutDisplayEveryReportIsDropped)
{
    SetCurrentShowProcess(nullptr);
    cache.StepShare = 50;
    cache.StepRowCount = 10;
    EXPECT_NO_THROW({
        cache.BeginProgress(0, 100);
        cache.Progress(1, "x");
        cache.Caption("x");
        cache.Status("x");
        cache.Message("x");
        cache.Line("x");
        cache.EndProgress();
        cache.ShowTotal("x");
        cache.RowPosition(5, "x");
        cache.RowProgress(1, "x");
        now += 10'000;
        cache.RowProgress(2, "x");
        cache.StepDone();
    });
    EXPECT_TRUE(display.calls.isEmpty());
    // The bookkeeping goes on without a display: StepDone still adds the share, 0 + 50 = 50.
    EXPECT_EQ(cache.Total, 50);
}

struct PositionCase {
    const char* name;
    double total;
    double stepShare;
    // Zero means the count is unknown: the row is then ignored and the total alone is shown, with
    // no division by zero.
    int stepRowCount;
    qint64 row;
    int expected;
};

// The position is total + stepShare * row / stepRowCount, cut off and not rounded: 50 + 25 * 100 /
// 200 = 62.5 shows as 62. It is not limited to 100 either: row 30 of a step said to have 10 rows
// gives 0 + 50 * 30 / 10 = 150.
const PositionCase kPositionCases[] = {
    {"QuarterStepHalfDone", 50, 25, 200, 100, 62},
    {"UnknownRowCountShowsTotal", 50, 25, 0, 100, 50},
    {"TotalIsTruncatedNotRounded", 33.99, 33.3, 0, 7, 33},
    {"ThirdsTruncate", 100.0 / 3, 100.0 / 3, 3, 2, 55},
    {"FirstRowOfFirstStep", 0, 100, 1000, 1, 0},
    {"StaleCountGoesPastTheStep", 0, 50, 10, 30, 150},
};

class RowPositionTest : public ProgressCacheTest,
                        public testing::WithParamInterface<PositionCase> {};

TEST_P(RowPositionTest, ShowsTheTruncatedPercentage)
{
    const PositionCase& c = GetParam();
    cache.Total = c.total;
    cache.StepShare = c.stepShare;
    cache.StepRowCount = c.stepRowCount;
    cache.RowPosition(c.row, "t");
    EXPECT_EQ(Lines(display.calls),
              Lines(QStringList{QStringLiteral("Progress(%1,t)").arg(c.expected)}));
}

INSTANTIATE_TEST_SUITE_P(Positions, RowPositionTest, testing::ValuesIn(kPositionCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The row count belongs to the finished step, so StepDone clears it. If 200 were kept, row 100
// would show 50 + 25 * 100 / 200 = 62 instead of the plain total of 50.
TEST_F(ProgressCacheTest, StepDoneAddsTheShareAndForgetsTheRowCount)
{
    cache.StepShare = 25;
    cache.StepRowCount = 200;
    cache.StepDone();
    cache.StepDone();
    EXPECT_EQ(cache.Total, 50);
    EXPECT_EQ(cache.StepRowCount, 0);
    cache.RowPosition(100, "");
    EXPECT_EQ(Lines(display.calls), Lines(QStringList{"Progress(50,)"}));
}

TEST_F(ProgressCacheTest, RowReportsWithinThreeSecondsCoalesce)
{
    cache.StepShare = 100;
    cache.StepRowCount = 100;

    cache.RowProgress(1, "row 1"); // starts the clock only
    EXPECT_TRUE(cache.ThrottleStarted());
    now += 1000;
    cache.RowProgress(2, "row 2");
    now += 1000;
    cache.RowProgress(3, "row 3");
    now += 1000; // exactly 3 s: not more than 3 s
    cache.RowProgress(4, "row 4");
    EXPECT_TRUE(display.calls.isEmpty());

    now += 1; // 3.001 s after the clock started
    cache.RowProgress(5, "row 5");
    // Rows 2 to 4 are dropped, not queued. The row's text goes out as the caption, and the
    // position follows with an empty text.
    EXPECT_EQ(Lines(display.calls), Lines(QStringList({"Caption(row 5)", "Progress(5,)"})));

    // The clock restarts at the report.
    display.calls.clear();
    now += 2000;
    cache.RowProgress(6, "row 6");
    EXPECT_TRUE(display.calls.isEmpty());
    // Now 3500 ms have passed since the last report shown. The dropped row 6 did not restart the
    // clock, or only 1500 ms would count here.
    now += 1500;
    cache.RowProgress(40, "row 40");
    EXPECT_EQ(Lines(display.calls), Lines(QStringList({"Caption(row 40)", "Progress(40,)"})));
}

// The text is passed as a function, so a loop over many rows pays for building it only when a
// report is shown; made counts the builds.
TEST_F(ProgressCacheTest, RowProgressWithMakesTheTextOnlyForReportsThatAreShown)
{
    cache.StepShare = 100;
    cache.StepRowCount = 100;
    int made = 0;
    const auto report = [&](qint64 row) {
        cache.RowProgressWith(row, [&] {
            ++made;
            return QStringLiteral("row %1").arg(row);
        });
    };
    report(1); // starts the clock only
    now += 3000;
    report(2);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(display.calls.isEmpty());
    now += 1;
    report(3);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Lines(display.calls), Lines(QStringList({"Caption(row 3)", "Progress(3,)"})));
    display.calls.clear();
    now += 1000;
    report(4); // the clock restarted at the report
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(display.calls.isEmpty());
}

TEST_F(ProgressCacheTest, ResetAndBeginRestartTheClock)
{
    cache.RowProgress(1, "a");
    // Five seconds would let the next row through if the clock were still running, so the empty
    // log shows that it was reset.
    now += 5000;
    cache.ResetThrottle();
    cache.RowProgress(2, "b"); // first call after the reset: clock only
    EXPECT_TRUE(display.calls.isEmpty());

    now += 5000;
    cache.BeginProgress(0, 100);
    display.calls.clear();
    cache.RowProgress(3, "c");
    EXPECT_TRUE(display.calls.isEmpty());

    // Without a display BeginProgress leaves the clock alone.
    SetCurrentShowProcess(nullptr);
    cache.BeginProgress(0, 100);
    SetCurrentShowProcess(&display);
    // The clock has run since row 3, so 3001 ms are enough; had BeginProgress reset it, row 4
    // would only have started it. Total and StepShare were never set, hence position 0.
    now += 3001;
    cache.RowProgress(4, "d");
    EXPECT_EQ(Lines(display.calls), Lines(QStringList({"Caption(d)", "Progress(0,)"})));
}

// A run of two steps of ten rows, one row per second, the way the run driver reports:
// the throttled rows show now and then; the step's end always shows the total.
TEST_F(ProgressCacheTest, TheEndOfAStepIsNeverLostToTheThrottle)
{
    cache.Total = 0;
    cache.StepShare = 50;
    for (int step = 0; step < 2; ++step) {
        // Row 1 starts the clock, row 4 comes exactly 3 s later and is dropped, and row 5 is shown
        // with 50 * 5 / 10 = 25. Row 9 follows 4 s after that with 45. The row count must be set
        // anew because StepDone clears it.
        cache.ResetThrottle();
        cache.StepRowCount = 10;
        for (int row = 1; row <= 10; ++row) {
            now += 1000;
            cache.RowProgress(row, QStringLiteral("step %1 row %2").arg(step).arg(row));
        }
        // StepDone must come first, since ShowTotal shows what Total holds at that moment. Row 10
        // falls to the throttle, so without ShowTotal the first step would appear to end at 45.
        cache.StepDone();
        cache.ShowTotal(QStringLiteral("step %1 done").arg(step));
    }
    EXPECT_EQ(Lines(display.calls),
              Lines(QStringList({"Caption(step 0 row 5)", "Progress(25,)", "Caption(step 0 row 9)",
                                 "Progress(45,)", "Progress(50,step 0 done)",
                                 "Caption(step 1 row 5)", "Progress(75,)", "Caption(step 1 row 9)",
                                 "Progress(95,)", "Progress(100,step 1 done)"})));
}

TEST_F(ProgressCacheTest, ForcedPositionShowsTheRowTheThrottleDropped)
{
    cache.StepShare = 100;
    cache.StepRowCount = 4;
    cache.RowProgress(1, "r1");
    now += 500;
    cache.RowProgress(3, "r3");
    EXPECT_TRUE(display.calls.isEmpty());
    // RowPosition does not ask the clock: 100 * 3 / 4 = 75 is shown only 500 ms after it started.
    cache.RowPosition(3, "forced");
    EXPECT_EQ(Lines(display.calls), Lines(QStringList{"Progress(75,forced)"}));
}

// ---- current display and its factory

class DisplayFactoryTest : public testing::Test {
protected:
    // A test's factory refers to local variables that are gone by now, so it must not stay
    // installed for the next test.
    void TearDown() override
    {
        SetProgressDisplayFactory({});
        SetCurrentShowProcess(nullptr);
    }
};

TEST_F(DisplayFactoryTest, FirstRequestMakesTheDisplayLaterOnesReuseIt)
{
    RecordingDisplay made;
    int factoryCalls = 0;
    TestOwner owner(QStringLiteral("convert")), mapping(QStringLiteral("mapping"));
    SetProgressDisplayFactory(
        [&](ITitled* o, std::unique_ptr<TFrameModule> module, ITitled* stepOwner) {
            ++factoryCalls;
            EXPECT_EQ(o, &owner);
            EXPECT_EQ(stepOwner, &mapping);
            module->SetMapping(o);
            TProgressDisplayAnswer answer;
            answer.Display = &made;
            answer.Step = std::make_unique<TFrameModuleUIFrame>(std::move(module), stepOwner);
            return answer;
        });

    TProgressDisplayAnswer first =
        RequestProgressDisplay(&owner, std::make_unique<TFrameModule>(), &mapping);
    EXPECT_EQ(first.Display, &made);
    ASSERT_TRUE(first.Step);
    // The owner comes from SetMapping on the module, not from the stepOwner given to the
    // constructor, which is mapping here.
    EXPECT_EQ(first.Step->Owner(), &owner);
    EXPECT_EQ(CurrentShowProcess(), &made);

    // A current display exists now, so it is returned without calling the factory. The caller must
    // be ready for an answer that has a display but no step.
    TProgressDisplayAnswer second =
        RequestProgressDisplay(&owner, std::make_unique<TFrameModule>(), &mapping);
    EXPECT_EQ(second.Display, &made);
    EXPECT_FALSE(second.Step);
    EXPECT_EQ(factoryCalls, 1);

    // Reports through the global cache reach the display that was made.
    CancheCurrentShowProcess().Status("through the cache");
    EXPECT_EQ(Lines(made.calls), Lines(QStringList{"Status(through the cache)"}));
}

TEST_F(DisplayFactoryTest, WithoutFactoryTheAnswerIsEmpty)
{
    TProgressDisplayAnswer answer =
        RequestProgressDisplay(nullptr, std::make_unique<TFrameModule>(), nullptr);
    EXPECT_EQ(answer.Display, nullptr);
    EXPECT_FALSE(answer.Step);
    EXPECT_EQ(CurrentShowProcess(), nullptr);
}

TEST_F(DisplayFactoryTest, AFreedDisplayIsNoLongerTheCurrentOne)
{
    {
        // Nothing in this block unsets the display: its destruction has to clear the current
        // pointer, or the report below would go to a dead object.
        RecordingDisplay shortLived;
        SetCurrentShowProcess(&shortLived);
        EXPECT_EQ(CurrentShowProcess(), &shortLived);
    }
    EXPECT_EQ(CurrentShowProcess(), nullptr);
    EXPECT_NO_THROW(CancheCurrentShowProcess().Line("nobody listens"));

    // The cache never becomes its own target.
    SetCurrentShowProcess(&CancheCurrentShowProcess());
    // Had the cache been accepted as its own target, each report would be forwarded to itself
    // without end.
    EXPECT_EQ(CurrentShowProcess(), nullptr);
}

// ---- stop request and worker

class WorkerTest : public testing::Test {
protected:
    // A stop request left set would end the next worker's loop at once, and the runtime functions
    // may refer to locals of the finished test.
    void TearDown() override
    {
        ClearStopRequest();
        SetWorkerThreadRuntime({});
    }

    TestUIContext context;
    TEventUIFrame step{nullptr, QStringLiteral("step"), nullptr, false};
};

TEST_F(WorkerTest, StopRequestIsSetAndCleared)
{
    EXPECT_FALSE(StopRequested());
    RequestStop();
    EXPECT_TRUE(StopRequested());
    ClearStopRequest();
    EXPECT_FALSE(StopRequested());
}

TEST_F(WorkerTest, RunsOnAnotherThreadAtLowestPriority)
{
    // Filled in on the worker's thread and read only after WaitUntilDone. The starting values
    // differ from the expected ones, so a procedure that never ran fails the test.
    QThread* workerThread = nullptr;
    QThread::Priority priority = QThread::InheritPriority;
    IUIFrame* seenStep = nullptr;
    TDoProc worker(QStringLiteral("Reading tables"), &context, step, [&](IUIFrame& s) {
        workerThread = QThread::currentThread();
        priority = workerThread->priority();
        seenStep = &s;
    });
    worker.WaitUntilDone();

    EXPECT_TRUE(worker.Done());
    EXPECT_TRUE(worker.Completed());
    EXPECT_FALSE(worker.Error());
    EXPECT_TRUE(worker.ErrorText().isEmpty());
    EXPECT_NE(workerThread, nullptr);
    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(priority, QThread::LowestPriority);
    EXPECT_EQ(seenStep, &step);
    EXPECT_EQ(Lines(context.log), Lines(QStringList({"ShowWait:Reading tables", "HideWait"})));
    // The waiting thread itself shows and hides the wait, because Qt widgets may be used only on
    // the user-interface thread.
    EXPECT_EQ(context.waitThread, QThread::currentThread());
    EXPECT_EQ(context.hideThread, QThread::currentThread());
}

struct WorkerErrorCase {
    const char* name;
    std::function<void()> raise;
    QString text;
};

class WorkerErrorTest : public WorkerTest, public testing::WithParamInterface<WorkerErrorCase> {};

TEST_P(WorkerErrorTest, TheErrorReachesTheWaitingThread)
{
    // An exception that left the thread would end the program, so the worker keeps it and
    // WaitUntilDone returns normally. Done() is true either way; Completed() and Error() tell the
    // caller what happened.
    TDoProc worker(QString(), &context, step, [raise = GetParam().raise](IUIFrame&) { raise(); });
    worker.WaitUntilDone();
    EXPECT_TRUE(worker.Done());
    EXPECT_FALSE(worker.Completed());
    ASSERT_TRUE(worker.Error());
    EXPECT_EQ(worker.ErrorText(), GetParam().text);
    EXPECT_EQ(context.log.last(), "HideWait");
}

// The program's own exceptions and standard ones hand over their message; a thrown int has none,
// so it gets a fixed text.
const WorkerErrorCase kWorkerErrors[] = {
    {"KelvaneError", [] { throw EFileError(QStringLiteral("Cannot read \"tables.lst\"")); },
     QStringLiteral("Cannot read \"tables.lst\"")},
    {"StandardException", [] { throw std::runtime_error("catalogue query failed"); },
     QStringLiteral("catalogue query failed")},
    {"AnythingElse", [] { throw 42; }, QStringLiteral("Unknown error")},
};

INSTANTIATE_TEST_SUITE_P(Errors, WorkerErrorTest, testing::ValuesIn(kWorkerErrors),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(WorkerTest, RethrownErrorKeepsItsType)
{
    TDoProc worker(QString(), nullptr, step,
                   [](IUIFrame&) { throw EFileError(QStringLiteral("Cannot open \"a.VTcfg\"")); });
    worker.WaitUntilDone();
    try {
        // Rethrowing the stored exception keeps its type, so a caller can catch EFileError itself
        // and not just a general error.
        std::rethrow_exception(worker.Error());
        FAIL() << "no error was handed back";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.message(), "Cannot open \"a.VTcfg\"");
    }
}

TEST_F(WorkerTest, RuntimeWrapsTheProcedureEvenWhenItRaises)
{
    for (bool raises : {false, true}) {
        QStringList order;
        std::atomic<QThread*> initThread{nullptr};
        // The first function runs on the worker's thread before the procedure, the second after
        // it, even when the procedure raises. Both refer to this round's variables, so each round
        // installs its own pair.
        SetWorkerThreadRuntime({[&] {
                                    initThread = QThread::currentThread();
                                    order.append("init");
                                },
                                [&] { order.append("release"); }});
        TDoProc worker(QString(), nullptr, step, [&](IUIFrame&) {
            order.append("procedure");
            if (raises)
                throw std::runtime_error("boom");
        });
        worker.WaitUntilDone();
        EXPECT_EQ(Lines(order), Lines(QStringList({"init", "procedure", "release"})))
            << "raises=" << raises;
        EXPECT_NE(initThread.load(), QThread::currentThread());
        EXPECT_EQ(worker.Completed(), !raises);
    }
}

TEST_F(WorkerTest, FailedRuntimeStartSkipsProcedureAndRelease)
{
    bool released = false, ran = false;
    // When the first function fails, there is nothing to release, so the second is skipped along
    // with the procedure. The error comes back like one from the procedure.
    SetWorkerThreadRuntime(
        {[] { throw std::runtime_error("client library missing"); }, [&] { released = true; }});
    TDoProc worker(QString(), nullptr, step, [&](IUIFrame&) { ran = true; });
    worker.WaitUntilDone();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(released);
    EXPECT_FALSE(worker.Completed());
    EXPECT_EQ(worker.ErrorText(), "client library missing");
}

// The waiting loop keeps the event loop alive: a timer of the user-interface thread
// requests the stop, and the worker's loop, which watches the request, ends.
TEST_F(WorkerTest, StopRequestedWhileWaitingEndsTheWorkersLoop)
{
    std::atomic<int> rounds{0};
    bool endedByStop = false;
    TDoProc worker(QString(), &context, step, [&](IUIFrame&) {
        // Ends the loop after 20 s, so that a stop request that never arrives fails the test
        // instead of hanging it.
        QElapsedTimer guard;
        guard.start();
        while (!StopRequested() && guard.elapsed() < 20'000) {
            ++rounds;
            QThread::msleep(1);
        }
        endedByStop = StopRequested();
    });
    // Fires only if this thread handles events while WaitUntilDone waits.
    QTimer::singleShot(50, [] { RequestStop(); });
    worker.WaitUntilDone();
    EXPECT_TRUE(endedByStop);
    EXPECT_TRUE(worker.Completed());
    EXPECT_GT(rounds.load(), 0);
}

TEST_F(WorkerTest, DestroyingTheWorkerWaitsForItsThread)
{
    std::atomic<bool> finished{false};
    {
        // WaitUntilDone is not called, so the destructor has to wait: the procedure still uses
        // finished and step, which belong to the test.
        TDoProc worker(QString(), nullptr, step, [&](IUIFrame&) {
            QThread::msleep(100);
            finished = true;
        });
    }
    EXPECT_TRUE(finished.load());
}

} // namespace
