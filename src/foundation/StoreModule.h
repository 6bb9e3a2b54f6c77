// A data module: a named set of sectioned string stores that the program carries
// built in (the text catalogues of one language, the built-in tables). Stores are
// found by their component names; the module owns them.
#pragma once

#include "QxStringsComponet.h"

#include <memory>
#include <vector>

namespace kelvane {

class TStoreModule {
public:
    explicit TStoreModule(QString name) : m_name(std::move(name)) {}
    TStoreModule(const TStoreModule&) = delete;
    TStoreModule& operator=(const TStoreModule&) = delete;

    const QString& Name() const { return m_name; }
    // Adds an empty store with that component name and returns it.
    TQxStringsComponet& AddStore(const QString& storeName);
    // Loads every "*.txt" file of a (resource) folder in the sectioned text form as one
    // store named after the file without extension. Raises EFileError for an
    // unreadable file.
    void LoadFolder(const QString& folder);
    TQxStringsComponet* FindStore(const QString& storeName) const;
    // FindStore that raises "%s["%s"] not found!" ("Store") when missing.
    TQxStringsComponet& Store(const QString& storeName) const;
    qsizetype StoreCount() const { return qsizetype(m_stores.size()); }
    TQxStringsComponet& StoreAt(qsizetype index) const { return *m_stores.at(size_t(index)); }

private:
    QString m_name;
    std::vector<std::unique_ptr<TQxStringsComponet>> m_stores;
};

// Reads a whole text file as UTF-8 (a byte-order mark is accepted and skipped).
// Raises EFileError naming the file when it cannot be read.
QString ReadTextFile(const QString& path);

} // namespace kelvane
