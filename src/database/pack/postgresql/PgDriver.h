// Registration of the PostgreSQL provider of the data-access layer.
#pragma once

namespace kelvane::pack {

// Registers the driver "PostgreSQL" (libpq): UsesPort, UsesDatabaseName, no file,
// default port 5432. Start-up calls it once; a second call replaces the driver.
void RegisterPostgresqlDriver();

} // namespace kelvane::pack
