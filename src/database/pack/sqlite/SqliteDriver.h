// The SQLite provider of the data-access layer, registered as "SQLite". The database
// of the settings (MainProperty_Database) is the path of the database file, created when
// missing; its folder must exist. No server, port or database name is used. Start-up
// registers the provider with RegisterSqliteDriver (a static library cannot rely on a
// static initialiser of its own being linked in).
#pragma once

#include "database/pack/Pack.h"

#include <memory>

namespace kelvane::pack {

// A new SQLite driver object.
std::unique_ptr<Driver> CreateSqliteDriver();
// Registers the SQLite driver under its name (replacing an earlier registration).
void RegisterSqliteDriver();

// Provider options read from the connection's option lines:
//   "SQLite.BusyTimeout"  milliseconds a statement waits for a lock held by another
//                         connection before failing with SQLITE_BUSY (default 10000);
//   "SQLite.ForeignKeys"  "True"/"False": foreign-key enforcement; without the line
//                         SQLite's own default (off) stays.
inline constexpr char kSqliteBusyTimeoutOption[] = "SQLite.BusyTimeout";
inline constexpr char kSqliteForeignKeysOption[] = "SQLite.ForeignKeys";

} // namespace kelvane::pack
