/*
 * Turns integers, booleans and strings into tagged bytes and GUIDs into plain ones, and reads them
 * back. On the way out a value is encoded, gathered in the writer's buffer and passed to the
 * device by flush. On the way in, fill loads the reader's buffer, m_pos marks the first unread
 * byte, and the read methods take their values from there. The device can therefore stand ahead of
 * the last value taken until syncDevicePosition moves it back. A wrong tag on an integer, string
 * or list mark raises the invalid property text; a stream that ends too early raises the read
 * error text.
 */
#include "ComponentStream.h"

#include "Exceptions.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace kelvane {

namespace {

const QString kInvalidProperty = QStringLiteral("Invalid property value");
const QString kReadError = QStringLiteral("Stream read error");
const QString kWriteError = QStringLiteral("Stream write error");

bool IsAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A surrogate without its partner has no UTF-8 form (it would become U+FFFD); only the
// UTF-16 form keeps it.
bool HasUnpairedSurrogate(const QString& text)
{
    const qsizetype n = text.size();
    // A high surrogate directly followed by a low one is a valid pair, so both units are stepped
    // over. A high one at the end of the text, or a low one met on its own, gives true.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// Lowest byte first whatever the byte order of the machine: 300 (0x12C) becomes 2C 01 00 00.
void AppendLE32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray EncodeStreamString(const QString& text)
{
    QByteArray out;
    const qsizetype n = text.size();
    const QByteArray utf8 = text.toUtf8();
    const qsizetype u = utf8.size();
    // UTF-8 is taken only when it is shorter than the two bytes per unit of UTF-16. "aé" has n = 2
    // and u = 3, and 3 < 4 selects UTF-8; "é" alone has n = 1 and u = 2, and 2 < 2 fails, so it
    // goes out as UTF-16. Empty text fails the same way with 0 < 0.
    if (u < 2 * n && !HasUnpairedSurrogate(text)) {
        if (IsAscii(text)) {
            // ASCII: one byte per character; the short form while the length fits a byte.
            if (u <= 255) {
                out.append(char(StreamTag::String));
                out.append(char(quint8(u)));
            } else {
                out.append(char(StreamTag::LString));
                AppendLE32(out, quint32(u));
            }
        } else {
            out.append(char(StreamTag::Utf8String));
            AppendLE32(out, quint32(u));
        }
        out.append(utf8);
    } else {
        // Empty text, text made mostly of three-byte characters and text holding an
        // unpaired surrogate: UTF-16LE.
        out.append(char(StreamTag::WString));
        // The count is in UTF-16 units, not bytes; readString doubles it to get the size of the
        // data.
        AppendLE32(out, quint32(n));
        out.reserve(out.size() + 2 * n);
        for (QChar c : text) {
            char b[2];
            qToLittleEndian(c.unicode(), b);
            out.append(b, 2);
        }
    }
    return out;
}

QByteArray GuidToBytes(const QUuid& id)
{
    // The three leading groups are byte-swapped against their printed form: a first group of
    // 00112233 is stored as 33 22 11 00. GuidFromBytes relies on the same offsets 0, 4, 6 and 8,
    // so the two must change together.
    QByteArray out(16, '\0');
    qToLittleEndian(id.data1, out.data());
    qToLittleEndian(id.data2, out.data() + 4);
    qToLittleEndian(id.data3, out.data() + 6);
    std::memcpy(out.data() + 8, id.data4, 8);
    return out;
}

QUuid GuidFromBytes(const QByteArray& bytes)
{
    // Any other length gives the null GUID instead of an error; the check also keeps the fixed
    // offsets below inside the array.
    if (bytes.size() != 16)
        return QUuid();
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    return QUuid(qFromLittleEndian<quint32>(d), qFromLittleEndian<quint16>(d + 4),
                 qFromLittleEndian<quint16>(d + 6), d[8], d[9], d[10], d[11], d[12], d[13],
                 d[14], d[15]);
}

QString GuidText(const QUuid& id)
{
    // QUuid prints lower-case hex digits, hence the conversion.
    return id.toString(QUuid::WithBraces).toUpper();
}

// ---------------------------------------------------------------- StreamWriter

StreamWriter::StreamWriter(QIODevice& device, int bufferSize)
    : m_device(device), m_bufferSize(std::max(bufferSize, 16))
{
    m_buffer.reserve(m_bufferSize);
}

StreamWriter::~StreamWriter()
{
    try {
        flush();
    } catch (...) {
        // A destructor must not throw; callers that care flush explicitly.
    }
}

void StreamWriter::writeByte(quint8 value)
{
    // Flushing before the append keeps the buffer within m_bufferSize. The count goes up when the
    // byte is buffered, not when it reaches the device.
    if (m_buffer.size() >= m_bufferSize)
        flush();
    m_buffer.append(char(value));
    ++m_written;
}

void StreamWriter::writeRaw(const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    // The older bytes must leave first, or a large block written straight to the device would
    // overtake them. A block of at least m_bufferSize bytes skips the buffer; a smaller one starts
    // the emptied buffer. As the buffer size is at least 16, the five bytes of the longest integer
    // form take the buffered path.
    if (m_buffer.size() + size > m_bufferSize) {
        flush();
        if (size >= m_bufferSize) {
            if (m_device.write(data, size) != size)
                throw EWriteError(kWriteError);
            m_written += size;
            return;
        }
    }
    m_buffer.append(data, size);
    m_written += size;
}

void StreamWriter::writeInteger(qint32 value)
{
    char b[5];
    // The smallest form that holds the value is chosen: 127 gives 02 7F, 128 gives 03 80 00, and
    // 32768 gives 04 00 80 00 00. Negative numbers are two's complement, so -129 gives 03 7F FF.
    if (value >= -128 && value <= 127) {
        b[0] = char(StreamTag::Int8);
        b[1] = char(qint8(value));
        writeRaw(b, 2);
    } else if (value >= -32768 && value <= 32767) {
        b[0] = char(StreamTag::Int16);
        qToLittleEndian(qint16(value), b + 1);
        writeRaw(b, 3);
    } else {
        b[0] = char(StreamTag::Int32);
        qToLittleEndian(value, b + 1);
        writeRaw(b, 5);
    }
}

void StreamWriter::writeBoolean(bool value)
{
    writeByte(value ? StreamTag::True : StreamTag::False);
}

void StreamWriter::writeString(const QString& text)
{
    writeRaw(EncodeStreamString(text));
}

void StreamWriter::flush()
{
    if (m_buffer.isEmpty())
        return;
    const qint64 size = m_buffer.size();
    const qint64 n = m_device.write(m_buffer);
    // Cleared before the result is checked, so that a later flush, such as the one in the
    // destructor, does not send the same bytes a second time after a failure.
    m_buffer.clear();
    if (n != size)
        throw EWriteError(kWriteError);
}

// ---------------------------------------------------------------- StreamReader

StreamReader::StreamReader(QIODevice& device, int bufferSize)
    : m_device(device), m_bufferSize(std::max(bufferSize, 16))
{
}

StreamReader::~StreamReader()
{
    syncDevicePosition();
}

void StreamReader::syncDevicePosition()
{
    // The device has already delivered these bytes but no caller has taken them. With 100 bytes
    // loaded and m_pos at 30, the device goes back by 70. Clearing the buffer afterwards makes the
    // next read load from the restored position.
    const qsizetype unread = m_buffer.size() - m_pos;
    if (unread > 0 && !m_device.isSequential())
        m_device.seek(m_device.pos() - unread);
    m_buffer.clear();
    m_pos = 0;
}

// Makes at least the wanted number of unread bytes available from m_pos, or returns false when the
// device gives no more. Any pointer into m_buffer is invalid after the call, because the buffer is
// shifted and resized.
bool StreamReader::fill(qsizetype wanted)
{
    // Keep the unread tail, then read at least the missing bytes (a whole buffer when
    // the value is small) from the device.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    while (m_buffer.size() < wanted) {
        // With one byte left and four wanted, three are missing, yet a whole buffer is asked for,
        // so that many small values share one device read. The device may return fewer bytes than
        // asked, hence the loop.
        const qsizetype chunk = std::max<qsizetype>(wanted - m_buffer.size(), m_bufferSize);
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + chunk);
        const qint64 n = m_device.read(m_buffer.data() + old, chunk);
        if (n <= 0) {
            // Cuts off the space added for the read that failed; bytes that arrived earlier stay
            // buffered and unread.
            m_buffer.resize(old);
            return false;
        }
        m_buffer.resize(old + n);
    }
    return true;
}

void StreamReader::checkAvailable(qint64 size)
{
    // A damaged length must not make us allocate far more than the stream can hold.
    if (size < 0)
        throw EReadError(kReadError);
    // What the buffer holds is there; only a longer value asks the device (a file's
    // size is a system call).
    if (size <= m_buffer.size() - m_pos)
        return;
    if (!m_device.isSequential()) {
        // The bytes still to come are the unread part of the buffer plus what the device has left:
        // with 10 buffered and 50 on the device, a length of 61 is refused.
        const qint64 left = (m_buffer.size() - m_pos) + m_device.bytesAvailable();
        if (size > left)
            throw EReadError(kReadError);
    }
}

void StreamReader::need(qsizetype size)
{
    if (m_buffer.size() - m_pos >= size)
        return;
    if (!fill(size))
        throw EReadError(kReadError);
}

quint8 StreamReader::readByte()
{
    need(1);
    ++m_consumed;
    return quint8(m_buffer.at(m_pos++));
}

quint8 StreamReader::peekByte()
{
    need(1);
    // m_pos and m_consumed stay as they are, so the next readByte returns this same byte.
    return quint8(m_buffer.at(m_pos));
}

bool StreamReader::atEnd()
{
    if (m_buffer.size() - m_pos > 0)
        return false;
    // An empty buffer does not mean the end; only an attempt to load one more byte can tell. A
    // byte found this way stays buffered for the next read.
    return !fill(1);
}

QByteArray StreamReader::readRaw(qsizetype size)
{
    checkAvailable(size);
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        // Copies buffer by buffer, so the internal buffer need not grow to the size of the value.
        // With full reads and a buffer of 81920, 200000 bytes starting on an empty buffer are
        // taken as 81920, 81920 and 36160; the rest of the third load stays unread.
        if (m_pos >= m_buffer.size() && !fill(std::min<qsizetype>(size - out.size(), m_bufferSize)))
            throw EReadError(kReadError);
        const qsizetype take = std::min<qsizetype>(size - out.size(), m_buffer.size() - m_pos);
        out.append(m_buffer.constData() + m_pos, take);
        m_pos += take;
        m_consumed += take;
    }
    return out;
}

qint32 StreamReader::readIntegerTagged(quint8 tag)
{
    // The tag is already consumed here. Each case first makes sure its bytes are loaded, then
    // reads them as a signed type of that width, so 02 FF gives -1 and not 255.
    switch (tag) {
    case StreamTag::Int8: {
        need(1);
        const qint8 v = qint8(m_buffer.at(m_pos));
        m_pos += 1;
        m_consumed += 1;
        return v;
    }
    case StreamTag::Int16: {
        need(2);
        const qint16 v = qFromLittleEndian<qint16>(m_buffer.constData() + m_pos);
        m_pos += 2;
        m_consumed += 2;
        return v;
    }
    case StreamTag::Int32: {
        need(4);
        const qint32 v = qFromLittleEndian<qint32>(m_buffer.constData() + m_pos);
        m_pos += 4;
        m_consumed += 4;
        return v;
    }
    default:
        throw EReadError(kInvalidProperty);
    }
}

qint32 StreamReader::readInteger()
{
    return readIntegerTagged(readByte());
}

bool StreamReader::readBoolean()
{
    return readByte() == StreamTag::True;
}

QString StreamReader::readString()
{
    const quint8 tag = readByte();
    switch (tag) {
    case StreamTag::String: {
        const qsizetype len = readByte();
        // EncodeStreamString uses the two single-byte forms for ASCII only, which Latin-1 decodes
        // unchanged; a byte from 80 to FF would become the character of the same number.
        return QString::fromLatin1(readRaw(len));
    }
    case StreamTag::LString: {
        const quint32 len = qFromLittleEndian<quint32>(readRaw(4).constData());
        return QString::fromLatin1(readRaw(qsizetype(len)));
    }
    case StreamTag::Utf8String: {
        const quint32 len = qFromLittleEndian<quint32>(readRaw(4).constData());
        return QString::fromUtf8(readRaw(qsizetype(len)));
    }
    case StreamTag::WString: {
        const quint32 count = qFromLittleEndian<quint32>(readRaw(4).constData());
        const QByteArray data = readRaw(qsizetype(count) * 2);
        QString text(qsizetype(count), Qt::Uninitialized);
        // Units are copied one by one without conversion, so an unpaired surrogate comes back as
        // it was written.
        for (quint32 i = 0; i < count; ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(data.constData() + 2 * i));
        return text;
    }
    default:
        throw EReadError(kInvalidProperty);
    }
}

void StreamReader::readListBegin()
{
    if (readByte() != StreamTag::ListBegin)
        throw EReadError(kInvalidProperty);
}

void StreamReader::readListEnd()
{
    if (readByte() != StreamTag::ListEnd)
        throw EReadError(kInvalidProperty);
}

bool StreamReader::endOfList()
{
    // At the end of the stream peekByte throws, so a loop over a list that lacks its end mark
    // stops with an error.
    return peekByte() == StreamTag::ListEnd;
}

} // namespace kelvane
