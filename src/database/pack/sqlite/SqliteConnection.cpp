#include "SqliteConnection.h"

#include "SqliteError.h"
#include "SqliteTypes.h"

#include "foundation/QxStringsComponet.h"

#include <algorithm>

namespace kelvane::pack::sqlite {

namespace {

// A small result held in memory: the answers of the catalogue readers (a few rows per
// column or index of the tables asked for; statement results are never held like this).
class CatalogueRows : public NativeQuery {
public:
    explicit CatalogueRows(std::vector<TRowColumn> columns) : m_columns(std::move(columns)) {}

    void AddRow(std::vector<QVariant> row) { m_rows.push_back(std::move(row)); }

    bool IsOpen() const override { return m_open; }
    int ColumnCount() const override { return m_open ? int(m_columns.size()) : 0; }
    const TRowColumn& Column(int index) const override
    {
        if (index < 0 || index >= int(m_columns.size()))
            throw EListError(ListIndexError(index));
        return m_columns[size_t(index)];
    }
    bool Next() override
    {
        if (!m_open || m_next >= m_rows.size())
            return false;
        m_current = m_next++;
        m_onRow = true;
        return true;
    }
    bool IsNull(int column) const override { return !value(column).isValid(); }
    QVariant Value(int column) const override { return value(column); }
    void Close() override
    {
        m_open = false;
        m_onRow = false;
        m_rows.clear();
    }

private:
    const QVariant& value(int column) const
    {
        static const QVariant none;
        if (!m_onRow || column < 0 || column >= int(m_columns.size()))
            return none;
        return m_rows[m_current][size_t(column)];
    }

    std::vector<TRowColumn> m_columns;
    std::vector<std::vector<QVariant>> m_rows;
    size_t m_next = 0;
    size_t m_current = 0;
    bool m_onRow = false;
    bool m_open = true;
};

TRowColumn TextColumn(const char* name)
{
    TRowColumn column;
    column.Name = QString::fromLatin1(name);
    column.DataType = TFieldType::ftWideString;
    return column;
}

TRowColumn IntegerColumn(const char* name)
{
    TRowColumn column;
    column.Name = QString::fromLatin1(name);
    column.DataType = TFieldType::ftInteger;
    return column;
}

QVariant SizeValue(int size)
{
    return size < 0 ? QVariant() : QVariant(qint64(size));
}

const QString kMainSchema = QStringLiteral("main");

// The row values of a small query with text parameters; for the catalogue only.
std::vector<std::vector<QVariant>> QueryRows(sqlite3* db, const QString& sql,
                                             const QStringList& arguments = {})
{
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        throw SqliteError(db);
    const SqliteStatementHandle statement(raw);
    std::vector<QByteArray> buffers;
    buffers.reserve(size_t(arguments.size()));
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        buffers.push_back(arguments.at(i).toUtf8());
        if (sqlite3_bind_text64(raw, int(i) + 1, buffers.back().constData(),
                                sqlite3_uint64(buffers.back().size()), SQLITE_STATIC,
                                SQLITE_UTF8) != SQLITE_OK)
            throw SqliteError(db);
    }
    std::vector<std::vector<QVariant>> rows;
    const int columns = sqlite3_column_count(raw);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(raw, c)) {
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(raw, c)));
                break;
            case SQLITE_NULL:
                row.emplace_back();
                break;
            default: {
                const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                row.emplace_back(QString::fromUtf8(chars, sqlite3_column_bytes(raw, c)));
                break;
            }
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw SqliteError(db);
    return rows;
}

QString RestrictionValue(const Restrictions& restrictions, const QString& name)
{
    for (auto it = restrictions.cbegin(); it != restrictions.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return QString();
}

// A restriction may name the table the way generated SQL quotes it ("T", `T`, [T]);
// the catalogue compares the bare name.
QString BareName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() >= 2) {
        const QChar first = trimmed.front();
        const QChar last = trimmed.back();
        if ((first == u'"' && last == u'"') || (first == u'`' && last == u'`'))
            return trimmed.mid(1, trimmed.size() - 2).replace(QString(2, first), QString(first));
        if (first == u'[' && last == u']')
            return trimmed.mid(1, trimmed.size() - 2);
    }
    return trimmed;
}

} // namespace

// ---------------------------------------------------------------- SqliteSession

SqliteSession::SqliteSession(SqliteDatabaseHandle db, QString file, bool asDestination)
    : m_db(std::move(db)), m_file(std::move(file)), m_asDestination(asDestination)
{
}

SqliteSession::~SqliteSession()
{
    Close();
}

sqlite3* SqliteSession::Db() const
{
    if (!m_db)
        throw DBError(-1, QStringLiteral("Connection is not open (SQLite database \"%1\")")
                              .arg(m_file));
    return m_db.get();
}

void SqliteSession::Exec(const QString& sql)
{
    sqlite3* db = Db();
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqliteError(db);
}

QString SqliteSession::QueryText(const QString& sql)
{
    const auto rows = QueryRows(Db(), sql);
    if (rows.empty() || rows.front().empty())
        return QString();
    return rows.front().front().toString();
}

void SqliteSession::Close() noexcept
{
    if (!m_db)
        return;
    sqlite3* db = m_db.get();
    // A transaction left open is rolled back, as closing would do; then the file gets
    // its own journal mode back (leaving WAL also checkpoints and removes the -wal
    // file). Both are best effort: a file still in WAL mode is a sound database.
    // Statements still stepping hold locks that would make both fail: reset them (their
    // cursors read as closed from now on anyway).
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement))
        if (sqlite3_stmt_busy(statement))
            sqlite3_reset(statement);
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!JournalModeToRestore.isEmpty()) {
        const QByteArray sql = QStringLiteral("PRAGMA journal_mode=%1").arg(JournalModeToRestore).toUtf8();
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    TransactionBegun = false;
    m_db.reset();
}

// ---------------------------------------------------------------- SqliteConnection

SqliteConnection::SqliteConnection(std::shared_ptr<SqliteSession> session)
    : m_session(std::move(session))
{
}

SqliteConnection::~SqliteConnection()
{
    m_session->Close();
}

void SqliteConnection::Close()
{
    m_session->Close();
}

bool SqliteConnection::IsConnected()
{
    return m_session->IsOpen();
}

void SqliteConnection::BeginTransaction()
{
    // A destination takes the write lock at once, so a second writer makes BEGIN wait
    // (busy timeout) instead of failing a row halfway through a batch.
    m_session->Exec(m_session->AsDestination() ? QStringLiteral("BEGIN IMMEDIATE")
                                               : QStringLiteral("BEGIN"));
    m_session->TransactionBegun = true;
}

void SqliteConnection::Commit()
{
    sqlite3* db = m_session->Db();
    if (sqlite3_get_autocommit(db)) {
        // SQLite rolls a whole transaction back by itself after a few errors (disk full,
        // I/O error, out of memory); committing then must not look like success.
        if (m_session->TransactionBegun) {
            m_session->TransactionBegun = false;
            throw SqliteError(SQLITE_ABORT_ROLLBACK,
                              QStringLiteral("The transaction on the SQLite database \"%1\" "
                                             "was rolled back after an error; its changes "
                                             "are not in the file")
                                  .arg(m_session->File()));
        }
        return;
    }
    m_session->Exec(QStringLiteral("COMMIT"));
    m_session->TransactionBegun = false;
}

void SqliteConnection::Rollback()
{
    sqlite3* db = m_session->Db();
    m_session->TransactionBegun = false;
    if (!sqlite3_get_autocommit(db))
        m_session->Exec(QStringLiteral("ROLLBACK"));
}

bool SqliteConnection::InTransaction() const
{
    return m_session->IsOpen() && !sqlite3_get_autocommit(m_session->Db());
}

QStringList SqliteConnection::DatabaseNames()
{
    QStringList names;
    for (const auto& row : QueryRows(m_session->Db(),
                                     QStringLiteral("SELECT name FROM pragma_database_list "
                                                    "WHERE name <> 'temp' ORDER BY seq")))
        names << row.at(0).toString();
    return names;
}

QStringList SqliteConnection::TableNames()
{
    // pragma table_list tells shadow tables of virtual tables (type 'shadow') apart from
    // user tables; the sqlite_ names are SQLite's own.
    QStringList names;
    for (const auto& row : QueryRows(m_session->Db(),
                                     QStringLiteral("SELECT name FROM pragma_table_list "
                                                    "WHERE schema = 'main' "
                                                    "AND type IN ('table', 'virtual') "
                                                    "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                                    "ORDER BY name")))
        names << row.at(0).toString();
    return names;
}

QStringList SqliteConnection::restrictedTables(const Restrictions& restrictions)
{
    const QString table = BareName(RestrictionValue(restrictions, QStringLiteral("TABLE_NAME")));
    if (table.isEmpty())
        return TableNames();
    // SQLite compares names ignoring ASCII case; the catalogue answers with the name as
    // the schema stores it.
    QStringList names;
    for (const auto& row : QueryRows(m_session->Db(),
                                     QStringLiteral("SELECT name FROM sqlite_schema "
                                                    "WHERE type IN ('table', 'view') "
                                                    "AND name = ?1 COLLATE NOCASE"),
                                     {table}))
        names << row.at(0).toString();
    return names;
}

std::unique_ptr<NativeQuery> SqliteConnection::Catalogue(const QString& kind,
                                                         const Restrictions& restrictions)
{
    // TABLE_SCHEMA and TABLE_CATALOG restrict nothing: the catalogue is that of the main
    // database, the file the connection opened.
    const QStringList tables = restrictedTables(restrictions);
    if (kind.compare(u"COLUMNS", Qt::CaseInsensitive) == 0)
        return columnsCatalogue(tables);
    if (kind.compare(u"Indexes", Qt::CaseInsensitive) == 0)
        return indexesCatalogue(tables, false);
    if (kind.compare(u"IndexColumns", Qt::CaseInsensitive) == 0)
        return indexesCatalogue(tables, true);
    throw DBError(-1, QStringLiteral("Unknown catalogue kind \"%1\" (SQLite database \"%2\")")
                          .arg(kind, m_session->File()));
}

std::unique_ptr<NativeQuery> SqliteConnection::columnsCatalogue(const QStringList& tables)
{
    auto rows = std::make_unique<CatalogueRows>(std::vector<TRowColumn>{
        TextColumn("TABLE_CATALOG"), TextColumn("TABLE_SCHEMA"), TextColumn("TABLE_NAME"),
        TextColumn("COLUMN_NAME"), IntegerColumn("POSITION"), TextColumn("DATA_TYPE"),
        IntegerColumn("DATA_LENGTH"), IntegerColumn("DATA_PRECISION"),
        IntegerColumn("DATA_SCALE"), IntegerColumn("NULLABLE"), TextColumn("DEFAULT_VALUE")});
    sqlite3* db = m_session->Db();
    for (const QString& table : tables) {
        // table_xinfo also lists generated columns; the hidden columns of virtual tables
        // (hidden = 1) are no columns a row can be written to.
        const auto columns = QueryRows(db,
                                       QStringLiteral("SELECT name, type, \"notnull\", "
                                                      "dflt_value, hidden "
                                                      "FROM pragma_table_xinfo(?1, 'main') ORDER BY cid"),
                                       {table});
        qint64 position = 0;
        for (const auto& column : columns) {
            if (column.at(4).toLongLong() == 1)
                continue;
            const QString declared = column.at(1).toString();
            const SqliteColumnShape shape = ShapeOfDeclaredType(declared);
            rows->AddRow({QString(), kMainSchema, table, column.at(0), ++position,
                          ParseDeclaredType(declared).Name, SizeValue(shape.DataLength),
                          SizeValue(shape.DataPrecision), SizeValue(shape.DataScale),
                          qint64(column.at(2).toLongLong() != 0 ? 0 : 1), column.at(3)});
        }
    }
    return rows;
}

std::unique_ptr<NativeQuery> SqliteConnection::indexesCatalogue(const QStringList& tables,
                                                                bool columns)
{
    std::vector<TRowColumn> layout;
    if (columns)
        layout = {TextColumn("TABLE_SCHEMA"), TextColumn("TABLE_NAME"), TextColumn("INDEX_NAME"),
                  TextColumn("COLUMN_NAME"), IntegerColumn("COLUMN_POSITION"),
                  TextColumn("SORT_ORDER")};
    else
        layout = {TextColumn("TABLE_SCHEMA"), TextColumn("TABLE_NAME"), TextColumn("INDEX_NAME"),
                  IntegerColumn("UNIQUE"), IntegerColumn("PRIMARY")};
    auto rows = std::make_unique<CatalogueRows>(std::move(layout));
    sqlite3* db = m_session->Db();

    static const QString kPrimaryName = QStringLiteral("PRIMARY");
    for (const QString& table : tables) {
        struct IndexEntry {
            QString name;      // as reported
            QString native;    // the index SQLite keeps ("" for a rowid primary key)
            bool unique;
            bool primary;
        };
        std::vector<IndexEntry> entries;
        // pragma index_list lists the newest index first; the catalogue keeps the order
        // of creation, with the primary key first.
        auto list = QueryRows(db, QStringLiteral("SELECT name, \"unique\", origin "
                                                 "FROM pragma_index_list(?1, 'main') ORDER BY seq DESC"),
                              {table});
        bool hasPrimaryIndex = false;
        bool nameTaken = false;
        for (const auto& index : list) {
            const QString name = index.at(0).toString();
            const bool primary = index.at(2).toString() == u"pk";
            hasPrimaryIndex = hasPrimaryIndex || primary;
            nameTaken = nameTaken || name.compare(kPrimaryName, Qt::CaseInsensitive) == 0;
            entries.push_back({name, name, index.at(1).toLongLong() != 0, primary});
        }
        // The primary key is reported as "PRIMARY", the name the connection layer
        // recognises a primary key by. SQLite's own name for it (sqlite_autoindex_T_n)
        // cannot be used in DDL anyway. An INTEGER PRIMARY KEY of a rowid table is the
        // rowid itself and has no index: it gets a row of its own.
        QStringList rowidKey;
        if (!hasPrimaryIndex) {
            for (const auto& column : QueryRows(db,
                                                QStringLiteral("SELECT name FROM "
                                                               "pragma_table_info(?1, 'main') "
                                                               "WHERE pk > 0 ORDER BY pk"),
                                                {table}))
                rowidKey << column.at(0).toString();
            if (!rowidKey.isEmpty())
                entries.push_back({QString(), QString(), true, true});
        }
        std::stable_partition(entries.begin(), entries.end(),
                              [](const IndexEntry& e) { return e.primary; });
        for (IndexEntry& entry : entries)
            if (entry.primary && (!nameTaken || entry.native.isEmpty()))
                entry.name = kPrimaryName;

        for (const IndexEntry& entry : entries) {
            if (!columns) {
                rows->AddRow({kMainSchema, table, entry.name, qint64(entry.unique ? 1 : 0),
                              qint64(entry.primary ? 1 : 0)});
                continue;
            }
            qint64 position = 0;
            if (entry.native.isEmpty()) {
                for (const QString& column : rowidKey)
                    rows->AddRow({kMainSchema, table, entry.name, column, ++position,
                                  QStringLiteral("ASC")});
                continue;
            }
            // Key columns only: index_xinfo also lists the rowid or primary-key columns
            // every index entry carries (key = 0). An expression column has no name
            // (cid -2) and reads as NULL.
            for (const auto& column :
                 QueryRows(db, QStringLiteral("SELECT name, \"desc\" FROM pragma_index_xinfo(?1, 'main') "
                                              "WHERE key = 1 ORDER BY seqno"),
                           {entry.native}))
                rows->AddRow({kMainSchema, table, entry.name, column.at(0), ++position,
                              column.at(1).toLongLong() != 0 ? QStringLiteral("DESC")
                                                             : QStringLiteral("ASC")});
        }
    }
    return rows;
}

std::unique_ptr<NativeStatement> SqliteConnection::Prepare(const QString& sql,
                                                           const TParams& params,
                                                           const StatementOptions& options)
{
    return std::make_unique<SqliteStatement>(m_session, sql, params, options);
}

} // namespace kelvane::pack::sqlite
