// Copy engine: mapping, run driver, processes, step modules.
namespace kelvane {}
