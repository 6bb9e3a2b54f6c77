/*
 * Hands the migration mapping a builder that appends its three wizard steps: source tables,
 * destination matching, options.
 */
#include "CopyConvertSteps.h"

#include "CopyConvertOptionFrame.h"
#include "MatchDestTables_Frame.h"
#include "SelectSourceTables_Frame.h"

#include "copyconvert/CopyConvert_Mapping.h"

namespace kelvane {

void BuildCopyMappingSteps(TCopyMapping& mapping, TUIFarmeList& steps)
{
    // Add receives the released pointer; call order is step order.
    steps.Add(CreateSelectSourceTablesStep(mapping).release());
    steps.Add(CreateMatchDestTablesStep(mapping).release());
    steps.Add(CreateCopyOptionStep(mapping).release());
}

void InstallCopyMappingSteps()
{
    SetCopyMappingStepsBuilder(&BuildCopyMappingSteps);
}

} // namespace kelvane
