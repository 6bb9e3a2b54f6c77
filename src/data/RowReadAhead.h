// Reading ahead of the rows of an open row source on a thread of its own.
//
// TRowReadAhead moves a row source forward and copies each row from the live record
// into a stored record (TReadDataRecord_Hash on the given layout) on its reader
// thread, a bounded number of rows ahead of the consumer. The consumer takes the rows
// in their order with Next(), on its own thread, and does everything else there as
// before (callbacks, writes, error entries, commits): only the fetching and decoding
// of source rows overlaps with the consumer's work.
//
// - A failure of the source's Next() is raised by the consumer's Next() at the place
//   of that row: after every row before it was taken.
// - A row that cannot be copied into a stored record is handed to the consumer as the
//   live record itself; the reader waits until the consumer asks for the next row, so
//   the live record shows that row while the consumer uses it.
// - Rows the consumer is done with go back to the reader, which fills them again (or
//   frees them): the memory of a row is allocated and freed on the reader's thread,
//   so the two threads do not contend for the allocator. A few are kept back a while,
//   because a consumer may hold copies that share a row's texts (a writer's batch).
// - Destroying the object stops the reader (it finishes at most the row it is
//   fetching) and joins it; the source stays where the reader left it.
//
// Borrows the source, the live record (a view of the source's current row) and the
// layout; all three must outlive this object, and nothing else may use the source or
// the live record while it exists, except the live record handed out by Next().
//
// Made with a fill function instead of a source, the reader decodes each row straight
// into a stored record of the layout (a record file of a dump): the function fills the
// record it is given, or returns false after the last row; what it raises is met as a
// failing fetch. It runs on the reader's thread, and what it reads must not be used by
// anything else while this object exists.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane {

class IReadDataRecord;
class IRowSource;
class TDatasetFieldDefList;
class TReadDataRecord_Hash;

// Rows and value bytes the reader may hold ahead of the consumer.
inline constexpr int kReadAheadRows = 512;
inline constexpr qint64 kReadAheadBytes = qint64(8) * 1024 * 1024;
// Rows and value bytes the consumer keeps back before handing rows back.
inline constexpr int kReadAheadKeptRows = 1024;
inline constexpr qint64 kReadAheadKeptBytes = qint64(8) * 1024 * 1024;

// Fills the stored record with the next row; false after the last one.
using TRowFill = std::function<bool(TReadDataRecord_Hash& row)>;

class TRowReadAhead {
public:
    // Starts the reader at once: it moves the source to its first row.
    TRowReadAhead(IRowSource& source, IReadDataRecord& live, const TDatasetFieldDefList& layout,
                  int maxRows = kReadAheadRows, qint64 maxBytes = kReadAheadBytes);
    TRowReadAhead(TRowFill fill, const TDatasetFieldDefList& layout, int maxRows = kReadAheadRows,
                  qint64 maxBytes = kReadAheadBytes);
    TRowReadAhead(const TRowReadAhead&) = delete;
    TRowReadAhead& operator=(const TRowReadAhead&) = delete;
    ~TRowReadAhead();

    // The next row, or none after the last one; raises what the source's Next() raised
    // for that row. The record stays valid until the next call or the destruction.
    IReadDataRecord* Next();

private:
    enum class ItemKind : quint8 { Row, Live, End, Failure };
    struct Item {
        ItemKind Kind = ItemKind::Row;
        std::unique_ptr<TReadDataRecord_Hash> Row;
        std::exception_ptr Error;
        qint64 Bytes = 0;
    };

    void run();
    void runFill();
    // Queues an item; false when the reader is to stop.
    bool push(Item item);
    // A row to fill: one handed back, or a new one.
    std::unique_ptr<TReadDataRecord_Hash> freshRow();
    // Hands back the rows kept beyond the limits (the consumer holds m_mutex).
    void handBackLocked();

    // Either the source and its live record, or the fill function.
    IRowSource* m_source = nullptr;
    IReadDataRecord* m_live = nullptr;
    TRowFill m_fill;
    const TDatasetFieldDefList& m_layout;
    const int m_maxRows;
    const qint64 m_maxBytes;

    std::mutex m_mutex;
    std::condition_variable m_readerWake;   // room in the queue, live row done, stop
    std::condition_variable m_consumerWake; // an item was queued
    std::deque<Item> m_queue;               // guarded by m_mutex
    qint64 m_queuedBytes = 0;               // guarded by m_mutex
    bool m_stop = false;                    // guarded by m_mutex
    bool m_liveDone = false;                // guarded by m_mutex
    bool m_consumerWaiting = false;         // guarded by m_mutex
    std::vector<std::unique_ptr<TReadDataRecord_Hash>> m_handedBack; // guarded by m_mutex

    // The consumer's side (its thread only).
    std::deque<Item> m_taken;
    std::unique_ptr<TReadDataRecord_Hash> m_current;
    qint64 m_currentBytes = 0;
    std::deque<std::pair<std::unique_ptr<TReadDataRecord_Hash>, qint64>> m_kept;
    qint64 m_keptBytes = 0;
    bool m_liveOut = false;
    bool m_ended = false;

    std::thread m_reader; // last: started when everything above is set up
};

} // namespace kelvane
