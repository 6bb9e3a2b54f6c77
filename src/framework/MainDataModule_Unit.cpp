#include "MainDataModule_Unit.h"

namespace kelvane {

TStoreModule& MainDataModule()
{
    // Function-local statics are initialised exactly once, also when the first use
    // comes from the worker thread.
    static TStoreModule module(QStringLiteral("MainDataModule"));
    static const bool loaded = (module.LoadFolder(QString::fromLatin1(kBuiltInTablesFolder)), true);
    (void)loaded;
    return module;
}

TQxStringsComponet& MainDataStore(const QString& storeName)
{
    return MainDataModule().Store(storeName);
}

} // namespace kelvane
