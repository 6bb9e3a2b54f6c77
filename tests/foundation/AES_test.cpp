/*
 * Checks stream encryption and decryption with a 16-byte key, how much of a source is taken, the
 * errors for bad lengths and failing devices, and how passphrases become keys. Cipher and Decipher
 * wrap byte arrays in memory devices so that tests can compare plain values; tests about positions
 * or failures build their devices themselves. Known results come from one key, plaintext and
 * ciphertext, and longer input is compared with single-block results. The last group changes a
 * stored setting and reloads the process-wide payload key, so its fixture has to undo both.
 */
#include "foundation/AES.h"
#include "foundation/Exceptions.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSettings>
#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::test::hexBytes;
using kelvane::test::hexText;

namespace {

// The number of bytes copied comes from the text, so it must not describe more bytes than the key
// holds. A shorter text would leave the rest of the key zero, because the key is
// value-initialised.
TAESKey KeyFromHex(const char* hex)
{
    const QByteArray bytes = hexBytes(hex);
    TAESKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

const TAESKey kFipsKey = KeyFromHex("009e604a6e419cd6a010ed980eea3d8a");
const QByteArray kFipsPlain = hexBytes("00112233445566778899aabbccddeeff");
const QByteArray kFipsCipher = hexBytes("69c4e0d86a7b0430d8cdb78070b4c55a");

// The default count of 0 takes the whole input. The input is copied because QBuffer wants a
// pointer to a non-const array, and the output can be returned at once because QBuffer writes
// directly into it.
QByteArray Cipher(const QByteArray& input, const TAESKey& key, qint64 count = 0)
{
    QByteArray in = input;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    CipherStream(source, count, key, destination);
    return out;
}

// The input length must be a multiple of 16, otherwise the EAESError of DecipherStream leaves this
// helper. Zero bytes that filled up a last block when ciphering are still there in the result.
QByteArray Decipher(const QByteArray& input, const TAESKey& key)
{
    QByteArray in = input;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    DecipherStream(source, 0, key, destination);
    return out;
}

QByteArray KeyBytes(const TAESKey& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
}

// A random-access device that claims more bytes than it delivers: its reads stop after
// `deliver` bytes, as a file truncated under the reader would.
class ShortDevice : public QIODevice {
public:
    ShortDevice(QByteArray data, qint64 deliver) : m_data(std::move(data)), m_deliver(deliver)
    {
        // Unbuffered keeps QIODevice from reading ahead, so the amounts asked for by the code
        // under test reach readData and the cut-off falls at the intended byte.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Reports the full length even though reads end at m_deliver. This gap is what makes the
    // source look truncated.
    qint64 size() const override { return m_data.size(); }
    // readData works from m_offset and not from pos(), so both have to move together here.
    bool seek(qint64 pos) override
    {
        m_offset = pos;
        return QIODevice::seek(pos);
    }

protected:
    // With a limit of 20, reads of 16 bytes deliver 16, then 4, then 0. The lower bound of 0 keeps
    // the size given to memcpy from going negative after a seek past the limit.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::max<qint64>(0, std::min(maxSize, m_deliver - m_offset));
        std::memcpy(data, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    // An absolute offset in m_data, not an amount per read.
    qint64 m_deliver;
    qint64 m_offset = 0;
};

} // namespace

// ---------------------------------------------------------------- block cipher

TEST(CipherStreamTest, MatchesTheFips197Aes128Vector)
{
    EXPECT_EQ(hexText(Cipher(kFipsPlain, kFipsKey)), hexText(kFipsCipher));
    EXPECT_EQ(hexText(Decipher(kFipsCipher, kFipsKey)), hexText(kFipsPlain));
}

TEST(CipherStreamTest, EqualBlocksGiveEqualOutputBlocks)
{
    // Electronic codebook: no initialisation vector, no chaining.
    EXPECT_EQ(hexText(Cipher(kFipsPlain + kFipsPlain + kFipsPlain, kFipsKey)),
              hexText(kFipsCipher + kFipsCipher + kFipsCipher));
}

TEST(CipherStreamTest, PartialLastBlockIsZeroFilled)
{
    const QByteArray emptyStore = hexBytes("01 00");
    const QByteArray ciphered = Cipher(emptyStore, kFipsKey);
    ASSERT_EQ(ciphered.size(), 16);
    EXPECT_EQ(ciphered, Cipher(emptyStore + QByteArray(14, '\0'), kFipsKey));
    EXPECT_EQ(hexText(Decipher(ciphered, kFipsKey)), hexText(emptyStore + QByteArray(14, '\0')));

    // 17 bytes need two blocks: the first equals the known ciphertext, the second holds "x" and 15
    // zero bytes.
    const QByteArray seventeen = kFipsPlain + "x";
    const QByteArray two = Cipher(seventeen, kFipsKey);
    ASSERT_EQ(two.size(), 32);
    EXPECT_EQ(hexText(two.left(16)), hexText(kFipsCipher));
}

TEST(CipherStreamTest, WholeBlocksGetNoExtraPaddingBlock)
{
    // 32 bytes are exactly two blocks and must stay 32. A scheme that always pads would give 48,
    // and would turn empty input into one block.
    const QByteArray payload(32, 'a');
    const QByteArray ciphered = Cipher(payload, kFipsKey);
    EXPECT_EQ(ciphered.size(), 32);
    EXPECT_EQ(Decipher(ciphered, kFipsKey), payload);
    EXPECT_TRUE(Cipher(QByteArray(), kFipsKey).isEmpty());
}

TEST(CipherStreamTest, LargePayloadIsCipheredBlockByBlock)
{
    // Larger than the internal chunk, with a partial last block.
    QByteArray payload(100003, '\0');
    // The fixed seed gives the same payload on every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char& c : payload)
        c = char(generator.bounded(256));
    // 100003 bytes are 6250 whole blocks and 3 bytes over, which makes 6251 blocks or 100016
    // bytes. The last block therefore carries 13 zero bytes, which the final comparison expects
    // after deciphering.
    const QByteArray ciphered = Cipher(payload, kFipsKey);
    ASSERT_EQ(ciphered.size(), 100016);
    // The offsets pick the first block, the blocks on either side of byte 65536, and the last
    // whole block, which ends at 100000. Each must equal the same 16 bytes ciphered alone.
    for (qsizetype offset : {qsizetype(0), qsizetype(65520), qsizetype(65536), qsizetype(99984)})
        EXPECT_EQ(ciphered.mid(offset, 16), Cipher(payload.mid(offset, 16), kFipsKey))
            << "block at " << offset;
    EXPECT_EQ(Decipher(ciphered, kFipsKey), payload + QByteArray(13, '\0'));
}

// ---------------------------------------------------------------- count rule

TEST(CipherStreamTest, CountZeroTakesTheWholeSourceFromItsStart)
{
    QByteArray in = kFipsPlain + kFipsPlain;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    // Position 20 must be ignored when the count is 0. Starting there would leave 12 bytes and
    // give one block instead of two.
    source.seek(20);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    CipherStream(source, 0, kFipsKey, destination);
    EXPECT_EQ(hexText(out), hexText(kFipsCipher + kFipsCipher));
}

TEST(CipherStreamTest, CountStartsAtTheCurrentPositionAndStopsAtTheEnd)
{
    // From position 6 there are 18 bytes left, so the count of 1000 is cut to 18 and gives two
    // blocks, 32 bytes. The second block is "ab" filled with zeros.
    QByteArray in = "HEADER" + kFipsPlain + "ab";
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    source.seek(6);
    QByteArray out = "prefix";
    QBuffer destination(&out);
    destination.open(QIODevice::ReadWrite);
    // The buffer opens at position 0; without this seek the output would overwrite the prefix.
    destination.seek(out.size());
    CipherStream(source, 1000, kFipsKey, destination);
    EXPECT_EQ(out.size(), 6 + 32);
    EXPECT_TRUE(out.startsWith("prefix"));
    EXPECT_EQ(hexText(out.mid(6, 16)), hexText(kFipsCipher));
    EXPECT_EQ(out.mid(22), Cipher(QByteArray("ab"), kFipsKey));

    // A count smaller than what is left takes exactly that many bytes.
    source.seek(6);
    QByteArray part;
    QBuffer partOut(&part);
    partOut.open(QIODevice::WriteOnly);
    CipherStream(source, 16, kFipsKey, partOut);
    EXPECT_EQ(hexText(part), hexText(kFipsCipher));
    // The source stops right behind the bytes taken, 6 + 16, so a caller can go on reading from
    // there.
    EXPECT_EQ(source.pos(), 22);
}

// ---------------------------------------------------------------- failures

TEST(DecipherStreamTest, WrongLengthIsRefusedBeforeAnythingIsRead)
{
    QByteArray in = kFipsCipher + "x";
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    try {
        DecipherStream(source, 0, kFipsKey, destination);
        FAIL() << "no error for 17 bytes";
    } catch (const EAESError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Buffer size is Invalid"));
    }
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(source.pos(), 0);

    // With an explicit count the length is what is left from the position.
    source.seek(2);
    EXPECT_THROW(DecipherStream(source, 100, kFipsKey, destination), EAESError);
    EXPECT_EQ(source.pos(), 2);
    EXPECT_TRUE(out.isEmpty());
    source.seek(1);
    DecipherStream(source, 100, kFipsKey, destination);
    EXPECT_EQ(out.size(), 16);
}

TEST(DecipherStreamTest, NothingToDecipherIsNotAnError)
{
    QByteArray in = kFipsCipher;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    source.seek(16);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    // A count of 5 is no multiple of 16, yet nothing is left behind position 16, and the length
    // that matters is what is left.
    DecipherStream(source, 5, kFipsKey, destination);
    EXPECT_TRUE(out.isEmpty());
}

TEST(CipherStreamTest, ShortSourceRaisesReadErrorAfterTheBlocksItDelivered)
{
    // The device claims 40 bytes and delivers 20. The first 16 come out as a block; the other 4
    // must not be written as a zero-filled one.
    ShortDevice source(kFipsPlain + kFipsPlain + "12345678", 20);
    QByteArray out;
    QBuffer destination(&out);
    destination.open(QIODevice::WriteOnly);
    try {
        CipherStream(source, 0, kFipsKey, destination);
        FAIL() << "no error for a short source";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Read stream error"));
    }
    EXPECT_EQ(hexText(out), hexText(kFipsCipher));

    // A claimed size of 32 passes the length check, so the error comes from the read that ends
    // after 8 bytes.
    ShortDevice cipheredSource(kFipsCipher + kFipsCipher, 8);
    EXPECT_THROW(DecipherStream(cipheredSource, 0, kFipsKey, destination), EReadError);
}

TEST(CipherStreamTest, RefusingDestinationRaisesWriteError)
{
    QByteArray in = kFipsPlain;
    QBuffer source(&in);
    source.open(QIODevice::ReadOnly);
    QByteArray out;
    QBuffer destination(&out);
    // Opened for reading only, the buffer refuses each write, which has to surface as an exception
    // and not as silently lost output.
    destination.open(QIODevice::ReadOnly);
    try {
        CipherStream(source, 0, kFipsKey, destination);
        FAIL() << "no error for a read-only destination";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Write stream error"));
    }
}

// ---------------------------------------------------------------- key derivation

struct KeyCase {
    // Becomes part of the test name, so it must be unique and contain no blanks.
    const char* name;
    QString passphrase;
    const char* keyHex;
};

class DeriveKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(DeriveKeyTest, GivesTheDocumentedBytes)
{
    EXPECT_EQ(hexText(KeyBytes(DeriveKey(GetParam().passphrase))),
              hexText(hexBytes(GetParam().keyHex)));
}

// Only a to z are upper-cased, byte by byte in UTF-8: in the third row "a" gives 41 and "z" gives
// 5A, while C3 A4 and the "{" right after "z" in ASCII stay. Short passphrases are filled with
// zeros, long ones are cut after 16 bytes.
const KeyCase kKeyCases[] = {
    {"ThreeLetters", QStringLiteral("abc"), "41 42 43 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"Empty", QString(), "00000000000000000000000000000000"},
    {"OnlyAsciiLettersUpperCased", QString::fromUtf8("a\xC3\xA4z{1"),
     "41 C3 A4 5A 7B 31 00 00 00 00 00 00 00 00 00 00"},
    {"SeventeenCharactersKeepSixteen", QStringLiteral("Kv7#qLm2@Xr9!tPz4"),
     "4B 56 37 23 51 4C 4D 32 40 58 52 39 21 54 50 5A"},
    // The 16th byte is the first byte of a two-byte character: the key cuts it.
    {"CutInsideACharacter", QString::fromUtf8("ABCDEFGHIJKLMNO\xC3\xA9"),
     "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F C3"},
};

INSTANTIATE_TEST_SUITE_P(Passphrases, DeriveKeyTest, testing::ValuesIn(kKeyCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(DeriveKeyEquivalenceTest, CaseOfAsciiLettersAndBytesAfterTheSixteenthDoNotMatter)
{
    const TAESKey key = DeriveKey(QStringLiteral("Kv7#qLm2@Xr9!tPz4"));
    EXPECT_EQ(key, DeriveKey(QStringLiteral("kV7#QlM2@xR9!TpZ4")));
    EXPECT_EQ(key, DeriveKey(QStringLiteral("KV7#QLM2@XR9!TPZ_and_more")));
    // The difference is in the 16th character, the last one that still counts.
    EXPECT_NE(key, DeriveKey(QStringLiteral("Kv7#qLm2@Xr9!tPy4")));
}

// ---------------------------------------------------------------- installation passphrase

class PayloadPassphraseTest : public testing::Test {
protected:
    // Removing the setting is not enough: the payload key stays as last initialised, so it is
    // derived again for the tests that follow.
    void TearDown() override
    {
        QSettings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"))
            .remove(QStringLiteral("PayloadPassphrase"));
        InitPayloadKey();
    }
    static void SetPassphrase(const QString& value)
    {
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"));
        settings.setValue(QStringLiteral("PayloadPassphrase"), value);
        settings.sync();
    }
};

TEST_F(PayloadPassphraseTest, SettingOverridesTheBuiltInPassphrase)
{
    // Read before a setting is stored, so it can serve as the reference for the fallback below.
    const QString builtIn = PayloadPassphrase();
    EXPECT_FALSE(builtIn.isEmpty());

    SetPassphrase(QStringLiteral("installation-17ch"));
    EXPECT_EQ(PayloadPassphrase(), QStringLiteral("installation-17ch"));
    // PayloadPassphrase follows the setting at once, whereas PayloadKey is checked after a new
    // InitPayloadKey call.
    InitPayloadKey();
    EXPECT_EQ(PayloadKey(), DeriveKey(QStringLiteral("installation-17ch")));

    // An empty setting counts as absent.
    SetPassphrase(QString());
    EXPECT_EQ(PayloadPassphrase(), builtIn);
    InitPayloadKey();
    EXPECT_EQ(PayloadKey(), DeriveKey(builtIn));
}
