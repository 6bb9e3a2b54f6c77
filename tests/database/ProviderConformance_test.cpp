// The provider conformance suite: the same cases for every registered target (a real
// server or file per provider). Each case creates uniquely named tables and drops them.
#include "ConformanceTarget.h"

#include "database/pack/Pack.h"
#include "foundation/Exceptions.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace kelvane::test {
namespace {

using pack::ArrayResult;
using pack::Connection;
using pack::ConnectionSettings;
using pack::DBError;
using pack::NativeQuery;
using pack::Restrictions;
using pack::Statement;
using pack::TParam;
using pack::TParams;

// GoogleTest prints std::string as readable text in failure messages, so the cases pass QStrings
// through here before comparing or streaming them.
std::string Text(const QString& text)
{
    return text.toStdString();
}

// Renders a value as "type(content)" for SameValue's failure message. Byte arrays are cut to 40
// bytes in hex and texts to 80 characters, so a failing multi-megabyte value does not flood the
// log.
QString Describe(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("<invalid>");
    QString shown = value.typeId() == QMetaType::QByteArray
                        ? QString::fromLatin1(value.toByteArray().left(40).toHex())
                        : value.toString().left(80);
    // Date and time are written out to the millisecond without a time zone, which is exactly what
    // SameValue compares for this type.
    if (value.typeId() == QMetaType::QDateTime)
        shown = value.toDateTime().date().toString(Qt::ISODate) + u' '
                + value.toDateTime().time().toString(u"hh:mm:ss.zzz");
    // Seventeen significant digits tell any two different doubles apart: 0.1 + 0.2 shows as
    // 0.30000000000000004 and 0.3 as 0.29999999999999999.
    if (value.typeId() == QMetaType::Double)
        shown = QString::number(value.toDouble(), 'g', 17);
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(value.typeName()), shown);
}

// Covers both signed and unsigned widths. SameValue shuts out ULongLong itself where it expects a
// signed value; UInt may stay, since its range fits in a qint64.
bool IsIntegerType(int typeId)
{
    return typeId == QMetaType::LongLong || typeId == QMetaType::Int
           || typeId == QMetaType::ULongLong || typeId == QMetaType::UInt;
}

// Equal value and equal form (the form IRowSource prescribes for the type).
testing::AssertionResult SameValue(const QVariant& actual, const QVariant& expected)
{
    bool same = false;
    // An invalid expected value stands for NULL. An invalid variant and a typed null variant both
    // satisfy it.
    if (!expected.isValid()) {
        same = !actual.isValid() || actual.isNull();
    } else {
        switch (expected.typeId()) {
        // Date and time are compared separately because comparing two QDateTimes compares moments:
        // 10:00 local and 10:00 UTC are the same stored value here, though not the same moment.
        case QMetaType::QDateTime:
            same = actual.typeId() == QMetaType::QDateTime
                   && actual.toDateTime().date() == expected.toDateTime().date()
                   && actual.toDateTime().time() == expected.toDateTime().time();
            break;
        case QMetaType::Double: {
            const double a = actual.toDouble();
            const double e = expected.toDouble();
            // Comparing the bits is stricter than ==: it separates -0.0 from 0.0, and it accepts a
            // NaN that came back with the same bits, which == would refuse.
            same = actual.typeId() == QMetaType::Double && std::memcmp(&a, &e, sizeof a) == 0;
            break;
        }
        case QMetaType::LongLong:
        case QMetaType::Int:
            // The width of a signed integer is left open, so an Int 5 matches a LongLong 5.
            // ULongLong is refused because converting it to signed could wrap:
            // 18446744073709551615 would read as -1.
            same = IsIntegerType(actual.typeId()) && actual.typeId() != QMetaType::ULongLong
                   && actual.toLongLong() == expected.toLongLong();
            break;
        // An expected unsigned 64-bit value must come back as ULongLong, since a signed variant
        // cannot hold the upper half of that range.
        case QMetaType::ULongLong:
            same = actual.typeId() == QMetaType::ULongLong
                   && actual.toULongLong() == expected.toULongLong();
            break;
        // For the remaining types the variant's type has to agree too, so text delivered as a byte
        // array is a mismatch even if the characters are equal.
        default:
            same = actual.typeId() == expected.typeId() && actual == expected;
            break;
        }
    }
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "read " << Text(Describe(actual)) << ", expected "
                                       << Text(Describe(expected));
}

// Figures in kB; -1 means the figure could not be read, which the memory test tells apart by
// requiring a resident size above 0.
struct MemoryUse {
    qint64 rssKb = -1;
    qint64 peakKb = -1;
};

MemoryUse ReadMemoryUse()
{
    MemoryUse use;
    QFile status(QStringLiteral("/proc/self/status"));
    // Without a readable /proc both figures stay at -1.
    if (!status.open(QIODevice::ReadOnly))
        return use;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Both labels, "VmRSS:" and "VmHWM:", are six characters long, so mid(6) leaves the padded
        // number and its unit. From "VmRSS:   12345 kB" the trimmed rest is "12345 kB", and its
        // first word gives 12345.
        auto value = [&line]() { return line.mid(6).trimmed().split(' ').value(0).toLongLong(); };
        if (line.startsWith("VmRSS:"))
            use.rssKb = value();
        else if (line.startsWith("VmHWM:"))
            use.peakKb = value();
    }
    return use;
}

// Writing 5 to clear_refs resets the peak (VmHWM) to the current resident size.
bool ResetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

// Shown by GoogleTest for a failing case of the suite.
void PrintTo(const ConformanceTarget& target, std::ostream* out)
{
    *out << target.name.toStdString();
}

namespace {

// GoogleTest builds a new fixture for each case and target, so connection and table list are not
// shared between cases. SetUp opens m_connection, createTable fills m_tables, and TearDown drops
// what is listed there.
class ProviderConformance : public testing::TestWithParam<ConformanceTarget> {
protected:
    void SetUp() override
    {
        QString reason;
        m_settings = GetParam().settings(reason);
        // A target that gives no settings skips its cases and shows its reason. GoogleTest then
        // leaves out the test body but still calls TearDown.
        if (!m_settings)
            GTEST_SKIP() << Text(reason);
        m_connection.Settings() = *m_settings;
        // A failed connection is a fatal failure in SetUp, so the test body does not run on a
        // closed connection.
        ASSERT_NO_THROW(m_connection.Open());
    }

    void TearDown() override
    {
        // This return also covers a skipped SetUp: m_settings is empty then and must not be
        // dereferenced below.
        if (m_tables.empty())
            return;
        // Dropping runs on a connection of its own, because a failed case can leave m_connection
        // inside a transaction or with a result still open.
        Connection cleanup;
        cleanup.Settings() = *m_settings;
        try {
            // A cleanup that cannot connect leaves the tables behind and does not change the
            // case's result.
            cleanup.Open();
        } catch (const DBError&) {
            return;
        }
        // Tables go in reverse order of creation, so one that refers to an earlier table is
        // dropped before it.
        for (auto it = m_tables.rbegin(); it != m_tables.rend(); ++it) {
            // The try block is inside the loop, so one failing DROP does not keep the remaining
            // tables from being dropped.
            try {
                Statement drop(cleanup);
                drop.SetSQL(QStringLiteral("DROP TABLE %1").arg(quoted(*it)));
                drop.Execute();
            } catch (const EKelvaneError&) {
            }
        }
    }

    const ConformanceTarget& target() const { return GetParam(); }

    // Wraps an identifier in the target's quote and doubles that quote inside it: with a double
    // quote, a"b becomes "a""b". Names of tables and indexes must pass through here before they
    // enter an SQL text.
    QString quoted(const QString& name) const
    {
        const QString& quote = target().quote;
        QString inner = name;
        inner.replace(quote, quote + quote);
        return quote + inner + quote;
    }

    // Creates "<unique name> (<columns>)" and remembers it for dropping.
    QString createTable(const char* prefix, const QString& columns)
    {
        const QString name = UniqueTableName(prefix);
        // The two-argument arg() replaces %1 and %2 in one pass, so a percent sign within the name
        // or the column list is not taken for another marker.
        execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(name), columns));
        // The name is recorded only after the CREATE succeeded. If execute throws, TearDown has
        // nothing to drop for it.
        m_tables.push_back(name);
        return name;
    }

    void execute(const QString& sql) { execute(m_connection, sql); }
    // The statement lives only for this call, so nothing of it stays open on the connection when
    // the next one runs.
    static void execute(Connection& connection, const QString& sql)
    {
        Statement statement(connection);
        statement.SetSQL(sql);
        statement.Execute();
    }

    // Takes the connection as an argument so that a case can count from a second session, as the
    // transaction case does to see what was really committed.
    qint64 countRows(Connection& connection, const QString& table)
    {
        Statement count(connection);
        count.SetSQL(QStringLiteral("SELECT COUNT(*) FROM %1").arg(quoted(table)));
        count.Open();
        EXPECT_TRUE(count.Next());
        return count.Value(0).toLongLong();
    }

    // Finds a case by its label, or returns null when the target lacks it. The pointer refers into
    // the target's own list, which outlives the running case. DecimalsKeepEveryDigit requires one
    // label and treats another as optional.
    const ConformanceTypeCase* typeCase(const char* label) const
    {
        for (const ConformanceTypeCase& c : target().typeCases)
            if (std::strcmp(c.label, label) == 0)
                return &c;
        return nullptr;
    }

    // Inserts (id, value) through parameters.
    void insertValue(const QString& table, int id, const TParam& value)
    {
        Statement insert(m_connection);
        insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, v) VALUES (:id, :v)").arg(quoted(table)));
        insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(id);
        TParam& v = insert.Params().ParamByName(QStringLiteral("v"));
        v = value;
        // The whole parameter was just replaced, so its name is set again; the marker in the SQL
        // is :v whatever `value` was called.
        v.SetName(QStringLiteral("v"));
        insert.Execute();
    }

    // Empty until SetUp has received settings from the target. Test bodies may dereference it,
    // since they run only after SetUp succeeded.
    std::optional<ConnectionSettings> m_settings;
    Connection m_connection;
    // Unquoted names in order of creation; TearDown quotes them and walks the list backwards.
    std::vector<QString> m_tables;
};

TEST_P(ProviderConformance, ConnectFailureGivesNativeCodeAndMessage)
{
    Connection bad;
    bad.Settings() = target().badSettings();
    try {
        bad.Open();
        FAIL() << "connecting with the bad settings succeeded";
    } catch (const DBError& error) {
        // A badSettingsCode of -1 means the target names no particular code. The checks below
        // still demand some nonzero code and a message that is not blank.
        if (target().badSettingsCode != -1) {
            EXPECT_EQ(error.ErrorCode(), target().badSettingsCode) << Text(error.message());
        }
        EXPECT_NE(error.ErrorCode(), 0);
        EXPECT_FALSE(error.message().trimmed().isEmpty());
        // A connection that was never made must not be reported as a lost one, or callers could
        // not tell the two apart.
        EXPECT_FALSE(error.ConnectionLost());
    }
    EXPECT_FALSE(bad.Connected());
}

TEST_P(ProviderConformance, EveryTypeRoundTripsWithItsValueAndFieldType)
{
    // With an empty list the loop below would check nothing and the case would pass, so an empty
    // list is a failure.
    ASSERT_FALSE(target().typeCases.empty());
    for (const ConformanceTypeCase& c : target().typeCases) {
        SCOPED_TRACE(c.label);
        // The column type differs from case to case, so each gets a table of its own holding a
        // single row.
        const QString table = createTable(
            "rt", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, v %1").arg(c.columnType));
        insertValue(table, 1, c.value);

        // Read without parameters, then through a statement with a parameter: the
        // providers may read the two with different protocols.
        Statement plain(m_connection);
        plain.SetSQL(QStringLiteral("SELECT v FROM %1").arg(quoted(table)));
        Statement bound(m_connection);
        bound.SetSQL(QStringLiteral("SELECT v FROM %1 WHERE id = :id").arg(quoted(table)));
        bound.Params().ParamByName(QStringLiteral("id")).SetAsInteger(1);
        // Both statements read the same row and must agree on type and value. Each is closed
        // before the other opens, so two results are never open at once on the connection.
        for (Statement* read : {&plain, &bound}) {
            read->Open();
            ASSERT_EQ(read->ColumnCount(), 1);
            // Comparing type names instead of enum values lets a failure name the two types.
            EXPECT_EQ(Text(FieldTypeName(read->Column(0).DataType)), Text(FieldTypeName(c.expectedType)));
            ASSERT_TRUE(read->Next());
            EXPECT_FALSE(read->IsNull(0));
            EXPECT_TRUE(SameValue(read->Value(0), c.expected));
            EXPECT_FALSE(read->Next());
            read->Close();
        }
    }
}

// Puts the types side by side in one row, so a NULL must not disturb the reading of its
// neighbours. Column i is named vi, and the same i finds the type case again when reading.
TEST_P(ProviderConformance, NullOfEveryTypeReadsAsNull)
{
    ASSERT_FALSE(target().typeCases.empty());
    QString columns = QStringLiteral("id INTEGER NOT NULL PRIMARY KEY");
    QString names;
    QString markers;
    for (size_t i = 0; i < target().typeCases.size(); ++i) {
        columns += QStringLiteral(", v%1 %2").arg(i).arg(target().typeCases[i].columnType);
        // The leading comma lets the list follow "id" directly: two cases give "(id, v0, v1)
        // VALUES (:id, :v0, :v1)".
        names += QStringLiteral(", v%1").arg(i);
        markers += QStringLiteral(", :v%1").arg(i);
    }
    const QString table = createTable("nul", columns);

    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id%2) VALUES (:id%3)")
                      .arg(quoted(table), names, markers));
    insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(1);
    for (size_t i = 0; i < target().typeCases.size(); ++i) {
        // A NULL that keeps the case's data type, as a record binds it.
        TParam& param = insert.Params().ParamByName(QStringLiteral("v%1").arg(i));
        param.SetDataType(target().typeCases[i].value.DataType());
    }
    insert.Execute();

    Statement read(m_connection);
    read.SetSQL(QStringLiteral("SELECT * FROM %1").arg(quoted(table)));
    read.Open();
    ASSERT_TRUE(read.Next());
    for (size_t i = 0; i < target().typeCases.size(); ++i) {
        const ConformanceTypeCase& c = target().typeCases[i];
        SCOPED_TRACE(c.label);
        // Columns are found by name because SELECT * also returns id, so the index i of a type
        // case is not its column number.
        const int column = read.ColumnIndex(QStringLiteral("v%1").arg(i));
        ASSERT_GE(column, 0);
        EXPECT_EQ(Text(FieldTypeName(read.Column(column).DataType)), Text(FieldTypeName(c.expectedType)));
        EXPECT_TRUE(read.IsNull(column));
        EXPECT_TRUE(SameValue(read.Value(column), QVariant()));
        // A size of 0 is reported for NULL as well as for an empty string, so IsNull is what
        // separates the two.
        EXPECT_EQ(read.DataSize(column), 0);
    }
    EXPECT_FALSE(read.Next());
}

TEST_P(ProviderConformance, EmptyStringsStayEmptyStrings)
{
    const QString table = createTable(
        "emp", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, big %1, small VARCHAR(20)")
                   .arg(target().textType));
    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, big, small) VALUES (:id, :big, :small)")
                      .arg(quoted(table)));
    insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(1);
    // QString("") is empty but not null, unlike QString(), so the parameter is clearly given an
    // empty text and not a missing one.
    insert.Params().ParamByName(QStringLiteral("big")).SetAsWideMemo(QString(""));
    insert.Params().ParamByName(QStringLiteral("small")).SetAsWideString(QString(""));
    insert.Execute();
    execute(QStringLiteral("INSERT INTO %1 (id, big, small) VALUES (2, '', '')").arg(quoted(table)));

    Statement read(m_connection);
    read.SetSQL(QStringLiteral("SELECT big, small FROM %1 ORDER BY id").arg(quoted(table)));
    read.Open();
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row == 1 ? "bound" : "literal");
        ASSERT_TRUE(read.Next());
        for (int column = 0; column < 2; ++column) {
            // Some databases, Oracle among them, store an empty string as NULL. For such a target
            // both rows have to read as NULL, whether the text was bound or written as a literal.
            if (target().emptyStringReadsAsNull) {
                EXPECT_TRUE(read.IsNull(column));
            } else {
                EXPECT_FALSE(read.IsNull(column));
                EXPECT_TRUE(SameValue(read.Value(column), QString("")));
                EXPECT_EQ(read.DataSize(column), 0);
            }
        }
    }
}

TEST_P(ProviderConformance, BlobsKeepEveryByteIncludingZero)
{
    const QString table = createTable(
        "blb", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, v %1").arg(target().blobType));
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // A value far beyond any first read buffer, with zero bytes all through it.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // The buffer has 3145745 bytes, and every third one is random, starting with the first. The
    // rest stay zero, yet a piece that is lost, repeated or shifted still shows up in the
    // comparison.
    for (qsizetype i = 0; i < large.size(); i += 3)
        large[i] = char(QRandomGenerator::global()->bounded(256));
    // The lengths are given explicitly because QByteArray would otherwise stop at the first zero
    // byte: "\0a\0b\0" without the 5 would be an empty array.
    const std::vector<QByteArray> values = {QByteArray("\0", 1), QByteArray("\0a\0b\0", 5),
                                            everyByte, large};
    for (size_t i = 0; i < values.size(); ++i) {
        TParam value;
        value.SetAsBlob(values[i]);
        // Ids start at 1 and follow the order of `values`, so ORDER BY id brings the rows back in
        // step with the second loop.
        insertValue(table, int(i) + 1, value);
    }

    Statement read(m_connection);
    read.SetSQL(QStringLiteral("SELECT v FROM %1 ORDER BY id").arg(quoted(table)));
    read.Open();
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(read.Next());
        EXPECT_EQ(read.Value(0).typeId(), QMetaType::QByteArray);
        // EXPECT_TRUE around == keeps a failure from printing both arrays, which for the last
        // value are 3 MB each.
        EXPECT_TRUE(read.Value(0).toByteArray() == values[i]);
        // The same bytes must come out of the provider's typed accessor as out of the variant,
        // with no cut at a zero byte.
        EXPECT_TRUE(read.Query()->AsBytes(0) == values[i]);
        EXPECT_EQ(read.DataSize(0), values[i].size());
    }
    EXPECT_FALSE(read.Next());
}

TEST_P(ProviderConformance, FourByteUtf8SurvivesParametersAndLiterals)
{
    const QString text = QStringLiteral("emoji 😀🎉, clef 𝄞, ä ß 中文");
    ASSERT_GT(text.size(), text.toUcs4().size()); // the text holds surrogate pairs
    const QString table = createTable(
        "utf", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, v %1").arg(target().textType));
    TParam value;
    value.SetAsWideMemo(text);
    insertValue(table, 1, value);
    // The text contains no apostrophe and can therefore stand between quotes unchanged. A new
    // sample with one would have to double it here.
    execute(QStringLiteral("INSERT INTO %1 (id, v) VALUES (2, '%2')").arg(quoted(table), text));

    Statement read(m_connection);
    read.SetSQL(QStringLiteral("SELECT v FROM %1 ORDER BY id").arg(quoted(table)));
    read.Open();
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row == 1 ? "bound" : "literal");
        ASSERT_TRUE(read.Next());
        EXPECT_TRUE(SameValue(read.Value(0), text));
        EXPECT_EQ(Text(read.Query()->AsString(0)), Text(text));
        // The size is counted in UTF-16 bytes, two for each code unit, so an emoji made of a
        // surrogate pair counts as 4.
        EXPECT_EQ(read.DataSize(0), text.size() * 2);
    }
}

TEST_P(ProviderConformance, DecimalsKeepEveryDigit)
{
    const ConformanceTypeCase* d38 = typeCase("decimal38");
    ASSERT_NE(d38, nullptr) << "the target has no type case labelled decimal38";
    std::vector<const ConformanceTypeCase*> cases = {d38};
    // A 65-digit decimal is tested only where the target has such a type, while decimal38 is
    // required.
    if (const ConformanceTypeCase* d65 = typeCase("decimal65"))
        cases.push_back(d65);
    for (const ConformanceTypeCase* c : cases) {
        SCOPED_TRACE(c->label);
        const QString digits = c->expected.toString();
        // Counts digits without sign and decimal point, so a case relabelled or shortened to fewer
        // than 38 digits is noticed and does not weaken the test.
        EXPECT_GE(std::count_if(digits.begin(), digits.end(), [](QChar ch) { return ch.isDigit(); }),
                  38);
        const QString table = createTable(
            "dec", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, v %1").arg(c->columnType));
        insertValue(table, 1, c->value);
        TParam negative;
        // The negative value is made by putting a minus before the digits, so the type case itself
        // has to hold a positive number.
        negative.SetAsFMTBCD(QStringLiteral("-") + c->value.AsBCD());
        insertValue(table, 2, negative);

        Statement read(m_connection);
        read.SetSQL(QStringLiteral("SELECT v FROM %1 ORDER BY id").arg(quoted(table)));
        read.Open();
        ASSERT_TRUE(read.Next());
        EXPECT_EQ(Text(FieldTypeName(read.Column(0).DataType)), Text(FieldTypeName(c->expectedType)));
        EXPECT_TRUE(SameValue(read.Value(0), c->expected));
        ASSERT_TRUE(read.Next());
        EXPECT_TRUE(SameValue(read.Value(0), QString(QStringLiteral("-") + digits)));
    }
}

// Writes a million rows, then reads them in one pass while watching the process's resident memory.
// Growth must stay below 102400 kB, less than the texts alone would take if they were kept.
TEST_P(ProviderConformance, StreamsAMillionRowsInFlatMemory)
{
    constexpr qint64 kRows = 1000000;
    constexpr qint64 kLimitKb = 100 * 1024;
    const QString table = createTable(
        "big", QStringLiteral("id %1 NOT NULL PRIMARY KEY, txt %2")
                   .arg(target().bigIntegerType, target().textType));
    // A target that can generate rows on the server supplies a statement with the table as its
    // first marker and the row count as its second. Otherwise the rows are sent from here in
    // chunks.
    if (!target().generateRowsSql.isEmpty()) {
        execute(target().generateRowsSql.arg(quoted(table)).arg(kRows));
    } else {
        Statement insert(m_connection);
        insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, txt) VALUES (:id, :txt)").arg(quoted(table)));
        constexpr int kChunk = 10000;
        // One million rows in chunks of 10000 make 100 transactions. The first covers ids 1 to
        // 10000 and the last 990001 to 1000000.
        for (qint64 first = 1; first <= kRows; first += kChunk) {
            // The chunk gets its full size at once because `rows` holds pointers into it; a vector
            // that grew would move its elements and leave them dangling.
            std::vector<TParams> chunk(kChunk);
            std::vector<const TParams*> rows;
            for (int i = 0; i < kChunk; ++i) {
                TParams& row = chunk[size_t(i)];
                row.Add(QStringLiteral("id")).SetAsLargeInt(first + i);
                // Padding brings the text to 120 characters: "row 1 " has 6 and gets 114 dots.
                // That keeps the total above the 100 characters per row demanded at the end.
                row.Add(QStringLiteral("txt")).SetAsWideString(
                    QStringLiteral("row %1 ").arg(first + i).leftJustified(120, u'.'));
                rows.push_back(&row);
            }
            m_connection.BeginTransaction();
            const ArrayResult result = insert.ExecuteArray(rows);
            m_connection.Commit();
            // The message is evaluated only when the assertion fails, so front() is not called on
            // an empty list.
            ASSERT_TRUE(result.Failures.empty()) << Text(result.Failures.front().Error.message());
        }
    }

    // The measurement starts after the rows are written, so memory used for inserting counts as
    // the baseline and not as growth.
    const bool peakReset = ResetPeakMemory();
    const MemoryUse before = ReadMemoryUse();
    // Fails where /proc gives no figure, since the -1 would make the later difference meaningless.
    ASSERT_GT(before.rssKb, 0);
    qint64 highestKb = before.rssKb;

    Statement read(m_connection);
    read.SetSQL(QStringLiteral("SELECT id, txt FROM %1 ORDER BY id").arg(quoted(table)));
    read.Open();
    qint64 rows = 0;
    qint64 idSum = 0;
    qint64 textBytes = 0;
    qint64 previous = 0;
    bool ordered = true;
    while (read.Next()) {
        const qint64 id = read.Query()->AsLargeInt(0);
        // Strictly rising ids rule out duplicates and disorder. Together with the row count and
        // the sum they show that exactly 1 to 1000000 arrived.
        ordered = ordered && id > previous;
        previous = id;
        idSum += id;
        textBytes += read.Query()->AsString(1).size();
        // Sampling every 65536 rows gives 15 readings over the million, enough to see steady
        // growth even where the peak could not be reset.
        if (++rows % 65536 == 0)
            highestKb = std::max(highestKb, ReadMemoryUse().rssKb);
    }
    const MemoryUse after = ReadMemoryUse();
    highestKb = std::max(highestKb, after.rssKb);
    // The peak catches short spikes between two samples. Without a reset it could still contain
    // the memory used for inserting, so it is left out then.
    if (peakReset)
        highestKb = std::max(highestKb, after.peakKb);

    EXPECT_EQ(rows, kRows);
    // For a million rows the sum is 500000500000.
    EXPECT_EQ(idSum, kRows * (kRows + 1) / 2);
    EXPECT_TRUE(ordered);
    // Rows of 100 characters or more: a reader that buffered them all would need 100 MB.
    EXPECT_GE(textBytes, kRows * 100) << "the rows are too short for the memory check to mean anything";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's quarantine keeps freed blocks resident: growth says nothing here.
    (void)kLimitKb;
    std::printf("resident memory grew from %lld kB to %lld kB (not checked under "
                "AddressSanitizer)\n", (long long)before.rssKb, (long long)highestKb);
#else
    EXPECT_LT(highestKb - before.rssKb, kLimitKb)
        << "resident memory grew from " << before.rssKb << " kB to " << highestKb << " kB";
#endif
}

TEST_P(ProviderConformance, ArrayExecuteWritesTheOtherRowsAndReportsTheFailingOne)
{
    const QString table = createTable(
        "arr", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, txt VARCHAR(20)"));
    Statement insert(m_connection);
    insert.SetSQL(QStringLiteral("INSERT INTO %1 (id, txt) VALUES (:id, :txt)").arg(quoted(table)));
    const int ids[] = {1, 2, 1, 4, 5}; // the third row repeats the key of the first
    // Sized before the loop so that the pointers collected in `rows` stay valid.
    std::vector<TParams> values(std::size(ids));
    std::vector<const TParams*> rows;
    for (size_t i = 0; i < std::size(ids); ++i) {
        values[i].Add(QStringLiteral("id")).SetAsInteger(ids[i]);
        values[i].Add(QStringLiteral("txt")).SetAsWideString(QStringLiteral("row %1").arg(i));
        rows.push_back(&values[i]);
    }
    const ArrayResult result = insert.ExecuteArray(rows);
    // Fatal, because the lines below read the first failure.
    ASSERT_EQ(result.Failures.size(), 1u);
    // Row counts from zero, so the third row is 2. ExecutedRows includes the failing row: five
    // were executed and four are in the table.
    EXPECT_EQ(result.Failures[0].Row, 2);
    EXPECT_EQ(result.ExecutedRows, 5);
    EXPECT_FALSE(result.Failures[0].Error.ConnectionLost());
    EXPECT_EQ(countRows(m_connection, table), 4);

    // The code reported is the database's own: the one the same row raises alone.
    insert.Params().ParamByName(QStringLiteral("id")).SetAsInteger(1);
    insert.Params().ParamByName(QStringLiteral("txt")).SetAsWideString(QStringLiteral("again"));
    // Runs the duplicate again as a single row and compares the two codes, so no provider's number
    // has to be written into the test.
    try {
        insert.Execute();
        FAIL() << "a duplicate key was accepted";
    } catch (const DBError& error) {
        EXPECT_EQ(result.Failures[0].Error.ErrorCode(), error.ErrorCode());
        EXPECT_NE(error.ErrorCode(), 0);
    }
}

TEST_P(ProviderConformance, CatalogueDescribesColumnsIndexesAndIndexColumns)
{
    // The figures checked below come from this definition: length 40, precision 12, scale 3, and
    // `name` as the one column that allows NULL.
    const QString table = createTable(
        "cat", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), "
                              "amount DECIMAL(12,3) NOT NULL"));
    // A second table with an index of its own, which the restriction must keep out.
    const QString other = createTable("cao", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY"));
    execute(QStringLiteral("CREATE INDEX %1 ON %2 (id)").arg(quoted(other + QStringLiteral("_ix")), quoted(other)));
    const QString unique = table + QStringLiteral("_uq");
    const QString plain = table + QStringLiteral("_ix");
    execute(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (name)").arg(quoted(unique), quoted(table)));
    execute(QStringLiteral("CREATE INDEX %1 ON %2 (amount DESC, name)").arg(quoted(plain), quoted(table)));

    Restrictions restrictions;
    restrictions.insert(QStringLiteral("TABLE_NAME"), table);
    // A target may leave this function out, or return an empty schema; the search is then
    // restricted by table name alone.
    if (target().schemaRestriction) {
        const QString schema = target().schemaRestriction(*m_settings);
        if (!schema.isEmpty())
            restrictions.insert(QStringLiteral("TABLE_SCHEMA"), schema);
    }

    auto columns = m_connection.Catalogue(QStringLiteral("COLUMNS"), restrictions);
    const QStringList names = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("amount")};
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(Text(names[i]));
        ASSERT_TRUE(columns->Next());
        // Databases differ in how they fold the case of identifiers, so names are compared in
        // lower case throughout.
        EXPECT_EQ(columns->AsString(columns->ColumnIndex(QStringLiteral("TABLE_NAME"))).toLower(),
                  table.toLower());
        EXPECT_EQ(columns->AsString(columns->ColumnIndex(QStringLiteral("COLUMN_NAME"))).toLower(),
                  names[i]);
        // Positions count from 1 in declaration order, which is also the order the rows must
        // arrive in for this loop to match.
        EXPECT_EQ(columns->AsLargeInt(columns->ColumnIndex(QStringLiteral("POSITION"))), i + 1);
        EXPECT_EQ(columns->AsLargeInt(columns->ColumnIndex(QStringLiteral("NULLABLE"))), i == 1 ? 1 : 0);
        if (i == 1) {
            EXPECT_EQ(columns->AsLargeInt(columns->ColumnIndex(QStringLiteral("DATA_LENGTH"))), 40);
        }
        if (i == 2) {
            EXPECT_EQ(columns->AsLargeInt(columns->ColumnIndex(QStringLiteral("DATA_PRECISION"))), 12);
            EXPECT_EQ(columns->AsLargeInt(columns->ColumnIndex(QStringLiteral("DATA_SCALE"))), 3);
        }
    }
    EXPECT_FALSE(columns->Next()) << "the restriction TABLE_NAME lets other tables through";

    // Index columns by index name, in position order.
    QMap<QString, QStringList> indexColumns;
    auto parts = m_connection.Catalogue(QStringLiteral("IndexColumns"), restrictions);
    const int indexName = parts->ColumnIndex(QStringLiteral("INDEX_NAME"));
    const int columnName = parts->ColumnIndex(QStringLiteral("COLUMN_NAME"));
    const int position = parts->ColumnIndex(QStringLiteral("COLUMN_POSITION"));
    const int order = parts->ColumnIndex(QStringLiteral("SORT_ORDER"));
    // A missing column has a negative index, so the smallest of the four shows whether one is
    // absent before a row is read.
    ASSERT_GE(std::min({indexName, columnName, position, order}), 0);
    while (parts->Next()) {
        // The first part of an index creates an empty list, so position 1 is expected, then 2.
        // Parts arriving out of order fail here.
        QStringList& list = indexColumns[parts->AsString(indexName).toLower()];
        EXPECT_EQ(parts->AsLargeInt(position), list.size() + 1);
        list << parts->AsString(columnName).toLower() + u' ' + parts->AsString(order).toUpper();
    }
    EXPECT_EQ(indexColumns.value(plain.toLower()),
              QStringList({QStringLiteral("amount DESC"), QStringLiteral("name ASC")}));
    EXPECT_EQ(indexColumns.value(unique.toLower()), QStringList({QStringLiteral("name ASC")}));

    auto indexes = m_connection.Catalogue(QStringLiteral("Indexes"), restrictions);
    QMap<QString, qint64> uniqueFlags;
    QMap<QString, qint64> primaryFlags; // where the provider gives the PRIMARY column
    // Not every provider gives this column; a negative index turns off the checks on the primary
    // flags.
    const int primaryColumn = indexes->ColumnIndex(QStringLiteral("PRIMARY"));
    while (indexes->Next()) {
        if (primaryColumn >= 0)
            primaryFlags[indexes->AsString(indexes->ColumnIndex(QStringLiteral("INDEX_NAME"))).toLower()] =
                indexes->AsLargeInt(primaryColumn);
        EXPECT_EQ(indexes->AsString(indexes->ColumnIndex(QStringLiteral("TABLE_NAME"))).toLower(),
                  table.toLower());
        uniqueFlags[indexes->AsString(indexes->ColumnIndex(QStringLiteral("INDEX_NAME"))).toLower()] =
            indexes->AsLargeInt(indexes->ColumnIndex(QStringLiteral("UNIQUE")));
    }
    // The default of -1 keeps an index that is missing from passing for one whose flag is 0.
    EXPECT_EQ(uniqueFlags.value(unique.toLower(), -1), 1);
    EXPECT_EQ(uniqueFlags.value(plain.toLower(), -1), 0);
    // The primary key's index: unique, on (id).
    bool primaryFound = false;
    // The database chooses the name of the primary key's index, so it is recognised as the one
    // that is neither of the two created above.
    for (auto it = uniqueFlags.begin(); it != uniqueFlags.end(); ++it)
        if (it.key() != unique.toLower() && it.key() != plain.toLower()) {
            EXPECT_EQ(it.value(), 1) << Text(it.key());
            EXPECT_EQ(indexColumns.value(it.key()), QStringList({QStringLiteral("id ASC")}));
            if (primaryColumn >= 0) {
                EXPECT_EQ(primaryFlags.value(it.key()), 1) << Text(it.key());
            }
            primaryFound = true;
        }
    EXPECT_TRUE(primaryFound);
    if (primaryColumn >= 0) {
        EXPECT_EQ(primaryFlags.value(unique.toLower(), -1), 0);
        EXPECT_EQ(primaryFlags.value(plain.toLower(), -1), 0);
    }
    // Three indexes in all: the primary key's, the unique one and the plain one. The index of the
    // other table would make it four.
    EXPECT_EQ(uniqueFlags.size(), 3);
}

TEST_P(ProviderConformance, RollbackDiscardsAndCommitKeeps)
{
    const QString table = createTable("trn", QStringLiteral("id INTEGER NOT NULL PRIMARY KEY"));
    m_connection.BeginTransaction();
    EXPECT_TRUE(m_connection.InTransaction());
    execute(QStringLiteral("INSERT INTO %1 (id) VALUES (1)").arg(quoted(table)));
    m_connection.Rollback();
    EXPECT_FALSE(m_connection.InTransaction());
    EXPECT_EQ(countRows(m_connection, table), 0);

    m_connection.BeginTransaction();
    execute(QStringLiteral("INSERT INTO %1 (id) VALUES (2)").arg(quoted(table)));
    m_connection.Commit();
    EXPECT_FALSE(m_connection.InTransaction());
    // Another session sees only committed rows. A count of 1 shows that row 2 was really committed
    // and that the row rolled back earlier did not return with it.
    Connection second;
    second.Settings() = *m_settings;
    second.Open();
    EXPECT_EQ(countRows(second, table), 1);
}

// GoogleTest accepts only ASCII letters, digits and underscores in these names, so other
// characters are dropped: "My-SQL 8.0" becomes "MySQL80". Two targets that differ in punctuation
// alone would collide. A name with nothing left becomes "Target" and its index.
INSTANTIATE_TEST_SUITE_P(Targets, ProviderConformance, testing::ValuesIn(ConformanceTargets()),
                         [](const testing::TestParamInfo<ConformanceTarget>& info) {
                             std::string name;
                             for (QChar c : info.param.name)
                                 if (c.isLetterOrNumber() && c.unicode() < 128)
                                     name += char(c.unicode());
                             return name.empty() ? "Target" + std::to_string(info.index) : name;
                         });
// Without a registered target the suite has no cases, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProviderConformance);

} // namespace
} // namespace kelvane::test
