/*
 * Runs one SQL statement on a PostgreSQL session, as a command, a row-returning query or an array
 * of rows. Parameters take one path: paramsOf matches them to the markers, typesFor picks a type
 * per marker, BindRow encodes the values, and needsPrepare decides whether the server's copy still
 * fits. The commands then go out as one pipeline flight, whose results must be read in exactly the
 * order they were sent. m_name, m_prepared and m_types carry the prepared statement from one call
 * to the next. Open hands its unfinished pipeline to a PgCursor, while the other calls finish
 * theirs before returning.
 */
#include "PgStatement.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <optional>

namespace kelvane::pack::pg {

namespace {

// Rows of an array execute are sent in chunks of this many, each one pipeline flight
// (one round trip) in the normal case.
constexpr size_t kArrayChunkRows = 500;
// The server's limit on the number of parameters of one statement.
constexpr int kMaxParams = 65535;

// Both texts must name the same savepoint. The name can be reused for each execution because a
// success releases it and the next SAVEPOINT creates it anew.
constexpr const char* kSavepointSql = "SAVEPOINT kelvane_sp";
constexpr const char* kReleaseSql = "RELEASE SAVEPOINT kelvane_sp";

// Statuses other than these two count as failure, among them PGRES_PIPELINE_ABORTED. Callers test
// for that one themselves, to tell a command the server skipped from the one that really failed.
bool Succeeded(const PGresult* result)
{
    if (!result)
        return false;
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

qint64 CommandRows(const PGresult* result)
{
    // PQcmdTuples takes a non-const pointer, hence the cast. It gives "3" after an UPDATE of three
    // rows and an empty string for commands without a count, such as CREATE TABLE, which then
    // yields 0.
    const char* text = PQcmdTuples(const_cast<PGresult*>(result));
    qint64 rows = 0;
    if (text && *text)
        std::from_chars(text, text + qstrlen(text), rows);
    return rows;
}

// Encodes one row into the parallel arrays that libpq expects, entry i belonging to marker $(i+1).
// Values holds raw pointers into Storage, so Storage must stay alive and unmodified for as long as
// Values is in use.
PgBoundValues BindRow(const std::vector<const TParam*>& params, const std::vector<Oid>& types)
{
    PgBoundValues bound;
    const size_t count = params.size();
    // Storage gets its full size before the loop; growing it later could move the byte arrays that
    // Values already points to.
    bound.Storage.resize(count);
    bound.Values.assign(count, nullptr);
    bound.Lengths.assign(count, 0);
    bound.Formats.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        bool binary = false;
        // When no value is encoded, the entry keeps its nullptr, which libpq sends as SQL NULL. An
        // empty string still gets a non-null pointer and so stays distinct from NULL.
        if (!EncodePgParam(*params[i], types[i], bound.Storage[i], binary))
            continue;
        bound.Values[i] = bound.Storage[i].constData();
        bound.Lengths[i] = int(bound.Storage[i].size());
        bound.Formats[i] = binary ? 1 : 0;
    }
    return bound;
}

// The statements that start, end or mark a transaction; they must not run behind the
// statement savepoint.
bool IsTransactionControl(const QString& sql)
{
    QString second;
    const QString first = FirstKeyword(sql, &second);
    if (first == u"BEGIN" || first == u"START" || first == u"COMMIT" || first == u"END"
        || first == u"ROLLBACK" || first == u"ABORT" || first == u"SAVEPOINT"
        || first == u"RELEASE")
        return true;
    // These two need the second word: SET TRANSACTION is transaction control, while SET
    // search_path is an ordinary statement and does run behind the savepoint.
    if ((first == u"PREPARE" || first == u"SET") && second == u"TRANSACTION")
        return true;
    return false;
}

} // namespace

PgStatement::PgStatement(std::shared_ptr<PgSession> session, const QString& sql,
                         const StatementOptions& options, bool oneShot)
    : m_session(std::move(session)), m_sql(sql), m_options(options), m_oneShot(oneShot)
{
    TSQLParseOptions parseOptions;
    parseOptions.DollarQuotes = true;
    // The parser's index starts at 0 and server markers at 1, so entry i of m_names belongs to
    // marker $(i+1). paramsOf, typesFor and BindRow all rely on this.
    const TParsedSQL parsed = ParseSQLParams(
        sql, [](const QString&, int index, int) { return QStringLiteral("$%1").arg(index + 1); },
        parseOptions);
    m_serverSql = parsed.SQL.toUtf8();
    m_names = parsed.Names;
    if (m_names.size() > kMaxParams)
        throw ProviderError("54023", QStringLiteral("The statement has %1 parameters; "
                                                    "PostgreSQL accepts at most %2")
                                         .arg(m_names.size())
                                         .arg(kMaxParams));
    // The extended protocol accepts a single statement per prepare, so text with several must use
    // the simple protocol. That one carries no parameters, hence the test for an empty name list.
    m_simple = m_names.isEmpty() && HasSeveralStatements(sql);
    m_transactionControl = IsTransactionControl(sql);
}

PgStatement::~PgStatement()
{
    // The unnamed statement of a one-shot has no name to give back; the next unnamed prepare on
    // the session replaces it.
    if (m_prepared && !m_oneShot)
        m_session->ReleaseStatementName(m_name);
}

// Returns one pointer per marker, in marker order. The pointers refer to the caller's TParams,
// which must outlive the returned row.
PgStatement::ParamRow PgStatement::paramsOf(const TParams& params) const
{
    ParamRow row;
    row.reserve(size_t(m_names.size()));
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        // The list usually holds the parameters in placeholder order.
        const TParam* param = i < params.Count() ? &params.At(int(i)) : nullptr;
        // The position is only a shortcut and is trusted when the name there matches, ignoring
        // case. Otherwise, as when the list is shorter or ordered differently, the parameter is
        // looked up by name.
        if (!param || param->Name().compare(m_names.at(i), Qt::CaseInsensitive) != 0)
            param = &params.ParamByName(m_names.at(i));
        row.push_back(param);
    }
    return row;
}

// Chooses one type per marker that suits all the given rows, so that a single prepare serves a
// whole array. At least one row is required, since the last fallback reads rows.front().
std::vector<Oid> PgStatement::typesFor(const std::vector<ParamRow>& rows) const
{
    const size_t count = size_t(m_names.size());
    std::vector<Oid> types(count, oid::Unspecified);
    for (size_t i = 0; i < count; ++i) {
        std::optional<Oid> chosen;
        for (const ParamRow& row : rows) {
            const TParam& param = *row[i];
            if (param.IsNull())
                continue; // a NULL fits any type
            const Oid type = PgParamType(param);
            // Once rows have disagreed the entry stays Unspecified: with int4, int8, int4 the
            // second row resets it, and the third differs from Unspecified and resets it again.
            if (!chosen)
                chosen = type;
            else if (*chosen != type)
                chosen = oid::Unspecified; // rows disagree: send text, the server decides
        }
        // Without a non-null value in any row, the type of the last prepare is kept, so a NULL
        // alone does not force a new prepare. Before the first prepare, the declared type of the
        // first row's parameter is used.
        if (chosen)
            types[i] = *chosen;
        else if (m_prepared && i < m_types.size())
            types[i] = m_types[i];
        else
            types[i] = PgParamType(*rows.front()[i]);
    }
    return types;
}

bool PgStatement::needsPrepare(const std::vector<Oid>& types) const
{
    // A one-shot is prepared at every execution because the unnamed statement is shared by the
    // whole session and may have been replaced in between. For a named one, a single changed entry
    // in the type list is enough.
    return m_oneShot || !m_prepared || types != m_types;
}

// Must be called before SendExec or SendDescribe reads m_name, because it sets that field.
QByteArray PgStatement::nameForPrepare()
{
    if (m_oneShot)
        return m_name = QByteArray("");
    if (m_prepared)
        m_session->ReleaseStatementName(m_name);
    // The statement counts as unprepared until prepared() is called. If the server refuses the
    // prepare, the next execution tries again and the destructor releases no name. The column
    // description belonged to the old statement and lapses with it.
    m_prepared = false;
    m_describedValid = false;
    m_name = m_session->NewStatementName();
    return m_name;
}

// Call this only once the server has confirmed the prepare. A rollback to the savepoint does not
// undo it, since prepared statements in PostgreSQL belong to the session and not to the
// transaction.
void PgStatement::prepared(const std::vector<Oid>& types)
{
    m_prepared = true;
    m_types = types;
}

bool PgStatement::useSavepoint() const
{
    // Only PQTRANS_INTRANS qualifies: outside a transaction block the server rejects SAVEPOINT,
    // and in an aborted transaction it would fail like any other command.
    return !m_transactionControl && m_session->TransactionStatus() == PQTRANS_INTRANS;
}

qint64 PgStatement::Execute(const TParams& params)
{
    m_session->Ready();
    m_session->FlushReleasedStatements();
    if (m_simple)
        return executeSimple();

    const std::vector<ParamRow> rows{paramsOf(params)};
    const std::vector<Oid> types = typesFor(rows);
    const PgBoundValues values = BindRow(rows.front(), types);
    const bool prepare = needsPrepare(types);
    const bool savepoint = useSavepoint();

    // From here to Finish, each command sent needs one matching read below, under the same
    // conditions. Adding a send without its read would shift every later result onto the wrong
    // command.
    PgPipeline pipeline(*m_session);
    if (savepoint)
        pipeline.SendCommand(kSavepointSql);
    if (prepare)
        pipeline.SendPrepare(nameForPrepare(), m_serverSql, types);
    pipeline.SendExec(m_name, values);
    if (savepoint)
        pipeline.SendCommand(kReleaseSql);
    pipeline.Sync();

    std::optional<DBError> error;
    bool savepointMade = false;
    qint64 affected = 0;
    // Keeps the first real error. Commands after a failure come back as PGRES_PIPELINE_ABORTED,
    // which only says that they were skipped. A missing result is reported as a connection error.
    auto check = [&](const PgResultHandle& result) {
        if (Succeeded(result.get()))
            return true;
        if (!error && (!result || PQresultStatus(result.get()) != PGRES_PIPELINE_ABORTED))
            error = result ? m_session->Error(result.get()) : m_session->ConnectionError();
        return false;
    };
    if (savepoint)
        savepointMade = check(pipeline.NextResult());
    // The prepare's result is read even if the savepoint failed; it then arrives as aborted and
    // prepared() is not called.
    if (prepare && check(pipeline.NextResult()))
        prepared(types);
    {
        const PgResultHandle result = pipeline.NextResult();
        if (check(result))
            affected = CommandRows(result.get());
    }
    if (savepoint)
        check(pipeline.NextResult());
    pipeline.ReadSync();
    pipeline.Finish();
    // The rollback waits until the pipeline is finished, because the server skips everything after
    // a failure up to the sync. If SAVEPOINT itself failed, there is nothing to roll back to.
    if (error) {
        if (savepointMade)
            m_session->RollbackToSavepoint();
        throw *error;
    }
    return affected;
}

// Runs outside pipeline mode, where PQexec is not allowed, so the savepoint costs round trips of
// its own.
qint64 PgStatement::executeSimple()
{
    PGconn* conn = m_session->Ready();
    const bool savepoint = useSavepoint();
    if (savepoint)
        m_session->Exec(QString::fromLatin1(kSavepointSql));
    PgResultHandle result(PQexec(conn, m_serverSql.constData()));
    if (!Succeeded(result.get())) {
        DBError error = result ? m_session->Error(result.get()) : m_session->ConnectionError();
        if (savepoint)
            m_session->RollbackToSavepoint();
        throw error;
    }
    // The text may itself have ended the transaction (COMMIT); then there is no
    // savepoint left to release.
    if (savepoint && m_session->TransactionStatus() == PQTRANS_INTRANS)
        m_session->ExecQuietly(kReleaseSql);
    // PQexec returns only the last command's result, so for "DELETE ...; UPDATE ..." this is the
    // count of the UPDATE.
    return CommandRows(result.get());
}

// Builds one entry per result column from a describe result. It may run a query of its own, so no
// pipeline may be open on the session when it is called.
std::vector<PgDescribedColumn> PgStatement::describeColumns(const PGresult* description)
{
    const int count = PQnfields(description);
    std::vector<PgDescribedColumn> columns(static_cast<size_t>(count));
    bool needLookup = false;
    for (int i = 0; i < count; ++i) {
        columns[size_t(i)].NativeType = PgTypeName(PQftype(description, i), PQfmod(description, i));
        // A column that comes straight from a table needs its NOT NULL flag, and a type without a
        // known name needs the server's spelling. If neither occurs, the extra round trip is
        // saved.
        if (PQftable(description, i) != InvalidOid || columns[size_t(i)].NativeType.isEmpty())
            needLookup = true;
    }
    if (!needLookup)
        return columns;
    // One query for the NOT NULL flags of table columns and the names of types the
    // type table does not know (enums, domains' base types, arrays, extensions).
    QByteArray types = "{", modifiers = "{", tables = "{", attributes = "{";
    for (int i = 0; i < count; ++i) {
        const char* separator = i ? "," : "";
        types += separator + QByteArray::number(PQftype(description, i));
        modifiers += separator + QByteArray::number(PQfmod(description, i));
        tables += separator + QByteArray::number(PQftable(description, i));
        attributes += separator + QByteArray::number(PQftablecol(description, i));
    }
    types += '}';
    modifiers += '}';
    tables += '}';
    attributes += '}';
    // The LEFT JOIN keeps columns that match no table column, and COALESCE makes them not
    // required. ORDER BY c.n returns the rows in column order, so row i below describes column i.
    const PgResultHandle info = m_session->ExecParams(
        QStringLiteral(
            "SELECT c.n, pg_catalog.format_type(c.t, NULLIF(c.m, -1)), "
            "COALESCE(a.attnotnull, false) "
            "FROM unnest($1::oid[], $2::int4[], $3::oid[], $4::int2[]) "
            "WITH ORDINALITY AS c(t, m, r, k, n) "
            "LEFT JOIN pg_catalog.pg_attribute a "
            "ON a.attrelid = c.r AND a.attnum = c.k AND c.k > 0 AND NOT a.attisdropped "
            "ORDER BY c.n"),
        {types, modifiers, tables, attributes});
    for (int row = 0; row < PQntuples(info.get()) && row < count; ++row) {
        columns[size_t(row)].NativeType = QString::fromUtf8(PQgetvalue(info.get(), row, 1));
        columns[size_t(row)].Required = PQgetvalue(info.get(), row, 2)[0] == 't';
    }
    return columns;
}

// Uses up to two flights. The first prepares and describes a reusable statement whose types are
// new; the second executes it and leaves the rows to stream through the cursor.
std::unique_ptr<NativeQuery> PgStatement::Open(const TParams& params)
{
    m_session->Ready();
    m_session->FlushReleasedStatements();

    const std::vector<ParamRow> rows{paramsOf(params)};
    const std::vector<Oid> types = typesFor(rows);
    const PgBoundValues values = BindRow(rows.front(), types);
    bool prepare = needsPrepare(types);
    const bool savepoint = useSavepoint();
    bool savepointMade = false;

    // Undoes the savepoint if one was made and passes the error through for the caller to throw.
    // The pipeline has to be closed before this is called.
    auto fail = [&](DBError error) -> DBError {
        if (savepointMade)
            m_session->RollbackToSavepoint();
        return error;
    };

    // A reusable statement is prepared and described first: the NOT NULL flags of
    // its columns need a catalogue lookup, which cannot run once rows stream.
    if (prepare && !m_oneShot) {
        std::optional<DBError> error;
        PgResultHandle description;
        {
            PgPipeline pipeline(*m_session);
            if (savepoint)
                pipeline.SendCommand(kSavepointSql);
            pipeline.SendPrepare(nameForPrepare(), m_serverSql, types);
            pipeline.SendDescribe(m_name);
            pipeline.Sync();
            // Unlike the check in Execute, this one hands the result back, because the description
            // is still needed after the pipeline is gone. An empty handle means failure.
            auto check = [&](PgResultHandle result) {
                if (Succeeded(result.get()))
                    return result;
                if (!error && (!result || PQresultStatus(result.get()) != PGRES_PIPELINE_ABORTED))
                    error = result ? m_session->Error(result.get()) : m_session->ConnectionError();
                return PgResultHandle();
            };
            if (savepoint)
                savepointMade = check(pipeline.NextResult()) != nullptr;
            if (check(pipeline.NextResult()))
                prepared(types);
            description = check(pipeline.NextResult());
            pipeline.ReadSync();
        }
        if (error)
            throw fail(*error);
        try {
            m_described = describeColumns(description.get());
        } catch (const DBError& e) {
            throw fail(e);
        }
        // Set only after the lookup has succeeded, so later calls with the same types can reuse
        // m_described without asking the server again.
        m_describedValid = true;
        prepare = false;
    }

    auto pipeline = std::make_unique<PgPipeline>(*m_session);
    // If the first flight already made the savepoint, this flight only releases it. The RELEASE
    // below therefore depends on savepoint and not on sendSavepoint.
    const bool sendSavepoint = savepoint && !savepointMade;
    if (sendSavepoint)
        pipeline->SendCommand(kSavepointSql);
    if (prepare)
        pipeline->SendPrepare(nameForPrepare(), m_serverSql, types);
    pipeline->SendExec(m_name, values);
    if (savepoint)
        pipeline->SendCommand(kReleaseSql);
    pipeline->Sync();

    std::optional<DBError> error;
    auto check = [&](const PgResultHandle& result) {
        if (Succeeded(result.get()))
            return true;
        if (!error && (!result || PQresultStatus(result.get()) != PGRES_PIPELINE_ABORTED))
            error = result ? m_session->Error(result.get()) : m_session->ConnectionError();
        return false;
    };
    if (sendSavepoint)
        savepointMade = check(pipeline->NextResult());
    if (prepare && check(pipeline->NextResult()))
        prepared(types);
    // The execution is now first in the queue: switch it to single-row mode before its
    // first result is read.
    if (!error && PQsetSingleRowMode(m_session->Conn()) != 1)
        error = ProviderError(kStateSequenceError,
                              QStringLiteral("Single-row mode could not be set on %1")
                                  .arg(m_session->Where()));
    // Read even after an earlier error, so that the execution's result does not stay in the queue.
    PgResultHandle first = pipeline->FirstResult();
    if (!error) {
        const ExecStatusType status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
        // PGRES_SINGLE_TUPLE is the first row of a stream, PGRES_TUPLES_OK an empty row set, and
        // PGRES_COMMAND_OK a statement that returns no rows.
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            // Stands in when no description is held: for a one-shot, or when Execute or
            // ExecuteArray prepared the statement, since neither describes it.
            static const std::vector<PgDescribedColumn> kNone;
            // The results of RELEASE and the sync are still unread at this point. The cursor takes
            // over the pipeline that holds them and is told through savepoint whether a RELEASE is
            // among them.
            return std::make_unique<PgCursor>(m_session, std::move(pipeline), std::move(first),
                                              savepoint, m_describedValid ? m_described : kNone,
                                              m_options.ExactDecimals);
        }
        error = first ? m_session->Error(first.get()) : m_session->ConnectionError();
    }
    first.reset();
    pipeline->Finish();
    throw fail(*error);
}

ArrayResult PgStatement::ExecuteArray(const std::vector<const TParams*>& rows)
{
    ArrayResult result;
    if (rows.empty())
        return result;
    m_session->Ready();
    m_session->FlushReleasedStatements();
    if (m_simple || m_transactionControl)
        return NativeStatement::ExecuteArray(rows);

    // Batches run in pipeline mode, one flight per chunk of rows. A segment is a run of
    // rows sent together and ended by a sync:
    //   outside a transaction  rows..., SYNC           (the sync commits the segment)
    //   inside a transaction   SAVEPOINT, rows..., RELEASE, SYNC
    // Normally a chunk is one segment and costs one round trip. When row k of a
    // segment fails, the server skips the rest of the segment and the segment is
    // undone (rolled back by the sync, or to the savepoint); row k is recorded with
    // its error, and the rows before and after it go again as two segments of the
    // next flight, in their order. So each failure costs one more round trip and the
    // good rows before it run twice, and only one savepoint per segment is taken: a
    // savepoint per row would overflow the server's 64-entry subtransaction cache in
    // long transactions and slow every session down.
    const PGTransactionStatusType status = m_session->TransactionStatus();
    // Nothing is sent in this state. Each row gets the same failure, so the caller still finds one
    // entry per row.
    if (status == PQTRANS_INERROR) {
        const DBError error = ProviderError(
            kStateFailedTransaction,
            QStringLiteral("The current transaction on %1 is aborted; no row can be written "
                           "until it is rolled back")
                .arg(m_session->Where()));
        for (size_t i = 0; i < rows.size(); ++i)
            result.Failures.push_back({int(i), error});
        result.ExecutedRows = int(rows.size());
        return result;
    }
    const bool savepoint = status == PQTRANS_INTRANS;

    std::vector<ParamRow> params;
    params.reserve(rows.size());
    for (const TParams* row : rows)
        params.push_back(paramsOf(*row));
    // Types are chosen over all rows, not per chunk, so the statement is prepared at most once
    // successfully, however many chunks follow.
    const std::vector<Oid> types = typesFor(params);
    bool prepare = needsPrepare(types);

    // Records one error for the listed rows and for every row from the given index to the end.
    auto failAll = [&](size_t from, const std::vector<int>& pendingRows, const DBError& error) {
        for (int row : pendingRows)
            result.Failures.push_back({row, error});
        for (size_t row = from; row < rows.size(); ++row)
            result.Failures.push_back({int(row), error});
    };
    auto finish = [&](int executed) {
        // Failures are not found in row order: a row 40 that cannot be encoded is recorded before
        // anything is sent, and a row 3 refused by the server only afterwards.
        std::sort(result.Failures.begin(), result.Failures.end(),
                  [](const ArrayFailure& a, const ArrayFailure& b) { return a.Row < b.Row; });
        result.ExecutedRows = executed;
        return result;
    };

    for (size_t chunkStart = 0; chunkStart < rows.size(); chunkStart += kArrayChunkRows) {
        const size_t chunkEnd = std::min(rows.size(), chunkStart + kArrayChunkRows);
        // Indexed from the start of the chunk, while chunkRows and the segments hold numbers
        // within the whole array: row 750 of the second chunk is bound[250].
        std::vector<PgBoundValues> bound(chunkEnd - chunkStart);
        std::vector<int> chunkRows;
        for (size_t row = chunkStart; row < chunkEnd; ++row) {
            try {
                bound[row - chunkStart] = BindRow(params[row], types);
                chunkRows.push_back(int(row));
            } catch (const DBError& error) {
                // A row that cannot be encoded is recorded here and never enters a segment; the
                // rest of the chunk goes on without it.
                result.Failures.push_back({int(row), error});
            }
        }
        std::deque<std::vector<int>> pending;
        if (!chunkRows.empty())
            pending.push_back(std::move(chunkRows));

        while (!pending.empty()) {
            // One flight takes everything that is waiting, and pending then collects the segments
            // for the next. The loop ends because each repeat follows a failure that removed at
            // least one row for good.
            std::vector<std::vector<int>> flight(pending.begin(), pending.end());
            pending.clear();
            PgPipeline pipeline(*m_session);
            const bool prepareHere = prepare;
            for (size_t s = 0; s < flight.size(); ++s) {
                if (savepoint)
                    pipeline.SendCommand(kSavepointSql);
                // Only the first segment prepares; the later ones use the same name. prepareHere
                // keeps the value from sending time, since prepare is cleared while the results
                // are being read.
                if (prepareHere && s == 0)
                    pipeline.SendPrepare(nameForPrepare(), m_serverSql, types);
                for (int row : flight[s])
                    pipeline.SendExec(m_name, bound[size_t(row) - chunkStart]);
                if (savepoint)
                    pipeline.SendCommand(kReleaseSql);
                pipeline.Sync();
            }

            bool rollbackNeeded = false;
            for (size_t s = 0; s < flight.size(); ++s) {
                const std::vector<int>& segment = flight[s];
                if (rollbackNeeded) {
                    // Inside a transaction an earlier segment of this flight failed, so
                    // this one met an aborted transaction: it goes again unchanged.
                    pipeline.ReadSync();
                    pending.push_back(segment);
                    continue;
                }
                std::optional<DBError> segmentError; // savepoint or prepare failed
                if (savepoint) {
                    const PgResultHandle r = pipeline.NextResult();
                    if (!Succeeded(r.get()))
                        segmentError = r ? m_session->Error(r.get()) : m_session->ConnectionError();
                }
                if (prepareHere && s == 0) {
                    const PgResultHandle r = pipeline.NextResult();
                    if (Succeeded(r.get())) {
                        prepared(types);
                        prepare = false;
                    } else if (!segmentError) {
                        segmentError = r ? m_session->Error(r.get()) : m_session->ConnectionError();
                    }
                }
                // An index into the segment, not a row number. The loop reads on after a failure,
                // because every row sent has a result that must leave the queue.
                std::optional<size_t> failedAt;
                std::optional<DBError> rowError;
                for (size_t k = 0; k < segment.size(); ++k) {
                    const PgResultHandle r = pipeline.NextResult();
                    if (Succeeded(r.get()) || failedAt || segmentError)
                        continue;
                    if (r && PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED)
                        continue;
                    failedAt = k;
                    rowError = r ? m_session->Error(r.get()) : m_session->ConnectionError();
                }
                // Read to keep the queue in step but not judged: after a failed row the RELEASE
                // was merely skipped.
                if (savepoint)
                    pipeline.NextResult();
                const bool synced = pipeline.ReadSync();

                const DBError* error = segmentError ? &*segmentError : rowError ? &*rowError : nullptr;
                if ((error && error->ConnectionLost()) || !synced || pipeline.ConnectionBroken()) {
                    // The session is gone: nothing from this segment on is known to be
                    // written. Report it once, at the segment's first row.
                    const DBError lost = error && error->ConnectionLost() ? *error
                                                                          : m_session->ConnectionError();
                    if (pipeline.ConnectionBroken())
                        pipeline.Abandon();
                    else
                        pipeline.Finish();
                    // front() is valid because empty segments are never queued. For a segment
                    // starting at row 250 the failure is placed at 250 and ExecutedRows becomes
                    // 251.
                    result.Failures.push_back({segment.front(), lost});
                    return finish(segment.front() + 1);
                }
                if (segmentError) {
                    // m_prepared is still false if the prepare failed or was skipped after a
                    // failed savepoint. No row can run without it, so the whole array stops here.
                    if (prepareHere && s == 0 && !m_prepared) {
                        // The statement itself is wrong: every row fails with its error.
                        std::vector<int> rest;
                        for (size_t t = s; t < flight.size(); ++t)
                            rest.insert(rest.end(), flight[t].begin(), flight[t].end());
                        pipeline.Finish();
                        if (savepoint)
                            m_session->RollbackToSavepoint();
                        // Rows of this chunk that could not be encoded are already recorded and
                        // are not in rest, so none is reported twice. With 1200 rows and one such
                        // row in the first chunk, rest holds 499 and failAll adds the 700 from row
                        // 500 on.
                        failAll(chunkEnd, rest, *segmentError);
                        return finish(int(rows.size()));
                    }
                    for (int row : segment)
                        result.Failures.push_back({row, *segmentError});
                    rollbackNeeded = savepoint;
                    continue;
                }
                // If the third row of segment {10, 11, 12, 13} fails, row 12 is recorded and {10,
                // 11} and {13} are queued. Later segments of the flight are queued behind them,
                // which keeps the rows in order.
                if (failedAt) {
                    result.Failures.push_back({segment[*failedAt], *rowError});
                    std::vector<int> before(segment.begin(), segment.begin() + qsizetype(*failedAt));
                    std::vector<int> after(segment.begin() + qsizetype(*failedAt) + 1, segment.end());
                    if (!before.empty())
                        pending.push_back(std::move(before));
                    if (!after.empty())
                        pending.push_back(std::move(after));
                    rollbackNeeded = savepoint;
                }
            }
            pipeline.Finish();
            // This can only run once the pipeline is finished. It returns to the failed segment's
            // savepoint; segments released earlier in the flight keep their rows.
            if (rollbackNeeded)
                m_session->RollbackToSavepoint();
        }
    }
    // Reached when every row has either been written or recorded as a failure, so all rows count
    // as executed.
    return finish(int(rows.size()));
}

} // namespace kelvane::pack::pg
