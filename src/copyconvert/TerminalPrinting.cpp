/*
 * Turns a dump archive or an error store into a text report for the terminal. PrintDumpFile pulls
 * entries out of the zip as byte arrays, makes line lists of them with LinesOf and fills metadata
 * objects with ReadObject; PrintErrorStore opens an error track over the store's folder and walks
 * its list files in turn. The dump's lists and the store's index pass through PrintLines, which
 * masks password values. Output is written while reading, so a failure halfway leaves a partial
 * report on `out`. The helpers throw, and the two public functions turn a std::exception into one
 * line on `err` and exit code 2.
 */
#include "TerminalPrinting.h"

#include "CopyConvert_Export.h"

#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/FieldTypes.h"
#include "data/IndexMetadata.h"
#include "database/UniDACConnection_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/MainConfigInfo.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <optional>

namespace kelvane {

namespace {

constexpr qsizetype kShownBlobBytes = 32;
// Fixed text, so the report does not show how long the hidden value was.
const QString kMaskedPassword = QStringLiteral("********");

// Raised by the checks here when something needed is not there; the text has to read well after
// the path in the `err` line.
class EInspectionError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// Entry names as the dump stores them ("\" between levels).
QString EntryName(const QString& folder, const QString& name)
{
    // The replacement runs over the joined text, so slashes inside the name change too: "a" and
    // "b/c" give "a\b\c".
    QString entry = folder + u'/' + name;
    entry.replace(u'/', u'\\');
    return entry;
}

// For entries the report cannot do without. Only absence is an error: the test is on the optional,
// not on its bytes, so an entry that exists but is empty comes back as an empty array.
QByteArray RequiredEntry(const QString& dump, const QString& folder, const QString& name)
{
    const QString entry = EntryName(folder, name);
    std::optional<QByteArray> bytes = ReadZipEntry(dump, entry);
    if (!bytes)
        throw EInspectionError(NotFoundMessage(QStringLiteral("Dump file"), entry));
    return *bytes;
}

LineList LinesOf(QByteArray bytes)
{
    // The three bytes are the UTF-8 byte order mark, which is no part of the first line's name.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    LineList lines;
    lines.setText(QString::fromUtf8(bytes));
    return lines;
}

// Fills any object that has loadFromStream from the bytes of one entry. The array is taken by
// value because QBuffer works on a non-const array through a pointer; the local copy outlives both
// buffer and reader.
template <typename T>
void ReadObject(QByteArray bytes, T& object)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StreamReader reader(buffer, DumpLayout::StreamBuffer);
    object.loadFromStream(reader, false);
}

void PrintLines(QTextStream& out, const LineList& lines, const QString& indent)
{
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QString& line = lines.at(i);
        // The name is compared without regard to case and only on lines that hold a "="; any other
        // line is printed whole. A matching line keeps its name, so a reader still sees that a
        // password was set.
        if (line.contains(u'=') && lines.nameAt(i).compare(SettingsKey::Password, Qt::CaseInsensitive) == 0)
            out << indent << lines.nameAt(i) << '=' << kMaskedPassword << '\n';
        else
            out << indent << line << '\n';
    }
}

// A negative number means the field has no such size, while 0 is a real value and is printed.
// Length -1, precision 10 and scale 2 give "precision 10, scale 2"; three negative values give
// empty text, and PrintSource then leaves out the brackets.
QString SizeText(const IFieldMetadata& field)
{
    QStringList parts;
    if (field.GetLength() >= 0)
        parts << QStringLiteral("length %1").arg(field.GetLength());
    if (field.GetPrecision() >= 0)
        parts << QStringLiteral("precision %1").arg(field.GetPrecision());
    if (field.GetScale() >= 0)
        parts << QStringLiteral("scale %1").arg(field.GetScale());
    return parts.join(QStringLiteral(", "));
}

// Prints one source. `tableList` supplies the source name, and that name plus a fixed extension
// finds the three further entries: metadata, field definitions and indexes. Each of them is
// required, so a missing one throws and ends the whole report, after the lines already written for
// this source.
void PrintSource(QTextStream& out, const QString& dump, const LineList& tableList)
{
    const QString source = tableList.value(DumpLayout::TableNameKey);
    out << "\nSource \"" << source << "\"\n";
    PrintLines(out, tableList, QStringLiteral("  "));
    out << "  Rows: " << tableList.value(DumpLayout::RecordCountKey) << '\n';

    TFieldMetadataList metadata;
    ReadObject(RequiredEntry(dump, DumpLayout::MetadataFolder, source + DumpLayout::MetadataExtension),
               metadata);
    TDatasetFieldDefList fieldDefs;
    ReadObject(RequiredEntry(dump, DumpLayout::FieldDefinFolder,
                             source + DumpLayout::FieldDefinExtension),
               fieldDefs);
    out << "  Columns:\n";
    // The field definitions decide which columns appear and in what order; the metadata only adds
    // to them. A column the metadata does not know is still printed, with its name and field type
    // alone.
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const TDatasetFieldDef& def = fieldDefs.Items(i);
        out << "    " << def.FieldName << "  " << FieldTypeName(def.DataType);
        if (const IFieldMetadata* field = metadata.FindByName(def.FieldName)) {
            out << "  " << field->GetTypeName();
            const QString sizes = SizeText(*field);
            if (!sizes.isEmpty())
                out << " (" << sizes << ')';
            out << (field->GetNotNull() ? "  NOT NULL" : "  NULL");
        }
        out << '\n';
    }

    TIndexMetadataList indexes;
    ReadObject(RequiredEntry(dump, DumpLayout::IndexListFolder, source + DumpLayout::IndexListExtension),
               indexes);
    out << "  Indexes:";
    if (indexes.Count() == 0)
        out << " none";
    out << '\n';
    for (int i = 0; i < indexes.Count(); ++i) {
        const IIndexMetadata& index = indexes.Items(i);
        // Fields keep their order within the index, with a suffix only for descending ones, as in
        // "(CITY, NAME DESC)".
        QStringList fields;
        for (int f = 0; f < index.FieldCount(); ++f)
            fields << index.FieldAt(f).SourceName + (index.FieldAt(f).Descending ? QStringLiteral(" DESC")
                                                                                 : QString());
        out << "    " << index.IndexName;
        // A primary key is labelled as such only, even when the unique flag is set too.
        if (index.IsPrimary)
            out << "  primary key";
        else if (index.IsUnique)
            out << "  unique";
        out << "  (" << fields.join(QStringLiteral(", ")) << ")\n";
    }
}

// Null is tested first, before the type is looked at, so a null blob prints NULL and not an empty
// hexadecimal text.
QString ValueText(const IReadDataField& field)
{
    if (field.IsNull())
        return QStringLiteral("NULL");
    switch (field.DataType()) {
    case TReadDataFieldType::rftBytes:
    case TReadDataFieldType::rftBlob: {
        const QByteArray bytes = field.AsBytes();
        // Only the first kShownBlobBytes bytes are shown, to keep a row readable. A value of 40
        // bytes prints 32 of them followed by "... (40 bytes)"; one of exactly 32 bytes prints in
        // full without the suffix.
        QString text = QStringLiteral("0x") + HexText(bytes.left(kShownBlobBytes));
        if (bytes.size() > kShownBlobBytes)
            text += QStringLiteral("... (%1 bytes)").arg(bytes.size());
        return text;
    }
    default:
        return field.DisplayText();
    }
}

// Prints one entry over several lines. `number` is the caller's running number, as the entry is
// not asked for one. Statement, executed statement and row appear only when the entry has them.
void PrintEntry(QTextStream& out, const TErrInfo& entry, int number)
{
    out << "  #" << number << "  kind " << entry.Kind << " " << ErrorTypeText(entry.Kind)
        << "  database " << (entry.DBKind < 0 ? QStringLiteral("-") : DBKindNameEx(entry.DBKind))
        << "  code " << entry.ErrorCode;
    // The numeric state is printed in any case; the text follows only if there is one for that
    // state.
    const QString state = ErrorStateText(entry.State);
    out << "  state " << entry.State;
    if (!state.isEmpty())
        out << " " << state;
    out << '\n';
    out << "    message: " << entry.Message << '\n';
    if (!entry.SQL.isEmpty())
        out << "    statement: " << entry.SQL << '\n';
    if (!entry.ExecutedSQL.isEmpty())
        out << "    executed instead: " << entry.ExecutedSQL << '\n';
    // The record pointer may be null, in which case the row block is left out entirely.
    if (const IReadDataRecord* record = entry.Record()) {
        out << "    row:\n";
        for (int i = 0; i < record->FieldCount(); ++i) {
            const IReadDataField* field = record->Fields(i);
            out << "      " << field->FieldName() << " = " << ValueText(*field) << '\n';
        }
    }
}

} // namespace

int PrintDumpFile(const QString& path, QTextStream& out, QTextStream& err)
{
    const QString shown = QDir::toNativeSeparators(path);
    try {
        // Checked before the archive is touched, so a wrong path gets its own message and not one
        // about a missing head entry.
        if (!QFileInfo(path).isFile())
            throw EInspectionError(QStringLiteral("the file does not exist"));
        // The head entry is what marks an archive as a dump. Testing it before the first output
        // keeps `out` empty for any other file.
        if (!ZipContains(path, DumpLayout::HeadEntry))
            throw EInspectionError(FormatStringResource(6000, {DumpLayout::HeadEntry, shown}));

        out << "Dump file \"" << shown << "\"\n";
        // The configuration is optional, unlike the head list: without it the report says so and
        // goes on. The buffer points into `config`, which lives until the end of this if
        // statement.
        if (std::optional<QByteArray> config = ReadZipEntry(path, DumpLayout::InnerConfigEntry)) {
            QBuffer buffer(&*config);
            buffer.open(QIODevice::ReadOnly);
            TMainConfigInfo info;
            info.LoadFromStream(buffer);
            out << "\nConfiguration (" << DumpLayout::InnerConfigEntry << "): " << info.ConvertName
                << ", GUID " << info.GUID << '\n';
            for (qsizetype s = 0; s < info.Store.SectionCount(); ++s) {
                const TQxStringList& section = info.Store.SectionAt(s);
                out << "  [" << section.Name << "]\n";
                PrintLines(out, section.Lines, QStringLiteral("    "));
            }
        } else {
            out << "\nConfiguration: none (" << DumpLayout::InnerConfigEntry << " is missing)\n";
        }

        const LineList head = LinesOf(RequiredEntry(path, DumpLayout::DataFolder, DumpLayout::HeadFile));
        out << "\nHead list (" << DumpLayout::HeadEntry << ")\n";
        PrintLines(out, head, QStringLiteral("  "));
        // toInt gives 0 for text that is not a number, so a head list without a usable count
        // prints no sources and still returns 0.
        const int count = head.value(DumpLayout::TableCountKey).toInt();
        for (int i = 1; i <= count; ++i) {
            // The file items are numbered from 1: with a count of 2, the item key followed by "1"
            // and then "2" is looked up, and each value names the table list entry in the data
            // folder.
            const QString name = head.value(DumpLayout::FileItemKey + QString::number(i));
            PrintSource(out, path, LinesOf(RequiredEntry(path, DumpLayout::DataFolder, name)));
        }
        out.flush();
        return 0;
    } catch (const std::exception& error) {
        // What was printed so far is pushed out first, so that the error line comes after it when
        // both streams go to the same terminal.
        out.flush();
        err << "kelvane: " << shown << ": " << ExceptionMessage(error) << Qt::endl;
        return 2;
    }
}

int PrintErrorStore(const QString& path, QTextStream& out, QTextStream& err)
{
    const QString shown = QDir::toNativeSeparators(path);
    try {
        // The store's folder is the run's working folder, which holds "error".
        QString folder = QFileInfo(path).absoluteFilePath();
        // The three accepted forms of `path` are reduced to the working folder in two steps. Given
        // /run/error/error.errinfo, this step yields /run/error and the next one /run.
        if (QFileInfo(folder).isFile())
            folder = QFileInfo(folder).absolutePath();
        // The name alone is not enough: a working folder may itself be called "error". Only if the
        // index file lies directly inside is the folder taken for the store and its parent used.
        if (QFileInfo(folder).fileName().compare(kErrorFolderName, Qt::CaseInsensitive) == 0 &&
            QFileInfo(folder + u'/' + kErrorIndexFileName).isFile())
            folder = QFileInfo(folder).absolutePath();
        if (!QFileInfo(folder + u'/' + kErrorFolderName + u'/' + kErrorIndexFileName).isFile())
            throw EInspectionError(NotFoundMessage(QStringLiteral("File"),
                                                   kErrorFolderName + u'\\' + kErrorIndexFileName));

        TFilePathDBDumpData store;
        // The folder must be set before the track opens the store. `list` receives a pointer to
        // `store`, so `store` is declared first and is destroyed last.
        store.SetFolder(folder);
        TErrInfoList list(&store);
        TErrTrack& track = list.Track();
        track.OpenForViewing();

        out << "Error store \"" << QDir::toNativeSeparators(folder + u'/' + kErrorFolderName) << "\"\n";
        PrintLines(out, track.Index(), QStringLiteral("  "));
        for (int file = 1; file <= track.FileCount(); ++file) {
            // OpenForViewing has to leave the first list file loaded, so moving on starts with the
            // second. ShowNext changes what `list` holds; references to its groups and entries are
            // not kept across it.
            if (file > 1)
                track.ShowNext();
            // The upper number is capped by the total: a file whose range ends at 200 in a store
            // of 150 entries is announced as ending at 150.
            out << "\nList file " << file << " of " << track.FileCount() << ": entries "
                << list.FirstNumber << " to " << std::min(list.LastNumber, track.SumCount()) << '\n';
            // Numbering restarts from the file's own first number, so entries are numbered across
            // the whole store and not per file.
            int number = list.FirstNumber;
            for (int g = 0; g < list.GroupCount(); ++g) {
                const TErrGroup& group = list.Groups(g);
                // Groups without entries are skipped.
                if (group.EntryCount() == 0)
                    continue;
                out << "\nTable \"" << group.Name << "\" -> \"" << group.DestTableName << "\"\n";
                if (!group.MappingLines.isEmpty())
                    out << "  field matching: " << group.MappingLines.lines().join(QStringLiteral(", "))
                        << '\n';
            }
            for (int e = 0; e < list.EntryCount(); ++e) {
                const TErrInfo& entry = list.Entries(e);
                // A heading is printed whenever the group differs from that of the entry before.
                // Entries are not sorted here, so groups in the order A, A, B, A give three
                // headings. An entry may have no group; its heading then has an empty name.
                if (e == 0 || list.Entries(e - 1).Group != entry.Group)
                    out << "\nEntries of \"" << (entry.Group ? entry.Group->Name : QString()) << "\"\n";
                PrintEntry(out, entry, number++);
            }
        }
        out.flush();
        return 0;
    } catch (const std::exception& error) {
        out.flush();
        err << "kelvane: " << shown << ": " << ExceptionMessage(error) << Qt::endl;
        return 2;
    }
}

} // namespace kelvane
