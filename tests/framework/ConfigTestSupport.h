// Helpers for the configuration-file tests: a payload passphrase set through the
// per-user settings for the life of a scope, hand-made list-form bytes, the openssl
// command as an independent AES-128-ECB implementation, and a small content writer.
#pragma once

#include "foundation/AES.h"
#include "foundation/QxStringsComponet.h"
#include "framework/ConfigContent.h"

#include <QByteArray>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kelvane::test {

// Sets "PayloadPassphrase" in the settings (under the test's XDG_CONFIG_HOME) and derives
// the payload key from it; the destructor removes the setting and derives the key again.
class PassphraseScope {
public:
    explicit PassphraseScope(const QString& passphrase) { set(passphrase); }
    ~PassphraseScope()
    {
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"));
        settings.remove(QStringLiteral("PayloadPassphrase"));
        settings.sync();
        InitPayloadKey();
    }
    PassphraseScope(const PassphraseScope&) = delete;
    PassphraseScope& operator=(const PassphraseScope&) = delete;

    static void set(const QString& passphrase)
    {
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("Kelvane"));
        settings.setValue(QStringLiteral("PayloadPassphrase"), passphrase);
        settings.sync();
        InitPayloadKey();
    }
};

// ---- encoded strings of the list form, written by hand (tag, length, data)
inline QByteArray LE32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}
inline QByteArray ShortString(const QByteArray& ascii) // 0x06
{
    return QByteArray(1, '\x06') + char(quint8(ascii.size())) + ascii;
}
inline QByteArray LongString(const QByteArray& ascii) // 0x0C
{
    return QByteArray(1, '\x0C') + LE32(quint32(ascii.size())) + ascii;
}
inline QByteArray Utf8String(const QByteArray& utf8) // 0x14
{
    return QByteArray(1, '\x14') + LE32(quint32(utf8.size())) + utf8;
}
inline QByteArray WideString(const QByteArray& utf16le, quint32 units) // 0x12
{
    return QByteArray(1, '\x12') + LE32(units) + utf16le;
}

// The openssl command line tool (package "openssl") as an AES implementation that
// shares no code with ours.
inline QByteArray OpenSslEcb(const QByteArray& input, const QByteArray& keyHex, bool decrypt)
{
    QStringList arguments{QStringLiteral("enc"), QStringLiteral("-aes-128-ecb"),
                          QStringLiteral("-nopad"), QStringLiteral("-K"),
                          QString::fromLatin1(keyHex)};
    if (decrypt)
        arguments << QStringLiteral("-d");
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "the openssl command (package openssl) is not available";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished();
    if (process.exitCode() != 0)
        ADD_FAILURE() << "openssl failed: " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

inline QByteArray ZeroPadded(QByteArray bytes)
{
    if (bytes.size() % 16)
        bytes.append(QByteArray(16 - bytes.size() % 16, '\0'));
    return bytes;
}

// A convert's content: fixed sections, with the password lines left out when asked.
class SectionsContent : public IConfigContent {
public:
    explicit SectionsContent(std::vector<std::pair<QString, QStringList>> sections)
        : m_sections(std::move(sections))
    {
    }
    void SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const override
    {
        ++calls;
        lastWithoutPasswords = withoutPasswords;
        for (const auto& [name, lines] : m_sections) {
            LineList& section = store.Section(name);
            for (const QString& line : lines)
                if (!withoutPasswords || !line.startsWith(QLatin1String("MainProperty_Password=")))
                    section.add(line);
        }
    }
    mutable int calls = 0;
    mutable bool lastWithoutPasswords = false;

private:
    std::vector<std::pair<QString, QStringList>> m_sections;
};

} // namespace kelvane::test
