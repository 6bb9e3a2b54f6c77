#include "SqliteDriver.h"

#include "SqliteConnection.h"
#include "SqliteError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace kelvane::pack {

namespace {

using namespace sqlite;

constexpr int kDefaultBusyTimeoutMs = 10000;
// Page cache of a destination connection: 64 MiB (a negative cache_size is in KiB).
constexpr int kDestinationCacheKiB = 65536;

// The library is used from more than one thread (a wizard step reads the catalogue on a
// worker thread), each connection by one thread at a time. That needs a library built
// thread-safe (sqlite3_threadsafe() 1 or 2); connections are then opened with
// SQLITE_OPEN_NOMUTEX (multi-thread mode): no per-call mutex, since no connection is
// shared by two threads at once.
void PrepareLibrary()
{
    static std::once_flag once;
    static int initResult = SQLITE_OK;
    std::call_once(once, [] {
        if (sqlite3_threadsafe() != 0)
            initResult = sqlite3_initialize();
    });
    if (sqlite3_threadsafe() == 0)
        throw SqliteError(SQLITE_MISUSE,
                          QStringLiteral("The SQLite library %1 was built without thread "
                                         "support (SQLITE_THREADSAFE=0) and cannot be used")
                              .arg(QString::fromLatin1(sqlite3_libversion())));
    if (initResult != SQLITE_OK)
        throw SqliteError(initResult, QStringLiteral("The SQLite library cannot be initialised: %1")
                                          .arg(QString::fromUtf8(sqlite3_errstr(initResult))));
}

bool OptionIsTrue(const QString& value, bool& result)
{
    const QString text = value.trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0) {
        result = true;
        return true;
    }
    if (text.compare(u"false", Qt::CaseInsensitive) == 0) {
        result = false;
        return true;
    }
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        result = number != 0;
    return ok;
}

QByteArray EncodedPath(const QString& path)
{
#ifdef Q_OS_WIN
    // SQLite's Windows VFS takes UTF-8 file names.
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Settings for fast bulk loading that a crash of the program cannot turn into a corrupt
// file. WAL writes changes to a separate log and applies them at checkpoints, so a
// process that dies at any point leaves the last committed state; with WAL,
// synchronous=NORMAL skips the sync at every commit (only a power cut or an operating-
// system crash can lose the last commits, never damage the file). journal_mode=OFF or
// synchronous=OFF would be faster still but can leave a corrupt database behind, and the
// tool must never do that to a user's file. The journal mode is stored in the file: the
// one it had is put back on close. Without WAL (a file another process holds, a
// :memory: database) the default synchronous=FULL stays.
void ApplyDestinationPragmas(SqliteSession& session)
{
    const QString previous = session.QueryText(QStringLiteral("PRAGMA journal_mode")).toLower();
    QString mode = previous;
    if (previous != u"wal" && previous != u"memory") {
        try {
            mode = session.QueryText(QStringLiteral("PRAGMA journal_mode=WAL")).toLower();
        } catch (const DBError&) {
            mode = previous; // another connection holds the file: keep its mode
        }
        if (mode == u"wal")
            session.JournalModeToRestore = previous;
    }
    if (mode == u"wal")
        session.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    session.Exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kDestinationCacheKiB));
    // Temporary files (the sorted runs of a CREATE INDEX above all) stay files: in memory
    // they would make the peak memory of a run grow with the rows of its largest table.
    session.Exec(QStringLiteral("PRAGMA temp_store=FILE"));
}

class SqliteDriver : public Driver {
public:
    QString Name() const override { return QStringLiteral("SQLite"); }
    bool UsesPort() const override { return false; }
    bool UsesDatabaseName() const override { return false; }
    bool UsesFile() const override { return true; }
    int DefaultPort() const override { return 0; }
    std::unique_ptr<NativeConnection> Open(const ConnectionSettings& settings) override;

private:
    static std::unique_ptr<NativeConnection> openFile(const ConnectionSettings& settings);
};

std::unique_ptr<NativeConnection> SqliteDriver::Open(const ConnectionSettings& settings)
{
    try {
        return openFile(settings);
    } catch (const DBError& error) {
        // A connection that never opened was not lost, whatever the code.
        throw DBError(error.ErrorCode(), error.message());
    }
}

std::unique_ptr<NativeConnection> SqliteDriver::openFile(const ConnectionSettings& settings)
{
    PrepareLibrary();

    const QString given = settings.Database;
    if (given.trimmed().isEmpty())
        throw SqliteError(SQLITE_CANTOPEN,
                          QStringLiteral("No SQLite database file is given "
                                         "(MainProperty_Database is empty)"));
    // An absolute path also keeps a name that starts with "file:" from being read as a
    // URI (Debian's library is built with URI file names on).
    QString file = given;
    if (given != u":memory:") {
        const QFileInfo info(given);
        file = QDir::toNativeSeparators(info.absoluteFilePath());
        const QFileInfo folder(info.absolutePath());
        if (!folder.isDir())
            throw SqliteError(SQLITE_CANTOPEN,
                              QStringLiteral("Cannot open the SQLite database \"%1\": the "
                                             "folder \"%2\" does not exist")
                                  .arg(file, QDir::toNativeSeparators(info.absolutePath())));
        if (info.isDir())
            throw SqliteError(SQLITE_CANTOPEN,
                              QStringLiteral("Cannot open the SQLite database \"%1\": it is "
                                             "a folder")
                                  .arg(file));
    }
    const QString context = QStringLiteral("Cannot open the SQLite database \"%1\"").arg(file);

    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
    flags |= SQLITE_OPEN_EXRESCODE;
#endif
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(EncodedPath(file).constData(), &raw, flags, nullptr);
    SqliteDatabaseHandle db(raw);
    if (rc != SQLITE_OK)
        throw SqliteError(raw, context);
    sqlite3_extended_result_codes(raw, 1);

    int busyTimeout = kDefaultBusyTimeoutMs;
    const QString timeoutOption = settings.Options.value(QString::fromLatin1(kSqliteBusyTimeoutOption));
    if (!timeoutOption.trimmed().isEmpty()) {
        bool ok = false;
        const int value = timeoutOption.trimmed().toInt(&ok);
        if (ok && value >= 0)
            busyTimeout = value;
    }
    sqlite3_busy_timeout(raw, busyTimeout);

    // SQLite reads the file only when it first needs it: read the schema now, so that a
    // file that is no database fails here and names the file.
    if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw SqliteError(raw, context);
    if (settings.AsDestination && sqlite3_db_readonly(raw, "main") == 1)
        throw SqliteError(SQLITE_READONLY,
                          QStringLiteral("%1: the file is read-only").arg(context));

    auto session = std::make_shared<SqliteSession>(std::move(db), file, settings.AsDestination);
    try {
        bool foreignKeys = false;
        if (OptionIsTrue(settings.Options.value(QString::fromLatin1(kSqliteForeignKeysOption)),
                         foreignKeys))
            session->Exec(foreignKeys ? QStringLiteral("PRAGMA foreign_keys=ON")
                                      : QStringLiteral("PRAGMA foreign_keys=OFF"));
        if (settings.AsDestination)
            ApplyDestinationPragmas(*session);
    } catch (const DBError& error) {
        session->Close();
        throw SqliteError(error.ErrorCode(), context + QStringLiteral(": ") + error.message());
    }
    return std::make_unique<SqliteConnection>(std::move(session));
}

} // namespace

std::unique_ptr<Driver> CreateSqliteDriver()
{
    return std::make_unique<SqliteDriver>();
}

void RegisterSqliteDriver()
{
    RegisterDriver(CreateSqliteDriver());
}

} // namespace kelvane::pack
