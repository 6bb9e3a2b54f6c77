/*
 * Keeps named sections of text lines and converts them to and from a binary list and a text form
 * with "[name]" headers. LineList splits and joins the lines and treats "key=value" lines as a
 * small table; TQxStringsCompet's counterpart for sections looks them up by name, ignoring case.
 * Both stored forms load through AddSection, which appends, so loading order is section order.
 * Each section is an object of its own behind a pointer, so adding more does not move the lines a
 * caller refers to. Indexes out of range raise EListError.
 */
#include "QxStringsComponet.h"

#include "ComponentStream.h"
#include "Exceptions.h"

#include <QBuffer>

namespace kelvane {

namespace {

// Ignores case without using the user's locale, so a lookup gives the same result on every
// machine.
bool SameKey(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The key of a line: the text before its first "=", or a null view without "=".
QStringView KeyOf(const QString& line)
{
    // Only the first "=" counts: "a=b=c" has the key "a". For "=x" the key is empty but not null,
    // which lets indexOfName tell it from a line without "=".
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QStringView() : QStringView(line).left(eq);
}

} // namespace

QString ListIndexError(qsizetype index)
{
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

QString NotFoundMessage(const QString& kind, const QString& name)
{
    return QStringLiteral("%1[\"%2\"] not found!").arg(kind, name);
}

// ---------------------------------------------------------------- LineList

const QString& LineList::at(qsizetype index) const
{
    if (index < 0 || index >= m_lines.size())
        throw EListError(ListIndexError(index));
    return m_lines.at(index);
}

void LineList::set(qsizetype index, const QString& line)
{
    if (index < 0 || index >= m_lines.size())
        throw EListError(ListIndexError(index));
    m_lines[index] = line;
}

void LineList::insert(qsizetype index, const QString& line)
{
    // Unlike the other index checks, this one accepts the size itself, which appends the line.
    if (index < 0 || index > m_lines.size())
        throw EListError(ListIndexError(index));
    m_lines.insert(index, line);
}

void LineList::removeAt(qsizetype index)
{
    if (index < 0 || index >= m_lines.size())
        throw EListError(ListIndexError(index));
    m_lines.removeAt(index);
}

qsizetype LineList::indexOfName(const QString& key) const
{
    // The first match wins, so with duplicate keys value and setValue work on the earliest line
    // only. Lines without "=" are passed over, even for an empty key.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QStringView k = KeyOf(m_lines.at(i));
        if (!k.isNull() && SameKey(k, key))
            return i;
    }
    return -1;
}

qsizetype LineList::indexOf(const QString& line) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (SameKey(m_lines.at(i), line))
            return i;
    return -1;
}

QString LineList::nameAt(qsizetype index) const
{
    return KeyOf(at(index)).toString();
}

QString LineList::valueAt(qsizetype index) const
{
    const QString& line = at(index);
    const qsizetype eq = line.indexOf(u'=');
    // Everything after the first "=" is returned unchanged: "a=b=c" gives "b=c". A line without
    // "=" and a line "a=" both give empty text.
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QString LineList::value(const QString& key) const
{
    const qsizetype i = indexOfName(key);
    return i < 0 ? QString() : valueAt(i);
}

void LineList::setValue(const QString& key, const QString& value)
{
    const qsizetype i = indexOfName(key);
    // Setting an empty value deletes the line, so this method does not store "key=" lines. For a
    // key that is not there it does nothing.
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    // A replaced line keeps its position but takes the caller's spelling: setting "name" to 2
    // turns "Name=1" into "name=2".
    const QString line = key + u'=' + value;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines.append(line);
}

QString LineList::text() const
{
    QString out;
    qsizetype size = 0;
    // The 2 is for the CR LF that follows each line, the last one included, so the reserved size
    // is exact.
    for (const QString& line : m_lines)
        size += line.size() + 2;
    out.reserve(size);
    for (const QString& line : m_lines) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

// Replaces all lines. CR LF, a lone CR and a lone LF each end one line, so "a\r\nb\n\nc" gives
// "a", "b", an empty line and "c". Text from text() comes back as the same lines, provided no line
// holds a CR, LF or null character.
void LineList::setText(const QString& text)
{
    m_lines.clear();
    // Text is read only up to its first null character; the rest is ignored.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QStringView t = nul < 0 ? QStringView(text) : QStringView(text).left(nul);
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < t.size()) {
        const QChar c = t.at(i);
        if (c == u'\r' || c == u'\n') {
            m_lines.append(t.mid(start, i - start).toString());
            // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
            if (c == u'\r' && i + 1 < t.size() && t.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // Adds a last line that has no line end. After a final line end start equals the size, so no
    // extra empty line appears.
    if (start < t.size())
        m_lines.append(t.mid(start).toString());
}

// ---------------------------------------------------------------- TQxStringsComponet

void TQxStringsComponet::checkIndex(qsizetype index) const
{
    if (index < 0 || index >= SectionCount())
        throw EListError(ListIndexError(index));
}

// Appends without looking for an existing section of that name; with duplicates, a lookup by name
// finds the first.
void TQxStringsComponet::AddSection(const QString& name, const QString& text)
{
    auto section = std::make_unique<TQxStringList>(name);
    section->Lines.setText(text);
    m_sections.push_back(std::move(section));
}

// Creates an empty section when the name is unknown, so a lookup here can change the object;
// FindSection returns null instead. The reference is valid until that section is deleted or
// replaced.
LineList& TQxStringsComponet::Section(const QString& name)
{
    if (LineList* found = FindSection(name))
        return *found;
    AddSection(name, QString());
    return m_sections.back()->Lines;
}

TQxStringList* TQxStringsComponet::FindSectionItem(const QString& name)
{
    const qsizetype i = IndexOfSection(name);
    return i < 0 ? nullptr : m_sections[size_t(i)].get();
}

LineList* TQxStringsComponet::FindSection(const QString& name)
{
    TQxStringList* item = FindSectionItem(name);
    return item ? &item->Lines : nullptr;
}

const LineList* TQxStringsComponet::FindSection(const QString& name) const
{
    const qsizetype i = IndexOfSection(name);
    return i < 0 ? nullptr : &m_sections[size_t(i)]->Lines;
}

qsizetype TQxStringsComponet::IndexOfSection(const QString& name) const
{
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (SameKey(m_sections[i]->Name, name))
            return qsizetype(i);
    return -1;
}

const QString& TQxStringsComponet::SectionName(qsizetype index) const
{
    checkIndex(index);
    return m_sections[size_t(index)]->Name;
}

TQxStringList& TQxStringsComponet::SectionAt(qsizetype index)
{
    checkIndex(index);
    return *m_sections[size_t(index)];
}

const TQxStringList& TQxStringsComponet::SectionAt(qsizetype index) const
{
    checkIndex(index);
    return *m_sections[size_t(index)];
}

void TQxStringsComponet::RenameSection(qsizetype index, const QString& name)
{
    checkIndex(index);
    m_sections[size_t(index)]->Name = name;
}

void TQxStringsComponet::DeleteSection(qsizetype index)
{
    checkIndex(index);
    // Frees the section with its lines, which ends pointers to them, and moves later sections down
    // by one index.
    m_sections.erase(m_sections.begin() + index);
}

void TQxStringsComponet::Assign(const TQxStringsComponet& other)
{
    // Without this check, assigning an object to itself would clear the sections before they are
    // copied.
    if (&other == this)
        return;
    m_sections.clear();
    for (const auto& section : other.m_sections) {
        auto copy = std::make_unique<TQxStringList>(section->Name);
        copy->Lines.assign(section->Lines);
        m_sections.push_back(std::move(copy));
    }
}

// Adds to the sections already held; LoadFromStream clears them first. If the data breaks off, the
// sections read before the error remain.
void TQxStringsComponet::ReadStoreData(StreamReader& reader)
{
    reader.readListBegin();
    while (!reader.endOfList()) {
        // Name and text are read in separate statements because C++ does not fix the order in
        // which call arguments are evaluated, and the name comes first in the stream.
        const QString name = reader.readString();
        const QString text = reader.readString();
        AddSection(name, text);
    }
    reader.readListEnd();
}

// A section "A" with the single line "x" gives 01, 06 01 41, 06 03 78 0D 0A, 00. No section count
// is stored; the closing zero cannot be mistaken for a name, since every string starts with a
// non-zero tag.
void TQxStringsComponet::WriteStoreData(StreamWriter& writer) const
{
    writer.writeListBegin();
    for (const auto& section : m_sections) {
        writer.writeString(section->Name);
        writer.writeString(section->Lines.text());
    }
    writer.writeListEnd();
}

void TQxStringsComponet::LoadFromStream(QIODevice& device)
{
    Clear();
    // When this reader is destroyed, a random-access device is set back to just behind the list,
    // so data that follows can still be read.
    StreamReader reader(device);
    ReadStoreData(reader);
}

void TQxStringsComponet::SaveToStream(QIODevice& device) const
{
    StreamWriter writer(device);
    WriteStoreData(writer);
    // Flushed here so that a write error reaches the caller; the writer's destructor would swallow
    // it.
    writer.flush();
}

QByteArray TQxStringsComponet::ToListForm() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer);
    return bytes;
}

// Adds sections without clearing first. Lines before the first header belong to no section and are
// dropped: "x", "[A]", "1", "[B]" gives A with the line "1" and an empty B.
void TQxStringsComponet::LoadFromSectionedText(const QString& text)
{
    LineList all;
    // A leading byte-order mark is removed, as it would keep a header on the first line from being
    // recognised.
    all.setText(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text);
    LineList* current = nullptr;
    for (const QString& line : all.lines()) {
        // The length check stops a line of one bracket from counting; "[]" passes and starts a
        // section with an empty name.
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            AddSection(line.mid(1, line.size() - 2), QString());
            current = &m_sections.back()->Lines;
        } else if (current) {
            current->add(line);
        }
    }
}

QString TQxStringsComponet::ToSectionedText() const
{
    QString out;
    for (const auto& section : m_sections) {
        out += u'[' + section->Name + QLatin1String("]\r\n");
        // The text of a section ends with CR LF or is empty, so the next header starts on a line
        // of its own.
        out += section->Lines.text();
    }
    return out;
}

// ---------------------------------------------------------------- TQxStrings

const QString& TQxStrings::FragmentText(qsizetype index) const
{
    // Checked while the index is still signed; after the cast to size_t, -1 would be a huge
    // position.
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return m_items[size_t(index)]->Text;
}

const QString& TQxStrings::FragmentKey(qsizetype index) const
{
    if (index < 0 || index >= Count())
        throw EListError(ListIndexError(index));
    return m_items[size_t(index)]->Key;
}

} // namespace kelvane
