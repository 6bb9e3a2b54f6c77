// The provider conformance suite: one set of cases that every provider of the
// data-access layer passes. Each provider's test file registers a target (from a static
// initialiser) that says how to reach a real server or file and how its dialect spells
// the few statements the cases need; the suite runs every case for every target.
#pragma once

#include "database/pack/Pack.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kelvane::test {

// One column type of a round-trip case: the column's type in the dialect, a value bound
// through a parameter, and what reading it back must give.
struct ConformanceTypeCase {
    const char* label;        // "decimal38", "utf8mb4-text", ...
    QString columnType;       // DDL type, e.g. "DECIMAL(38,10)"
    pack::TParam value;       // bound with its data type
    QVariant expected;        // value read back (decimal text for exact decimals)
    TFieldType expectedType;  // TFieldType the provider reports for the column
};

struct ConformanceTarget {
    QString name; // provider name, e.g. "MySQL"
    // Settings of a reachable database, or nullopt with the reason the target is skipped
    // (e.g. "KELVANE_TEST_PG is not set").
    std::function<std::optional<pack::ConnectionSettings>(QString& skipReason)> settings;
    // Settings that must fail to connect, with the native error code expected (or -1 for
    // "any non-zero code").
    std::function<pack::ConnectionSettings()> badSettings;
    int badSettingsCode = -1;
    QString quote = "\"";       // identifier quote
    QString bigIntegerType;     // type of the key column of the streaming table
    QString textType;           // a text column type of unlimited length
    QString blobType;           // a binary column type
    // Every target gives a case labelled "decimal38" (38 significant digits); one
    // labelled "decimal65" where the database holds 65 digits.
    std::vector<ConformanceTypeCase> typeCases;
    // SQL that fills table %1 (columns id, txt) with rows 1..%2 server-side (for the
    // 1,000,000-row streaming case; txt of about 100 bytes or more, so a reader that
    // buffered every row would show); empty: the suite inserts through array execute.
    QString generateRowsSql;
    // The database stores an empty string as NULL (Oracle).
    bool emptyStringReadsAsNull = false;
    // Catalogue restriction of the schema for TABLE_SCHEMA ("" when the kind has none).
    std::function<QString(const pack::ConnectionSettings&)> schemaRestriction;
};

void RegisterConformanceTarget(ConformanceTarget target);
const std::vector<ConformanceTarget>& ConformanceTargets();

// Settings from a test URL in the environment variable `variable`
// (scheme://user:password@host:port/database, as scripts/services.sh prints them), or
// nullopt with "<variable> is not set" as the skip reason.
std::optional<pack::ConnectionSettings> SettingsFromEnvironment(const char* variable,
                                                                const QString& provider,
                                                                QString& skipReason);

// A table name unique to this process and call, safe in every dialect.
QString UniqueTableName(const char* prefix);

} // namespace kelvane::test
