// The wizard steps of the migration mapping, in the order the wizard shows them after
// the connection steps. The mapping builds its step list once, on its first request,
// through the builder installed here; the list (owned by the mapping) owns the steps.
// User-interface thread.
#pragma once

namespace kelvane {

class TCopyMapping;
class TUIFarmeList;

// Adds the mapping's steps to its list: the options step (after the table-selection
// and destination-matching steps where those are built).
void BuildCopyMappingSteps(TCopyMapping& mapping, TUIFarmeList& steps);
// SetCopyMappingStepsBuilder(BuildCopyMappingSteps).
void InstallCopyMappingSteps();

} // namespace kelvane
