/*
 * Builds a DBError from a connection's last failure or from a given code and text; either way the
 * code alone decides whether it is fatal.
 */
#include "SqliteError.h"

#include <sqlite3.h>

namespace kelvane::pack::sqlite {

bool IsFatalResultCode(int code)
{
    // The low byte of an extended code is its primary code: 1299 & 0xff gives 19, a constraint
    // violation, so not fatal.
    switch (code & 0xff) {
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

DBError SqliteError(sqlite3* db, const QString& context)
{
    // Without a handle (sqlite3_open_v2 could not even allocate one) only the primary
    // code is known.
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    // Copied here because later calls on the handle may overwrite SQLite's text.
    const QString native = db ? QString::fromUtf8(sqlite3_errmsg(db))
                              : QString::fromUtf8(sqlite3_errstr(code));
    const QString message = context.isEmpty() ? native : context + QStringLiteral(": ") + native;
    return DBError(code, message, QString(), IsFatalResultCode(code));
}

DBError SqliteError(int code, const QString& message)
{
    return DBError(code, message, QString(), IsFatalResultCode(code));
}

} // namespace kelvane::pack::sqlite
