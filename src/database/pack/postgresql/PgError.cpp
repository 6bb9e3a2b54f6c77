/*
 * Builds DBError values from libpq failures and leaves the throwing to the caller. ErrorFromResult
 * prefers the fields of the result and falls back to message text from the result or the
 * connection; ErrorFromConnection is the same path without a result. ProviderError takes a state
 * chosen by the caller. Each of them gets its numeric code from SqlStateCode.
 */
#include "PgError.h"

namespace kelvane::pack::pg {

namespace {

// libpq's own messages end with a line break and continue with tab-indented lines;
// one line reads better in error records and logs.
QString CompactLibpqMessage(const char* text)
{
    QString message = QString::fromUtf8(text ? text : "").trimmed();
    message.replace(QStringLiteral("\r"), QString());
    // Goes before the plain line breaks, or the tab would stay behind: "a\n\tb" becomes "a b".
    message.replace(QStringLiteral("\n\t"), QStringLiteral(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return message;
}

QString Field(const PGresult* result, int code)
{
    const char* value = result ? PQresultErrorField(result, code) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

int SqlStateCode(const QString& sqlState)
{
    if (sqlState.size() != 5)
        return -1;
    bool letters = false;
    for (const QChar c : sqlState) {
        if (c >= u'A' && c <= u'Z')
            letters = true;
        else if (c < u'0' || c > u'9')
            return -1;
    }
    if (!letters)
        return sqlState.toInt();
    // HY010 runs 17, 646, 23256, 837217, 30139812 and returns 30239812. The largest state, ZZZZZ,
    // gives 60566175, which still fits an int.
    int value = 0;
    for (const QChar c : sqlState) {
        const int digit = c.isDigit() ? c.unicode() - u'0' : c.unicode() - u'A' + 10;
        value = value * 36 + digit;
    }
    return 100000 + value;
}

bool IsConnectionLostState(const QString& sqlState)
{
    return sqlState.startsWith(QStringLiteral("08")) || sqlState == u"57P01"
        || sqlState == u"57P02" || sqlState == u"57P03";
}

DBError ProviderError(const char* sqlState, const QString& message, bool connectionLost)
{
    const QString state = QString::fromLatin1(sqlState);
    return DBError(SqlStateCode(state), message, state, connectionLost);
}

DBError ErrorFromResult(PGconn* conn, const PGresult* result, const QString& where)
{
    const bool bad = conn && PQstatus(conn) == CONNECTION_BAD;
    QString sqlState = Field(result, PG_DIAG_SQLSTATE);
    QString message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
    // No primary message means there is no result or libpq raised the error itself, so the whole
    // message text is used.
    if (message.isEmpty()) {
        const char* text = result ? PQresultErrorMessage(result) : nullptr;
        if (!text || !*text)
            text = conn ? PQerrorMessage(conn) : "";
        message = CompactLibpqMessage(text);
        if (message.isEmpty())
            message = QStringLiteral("Unknown PostgreSQL error");
    } else {
        const QString detail = Field(result, PG_DIAG_MESSAGE_DETAIL);
        const QString hint = Field(result, PG_DIAG_MESSAGE_HINT);
        if (!detail.isEmpty())
            message += QStringLiteral("\nDETAIL: ") + detail;
        if (!hint.isEmpty())
            message += QStringLiteral("\nHINT: ") + hint;
    }
    const bool lost = bad || IsConnectionLostState(sqlState);
    // Without a lost connection an empty state stays empty, and its code is -1.
    if (sqlState.isEmpty() && lost)
        sqlState = QString::fromLatin1(kStateConnectionFailure);
    // The two-argument arg fills both markers in one pass, so a "%2" inside the database name is
    // left alone.
    if (lost && !where.isEmpty())
        message = QStringLiteral("Connection to %1 lost: %2").arg(where, message);
    return DBError(SqlStateCode(sqlState), message, sqlState, lost);
}

DBError ErrorFromConnection(PGconn* conn, const QString& where)
{
    return ErrorFromResult(conn, nullptr, where);
}

} // namespace kelvane::pack::pg
