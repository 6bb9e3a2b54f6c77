// The Oracle provider's error mapper: every failed OCI call becomes a DBError carrying
// the ORA number (ORA-12899 gives 12899), the database's message and whether the code
// means the connection is gone.
#pragma once

#include "OciApi.h"

#include "database/pack/Pack.h"

#include <QByteArray>
#include <QString>

namespace kelvane::pack::oracle {

// True for the codes after which the session cannot be used any more: the server or
// the network went away (ORA-03113, 03114, 03135, TNS-12537, 12547, 12570, ...), the
// session was killed or timed out, the instance shuts down.
bool IsOracleConnectionLost(int code);

// A DBError from an ORA number and the message text OCIErrorGet gave (UTF-8, trailing
// line breaks and blanks dropped). `context` (what was being done, e.g. the connect
// string) is appended in parentheses when given.
DBError MakeOracleError(int code, const QByteArray& text, const QString& context = QString());

// The error of a failed call: the first diagnostic record of `handle` (an error handle,
// or the environment handle with OCI_HTYPE_ENV when the environment itself failed).
DBError OciErrorFrom(const OciApi& api, void* handle, ub4 handleType, sword status,
                     const QString& context = QString());

} // namespace kelvane::pack::oracle
