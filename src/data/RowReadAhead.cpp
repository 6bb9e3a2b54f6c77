/*
 * Fetches rows on a reader thread and passes them through a bounded queue to one consumer. The
 * reader takes a recycled or new record, fills it from the source or the fill function and pushes
 * it; Next() takes the whole queue as a batch and hands out its rows without the lock. Finished
 * rows wait in a kept list, then return to the reader for refilling. One mutex guards what both
 * threads touch: the queue, the returned rows and the signalling flags. End and failure travel as
 * queue items, so they arrive after the rows before them.
 */
#include "RowReadAhead.h"

#include "DataAccess_Unit.h"
#include "RowSource.h"

namespace kelvane {

namespace {

// What a stored row holds in memory, roughly: its value bytes and the fields' own size.
qint64 StoredRowBytes(const TReadDataRecord_Hash& row)
{
    qint64 bytes = qint64(sizeof(TReadDataRecord_Hash));
    for (int i = 0; i < row.FieldCount(); ++i)
        bytes += qint64(sizeof(TReadDataField_Hash)) + row.Field(i).ValueSize();
    return bytes;
}

} // namespace

TRowReadAhead::TRowReadAhead(IRowSource& source, IReadDataRecord& live,
                             const TDatasetFieldDefList& layout, int maxRows, qint64 maxBytes)
    : m_source(&source), m_live(&live), m_layout(layout), m_maxRows(qMax(1, maxRows)),
      m_maxBytes(qMax<qint64>(1, maxBytes))
{
    m_reader = std::thread([this] { run(); });
}

TRowReadAhead::TRowReadAhead(TRowFill fill, const TDatasetFieldDefList& layout, int maxRows,
                             qint64 maxBytes)
    : m_fill(std::move(fill)), m_layout(layout), m_maxRows(qMax(1, maxRows)),
      m_maxBytes(qMax<qint64>(1, maxBytes))
{
    m_reader = std::thread([this] { runFill(); });
}

TRowReadAhead::~TRowReadAhead()
{
    {
        // Setting the flag under the lock keeps the reader from missing the wake between testing
        // its condition and going to sleep.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_readerWake.notify_all();
    if (m_reader.joinable())
        m_reader.join();
}

bool TRowReadAhead::push(Item item)
{
    // The limits are tested before the row is added, so a row larger than the byte limit still
    // passes once the queue is empty, and the byte total can exceed the limit by up to one row.
    std::unique_lock lock(m_mutex);
    // A full queue waits for the consumer; an end or a failure is always taken.
    if (item.Kind == ItemKind::Row)
        m_readerWake.wait(lock, [this] {
            return m_stop || (int(m_queue.size()) < m_maxRows && m_queuedBytes < m_maxBytes);
        });
    if (m_stop)
        return false;
    m_queuedBytes += item.Bytes;
    m_queue.push_back(std::move(item));
    // The consumer sets this flag under the same lock before it waits, so skipping the notify
    // while it is clear loses no wake.
    const bool wake = m_consumerWaiting;
    lock.unlock();
    if (wake)
        m_consumerWake.notify_one();
    return true;
}

void TRowReadAhead::run()
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        Item item;
        try {
            if (!m_source->Next()) {
                item.Kind = ItemKind::End;
                push(std::move(item));
                return;
            }
        } catch (...) {
            item.Kind = ItemKind::Failure;
            item.Error = std::current_exception();
            push(std::move(item));
            return;
        }
        try {
            item.Row = freshRow();
            item.Row->AssignFrom(*m_live);
            item.Bytes = StoredRowBytes(*item.Row);
        } catch (...) {
            // The row cannot be kept: the consumer gets the live record, and the source
            // stays on this row until the consumer is done with it.
            Item live;
            live.Kind = ItemKind::Live;
            {
                // This must precede the push: the consumer could finish with the live row at once,
                // and clearing its answer afterwards would leave the reader waiting.
                const std::lock_guard lock(m_mutex);
                m_liveDone = false;
            }
            if (!push(std::move(live)))
                return;
            std::unique_lock lock(m_mutex);
            m_readerWake.wait(lock, [this] { return m_stop || m_liveDone; });
            if (m_stop)
                return;
            continue;
        }
        if (!push(std::move(item)))
            return;
    }
}

void TRowReadAhead::runFill()
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
        }
        Item item;
        try {
            // Taking the record sits inside the try block as well, so a failed allocation reaches
            // the consumer as a Failure item.
            item.Row = freshRow();
            if (!m_fill(*item.Row)) {
                item.Row.reset();
                item.Kind = ItemKind::End;
                push(std::move(item));
                return;
            }
            item.Bytes = StoredRowBytes(*item.Row);
        } catch (...) {
            item.Row.reset();
            item.Kind = ItemKind::Failure;
            item.Error = std::current_exception();
            push(std::move(item));
            return;
        }
        if (!push(std::move(item)))
            return;
    }
}

std::unique_ptr<TReadDataRecord_Hash> TRowReadAhead::freshRow()
{
    // Declared outside the locked block, so surplus rows are freed after the mutex is released.
    std::vector<std::unique_ptr<TReadDataRecord_Hash>> surplus;
    std::unique_ptr<TReadDataRecord_Hash> row;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_handedBack.empty()) {
            row = std::move(m_handedBack.back());
            m_handedBack.pop_back();
        }
        // More than the queue can take is freed (here, on the thread that made it).
        if (int(m_handedBack.size()) > m_maxRows)
            surplus.swap(m_handedBack);
    }
    if (row)
        return row;
    return std::make_unique<TReadDataRecord_Hash>(m_layout);
}

void TRowReadAhead::handBackLocked()
{
    // The oldest rows go first, until both limits hold: with 1025 small rows kept, one is handed
    // back.
    while (!m_kept.empty() &&
           (int(m_kept.size()) > kReadAheadKeptRows || m_keptBytes > kReadAheadKeptBytes)) {
        m_keptBytes -= m_kept.front().second;
        m_handedBack.push_back(std::move(m_kept.front().first));
        m_kept.pop_front();
    }
}

IReadDataRecord* TRowReadAhead::Next()
{
    // The reader sleeps until the live row is released, so this comes before waiting on the queue;
    // otherwise both threads would wait for each other.
    if (m_liveOut) {
        m_liveOut = false;
        {
            const std::lock_guard lock(m_mutex);
            m_liveDone = true;
        }
        m_readerWake.notify_all();
    }
    if (m_current) {
        m_keptBytes += m_currentBytes;
        m_kept.emplace_back(std::move(m_current), m_currentBytes);
    }
    if (m_ended)
        return nullptr;
    if (m_taken.empty()) {
        std::unique_lock lock(m_mutex);
        m_consumerWaiting = true;
        m_consumerWake.wait(lock, [this] { return !m_queue.empty(); });
        m_consumerWaiting = false;
        // Everything queued so far is taken at once: one lock per run of rows.
        m_taken.swap(m_queue);
        // The queue is empty after the swap, so the reader may fill it to the full limits again
        // while the consumer works through the batch.
        m_queuedBytes = 0;
        handBackLocked();
        lock.unlock();
        m_readerWake.notify_all();
    }
    Item item = std::move(m_taken.front());
    m_taken.pop_front();
    switch (item.Kind) {
    case ItemKind::Row:
        m_current = std::move(item.Row);
        m_currentBytes = item.Bytes;
        return m_current.get();
    case ItemKind::Live:
        m_liveOut = true;
        return m_live;
    case ItemKind::End:
        m_ended = true;
        return nullptr;
    case ItemKind::Failure:
        // Set before the rethrow, so calls after a failure return none instead of waiting for a
        // reader that has finished.
        m_ended = true;
        std::rethrow_exception(item.Error);
    }
    return nullptr;
}

} // namespace kelvane
