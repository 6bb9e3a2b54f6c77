#include "MainConfigInfo.h"

#include "ConfigContent.h"
#include "foundation/AES.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TextHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace kelvane {

namespace {

const QString kMainInfoSection = QStringLiteral("MainInfo");
const QString kConvertNameKey = QStringLiteral("ConvertName");
const QString kConvertVersionKey = QStringLiteral("ConvertVersion");
const QString kGuidKey = QStringLiteral("GUID");

QByteArray MarkerBytes()
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(ConfigFileFormat::kContentMarker, bytes.data());
    return bytes;
}

// Reads exactly `size` bytes; fewer when the stream ends first.
QByteArray ReadExactly(QIODevice& stream, qint64 size)
{
    QByteArray bytes = stream.read(size);
    while (bytes.size() < size) {
        const QByteArray more = stream.read(size - bytes.size());
        if (more.isEmpty())
            break;
        bytes += more;
    }
    return bytes;
}

} // namespace

QByteArray ConfigFileHeader()
{
    return GuidToBytes(ConfigFileFormat::kIdentifier) + MarkerBytes();
}

bool TMainConfigInfo::LoadFromFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return LoadFromStream(file);
}

bool TMainConfigInfo::LoadFromStream(QIODevice& stream)
{
    stream.seek(0);
    const qint64 size = stream.size();
    bool container = false;
    if (size >= ConfigFileFormat::kHeaderSize) {
        const QByteArray identifier = ReadExactly(stream, 16);
        if (identifier == GuidToBytes(ConfigFileFormat::kIdentifier))
            // A different marker after the identifier leaves the stream at offset 20,
            // where a plain list form is then read.
            container = ReadExactly(stream, 4) == MarkerBytes();
        else
            stream.seek(0);
    }

    if (container) {
        // The payload length is what follows the header. A container of exactly 20
        // bytes passes count 0, which the cipher takes as "the whole stream" (20
        // bytes, not a multiple of 16): it is refused as an invalid size.
        QByteArray plain;
        QBuffer buffer(&plain);
        buffer.open(QIODevice::ReadWrite);
        DecipherStream(stream, size - ConfigFileFormat::kHeaderSize, PayloadKey(), buffer);
        buffer.seek(0);
        Store.LoadFromStream(buffer);
    } else {
        Store.LoadFromStream(stream);
    }

    const LineList* mainInfo = Store.FindSection(kMainInfoSection);
    if (!mainInfo)
        return false;
    ConvertName = TrimControl(mainInfo->value(kConvertNameKey));
    const QString version = mainInfo->value(kConvertVersionKey);
    ConvertVersion = IsIntegerText(version) ? version.trimmed().toInt() : 0;
    GUID = mainInfo->value(kGuidKey);
    if (IsBlank(ConvertName)) {
        Store.Clear();
        return false;
    }
    return true;
}

void TMainConfigInfo::SaveToFile(const QString& path, const IConfigContent* convert,
                                 bool withoutPasswords)
{
    if (!convert)
        return;
    Store.Clear();
    if (IsBlank(GUID))
        GUID = GuidText(QUuid::createUuid());
    LineList& mainInfo = Store.Section(kMainInfoSection);
    mainInfo.setValue(kConvertNameKey, ConvertName);
    mainInfo.setValue(kConvertVersionKey, QString::number(ConvertVersion));
    mainInfo.setValue(kGuidKey, GUID);
    convert->SaveToStore(Store, withoutPasswords);

    QByteArray listForm = Store.ToListForm();
    QBuffer plain(&listForm);
    plain.open(QIODevice::ReadOnly);

    // QSaveFile writes a temporary file and renames it over the target on commit, so a
    // failed write never leaves a half-written configuration behind.
    const bool isNew = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    // The payload holds connection passwords under a key every installation can derive:
    // a new file is readable by its owner only (an existing file keeps its permissions).
    if (isNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray header = ConfigFileHeader();
    try {
        if (file.write(header) != header.size())
            throw EWriteError(QStringLiteral("Write stream error"));
        CipherStream(plain, 0, PayloadKey(), file);
    } catch (const EWriteError&) {
        throw EFileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
    }
    if (!file.commit())
        throw EFileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

} // namespace kelvane
