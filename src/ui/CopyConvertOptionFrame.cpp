/*
 * Shows the copy options and the run type as a wizard step and turns the choice into a run.
 * CreateCopyOptionStep wraps the controls frame in a module and the module in a step. ShowData
 * fills the controls from the converter reached through the mapping; SaveData copies them back,
 * offers to save the configuration, makes sure an import has a dump file and adds the run step.
 * The frame keeps a pointer to the converter for the description texts, and the combo box index
 * serves as the TRunType throughout.
 */
#include "CopyConvertOptionFrame.h"

#include "WelcomeFrame_Unit.h"

#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "framework/GlobalOptions.h"
#include "framework/MainConfigInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>

namespace kelvane {

namespace {

const QString kRunTypeSection = QStringLiteral("ComboBox_RunType");
const QString kRunTypeDescriptionSection = QStringLiteral("ComboBox_RunType_Description");
// Both extensions begin with the dot; the file dialogs get them without it through mid(1), as
// "VTcfg" and "VTdump".
const QString kConfigExtension = QStringLiteral(".VTcfg");
const QString kDumpExtension = QStringLiteral(".VTdump");

template <typename W>
W* named(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* checkBox(QWidget* parent, const char* name, int top)
{
    auto* box = named<QCheckBox>(parent, name);
    box->setGeometry(14, top, 300, 22);
    return box;
}

// Restores the step list's group on every way out, also when adding the step raises.
class GroupScope {
public:
    GroupScope(TUIFarmeList& steps, int group) : m_steps(steps), m_saved(steps.CurrentGroup())
    {
        m_steps.SetCurrentGroup(group);
    }
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;
    ~GroupScope() { m_steps.SetCurrentGroup(m_saved); }

private:
    TUIFarmeList& m_steps;
    int m_saved;
};

} // namespace

// `runType` is a combo box index, so the catalogue must list the run types in the order of
// TRunType. Any other number, including -1 for no selection, gives None.
int RunTypeOperation(int runType)
{
    switch (TRunType(runType)) {
    case TRunType::SaveConfiguration:
        return int(TOperation::Modify);
    case TRunType::ExecuteMigration:
        return int(TOperation::Move);
    case TRunType::CreateStruct:
        return int(TOperation::Struct);
    case TRunType::ExecuteExport:
        return int(TOperation::Export);
    case TRunType::ExecuteImport:
        return int(TOperation::Import);
    }
    return int(TOperation::None);
}

// ---------------------------------------------------------------- the frame

TCopyConvertOption_Frame::TCopyConvertOption_Frame(QWidget* parent) : TStepFrame(parent)
{
    setObjectName(QStringLiteral("CopyConvertOption_Frame"));
    auto* copyOption = named<QGroupBox>(this, "GroupBox_CopyOption");
    copyOption->setGeometry(20, 20, 330, 78);
    m_quote = checkBox(copyOption, "CheckBox_QuoteFieldName", 24);
    m_upper = checkBox(copyOption, "CheckBox_UppercaseFieldName", 50);

    auto* destTable = named<QGroupBox>(this, "GroupBox_DestTable");
    destTable->setGeometry(20, 106, 330, 104);
    m_dropDest = checkBox(destTable, "CheckBox_DropDestTable", 24);
    m_timeSuffix = checkBox(destTable, "CheckBox_TimeSuffix", 50);
    m_clearDest = checkBox(destTable, "CheckBox_ClearDestTable", 76);

    auto* sourceTable = named<QGroupBox>(this, "GroupBox_SourceTable");
    sourceTable->setGeometry(20, 218, 330, 52);
    m_clearSource = checkBox(sourceTable, "CheckBox_ClearSourceTable", 24);

    auto* runTypeLabel = named<QLabel>(this, "Label_RunType");
    runTypeLabel->setGeometry(20, 284, 330, 20);
    m_runType = named<QComboBox>(this, "ComboBox_RunType");
    m_runType->setGeometry(20, 306, 220, 24);
    runTypeLabel->setBuddy(m_runType);
    m_description = named<QLabel>(this, "Label_Description");
    m_description->setGeometry(20, 338, 490, 48);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Dropping and clearing the destination exclude each other.
    connect(m_clearDest, &QCheckBox::toggled, this, [this](bool checked) {
        // Unchecking the other box fires its handler with false, which does nothing, so the two
        // handlers do not call each other in a loop.
        if (checked)
            m_dropDest->setChecked(false);
    });
    connect(m_dropDest, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            m_clearDest->setChecked(false);
    });
    connect(m_runType, &QComboBox::currentIndexChanged, this, [this](int) { ShowDescription(); });
}

// Keeps the address of `convert`, which must stay valid while the run type can change, since
// ShowDescription uses it. Each call also replaces the run type chosen before with the one that
// "RunNow" gives.
void TCopyConvertOption_Frame::Fill(TCopyConvert& convert)
{
    m_convertRef = &convert;
    {
        // Clearing and refilling would otherwise run ShowDescription on half-filled states; the
        // call at the end of Fill does it once. Without the section the combo box stays empty at
        // index -1.
        const QSignalBlocker blocker(m_runType);
        m_runType->clear();
        if (const LineList* items = StringResourceManager().GetSection(kCopyConvertUIResource, kRunTypeSection))
            m_runType->addItems(items->lines());
        m_runType->setCurrentIndex(GetBoolOption(QStringLiteral("RunNow")) ? 1 : 0);
    }
    const TCopyOptions& options = convert.Options;
    m_quote->setChecked(options.QuoteFieldName);
    m_upper->setChecked(options.UppercaseFieldName);
    m_clearSource->setChecked(options.ClearSourceTable);
    // The order decides when both options are set: checking the drop box afterwards makes its
    // handler uncheck the clear box, so dropping wins over clearing.
    m_clearDest->setChecked(options.ClearDestTable);
    m_dropDest->setChecked(options.DropDestTable);
    m_timeSuffix->setChecked(options.TimeSuffix);
    ShowDescription();
}

// Covers the six check boxes; the run type is not among the copy options, and SaveData reads it
// separately.
void TCopyConvertOption_Frame::SaveOptions(TCopyConvert& convert) const
{
    TCopyOptions& options = convert.Options;
    options.QuoteFieldName = m_quote->isChecked();
    options.UppercaseFieldName = m_upper->isChecked();
    options.ClearSourceTable = m_clearSource->isChecked();
    options.ClearDestTable = m_clearDest->isChecked();
    options.DropDestTable = m_dropDest->isChecked();
    options.TimeSuffix = m_timeSuffix->isChecked();
}

int TCopyConvertOption_Frame::RunType() const
{
    return m_runType->currentIndex();
}

void TCopyConvertOption_Frame::SetRunType(int runType)
{
    m_runType->setCurrentIndex(runType);
}

void TCopyConvertOption_Frame::ShowDescription()
{
    const LineList* lines =
        StringResourceManager().GetSection(kCopyConvertUIResource, kRunTypeDescriptionSection);
    const int index = RunType();
    // An empty combo box (index -1) and a catalogue with fewer descriptions than run types both
    // end in a blank description.
    if (!lines || index < 0 || index >= lines->count()) {
        m_description->clear();
        return;
    }
    const QString line = lines->at(index);
    const QString source = SourceKindName(m_convertRef);
    const QString dest = DestinationKindName(m_convertRef);
    // The values are positional: the export text takes the source and then the destination, the
    // import text just the destination. Other texts are shown as they are, without formatting.
    switch (TRunType(index)) {
    case TRunType::ExecuteExport:
        m_description->setText(FormatText(line, {source, dest}));
        break;
    case TRunType::ExecuteImport:
        m_description->setText(FormatText(line, {dest}));
        break;
    default:
        m_description->setText(line);
        break;
    }
}

// ---------------------------------------------------------------- the module

TCopyOption_Module::TCopyOption_Module(TCopyConvertOption_Frame* frame) : m_frame(frame)
{
    SetControl(MakeFrameControl(frame));
    SetTitleKey(QStringLiteral("Title"));
    SetTextSource(kCopyConvertUIResource, kCopyConvertOptionSection);
}

TCopyMapping* TCopyOption_Module::Mapping() const
{
    return dynamic_cast<TCopyMapping*>(m_ownerObject);
}

// Null when the owner is no TCopyMapping or its converter is no TCopyConvert. ShowData then leaves
// the controls alone, and SaveData returns false before it changes anything.
TCopyConvert* TCopyOption_Module::Convert() const
{
    TCopyMapping* mapping = Mapping();
    return mapping ? dynamic_cast<TCopyConvert*>(&mapping->Convert()) : nullptr;
}

void TCopyOption_Module::ShowData(IUIFrame&)
{
    if (TCopyConvert* convert = Convert())
        m_frame->Fill(*convert);
}

// The dialog object is made on first use and kept. Suffix, folder and filter are set on every
// call, because the data folder can change in between.
QFileDialog& TCopyOption_Module::SaveDialog()
{
    if (!m_saveDialog) {
        m_saveDialog = std::make_unique<QFileDialog>();
        m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    }
    m_saveDialog->setDefaultSuffix(kConfigExtension.mid(1));
    m_saveDialog->setDirectory(DataFolder());
    m_saveDialog->setNameFilter(DialogFilter(FileFilter(QStringLiteral("config"), kConfigExtension)));
    return *m_saveDialog;
}

// Works like SaveDialog, but lets the user pick one file that must already exist.
QFileDialog& TCopyOption_Module::OpenDumpDialog()
{
    if (!m_openDumpDialog) {
        m_openDumpDialog = std::make_unique<QFileDialog>();
        m_openDumpDialog->setAcceptMode(QFileDialog::AcceptOpen);
        m_openDumpDialog->setFileMode(QFileDialog::ExistingFile);
    }
    m_openDumpDialog->setDefaultSuffix(kDumpExtension.mid(1));
    m_openDumpDialog->setDirectory(DataFolder());
    m_openDumpDialog->setNameFilter(DialogFilter(FileFilter(QStringLiteral("dump"), kDumpExtension)));
    return *m_openDumpDialog;
}

// Returns false when the user declines or cancels the file dialog. A file name known to the
// context is reused without asking; a newly chosen one is stored there, so the next save goes to
// the same file.
bool TCopyOption_Module::saveConfiguration(IUIContext& context, TCopyConvert& convert)
{
    if (!AskYesNo(GetText(kCopyConvertUIResource, kCopyConvertOptionSection, QStringLiteral("Message_Save"))))
        return false;
    QString fileName = context.ConfigFileName();
    if (fileName.trimmed().isEmpty()) {
        QFileDialog& dialog = SaveDialog();
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        fileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
        context.SetConfigFileName(fileName);
    }
    TMainConfigInfo& configInfo = context.ConfigInfo();
    if (configInfo.ConvertName.trimmed().isEmpty())
        configInfo.ConvertName = kCopyConvertName;
    configInfo.SaveToFile(fileName, &convert, false);
    return true;
}

// True means that the context has a dump file name. A name set earlier is accepted as it is,
// without the IsDumpFile test below.
bool TCopyOption_Module::chooseDumpFile(IUIContext& context)
{
    if (!context.DumpFileName().trimmed().isEmpty())
        return true;
    QFileDialog& dialog = OpenDumpDialog();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString fileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
    // Tested before the name is stored: a refused file leaves the context's name blank, so the
    // next attempt opens the dialog again.
    if (!IsDumpFile(fileName)) {
        context.ShowText(FormatStringResource(6000, {kDumpHeadEntry, fileName}));
        return false;
    }
    context.SetDumpFileName(fileName);
    return true;
}

// Returns true only after the run step has been added.
bool TCopyOption_Module::SaveData()
{
    TCopyConvert* convert = Convert();
    IUIFrame* step = UIStep();
    IUIContext* context = step ? step->Context() : nullptr;
    if (!convert || !context)
        return false;

    // 1. The options, 2. the configuration file on request.
    m_frame->SaveOptions(*convert);
    // The options were copied just before, so the converter passed on holds the current check
    // boxes. The result is not used: declining to save does not stop a run.
    saveConfiguration(*context, *convert);

    const int runType = m_frame->RunType();
    if (runType == int(TRunType::SaveConfiguration)) {
        // 4. Nothing runs: the step becomes the wizard's end.
        step->SetFinishStep(true);
        // Next and Back are switched off and Finish on before UpdateButtons, so that the refresh
        // works with the new flags.
        step->SetCanNext(false);
        step->SetCanBack(false);
        step->SetCanFinish(true);
        context->UpdateButtons();
        return false;
    }
    // Catches -1 (nothing selected) and an index past the last run type, before either could reach
    // AddRunStep with the operation None.
    if (runType < 0 || runType > int(TRunType::ExecuteImport))
        return false;
    // 5. An import needs its dump file.
    if (runType == int(TRunType::ExecuteImport) && !chooseDumpFile(*context))
        return false;

    // 6. The run step, in the run group.
    if (ILeftPanel* panel = context->LeftPanel())
        panel->ShowAllGroups();
    TUIFarmeList& steps = context->Steps();
    // The scope lasts until the return, so AddRunStep works in the run group and the earlier group
    // is current again afterwards.
    GroupScope group(steps, StepGroup::Run);
    convert->AddRunStep(Mapping(), RunTypeOperation(runType), context->DumpFileName(), steps);
    return true;
}

std::unique_ptr<IUIFrame> CreateCopyOptionStep(TCopyMapping& mapping)
{
    auto module = std::make_unique<TCopyOption_Module>(new TCopyConvertOption_Frame);
    // The mapping must be set before the module moves into the step, because the local pointer is
    // empty after std::move.
    module->SetMapping(&mapping);
    auto step = std::make_unique<TFrameModuleUIFrame>(std::move(module), &mapping);
    step->SetTextModule(kCopyConvertUIResource);
    step->SetTextSection(kCopyConvertOptionSection);
    return step;
}

} // namespace kelvane
