/*
 * Carries progress reports to whichever display is current, holds the stop flag, and runs step
 * preparation on a worker thread. Reports enter through the progress cache, which works out
 * percentages from Total, StepShare and StepRowCount, limits the rate of row reports and forwards
 * to the display held in a global pointer. RequestProgressDisplay fills that pointer through the
 * factory when it is empty, and a display's destructor clears it. TDoProc starts its thread in the
 * constructor; WaitUntilDone keeps the interface responsive until the worker sets its done flag,
 * after which the caller reads Completed and Error.
 */
#include "ShowProcess.h"

#include "UIFramework.h"
#include "foundation/Exceptions.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cmath>
#include <limits>

namespace kelvane {

namespace {

IShowProcess* g_currentDisplay = nullptr;
std::atomic<bool> g_stopRequest{false};
ProgressDisplayFactory g_displayFactory;
// Read by the worker without a lock, so it must be set before a TDoProc is created and left alone
// while one runs.
TWorkerThreadRuntime g_workerRuntime;

// A steady clock, so changing the system time neither stalls nor hastens the row reports.
qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// trunc() of a percentage, kept inside the int range so that a stale row count or a
// zero step count cannot make the conversion undefined.
int truncatedPosition(double value)
{
    // With an infinite StepShare (100 / 0 steps), row 0 gives 0 * infinity, which is not a number
    // and is shown as 0.
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    // The limits are compared as doubles before the cast, which also catches infinity.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace

IShowProcess::~IShowProcess()
{
    // A display freed with its frame must not stay behind as the target of reports.
    if (g_currentDisplay == this)
        g_currentDisplay = nullptr;
}

IShowProcess* CurrentShowProcess()
{
    return g_currentDisplay;
}

void SetCurrentShowProcess(IShowProcess* display)
{
    // The cast of a null pointer is null, so passing none goes on to clear the display. A refused
    // cache leaves the previous display in place.
    if (dynamic_cast<TCancheCurrentShowProcess*>(display))
        return;
    g_currentDisplay = display;
}

// ---- progress cache

TCancheCurrentShowProcess::TCancheCurrentShowProcess() : m_clock(steadyMilliseconds) {}

TCancheCurrentShowProcess::TCancheCurrentShowProcess(Clock milliseconds)
    : m_clock(milliseconds ? std::move(milliseconds) : Clock(steadyMilliseconds))
{
}

IShowProcess* TCancheCurrentShowProcess::display() const
{
    IShowProcess* current = CurrentShowProcess();
    return current == this ? nullptr : current;
}

// Total, StepShare and StepRowCount are not reset here; a caller starting a new run must set them
// itself.
void TCancheCurrentShowProcess::BeginProgress(int low, int high)
{
    if (IShowProcess* d = display()) {
        m_lastReport.reset();
        d->BeginProgress(low, high);
    }
}

void TCancheCurrentShowProcess::Progress(int position, const QString& text)
{
    if (IShowProcess* d = display())
        d->Progress(position, text);
}

void TCancheCurrentShowProcess::Caption(const QString& text)
{
    if (IShowProcess* d = display())
        d->Caption(text);
}

void TCancheCurrentShowProcess::Status(const QString& text)
{
    if (IShowProcess* d = display())
        d->Status(text);
}

void TCancheCurrentShowProcess::Message(const QString& text)
{
    if (IShowProcess* d = display())
        d->Message(text);
}

void TCancheCurrentShowProcess::Line(const QString& text)
{
    if (IShowProcess* d = display())
        d->Line(text);
}

void TCancheCurrentShowProcess::EndProgress()
{
    if (IShowProcess* d = display())
        d->EndProgress();
}

// With four steps StepShare is 25, so Total goes 0, 25, 50 and so on. The zeroed row count makes
// RowPosition show the plain total until the next step's count is set.
void TCancheCurrentShowProcess::StepDone()
{
    Total += StepShare;
    StepRowCount = 0;
}

void TCancheCurrentShowProcess::ResetThrottle()
{
    m_lastReport.reset();
}

void TCancheCurrentShowProcess::ShowTotal(const QString& text)
{
    Progress(truncatedPosition(Total), text);
}

void TCancheCurrentShowProcess::RowPosition(qint64 row, const QString& text)
{
    // The division is done in doubles, as whole numbers would give 0 until the last row. Total 50,
    // share 25 and row 50 of 200 give 56.25, shown as 56. A row above the count goes past the
    // step's share.
    if (StepRowCount > 0)
        Progress(truncatedPosition(Total + double(row) / double(StepRowCount) * StepShare), text);
    else
        ShowTotal(text);
}

void TCancheCurrentShowProcess::RowProgress(qint64 row, const QString& text)
{
    qint64 now = 0;
    if (rowReportDue(now))
        reportRow(row, text, now);
}

// A due report does not restart the clock here; reportRow does that with the same time. Started at
// 1000, the clock refuses 4000 (exactly 3000 passed) and allows 4001.
bool TCancheCurrentShowProcess::rowReportDue(qint64& now)
{
    now = m_clock();
    if (!m_lastReport) {
        m_lastReport = now;
        return false;
    }
    return now - *m_lastReport > kThrottleMilliseconds;
}

void TCancheCurrentShowProcess::reportRow(qint64 row, const QString& text, qint64 now)
{
    Caption(text);
    // The text has already gone to the caption; the empty text keeps row reports from filling the
    // message lines.
    RowPosition(row, QString());
    m_lastReport = now;
}

TCancheCurrentShowProcess& CancheCurrentShowProcess()
{
    static TCancheCurrentShowProcess cache;
    return cache;
}

// ---- stop request

bool StopRequested()
{
    return g_stopRequest.load(std::memory_order_acquire);
}

void RequestStop()
{
    // The flag stays set until ClearStopRequest, so a worker started later sees it too.
    g_stopRequest.store(true, std::memory_order_release);
}

void ClearStopRequest()
{
    g_stopRequest.store(false, std::memory_order_release);
}

// ---- display factory

void SetProgressDisplayFactory(ProgressDisplayFactory factory)
{
    g_displayFactory = std::move(factory);
}

TProgressDisplayAnswer RequestProgressDisplay(ITitled* owner, std::unique_ptr<TFrameModule> module,
                                              ITitled* stepOwnerObject)
{
    TProgressDisplayAnswer answer;
    if (IShowProcess* current = CurrentShowProcess()) {
        answer.Display = current;
        return answer;
    }
    if (!g_displayFactory)
        return answer;
    // The module now belongs to the factory, and the caller receives ownership of the answer's
    // step. An answer without a display leaves none current, so the next request asks the factory
    // again.
    answer = g_displayFactory(owner, std::move(module), stepOwnerObject);
    if (answer.Display)
        SetCurrentShowProcess(answer.Display);
    return answer;
}

// ---- worker

void SetWorkerThreadRuntime(TWorkerThreadRuntime runtime)
{
    g_workerRuntime = std::move(runtime);
}

QString ExceptionMessage(const std::exception_ptr& error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const EKelvaneError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

TDoProc::TDoProc(const QString& waitText, IUIContext* context, IUIFrame& step, Procedure procedure)
    : m_procedure(std::move(procedure)), m_step(step), m_context(context)
{
    if (m_context) {
        m_context->ShowWait(waitText);
        m_waitShown = true;
    }
    // Created after the other members are set, because run() uses them as soon as the thread
    // starts.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("StepPreparation"));
    m_thread->start(QThread::LowestPriority);
    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        // The system refused a new thread: the work is over without having run.
        m_error = std::make_exception_ptr(
            EKelvaneError(QStringLiteral("The preparation thread could not be started")));
        // Lets WaitUntilDone leave its loop at once and makes the error readable through Error().
        m_done.store(true, std::memory_order_release);
    }
}

TDoProc::~TDoProc()
{
    // The procedure borrows the step and its module: the thread must be over before
    // either can go.
    m_thread->wait();
    if (m_waitShown) {
        try {
            m_context->HideWait();
        } catch (...) {
            // A destructor must not throw; the waiting text goes with its window.
        }
    }
}

void TDoProc::run()
{
    // The runtime is started before the procedure and released after it, also when the
    // procedure raised; a failed start skips both the procedure and the release.
    bool runtimeStarted = false;
    try {
        if (g_workerRuntime.Init)
            g_workerRuntime.Init();
        runtimeStarted = true;
        m_completed.store(false, std::memory_order_release);
        if (m_procedure)
            m_procedure(m_step);
        // Set before the release below, so a failing Release can leave Completed true with an
        // error stored; check both. An empty procedure also counts as completed.
        m_completed.store(true, std::memory_order_release);
    } catch (...) {
        // An exception must not leave the thread function, as that would end the program; it is
        // kept for the waiting thread.
        m_error = std::current_exception();
    }
    if (runtimeStarted && g_workerRuntime.Release) {
        try {
            g_workerRuntime.Release();
        } catch (...) {
            // The first error wins, so a failed release does not hide why the procedure failed.
            if (!m_error)
                m_error = std::current_exception();
        }
    }
    // Must stay the last write: its release order, paired with the acquire in Done(), makes
    // m_error visible to the reader.
    m_done.store(true, std::memory_order_release);
}

std::exception_ptr TDoProc::Error() const
{
    // Before Done the worker may still be writing m_error, so none is returned instead of reading
    // it.
    return Done() ? m_error : std::exception_ptr();
}

QString TDoProc::ErrorText() const
{
    return ExceptionMessage(Error());
}

// Event handlers run inside this call, so user actions can re-enter the program while it waits. A
// worker error is not thrown here; the caller has to ask for it.
void TDoProc::WaitUntilDone()
{
    while (!Done()) {
        if (QCoreApplication::instance()) {
            for (int i = 0; i < kEventRoundsPerTurn; ++i)
                QCoreApplication::processEvents();
        }
        QThread::msleep(kSleepMillisecondsPerTurn);
    }
    // The thread may still be returning from run(); joining here keeps the destructor
    // from blocking later and makes every write of the worker visible.
    m_thread->wait();
    if (m_waitShown) {
        // Cleared before HideWait, so the destructor does not hide the text a second time, even if
        // this call throws.
        m_waitShown = false;
        m_context->HideWait();
    }
}

} // namespace kelvane
