#include "MysqlErrors.h"

#include <errmsg.h>

namespace kelvane::pack::mysql {

namespace {

constexpr int kServerShutdown = 1053;   // ER_SERVER_SHUTDOWN
constexpr int kConnectionKilled = 1927; // ER_CONNECTION_KILLED (MariaDB)

DBError MakeError(unsigned int code, const char* message, const char* sqlState)
{
    // A failing call always sets an error; code 0 would read as success to callers
    // that test the code, so it becomes the client library's "unknown error".
    const int native = code == 0 ? CR_UNKNOWN_ERROR : int(code);
    QString text = QString::fromUtf8(message ? message : "");
    if (text.isEmpty())
        text = QStringLiteral("MySQL error %1").arg(native);
    return DBError(native, text, QString::fromLatin1(sqlState ? sqlState : ""),
                   IsConnectionLostCode(native));
}

} // namespace

bool IsConnectionLostCode(int code)
{
    switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    case kServerShutdown:
    case kConnectionKilled:
        return true;
    default:
        return false;
    }
}

DBError MysqlError(MYSQL* handle)
{
    return MakeError(mysql_errno(handle), mysql_error(handle), mysql_sqlstate(handle));
}

DBError MysqlStatementError(MYSQL_STMT* statement)
{
    return MakeError(mysql_stmt_errno(statement), mysql_stmt_error(statement),
                     mysql_stmt_sqlstate(statement));
}

DBError MysqlClientError(int code, const QString& message)
{
    return DBError(code, message, QStringLiteral("HY000"), IsConnectionLostCode(code));
}

} // namespace kelvane::pack::mysql
