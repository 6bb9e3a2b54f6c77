// The payload cipher of configuration files: AES-128 (FIPS-197) in electronic codebook
// mode over whole 16-byte blocks, with the system's own zero padding, and the key
// derivation from the installation's passphrase. The stream operations borrow both
// devices and keep their state on the stack, so they run on any thread. The payload key
// is derived once at start-up and only read afterwards; it is never logged.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

class QIODevice;

namespace kelvane {

constexpr int kAESBlockSize = 16;

using TAESKey = std::array<std::uint8_t, 16>;

// Letters a-z upper-cased (nothing else changes), UTF-8, the first 16 bytes; a shorter
// encoding is filled with zero bytes.
TAESKey DeriveKey(const QString& passphrase);

// Both operations process `count` bytes from the source's current position (at most up
// to its end); a count of 0 means the whole source from its start. Output goes to the
// destination's current position.
//
// Ciphers every 16-byte block; a last partial block is filled with zero bytes, so the
// output is 16 * ceil(n / 16) bytes. Raises EReadError "Read stream error" when the
// source delivers fewer bytes than expected, EWriteError "Write stream error" when the
// destination accepts fewer bytes than a block; blocks written before stay written.
void CipherStream(QIODevice& source, qint64 count, const TAESKey& key, QIODevice& destination);
// Deciphers every 16-byte block (padding included in the output). Raises EAESError
// "Buffer size is Invalid" before reading anything when n is not a multiple of 16;
// stream errors as for CipherStream.
void DecipherStream(QIODevice& source, qint64 count, const TAESKey& key, QIODevice& destination);

// The passphrase of this installation: the per-user setting "PayloadPassphrase" when it
// is present and not empty, else the passphrase built into the program.
QString PayloadPassphrase();
// Derives the payload key from PayloadPassphrase(); start-up calls it first. Calling it
// again re-reads the setting.
void InitPayloadKey();
// The payload key; derived on first use when start-up has not done so yet.
TAESKey PayloadKey();

} // namespace kelvane
