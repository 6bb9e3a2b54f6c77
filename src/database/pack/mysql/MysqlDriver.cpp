/*
 * Links the provider registry to the MySQL provider: opening a connection first connects a
 * session, whose errors propagate, then wraps it in a connection object.
 */
#include "MysqlDriver.h"

#include "MysqlConnection.h"
#include "MysqlSession.h"

namespace kelvane::pack::mysql {

std::unique_ptr<NativeConnection> MysqlDriver::Open(const ConnectionSettings& settings)
{
    return std::make_unique<MysqlConnection>(MysqlSession::Open(settings));
}

} // namespace kelvane::pack::mysql

namespace kelvane::pack {

void RegisterMysqlDriver()
{
    RegisterDriver(std::make_unique<mysql::MysqlDriver>());
}

} // namespace kelvane::pack
