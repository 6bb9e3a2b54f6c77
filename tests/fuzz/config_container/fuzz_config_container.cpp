// The configuration file container (".VTcfg", and the configuration inside a dump): the
// header, the payload cipher and the store's list form, then the migration's own reading
// of the content. The first byte chooses the form: odd — the bytes are the file as
// they are; even — the rest is a plain list form that is put in a container ciphered
// with the payload key first, so that the reading behind the cipher is explored too.
#include "../FuzzSupport.h"

#include "foundation/AES.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TextHelpers.h"
#include "framework/DBConvertInterface.h"
#include "framework/MainConfigInfo.h"

using namespace kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartProgram();
    return 0;
}

namespace {

QByteArray Container(const QByteArray& listForm)
{
    QByteArray padded = listForm;
    if (padded.isEmpty() || padded.size() % 16 != 0)
        padded.append(QByteArray(16 - padded.size() % 16, '\0'));
    QBuffer source(&padded);
    source.open(QIODevice::ReadOnly);
    QByteArray ciphered;
    QBuffer destination(&ciphered);
    destination.open(QIODevice::WriteOnly);
    CipherStream(source, padded.size(), PayloadKey(), destination);
    return ConfigFileHeader() + ciphered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if ((data[0] & 1) == 0)
        bytes = Container(bytes);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TMainConfigInfo info;
    try {
        if (!info.LoadFromStream(buffer))
            return 0;
    } catch (const EKelvaneError&) {
        return 0;
    }
    if (IsBlank(info.ConvertName))
        fuzz::Finding("a configuration was accepted without a migration name");
    std::unique_ptr<IDBConvert> convert = ConvertManager().CreateConvert(info.ConvertName);
    if (!convert)
        return 0;
    try {
        convert->LoadFromStore(info.Store);
    } catch (const EKelvaneError&) {
        return 0;
    }
    TQxStringsComponet saved;
    convert->SaveToStore(saved, false);
    TQxStringsComponet withoutPasswords;
    convert->SaveToStore(withoutPasswords, true);
    return 0;
}
