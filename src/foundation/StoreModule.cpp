/*
 * Turns text files into named stores and finds them again by name. LoadFolder lists a folder's
 * files in name order, adds a store for each and hands it the text decoded by ReadTextFile;
 * FindStore and Store then search the stores in that order.
 */
#include "StoreModule.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvane {

QString ReadTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

TQxStringsComponet& TStoreModule::AddStore(const QString& storeName)
{
    // The vector holds pointers, so the returned reference stays valid when later calls make it
    // grow.
    m_stores.push_back(std::make_unique<TQxStringsComponet>(storeName));
    return *m_stores.back();
}

void TStoreModule::LoadFolder(const QString& folder)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        TQxStringsComponet& store = AddStore(QFileInfo(file).completeBaseName());
        store.LoadFromSectionedText(ReadTextFile(dir.filePath(file)));
    }
}

TQxStringsComponet* TStoreModule::FindStore(const QString& storeName) const
{
    // Names differing only in case count as equal, and the store added first wins.
    for (const auto& store : m_stores)
        if (store->Name().compare(storeName, Qt::CaseInsensitive) == 0)
            return store.get();
    return nullptr;
}

TQxStringsComponet& TStoreModule::Store(const QString& storeName) const
{
    if (TQxStringsComponet* store = FindStore(storeName))
        return *store;
    throw EKelvaneError(NotFoundMessage(QStringLiteral("Store"), storeName));
}

} // namespace kelvane
