// The Oracle provider of the data-access layer, registered as "Oracle". It reaches the
// server through OCI from Oracle Instant Client, loaded at the first Oracle connection
// (see OciApi.h: libclntsh.so through the library path or the global option
// "OracleClientLibrary"); Kelvane builds and runs without any Oracle file, and a
// connection without the client fails with a message that says how to install it.
// Client mode takes the server as a TNS alias, a service name or an Easy Connect
// string; direct mode ("Direct"=True) takes "IP:port:service" and connects through the
// same client with Easy Connect. See OracleSettings.h for the options read. Start-up
// registers the provider with RegisterOracleDriver (a static library cannot rely on a
// static initialiser of its own being linked in).
#pragma once

#include "database/pack/Pack.h"

#include <memory>

namespace kelvane::pack {

// A new Oracle driver object.
std::unique_ptr<Driver> CreateOracleDriver();
// Registers the Oracle driver under its name (replacing an earlier registration).
void RegisterOracleDriver();

} // namespace kelvane::pack
