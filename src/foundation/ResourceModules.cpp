#include "ResourceModules.h"

#include <QDir>
#include <QFileInfo>

namespace kelvane {

std::unique_ptr<TStoreModule> CreateResourceDataModule(const QString& moduleName,
                                                       const QString& language,
                                                       const QString& folder)
{
    auto module = std::make_unique<TStoreModule>(moduleName);
    const QDir dir(folder);
    const QString suffix = u'_' + language + QStringLiteral(".txt");
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // The language is the last two characters of the store name, so the file name
        // must end in exactly "_<language>.txt" (compared ignoring case).
        if (!file.endsWith(suffix, Qt::CaseInsensitive) || file.size() <= suffix.size())
            continue;
        TQxStringsComponet& store = module->AddStore(QFileInfo(file).completeBaseName());
        store.LoadFromSectionedText(ReadTextFile(dir.filePath(file)));
    }
    return module;
}

std::unique_ptr<TStoreModule> CreateResourceENDataModule()
{
    return CreateResourceDataModule(QStringLiteral("ResourceENDataModule"), QStringLiteral("EN"),
                                    kResourceTextFolder);
}

} // namespace kelvane
