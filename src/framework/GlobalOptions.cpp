/*
 * Keeps the options as text in one process-wide list and converts a value only when it is asked
 * for. A typed read tries the list, then the defaults store of the main data module, then falls
 * back to false or 0. Setters change memory only, so a change reaches the disk when
 * SaveGlobalOptions runs.
 */
#include "GlobalOptions.h"

#include "MainDataModule_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/StoreModule.h"
#include "foundation/TextHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <optional>

namespace kelvane {

namespace {

const QString kDefaultsStore = QStringLiteral("GlobalOption");
const QString kDefaultsSection = QStringLiteral("DefaultGlobalOption");

std::optional<bool> BoolValue(const QString& text)
{
    if (IsIntegerText(text))
        return text.trimmed().toInt() != 0;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    if (isNumber && std::isfinite(number))
        return number != 0.0;
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // No value, rather than false, lets LookUp go on to the built-in default.
    return std::nullopt;
}

std::optional<int> IntValue(const QString& text)
{
    if (IsIntegerText(text))
        return text.trimmed().toInt();
    return std::nullopt;
}

QString DefaultValue(const QString& key)
{
    const TQxStringsComponet* store = MainDataModule().FindStore(kDefaultsStore);
    const LineList* defaults = store ? store->FindSection(kDefaultsSection) : nullptr;
    return defaults ? defaults->value(key) : QString();
}

template <typename T, typename Convert>
T LookUp(const QString& key, Convert convert)
{
    if (const std::optional<T> value = convert(GlobalOptions().value(key)))
        return *value;
    if (const std::optional<T> value = convert(DefaultValue(key)))
        return *value;
    return T{};
}

} // namespace

LineList& GlobalOptions()
{
    static LineList options;
    return options;
}

QString GlobalOptionsFilePath()
{
    // Only the last suffix is dropped: "tool.v2.exe" gives "tool.v2.goption".
    return DataFolder() + QFileInfo(ProgramFilePath()).completeBaseName()
        + QStringLiteral(".goption");
}

void LoadGlobalOptions()
{
    // Must precede the path, which is built from the data folder.
    LoadDataFolderOverride();
    const QString path = GlobalOptionsFilePath();
    LineList& options = GlobalOptions();
    // Cleared first, so earlier options do not survive an absent or unreadable file.
    options.clear();
    if (QFileInfo::exists(path))
        options.setText(ReadTextFile(path));
}

void SaveGlobalOptions()
{
    const QString path = GlobalOptionsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray bytes = GlobalOptions().text().toUtf8();
    // The old file stays intact unless commit succeeds, as QSaveFile writes to a temporary file
    // until then.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

bool GetBoolOption(const QString& key)
{
    return LookUp<bool>(key, BoolValue);
}

int GetIntOption(const QString& key)
{
    return LookUp<int>(key, IntValue);
}

void SetBoolOption(const QString& key, bool value)
{
    GlobalOptions().setValue(key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TDBOption::PrepareTableSuffix()
{
    PrepareTableSuffix(QDateTime::currentDateTime());
}

void TDBOption::PrepareTableSuffix(const QDateTime& now)
{
    // MM is the month and mm the minute, so 14:07 ends the suffix with "1407". Calls within the
    // same minute give equal suffixes.
    TableSuffix = UseTimeSuffix ? QStringLiteral("_") + now.toString(QStringLiteral("yyyyMMddhhmm")) : QString();
}

TDBOption& DBOption()
{
    static TDBOption option;
    return option;
}

} // namespace kelvane
