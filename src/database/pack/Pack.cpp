/*
 * Keeps a process-wide registry of drivers and routes the public connection and statement objects
 * to the native objects those drivers create. Connection::Open looks its driver up by name and
 * takes ownership of the native connection; a Statement prepares on that connection when first run
 * and keeps the prepared object for later runs. Both sides share the connection's generation
 * counter, which tells a statement when its prepared object belongs to an ended session. A driver
 * must therefore be registered before Open, and a connection opened before a statement runs.
 */
#include "Pack.h"

#include <QMutex>

namespace kelvane::pack {

namespace {

std::vector<std::unique_ptr<Driver>>& Drivers()
{
    // Built on the first call, so a driver can register even while other static objects are still
    // being initialised.
    static std::vector<std::unique_ptr<Driver>> drivers;
    return drivers;
}

QMutex& DriversMutex()
{
    static QMutex mutex;
    return mutex;
}

[[noreturn]] void RaiseNotOpen()
{
    throw DBError(-1, QStringLiteral("Connection is not open"));
}

} // namespace

ArrayResult NativeStatement::ExecuteArray(const std::vector<const TParams*>& rows)
{
    ArrayResult result;
    for (size_t i = 0; i < rows.size(); ++i) {
        try {
            Execute(*rows[i]);
        } catch (const DBError& e) {
            // A failed row does not stop the batch unless the connection is lost. With five rows
            // and a lost connection at index 2, the failure is listed under 2 and ExecutedRows
            // becomes 3, so indexes 3 and 4 count as not tried.
            result.Failures.push_back({int(i), e});
            if (e.ConnectionLost()) {
                result.ExecutedRows = int(i) + 1;
                return result;
            }
        }
    }
    result.ExecutedRows = int(rows.size());
    return result;
}

void RegisterDriver(std::unique_ptr<Driver> driver)
{
    QMutexLocker lock(&DriversMutex());
    for (auto& existing : Drivers())
        if (existing->Name().compare(driver->Name(), Qt::CaseInsensitive) == 0) {
            // A second registration under the same name, ignoring case, destroys the earlier
            // driver and takes its place in the list.
            existing = std::move(driver);
            return;
        }
    Drivers().push_back(std::move(driver));
}

// The registry keeps ownership; the pointer is valid until a driver of the same name is registered
// over it.
Driver* FindDriver(const QString& providerName)
{
    QMutexLocker lock(&DriversMutex());
    for (auto& driver : Drivers())
        if (driver->Name().compare(providerName, Qt::CaseInsensitive) == 0)
            return driver.get();
    return nullptr;
}

QStringList DriverNames()
{
    QMutexLocker lock(&DriversMutex());
    QStringList names;
    for (auto& driver : Drivers())
        names << driver->Name();
    return names;
}

// ---------------------------------------------------------------- Connection

Connection::~Connection()
{
    try {
        Close();
    } catch (...) {
        // Closing a broken connection must not throw out of a destructor.
    }
}

void Connection::Open()
{
    Close();
    Driver* driver = FindDriver(m_settings.ProviderName);
    if (!driver)
        throw DBError(-1, QStringLiteral("Unknown database provider \"%1\"")
                              .arg(m_settings.ProviderName));
    // If the driver throws here, the connection stays closed, because the old session has already
    // been released.
    m_native = driver->Open(m_settings);
    m_driver = driver;
    ++m_generation;
}

void Connection::Close()
{
    if (m_native) {
        // Reopening a live connection counts twice: generation 1 becomes 2 here and 3 in Open, so
        // a statement prepared at 1 prepares again.
        ++m_generation;
        // Moved out first, so the connection already counts as closed if the native Close throws.
        auto native = std::move(m_native);
        native->Close();
    }
}

bool Connection::Connected()
{
    return m_native && m_native->IsConnected();
}

NativeConnection& Connection::Native()
{
    if (!m_native)
        RaiseNotOpen();
    return *m_native;
}

void Connection::BeginTransaction() { Native().BeginTransaction(); }
void Connection::Commit() { Native().Commit(); }
void Connection::Rollback() { Native().Rollback(); }

bool Connection::InTransaction() const
{
    return m_native && m_native->InTransaction();
}

QStringList Connection::DatabaseNames() { return Native().DatabaseNames(); }
QStringList Connection::TableNames() { return Native().TableNames(); }

std::unique_ptr<NativeQuery> Connection::Catalogue(const QString& kind,
                                                   const Restrictions& restrictions)
{
    return Native().Catalogue(kind, restrictions);
}

// ---------------------------------------------------------------- Statement

Statement::~Statement()
{
    try {
        Close();
    } catch (...) {
    }
}

void Statement::SetSQL(const QString& sql)
{
    // The result set is closed before the prepared statement that produced it is dropped.
    Close();
    m_prepared.reset();
    m_sql = sql;
    // With the connection open the server's own rules apply at once, so that callers
    // can set the values by name before the statement runs.
    m_params.ParseSQL(sql, m_connection.Connected() ? m_connection.Native().ParseOptions()
                                                    : TSQLParseOptions());
}

NativeStatement& Statement::prepared()
{
    // A statement prepared on an earlier session of the connection is gone with it.
    if (m_prepared && m_preparedGeneration != m_connection.Generation())
        m_prepared.reset();
    if (!m_prepared) {
        NativeConnection& native = m_connection.Native();
        // Find the placeholders again with the server's own lexical rules; values set
        // since SetSQL are kept by name.
        m_params.ParseSQL(m_sql, native.ParseOptions());
        m_prepared = native.Prepare(m_sql, m_params, m_options);
        // Recorded only once Prepare has succeeded; after a throw m_prepared stays empty and the
        // next run tries again.
        m_preparedGeneration = m_connection.Generation();
    }
    return *m_prepared;
}

void Statement::Open()
{
    Close();
    m_query = prepared().Open(m_params);
}

qint64 Statement::Execute()
{
    Close();
    return prepared().Execute(m_params);
}

ArrayResult Statement::ExecuteArray(const std::vector<const TParams*>& rows)
{
    Close();
    return prepared().ExecuteArray(rows);
}

void Statement::Close()
{
    if (m_query) {
        auto query = std::move(m_query);
        query->Close();
    }
}

int Statement::ColumnCount() const
{
    return m_query ? m_query->ColumnCount() : 0;
}

const TRowColumn& Statement::Column(int index) const
{
    if (!m_query)
        RaiseNotOpen();
    return m_query->Column(index);
}

bool Statement::Next()
{
    return m_query && m_query->Next();
}

bool Statement::IsNull(int column) const
{
    // Without an open result set, every column reads as NULL.
    return !m_query || m_query->IsNull(column);
}

QVariant Statement::Value(int column) const
{
    return m_query ? m_query->Value(column) : QVariant();
}

qint64 Statement::DataSize(int column) const
{
    return m_query ? m_query->DataSize(column) : 0;
}

} // namespace kelvane::pack
