/*
 * Loads the Oracle client library at run time and hands out its functions as one table for the
 * whole process. LoadOciLibrary drives it: under a mutex it returns the table already held, or
 * reads the global option and ORACLE_HOME, turns them into an ordered list of candidates and tries
 * each until one loads. The functions are then looked up by exported name, and the table goes into
 * the shared holder only when that has succeeded. The other functions supply the platform's file
 * names and the error texts, which end with the same installation advice.
 */
#include "OciApi.h"

#include "database/pack/Pack.h"
#include "framework/GlobalOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace kelvane::pack::oracle {

namespace {

// Versioned names that Instant Client packages install next to (or instead of) the
// plain development link, newest first.
QStringList VersionedNames()
{
#if defined(Q_OS_WIN)
    // With no versioned names on Windows, the list there is the plain name and then ORACLE_HOME.
    return {};
#elif defined(Q_OS_MACOS)
    const QString base = QStringLiteral("libclntsh.dylib.");
#else
    const QString base = QStringLiteral("libclntsh.so.");
#endif
#if !defined(Q_OS_WIN)
    QStringList names;
    // The order matters because the first library that loads wins: on Linux libclntsh.so.23.1 is
    // tried before libclntsh.so.21.1.
    for (const char* version : {"23.1", "21.1", "19.1", "18.1", "12.1", "11.1"})
        names << base + QString::fromLatin1(version);
    return names;
#endif
}

// A home of /opt/ora gives /opt/ora/lib/libclntsh.so on Linux; Windows keeps the library in bin
// instead.
QString OracleHomeLibrary(const QString& oracleHome)
{
#if defined(Q_OS_WIN)
    return QDir(oracleHome).filePath(QStringLiteral("bin/") + OciLibraryFileName());
#else
    return QDir(oracleHome).filePath(QStringLiteral("lib/") + OciLibraryFileName());
#endif
}

QString InstallAdvice()
{
#if defined(Q_OS_WIN)
    // All three values go to a single arg call, which replaces the markers in one pass, so a
    // percent sign inside a value is not taken for a marker.
    return QStringLiteral(
        "Kelvane connects to Oracle through Oracle Instant Client: install Instant Client "
        "(Basic or Basic Light, version 11.2 or later, the same 32/64-bit build as "
        "Kelvane) from Oracle's download pages, then either add its folder to %1 or set "
        "the global option \"%2\" to the full path of its %3 (or to its folder).")
        .arg(OciLibraryPathVariable(), QString::fromLatin1(kOracleClientLibraryOption),
             OciLibraryFileName());
#else
    return QStringLiteral(
        "Kelvane connects to Oracle through Oracle Instant Client: install Instant Client "
        "(Basic or Basic Light, version 11.2 or later) from Oracle's download pages, then "
        "either add its folder to %1 (or register it with ldconfig), or set the global "
        "option \"%2\" to the full path of its %3 (or to its folder).")
        .arg(OciLibraryPathVariable(), QString::fromLatin1(kOracleClientLibraryOption),
             OciLibraryFileName());
#endif
}

// One function of the table: its exported name, the slot it fills, whether a library
// without it is still usable.
struct FunctionSlot {
    const char* name;
    void** slot;
    bool required;
};

// Views a typed function pointer member as a void* slot, so one table can fill members of
// different types. This relies on function and object pointers having the same size and form, as
// on the platforms handled here.
template <typename Fn>
void** SlotOf(Fn& member)
{
    return reinterpret_cast<void**>(&member);
}

std::mutex& LoaderMutex()
{
    // A local static is created on first use, and C++ guarantees that this happens once even when
    // several threads arrive together.
    static std::mutex mutex;
    return mutex;
}

// The library loaded for the process (never unloaded: OCI keeps threads and handlers
// of its own) and its function table.
struct LoadedClient {
    std::unique_ptr<QLibrary> library;
    OciApi api;
};

// Empty until a load has fully succeeded. LoadOciLibrary reads and writes it only while holding
// LoaderMutex.
std::unique_ptr<LoadedClient>& Loaded()
{
    static std::unique_ptr<LoadedClient> loaded;
    return loaded;
}

// Being noreturn, it lets LoadOciLibrary end with this call instead of a return value.
[[noreturn]] void RaiseLoadError(const QString& message)
{
    throw DBError(-1, message);
}

// Resolves every function of `api` from `library`; raises the missing-function
// message for the first required one that is absent.
void ResolveFunctions(QLibrary& library, OciApi& api, const QString& path)
{
    // Built anew on each call because the slots point into the `api` passed in. A new function
    // needs a member in OciApi and a row here, otherwise its pointer stays null.
    const FunctionSlot table[] = {
        {"OCIEnvNlsCreate", SlotOf(api.EnvNlsCreate), true},
        {"OCIHandleAlloc", SlotOf(api.HandleAlloc), true},
        {"OCIHandleFree", SlotOf(api.HandleFree), true},
        {"OCIDescriptorAlloc", SlotOf(api.DescriptorAlloc), true},
        {"OCIDescriptorFree", SlotOf(api.DescriptorFree), true},
        {"OCIErrorGet", SlotOf(api.ErrorGet), true},
        {"OCIAttrGet", SlotOf(api.AttrGet), true},
        {"OCIAttrSet", SlotOf(api.AttrSet), true},
        {"OCIServerAttach", SlotOf(api.ServerAttach), true},
        {"OCIServerDetach", SlotOf(api.ServerDetach), true},
        {"OCISessionBegin", SlotOf(api.SessionBegin), true},
        {"OCISessionEnd", SlotOf(api.SessionEnd), true},
        {"OCIPing", SlotOf(api.Ping), true},
        {"OCITransCommit", SlotOf(api.TransCommit), true},
        {"OCITransRollback", SlotOf(api.TransRollback), true},
        {"OCIStmtPrepare2", SlotOf(api.StmtPrepare2), true},
        {"OCIStmtRelease", SlotOf(api.StmtRelease), true},
        {"OCIStmtExecute", SlotOf(api.StmtExecute), true},
        {"OCIStmtFetch2", SlotOf(api.StmtFetch2), true},
        {"OCIBindByName", SlotOf(api.BindByName), true},
        {"OCIDefineByPos", SlotOf(api.DefineByPos), true},
        {"OCIParamGet", SlotOf(api.ParamGet), true},
        {"OCILobCreateTemporary", SlotOf(api.LobCreateTemporary), true},
        {"OCILobFreeTemporary", SlotOf(api.LobFreeTemporary), true},
        {"OCILobWrite2", SlotOf(api.LobWrite2), true},
        {"OCILobRead2", SlotOf(api.LobRead2), true},
        {"OCILobGetLength2", SlotOf(api.LobGetLength2), true},
        {"OCIDateTimeConstruct", SlotOf(api.DateTimeConstruct), true},
        {"OCIDateTimeGetDate", SlotOf(api.DateTimeGetDate), true},
        {"OCIDateTimeGetTime", SlotOf(api.DateTimeGetTime), true},
        {"OCIClientVersion", SlotOf(api.ClientVersion), false},
    };
    for (const FunctionSlot& entry : table) {
        *entry.slot = reinterpret_cast<void*>(library.resolve(entry.name));
        // A throw here leaves `api` partly filled, which does no harm: the caller's table is still
        // local and is dropped with the exception.
        if (!*entry.slot && entry.required)
            RaiseLoadError(MissingOciFunctionMessage(path, QString::fromLatin1(entry.name)));
    }
    // Without this optional function both version numbers keep their 0, so code that depends on a
    // version must treat 0 as unknown.
    if (api.ClientVersion) {
        sword major = 0, minor = 0, update = 0, patch = 0, port = 0;
        api.ClientVersion(&major, &minor, &update, &patch, &port);
        api.ClientMajor = major;
        api.ClientMinor = minor;
    }
}

} // namespace

QString OciLibraryFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("oci.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libclntsh.dylib");
#else
    return QStringLiteral("libclntsh.so");
#endif
}

QString OciLibraryPathVariable()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("PATH");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("DYLD_LIBRARY_PATH");
#else
    return QStringLiteral("LD_LIBRARY_PATH");
#endif
}

QStringList OciLibraryCandidates(const QString& option, const QString& oracleHome)
{
    const QString named = option.trimmed();
    if (!named.isEmpty()) {
        // Only an existing folder is extended with the file name. Anything else, including a path
        // that does not exist, is passed on as a file, so the load error names what the user
        // entered.
        if (QFileInfo(named).isDir())
            return {QDir(named).filePath(OciLibraryFileName())};
        return {named};
    }
    QStringList candidates{OciLibraryFileName()};
    candidates << VersionedNames();
    if (!oracleHome.trimmed().isEmpty())
        candidates << OracleHomeLibrary(oracleHome.trimmed());
    return candidates;
}

QString MissingOciLibraryMessage(const QString& option, const QString& reason)
{
    // The reason brings its own leading space and parentheses, so an empty one leaves no gap in
    // the sentence.
    const QString why = reason.trimmed().isEmpty() ? QString()
                                                   : QStringLiteral(" (%1)").arg(reason.trimmed());
    if (!option.trimmed().isEmpty())
        return QStringLiteral("The Oracle client library \"%1\" named by the global option "
                              "\"%2\" cannot be loaded%3. %4")
            .arg(option.trimmed(), QString::fromLatin1(kOracleClientLibraryOption), why,
                 InstallAdvice());
    return QStringLiteral("The Oracle client library %1 cannot be loaded%2. %3")
        .arg(OciLibraryFileName(), why, InstallAdvice());
}

QString MissingOciFunctionMessage(const QString& libraryPath, const QString& function)
{
    return QStringLiteral("The library \"%1\" is not a usable Oracle client library: it has "
                          "no function %2 (it is not Oracle's %3, or an Oracle client older "
                          "than 11.2). %4")
        .arg(libraryPath, function, OciLibraryFileName(), InstallAdvice());
}

const OciApi& LoadOciLibrary()
{
    // Held for the whole load, so threads connecting at the same time wait for one load instead of
    // each starting their own. An exception releases it.
    std::lock_guard<std::mutex> lock(LoaderMutex());
    if (Loaded())
        return Loaded()->api;

    const QString option =
        GlobalOptions().value(QString::fromLatin1(kOracleClientLibraryOption)).trimmed();
    const QStringList candidates =
        OciLibraryCandidates(option, qEnvironmentVariable("ORACLE_HOME"));

    // Keeps the first failure, normally that of the preferred name; later errors about fallback
    // names would hide it.
    QString firstError;
    for (const QString& candidate : candidates) {
        auto library = std::make_unique<QLibrary>(candidate);
        // OCI starts threads and registers handlers: unloading it would pull the code
        // from under them.
        library->setLoadHints(QLibrary::PreventUnloadHint);
        if (!library->load()) {
            // For a path that names no file the loader's own words describe the last
            // variant of the name it tried, which only confuses.
            const bool path = QDir::isAbsolutePath(candidate) || candidate.contains(u'/')
                || candidate.contains(u'\\');
            // A bare name such as libclntsh.so is searched for by the loader, so its absence from
            // the current folder proves nothing and the loader's words are kept.
            const bool missingFile = path && !QFileInfo::exists(candidate);
            if (firstError.isEmpty())
                firstError = missingFile ? QStringLiteral("there is no such file")
                                         : library->errorString();
            continue;
        }
        auto client = std::make_unique<LoadedClient>();
        const QString path = library->fileName().isEmpty() ? candidate : library->fileName();
        client->api.LibraryPath = path;
        // Throws when a required function is absent, which ends the search: later candidates are
        // not tried.
        ResolveFunctions(*library, client->api, path);
        client->library = std::move(library);
        // Only the pointer moves, not the LoadedClient itself, so returned references stay valid
        // for as long as the holder keeps it.
        Loaded() = std::move(client);
        return Loaded()->api;
    }
    RaiseLoadError(MissingOciLibraryMessage(option, firstError));
}

} // namespace kelvane::pack::oracle
