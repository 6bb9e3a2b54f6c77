// write_table: how fast the destination writer fills a table, one row per round trip
// (BatchRows=1) against batches (the default BatchRows), for every destination it can
// reach: PostgreSQL (KELVANE_TEST_PG), MariaDB (KELVANE_TEST_MYSQL) and a SQLite file in
// a temporary folder.
//
// For each destination and each setting it writes N generated rows of mixed column
// types (integer, big integer, text, exact decimal, double, date-time, long text) of a
// MySQL source through TUniDacImportTable exactly as a migration does (Prepare with
// drop, Write per row, Complete), checks that every row arrived, and prints the rows
// per second of both settings and their ratio.
//
//   write_table [--rows N] [--only postgresql|mysql|sqlite]
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DateTimeValue.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "database/DBConvertManager.h"
#include "database/UniDACConnection_Unit.h"
#include "database/UniDacImportTable.h"
#include "database/pack/Providers.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace kelvane;

namespace {

constexpr int kPoolRows = 1000;
constexpr int kMySQLSource = int(TDBKind::MySQL);

struct Destination {
    const char* name;
    int kind;
    const char* variable; // none: a SQLite file
    const char* provider;
};

const Destination kDestinations[] = {
    {"PostgreSQL", int(TDBKind::PostgreSQL), "KELVANE_TEST_PG", "PostgreSQL"},
    {"MySQL", int(TDBKind::MySQL), "KELVANE_TEST_MYSQL", "MySQL"},
    {"SQLite", int(TDBKind::SQLite), nullptr, "SQLite"},
};

// The settings lines of a destination, or none when its variable is not set.
std::optional<LineList> SettingsOf(const Destination& destination, const QString& sqliteFile)
{
    LineList lines;
    lines.add(QStringLiteral("MainProperty_ProviderName=") + QLatin1String(destination.provider));
    if (!destination.variable) {
        lines.add(QStringLiteral("MainProperty_Database=") + sqliteFile);
        return lines;
    }
    const QByteArray text = qgetenv(destination.variable);
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    lines.add(QStringLiteral("MainProperty_Username=") + url.userName(QUrl::FullyDecoded));
    lines.add(QStringLiteral("MainProperty_Password=") + url.password(QUrl::FullyDecoded));
    lines.add(QStringLiteral("MainProperty_Server=") + url.host(QUrl::FullyDecoded));
    lines.add(QStringLiteral("MainProperty_Port=") + QString::number(url.port(0)));
    lines.add(QStringLiteral("MainProperty_Database=") + url.path(QUrl::FullyDecoded).mid(1));
    return lines;
}

// The source the copy engine would hand the writer: a MySQL table of mixed types.
struct Source {
    Source()
    {
        add(QStringLiteral("id"), TFieldType::ftInteger, QStringLiteral("int"), true, 11, -1, 0);
        add(QStringLiteral("qty"), TFieldType::ftLargeint, QStringLiteral("bigint"), false, 20, -1, 0);
        add(QStringLiteral("name"), TFieldType::ftWideString, QStringLiteral("varchar"), true, -1, 60, -1);
        add(QStringLiteral("price"), TFieldType::ftFMTBcd, QStringLiteral("decimal"), false, 12, -1, 2);
        add(QStringLiteral("ratio"), TFieldType::ftFloat, QStringLiteral("double"), false, 22, -1, -1);
        add(QStringLiteral("created"), TFieldType::ftDateTime, QStringLiteral("datetime"), false, -1, -1, -1);
        add(QStringLiteral("note"), TFieldType::ftWideMemo, QStringLiteral("text"), false, -1, 65535, -1);
    }
    void add(const QString& name, TFieldType type, const QString& typeName, bool notNull,
             int precision, int length, int scale)
    {
        defs.Add(name, type, notNull);
        fields.Add(std::make_unique<TFieldMetadata>(name, typeName, notNull, precision, length, scale));
        pairs.add(name + u'=' + name);
    }

    // Distinct generated rows; the writer gets them in turn with a new id each.
    std::vector<std::unique_ptr<TReadDataRecord_Hash>> pool() const
    {
        std::vector<std::unique_ptr<TReadDataRecord_Hash>> rows;
        for (int i = 0; i < kPoolRows; ++i) {
            auto row = std::make_unique<TReadDataRecord_Hash>(defs);
            row->Field(0).SetAsText(QString::number(i));
            row->Field(1).SetAsText(QString::number(qint64(i) * 7919 * 1000003));
            row->Field(2).SetAsText(QStringLiteral("customer name number %1").arg(i));
            row->Field(3).SetAsText(QStringLiteral("%1.%2").arg(i * 13).arg(i % 100, 2, 10, QLatin1Char('0')));
            if (i % 10 == 0)
                row->Field(4).SetNull();
            else
                row->Field(4).SetAsText(QStringLiteral("%1.25").arg(i));
            const double created = EncodeDateTime(QDate(2024, 1, 1).addDays(i % 365),
                                                  QTime(i % 24, i % 60, (i * 7) % 60));
            row->Field(5).SetValueBuffer(QByteArray(reinterpret_cast<const char*>(&created), 8));
            row->Field(6).SetAsText(QStringLiteral("note ").repeated(1 + i % 20));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    TDatasetFieldDefList defs;
    TFieldMetadataList fields;
    LineList pairs;
};

struct WriteResult {
    qint64 rows = 0;
    double seconds = 0;
    int errors = 0;
    QString form;
    bool ok = false;
};

QString FormName(TBatchInsertForm form)
{
    switch (form) {
    case TBatchInsertForm::Copy:
        return QStringLiteral("COPY");
    case TBatchInsertForm::MultiRowInsert:
        return QStringLiteral("multi-row INSERT");
    case TBatchInsertForm::ArrayExecute:
        return QStringLiteral("array execute");
    case TBatchInsertForm::None:
        break;
    }
    return QStringLiteral("one row per statement");
}

WriteResult WriteRows(TUniDAC_Connection& connection, const Source& source, const QString& table,
                      qint64 rows, int batchRows, const QString& errorFolder)
{
    WriteResult result;
    GlobalOptions().setValue(kBatchRowsOption, QString::number(batchRows));
    QDir().mkpath(errorFolder);
    TFilePathDBDumpData store;
    store.SetFolder(errorFolder);
    TErrInfoList errors(&store);
    errors.Track().BeginTable(table, table);
    errors.Track().CurrentFieldDefs = &source.defs;
    errors.Track().CurrentMetadata = &source.fields;

    std::vector<std::unique_ptr<TReadDataRecord_Hash>> pool = source.pool();
    std::unique_ptr<IImportTable> writer = connection.CreateWriter();
    auto* importTable = dynamic_cast<TUniDacImportTable*>(writer.get());
    bool created = false;
    if (!writer->Prepare(table, source.pairs, kMySQLSource, source.fields, source.defs, nullptr,
                         true, false, created, &errors, false)) {
        std::fprintf(stderr, "  the table %s could not be created\n", qPrintable(table));
        return result;
    }
    result.form = importTable ? FormName(importTable->BatchForm()) : QString();

    QElapsedTimer timer;
    timer.start();
    for (qint64 i = 0; i < rows; ++i) {
        TReadDataRecord_Hash& row = *pool[size_t(i % kPoolRows)];
        const qint32 id = qint32(i + 1);
        row.Field(0).SetValueBuffer(QByteArray(reinterpret_cast<const char*>(&id), 4));
        writer->Write(0, row, &errors);
    }
    writer->Complete(&errors);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.errors = errors.Track().SumCount() + writer->FailedRowCount();
    result.rows = connection.QueryValue(QStringLiteral("select count(*) from %1")
                                            .arg(connection.Builder().FullTableName(table)))
                      .toLongLong();
    result.ok = result.rows == rows && writer->FailedRowCount() == 0 && !writer->ConnectionLost();
    writer.reset();
    try {
        connection.DropTable(table);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "  could not drop %s: %s\n", qPrintable(table), error.what());
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    qint64 rows = 1000000;
    QString only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--rows") && i + 1 < args.size())
            rows = args.at(++i).toLongLong();
        else if (args.at(i) == QStringLiteral("--only") && i + 1 < args.size())
            only = args.at(++i);
        else {
            std::fprintf(stderr, "usage: write_table [--rows N] [--only postgresql|mysql|sqlite]\n");
            return 2;
        }
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toLocal8Bit());
    std::unique_ptr<TStoreModule> texts = CreateResourceENDataModule();
    StringResourceManager().RegisterModules(*texts);
    StringResourceManager().SetLanguage(QStringLiteral("EN"));
    pack::RegisterDataAccessProviders();
    InstallDBConvertManager();
    InstallErrorCodeHook();
    InstallUniDacImportTable();
    DBOption().QuoteNames = true;
    DBOption().UpperCaseNames = true;
    const int defaultBatchRows = GetIntOption(kBatchRowsOption);
    const Source source;

    std::printf("write_table: %lld rows of 7 mixed columns per run\n", static_cast<long long>(rows));
    bool allOk = true;
    for (const Destination& destination : kDestinations) {
        if (!only.isEmpty() && only.compare(QLatin1String(destination.name), Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<LineList> settings =
            SettingsOf(destination, folder.filePath(QStringLiteral("bench.db")));
        if (!settings) {
            std::printf("%-10s skipped: %s is not set\n", destination.name, destination.variable);
            continue;
        }
        TUniDAC_Connection connection(destination.kind);
        connection.ApplySettings(*settings);
        QString message;
        int code = 0;
        if (!connection.ConnectWithCode(message, code, true)) {
            std::printf("%-10s cannot connect: %s\n", destination.name, qPrintable(message));
            allOk = false;
            continue;
        }
        const QString table = QStringLiteral("kelvane_bench_write");
        const QString errorRoot = folder.filePath(QString::fromLatin1(destination.name));
        const WriteResult single = WriteRows(connection, source, table, rows, 1, errorRoot + "/one");
        const WriteResult batched =
            WriteRows(connection, source, table, rows, defaultBatchRows, errorRoot + "/batched");
        const double singleRate = single.seconds > 0 ? double(single.rows) / single.seconds : 0;
        const double batchedRate = batched.seconds > 0 ? double(batched.rows) / batched.seconds : 0;
        std::printf("%-10s BatchRows=1:   %9.0f rows/s (%.1f s, %s)\n", destination.name, singleRate,
                    single.seconds, qPrintable(single.form));
        std::printf("%-10s BatchRows=%-3d: %9.0f rows/s (%.1f s, %s)\n", destination.name,
                    defaultBatchRows, batchedRate, batched.seconds, qPrintable(batched.form));
        std::printf("%-10s ratio %.1fx\n", destination.name, singleRate > 0 ? batchedRate / singleRate : 0);
        for (const WriteResult* result : {&single, &batched})
            if (!result->ok) {
                std::printf("%-10s FAILED: %lld of %lld rows written, %d errors\n", destination.name,
                            static_cast<long long>(result->rows), static_cast<long long>(rows),
                            result->errors);
                allOk = false;
            }
        std::fflush(stdout);
    }
    StringResourceManager().Reset();
    return allOk ? 0 : 1;
}
