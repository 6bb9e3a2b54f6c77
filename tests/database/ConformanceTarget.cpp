// The registry of conformance targets and the helpers every target uses.
#include "ConformanceTarget.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>

#include <atomic>

namespace kelvane::test {

namespace {

std::vector<ConformanceTarget>& Targets()
{
    static std::vector<ConformanceTarget> targets;
    return targets;
}

QString Base36(quint64 value)
{
    return QString::number(value, 36);
}

} // namespace

void RegisterConformanceTarget(ConformanceTarget target)
{
    Targets().push_back(std::move(target));
}

const std::vector<ConformanceTarget>& ConformanceTargets()
{
    return Targets();
}

std::optional<pack::ConnectionSettings> SettingsFromEnvironment(const char* variable,
                                                                const QString& provider,
                                                                QString& skipReason)
{
    const QString text = qEnvironmentVariable(variable).trimmed();
    if (text.isEmpty()) {
        skipReason = QStringLiteral("%1 is not set").arg(QString::fromLatin1(variable));
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        // The URL holds a password: the reason names the variable, never its value.
        skipReason = QStringLiteral("%1 is not a scheme://user:password@host:port/database URL")
                         .arg(QString::fromLatin1(variable));
        return std::nullopt;
    }
    pack::ConnectionSettings settings;
    settings.ProviderName = provider;
    settings.UserName = url.userName(QUrl::FullyDecoded);
    settings.Password = url.password(QUrl::FullyDecoded);
    settings.Server = url.host(QUrl::FullyDecoded);
    settings.Port = url.port(0);
    QString database = url.path(QUrl::FullyDecoded);
    while (database.startsWith(u'/'))
        database.remove(0, 1);
    settings.Database = database;
    return settings;
}

QString UniqueTableName(const char* prefix)
{
    // Lower case letters, digits and "_", at most 24 characters: valid unquoted and
    // quoted in every dialect, and short enough that "<name>_ix" fits Oracle's 30.
    // The process id keeps parallel test processes apart, the counter the calls of
    // one process, the random part names left behind by a crashed earlier run.
    static std::atomic<quint64> counter{0};
    QString head = QString::fromLatin1(prefix).toLower();
    head.removeIf([](QChar c) { return !(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_'; });
    if (head.isEmpty() || head.front().isDigit())
        head.prepend(u't');
    const QString tail = QStringLiteral("_%1%2%3")
                             .arg(Base36(quint64(QCoreApplication::applicationPid()) % 46656u), 3,
                                  QLatin1Char('0'))
                             .arg(Base36(++counter % 1296u), 2, QLatin1Char('0'))
                             .arg(Base36(QRandomGenerator::global()->bounded(1679616u)), 4,
                                  QLatin1Char('0'));
    constexpr qsizetype kMaxLength = 24;
    return head.left(kMaxLength - tail.size()) + tail;
}

} // namespace kelvane::test
