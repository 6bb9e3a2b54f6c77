// User-interface layer.
namespace kelvane {}
