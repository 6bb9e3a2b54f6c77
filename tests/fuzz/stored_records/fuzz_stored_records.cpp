// The dump's binary entries: a record file (its column layout first, then the class
// header, list begin, stored records, list end), a column metadata list or an index
// list. The first byte chooses which. Rows that read are touched value by value as the
// error review and the import do; a value that cannot be converted raises one of the
// program's errors, anything else is a finding. A row that reads writes back to the
// same bytes.
#include "../FuzzSupport.h"

#include "copyconvert/CopyConvert_Export.h"
#include "data/ClassFrames.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/FieldMetadata.h"
#include "database/UniDACConnection_Unit.h"
#include "foundation/ComponentStream.h"

using namespace kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartProgram();
    return 0;
}

namespace {

void TouchField(const IReadDataField& field)
{
    if (field.IsNull())
        return;
    using Accessor = void (*)(const IReadDataField&);
    static const Accessor accessors[] = {
        [](const IReadDataField& f) { (void)f.DisplayText(); },
        [](const IReadDataField& f) { (void)f.AsInteger(); },
        [](const IReadDataField& f) { (void)f.AsLargeInt(); },
        [](const IReadDataField& f) { (void)f.AsFloat(); },
        [](const IReadDataField& f) { (void)f.AsExtended(); },
        [](const IReadDataField& f) { (void)f.AsBCD(); },
        [](const IReadDataField& f) { (void)f.AsBoolean(); },
        [](const IReadDataField& f) { (void)f.AsDateTime(); },
        [](const IReadDataField& f) { (void)f.AsSQLTimeStamp(); },
        [](const IReadDataField& f) { (void)f.AsBytes(); },
        [](const IReadDataField& f) { (void)SqlLiteral(f, 2); },
        [](const IReadDataField& f) { (void)SqlLiteral(f, 6); },
        [](const IReadDataField& f) { (void)ValueOfField(f); },
    };
    for (Accessor accessor : accessors) {
        try {
            accessor(field);
        } catch (const EKelvaneError&) {
        }
    }
}

void ReadRecords(QBuffer& device)
{
    StreamReader reader(device);
    TDatasetFieldDefList defs;
    defs.loadFromStream(reader, false);
    if (!TestClassHeader(DumpLayout::RecordFileId, reader))
        return;
    TReadDataRecord_Hash record(defs);
    reader.readListBegin();
    for (int row = 0; row < 10000 && !reader.endOfList(); ++row) {
        const qint64 start = reader.consumed();
        record.loadFromStream(reader, false);
        const qint64 length = reader.consumed() - start;
        for (int i = 0; i < record.FieldCount(); ++i)
            TouchField(*record.Fields(i));
        QByteArray written;
        QBuffer out(&written);
        out.open(QIODevice::WriteOnly);
        {
            StreamWriter writer(out);
            record.saveToStream(writer);
            writer.flush();
        }
        // The writer may choose shorter integer tags than the bytes read used, so only
        // the length bound is a property: a row never grows when written again.
        if (written.size() > length)
            fuzz::Finding("a stored record writes back longer than it was read");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::InputDevice input(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            ReadRecords(input.device());
            break;
        case 1: {
            StreamReader reader(input.device());
            TFieldMetadataList list;
            list.loadFromStream(reader, false);
            for (int i = 0; i < list.Count(); ++i)
                (void)list.Items(i)->GetName();
            break;
        }
        default: {
            StreamReader reader(input.device());
            TIndexMetadataList list;
            list.loadFromStream(reader, false);
            for (int i = 0; i < list.Count(); ++i)
                for (int f = 0; f < list.Items(i).FieldCount(); ++f)
                    (void)list.Items(i).FieldAt(f).SourceName;
            break;
        }
        }
    } catch (const EKelvaneError&) {
    }
    return 0;
}
