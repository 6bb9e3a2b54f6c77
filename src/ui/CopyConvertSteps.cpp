#include "CopyConvertSteps.h"

#include "CopyConvertOptionFrame.h"

#include "copyconvert/CopyConvert_Mapping.h"

namespace kelvane {

void BuildCopyMappingSteps(TCopyMapping& mapping, TUIFarmeList& steps)
{
    steps.Add(CreateCopyOptionStep(mapping).release());
}

void InstallCopyMappingSteps()
{
    SetCopyMappingStepsBuilder(&BuildCopyMappingSteps);
}

} // namespace kelvane
