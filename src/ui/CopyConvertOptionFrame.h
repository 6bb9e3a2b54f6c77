// The options step of a migration: the frame TCopyConvertOption_Frame with the six
// migration options, the run type and its description, and its module
// TCopyOption_Module, which fills the frame from the convert, copies the options back,
// saves the configuration on request and either turns the step into the wizard's end
// ("Save Configuration") or adds the run step of the chosen operation.
//
// The module borrows the mapping (OnwerObject) and through it the convert; the frame
// borrows the convert it shows (ConvertRef). The step owns module and frame and is
// owned by the mapping's step list. User-interface thread.
#pragma once

#include "StepFrame.h"

#include <QFileDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

namespace kelvane {

class TCopyConvert;
class TCopyMapping;

// The run types of the options step, in the order of "ComboBox_RunType".
enum class TRunType : int {
    SaveConfiguration = 0,
    ExecuteMigration = 1,
    CreateStruct = 2,
    ExecuteExport = 3,
    ExecuteImport = 4,
};
// The operation code of a run type: 0, 1 "move", 5 "struct", 2 "export", 3 "import".
int RunTypeOperation(int runType);

inline const QString kCopyConvertOptionSection = QStringLiteral("CopyConvertOptionFrame");

class TCopyConvertOption_Frame : public TStepFrame {
    Q_OBJECT
public:
    explicit TCopyConvertOption_Frame(QWidget* parent = nullptr);

    // ConvertRef := the convert; run types from "ComboBox_RunType" (index 1 when the
    // global option "RunNow" is true, else 0); the check boxes from the convert's
    // options (quote, upper case, clear source, clear destination, drop destination,
    // time suffix); the description of the run type.
    void Fill(TCopyConvert& convert);
    // The check boxes into the convert's options.
    void SaveOptions(TCopyConvert& convert) const;
    int RunType() const;
    void SetRunType(int runType);
    // The description of the chosen run type, formatted with the kind names.
    void ShowDescription();

    TCopyConvert* ConvertRef() const { return m_convertRef; }
    QCheckBox* QuoteFieldNameBox() const { return m_quote; }
    QCheckBox* UppercaseFieldNameBox() const { return m_upper; }
    QCheckBox* DropDestTableBox() const { return m_dropDest; }
    QCheckBox* TimeSuffixBox() const { return m_timeSuffix; }
    QCheckBox* ClearDestTableBox() const { return m_clearDest; }
    QCheckBox* ClearSourceTableBox() const { return m_clearSource; }
    QComboBox* RunTypeCombo() const { return m_runType; }
    QLabel* DescriptionLabel() const { return m_description; }

private:
    TCopyConvert* m_convertRef = nullptr; // borrowed
    QCheckBox* m_quote;
    QCheckBox* m_upper;
    QCheckBox* m_dropDest;
    QCheckBox* m_timeSuffix;
    QCheckBox* m_clearDest;
    QCheckBox* m_clearSource;
    QComboBox* m_runType;
    QLabel* m_description;
};

class TCopyOption_Module : public TFrameModule, public IOnwerObjectProperty {
public:
    // Takes the frame as its control; title key "Title", texts of
    // "CopyConvertOptionFrame" of "CopyConvertUIResource".
    explicit TCopyOption_Module(TCopyConvertOption_Frame* frame);

    void SetOnwerObject(ITitled* ownerObject) override { m_ownerObject = ownerObject; }
    void ShowData(IUIFrame& step) override;
    // See the .cpp: options back, the save question, then finish or the run step.
    bool SaveData() override;

    TCopyMapping* Mapping() const;
    TCopyConvert* Convert() const;
    TCopyConvertOption_Frame* Frame() const { return m_frame; }
    // The dialogs of the step (made on first use).
    QFileDialog& SaveDialog();
    QFileDialog& OpenDumpDialog();

private:
    bool saveConfiguration(IUIContext& context, TCopyConvert& convert);
    bool chooseDumpFile(IUIContext& context);

    TCopyConvertOption_Frame* m_frame; // borrowed: the step owns it
    ITitled* m_ownerObject = nullptr;  // borrowed: the mapping
    std::unique_ptr<QFileDialog> m_saveDialog;
    std::unique_ptr<QFileDialog> m_openDumpDialog;
};

// The options step of a mapping, owned by the mapping.
std::unique_ptr<IUIFrame> CreateCopyOptionStep(TCopyMapping& mapping);

} // namespace kelvane
