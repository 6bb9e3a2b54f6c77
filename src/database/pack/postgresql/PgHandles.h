// RAII owners of the libpq handles used by the PostgreSQL provider. Each native handle
// is wrapped once, with its deleter; the wrappers move but never copy. Used by one
// thread at a time, like the connection that created them.
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace kelvane::pack::pg {

struct PgConnDeleter {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct PgCancelDeleter {
    void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};
struct PgMemDeleter {
    void operator()(void* memory) const { PQfreemem(memory); }
};

using PgConnHandle = std::unique_ptr<PGconn, PgConnDeleter>;
using PgResultHandle = std::unique_ptr<PGresult, PgResultDeleter>;
using PgCancelHandle = std::unique_ptr<PGcancel, PgCancelDeleter>;
// Memory that libpq allocated for us (PQescapeIdentifier, PQunescapeBytea, ...).
using PgMemHandle = std::unique_ptr<char, PgMemDeleter>;

} // namespace kelvane::pack::pg
