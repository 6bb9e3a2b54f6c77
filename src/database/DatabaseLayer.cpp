// Database layer: connection, type mapping, DDL, writer, data-access pack.
namespace kelvane {}
