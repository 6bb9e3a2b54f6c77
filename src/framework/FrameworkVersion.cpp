// Framework layer: start-up, configuration files, abstractions, progress.
namespace kelvane {}
