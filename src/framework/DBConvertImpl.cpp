/*
 * Implements the shared halves of converts, connection configurations and mappings, and the
 * registry that creates them by name. Creators are registered first; a later request looks one up,
 * ignoring case, and lets it build the object, which the caller then owns. The error code hook and
 * the convert manager live in process-wide slots at the end of the code. A factory has to be set
 * before ConvertManager is first called, because the manager is made on that call.
 */
#include "DBConvertImpl.h"

#include "UIFramework.h"

#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"

#include <algorithm>

namespace kelvane {

// ---------------------------------------------------------------- titles

QString TitleText(const QString& textModule, const QString& textSection, const QString& titleKey)
{
    // Both module and section are needed for a lookup; with either one empty the key itself serves
    // as the title.
    if (!textModule.isEmpty() && !textSection.isEmpty())
        return GetText(textModule, textSection, titleKey);
    return titleKey;
}

QString TTitleTexts::Title() const
{
    return TitleText(m_textModule, m_textSection, m_titleKey);
}

// ---------------------------------------------------------------- TAbsDBConvert

TAbsDBConvert::TAbsDBConvert() = default;

// Members of a derived class are already destroyed when this runs, so the parts freed here must
// not reach for them while they go.
TAbsDBConvert::~TAbsDBConvert()
{
    // The initial step and the mapping may refer to the configurations: they go first.
    m_initStep.reset();
    m_mapping.reset();
    m_destConfig.reset();
    m_sourceConfig.reset();
}

QString TAbsDBConvert::TitleKey() const { return m_title.TitleKey(); }
QString TAbsDBConvert::Title() const { return m_title.Title(); }

// The previous configuration is freed on assignment, so pointers obtained earlier from
// SourceConfig() become invalid. Null leaves the convert without one.
void TAbsDBConvert::SetSourceConfig(std::unique_ptr<IDBConectConfig> config)
{
    m_sourceConfig = std::move(config);
}

void TAbsDBConvert::SetDestConfig(std::unique_ptr<IDBConectConfig> config)
{
    m_destConfig = std::move(config);
}

void TAbsDBConvert::SetMapping(std::unique_ptr<IConvertMapping> mapping)
{
    m_mapping = std::move(mapping);
}

void TAbsDBConvert::SetInitStep(std::unique_ptr<IUIFrame> step)
{
    m_initStep = std::move(step);
}

// ---------------------------------------------------------------- TAbsDBConectConfig

TAbsDBConectConfig::TAbsDBConectConfig()
    : m_steps(std::make_unique<TUIFarmeList>(static_cast<ITitled*>(this)))
{
}

TAbsDBConectConfig::~TAbsDBConectConfig() = default;

QString TAbsDBConectConfig::TitleKey() const { return m_title.TitleKey(); }
QString TAbsDBConectConfig::Title() const { return m_title.Title(); }

std::unique_ptr<IDBConnection> TAbsDBConectConfig::CreateConnection()
{
    return CreateConnectionFrom(m_settings);
}

// ---------------------------------------------------------------- TAbsConvertMapping

TAbsConvertMapping::TAbsConvertMapping(IDBConvert& convert) : m_convert(convert) {}

TAbsConvertMapping::~TAbsConvertMapping() = default;

QString TAbsConvertMapping::TitleKey() const { return m_title.TitleKey(); }
QString TAbsConvertMapping::Title() const { return m_title.Title(); }

// Passing null returns the mapping to having no steps.
void TAbsConvertMapping::SetSteps(std::unique_ptr<TUIFarmeList> steps)
{
    m_steps = std::move(steps);
}

// ---------------------------------------------------------------- TAbsDBConvertManager

namespace {

// Returns the first position whose name matches without regard to case, or -1.
template <typename Creator>
qsizetype IndexOfCreator(const std::vector<std::unique_ptr<Creator>>& creators,
                         const QString& name)
{
    for (size_t i = 0; i < creators.size(); ++i)
        if (creators[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return qsizetype(i);
    return -1;
}

// A creator of the same name is freed and replaced in its position; a new name is
// appended. The name goes into the name list either way, which is then sorted ignoring
// case (a replaced name is therefore listed twice, as the registries always did).
template <typename Creator>
void RegisterCreator(std::vector<std::unique_ptr<Creator>>& creators, QStringList& names,
                     std::unique_ptr<Creator> creator)
{
    if (!creator)
        return;
    // Copied before the move below: afterwards creator is empty and its Name can't be read through
    // it.
    const QString name = creator->Name;
    const qsizetype index = IndexOfCreator(creators, name);
    // Replacing frees the old creator, so a pointer kept from an earlier Find call for that name
    // is no longer valid.
    if (index >= 0)
        creators[size_t(index)] = std::move(creator);
    else
        creators.push_back(std::move(creator));
    // Registering "B", "a", then "A" leaves two creators, B and A, but three names: a, A, B. The
    // stable sort keeps names that differ only in case in the order they were added. Name
    // positions therefore can't be used as creator positions.
    names.append(name);
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

TAbsDBConvertManager::~TAbsDBConvertManager() = default;

// An unknown name gives null rather than an exception, so the caller has to check the result.
std::unique_ptr<IDBConvert> TAbsDBConvertManager::CreateConvert(const QString& name)
{
    const qsizetype index = IndexOfCreator(m_convertCreators, name);
    return index < 0 ? nullptr : m_convertCreators[size_t(index)]->NewConvert();
}

std::unique_ptr<IDBConectConfig> TAbsDBConvertManager::CreateConnectConfig(const QString& name)
{
    const qsizetype index = IndexOfCreator(m_connectConfigCreators, name);
    return index < 0 ? nullptr : m_connectConfigCreators[size_t(index)]->NewConnectConfig();
}

void TAbsDBConvertManager::RegisterConnectConfigCreator(
    std::unique_ptr<TAbsDBConnectConfigCreater> creator)
{
    RegisterCreator(m_connectConfigCreators, m_connectConfigNames, std::move(creator));
}

void TAbsDBConvertManager::RegisterConvertCreator(std::unique_ptr<TAbsConvertCreater> creator)
{
    RegisterCreator(m_convertCreators, m_convertNames, std::move(creator));
}

QString TAbsDBConvertManager::ConnectConfigDescription(const QString& name) const
{
    const TAbsDBConnectConfigCreater* creator = FindConnectConfigCreator(name);
    if (!creator)
        return QString();
    return GetSectionText(creator->DescriptionModule, creator->DescriptionSection);
}

const TAbsDBConnectConfigCreater*
TAbsDBConvertManager::FindConnectConfigCreator(const QString& name) const
{
    const qsizetype index = IndexOfCreator(m_connectConfigCreators, name);
    return index < 0 ? nullptr : m_connectConfigCreators[size_t(index)].get();
}

const TAbsConvertCreater* TAbsDBConvertManager::FindConvertCreator(const QString& name) const
{
    const qsizetype index = IndexOfCreator(m_convertCreators, name);
    return index < 0 ? nullptr : m_convertCreators[size_t(index)].get();
}

// ---------------------------------------------------------------- hooks and the manager

namespace {

// A static inside a function is built on first use, so the hook can be set even while other static
// objects are being initialised.
TErrorCodeHook& ErrorCodeHookSlot()
{
    static TErrorCodeHook hook;
    return hook;
}

// Members are destroyed in reverse order, so at program end the manager goes before the factory
// that made it.
struct ConvertManagerSlot {
    ConvertManagerFactory Factory;
    std::unique_ptr<IDBConvertManager> Manager;
};

ConvertManagerSlot& ManagerSlot()
{
    static ConvertManagerSlot slot;
    return slot;
}

} // namespace

void SetErrorCodeHook(TErrorCodeHook hook)
{
    ErrorCodeHookSlot() = std::move(hook);
}

bool HasErrorCodeHook()
{
    return bool(ErrorCodeHookSlot());
}

// Without a hook the answer is -1; HasErrorCodeHook tells that case from a hook that itself
// returns -1.
int HookedErrorCode(const std::exception& error)
{
    const TErrorCodeHook& hook = ErrorCodeHookSlot();
    return hook ? hook(error) : -1;
}

// A manager that already exists stays in use; the new factory takes effect only after
// FreeConvertManager.
void SetConvertManagerFactory(ConvertManagerFactory factory)
{
    ManagerSlot().Factory = std::move(factory);
}

IDBConvertManager& ConvertManager()
{
    ConvertManagerSlot& slot = ManagerSlot();
    if (!slot.Manager) {
        if (!slot.Factory)
            throw EKelvaneError(
                QStringLiteral("The convert manager is not installed: start-up has not run"));
        // The slot stays empty until the factory returns, so a factory must not call
        // ConvertManager itself: it would be entered again. If it throws or returns null, the next
        // call tries again.
        slot.Manager = slot.Factory();
        if (!slot.Manager)
            throw EKelvaneError(QStringLiteral("The convert manager factory made no manager"));
    }
    return *slot.Manager;
}

// Only looks, and never creates the manager.
bool HasConvertManager()
{
    return bool(ManagerSlot().Manager);
}

// References returned by ConvertManager become invalid here. The factory is kept, so the next
// ConvertManager call builds a new manager, without the creators that were registered with the old
// one from outside the factory.
void FreeConvertManager()
{
    ManagerSlot().Manager.reset();
}

} // namespace kelvane
