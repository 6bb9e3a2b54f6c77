// A configuration file: the binary container around a sectioned string store whose
// list form is ciphered with the payload key. The object owns its store; the MainInfo
// section names the convert that owns the rest of the content. The wizard context owns
// the one being edited; loaders of other files create their own. User-interface thread
// (a step preparation on the worker thread only reads it while that thread waits).
#pragma once

#include "foundation/QxStringsComponet.h"

#include <QString>
#include <QUuid>

class QIODevice;

namespace kelvane {

class IConfigContent;

// File format: header of a configuration file (".VTcfg", and the configuration inside a
// dump). Never change these values.
namespace ConfigFileFormat {
// Bytes 0-15: this GUID in its binary layout (B3 17 2A 42 E0 DB D5 41 AA 28 ED 97 E3 C1 AE 38).
inline constexpr QUuid kIdentifier{0x422A17B3, 0xDBE0, 0x41D5, 0xAA, 0x28,
                                   0xED,       0x97,   0xE3,   0xC1, 0xAE, 0x38};
// Bytes 16-19: content marker, unsigned 32-bit little-endian (20 BE 9A 00).
inline constexpr quint32 kContentMarker = 10141216;
inline constexpr qint64 kHeaderSize = 20;
} // namespace ConfigFileFormat

class TMainConfigInfo {
public:
    TMainConfigInfo() = default;
    TMainConfigInfo(const TMainConfigInfo&) = delete;
    TMainConfigInfo& operator=(const TMainConfigInfo&) = delete;

    // False when the file does not exist (nothing changes); else LoadFromStream of the
    // file. Raises EFileError naming the file when it cannot be opened.
    bool LoadFromFile(const QString& path);
    // Reads a container, or a plain store, from the start of the stream. True when the
    // MainInfo section names a convert. An absent MainInfo returns false and keeps the
    // store as read; a blank ConvertName clears the store and returns false. A payload
    // of a wrong length raises EAESError, a damaged list form EReadError.
    bool LoadFromStream(QIODevice& stream);
    // Nothing happens without a convert. Otherwise rebuilds the store (MainInfo first,
    // then the convert's sections), creates a GUID when there is none, and writes the
    // container. The file is replaced only when it was written completely; raises
    // EFileError naming the file otherwise.
    void SaveToFile(const QString& path, const IConfigContent* convert, bool withoutPasswords);

    QString ConvertName;    // registry name of the owning convert, such as "CopyConvert"
    int ConvertVersion = 0; // content version; a loaded value is written back
    TQxStringsComponet Store; // owned: the payload
    QString GUID;           // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case
};

// The 20 header bytes of a configuration container.
QByteArray ConfigFileHeader();

} // namespace kelvane
