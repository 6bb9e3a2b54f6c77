#include "StartUp.h"

#include "GlobalOptions.h"
#include "MainDataModule_Unit.h"

#include "foundation/AES.h"
#include "foundation/Exceptions.h"
#include "foundation/LogUtils_Unit.h"
#include "foundation/ResourceModules.h"
#include "foundation/TStringResourceManager.h"

#include <stdexcept>

namespace kelvane {

namespace {

const QString kStartLanguage = QStringLiteral("CN");
const QString kUserInterfaceLanguage = QStringLiteral("EN");
const QString kHeadlessSwitch = QStringLiteral("--headless");

} // namespace

TStartUp::TStartUp() = default;

TStartUp::~TStartUp()
{
    if (m_hasRun)
        ShutDown();
}

void TStartUp::AddRegistration(TStartUpRegistration registration)
{
    m_registrations.push_back(std::move(registration));
}

void TStartUp::runStage(TStartUpStage stage)
{
    for (const TStartUpRegistration& registration : m_registrations) {
        if (registration.Stage != stage || !registration.Register)
            continue;
        try {
            registration.Register();
        } catch (const std::exception& error) {
            throw EKelvaneError(QStringLiteral("Start-up registration \"%1\" failed: %2")
                                    .arg(registration.Name, QString::fromUtf8(error.what())));
        }
    }
}

void TStartUp::Run()
{
    if (m_hasRun)
        return;
    // Set before the first step: a failure part-way still lets ShutDown undo the steps
    // that ran.
    m_hasRun = true;

    // 1. Foundation objects. The key comes first because reading any configuration
    // needs it; the options file lives in the data folder, whose override is read by
    // LoadGlobalOptions before the file.
    InitPayloadKey();
    CreateAppLog();
    StringResourceManager().Reset();
    StringResourceManager().SetLanguage(kStartLanguage);
    LoadGlobalOptions();
    DBOption() = TDBOption();

    // 2. The built-in tables (the defaults of the global options among them).
    (void)MainDataModule();

    // 3. Text lookups of the foundation go through the catalogues from now on.
    SetCommonErrorTextHook(&CommonErrorText);
    SetErrorTypeTextHook(&ErrorTypeText);
    runStage(TStartUpStage::Hooks);

    // 4. The resource data modules; their stores are registered when the language is
    // chosen (PrepareMainWindow).
    m_resourceCN = CreateResourceDataModule(QStringLiteral("ResourceCNDataModule"), kStartLanguage,
                                            kResourceTextFolder);
    m_resourceEN = CreateResourceENDataModule();

    // 6, 7. Convert creator, connection configurations, error review hook.
    runStage(TStartUpStage::Registrations);
}

void TStartUp::PrepareMainWindow(const QStringList& arguments)
{
    if (!m_hasRun)
        throw std::logic_error("TStartUp::PrepareMainWindow called before Run");

    TStringResourceManager& manager = StringResourceManager();
    manager.SetLanguage(kUserInterfaceLanguage);
    const bool english = manager.GetLanguage().compare(kUserInterfaceLanguage, Qt::CaseInsensitive) == 0;
    const TStoreModule* module = english ? m_resourceEN.get() : m_resourceCN.get();
    if (module)
        manager.RegisterModules(*module);

    TRunParam& runParam = GlobalRunParam();
    runParam = TRunParam();
    runParam.ParseCommandLine(arguments);
}

void TStartUp::ShutDown()
{
    // The manager borrows the stores of the resource modules: unregister them first.
    StringResourceManager().Reset();
    m_resourceEN.reset();
    m_resourceCN.reset();
    SetCommonErrorTextHook(nullptr);
    SetErrorTypeTextHook(nullptr);
    FreeAppLog();
    GlobalRunParam() = TRunParam();
    m_hasRun = false;
}

TStartUpAction StartUpAction(const TRunParam& runParam, bool headless)
{
    switch (TOperation(runParam.Operation)) {
    case TOperation::ShowError:
        return headless ? TStartUpAction::NeedsDisplay : TStartUpAction::ErrorReview;
    case TOperation::Config:
        return headless ? TStartUpAction::NeedsDisplay : TStartUpAction::OptionsDialog;
    case TOperation::CmdCreater:
        return headless ? TStartUpAction::NeedsDisplay : TStartUpAction::CommandFileGenerator;
    case TOperation::Move:
    case TOperation::Export:
    case TOperation::Import:
    case TOperation::Struct:
        if (headless)
            return runParam.Run ? TStartUpAction::HeadlessRun : TStartUpAction::NeedsDisplay;
        return TStartUpAction::Wizard;
    default:
        return headless ? TStartUpAction::NeedsDisplay : TStartUpAction::Wizard;
    }
}

bool NoDisplayAvailable()
{
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool IsHeadlessStart(const QStringList& arguments)
{
    return arguments.contains(kHeadlessSwitch) || NoDisplayAvailable();
}

QString OperationDisplayName(int code)
{
    if (code == int(TOperation::None))
        return QStringLiteral("(none)");
    const QString name = OperationName(code);
    return name.isEmpty() ? QStringLiteral("(unknown)") : name;
}

} // namespace kelvane
