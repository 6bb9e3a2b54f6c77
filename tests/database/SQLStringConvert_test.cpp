// Text values written as SQL string expressions, per destination dialect.
#include "database/SQLStringConvert.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/QxStringsComponet.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kelvane {
namespace {

// QString::fromUtf8 on a C string stops at the first zero byte, so code 0 could not come through a
// single literal. The two halves are converted apart and the character is put between them as a
// QChar.
QString WithNul(const char* before, const char* after)
{
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

struct LiteralCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold nothing but
    // letters, digits or underscores.
    const char* name;
    QString text;
    // The exact expression expected from each dialect; spacing and the case of the function names
    // count too.
    QString oracle, mysql, mssql, access, postgresql, sqlite;
};

// googletest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const LiteralCase& c, std::ostream* os)
{
    *os << c.name;
}

// Printable runs are quoted, while quotes and the codes below 32 become character calls; 127 stays
// inside the quotes. "a\tb" gives three pieces, joined by || or + or wrapped in concat(). MySQL
// drops the concat() when one piece is left, as in OnlyAQuote. A backslash becomes a call just for
// MySQL and PostgreSQL, where it can act as an escape inside quotes.
const LiteralCase kCases[] = {
    {"QuoteAndLineBreak", "It's\r\nok",
     "'It'||chr(39)||'s'||chr(13)||chr(10)||'ok'",
     "concat('It',char(39),'s',char(13),char(10),'ok')",
     "'It'+char(39)+'s'+char(13)+char(10)+'ok'",
     "'It'+chr(39)+'s'+chr(13)+chr(10)+'ok'",
     "'It'||chr(39)||'s'||chr(13)||chr(10)||'ok'",
     "'It'||char(39)||'s'||char(13)||char(10)||'ok'"},
    {"Plain", "abc", "'abc'", "'abc'", "'abc'", "'abc'", "'abc'", "'abc'"},
    {"OnlyAQuote", "'", "chr(39)", "char(39)", "char(39)", "chr(39)", "chr(39)", "char(39)"},
    {"DoubleQuotes", "\"x\"",
     "chr(34)||'x'||chr(34)",
     "concat(char(34),'x',char(34))",
     "char(34)+'x'+char(34)",
     "chr(34)+'x'+chr(34)",
     "chr(34)||'x'||chr(34)",
     "char(34)||'x'||char(34)"},
    {"QuotesInARow", "''", "chr(39)||chr(39)", "concat(char(39),char(39))",
     "char(39)+char(39)", "chr(39)+chr(39)", "chr(39)||chr(39)", "char(39)||char(39)"},
    {"Tab", "a\tb", "'a'||chr(9)||'b'", "concat('a',char(9),'b')", "'a'+char(9)+'b'",
     "'a'+chr(9)+'b'", "'a'||chr(9)||'b'", "'a'||char(9)||'b'"},
    {"ControlCodes", "\x01-\x1f\x7f", "chr(1)||'-'||chr(31)||'\x7f'",
     "concat(char(1),'-',char(31),'\x7f')", "char(1)+'-'+char(31)+'\x7f'",
     "chr(1)+'-'+chr(31)+'\x7f'", "chr(1)||'-'||chr(31)||'\x7f'",
     "char(1)||'-'||char(31)||'\x7f'"},
    {"TrailingBlanksKept", "a\n  ", "'a'||chr(10)||'  '", "concat('a',char(10),'  ')",
     "'a'+char(10)+'  '", "'a'+chr(10)+'  '", "'a'||chr(10)||'  '", "'a'||char(10)||'  '"},
    {"OnlyBlanks", "   ", "'   '", "'   '", "'   '", "'   '", "'   '", "'   '"},
    {"Empty", "", "''", "''", "''", "''", "''", "''"},
    {"Backslash", "C:\\dir\\x", "'C:\\dir\\x'", "concat('C:',char(92),'dir',char(92),'x')",
     "'C:\\dir\\x'", "'C:\\dir\\x'", "'C:'||chr(92)||'dir'||chr(92)||'x'", "'C:\\dir\\x'"},
    {"TrailingBackslash", "end\\", "'end\\'", "concat('end',char(92))", "'end\\'", "'end\\'",
     "'end'||chr(92)", "'end\\'"},
    {"OnlyBackslash", "\\", "'\\'", "char(92)", "'\\'", "'\\'", "chr(92)", "'\\'"},
    {"BackslashBeforeQuote", "\\'", "'\\'||chr(39)", "concat(char(92),char(39))",
     "'\\'+char(39)", "'\\'+chr(39)", "chr(92)||chr(39)", "'\\'||char(39)"},
    {"NonAsciiStaysQuoted", "ok 😀 中文 é", "'ok 😀 中文 é'", "'ok 😀 中文 é'",
     "'ok 😀 中文 é'", "'ok 😀 中文 é'", "'ok 😀 中文 é'", "'ok 😀 中文 é'"},
    {"EmojiAroundAQuote", "😀'😀", "'😀'||chr(39)||'😀'", "concat('😀',char(39),'😀')",
     "'😀'+char(39)+'😀'", "'😀'+chr(39)+'😀'", "'😀'||chr(39)||'😀'",
     "'😀'||char(39)||'😀'"},
    // PostgreSQL text cannot hold code 0, so there the value ends at it; the other
    // dialects keep the character and the rest.
    {"Nul", WithNul("a", "b"), "'a'||chr(0)||'b'", "concat('a',char(0),'b')",
     "'a'+char(0)+'b'", "'a'+chr(0)+'b'", "'a'", "'a'||char(0)||'b'"},
    {"LeadingNul", WithNul("", "x"), "chr(0)||'x'", "concat(char(0),'x')", "char(0)+'x'",
     "chr(0)+'x'", "''", "char(0)||'x'"},
};

class TextToSqlLiteralTest : public testing::TestWithParam<LiteralCase> {};

TEST_P(TextToSqlLiteralTest, EveryDialect)
{
    const LiteralCase& c = GetParam();
    EXPECT_EQ(TextToSqlLiteral(int(TDBKind::Oracle), c.text), c.oracle);
    EXPECT_EQ(TextToSqlLiteral(int(TDBKind::MySQL), c.text), c.mysql);
    EXPECT_EQ(TextToSqlLiteral(int(TDBKind::MSSQL), c.text), c.mssql);
    EXPECT_EQ(TextToSqlLiteral(int(TDBKind::Access), c.text), c.access);
    EXPECT_EQ(TextToSqlLiteral(int(TDBKind::PostgreSQL), c.text), c.postgresql);
    EXPECT_EQ(TextToSqlLiteral(int(TDBKind::SQLite), c.text), c.sqlite);
}

INSTANTIATE_TEST_SUITE_P(Dialects, TextToSqlLiteralTest, testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Both symbols lie above U+FFFF, so each takes two UTF-16 units in a QString. Cutting the text
// unit by unit could put a quote between the halves, which would no longer convert to valid UTF-8.
TEST(TextToSqlLiteral, SurrogatePairsAreNeverSplit)
{
    const QString text = QString::fromUtf8("😀\n𝄞");
    const QString literal = TextToSqlLiteral(int(TDBKind::Oracle), text);
    EXPECT_EQ(literal, QString::fromUtf8("'😀'||chr(10)||'𝄞'"));
    // A high half must be followed by a low one and a low half preceded by a high one. The bounds
    // are tested first because at() must not be called outside the string.
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal.at(i).isHighSurrogate()) {
            ASSERT_TRUE(i + 1 < literal.size() && literal.at(i + 1).isLowSurrogate()) << i;
        }
        if (literal.at(i).isLowSurrogate()) {
            ASSERT_TRUE(i > 0 && literal.at(i - 1).isHighSurrogate()) << i;
        }
    }
}

TEST(TextToSqlLiteral, KindsWithoutABuilder)
{
    // The last value equals MySQL in its low 16 bits, so a kind cut down to 16 bits before the
    // comparison would wrongly find a converter.
    for (int kind : {int(TDBKind::DB2), int(TDBKind::Firebird), int(TDBKind::Excel),
                     int(TDBKind::Unknown), 0, 65536 + int(TDBKind::MySQL)}) {
        EXPECT_EQ(CreateSQLStringConvert(kind), nullptr) << kind;
        // The result has no characters at all, unlike the two quotes that a supported dialect
        // returns for empty text. A caller can tell the two cases apart by this.
        EXPECT_EQ(TextToSqlLiteral(kind, "abc"), "") << kind;
    }
}

TEST(TextToSqlLiteral, JoinOfNoPiecesIsEmpty)
{
    const TQxStrings none;
    TQxStrings one;
    // The second argument is the piece that gets joined, and it is already a finished SQL
    // expression. Join must not quote it again.
    one.Add("0", "'x'");
    for (int kind : {1, 2, 4, 5, 6, 8}) {
        const auto convert = CreateSQLStringConvert(kind);
        // Fatal on purpose, because the next lines dereference the pointer.
        ASSERT_NE(convert, nullptr) << kind;
        EXPECT_EQ(convert->Join(none), "") << kind;
        EXPECT_EQ(convert->Join(one), "'x'") << "a single piece stands alone, kind " << kind;
        EXPECT_EQ(convert->QuoteChar(), "'");
    }
}

} // namespace
} // namespace kelvane
