/*
 * Shows the progress of a run on a text stream, either as one status line redrawn in place or as
 * plain lines. The interface calls store their values in members, and StatusLine builds the
 * visible text from those when redraw asks for it. Messages go through printLine, which erases the
 * status line, writes the text and draws the line again below. Row counts and statuses arrive
 * often and are throttled by time, while messages and the start and end of a run force a redraw.
 * The stream is borrowed and must outlive the object, because the destructor still writes to it.
 */
#include "TerminalShowProcess.h"

#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int kBarWidth = 20;
// The bar takes 27 characters, so even at this width StatusLine has 40 - 1 - 27 - 2 = 10 left for
// text.
constexpr int kMinColumns = 40;
// Erases the terminal line the cursor is on and returns to its start.
const char kClearLine[] = "\r\x1b[K";

// The text on one line: line breaks of multi-line messages become separate lines for
// the printer, trailing blanks go.
QString Trimmed(const QString& text)
{
    QString out = text;
    while (!out.isEmpty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' '))
        out.chop(1);
    return out;
}

} // namespace

TerminalShowProcess::TerminalShowProcess(QTextStream& out, bool interactive, int columns,
                                         Clock clock)
    : m_out(out), m_interactive(interactive), m_columns(std::max(columns, kMinColumns)),
      m_clock(std::move(clock))
{
    m_timer.start();
}

// Leaves the cursor on an empty line, so that later output does not run into the last status.
TerminalShowProcess::~TerminalShowProcess()
{
    clearStatusLine();
    m_out.flush();
}

qint64 TerminalShowProcess::now() const
{
    return m_clock ? m_clock() : m_timer.elapsed();
}

void TerminalShowProcess::clearStatusLine()
{
    if (m_interactive && m_statusLineShown) {
        m_out << kClearLine;
        m_statusLineShown = false;
    }
}

// Skips empty text and a repeat of the last printed text, since the same message can arrive by
// more than one call. Only direct repeats are dropped: A, B, A prints three times.
void TerminalShowProcess::printLine(const QString& text)
{
    const QString line = Trimmed(text);
    if (line.isEmpty() || line == m_lastPrinted)
        return;
    m_lastPrinted = line;
    clearStatusLine();
    const QStringList parts = line.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& part : parts)
        m_out << part << '\n';
    // The redraw must be forced: the status line was just erased, and the throttle could otherwise
    // leave it missing.
    if (m_interactive)
        redraw(true);
    else
        m_out.flush();
}

QString TerminalShowProcess::StatusLine() const
{
    QString rows = QString::number(m_rows);
    if (m_total > 0)
        rows += u'/' + QString::number(m_total);
    QString rate;
    // At least 1 ms, so the division below cannot be by zero. 500 rows in 250 ms give 2000 rows/s.
    const qint64 elapsed = std::max<qint64>(now() - m_itemStarted, 1);
    if (m_rows > 0)
        rate = QStringLiteral("%1 rows/s").arg(qint64(double(m_rows) * 1000.0 / double(elapsed)));

    // A span of at least 1 covers equal bounds. With bounds 0 and 200, position 50 gives 25
    // percent and 5 of the 20 bar cells.
    const int span = std::max(m_high - m_low, 1);
    const int percent = std::clamp((m_position - m_low) * 100 / span, 0, 100);
    const int filled = percent * kBarWidth / 100;
    const QString bar = u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'.') +
                        QStringLiteral("] %1%").arg(percent, 3);

    QStringList parts;
    if (!m_item.isEmpty())
        parts << m_item << rows + QStringLiteral(" rows");
    if (!rate.isEmpty())
        parts << rate;
    if (!m_status.isEmpty())
        parts << m_status;
    QString left = parts.join(QStringLiteral("  "));
    // One column stays free, because a full line may wrap and kClearLine erases only the cursor's
    // line. At 80 columns 50 characters remain; longer text is cut to 49 plus the ellipsis.
    const int room = m_columns - 1 - int(bar.size()) - 2;
    if (left.size() > room)
        left = left.left(std::max(room - 1, 0)) + QChar(0x2026);
    return left.isEmpty() ? bar : left + QStringLiteral("  ") + bar;
}

void TerminalShowProcess::redraw(bool force)
{
    if (!m_interactive)
        return;
    const qint64 time = now();
    if (!force && m_lastRedraw >= 0 && time - m_lastRedraw < kRedrawMilliseconds)
        return;
    m_lastRedraw = time;
    m_out << kClearLine << StatusLine();
    m_out.flush();
    m_statusLineShown = true;
}

// Forgetting the last printed text lets a second run print a message with which the previous one
// ended.
void TerminalShowProcess::BeginProgress(int low, int high)
{
    m_low = low;
    m_high = high;
    m_position = low;
    m_status.clear();
    m_item.clear();
    m_rows = 0;
    m_total = 0;
    m_lastPrinted.clear();
    m_pendingStatus.clear();
    redraw(true);
}

void TerminalShowProcess::Progress(int position, const QString& text)
{
    m_position = position;
    if (!text.isEmpty())
        printLine(text);
    else
        redraw(false);
}

void TerminalShowProcess::Caption(const QString& text)
{
    // A caption is the throttled row report or repeats a message already printed; on a
    // terminal the status line shows the rows instead.
    if (!m_interactive)
        printLine(text);
}

void TerminalShowProcess::Status(const QString& text)
{
    m_status = text;
    if (m_interactive) {
        redraw(false);
        return;
    }
    // The first status prints at once, later ones only after the interval. In between just the
    // newest is kept: of statuses at 0, 1000 and 2000 ms, the first prints and the third waits for
    // EndProgress or is replaced.
    const qint64 time = now();
    if (m_lastStatusLine < 0 || time - m_lastStatusLine >= kPlainStatusMilliseconds) {
        m_lastStatusLine = time;
        m_pendingStatus.clear();
        printLine(text);
    } else {
        m_pendingStatus = text;
    }
}

void TerminalShowProcess::Message(const QString& text)
{
    if (!text.isEmpty()) {
        // A new item starts its own row count.
        m_item.clear();
        m_rows = 0;
        m_total = 0;
    }
    printLine(text);
}

void TerminalShowProcess::Line(const QString& text)
{
    printLine(text);
}

void TerminalShowProcess::EndProgress()
{
    m_position = m_high;
    if (!m_interactive && !m_pendingStatus.isEmpty()) {
        // Copied before clearing, because printLine takes a reference and would otherwise see the
        // emptied member.
        const QString status = m_pendingStatus;
        m_pendingStatus.clear();
        printLine(status);
    }
    m_item.clear();
    redraw(true);
}

void TerminalShowProcess::RowsDone(const QString& item, qint64 rows, qint64 total)
{
    // A row count that falls means the same item has started over, so its clock restarts as for a
    // new name.
    if (item != m_item || rows < m_rows) {
        m_item = item;
        m_itemStarted = now();
    }
    m_rows = rows;
    m_total = total;
    redraw(false);
}

} // namespace kelvane
