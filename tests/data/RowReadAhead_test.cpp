// Reading rows ahead on a second thread: the rows arrive in order as stored copies, a
// failing fetch is met after the rows before it, a row that cannot be copied comes as
// the live record showing that row, the reader stays a bounded number of rows ahead,
// and an early end stops it. Made with a fill function, the reader decodes a stream of
// stored records straight into the rows it hands over, and a cut stream is met after
// the complete rows before the cut.
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/RowReadAhead.h"
#include "data/RowSource.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace kelvane;

namespace {

// Rows computed from their number: id (integer), name (text "row <n>"), and a score
// (integer) that is the text "bad" in the rows listed as bad. Fetching row
// `failAt` (1-based) raises.
class CountedRows : public IRowSource {
public:
    CountedRows(int rows, int failAt = 0, std::vector<int> bad = {})
        : m_rows(rows), m_failAt(failAt), m_bad(std::move(bad))
    {
        m_columns.resize(3);
        m_columns[0].Name = QStringLiteral("id");
        m_columns[0].DataType = TFieldType::ftInteger;
        m_columns[1].Name = QStringLiteral("name");
        m_columns[1].DataType = TFieldType::ftWideString;
        m_columns[2].Name = QStringLiteral("score");
        m_columns[2].DataType = TFieldType::ftInteger;
    }
    bool IsOpen() const override { return true; }
    int ColumnCount() const override { return int(m_columns.size()); }
    const TRowColumn& Column(int index) const override { return m_columns.at(size_t(index)); }
    bool Next() override
    {
        if (m_current >= m_rows)
            return false;
        ++m_current;
        fetched.store(m_current);
        if (m_current == m_failAt)
            throw EKelvaneError(QStringLiteral("Lost the source at row %1").arg(m_current));
        return m_current <= m_rows;
    }
    bool IsNull(int) const override { return false; }
    QVariant Value(int column) const override
    {
        switch (column) {
        case 0:
            return QVariant(qint64(m_current));
        case 1:
            return QVariant(QStringLiteral("row %1").arg(m_current));
        default:
            for (int row : m_bad)
                if (row == m_current)
                    return QVariant(QStringLiteral("bad"));
            return QVariant(qint64(m_current * 10));
        }
    }

    std::atomic<int> fetched{0};

private:
    std::vector<TRowColumn> m_columns;
    int m_rows;
    int m_failAt;
    std::vector<int> m_bad;
    int m_current = 0;
};

struct Reading {
    explicit Reading(int rows, int failAt = 0, std::vector<int> bad = {})
    {
        auto owned = std::make_unique<CountedRows>(rows, failAt, std::move(bad));
        source = owned.get();
        layout.FillFromQuery(*source);
        live = std::make_unique<TReadDataRecord_DataSet>(std::move(owned), nullptr);
    }
    CountedRows* source = nullptr;
    TDatasetFieldDefList layout;
    std::unique_ptr<TReadDataRecord_DataSet> live;
};

} // namespace

TEST(RowReadAhead, GivesEveryRowInOrderAsAStoredCopy)
{
    Reading reading(2000);
    TRowReadAhead ahead(*reading.source, *reading.live, reading.layout, 16);
    for (int row = 1; row <= 2000; ++row) {
        IReadDataRecord* record = ahead.Next();
        ASSERT_NE(record, nullptr) << "row " << row;
        ASSERT_NE(dynamic_cast<TReadDataRecord_Hash*>(record), nullptr) << "row " << row;
        ASSERT_EQ(record->Fields(0)->AsInteger(), row);
        ASSERT_EQ(record->Fields(1)->AsString(), QStringLiteral("row %1").arg(row));
        ASSERT_EQ(record->FieldByName(QStringLiteral("score"))->AsInteger(), row * 10);
    }
    EXPECT_EQ(ahead.Next(), nullptr);
    EXPECT_EQ(ahead.Next(), nullptr);
}

TEST(RowReadAhead, RaisesAFailingFetchAfterTheRowsBeforeIt)
{
    Reading reading(1000, 301);
    TRowReadAhead ahead(*reading.source, *reading.live, reading.layout, 8);
    for (int row = 1; row <= 300; ++row) {
        IReadDataRecord* record = ahead.Next();
        ASSERT_NE(record, nullptr) << "row " << row;
        ASSERT_EQ(record->Fields(0)->AsInteger(), row);
    }
    try {
        ahead.Next();
        FAIL() << "the fetch of row 301 failed";
    } catch (const EKelvaneError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Lost the source at row 301"));
    }
    EXPECT_EQ(ahead.Next(), nullptr);
    EXPECT_EQ(reading.source->fetched.load(), 301);
}

TEST(RowReadAhead, HandsARowThatCannotBeCopiedAsTheLiveRecordOnThatRow)
{
    Reading reading(50, 0, {7, 8, 40});
    TRowReadAhead ahead(*reading.source, *reading.live, reading.layout, 4);
    std::vector<int> liveRows;
    for (int row = 1; row <= 50; ++row) {
        IReadDataRecord* record = ahead.Next();
        ASSERT_NE(record, nullptr) << "row " << row;
        // Whatever form the row comes in, it shows that row.
        ASSERT_EQ(record->Fields(0)->AsInteger(), row);
        ASSERT_EQ(record->Fields(1)->AsString(), QStringLiteral("row %1").arg(row));
        if (record == reading.live.get()) {
            liveRows.push_back(row);
            EXPECT_EQ(reading.source->Value(2).toString(), QStringLiteral("bad"));
            EXPECT_THROW(record->Fields(2)->AsInteger(), std::exception);
            // The reader waits on this row while the live record is out.
            EXPECT_EQ(reading.source->fetched.load(), row);
        } else {
            EXPECT_EQ(record->Fields(2)->AsInteger(), row * 10);
        }
    }
    EXPECT_EQ(liveRows, (std::vector<int>{7, 8, 40}));
    EXPECT_EQ(ahead.Next(), nullptr);
}

TEST(RowReadAhead, StaysABoundedNumberOfRowsAheadAndStopsWhenDestroyedEarly)
{
    constexpr int kAhead = 8;
    Reading reading(1000000);
    {
        TRowReadAhead ahead(*reading.source, *reading.live, reading.layout, kAhead);
        for (int row = 1; row <= 100; ++row) {
            IReadDataRecord* record = ahead.Next();
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->Fields(0)->AsInteger(), row);
            // Taken, queued, and the one being fetched: never more.
            ASSERT_LE(reading.source->fetched.load(), row + 2 * kAhead + 1) << "row " << row;
        }
    }
    // The reader stopped near where the consumer left off, not at the end.
    EXPECT_LE(reading.source->fetched.load(), 100 + 2 * kAhead + 1);
}

namespace {

// A list of `rows` stored records of the counted rows' layout, as a record file holds
// them: list begin, the records, list end.
QByteArray StoredRowList(Reading& reading, int rows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        StreamWriter writer(buffer);
        writer.writeListBegin();
        TReadDataRecord_Hash row(reading.layout);
        for (int i = 0; i < rows; ++i) {
            EXPECT_TRUE(reading.source->Next());
            row.AssignFrom(*reading.live);
            row.saveToStream(writer);
        }
        writer.writeListEnd();
        writer.flush();
    }
    return buffer.data();
}

// Fills the rows from a stream as the dump import does.
TRowFill StreamFill(StreamReader& reader, std::atomic<int>& filled)
{
    return [&reader, &filled, begun = false](TReadDataRecord_Hash& row) mutable {
        if (!begun) {
            reader.readListBegin();
            begun = true;
        }
        if (reader.endOfList())
            return false;
        row.loadFromStream(reader, false);
        filled.fetch_add(1);
        return true;
    };
}

} // namespace

TEST(RowReadAhead, FillDecodesAStreamOfStoredRecordsInOrderAndMeetsACutAfterTheWholeRows)
{
    struct Case {
        const char* name;
        int rows;
        qsizetype cut; // bytes cut off the end of the list; 0: whole
        int whole;     // rows before the cut
    };
    Reading reading(3000);
    const QByteArray list = StoredRowList(reading, 3000);
    // A stored row of this layout takes well over 10 bytes: cutting 10 bytes breaks
    // the last row, cutting only the list end loses no row.
    const Case cases[] = {
        {"whole list", 3000, 0, 3000},
        {"list end cut off", 3000, 1, 3000},
        {"last row cut", 3000, 10, 2999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = list.left(list.size() - c.cut);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        StreamReader reader(buffer);
        std::atomic<int> filled{0};
        TRowReadAhead ahead(StreamFill(reader, filled), reading.layout, 16);
        int taken = 0;
        bool failed = false;
        try {
            while (IReadDataRecord* record = ahead.Next()) {
                ++taken;
                ASSERT_NE(dynamic_cast<TReadDataRecord_Hash*>(record), nullptr);
                ASSERT_EQ(record->Fields(0)->AsInteger(), taken);
                ASSERT_EQ(record->Fields(1)->AsString(), QStringLiteral("row %1").arg(taken));
                ASSERT_EQ(record->Fields(2)->AsInteger(), taken * 10);
            }
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(taken, c.whole);
        EXPECT_EQ(failed, c.cut != 0);
        // After the end or the failure no more rows come.
        EXPECT_EQ(ahead.Next(), nullptr);
    }
}

TEST(RowReadAhead, FillStaysABoundedNumberOfRowsAheadAndStopsWhenDestroyedEarly)
{
    constexpr int kAhead = 8;
    Reading reading(20000);
    QByteArray bytes = StoredRowList(reading, 20000);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StreamReader reader(buffer);
    std::atomic<int> filled{0};
    {
        TRowReadAhead ahead(StreamFill(reader, filled), reading.layout, kAhead);
        for (int row = 1; row <= 100; ++row) {
            IReadDataRecord* record = ahead.Next();
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->Fields(0)->AsInteger(), row);
            ASSERT_LE(filled.load(), row + 2 * kAhead + 1) << "row " << row;
        }
    }
    EXPECT_LE(filled.load(), 100 + 2 * kAhead + 1);
}
