#include "PgDriver.h"

#include "PgConnection.h"

#include "database/pack/Pack.h"

namespace kelvane::pack {

namespace {

// libpq needs no library-wide initialisation: it is built thread-safe and OpenSSL
// (1.1 and later) initialises itself, so connections may be opened on any thread.
class PgDriver : public Driver {
public:
    QString Name() const override { return QStringLiteral("PostgreSQL"); }
    bool UsesPort() const override { return true; }
    bool UsesDatabaseName() const override { return true; }
    bool UsesFile() const override { return false; }
    int DefaultPort() const override { return 5432; }
    std::unique_ptr<NativeConnection> Open(const ConnectionSettings& settings) override
    {
        return pg::OpenPgConnection(settings);
    }
};

} // namespace

void RegisterPostgresqlDriver()
{
    RegisterDriver(std::make_unique<PgDriver>());
}

} // namespace kelvane::pack
