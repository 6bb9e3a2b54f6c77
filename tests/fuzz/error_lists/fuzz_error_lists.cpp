// The error list files (".errlist"): one TErrInfoList with its groups, entries and the
// stored rows of the entries, read as the error review window reads a page. Every entry
// that reads is touched as the window shows it; an entry's group must be one of the
// list's groups, and a list that reads writes back and reads again to the same counts.
#include "../FuzzSupport.h"

#include "data/DataAccess_Unit.h"
#include "data/ErrTrack.h"
#include "foundation/ComponentStream.h"
#include "foundation/TStringResourceManager.h"

using namespace kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputDevice input(data, size);
    TErrInfoList list;
    try {
        StreamReader reader(input.device(), kErrorStreamBuffer);
        list.loadFromStream(reader, false);
    } catch (const EKelvaneError&) {
        // What was read so far stays in the list: the window still shows it.
    }
    for (int i = 0; i < list.EntryCount(); ++i) {
        const TErrInfo& entry = list.Entries(i);
        (void)ErrorTypeText(entry.Kind);
        (void)ErrorStateText(entry.State);
        if (entry.Group) {
            bool known = false;
            for (int g = 0; g < list.GroupCount(); ++g)
                known = known || &list.Groups(g) == entry.Group;
            if (!known)
                fuzz::Finding("an entry refers to a group that is not in its list");
            (void)entry.Group->DestTableNameOrName();
        }
        if (const IReadDataRecord* record = entry.Record()) {
            for (int f = 0; f < record->FieldCount(); ++f) {
                const IReadDataField* field = record->Fields(f);
                try {
                    (void)field->FieldName();
                    if (!field->IsNull()) {
                        (void)field->DisplayText();
                        (void)SqlLiteral(*field, 2);
                    }
                } catch (const EKelvaneError&) {
                }
            }
        }
    }
    QByteArray written;
    {
        QBuffer out(&written);
        out.open(QIODevice::WriteOnly);
        StreamWriter writer(out, kErrorStreamBuffer);
        list.saveToStream(writer);
        writer.flush();
    }
    QBuffer back(&written);
    back.open(QIODevice::ReadOnly);
    TErrInfoList again;
    StreamReader reader(back, kErrorStreamBuffer);
    try {
        again.loadFromStream(reader, false);
    } catch (const EKelvaneError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fuzz::Finding("a list that was read does not read back after writing");
    }
    if (again.EntryCount() != list.EntryCount() || again.GroupCount() != list.GroupCount())
        fuzz::Finding("a list that was read writes back to other counts");
    return 0;
}
