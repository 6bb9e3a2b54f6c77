#include "EngineStartUp.h"

#include "CopyConvert_Unit.h"

#include "data/DataAccess_Unit.h"
#include "data/ErrTrack.h"
#include "database/DBConvertManager.h"
#include "database/RecordBinding.h"
#include "database/UniDACConnection_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "database/pack/Providers.h"
#include "framework/StartUp.h"

#include <memory>

namespace kelvane {

// The destination writer's factory (UniDacImportTable.h).
void InstallUniDacImportTable();

namespace {

void installLowerLayers()
{
    // The convert manager is made on first use from this factory; the registrations
    // below are the first to use it.
    InstallDBConvertManager();
    InstallUniDacImportTable();
    InstallRecordLiteralBuilder();
    RegisterDataAccessClasses();
    RegisterErrorStoreClasses();
}

void registerCreators()
{
    RegisterCopyConvertCreator();
    RegisterUniDACConnectConfigCreators();
}

} // namespace

void AddEngineRegistrations(TStartUp& startUp)
{
    // The providers, the error-code hook and the connection creator.
    AddUniDACConnectionRegistrations(startUp);
    startUp.AddRegistration({QStringLiteral("convert manager, destination writer, record literals "
                                            "and stream classes"),
                             TStartUpStage::Hooks, &installLowerLayers});
    startUp.AddRegistration({QStringLiteral("convert \"CopyConvert\" and connection configurations"),
                             TStartUpStage::Registrations, &registerCreators});
}

void InstallEngineRegistrations()
{
    pack::RegisterDataAccessProviders();
    InstallErrorCodeHook();
    SetConnectionCreator([](int dbKind) -> std::unique_ptr<IDBConnection> {
        return std::make_unique<TUniDAC_Connection>(dbKind);
    });
    installLowerLayers();
    const IDBConvertManager& manager = ConvertManager();
    if (!manager.ConvertNames().contains(kCopyConvertName, Qt::CaseInsensitive))
        registerCreators();
}

} // namespace kelvane
