// The MySQL provider's one error mapper: mysql_errno / mysql_error / mysql_sqlstate
// (or their mysql_stmt_* forms) -> DBError with the native code, the message, the
// SQLSTATE and whether the connection is gone. Stateless; any thread.
#pragma once

#include "database/pack/Pack.h"

#include <mysql.h>

namespace kelvane::pack::mysql {

// Codes of the client library and the server that mean the connection cannot be used
// any more (2006 server gone, 2013 lost during a query, 2055 lost with system error,
// 1927 connection killed, 1053 server shutdown, 5013/5014 network read/write errors).
bool IsConnectionLostCode(int code);

DBError MysqlError(MYSQL* handle);
DBError MysqlStatementError(MYSQL_STMT* statement);
// An error the provider raises itself, with a client error code (CR_*) and SQLSTATE
// HY000, the code the server or client library would use for the same situation.
DBError MysqlClientError(int code, const QString& message);

} // namespace kelvane::pack::mysql
