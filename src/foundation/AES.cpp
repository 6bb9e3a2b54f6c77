#include "AES.h"

#include "Exceptions.h"
#include "PayloadPassphrase.h"
#include "TextHelpers.h"

#include <QByteArray>
#include <QIODevice>
#include <QSettings>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvane {

namespace {

// Blocks are moved in chunks of this many bytes (a multiple of the block size) so that
// large payloads do not cost one device call per block.
constexpr qint64 kChunkSize = 4096 * kAESBlockSize;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// An ECB context with OpenSSL's own padding switched off: the zero padding is done
// here, and every call to update() turns whole blocks into exactly as many bytes.
class BlockCipher {
public:
    BlockCipher(const TAESKey& key, bool encrypt) : m_context(EVP_CIPHER_CTX_new())
    {
        if (!m_context
            || EVP_CipherInit_ex(m_context.get(), EVP_aes_128_ecb(), nullptr, key.data(),
                                 nullptr, encrypt ? 1 : 0)
                   != 1
            || EVP_CIPHER_CTX_set_padding(m_context.get(), 0) != 1)
            throw EKelvaneError(QStringLiteral("The AES-128 cipher is not available"));
    }

    // `size` is a multiple of the block size.
    void update(const char* in, qint64 size, char* out)
    {
        int written = 0;
        if (EVP_CipherUpdate(m_context.get(), reinterpret_cast<unsigned char*>(out), &written,
                             reinterpret_cast<const unsigned char*>(in), int(size))
                != 1
            || written != int(size))
            throw EKelvaneError(QStringLiteral("The AES-128 cipher failed"));
    }

private:
    CipherContext m_context;
};

// The number of bytes to process by the count rule; positions the source.
qint64 CountedLength(QIODevice& source, qint64 count)
{
    if (count == 0) {
        source.seek(0);
        return source.size();
    }
    const qint64 left = source.size() - source.pos();
    return std::max<qint64>(0, std::min(count, left));
}

// Reads up to `size` bytes, looping over short reads; the number actually read.
qint64 ReadUpTo(QIODevice& source, char* data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const qint64 r = source.read(data + got, size - got);
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

void WriteBlocks(QIODevice& destination, const char* data, qint64 size)
{
    for (qint64 done = 0; done < size; done += kAESBlockSize)
        if (destination.write(data + done, kAESBlockSize) != kAESBlockSize)
            throw EWriteError(QStringLiteral("Write stream error"));
}

// Moves n bytes through the cipher chunk by chunk. The last partial block (only
// possible when ciphering) is zero-filled. When the source runs short, the complete
// blocks read so far are still processed and written before the error.
void Transform(QIODevice& source, qint64 n, const TAESKey& key, QIODevice& destination,
               bool encrypt)
{
    if (n <= 0)
        return;
    BlockCipher cipher(key, encrypt);
    QByteArray in(int(std::min(n + kAESBlockSize, kChunkSize)), '\0');
    QByteArray out(in.size(), '\0');
    qint64 remaining = n;
    while (remaining > 0) {
        const qint64 wanted = std::min(remaining, kChunkSize);
        const qint64 got = ReadUpTo(source, in.data(), wanted);
        qint64 blocks = got - got % kAESBlockSize;
        if (got == remaining && got % kAESBlockSize != 0) {
            std::memset(in.data() + got, 0, size_t(kAESBlockSize - got % kAESBlockSize));
            blocks += kAESBlockSize;
        }
        if (blocks > 0) {
            cipher.update(in.constData(), blocks, out.data());
            WriteBlocks(destination, out.constData(), blocks);
        }
        if (got < wanted)
            throw EReadError(QStringLiteral("Read stream error"));
        remaining -= got;
    }
}

std::mutex g_keyMutex;
std::optional<TAESKey> g_payloadKey;

} // namespace

TAESKey DeriveKey(const QString& passphrase)
{
    const QByteArray bytes = AsciiUpper(passphrase).toUtf8();
    TAESKey key{};
    std::memcpy(key.data(), bytes.constData(), std::min<size_t>(key.size(), size_t(bytes.size())));
    return key;
}

void CipherStream(QIODevice& source, qint64 count, const TAESKey& key, QIODevice& destination)
{
    const qint64 n = CountedLength(source, count);
    Transform(source, n, key, destination, true);
}

void DecipherStream(QIODevice& source, qint64 count, const TAESKey& key, QIODevice& destination)
{
    const qint64 n = CountedLength(source, count);
    if (n == 0)
        return;
    if (n % kAESBlockSize != 0)
        throw EAESError(QStringLiteral("Buffer size is Invalid"));
    Transform(source, n, key, destination, false);
}

QString PayloadPassphrase()
{
    const QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"));
    const QString configured = settings.value(QStringLiteral("PayloadPassphrase")).toString();
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral(KELVANE_PAYLOAD_PASSPHRASE);
}

void InitPayloadKey()
{
    const TAESKey key = DeriveKey(PayloadPassphrase());
    const std::lock_guard lock(g_keyMutex);
    g_payloadKey = key;
}

TAESKey PayloadKey()
{
    {
        const std::lock_guard lock(g_keyMutex);
        if (g_payloadKey)
            return *g_payloadKey;
    }
    InitPayloadKey();
    const std::lock_guard lock(g_keyMutex);
    return *g_payloadKey;
}

} // namespace kelvane
