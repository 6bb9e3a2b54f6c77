// How the Oracle provider reads a connection's settings and a statement's options:
// the connect string in client and direct mode, the session privilege ("ConnectMode"),
// credentials and timeouts, and the small text rules for SQL and catalogue names.
// Plain functions, free of OCI calls.
//
// Options read (names compared ignoring case, as every option line):
//   "Direct"                   "True": direct mode. The server is "IP:port:service" (as
//                              the wizard composes it) and becomes the Easy Connect
//                              string "//IP:port/service" for Instant Client.
//   "ConnectMode"              cmNormal (default), cmSysOper, cmSysDBA or cmSysASM.
//   "Oracle.ConnectionTimeout" seconds allowed for reaching the server (direct mode,
//   "ConnectionTimeout"        client 19 or later: Easy Connect's connect_timeout);
//                              the first is used when both are given.
//   "Oracle.CommandTimeout"    (statement option) seconds one call to the server may
//                              take (OCI call timeout, client 18 or later); 0 = none.
//   "Oracle.CharLength"        accepted; the client always talks AL32UTF8 and sizes its
//                              buffers for 4-byte characters, so it changes nothing.
//   "UseUnicode"               accepted; text is always Unicode.
#pragma once

#include "OciApi.h"

#include "database/pack/Pack.h"

#include <QString>

namespace kelvane::pack::oracle {

inline constexpr char kDirectOption[] = "Direct";
inline constexpr char kConnectModeOption[] = "ConnectMode";
inline constexpr char kOracleConnectionTimeoutOption[] = "Oracle.ConnectionTimeout";
inline constexpr char kConnectionTimeoutOption[] = "ConnectionTimeout";
inline constexpr char kOracleCommandTimeoutOption[] = "Oracle.CommandTimeout";
inline constexpr int kOracleDefaultPort = 1521;

// Everything OCIServerAttach and OCISessionBegin need.
struct OracleConnectPlan {
    QString connectString;  // TNS alias, service name, or "//host:port/service"
    QString userName;
    QString password;
    ub4 credentials = OCI_CRED_RDBMS; // OCI_CRED_EXT when neither user nor password is given
    ub4 sessionMode = OCI_DEFAULT;    // OCI_SYSDBA, ... from "ConnectMode"
    bool direct = false;
    int connectTimeoutSeconds = 0;
};

// "cmNormal" -> OCI_DEFAULT, "cmSysOper" -> OCI_SYSOPER, "cmSysDBA" -> OCI_SYSDBA,
// "cmSysASM" -> OCI_SYSASM, ignoring case, with or without the "cm" prefix; empty is
// cmNormal. False for any other text.
bool ParseOracleConnectMode(const QString& text, ub4& mode);

// The Easy Connect string of a direct-mode server "host:port:service" (also
// "host:service" and "host::service", which take `port`, or 1521 when it is not above
// 0; an IPv6 host in brackets, "[::1]:1521:XE"). A server already in Easy Connect form
// (holding "/") is kept. With a timeout above 0 and a client of version 19 or later
// "?connect_timeout=<seconds>" is added. Raises DBError naming the server text when no
// service or an invalid port is given.
QString ComposeEasyConnect(const QString& server, int port, int connectTimeoutSeconds,
                           int clientMajor);

// The plan for `settings`: client mode passes the server as it is (empty: the local
// default database); direct mode composes Easy Connect. Raises DBError for an unknown
// ConnectMode or a direct-mode server without a service.
OracleConnectPlan ResolveOracleConnectPlan(const ConnectionSettings& settings, int clientMajor);

// "Oracle.CommandTimeout" of a statement's provider options in seconds (0 when missing,
// unreadable or negative).
int OracleCommandTimeoutSeconds(const LineList& providerOptions);

// SQL text as Oracle accepts it through OCI: trailing blanks removed, and one trailing
// ";" removed unless the text is a PL/SQL block or a stored-program definition (which
// need it); a last line holding only "/" (the SQL*Plus run command) is dropped too.
QString StripStatementTerminator(const QString& sql);

// A table or schema name as Oracle reads it in SQL: a name in double quotes is taken
// exactly (inner doubled quotes undone); any other name is upper-cased. (The catalogue
// readers also look an unquoted mixed-case name up as it is first.)
QString OracleCatalogueName(const QString& name);

} // namespace kelvane::pack::oracle
