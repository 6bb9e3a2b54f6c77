// The PostgreSQL error mapper: turns a libpq failure into a DBError.
//
// Code: the SQLSTATE's numeric form. A SQLSTATE of five digits is read as a decimal
// number (22001 -> 22001, 08006 -> 8006). A SQLSTATE holding letters (22P02, 42P01,
// 3F000) is read as a base-36 number (digits 0-9, letters A-Z = 10-35) plus 100000, so
// it can never meet a decimal one: 22P02 -> 3584946, 42P01 -> 6944177. The SQLSTATE
// text itself is kept in DBError::SqlState.
// Message: the server's primary message, then "DETAIL: ..." and "HINT: ..." lines
// when the server gives them.
// Connection lost: libpq reports CONNECTION_BAD, or the SQLSTATE is of class 08
// (connection exception) or 57P01-57P03 (the server ended the session). An error that
// libpq raises itself carries no SQLSTATE; a lost connection then gets 08006
// (connection_failure), a failed connect 08001.
#pragma once

#include "database/pack/Pack.h"

#include <libpq-fe.h>

#include <QString>

namespace kelvane::pack::pg {

// SQLSTATEs the provider raises itself.
inline constexpr const char* kStateConnectionFailure = "08006";
inline constexpr const char* kStateUnableToConnect = "08001";
inline constexpr const char* kStateInvalidSchema = "3F000";
inline constexpr const char* kStateNulCharacter = "22021";
inline constexpr const char* kStateFailedTransaction = "25P02";
inline constexpr const char* kStateSequenceError = "HY010";
inline constexpr const char* kStateNotImplemented = "0A000";
inline constexpr const char* kStateDataException = "22000";

// The numeric code of a SQLSTATE as described above; -1 for anything that is not five
// characters of digits and upper-case letters.
int SqlStateCode(const QString& sqlState);

// True for the SQLSTATEs that mean the session is gone.
bool IsConnectionLostState(const QString& sqlState);

// The error of a failed result (`result` may be null: the connection's last error is
// used). `where` names the database and is put in front of connection-level messages.
DBError ErrorFromResult(PGconn* conn, const PGresult* result, const QString& where);

// The connection's last error (PQerrorMessage), e.g. after a failed send.
DBError ErrorFromConnection(PGconn* conn, const QString& where);

// An error the provider detects itself, with the given SQLSTATE.
DBError ProviderError(const char* sqlState, const QString& message, bool connectionLost = false);

} // namespace kelvane::pack::pg
