// The "MySQL" driver of the data-access layer (MySQL and MariaDB servers through
// MariaDB Connector/C). RegisterMysqlDriver adds it to the provider registry; start-up
// calls it once. Connection options read by the provider:
//   "MySQL.ConnectionTimeout" (or "ConnectionTimeout")  seconds to wait for the connect
//   "MySQL.CommandTimeout"   seconds to wait for an answer of the server (socket read
//                            and write timeouts of the connection; none when missing)
//   "MySQL.EnableBoolean"    TINYINT(1) columns as ftBoolean (default True; statements
//                            may set it too)
//   "UseUnicode"             text as ftWideString/ftWideMemo (default True) or
//                            ftString/ftMemo; values are QString either way
//   "Charset"                accepted; the wire always uses utf8mb4
//   "Embedded"               "True" fails: this build has no embedded server
// A connection opened with AsDestination adds STRICT_ALL_TABLES to its sql_mode.
#pragma once

#include "database/pack/Pack.h"

namespace kelvane::pack::mysql {

class MysqlDriver final : public Driver {
public:
    QString Name() const override { return QStringLiteral("MySQL"); }
    bool UsesPort() const override { return true; }
    bool UsesDatabaseName() const override { return true; }
    bool UsesFile() const override { return false; }
    int DefaultPort() const override { return 3306; }
    std::unique_ptr<NativeConnection> Open(const ConnectionSettings& settings) override;
};

} // namespace kelvane::pack::mysql

namespace kelvane::pack {

// Registers the "MySQL" driver (replacing an earlier registration of that name).
void RegisterMysqlDriver();

} // namespace kelvane::pack
