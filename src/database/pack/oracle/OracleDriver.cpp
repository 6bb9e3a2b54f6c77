/*
 * Connects the pack's driver interface to OCI: Open loads the client library, turns the settings
 * into a connect plan for that client's major version, and opens a session that the returned
 * connection then shares. Registration hands the pack a newly made driver.
 */
#include "OracleDriver.h"

#include "OciApi.h"
#include "OracleConnection.h"
#include "OracleSettings.h"

namespace kelvane::pack {

namespace {

using namespace oracle;

class OracleDriver : public Driver {
public:
    QString Name() const override { return QStringLiteral("Oracle"); }
    bool UsesPort() const override { return true; }
    bool UsesDatabaseName() const override { return false; }
    bool UsesFile() const override { return false; }
    int DefaultPort() const override { return kOracleDefaultPort; }

    std::unique_ptr<NativeConnection> Open(const ConnectionSettings& settings) override
    {
        const OciApi& api = LoadOciLibrary();
        const OracleConnectPlan plan = ResolveOracleConnectPlan(settings, api.ClientMajor);
        auto session = std::make_shared<OracleSession>(api);
        // A throw here drops the last pointer to the session, whose destructor then undoes the
        // steps that had succeeded.
        session->Open(plan);
        return std::make_unique<OracleConnection>(std::move(session));
    }
};

} // namespace

std::unique_ptr<Driver> CreateOracleDriver()
{
    return std::make_unique<OracleDriver>();
}

void RegisterOracleDriver()
{
    RegisterDriver(CreateOracleDriver());
}

} // namespace kelvane::pack
