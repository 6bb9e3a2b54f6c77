// Progress reporting, the stop request and the worker thread of a wizard step.
//
// IShowProcess is the one abstract progress display. Every part of the program
// reports through the global progress cache (TCancheCurrentShowProcess), which forwards
// each report to the current display, when one is set, and turns per-row and per-step
// counts into an overall percentage with a 3-second throttle on row reports. The current
// display is borrowed: whoever made it (the run step's frame, or the terminal display of
// a headless run) owns it, and destroying it clears the reference. Lower layers obtain a
// display through RequestProgressDisplay, whose factory start-up fills.
//
// TDoProc runs a wizard step's data preparation on a thread of its own while the
// user-interface thread waits in WaitUntilDone, processing window messages.
//
// Threads: the cache and the displays are used on the user-interface thread only. The
// stop request is set on the user-interface thread and read on it and by the worker.
#pragma once

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace kelvane {

class ITitled;
class IUIContext;
class IUIFrame;
class TFrameModule;

// The abstract progress display. Positions are percentages 0 to 100.
class IShowProcess {
public:
    // Clears the current-display reference when it refers to this display.
    virtual ~IShowProcess();

    // A new run starts; the bar covers low .. high.
    virtual void BeginProgress(int low, int high) = 0;
    // Moves the bar to position; adds text to the message lines when it is not empty.
    virtual void Progress(int position, const QString& text) = 0;
    // Sets the caption line.
    virtual void Caption(const QString& text) = 0;
    // Sets the status line.
    virtual void Status(const QString& text) = 0;
    // Sets the caption line and adds text to the message lines when it is not empty.
    virtual void Message(const QString& text) = 0;
    // Adds text to the message lines when it is not empty.
    virtual void Line(const QString& text) = 0;
    // The run ended.
    virtual void EndProgress() = 0;
};

// The current display (borrowed), or none until a display was made.
IShowProcess* CurrentShowProcess();
// Sets the current display; none clears it. The progress cache itself is refused
// (it would forward every report to itself).
void SetCurrentShowProcess(IShowProcess* display);

// The progress cache: forwards reports to the current display and computes the overall
// percentage of a run. Owns nothing; reads the time from its clock (milliseconds of a
// monotonic clock unless a test gives another one). User-interface thread.
class TCancheCurrentShowProcess : public IShowProcess {
public:
    using Clock = std::function<qint64()>;

    // Row reports are passed on at most once per this many milliseconds.
    static constexpr qint64 kThrottleMilliseconds = 3000;

    TCancheCurrentShowProcess();
    explicit TCancheCurrentShowProcess(Clock milliseconds);

    // Forwarded to the current display; nothing happens without one. BeginProgress
    // also restarts the row-report throttle (when a display exists).
    void BeginProgress(int low, int high) override;
    void Progress(int position, const QString& text) override;
    void Caption(const QString& text) override;
    void Status(const QString& text) override;
    void Message(const QString& text) override;
    void Line(const QString& text) override;
    void EndProgress() override;

    // Total += StepShare; StepRowCount := 0.
    void StepDone();
    // Forgets the time of the last row report: the next RowProgress only starts the clock.
    void ResetThrottle();
    // Progress(trunc(Total), text).
    void ShowTotal(const QString& text);
    // Progress(trunc(Total + row / StepRowCount * StepShare), text) when StepRowCount
    // is above 0, else ShowTotal(text).
    void RowPosition(qint64 row, const QString& text);
    // The throttled row report: the first call starts the clock; later calls report
    // (Caption(text), then RowPosition(row, empty text)) only when more than
    // kThrottleMilliseconds have passed since the clock started or last reported.
    void RowProgress(qint64 row, const QString& text);
    // RowProgress with a text that is made only when the report is due: runs call it
    // for every row, and formatting the text costs more than most rows take to copy.
    template <typename MakeText>
    void RowProgressWith(qint64 row, MakeText&& makeText)
    {
        qint64 now = 0;
        if (rowReportDue(now))
            reportRow(row, makeText(), now);
    }

    // True while the throttle clock runs (after a first RowProgress).
    bool ThrottleStarted() const { return m_lastReport.has_value(); }

    double Total = 0;     // percentage completed by finished steps
    double StepShare = 0; // percentage one step is worth: 100 / steps of the run
    int StepRowCount = 0; // rows of the current step when known, else 0

private:
    IShowProcess* display() const;
    // The throttle of RowProgress: starts the clock on the first call; true when a
    // report is due (`now` is then the time it is made at).
    bool rowReportDue(qint64& now);
    void reportRow(qint64 row, const QString& text, qint64 now);

    Clock m_clock;
    std::optional<qint64> m_lastReport; // time of the last throttled report
};

// The one progress cache of the program.
TCancheCurrentShowProcess& CancheCurrentShowProcess();

// The global stop request: false at start-up, set when the program is closing. Loops
// over tables and rows test it after each item.
bool StopRequested();
void RequestStop();
// Only for a new start within one process (tests).
void ClearStopRequest();

// What a progress-display request answers: the display (borrowed; none when no display
// can be made) and, the first time a windowed display is made, the run step showing it.
// The step goes to the caller, who adds it to the step list of its owner.
struct TProgressDisplayAnswer {
    IShowProcess* Display = nullptr;
    std::unique_ptr<IUIFrame> Step;
};

// Makes a display and its run step for a step module: sets the module up with the
// display's frame, wraps it in a step for the step owner object and hands both back.
// The windows fill it with the progress frame; a headless run answers its terminal
// display without a step.
using ProgressDisplayFactory = std::function<TProgressDisplayAnswer(
    ITitled* owner, std::unique_ptr<TFrameModule> module, ITitled* stepOwnerObject)>;

void SetProgressDisplayFactory(ProgressDisplayFactory factory);
// The current display when there is one (no step is made, the module is freed);
// otherwise the factory's answer, whose display becomes the current display. Without a
// factory the answer is empty.
TProgressDisplayAnswer RequestProgressDisplay(ITitled* owner, std::unique_ptr<TFrameModule> module,
                                              ITitled* stepOwnerObject);

// The per-thread set-up of the client libraries that a worker needs before it may
// touch a connection, and its release afterwards. Start-up fills it (the database
// layer); empty functions are skipped.
struct TWorkerThreadRuntime {
    std::function<void()> Init;
    std::function<void()> Release;
};
void SetWorkerThreadRuntime(TWorkerThreadRuntime runtime);

// The worker of a wizard step: runs the procedure with the step on a thread of the
// lowest priority, started at once by the constructor. Borrows the step and the context
// (either outlives the worker); owns its thread and waits for it when destroyed.
// Created, waited for and destroyed on the user-interface thread.
class TDoProc {
public:
    using Procedure = std::function<void(IUIFrame& step)>;

    // Message rounds and pause of one turn of the waiting loop.
    static constexpr int kEventRoundsPerTurn = 101;
    static constexpr unsigned long kSleepMillisecondsPerTurn = 10;

    // Shows the waiting text over the step area (when a context is given), then starts
    // the thread.
    TDoProc(const QString& waitText, IUIContext* context, IUIFrame& step, Procedure procedure);
    TDoProc(const TDoProc&) = delete;
    TDoProc& operator=(const TDoProc&) = delete;
    ~TDoProc();

    // The thread's work is over, also after an error.
    bool Done() const { return m_done.load(std::memory_order_acquire); }
    // The procedure returned without an error (meaningful once Done is true).
    bool Completed() const { return m_completed.load(std::memory_order_acquire); }
    // The error the procedure (or the thread set-up) raised; none otherwise. Read it
    // only after Done.
    std::exception_ptr Error() const;
    // The error's message; empty when there is none.
    QString ErrorText() const;

    // The waiting loop of the user-interface thread: until Done, process pending events
    // kEventRoundsPerTurn times, then sleep kSleepMillisecondsPerTurn. Then hides the
    // waiting text.
    void WaitUntilDone();

private:
    void run();

    Procedure m_procedure;
    IUIFrame& m_step;      // borrowed
    IUIContext* m_context; // borrowed, may be none
    std::atomic<bool> m_completed{false};
    std::atomic<bool> m_done{false};
    std::exception_ptr m_error; // written by the worker before Done, read after
    bool m_waitShown = false;
    std::unique_ptr<QThread> m_thread;
};

// The message of an exception: EKelvaneError's message, what() of another standard
// exception, else a generic text; empty for none.
QString ExceptionMessage(const std::exception_ptr& error);

} // namespace kelvane
