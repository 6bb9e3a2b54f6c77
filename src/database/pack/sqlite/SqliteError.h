// The SQLite provider's error mapper: the one place where a native SQLite failure
// becomes a DBError. The code is the extended result code (sqlite3_extended_errcode,
// e.g. 1299 for a NOT NULL violation, 2067 for a UNIQUE one), the message is SQLite's
// own text (sqlite3_errmsg), prefixed with what the provider was doing where that names
// the file. SQLite has no SQLSTATE. Stateless; any thread.
#pragma once

#include "database/pack/Pack.h"

#include <QString>

struct sqlite3;

namespace kelvane::pack::sqlite {

// True for the result codes after which the database cannot go on being written
// (I/O error, corrupt or foreign file, disk full, file gone, out of memory): reported
// as a lost connection, so a run ends the table with one error instead of one per row.
bool IsFatalResultCode(int code);

// The error of the last failed call on `db`; `context` ("Cannot open the SQLite
// database \"/x/y.db\"") is put before SQLite's message when given.
DBError SqliteError(sqlite3* db, const QString& context = QString());

// An error with a given code and message (for failures detected by the provider).
DBError SqliteError(int code, const QString& message);

} // namespace kelvane::pack::sqlite
