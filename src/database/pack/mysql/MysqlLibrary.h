// MariaDB Connector/C set-up and the RAII wrappers of its handles. Only the MySQL
// provider's own files include this header (native types never reach Pack.h).
//
// The library is initialised once per process (thread-safe) and once per thread that
// calls into it; every entry point of the provider calls EnsureMysqlThread() first.
// Each handle type is owned by exactly one wrapper:
//   MysqlHandle       MYSQL*       mysql_close
//   MysqlResultHandle MYSQL_RES*   mysql_free_result
// Prepared statements (MYSQL_STMT*) are released through the session that created
// them, because closing one talks to the server (see MysqlSession::Prepare).
#pragma once

#include <mysql.h>

#include <memory>

namespace kelvane::pack::mysql {

// mysql_library_init once for the process, mysql_thread_init once for the calling
// thread (mysql_thread_end runs when the thread ends).
void EnsureMysqlThread();

struct MysqlCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

struct MysqlResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using MysqlResultHandle = std::unique_ptr<MYSQL_RES, MysqlResultFreer>;

} // namespace kelvane::pack::mysql
