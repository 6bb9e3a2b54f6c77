// The data-access layer: one connection, statement and catalogue interface over the
// native client libraries (MariaDB Connector/C, libpq, sqlite3, OCI loaded at run time).
//
// Roles, as in every driver-based access layer:
//   Connection / Statement   the public objects the database layer uses; they hold the
//                            settings and options and own a driver-side object.
//   Driver                   one per provider ("MySQL", "Oracle", "PostgreSQL",
//                            "SQLite"), registered by name at start-up; it opens
//                            NativeConnections.
//   NativeConnection/Query   a provider's live objects; native handles never appear in
//                            these headers.
// Errors of the database are raised as DBError with the database's own numeric code.
// A connection and its statements are used by one thread at a time; the client
// libraries are initialised for use from several threads (never at once).
#pragma once

#include "Params.h"

#include "data/FieldTypes.h"
#include "data/RowSource.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace kelvane::pack {

// A database error: the database's numeric code (PostgreSQL SQLSTATEs in their numeric
// form, e.g. 22001), its message, the SQLSTATE text where the server gives one, and
// whether the error means the connection is gone (MySQL 2006/2013, PostgreSQL
// CONNECTION_BAD, ORA-03113/03114/03135, ...).
class DBError : public EKelvaneError {
public:
    DBError(int code, QString message, QString sqlState = QString(), bool connectionLost = false)
        : EKelvaneError(std::move(message)), m_code(code), m_sqlState(std::move(sqlState)),
          m_connectionLost(connectionLost)
    {
    }
    int ErrorCode() const { return m_code; }
    const QString& SqlState() const { return m_sqlState; }
    bool ConnectionLost() const { return m_connectionLost; }

private:
    int m_code;
    QString m_sqlState;
    bool m_connectionLost;
};

// Catalogue readers: the kinds "COLUMNS", "Indexes" and "IndexColumns", restricted by
// "TABLE_NAME", "TABLE_SCHEMA" and "TABLE_CATALOG" (names compared ignoring case).
// Columns of "Indexes": INDEX_NAME, UNIQUE (1 or 0), TABLE_NAME, TABLE_SCHEMA; of
// "IndexColumns": INDEX_NAME, COLUMN_NAME, COLUMN_POSITION, SORT_ORDER ("ASC"/"DESC"),
// rows ordered by index then position; of "COLUMNS": TABLE_CATALOG, TABLE_SCHEMA,
// TABLE_NAME, COLUMN_NAME, POSITION, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE,
// NULLABLE (1 or 0), DEFAULT_VALUE. Missing sizes are NULL.
// "Indexes" may also give PRIMARY (1 for the primary key's index, else 0) where the
// index name alone does not tell it (PostgreSQL: the constraint's name, e.g. t_pkey).
using Restrictions = QMap<QString, QString>;

// Options of one statement.
struct StatementOptions {
    bool ExactDecimals = true; // decimals as decimal text (FMT BCD), never via double
    bool ForwardOnly = true;   // a streaming cursor; rows are never all buffered
    LineList ProviderOptions;  // e.g. "MySQL.CommandTimeout=300"
};

// An open forward-only result set. Values follow the IRowSource rules: an exact
// decimal is its decimal text, integers are qint64 (quint64 above 2^63-1), floats
// double, dates QDate, times QTime, date-times QDateTime, binary QByteArray, text
// QString. The typed accessors avoid a QVariant where the provider can.
class NativeQuery : public IRowSource {
public:
    // Rows affected by the last execute (or -1 when the provider cannot tell).
    virtual qint64 RowsAffected() const { return -1; }
    virtual QString AsString(int column) const { return Value(column).toString(); }
    virtual qint64 AsLargeInt(int column) const { return Value(column).toLongLong(); }
    virtual double AsFloat(int column) const { return Value(column).toDouble(); }
    virtual QByteArray AsBytes(int column) const { return Value(column).toByteArray(); }
    // Values read as NULL since the query was opened because the server's date had no
    // calendar day (MySQL zero dates such as '0000-00-00'); 0 for other providers.
    virtual qint64 ZeroDateCount() const { return 0; }
    // Closes the cursor; a closed query has no rows. Also done on destruction.
    virtual void Close() = 0;
};

// The answer of an array execute: for every failed row (0-based index into the rows
// given) the error it raised, in row order. Rows not listed were written.
struct ArrayFailure {
    int Row = 0;
    DBError Error;
};
struct ArrayResult {
    std::vector<ArrayFailure> Failures;
    // True when the provider stopped at a failure and rows after it were not tried
    // (they are then listed as not executed by `ExecutedRows`).
    int ExecutedRows = 0;
};

class NativeStatement {
public:
    virtual ~NativeStatement() = default;
    // Executes with the parameter values; answers the rows affected (-1 unknown).
    virtual qint64 Execute(const TParams& params) = 0;
    // Opens a result set with the parameter values.
    virtual std::unique_ptr<NativeQuery> Open(const TParams& params) = 0;
    // Executes once per parameter row. The default runs Execute row by row and
    // collects the failures; providers override it with their array or batch forms.
    virtual ArrayResult ExecuteArray(const std::vector<const TParams*>& rows);
};

class NativeConnection {
public:
    virtual ~NativeConnection() = default;
    virtual void Close() = 0;
    virtual bool IsConnected() = 0;
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    virtual QStringList DatabaseNames() = 0;
    // User tables of the connection's database (schema), system tables excluded.
    virtual QStringList TableNames() = 0;
    virtual std::unique_ptr<NativeQuery> Catalogue(const QString& kind,
                                                   const Restrictions& restrictions) = 0;
    // The lexical rules by which placeholders are found in this server's SQL (quotes
    // escaped by backslashes on MySQL, dollar-quoted bodies on PostgreSQL, ...).
    virtual TSQLParseOptions ParseOptions() { return {}; }
    // `sql` uses ":name" placeholders; `params` gives their names in order.
    virtual std::unique_ptr<NativeStatement> Prepare(const QString& sql, const TParams& params,
                                                     const StatementOptions& options) = 0;
};

// What a connection needs to open.
struct ConnectionSettings {
    QString ProviderName;
    QString UserName;
    QString Password;
    QString Server;
    QString Database;
    int Port = 0;          // 0: the provider's default
    bool LoginPrompt = false;
    LineList Options;      // provider-specific option lines (name=value)
    bool AsDestination = false;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual QString Name() const = 0;
    virtual bool UsesPort() const = 0;
    virtual bool UsesDatabaseName() const = 0;
    virtual bool UsesFile() const = 0; // the database is a file path
    virtual int DefaultPort() const = 0; // 0 when none
    // Opens a connection; raises DBError with the native code when it cannot.
    virtual std::unique_ptr<NativeConnection> Open(const ConnectionSettings& settings) = 0;
};

// Provider registry (filled at start-up; names compared ignoring case).
void RegisterDriver(std::unique_ptr<Driver> driver);
Driver* FindDriver(const QString& providerName);
QStringList DriverNames();

// The public connection object.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionSettings& Settings() { return m_settings; }
    const ConnectionSettings& Settings() const { return m_settings; }
    // Option lines, set whole or one by one (an empty value removes the line).
    void SetOptionsText(const QString& text) { m_settings.Options.setText(text); }
    void SetOption(const QString& name, const QString& value)
    {
        m_settings.Options.setValue(name, value);
    }
    QString Option(const QString& name) const { return m_settings.Options.value(name); }

    // Opens through the driver named by the provider name. Raises DBError.
    void Open();
    void Close();
    bool Connected();
    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;
    QStringList DatabaseNames();
    QStringList TableNames();
    std::unique_ptr<NativeQuery> Catalogue(const QString& kind, const Restrictions& restrictions);
    Driver* CurrentDriver() const { return m_driver; }
    // The live native connection; raises DBError "Connection is not open" when closed.
    NativeConnection& Native();
    // Changes at every open and close, so statements notice that what they prepared
    // belongs to an earlier session.
    quint64 Generation() const { return m_generation; }

private:
    ConnectionSettings m_settings;
    quint64 m_generation = 0;
    Driver* m_driver = nullptr;
    std::unique_ptr<NativeConnection> m_native;
};

// A statement on a connection: SQL text with ":name" parameters, options, open as a
// forward-only cursor, execute, array execute. While open it is the row source of its
// result set.
class Statement : public IRowSource {
public:
    explicit Statement(Connection& connection) : m_connection(connection) {}
    ~Statement() override;

    void SetSQL(const QString& sql);
    const QString& SQL() const { return m_sql; }
    TParams& Params() { return m_params; }
    StatementOptions& Options() { return m_options; }
    void SetOption(const QString& name, const QString& value)
    {
        m_options.ProviderOptions.setValue(name, value);
    }

    void Open();
    qint64 Execute();
    ArrayResult ExecuteArray(const std::vector<const TParams*>& rows);
    void Close();
    bool Active() const { return m_query != nullptr; }

    // IRowSource over the open result set.
    bool IsOpen() const override { return m_query != nullptr; }
    int ColumnCount() const override;
    const TRowColumn& Column(int index) const override;
    bool Next() override;
    bool IsNull(int column) const override;
    QVariant Value(int column) const override;
    qint64 DataSize(int column) const override;
    NativeQuery* Query() const { return m_query.get(); }

private:
    NativeStatement& prepared();

    Connection& m_connection;
    QString m_sql;
    TParams m_params;
    StatementOptions m_options;
    std::unique_ptr<NativeStatement> m_prepared;
    quint64 m_preparedGeneration = 0;
    std::unique_ptr<NativeQuery> m_query;
};

} // namespace kelvane::pack
