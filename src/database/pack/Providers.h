// The providers of the data-access layer that this program carries: "MySQL",
// "Oracle", "PostgreSQL" and "SQLite". A static library cannot rely on static
// initialisers of its own being linked in, so start-up registers them explicitly.
#pragma once

namespace kelvane::pack {

// Registers the four drivers with the provider registry. Only the first call registers;
// later calls (from any thread) do nothing, so drivers registered once keep their
// identity for the connections that already use them.
void RegisterDataAccessProviders();

} // namespace kelvane::pack
