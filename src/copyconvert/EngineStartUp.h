// The start-up registrations of everything below the windows that a run needs, in one
// place: the data-access providers, the connection creator and the error-code hook, the
// destination writer, the text-literal builder of records, the class factories of the
// stream forms, the convert manager, and then the convert creator "CopyConvert" and the
// connection-configuration creators. The program's main adds them before TStartUp::Run;
// tests call InstallEngineForTests instead of a whole start-up.
#pragma once

namespace kelvane {

class TStartUp;

// Adds the registrations to the start-up sequence (hooks stage first, then the
// convert and connection-configuration creators at the registrations stage).
void AddEngineRegistrations(TStartUp& startUp);

// The same registrations run at once, for callers without a start-up sequence (tests,
// tools). Safe to call more than once.
void InstallEngineRegistrations();

} // namespace kelvane
