// The run step's module: when the run step is shown it runs the operation it was made
// for (migration, structure-only run, export or import of its dump file) through the
// convert that owns the mapping it was given, then enables Finish. The progress frame
// and its display belong to the step; the module borrows the display. User-interface
// thread.
#pragma once

#include "framework/UIFramework.h"

#include <QString>

namespace kelvane {

class IShowProcess;
class TCopyConvert;

// Text source of the run step's frame (module "MainDataResource").
inline const QString kRunStepTextSection = QStringLiteral("TestExport_Frame");

class TDoExportConvert : public TFrameModule, public IOnwerObjectProperty {
public:
    TDoExportConvert();

    // Runs RunOperation with RunDumpFile through the convert of the owner object (the
    // mapping), then enables Finish on the step. An error passes to the wizard (Finish
    // stays disabled).
    void ShowData(IUIFrame& step) override;
    void SetOnwerObject(ITitled* ownerObject) override;

    // The convert behind the owner object; none when the owner is no copy mapping.
    TCopyConvert* Convert() const;

    IShowProcess* RunDisplay = nullptr; // borrowed: the step's progress display
    int RunOperation = 0;
    QString RunDumpFile;
};

} // namespace kelvane
