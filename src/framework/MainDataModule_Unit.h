// The main data module: the built-in tables of the system (type mappings, SQL
// templates, default global options, ...), one sectioned string store per table, loaded
// from the embedded resource folder ":/tables". Created on first use (start-up does so
// before any reader runs) and read-only afterwards, so any thread may read it.
#pragma once

#include "foundation/StoreModule.h"

namespace kelvane {

// The resource folder that holds one "<Store>.txt" per built-in table.
inline constexpr char kBuiltInTablesFolder[] = ":/tables";

TStoreModule& MainDataModule();
// The built-in store of that name; raises "Store["name"] not found!" when missing.
TQxStringsComponet& MainDataStore(const QString& storeName);

} // namespace kelvane
