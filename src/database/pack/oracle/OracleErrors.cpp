#include "OracleErrors.h"

#include <algorithm>
#include <array>

namespace kelvane::pack::oracle {

namespace {

// OCI's largest message: 3072 bytes.
constexpr ub4 kMessageBufferSize = 3072;

constexpr std::array<int, 25> kLostConnectionCodes = {
    28,    // your session has been killed
    1012,  // not logged on
    1033,  // initialization or shutdown in progress
    1034,  // ORACLE not available
    1089,  // immediate shutdown in progress
    1092,  // instance terminated, disconnection forced
    2396,  // exceeded maximum idle time
    3113,  // end-of-file on communication channel
    3114,  // not connected to ORACLE
    3135,  // connection lost contact
    12152, // TNS: unable to send break message
    12153, // TNS: not connected
    12170, // TNS: connect timeout occurred
    12514, // TNS: listener does not currently know of service
    12528, // TNS: listener: all appropriate instances are blocking new connections
    12537, // TNS: connection closed
    12541, // TNS: no listener
    12543, // TNS: destination host unreachable
    12547, // TNS: lost contact
    12560, // TNS: protocol adapter error
    12570, // TNS: packet reader failure
    12571, // TNS: packet writer failure
    12582, // TNS: invalid operation
    12583, // TNS: no reader
    25408, // can not safely replay call
};

} // namespace

bool IsOracleConnectionLost(int code)
{
    return std::find(kLostConnectionCodes.begin(), kLostConnectionCodes.end(), code)
        != kLostConnectionCodes.end();
}

DBError MakeOracleError(int code, const QByteArray& text, const QString& context)
{
    QString message = QString::fromUtf8(text).trimmed();
    if (message.isEmpty())
        message = code > 0 ? QStringLiteral("ORA-%1").arg(code, 5, 10, QLatin1Char('0'))
                           : QStringLiteral("Oracle call failed");
    if (!context.isEmpty())
        message += QStringLiteral(" (%1)").arg(context);
    return DBError(code, message, QString(), IsOracleConnectionLost(code));
}

DBError OciErrorFrom(const OciApi& api, void* handle, ub4 handleType, sword status,
                     const QString& context)
{
    if (status == OCI_INVALID_HANDLE || !handle)
        return MakeOracleError(-1, QByteArrayLiteral("Oracle call failed: invalid OCI handle"),
                               context);
    QByteArray buffer(int(kMessageBufferSize), '\0');
    sb4 code = 0;
    const sword got = api.ErrorGet(handle, 1, nullptr, &code,
                                   reinterpret_cast<OraText*>(buffer.data()),
                                   kMessageBufferSize, handleType);
    if (got != OCI_SUCCESS) {
        if (status == OCI_NEED_DATA)
            return MakeOracleError(-1, QByteArrayLiteral("Oracle asked for piecewise data "
                                                         "that Kelvane does not send"),
                                   context);
        return MakeOracleError(-1, QByteArray("Oracle call failed with status ")
                                       + QByteArray::number(status),
                               context);
    }
    buffer.truncate(int(qstrnlen(buffer.constData(), kMessageBufferSize)));
    return MakeOracleError(int(code), buffer, context);
}

} // namespace kelvane::pack::oracle
