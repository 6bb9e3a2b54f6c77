/*
 * Registers the MySQL, Oracle, PostgreSQL and SQLite drivers in one guarded step.
 */
#include "Providers.h"

#include "mysql/MysqlDriver.h"
#include "oracle/OracleDriver.h"
#include "postgresql/PgDriver.h"
#include "sqlite/SqliteDriver.h"

#include <mutex>

namespace kelvane::pack {

void RegisterDataAccessProviders()
{
    static std::once_flag registered;
    // A caller arriving during registration waits for it; if the lambda throws, the next call
    // tries again.
    std::call_once(registered, [] {
        RegisterMysqlDriver();
        RegisterOracleDriver();
        RegisterPostgresqlDriver();
        RegisterSqliteDriver();
    });
}

} // namespace kelvane::pack
