// Data layer: metadata model, records, error store, dump store.
namespace kelvane {}
