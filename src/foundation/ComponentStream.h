// The tagged component-stream encoding shared by every binary form of the system:
// string-store list forms, metadata, stored records, error files and dump files.
// StreamWriter and StreamReader are buffered over a QIODevice they borrow; both are
// used by one thread at a time. A writer must be flushed (or destroyed) before its
// device is closed; a reader that is destroyed moves a random-access device back to
// the position after the last value it consumed, so callers can keep reading there.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace kelvane {

// File format: value tags of the component stream. Never change these numbers.
namespace StreamTag {
constexpr quint8 ListEnd = 0x00;
constexpr quint8 ListBegin = 0x01;
constexpr quint8 Int8 = 0x02;
constexpr quint8 Int16 = 0x03;
constexpr quint8 Int32 = 0x04;
constexpr quint8 String = 0x06;     // 1-byte length, single-byte characters
constexpr quint8 False = 0x08;
constexpr quint8 True = 0x09;
constexpr quint8 LString = 0x0C;    // 4-byte length, single-byte characters
constexpr quint8 WString = 0x12;    // 4-byte count of UTF-16 code units
constexpr quint8 Utf8String = 0x14; // 4-byte length of UTF-8 bytes
} // namespace StreamTag

constexpr int kDefaultStreamBuffer = 81920;

// The encoded-string form of a text: tag and data, chosen by the writer's rule.
QByteArray EncodeStreamString(const QString& text);

// A GUID in its binary layout: first group 4 bytes little-endian, the next two groups
// 2 bytes little-endian each, the last 8 bytes in order.
QByteArray GuidToBytes(const QUuid& id);
QUuid GuidFromBytes(const QByteArray& bytes);
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} in upper case.
QString GuidText(const QUuid& id);

class StreamWriter {
public:
    explicit StreamWriter(QIODevice& device, int bufferSize = kDefaultStreamBuffer);
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void writeInteger(qint32 value);
    void writeBoolean(bool value);
    void writeString(const QString& text);
    void writeListBegin() { writeByte(StreamTag::ListBegin); }
    void writeListEnd() { writeByte(StreamTag::ListEnd); }
    void writeByte(quint8 value);
    void writeRaw(const char* data, qsizetype size);
    void writeRaw(const QByteArray& bytes) { writeRaw(bytes.constData(), bytes.size()); }
    void writeGuid(const QUuid& id) { writeRaw(GuidToBytes(id)); }
    // Writes the buffered bytes to the device; raises "Stream write error" on failure.
    void flush();
    // Bytes written through this writer so far (buffered ones included).
    qint64 written() const { return m_written; }

private:
    QIODevice& m_device;
    QByteArray m_buffer;
    int m_bufferSize;
    qint64 m_written = 0;
};

class StreamReader {
public:
    explicit StreamReader(QIODevice& device, int bufferSize = kDefaultStreamBuffer);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    qint32 readInteger();
    bool readBoolean();
    QString readString();
    void readListBegin();
    void readListEnd();
    // True when the next byte is the list end (0x00); does not consume it.
    bool endOfList();
    quint8 readByte();
    quint8 peekByte();
    QByteArray readRaw(qsizetype size);
    QUuid readGuid() { return GuidFromBytes(readRaw(16)); }
    // True when no byte is left, neither buffered nor in the device.
    bool atEnd();
    // Bytes consumed through this reader so far.
    qint64 consumed() const { return m_consumed; }
    // Moves a random-access device back to the logical position (done on destruction).
    void syncDevicePosition();

private:
    qint32 readIntegerTagged(quint8 tag);
    bool fill(qsizetype wanted);
    void need(qsizetype size);
    void checkAvailable(qint64 size);

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    int m_bufferSize;
    qint64 m_consumed = 0;
};

} // namespace kelvane
