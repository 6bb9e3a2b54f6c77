// The sectioned string store: the one container of structured text. A store is an
// ordered list of named sections, each a list of text lines, most of them name=value
// pairs. It carries configuration payloads, the built-in tables and the text
// catalogues. A store owns its sections; a section owns its lines. Stores are filled
// and read by one thread at a time; built-in stores are read-only after start-up.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QIODevice;

namespace kelvane {

class StreamReader;
class StreamWriter;

// A list of text lines with the name=value rules every part of the system relies on:
// keys are the text before the first "=", compared ignoring case and without trimming;
// the first matching line wins; writing an empty value removes the line.
class LineList {
public:
    LineList() = default;
    explicit LineList(QStringList lines) : m_lines(std::move(lines)) {}

    qsizetype count() const { return m_lines.size(); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    // Raises "List index out of bounds (%d)" for an index outside the list.
    const QString& at(qsizetype index) const;
    void set(qsizetype index, const QString& line);
    void add(const QString& line) { m_lines.append(line); }
    void insert(qsizetype index, const QString& line);
    void removeAt(qsizetype index);
    void clear() { m_lines.clear(); }
    const QStringList& lines() const { return m_lines; }

    // Position of the first line whose key equals `key`, -1 when none.
    qsizetype indexOfName(const QString& key) const;
    // Position of the first line equal to `line` ignoring case, -1 when none.
    qsizetype indexOf(const QString& line) const;
    // The key of the line at `index` (empty when the line has no "=").
    QString nameAt(qsizetype index) const;
    // The text after the first "=" of the line at `index` (empty when none).
    QString valueAt(qsizetype index) const;

    // Values[key]: the text after the first "=" of the first matching line.
    QString value(const QString& key) const;
    bool hasName(const QString& key) const { return indexOfName(key) >= 0; }
    // Values[key] := value: replaces or appends key=value; an empty value deletes the line.
    void setValue(const QString& key, const QString& value);

    // Every line followed by CR LF.
    QString text() const;
    // Splits at CR, LF and CR LF; no empty last line for a final break; NUL ends the text.
    void setText(const QString& text);

    // Copies every line of `other` over this list (replacing what it holds).
    void assign(const LineList& other) { m_lines = other.m_lines; }

private:
    QStringList m_lines;
};

// One section of a store: its name and its lines.
class TQxStringList {
public:
    explicit TQxStringList(QString name = QString()) : Name(std::move(name)) {}
    QString Name;
    LineList Lines;
};

class TQxStringsComponet {
public:
    explicit TQxStringsComponet(QString componentName = QString())
        : m_name(std::move(componentName))
    {
    }
    TQxStringsComponet(const TQxStringsComponet&) = delete;
    TQxStringsComponet& operator=(const TQxStringsComponet&) = delete;

    // The component name (a built-in store is found by it, e.g. "MainDataResource_EN").
    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

    void AddSection(const QString& name, const QString& text);
    // The lines of the first section named `name`; appended empty when missing.
    LineList& Section(const QString& name);
    LineList* FindSection(const QString& name);
    const LineList* FindSection(const QString& name) const;
    TQxStringList* FindSectionItem(const QString& name);
    qsizetype IndexOfSection(const QString& name) const;
    qsizetype SectionCount() const { return qsizetype(m_sections.size()); }
    const QString& SectionName(qsizetype index) const;
    TQxStringList& SectionAt(qsizetype index);
    const TQxStringList& SectionAt(qsizetype index) const;
    void RenameSection(qsizetype index, const QString& name);
    void DeleteSection(qsizetype index);
    void Clear() { m_sections.clear(); }
    // Replaces this store's sections by copies of `other`'s.
    void Assign(const TQxStringsComponet& other);

    // The binary list form at the device's current position. Loading clears first;
    // a damaged form raises EReadError and keeps the sections read so far.
    void LoadFromStream(QIODevice& device);
    void SaveToStream(QIODevice& device) const;
    QByteArray ToListForm() const;
    // The same list form as the data of a streamed property; reading does not clear.
    void ReadStoreData(StreamReader& reader);
    void WriteStoreData(StreamWriter& writer) const;

    // The readable text form used by the embedded built-in stores and catalogues and by
    // the configuration printer: a line "[name]" per section followed by its lines.
    // Loading appends; a line "[x]" starts a section, lines before the first header
    // are ignored, and a byte-order mark is skipped.
    void LoadFromSectionedText(const QString& text);
    QString ToSectionedText() const;

private:
    void checkIndex(qsizetype index) const;

    QString m_name;
    std::vector<std::unique_ptr<TQxStringList>> m_sections;
};

// Keyed text fragments used by the SQL literal builder.
class TQxStringsitem {
public:
    TQxStringsitem(QString key, QString text) : Key(std::move(key)), Text(std::move(text)) {}
    QString Key;
    QString Text;
};

class TQxStrings {
public:
    void Add(const QString& key, const QString& text)
    {
        m_items.push_back(std::make_unique<TQxStringsitem>(key, text));
    }
    qsizetype Count() const { return qsizetype(m_items.size()); }
    const QString& FragmentText(qsizetype index) const;
    const QString& FragmentKey(qsizetype index) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TQxStringsitem>> m_items;
};

// Message for a list index outside the list.
QString ListIndexError(qsizetype index);
// "%s["%s"] not found!" formatted with the kind of item and its name.
QString NotFoundMessage(const QString& kind, const QString& name);

} // namespace kelvane
