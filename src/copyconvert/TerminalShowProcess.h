// The progress display of a headless run. On a terminal it keeps one status line at the
// bottom, redrawn in place at most a few times per second: the item (table) being
// copied, the rows done (of the total when known), the rows per second and a bar of the
// run's percentage; message lines are printed above it. On anything else (a pipe, a
// file, a CI log) it prints plain message lines only: the messages, and the throttled
// row reports and the error status as lines of their own.
//
// It owns nothing; it writes to the stream it borrows (standard output in the program)
// and reads the time from its clock. Made and used on the main thread of the run.
#pragma once

#include "CopyConvert_Unit.h"

#include "framework/ShowProcess.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class QTextStream;

namespace kelvane {

class TerminalShowProcess : public IShowProcess, public ILiveRowDisplay {
public:
    using Clock = std::function<qint64()>; // milliseconds of a monotonic clock

    // The status line is redrawn at most this often.
    static constexpr qint64 kRedrawMilliseconds = 250;
    // Without a terminal, the error status is repeated at most this often.
    static constexpr qint64 kPlainStatusMilliseconds = 3000;

    // `interactive`: draw the status line (a terminal) or print plain lines. `columns`
    // is the terminal width the status line must fit.
    TerminalShowProcess(QTextStream& out, bool interactive, int columns = 80,
                        Clock clock = Clock());
    ~TerminalShowProcess() override;

    void BeginProgress(int low, int high) override;
    void Progress(int position, const QString& text) override;
    void Caption(const QString& text) override;
    void Status(const QString& text) override;
    void Message(const QString& text) override;
    void Line(const QString& text) override;
    void EndProgress() override;

    void RowsDone(const QString& item, qint64 rows, qint64 total) override;

    // What the status line shows now (without terminal control characters).
    QString StatusLine() const;
    int Position() const { return m_position; }

private:
    qint64 now() const;
    void printLine(const QString& text);
    void redraw(bool force);
    void clearStatusLine();

    QTextStream& m_out;
    bool m_interactive;
    int m_columns;
    Clock m_clock;
    QElapsedTimer m_timer;

    int m_low = 0;
    int m_high = 100;
    int m_position = 0;
    QString m_status;
    QString m_item;
    qint64 m_rows = 0;
    qint64 m_total = 0;
    qint64 m_itemStarted = 0;  // time the current item's first row came
    qint64 m_lastRedraw = -1;  // time of the last status-line draw, -1 none
    qint64 m_lastStatusLine = -1;
    bool m_statusLineShown = false;
    QString m_lastPrinted;
    QString m_pendingStatus; // plain mode: a status not printed yet
};

} // namespace kelvane
