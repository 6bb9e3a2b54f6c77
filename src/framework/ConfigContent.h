// What a configuration file carries besides its MainInfo section: the convert that owns
// a configuration writes its sections into the payload store through this interface.
#pragma once

namespace kelvane {

class TQxStringsComponet;

class IConfigContent {
public:
    virtual ~IConfigContent() = default;
    // Writes the content sections into `store` (which already holds MainInfo).
    // `withoutPasswords` is set for the configuration embedded in a dump file.
    virtual void SaveToStore(TQxStringsComponet& store, bool withoutPasswords) const = 0;
};

} // namespace kelvane
