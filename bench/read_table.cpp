// read_table: how fast the data-access layer streams a large MySQL table, against the
// server's own command-line client on the same table.
//
// It creates a 1,000,000-row table of mixed column types in the database given by
// KELVANE_TEST_MYSQL (mysql://user:password@host:port/database), reads it through a
// forward-only pack::Statement into a loop that touches every value, then runs
// `mariadb --quick -e 'SELECT ...' > /dev/null` on the same table, and prints rows per
// second of both and the peak resident memory of the layer's read above an empty read.
//
//   read_table [--rows N] [--keep]     --keep leaves the table for another run
#include "database/pack/Pack.h"
#include "database/pack/mysql/MysqlDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <optional>

using namespace kelvane;
using namespace kelvane::pack;

namespace {

constexpr const char* kTableName = "kelvane_bench_read_table";

struct MemoryUse {
    qint64 rssKb = -1;
    qint64 peakKb = -1;
};

MemoryUse ReadMemoryUse()
{
    MemoryUse use;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return use;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const qint64 value = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("VmRSS:"))
            use.rssKb = value;
        else if (line.startsWith("VmHWM:"))
            use.peakKb = value;
    }
    return use;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later).
bool ResetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

std::optional<ConnectionSettings> SettingsFromUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    ConnectionSettings settings;
    settings.ProviderName = QStringLiteral("MySQL");
    settings.UserName = url.userName(QUrl::FullyDecoded);
    settings.Password = url.password(QUrl::FullyDecoded);
    settings.Server = url.host(QUrl::FullyDecoded);
    settings.Port = url.port(3306);
    settings.Database = url.path(QUrl::FullyDecoded).mid(1);
    return settings;
}

void Run(Connection& connection, const QString& sql)
{
    Statement statement(connection);
    statement.SetSQL(sql);
    statement.Execute();
}

qint64 CountRows(Connection& connection)
{
    Statement count(connection);
    count.SetSQL(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(kTableName)));
    count.Open();
    return count.Next() ? count.Query()->AsLargeInt(0) : 0;
}

void CreateTable(Connection& connection, qint64 rows)
{
    const QString table = QString::fromLatin1(kTableName);
    Run(connection, QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    Run(connection, QStringLiteral(
                        "CREATE TABLE %1 (id BIGINT NOT NULL PRIMARY KEY, qty INT NOT NULL, "
                        "amount DECIMAL(15,4), ratio DOUBLE, score FLOAT, created DATETIME(3), "
                        "day DATE, name VARCHAR(100) NOT NULL, note TEXT, digest VARBINARY(16), "
                        "maybe INT) ENGINE=InnoDB")
                        .arg(table));
    // MariaDB's SEQUENCE engine: the rows are made by the server in one statement.
    Run(connection, QStringLiteral(
                        "INSERT INTO %1 SELECT seq, seq * 7 MOD 100000, seq / 7, seq * 1.5e0, "
                        "seq / 3e0, '2024-01-01 00:00:00' + INTERVAL seq SECOND, "
                        "'2000-01-01' + INTERVAL seq MOD 9000 DAY, CONCAT('name number ', seq), "
                        "REPEAT('note ', 1 + seq MOD 30), UNHEX(MD5(seq)), "
                        "IF(seq MOD 10 = 0, NULL, seq) FROM seq_1_to_%2")
                        .arg(table)
                        .arg(rows));
}

struct ReadResult {
    qint64 rows = 0;
    qint64 values = 0;
    qint64 checksum = 0;
    double seconds = 0;
    qint64 peakKb = 0;
};

// Reads every row, touching every value through the QVariant accessor (the form the
// records of the database layer take it in).
ReadResult ReadAll(Connection& connection, const QString& sql)
{
    ReadResult result;
    ResetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    Statement read(connection);
    read.SetSQL(sql);
    read.Options().ForwardOnly = true;
    read.Open();
    const int columns = read.ColumnCount();
    while (read.Next()) {
        ++result.rows;
        for (int c = 0; c < columns; ++c) {
            if (read.IsNull(c))
                continue;
            const QVariant value = read.Value(c);
            ++result.values;
            switch (value.typeId()) {
            case QMetaType::QString:
                result.checksum += value.toString().size();
                break;
            case QMetaType::QByteArray:
                result.checksum += value.toByteArray().size();
                break;
            case QMetaType::LongLong:
                result.checksum += value.toLongLong() & 0xFF;
                break;
            case QMetaType::Double:
                result.checksum += qint64(value.toDouble()) & 0xFF;
                break;
            case QMetaType::QDateTime:
                result.checksum += value.toDateTime().time().second();
                break;
            case QMetaType::QDate:
                result.checksum += value.toDate().day();
                break;
            default:
                result.checksum += 1;
                break;
            }
        }
    }
    read.Close();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.peakKb = ReadMemoryUse().peakKb;
    return result;
}

// The server's client on the same SELECT, output thrown away; seconds, or -1.
double RunClient(const ConnectionSettings& settings, const QString& sql, QString& problem)
{
    QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    if (client.isEmpty())
        client = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    if (client.isEmpty()) {
        problem = QStringLiteral("neither mariadb nor mysql is on the PATH");
        return -1;
    }
    QProcess process;
    // The password goes through the environment, never the command line (ps shows it).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MYSQL_PWD"), settings.Password);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments = {
        QStringLiteral("--no-defaults"), QStringLiteral("--quick"),
        QStringLiteral("--host=%1").arg(settings.Server), QStringLiteral("--port=%1").arg(settings.Port),
        QStringLiteral("--user=%1").arg(settings.UserName), settings.Database,
        QStringLiteral("-e"), sql};
    QElapsedTimer timer;
    timer.start();
    process.start(client, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        problem = QStringLiteral("%1 failed: %2").arg(client, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 rows = 1000000;
    bool keep = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--rows") && i + 1 < arguments.size())
            rows = arguments[++i].toLongLong();
        else if (arguments[i] == QStringLiteral("--keep"))
            keep = true;
        else {
            std::fprintf(stderr, "usage: read_table [--rows N] [--keep]\n");
            return 2;
        }
    }
    const auto settings = SettingsFromUrl(qEnvironmentVariable("KELVANE_TEST_MYSQL"));
    if (!settings) {
        std::fprintf(stderr, "read_table: set KELVANE_TEST_MYSQL to "
                             "mysql://user:password@host:port/database\n");
        return 2;
    }
    RegisterMysqlDriver();
    try {
        Connection connection;
        connection.Settings() = *settings;
        connection.Open();
        if (!keep || CountRows(connection) != rows) {
            std::printf("creating %lld rows in %s ...\n", (long long)rows, kTableName);
            std::fflush(stdout);
            QElapsedTimer timer;
            timer.start();
            CreateTable(connection, rows);
            std::printf("  created in %.1f s\n", double(timer.elapsed()) / 1000);
        }
        const QString select = QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(kTableName));

        // Warm the server's buffer pool so both readers meet the same cache.
        QString problem;
        RunClient(*settings, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(kTableName)),
                  problem);
        const ReadResult empty = ReadAll(connection, select + QStringLiteral(" WHERE 1 = 0"));
        const ReadResult layer = ReadAll(connection, select);
        const double clientSeconds = RunClient(*settings, select, problem);

        std::printf("\nlayer:  %lld rows, %lld values in %.2f s = %.0f rows/s\n",
                    (long long)layer.rows, (long long)layer.values, layer.seconds,
                    double(layer.rows) / layer.seconds);
        std::printf("        peak resident memory %.1f MB, %.1f MB above an empty read (%.1f MB)\n",
                    double(layer.peakKb) / 1024, double(layer.peakKb - empty.peakKb) / 1024,
                    double(empty.peakKb) / 1024);
        if (clientSeconds > 0) {
            std::printf("client: %lld rows in %.2f s = %.0f rows/s (mariadb --quick, output to "
                        "/dev/null)\n",
                        (long long)layer.rows, clientSeconds, double(layer.rows) / clientSeconds);
            std::printf("layer speed = %.2f x the client's\n", clientSeconds / layer.seconds);
        } else {
            std::printf("client: not run (%s)\n", problem.toLocal8Bit().constData());
        }
        if (!keep)
            Run(connection, QStringLiteral("DROP TABLE %1").arg(QString::fromLatin1(kTableName)));
        return layer.rows == rows ? 0 : 1;
    } catch (const DBError& error) {
        std::fprintf(stderr, "read_table: database error %d: %s\n", error.ErrorCode(), error.what());
        return 1;
    }
}
