// The text lists of a dump (head.expinfo, the table lists) and of the error store's
// index, read as the import and the viewer read them: a byte-order mark is skipped, the
// text is split into name=value lines. Properties: no line holds a line break, the
// lines write and read back unchanged, and every file name the lists give (FileItemN,
// TableName) either resolves to a path inside the working folder or is refused.
#include "../FuzzSupport.h"

#include "copyconvert/CopyConvert_Export.h"
#include "data/DumpData.h"
#include "foundation/QxStringsComponet.h"

#include <QFileInfo>

using namespace kelvane;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartProgram();
    return 0;
}

namespace {

TFilePathDBDumpData& Store()
{
    static TFilePathDBDumpData* store = [] {
        const QString folder = QDir::tempPath() + QStringLiteral("/kelvane-fuzz-store/");
        QDir().mkpath(folder);
        auto* s = new TFilePathDBDumpData;
        s->SetFolder(folder);
        return s;
    }();
    return *store;
}

void CheckInside(const QString& folderName, const QString& fileName)
{
    QString path;
    try {
        path = Store().EntryPath(folderName, fileName);
    } catch (const EKelvaneError&) {
        return; // refused: it would lie outside
    }
    const QString root = QDir::cleanPath(Store().GetFolder());
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(root + u'/'))
        fuzz::Finding("a file name from a text list resolves outside the working folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    LineList lines;
    lines.setText(QString::fromUtf8(bytes));
    for (const QString& line : lines.lines())
        if (line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0)))
            fuzz::Finding("a line holds a line break or a NUL");
    LineList again;
    again.setText(lines.text());
    if (again.lines() != lines.lines())
        fuzz::Finding("the lines do not write and read back unchanged");

    bool ok = false;
    (void)lines.value(DumpLayout::TableCountKey).trimmed().toInt(&ok);
    (void)lines.value(DumpLayout::RecordCountKey).trimmed().toInt(&ok);
    const QString table = lines.value(DumpLayout::TableNameKey);
    CheckInside(DumpLayout::DataFolder, table + DumpLayout::TableListExtension);
    CheckInside(DumpLayout::FieldDefinFolder, table + DumpLayout::FieldDefinExtension);
    CheckInside(DumpLayout::MetadataFolder, table + DumpLayout::MetadataExtension);
    CheckInside(DumpLayout::IndexListFolder, table + DumpLayout::IndexListExtension);
    for (qsizetype i = 0; i < lines.count() && i < 64; ++i) {
        const QString value = lines.valueAt(i);
        CheckInside(DumpLayout::DataFolder, value);
        CheckInside(QStringLiteral("error"), value);
        (void)lines.indexOfName(lines.nameAt(i));
    }
    return 0;
}
