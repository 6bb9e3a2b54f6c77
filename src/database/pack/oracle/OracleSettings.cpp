/*
 * Turns option text and the server field into the values a logon needs, and tidies SQL text and
 * names for Oracle. ResolveOracleConnectPlan drives the connection part: it reads the options
 * through the small helpers, then composes an Easy Connect string in direct mode or takes the
 * trimmed server text in client mode. Unusable timeouts fall back to 0, while an unknown connect
 * mode or a direct server without a host or service raises a DBError.
 */
#include "OracleSettings.h"

#include <QRegularExpression>

namespace kelvane::pack::oracle {

namespace {

QString OptionValue(const LineList& options, const char* name)
{
    return options.value(QString::fromLatin1(name)).trimmed();
}

// "True"/"False" in any letter case, or a number (0 false); missing or unreadable: false.
bool OptionIsTrue(const QString& text)
{
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number != 0;
}

// 0 stands for no timeout: "30" gives 30, while "0", "-5", "abc" and empty text give 0.
int SecondsOption(const QString& text)
{
    bool ok = false;
    const int seconds = text.toInt(&ok);
    return ok && seconds > 0 ? seconds : 0;
}

// `problem` continues the sentence after "for direct mode", so callers pass a predicate such as
// "has no service name".
[[noreturn]] void RaiseServerError(const QString& server, const QString& problem)
{
    throw DBError(-1, QStringLiteral("The Oracle server \"%1\" for direct mode %2; give it as "
                                     "IP:port:service, for example 10.0.0.5:1521:ORCL")
                          .arg(server, problem));
}

} // namespace

// The prefix is cut before the comparison, so "cmSysDBA" and "sysdba" both give OCI_SYSDBA, and
// "cm" alone counts as normal. `mode` is left unchanged when the result is false.
bool ParseOracleConnectMode(const QString& text, ub4& mode)
{
    QString name = text.trimmed();
    if (name.startsWith(u"cm", Qt::CaseInsensitive))
        name = name.mid(2);
    if (name.isEmpty() || name.compare(u"Normal", Qt::CaseInsensitive) == 0)
        mode = OCI_DEFAULT;
    else if (name.compare(u"SysOper", Qt::CaseInsensitive) == 0)
        mode = OCI_SYSOPER;
    else if (name.compare(u"SysDBA", Qt::CaseInsensitive) == 0)
        mode = OCI_SYSDBA;
    else if (name.compare(u"SysASM", Qt::CaseInsensitive) == 0)
        mode = OCI_SYSASM;
    else
        return false;
    return true;
}

QString ComposeEasyConnect(const QString& server, int port, int connectTimeoutSeconds,
                           int clientMajor)
{
    const QString text = server.trimmed();
    QString result;
    if (text.contains(u'/')) {
        result = text;
    } else {
        QString host;
        QString rest;
        // An IPv6 address holds colons itself, so the host ends at the bracket and not at the
        // first colon: "[::1]:1521:XE" gives host "[::1]" and, once the separating colon is
        // dropped, rest "1521:XE".
        if (text.startsWith(u'[')) {
            const qsizetype close = text.indexOf(u']');
            if (close < 0)
                RaiseServerError(text, QStringLiteral("has an unclosed \"[\""));
            host = text.left(close + 1);
            rest = text.mid(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(u':'))
                RaiseServerError(text, QStringLiteral("has text after the host"));
            rest = rest.mid(1);
        } else {
            const qsizetype colon = text.indexOf(u':');
            host = colon < 0 ? text : text.left(colon);
            rest = colon < 0 ? QString() : text.mid(colon + 1);
        }
        host = host.trimmed();
        if (host.isEmpty() || host == u"[]")
            RaiseServerError(text, QStringLiteral("has no IP or host name"));

        // rest: "port:service", ":service" or "service".
        QString portText;
        // Without a second colon the whole rest is the service, even when it is all digits:
        // "db1:1522" asks for a service named "1522", and the port comes from `port` or the
        // default.
        QString service = rest;
        const qsizetype colon = rest.indexOf(u':');
        if (colon >= 0) {
            portText = rest.left(colon).trimmed();
            service = rest.mid(colon + 1);
        }
        service = service.trimmed();
        if (service.isEmpty())
            RaiseServerError(text, QStringLiteral("has no service name"));
        int number = port > 0 ? port : kOracleDefaultPort;
        if (!portText.isEmpty()) {
            bool ok = false;
            number = portText.toInt(&ok);
            if (!ok || number < 1 || number > 65535)
                RaiseServerError(text, QStringLiteral("has the invalid port \"%1\"").arg(portText));
        }
        result = QStringLiteral("//%1:%2/%3").arg(host).arg(number).arg(service);
    }
    // Easy Connect Plus (client 19 and later) takes connection parameters after "?".
    if (connectTimeoutSeconds > 0 && clientMajor >= 19 && !result.contains(u'?'))
        result += QStringLiteral("?connect_timeout=%1").arg(connectTimeoutSeconds);
    return result;
}

OracleConnectPlan ResolveOracleConnectPlan(const ConnectionSettings& settings, int clientMajor)
{
    OracleConnectPlan plan;
    const LineList& options = settings.Options;
    plan.direct = OptionIsTrue(OptionValue(options, kDirectOption));

    const QString mode = OptionValue(options, kConnectModeOption);
    if (!ParseOracleConnectMode(mode, plan.sessionMode))
        throw DBError(-1, QStringLiteral("Unknown Oracle connect mode \"%1\" (option "
                                         "\"ConnectMode\"): use cmNormal, cmSysOper, cmSysDBA "
                                         "or cmSysASM")
                              .arg(mode));

    // A value of 0 or unreadable text in the Oracle option counts as not given, so the general
    // option is tried next.
    plan.connectTimeoutSeconds = SecondsOption(OptionValue(options, kOracleConnectionTimeoutOption));
    if (plan.connectTimeoutSeconds == 0)
        plan.connectTimeoutSeconds = SecondsOption(OptionValue(options, kConnectionTimeoutOption));

    if (plan.direct) {
        if (settings.Server.trimmed().isEmpty())
            RaiseServerError(settings.Server, QStringLiteral("is empty"));
        plan.connectString = ComposeEasyConnect(settings.Server, settings.Port,
                                                plan.connectTimeoutSeconds, clientMajor);
    } else {
        plan.connectString = settings.Server.trimmed();
    }

    // The name is trimmed but the password is taken exactly as given, since blanks can be part of
    // it.
    plan.userName = settings.UserName.trimmed();
    plan.password = settings.Password;
    // Neither user nor password: operating-system authentication or a wallet.
    plan.credentials = plan.userName.isEmpty() && plan.password.isEmpty() ? OCI_CRED_EXT
                                                                          : OCI_CRED_RDBMS;
    return plan;
}

int OracleCommandTimeoutSeconds(const LineList& providerOptions)
{
    return SecondsOption(OptionValue(providerOptions, kOracleCommandTimeoutOption));
}

QString StripStatementTerminator(const QString& sql)
{
    static const QRegularExpression runLine(QStringLiteral("\\n[ \\t]*/\\s*$"));
    static const QRegularExpression plsql(
        QStringLiteral("^\\s*(BEGIN|DECLARE|CREATE\\s+(OR\\s+REPLACE\\s+)?"
                       "((NON)?EDITIONABLE\\s+)?(PROCEDURE|FUNCTION|PACKAGE|TRIGGER|TYPE|"
                       "LIBRARY|JAVA))"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = sql;
    // The run line goes first because it hides the ";" before it: "SELECT 1 FROM dual;" followed
    // by a "/" line loses the slash line, then the ";", while "BEGIN p; END;" keeps its last ";".
    // The pattern needs a line break before the "/", so a slash at the end of a line of SQL stays.
    text.remove(runLine);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.endsWith(u';') && !plsql.match(text).hasMatch()) {
        text.chop(1);
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
    }
    return text;
}

QString OracleCatalogueName(const QString& name)
{
    const QString text = name.trimmed();
    // The length test keeps a lone quote, which both starts and ends with one, out of the quoted
    // case. "My""Tab" in its quotes gives My"Tab, and plain emp gives EMP.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        QString inner = text.mid(1, text.size() - 2);
        inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return inner;
    }
    return text.toUpper();
}

} // namespace kelvane::pack::oracle
