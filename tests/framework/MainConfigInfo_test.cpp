/*
 * Checks how a conversion setup is written to and read from its configuration file. A saved file
 * is a 16-byte identifier, a 4-byte marker and a ciphered payload, which holds a binary list of
 * named sections, with MainInfo first, filled with zeros to whole cipher blocks. Loading also
 * takes the bare list without a header, and the list in plain form behind a header with another
 * marker. The tests build such bytes with helpers of their own and cipher them with OpenSSL, so
 * reader and writer are checked against an independent form and not just against each other.
 */
#include "framework/MainConfigInfo.h"

#include "foundation/Exceptions.h"
#include "framework/ConfigTestSupport.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// The constants in this file are initialized from top to bottom. kHeader and the detection table
// are built from these two, so they have to stay above them.
const QByteArray kIdentifierBytes = hexBytes("B3 17 2A 42 E0 DB D5 41 AA 28 ED 97 E3 C1 AE 38");
const QByteArray kMarkerBytes = hexBytes("20 BE 9A 00");
// DeriveKey("TestPassphrase-17"): upper-cased, first 16 bytes.
const QByteArray kKeyHex = "54455354504153535048524153452D31";

class MainConfigInfoTest : public testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The file is closed when the local QFile goes out of scope, so its content is complete by the
    // time the caller uses the returned path.
    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray readFile(const QString& filePath)
    {
        QFile file(filePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << filePath.toStdString();
        return file.readAll();
    }

    // Takes the bytes by value because QBuffer needs a pointer to an array it may change. Returns
    // what LoadFromStream() returns and lets its exceptions through.
    static bool loadBytes(TMainConfigInfo& info, QByteArray bytes)
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return info.LoadFromStream(buffer);
    }

    QTemporaryDir m_dir;
    // As a member it lasts as long as the fixture object, so saving and loading within one test
    // use the same key.
    PassphraseScope m_passphrase{QStringLiteral("TestPassphrase-17")};
};

// MainInfo A=12345 as a plain list form of exactly 19 bytes.
const QByteArray kNineteenBytes = QByteArray(1, '\x01') + ShortString("Info")
    + ShortString("A=12345\r\n") + QByteArray(1, '\0');

// Builds a list without header or cipher: a begin byte of 1, then name and text of each section in
// turn, then an end byte of 0. The second section lets a test tell whether the whole store was
// read or just MainInfo.
QByteArray PlainStore(const QByteArray& mainInfoText)
{
    return QByteArray(1, '\x01') + ShortString("MainInfo") + ShortString(mainInfoText)
        + ShortString("Other") + ShortString("x=1\r\n") + QByteArray(1, '\0');
}

} // namespace

TEST_F(MainConfigInfoTest, PayloadKeyComesFromTheSetting)
{
    // The key is compared as hex text so that a mismatch can be read in the test output.
    const TAESKey key = PayloadKey();
    EXPECT_EQ(hexText(QByteArray(reinterpret_cast<const char*>(key.data()), 16)),
              hexText(QByteArray::fromHex(kKeyHex)));
}

TEST_F(MainConfigInfoTest, SavedFileIsByteExact)
{
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("CopyConvert");
    info.ConvertVersion = 3;
    info.GUID = QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    const SectionsContent content({{QStringLiteral("Config/Tables"), {QStringLiteral("t1=t1")}}});
    const QString file = path(QStringLiteral("a.VTcfg"));
    info.SaveToFile(file, &content, false);

    const QByteArray bytes = readFile(file);
    // The slices below need the full header of 16 + 4 bytes; a shorter file ends the test here.
    ASSERT_GE(bytes.size(), 20);
    EXPECT_EQ(hexText(bytes.left(16)), hexText(kIdentifierBytes));
    EXPECT_EQ(hexText(bytes.mid(16, 4)), hexText(kMarkerBytes));
    EXPECT_EQ(hexText(ConfigFileHeader()), hexText(kIdentifierBytes + kMarkerBytes));

    // MainInfo comes before the sections of the content, and its three lines have a fixed order. A
    // short string takes two bytes besides its text, so the list is 1 + 10 + 90 + 15 + 9 + 1 = 126
    // bytes long, and two zeros fill it to 128, which is eight blocks of 16.
    const QByteArray expected = QByteArray(1, '\x01') + ShortString("MainInfo")
        + ShortString("ConvertName=CopyConvert\r\nConvertVersion=3\r\n"
                      "GUID={01234567-89AB-CDEF-0123-456789ABCDEF}\r\n")
        + ShortString("Config/Tables") + ShortString("t1=t1\r\n") + QByteArray(1, '\0');
    const QByteArray payload = bytes.mid(20);
    EXPECT_EQ(payload.size(), ZeroPadded(expected).size());
    // The last argument true deciphers and false enciphers. The filling zeros remain in the
    // result, so the expected bytes must be padded too.
    EXPECT_EQ(hexText(OpenSslEcb(payload, kKeyHex, true)), hexText(ZeroPadded(expected)));
    // The content is asked for its sections once per save, and the password flag reaches it
    // unchanged.
    EXPECT_EQ(content.calls, 1);
    EXPECT_FALSE(content.lastWithoutPasswords);
}

TEST_F(MainConfigInfoTest, ReadsAContainerMadeWithoutOurCode)
{
    // Each line, such as "table001=dest001" with its line end, has 18 bytes, so 20 lines make 360.
    // That is over 255, the most a one-byte length can express, and calls for the long string
    // form.
    QByteArray tables;
    for (int i = 1; i <= 20; ++i)
        tables += QStringLiteral("table%1=dest%1\r\n").arg(i, 3, 10, QChar(u'0')).toLatin1();
    ASSERT_GT(tables.size(), 255);

    // One list mixes the short, long, UTF-8 and wide string forms, so each of them is read as a
    // section name or a section text. The blanks around CopyConvert must be gone after loading.
    // The number given to WideString counts 16-bit units and not bytes: 4 bytes are 2 units and 10
    // bytes are 5.
    const QByteArray listForm = QByteArray(1, '\x01')
        + ShortString("MainInfo")
        + ShortString("ConvertName= CopyConvert \r\nConvertVersion=7\r\n"
                      "GUID={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\r\n")
        + ShortString("Config/Tables") + LongString(tables)
        + Utf8String("Caf\xC3\xA9") + Utf8String("Name=Cr\xC3\xA8me\r\n")
        + WideString(hexBytes("2D 4E 87 65"), 2)
        + WideString(hexBytes("2E 95 3D 00 3C 50 0D 00 0A 00"), 5)
        + QByteArray(1, '\0');
    const QByteArray ciphered = OpenSslEcb(ZeroPadded(listForm), kKeyHex, false);
    // Makes sure that the cipher call added no padding block of its own, which would make the
    // payload differ in length from what SaveToFile() writes.
    ASSERT_EQ(ciphered.size(), ZeroPadded(listForm).size());
    const QString file =
        writeFile(QStringLiteral("independent.VTcfg"), kIdentifierBytes + kMarkerBytes + ciphered);

    TMainConfigInfo info;
    ASSERT_TRUE(info.LoadFromFile(file));
    EXPECT_EQ(info.ConvertName, QStringLiteral("CopyConvert"));
    EXPECT_EQ(info.ConvertVersion, 7);
    EXPECT_EQ(info.GUID, QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
    // Guards the index accesses below, which go up to section 3.
    ASSERT_EQ(info.Store.SectionCount(), 4);
    EXPECT_EQ(info.Store.SectionName(1), QStringLiteral("Config/Tables"));
    const LineList& t = info.Store.SectionAt(1).Lines;
    ASSERT_EQ(t.count(), 20);
    EXPECT_EQ(t.value(QStringLiteral("table020")), QStringLiteral("dest020"));
    EXPECT_EQ(info.Store.SectionName(2), QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(info.Store.SectionAt(2).Lines.lines(), QStringList{QString::fromUtf8("Name=Cr\xC3\xA8me")});
    EXPECT_EQ(info.Store.SectionName(3), QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_EQ(info.Store.SectionAt(3).Lines.lines(),
              QStringList{QString::fromUtf8("\xE9\x94\xAE=\xE5\x80\xBC")});
}

// A save also fills the Store of the saving object, so both stores can be compared as text. The
// section without lines must survive as well: MainInfo and the three given sections make 4.
TEST_F(MainConfigInfoTest, SaveAndLoadKeepEverything)
{
    TMainConfigInfo saved;
    saved.ConvertName = QStringLiteral("CopyConvert");
    saved.ConvertVersion = 12;
    const SectionsContent content(
        {{QStringLiteral("Config/SourceConnect"),
          {QStringLiteral("MainProperty_Username=root"), QStringLiteral("MainProperty_Password=s3cret")}},
         {QStringLiteral("Config/Tables"), {QString::fromUtf8("\xE8\xA1\xA8=\xE8\xA1\xA8"), QStringLiteral("a=b")}},
         {QStringLiteral("Empty"), {}}});
    const QString file = path(QStringLiteral("round.VTcfg"));
    saved.SaveToFile(file, &content, false);

    TMainConfigInfo loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.ConvertName, saved.ConvertName);
    EXPECT_EQ(loaded.ConvertVersion, 12);
    EXPECT_EQ(loaded.GUID, saved.GUID);
    EXPECT_EQ(loaded.Store.ToSectionedText(), saved.Store.ToSectionedText());
    EXPECT_EQ(loaded.Store.SectionName(0), QStringLiteral("MainInfo"));
    EXPECT_EQ(loaded.Store.SectionCount(), 4);
}

// SaveToFile() hands the flag on to the content, which does the leaving out.
TEST_F(MainConfigInfoTest, WithoutPasswordsReachesTheContent)
{
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("CopyConvert");
    const SectionsContent content(
        {{QStringLiteral("Config/SourceConnect"), {QStringLiteral("MainProperty_Password=s3cret")}}});
    const QString file = path(QStringLiteral("inner.ccg"));
    info.SaveToFile(file, &content, true);
    EXPECT_TRUE(content.lastWithoutPasswords);
    EXPECT_FALSE(readFile(file).contains("s3cret"));
    TMainConfigInfo loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    // This is the telling check. The payload is ciphered, so the password would not show in the
    // raw bytes even if it had been written.
    EXPECT_FALSE(loaded.Store.ToSectionedText().contains(QStringLiteral("s3cret")));
}

TEST_F(MainConfigInfoTest, GuidIsCreatedOnceAndKeptAcrossSaves)
{
    const SectionsContent content({});
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("CopyConvert");
    info.SaveToFile(path(QStringLiteral("1.VTcfg")), &content, false);
    const QString first = info.GUID;
    // The form is 8-4-4-4-12 upper-case hex digits inside braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    // The same object is saved under another name: the GUID belongs to the setup and not to the
    // file, and is created just while the field is still empty.
    info.SaveToFile(path(QStringLiteral("2.VTcfg")), &content, false);
    EXPECT_EQ(info.GUID, first);

    TMainConfigInfo reread;
    ASSERT_TRUE(reread.LoadFromFile(path(QStringLiteral("2.VTcfg"))));
    EXPECT_EQ(reread.GUID, first);

    // A second object has an empty GUID, so its first save must create a different one.
    TMainConfigInfo other;
    other.ConvertName = QStringLiteral("CopyConvert");
    other.SaveToFile(path(QStringLiteral("3.VTcfg")), &content, false);
    EXPECT_NE(other.GUID, first);
}

TEST_F(MainConfigInfoTest, PlainStoreWithMainInfoLoads)
{
    TMainConfigInfo info;
    // A version that is no number gives 0 and does not fail the load, and the GUID text is taken
    // over without a check of its form.
    EXPECT_TRUE(loadBytes(info, PlainStore("ConvertName=CopyConvert\r\nConvertVersion=x1\r\nGUID=g\r\n")));
    EXPECT_EQ(info.ConvertName, QStringLiteral("CopyConvert"));
    EXPECT_EQ(info.ConvertVersion, 0); // not a number
    EXPECT_EQ(info.GUID, QStringLiteral("g"));
    EXPECT_EQ(info.Store.SectionCount(), 2);
}

TEST_F(MainConfigInfoTest, BlankConvertNameClearsTheStore)
{
    // A name made of blanks counts the same as a missing name line. In both cases the load reports
    // false and drops the sections it has already read, unlike a store without MainInfo, which is
    // kept.
    for (const QByteArray& text : {QByteArray("ConvertName=  \r\nConvertVersion=4\r\n"),
                                   QByteArray("ConvertVersion=4\r\n")}) {
        TMainConfigInfo info;
        EXPECT_FALSE(loadBytes(info, PlainStore(text))) << text.constData();
        EXPECT_EQ(info.Store.SectionCount(), 0);
        EXPECT_TRUE(info.ConvertName.isEmpty());
    }
}

TEST_F(MainConfigInfoTest, MissingMainInfoKeepsFieldsAndStore)
{
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("Before");
    info.ConvertVersion = 5;
    // The one section is called Info, so there is no MainInfo to take fields from. The load
    // returns false, yet the Store now holds what was read, while the fields keep their old
    // values. A caller must therefore not take false to mean that nothing has changed.
    EXPECT_FALSE(loadBytes(info, kNineteenBytes));
    EXPECT_EQ(info.ConvertName, QStringLiteral("Before"));
    EXPECT_EQ(info.ConvertVersion, 5);
    ASSERT_EQ(info.Store.SectionCount(), 1);
    EXPECT_EQ(info.Store.SectionAt(0).Lines.value(QStringLiteral("A")), QStringLiteral("12345"));
}

// Here false does mean that nothing changed: neither the fields nor the Store are touched when
// there is no file to open.
TEST_F(MainConfigInfoTest, MissingFileChangesNothing)
{
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("Kept");
    info.Store.AddSection(QStringLiteral("S"), QStringLiteral("a=1"));
    EXPECT_FALSE(info.LoadFromFile(path(QStringLiteral("absent.VTcfg"))));
    EXPECT_EQ(info.ConvertName, QStringLiteral("Kept"));
    EXPECT_EQ(info.Store.SectionCount(), 1);
}

// ---------------------------------------------------------------- container detection

struct DetectionCase {
    const char* name;
    QByteArray bytes;
    const char* error; // nullptr: loads without an error
    // "aes" or "read", naming the exception type that must arrive; nullptr where no error is
    // expected.
    const char* errorType;
};

class ContainerDetectionTest : public MainConfigInfoTest,
                               public testing::WithParamInterface<DetectionCase> {};

// The result of loadBytes() is not looked at, because a store without MainInfo loads without an
// error and still returns false. An exception of a type not caught here fails the test by itself.
TEST_P(ContainerDetectionTest, FollowsTheHeaderRules)
{
    TMainConfigInfo info;
    const DetectionCase& c = GetParam();
    if (!c.error) {
        EXPECT_NO_THROW(loadBytes(info, c.bytes));
        return;
    }
    try {
        loadBytes(info, c.bytes);
        // Reached when loadBytes() throws nothing. FAIL() returns from the test body.
        FAIL() << "no error";
    } catch (const EAESError& e) {
        EXPECT_STREQ(c.errorType, "aes");
        EXPECT_EQ(e.message(), QString::fromLatin1(c.error));
    } catch (const EReadError& e) {
        EXPECT_STREQ(c.errorType, "read");
        EXPECT_EQ(e.message(), QString::fromLatin1(c.error));
    }
}

const QByteArray kHeader = kIdentifierBytes + kMarkerBytes;

// With at least 20 bytes and a matching identifier, the marker decides: the known one means a
// ciphered payload, another one a plain list from offset 20. In other cases the list is read from
// byte 0. A payload of 17 bytes is refused because it is no multiple of 16. The truncated store
// ends inside its second string: the begin byte and "Info" use 7 of the 12 bytes, and the
// remaining 5 hold two leading bytes and just 3 of the 9 text bytes.
const DetectionCase kDetectionCases[] = {
    // 19 bytes cannot hold a container: a plain store read from byte 0.
    {"NineteenBytePlainStore", kNineteenBytes, nullptr, nullptr},
    // Identifier and 3 more bytes: still read from byte 0, where B3 is no list begin.
    {"NineteenBytesStartingWithIdentifier", kIdentifierBytes + hexBytes("20 BE 9A"),
     "Invalid property value", "read"},
    // Header only: count 0 makes the cipher take all 20 bytes.
    {"TwentyByteHeaderOnly", kHeader, "Buffer size is Invalid", "aes"},
    {"SeventeenBytePayload", kHeader + QByteArray(17, 'x'), "Buffer size is Invalid", "aes"},
    // The identifier with another marker: a plain list form from offset 20.
    {"DifferentMarker", kIdentifierBytes + hexBytes("21 BE 9A 00") + kNineteenBytes, nullptr,
     nullptr},
    {"DifferentMarkerDamagedList", kIdentifierBytes + hexBytes("21 BE 9A 00") + QByteArray(16, 'x'),
     "Invalid property value", "read"},
    // Another identifier: the whole file is a plain store.
    {"OtherIdentifier", hexBytes("B4") + kHeader.mid(1) + QByteArray(16, '\0'),
     "Invalid property value", "read"},
    {"TruncatedPlainStore", kNineteenBytes.left(12), "Stream read error", "read"},
};

INSTANTIATE_TEST_SUITE_P(Files, ContainerDetectionTest, testing::ValuesIn(kDetectionCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(MainConfigInfoTest, DifferentMarkerReadsThePlainStoreAfterTheHeader)
{
    TMainConfigInfo info;
    EXPECT_TRUE(loadBytes(info, kIdentifierBytes + hexBytes("00 00 00 00")
                                    + PlainStore("ConvertName=CopyConvert\r\n")));
    EXPECT_EQ(info.ConvertName, QStringLiteral("CopyConvert"));
}

// ---------------------------------------------------------------- saving

TEST_F(MainConfigInfoTest, SaveWithoutConvertDoesNothing)
{
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("CopyConvert");
    info.Store.AddSection(QStringLiteral("S"), QStringLiteral("a=1"));
    const QString file = path(QStringLiteral("none.VTcfg"));
    // Without a content object the save returns before it creates a file, fills the Store or makes
    // a GUID.
    info.SaveToFile(file, nullptr, false);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(info.Store.SectionCount(), 1);
    EXPECT_TRUE(info.GUID.isEmpty());
}

TEST_F(MainConfigInfoTest, FailedSaveLeavesTheOldFile)
{
    // Throws while the sections are being collected, so the save fails before it has a payload to
    // write.
    class FailingContent : public IConfigContent {
    public:
        void SaveToStore(TQxStringsComponet&, bool) const override
        {
            throw EKelvaneError(QStringLiteral("content failed"));
        }
    };
    const QString file = writeFile(QStringLiteral("old.VTcfg"), "previous content");
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("CopyConvert");
    const FailingContent failing;
    EXPECT_THROW(info.SaveToFile(file, &failing, false), EKelvaneError);
    // The sections must be gathered before the target is replaced. Opening the old file for
    // writing first would already have emptied it.
    EXPECT_EQ(readFile(file), QByteArray("previous content"));

    const QString unreachable = path(QStringLiteral("no/such/folder/x.VTcfg"));
    const SectionsContent content({});
    try {
        // SaveToFile() does not create missing folders. It raises an error whose message names the
        // full path, and the object can be used for this save although the one before failed.
        info.SaveToFile(unreachable, &content, false);
        FAIL() << "no error for a missing folder";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().contains(unreachable)) << e.what();
    }
}

TEST_F(MainConfigInfoTest, NewFileIsReadableByItsOwnerOnly)
{
#if defined(Q_OS_UNIX)
    TMainConfigInfo info;
    info.ConvertName = QStringLiteral("CopyConvert");
    const SectionsContent content({});
    const QString file = path(QStringLiteral("private.VTcfg"));
    info.SaveToFile(file, &content, false);
    // Only read and write rights of group and others are looked at; execute rights are not part of
    // the check.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(file) & others);
    EXPECT_TRUE(QFile::permissions(file) & QFileDevice::ReadOwner);

    // Saving again keeps permissions the user gave the file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ReadGroup);
    // The tight permissions apply to a new file. If a save put a fresh file in place of the old
    // one without carrying its permissions over, the group right would be lost here.
    info.SaveToFile(file, &content, false);
    EXPECT_TRUE(QFile::permissions(file) & QFileDevice::ReadGroup);
#else
    GTEST_SKIP() << "file permissions are a Unix matter";
#endif
}
