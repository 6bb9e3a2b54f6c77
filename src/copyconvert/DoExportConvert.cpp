/*
 * Runs a step's operation as soon as the step is shown. SetOnwerObject must have stored the
 * mapping before that, since ShowData reaches the convert through it, runs the operation to its
 * end and then enables Finish.
 */
#include "DoExportConvert.h"

#include "CopyConvert_Unit.h"

#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"

namespace kelvane {

TDoExportConvert::TDoExportConvert()
{
    SetTextSource(kMainDataResource, kRunStepTextSection);
}

void TDoExportConvert::SetOnwerObject(ITitled* ownerObject)
{
    SetMapping(ownerObject);
}

TCopyConvert* TDoExportConvert::Convert() const
{
    auto* mapping = dynamic_cast<TCopyMapping*>(Mapping());
    // Both casts give null for another type, which ShowData turns into an exception.
    return mapping ? dynamic_cast<TCopyConvert*>(&mapping->Convert()) : nullptr;
}

void TDoExportConvert::ShowData(IUIFrame& step)
{
    TCopyConvert* convert = Convert();
    if (!convert)
        throw EKelvaneError(QStringLiteral("The run step has no migration to run"));
    IUIContext* context = step.Context();
    convert->RunOperation(RunOperation, RunDumpFile, context);
    step.SetCanFinish(true);
    if (context)
        context->UpdateButtons();
}

} // namespace kelvane
