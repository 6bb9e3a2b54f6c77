// The list form of the sectioned string store (configuration payloads, the stores of a
// dump): any bytes either raise one of the program's read errors or give a store whose
// list form reads back into the same sections. The streamed-property form
// (ReadStoreData) is read from the same bytes.
#include "../FuzzSupport.h"

#include "foundation/ComponentStream.h"
#include "foundation/QxStringsComponet.h"

using namespace kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartProgram();
    return 0;
}

namespace {

void CheckRoundTrip(const TQxStringsComponet& store)
{
    QByteArray form = store.ToListForm();
    QBuffer buffer(&form);
    buffer.open(QIODevice::ReadOnly);
    TQxStringsComponet again;
    again.LoadFromStream(buffer); // our own writer's output must read
    if (again.SectionCount() != store.SectionCount())
        fuzz::Finding("the list form does not read back to the same number of sections");
    for (qsizetype i = 0; i < store.SectionCount(); ++i) {
        // Every text comes back unchanged, unpaired surrogates included (the writer
        // picks the UTF-16 tag for them).
        if (again.SectionName(i) != store.SectionName(i))
            fuzz::Finding("a section name does not read back unchanged");
        if (again.SectionAt(i).Lines.lines() != store.SectionAt(i).Lines.lines())
            fuzz::Finding("a section's lines do not read back unchanged");
        for (const QString& line : store.SectionAt(i).Lines.lines())
            if (line.contains(u'\r') || line.contains(u'\n'))
                fuzz::Finding("a line holds a line break");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        fuzz::InputDevice input(data, size);
        TQxStringsComponet store;
        try {
            store.LoadFromStream(input.device());
        } catch (const EKelvaneError&) {
            return 0;
        }
        CheckRoundTrip(store);
    }
    {
        fuzz::InputDevice input(data, size);
        TQxStringsComponet store;
        try {
            StreamReader reader(input.device());
            store.ReadStoreData(reader);
        } catch (const EKelvaneError&) {
            return 0;
        }
        CheckRoundTrip(store);
    }
    return 0;
}
