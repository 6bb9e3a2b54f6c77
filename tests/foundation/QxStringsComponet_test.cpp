/*
 * Checks the line list, the component stream and the sectioned stores built on them against
 * literal lines and bytes. Text enters a store through AddSection, the sectioned text form or the
 * binary list form, and the tests compare what comes out again. Two helpers run the binary
 * direction through memory, so the exact-byte, round-trip and damage tests share one path. Byte
 * expectations are spelled in hex, so a changed tag or line ending fails here even if the data
 * would still reload.
 */
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TextHelpers.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::test::hexBytes;
using kelvane::test::hexText;

namespace {

QByteArray ListForm(const TQxStringsComponet& store)
{
    return store.ToListForm();
}

// QBuffer needs a non-const array to sit on, hence the local copy. The buffer must be open before
// the store reads it, and an exception from the load passes through to the calling test.
void LoadListForm(TQxStringsComponet& store, const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    store.LoadFromStream(buffer);
}

} // namespace

TEST(LineList, ValuesFollowTheNameValueRules)
{
    LineList lines;
    lines.setText("Key=a=b\r\nKey =1\r\nkey=second\r\nplain line\r\n");
    EXPECT_EQ(lines.value("KEY"), "a=b");   // first match, ignoring case
    EXPECT_EQ(lines.value("Key "), "1");    // no trimming: the blank is part of the key
    EXPECT_EQ(lines.value("plain line"), ""); // a line without "=" has no key
    EXPECT_EQ(lines.value("missing"), "");

    lines.setValue("key", "");              // empty value deletes the first match only
    // "Key =1", "key=second" and "plain line" remain, so the next lookup of "Key" reaches the line
    // that the deleted one had hidden.
    EXPECT_EQ(lines.count(), 3);
    EXPECT_EQ(lines.value("Key"), "second");

    lines.setValue("New", "x");
    EXPECT_EQ(lines.at(lines.count() - 1), "New=x");
    lines.setValue("new", "y");             // replaced in place, written with the new key
    EXPECT_EQ(lines.at(lines.count() - 1), "new=y");
    lines.setValue("absent", "");           // nothing to delete
    EXPECT_EQ(lines.count(), 4);
}

TEST(LineList, TextSplitsAtEveryKindOfBreak)
{
    struct Case {
        const char* text;
        QStringList lines;
    };
    // "\r\n" counts as one break, while a lone "\r" or "\n" counts as one each, so "\n\r" is two
    // breaks with an empty line between them. A break ends a line and does not start another:
    // "A\r\n" is one line, "\r\n" is one empty line, and empty text has no lines at all.
    const Case cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\n", {"A"}},
        {"A\r\n\r\nB\r\n", {"A", "", "B"}},
        {"A\rB\nC\r\nD", {"A", "B", "C", "D"}},
        {"A\n\rB", {"A", "", "B"}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        LineList lines;
        lines.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(lines.lines(), c.lines) << c.text;
    }
    LineList withNul;
    // The NUL is appended as a QChar because a plain C string would already end there. The text
    // stops at it, so "C" and also the separate line "D" are dropped.
    withNul.setText(QString("A\r\nB") + QChar(0) + "C\r\nD");
    EXPECT_EQ(withNul.lines(), QStringList({"A", "B"}));

    LineList three({"A", "", "B"});
    // Each line gets a break after it, the last one included. Since setText drops that final
    // break, splitting this text again gives the same three lines.
    EXPECT_EQ(three.text(), "A\r\n\r\nB\r\n");
    EXPECT_EQ(LineList().text(), "");
}

TEST(LineList, IndexOutsideTheListIsReported)
{
    LineList lines({"A"});
    try {
        (void)lines.at(3);
        FAIL() << "no error";
    } catch (const EListError& e) {
        // The message carries the requested index, which is why the exception is caught here and
        // not merely expected.
        EXPECT_EQ(e.message(), "List index out of bounds (3)");
    }
}

TEST(TQxStringsComponet, SectionLookupIgnoresCaseAndTakesTheFirst)
{
    TQxStringsComponet store;
    store.AddSection("MainInfo", "A=1");
    // Section finds an existing entry whatever its case and creates one only on a miss, whereas
    // AddSection appends even when the name is taken. This call must therefore leave the count at
    // 1.
    store.Section("mainINFO").setValue("B", "2");
    EXPECT_EQ(store.SectionCount(), 1);
    EXPECT_EQ(store.FindSection("MAININFO")->value("B"), "2");

    store.AddSection("Dup", "X=first");
    store.AddSection("dup", "X=second");
    EXPECT_EQ(store.SectionCount(), 3);
    EXPECT_EQ(store.FindSection("DUP")->value("X"), "first");
    EXPECT_EQ(store.IndexOfSection("dup"), 1);
    EXPECT_EQ(store.FindSection("none"), nullptr);

    LineList& created = store.Section("New");
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(store.SectionCount(), 4);
    // Index 1 is the first "Dup". Removing it uncovers the second one, which name lookups could
    // not reach before.
    store.DeleteSection(1);
    EXPECT_EQ(store.FindSection("Dup")->value("X"), "second");
    store.RenameSection(0, "Other");
    EXPECT_EQ(store.SectionName(0), "Other");
    EXPECT_THROW(store.SectionName(9), EListError);
}

TEST(TQxStringsComponet, ListFormBytesAreExact)
{
    TQxStringsComponet empty;
    EXPECT_EQ(hexText(ListForm(empty)), "01 00");

    TQxStringsComponet store;
    store.AddSection("MainInfo", "A=1");
    // 01 opens the list and 00 closes it, with a name string and a text string per section between
    // them. The text is 5 bytes long, not 3, because "A=1" is written with its line break.
    EXPECT_EQ(ListForm(store), hexBytes("01 06 08 4D61696E496E666F 06 05 413D310D0A 00"));

    TQxStringsComponet emptySection;
    emptySection.AddSection("S", "");
    // An empty text is written with tag 12 and a four-byte zero length, not as 06 00, although the
    // reader accepts 06 00 as well.
    EXPECT_EQ(ListForm(emptySection), hexBytes("01 06 01 53 12 00000000 00"));
}

TEST(ComponentStream, StringTagsFollowTheWriterRule)
{
    struct Case {
        const char* name;
        QString text;
        const char* bytes;
    };
    // ASCII text takes tag 06. Other text goes as UTF-8 (14) only if that is shorter than UTF-16
    // (12): "a" plus an accent needs 3 bytes against 4, while the accent alone ties at 2 and stays
    // UTF-16. The length after 14 counts bytes, the one after 12 counts code units.
    const Case cases[] = {
        {"chinese", QString(QChar(0x4E2D)), "12 01000000 2D4E"},
        {"latin1-mostly-ascii", QString("a") + QChar(0xE9), "14 03000000 61 C3A9"},
        {"single-accent", QString(QChar(0xE9)), "12 01000000 E900"},
        {"empty", QString(), "12 00000000"},
        {"ascii", "abc", "06 03 616263"},
        // A surrogate pair goes as UTF-8; an unpaired surrogate has no UTF-8 form and
        // keeps the UTF-16 tag (the length rule alone would pick UTF-8 for these).
        {"pair", QString("ab") + QChar(0xD83D) + QChar(0xDE00), "14 06000000 6162 F09F9880"},
        {"lone-high", QString("abc") + QChar(0xD800), "12 04000000 6100 6200 6300 00D8"},
        {"lone-low", QString("ab") + QChar(0xDC01) + QString("cd"),
         "12 05000000 6100 6200 01DC 6300 6400"},
        {"reversed-pair", QString("a") + QChar(0xDE00) + QChar(0xD83D) + QString("bc"),
         "12 05000000 6100 00DE 3DD8 6200 6300"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexText(EncodeStreamString(c.text)), hexText(hexBytes(c.bytes))) << c.name;
        // What was written reads back code unit for code unit.
        QByteArray bytes = hexBytes(c.bytes);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        StreamReader reader(buffer);
        EXPECT_EQ(reader.readString(), c.text) << c.name;
    }

    const QString long256(256, 'x');
    const QByteArray encoded = EncodeStreamString(long256);
    // 256 no longer fits the one-byte length of tag 06, so tag 0C follows with four length bytes,
    // lowest first. 255 is the last length that keeps the short form.
    EXPECT_EQ(hexText(encoded.left(5)), "0C 00 01 00 00");
    EXPECT_EQ(encoded.size(), 5 + 256);
    const QString long255(255, 'x');
    EXPECT_EQ(hexText(EncodeStreamString(long255).left(2)), "06 FF");
}

TEST(ComponentStream, IntegersAndBooleans)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        StreamWriter w(buffer);
        for (qint32 v : {1, -1, 1973, 1981, 300, 100000, -129, -32769})
            w.writeInteger(v);
        w.writeBoolean(false);
        w.writeBoolean(true);
    }
    // Each integer takes the smallest of one, two or four bytes (tags 02, 03, 04), lowest byte
    // first: 1973 is 0x07B5 and becomes B5 07. -129 and -32769 lie just below the one-byte and
    // two-byte ranges. Booleans are a bare tag.
    EXPECT_EQ(hexText(bytes), hexText(hexBytes("02 01 02 FF 03 B5 07 03 BD 07 03 2C 01 04 A0 86 01 00"
                                                "03 7F FF 04 FF 7F FF FF 08 09")));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    StreamReader r(in);
    for (qint32 v : {1, -1, 1973, 1981, 300, 100000, -129, -32769})
        EXPECT_EQ(r.readInteger(), v);
    EXPECT_FALSE(r.readBoolean());
    EXPECT_TRUE(r.readBoolean());
    // Reaching the end shows that each read consumed exactly the bytes its value was written with.
    EXPECT_TRUE(r.atEnd());
}

TEST(TQxStringsComponet, RoundTripKeepsEveryTagAndLine)
{
    TQxStringsComponet store;
    store.AddSection("ascii", "A=1\r\nB=2");
    store.AddSection(QString::fromUtf8("中文"), QString::fromUtf8("名字=值值\r\n键=数据数据"));
    store.AddSection("accent", QString::fromUtf8("name=José"));
    // With its line break this text is 402 bytes long, which forces the long ASCII tag.
    store.AddSection("long", QString(400, 'z'));
    store.AddSection("empty", "");
    store.AddSection("emoji", QString::fromUtf8("x=😀"));
    const QByteArray bytes = ListForm(store);
    // The Chinese section text is written as UTF-16, the accented one as UTF-8.
    const QByteArray chinese = EncodeStreamString(QString::fromUtf8("名字=值值\r\n键=数据数据\r\n"));
    EXPECT_TRUE(bytes.contains(chinese));
    EXPECT_EQ(quint8(chinese.at(0)), 0x12);
    EXPECT_EQ(quint8(EncodeStreamString(QString::fromUtf8("name=José\r\n")).at(0)), 0x14);

    TQxStringsComponet back;
    LoadListForm(back, bytes + QByteArray(14, '\0')); // cipher padding after the end byte
    ASSERT_EQ(back.SectionCount(), store.SectionCount());
    for (qsizetype i = 0; i < store.SectionCount(); ++i) {
        EXPECT_EQ(back.SectionName(i), store.SectionName(i));
        EXPECT_EQ(back.SectionAt(i).Lines.lines(), store.SectionAt(i).Lines.lines());
    }
    EXPECT_TRUE(back.FindSection("empty")->isEmpty());
    EXPECT_EQ(ListForm(back), bytes);
}

TEST(TQxStringsComponet, DamagedListFormRaisesAndKeepsWhatWasRead)
{
    struct Case {
        const char* name;
        const char* bytes;
        const char* message;
        int sectionsKept;
    };
    // A section counts only once both its name and its text have been read. "no-end" therefore
    // keeps its section and fails on the missing end byte, while "unknown-tag" and
    // "cut-inside-text" lose theirs. "huge-length" announces 2147483647 bytes with one present and
    // must end in the ordinary read error.
    const Case cases[] = {
        {"no-begin", "02 00", "Invalid property value", 0},
        {"unknown-tag", "01 06 01 41 07 00", "Invalid property value", 0},
        {"cut-inside-text", "01 06 01 41 06 05 41", "Stream read error", 0},
        {"no-end", "01 06 01 41 06 00", "Stream read error", 1},
        {"empty", "", "Stream read error", 0},
        {"huge-length", "01 0C FF FF FF 7F 41", "Stream read error", 0},
    };
    for (const Case& c : cases) {
        TQxStringsComponet store;
        // This section must be gone in every case, even when the first byte is already wrong or
        // absent: loading clears the store before it checks anything.
        store.AddSection("old", "x=1");
        try {
            LoadListForm(store, hexBytes(c.bytes));
            // ADD_FAILURE records the miss and lets the loop go on to the remaining cases, where
            // FAIL would leave the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
        EXPECT_EQ(store.SectionCount(), c.sectionsKept) << c.name;
    }
}

TEST(TQxStringsComponet, StoreDataAppendsWithoutClearing)
{
    TQxStringsComponet source;
    source.AddSection("S", "k=v");
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        StreamWriter w(out);
        source.WriteStoreData(w);
        w.writeInteger(7); // whatever follows the property keeps its place
    }
    TQxStringsComponet target;
    target.AddSection("existing", "");
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    StreamReader r(in);
    target.ReadStoreData(r);
    // The 7 comes back only if ReadStoreData stopped right after its own end byte.
    EXPECT_EQ(r.readInteger(), 7);
    ASSERT_EQ(target.SectionCount(), 2);
    EXPECT_EQ(target.FindSection("s")->value("K"), "v");
}

TEST(TQxStringsComponet, SectionedTextForm)
{
    TQxStringsComponet store;
    // Lines before the first header belong to no section and are dropped. Blank lines inside a
    // section are kept, mixed line breaks are accepted, and the backslash sequences stay as typed
    // characters.
    store.LoadFromSectionedText(QString(QChar(0xFEFF)) +
                                "ignored\n[First]\nA=1\n\nlist line\n[Second]\r\nB=\\r\\n\n");
    ASSERT_EQ(store.SectionCount(), 2);
    EXPECT_EQ(store.SectionAt(0).Lines.lines(), QStringList({"A=1", "", "list line"}));
    EXPECT_EQ(store.FindSection("second")->value("B"), "\\r\\n");
    EXPECT_EQ(store.ToSectionedText(), "[First]\r\nA=1\r\n\r\nlist line\r\n[Second]\r\nB=\\r\\n\r\n");
}

TEST(TQxStrings, KeepsFragmentsInOrder)
{
    TQxStrings list;
    list.Add("1", "first");
    list.Add("2", "second");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FragmentText(1), "second");
    // The key is a label stored with the fragment, not its position: key "1" sits at index 0.
    EXPECT_EQ(list.FragmentKey(0), "1");
    EXPECT_THROW(list.FragmentText(2), EListError);
}

TEST(TextHelpers, BehaveAsDocumented)
{
    // Leading blanks and a sign are allowed, trailing blanks are not, and the value must fit 32
    // signed bits, so 2147483648 is just too large.
    EXPECT_TRUE(IsIntegerText("  -12"));
    EXPECT_TRUE(IsIntegerText("+7"));
    EXPECT_FALSE(IsIntegerText(""));
    EXPECT_FALSE(IsIntegerText("12 "));
    EXPECT_FALSE(IsIntegerText("2147483648"));
    EXPECT_TRUE(IsIntegerText("-2147483648"));
    EXPECT_TRUE(IsBlank(QString("\t \r\n") + QChar(1)));
    EXPECT_FALSE(IsBlank(" x "));
    EXPECT_FALSE(StartsWithText("/Config:x", "/config:"));
    EXPECT_TRUE(StartsWithText("abc", ""));
    EXPECT_FALSE(EndsWithText("ab", "xab"));
    EXPECT_EQ(CutPrefix("/config:a", "/config:"), "a");
    // Prefix and suffix matching respects case, and on a mismatch the text comes back unchanged.
    EXPECT_EQ(CutSuffix("name.VTcfg", ".VTCFG"), "name.VTcfg");
    EXPECT_EQ(StripLineBreaks("a\tb\r\nc"), "abc");
    QString left = "L", right = "R";
    EXPECT_FALSE(SplitAtFirst("abc", "=", left, right));
    // A failed split leaves both outputs as they were, so callers can preset defaults.
    EXPECT_EQ(left, "L");
    EXPECT_TRUE(SplitAtFirst("k=v=w", "=", left, right));
    EXPECT_EQ(left, "k");
    EXPECT_EQ(right, "v=w");
    EXPECT_EQ(TextBefore(".", "a.b.c"), "a");
    EXPECT_EQ(TextAfter(".", "a.b.c"), "b.c");
    EXPECT_EQ(TextAfter(".", "abc"), "");
    EXPECT_EQ(ZeroPadInt(7, 3), "007");
    // The width is also an upper limit: a longer number keeps only its leading digits.
    EXPECT_EQ(ZeroPadInt(12345, 3), "123");
    EXPECT_EQ(NameValuePair("a", "b"), "a=b");
    EXPECT_EQ(NamesOfPairs(LineList({"a=1", "b", "c=3=4"}))->lines(), QStringList({"a", "c"}));
    EXPECT_EQ(AsciiUpper(QString::fromUtf8("abzé")), QString::fromUtf8("ABZé"));

    QTemporaryDir dir;
    // Neither a blank name nor a directory counts as an existing file.
    EXPECT_FALSE(FileExistsNamed("  "));
    EXPECT_FALSE(FileExistsNamed(dir.path()));
    QFile f(dir.filePath("x"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(FileExistsNamed(dir.filePath("x")));
}
