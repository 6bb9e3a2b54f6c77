// RAII owners of the two native SQLite handles. Each is non-copyable and frees its
// handle exactly once: a connection with sqlite3_close_v2 (which leaves the connection
// as a zombie until its last statement is finalized, so the order in which a closed
// connection and its statements go does not matter), a statement with sqlite3_finalize.
// Internal to the SQLite provider; used by the thread that uses their connection.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace kelvane::pack::sqlite {

struct SqliteDatabaseCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqliteDatabaseHandle = std::unique_ptr<sqlite3, SqliteDatabaseCloser>;

struct SqliteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using SqliteStatementHandle = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

} // namespace kelvane::pack::sqlite
