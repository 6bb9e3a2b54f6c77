/*
 * Runs the first wizard page, where the user picks a configuration file, a dump file and one of
 * four operations. Fill writes the page from m_stepParams, and NextPressed checks the page, has
 * the host load the files and build the steps, and only then stores the values back in
 * m_stepParams and the context. Fill runs on every Show and again on a language change, so the
 * page falls back to the last accepted values each time. A run parameter can make the first Fill
 * press Next by itself.
 */
#include "WelcomeFrame_Unit.h"

#include "ComponentLocalizer.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kelvane {

namespace {

const QString kSection = QStringLiteral("Welecome");
const QString kOperationSection = QStringLiteral("RadioGroup_Operation");
constexpr quint64 kWelcomeLanguageHandler = 0x57656c636f6d6546; // "WelcomeF"
constexpr int kOperationCount = 4;

QString welcomeText(const QString& key)
{
    return GetText(kMainDataResource, kSection, key);
}

QString displayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// A display-only field: the user can neither type in it nor focus it, so its text changes only
// through the dialogs, the setters and Fill.
QLineEdit* fileEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

// `suffix` comes with its dot, which mid(1) drops for the default suffix: ".VTcfg" becomes
// "VTcfg". The dialog starts in the Export data folder if that exists, otherwise in the data
// folder itself.
std::unique_ptr<QFileDialog> openDialog(const QString& suffix, const QString& kindKey)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(suffix.mid(1));
    dialog->setNameFilter(DialogFilter(FileFilter(kindKey, suffix)));
    const QString exportFolder = DataSubFolder(QStringLiteral("Export"));
    dialog->setDirectory(QDir(exportFolder).exists() ? exportFolder : DataFolder());
    return dialog;
}

} // namespace

// Judges by content, not by extension: the file must be a zip archive holding the head entry.
bool IsDumpFile(const QString& fileName)
{
    return ZipContains(fileName, kDumpHeadEntry);
}

TWelcome_Frame::TWelcome_Frame(IWelcomeHost& host, const TRunParam& runParam, QWidget* parent)
    : TStepFrame(parent), m_host(host)
{
    setObjectName(QStringLiteral("Welcome_Frame"));
    // The page works on its own copy of the run parameters, which NextPressed updates after a
    // successful load.
    m_stepParams.Assign(runParam);

    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(30, 24, 330, 52);
    m_label1->setWordWrap(true);
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont greeting = m_label1->font();
    greeting.setPointSize(greeting.pointSize() + 3);
    greeting.setBold(true);
    m_label1->setFont(greeting);

    m_label2 = new QLabel(this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setGeometry(30, 78, 320, 16);
    m_label2->hide();

    m_label3 = new QLabel(this);
    m_label3->setObjectName(QStringLiteral("Label3"));
    m_label3->setGeometry(30, 90, 330, 60);
    m_label3->setWordWrap(true);
    m_label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_filePanel = new QWidget(this);
    m_filePanel->setObjectName(QStringLiteral("Panel_Files"));
    m_filePanel->setGeometry(30, 160, 480, 76);
    m_buttonConfigFile = new QPushButton(m_filePanel);
    m_buttonConfigFile->setObjectName(QStringLiteral("Button_ConfigFile"));
    m_buttonConfigFile->setGeometry(0, 4, 140, 25);
    m_editConfigFile = fileEdit(m_filePanel, "Edit_ConfigFile");
    m_editConfigFile->setGeometry(150, 6, 326, 21);
    m_buttonImportFile = new QPushButton(m_filePanel);
    m_buttonImportFile->setObjectName(QStringLiteral("Button_ImportFile"));
    m_buttonImportFile->setGeometry(0, 42, 140, 25);
    m_editImportFile = fileEdit(m_filePanel, "Edit_ImportFile");
    m_editImportFile->setGeometry(150, 44, 326, 21);

    m_radioGroupOperation = new QGroupBox(this);
    m_radioGroupOperation->setObjectName(QStringLiteral("RadioGroup_Operation"));
    m_radioGroupOperation->setGeometry(30, 248, 480, 84);
    m_operationButtons = new QButtonGroup(this);
    for (int i = 0; i < kOperationCount; ++i) {
        // The items are no named components: their texts come from the section
        // "RadioGroup_Operation", not from the localisation of the frame.
        auto* button = new QRadioButton(m_radioGroupOperation);
        // Two columns, filled row by row: button 1 lands at (250, 24), button 2 at (14, 50) and
        // button 3 at (250, 50). The id given below is the operation code that NextPressed
        // compares with TOperation.
        button->setGeometry(14 + (i % 2) * 236, 24 + (i / 2) * 26, 226, 22);
        m_operationButtons->addButton(button, i);
    }
    // idClicked fires for user clicks only, not for setChecked, so SetOperationIndex calls
    // operationChanged itself.
    connect(m_operationButtons, &QButtonGroup::idClicked, this, [this](int) { operationChanged(); });
    connect(m_buttonConfigFile, &QPushButton::clicked, this, [this] { configFileClicked(); });
    connect(m_buttonImportFile, &QPushButton::clicked, this, [this] { importFileClicked(); });

    // Both dialogs are built once and reused for every click. They have no Qt parent; the frame's
    // members own them.
    m_openDialogConfigFile = openDialog(QStringLiteral(".VTcfg"), QStringLiteral("config"));
    m_openDialogImportFile = openDialog(QStringLiteral(".VTdump"), QStringLiteral("dump"));

    StringResourceManager().AddLanguageListener(kWelcomeLanguageHandler, this, [this] { Fill(); });
}

// The listener captures this frame, so it has to be removed before the frame is gone. The handler
// number and `this` must match those given in the constructor.
TWelcome_Frame::~TWelcome_Frame()
{
    StringResourceManager().RemoveLanguageListener(kWelcomeLanguageHandler, this);
}

QRadioButton* TWelcome_Frame::OperationButton(int index) const
{
    return qobject_cast<QRadioButton*>(m_operationButtons->button(index));
}

// Returns -1 while no button is checked; NextPressed treats that as operation 0.
int TWelcome_Frame::OperationIndex() const
{
    return m_operationButtons->checkedId();
}

// An index without a button leaves the current choice as it is, but the dump field's enabled state
// is still refreshed.
void TWelcome_Frame::SetOperationIndex(int index)
{
    if (QAbstractButton* button = m_operationButtons->button(index))
        button->setChecked(true);
    operationChanged();
}

void TWelcome_Frame::SetConfigFile(const QString& file)
{
    m_editConfigFile->setText(file);
    updateVisibility();
}

void TWelcome_Frame::SetDumpFile(const QString& file)
{
    m_editImportFile->setText(file);
    updateVisibility();
}

// Registers NextPressed as the Next handler on each show. Without a context the page is still
// filled, but no handler is set.
void TWelcome_Frame::Show()
{
    if (IUIContext* context = Context())
        context->SetOnNext([this] { return NextPressed(); });
    Fill();
}

void TWelcome_Frame::Fill()
{
    LocalizeComponent(this, kMainDataResource, kSection);
    // Set after LocalizeComponent so that the text with the source and destination kind names
    // filled in is the one that stays.
    m_label3->setText(displayText(ReplaceTextEscapes(FormatText(
        welcomeText(QStringLiteral("Label3")), {m_host.SourceKindName(), m_host.DestinationKindName()}))));
    m_filePanel->setVisible(true);

    const LineList* items = StringResourceManager().GetSection(kMainDataResource, kOperationSection);
    for (int i = 0; i < kOperationCount; ++i) {
        // A missing section or one with fewer than four lines gives empty captions instead of an
        // out-of-range access.
        const QString text = items && i < items->count() ? items->at(i) : QString();
        OperationButton(i)->setText(text);
    }

    m_editConfigFile->setText(m_stepParams.ConfigFile);
    m_editImportFile->setText(m_stepParams.DumpFile);
    // The group offers four choices; any code above them (such as 5, "struct") selects
    // the last one.
    int index = m_stepParams.Operation < 0 ? 0 : m_stepParams.Operation;
    // Together with the line above this keeps the index within 0 to 3: -1 becomes 0 and 5 becomes
    // 3.
    if (index >= kOperationCount)
        index = kOperationCount - 1;
    SetOperationIndex(index);
    updateVisibility();

    // Only the first Fill may start the automatic run; coming back to the page or changing the
    // language does not press Next again.
    if (m_firstShow) {
        m_firstShow = false;
        if (m_stepParams.Run) {
            m_showMessages = false;
            // Posted, so that the window is shown before the first Next runs.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The call runs later from the event queue, when the wizard may already have
                    // moved, so Next is pressed only if this page is still the current step.
                    IUIContext* context = Context();
                    if (context && context->CurrentStep() == FrameOnwerUIFrame())
                        context->GoNext(1);
                },
                Qt::QueuedConnection);
        }
    }
}

// Call this after every change to either file field. An empty field is hidden, the tooltip carries
// the full path that may not fit the field, and the operations appear once at least one file is
// given.
void TWelcome_Frame::updateVisibility()
{
    const bool configShown = !m_editConfigFile->text().isEmpty();
    const bool dumpShown = !m_editImportFile->text().isEmpty();
    m_editConfigFile->setVisible(configShown);
    m_editConfigFile->setToolTip(configShown ? m_editConfigFile->text() : QString());
    m_editImportFile->setVisible(dumpShown);
    m_editImportFile->setToolTip(dumpShown ? m_editImportFile->text() : QString());
    m_radioGroupOperation->setVisible(configShown || dumpShown);
}

// The dump field is enabled for Export and Import only. Its text is kept for the other operations,
// and NextPressed still hands it to the host.
void TWelcome_Frame::operationChanged()
{
    const int operation = OperationIndex();
    m_editImportFile->setEnabled(operation == int(TOperation::Export)
                                 || operation == int(TOperation::Import));
}

// Cancelling keeps the previous file. The choice reaches m_stepParams only when NextPressed
// succeeds.
void TWelcome_Frame::configFileClicked()
{
    if (m_openDialogConfigFile->exec() == QDialog::Accepted
        && !m_openDialogConfigFile->selectedFiles().isEmpty())
        m_editConfigFile->setText(QDir::toNativeSeparators(m_openDialogConfigFile->selectedFiles().first()));
    updateVisibility();
}

void TWelcome_Frame::importFileClicked()
{
    if (m_openDialogImportFile->exec() == QDialog::Accepted
        && !m_openDialogImportFile->selectedFiles().isEmpty()) {
        m_editImportFile->setText(QDir::toNativeSeparators(m_openDialogImportFile->selectedFiles().first()));
        updateVisibility();
    }
}

void TWelcome_Frame::showMessage(const QString& message)
{
    if (!m_showMessages) {
        // An unattended start moves on by itself; its first failure stays silent.
        m_showMessages = true;
        return;
    }
    if (IUIContext* context = Context())
        context->ShowText(message);
}

// Always returns false, so that NextPressed can report, move the focus and refuse to go on in one
// return statement. A null `focus` leaves the focus where it is.
bool TWelcome_Frame::fail(const QString& message, QWidget* focus)
{
    showMessage(message);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    return false;
}

// The checks run from cheap to costly: file existence first, then the dump's head entry, then the
// actual load. True lets the wizard move on; each failure returns false before m_stepParams or the
// context is touched.
bool TWelcome_Frame::NextPressed()
{
    const int operation = OperationIndex() < 0 ? 0 : OperationIndex();
    const QString configFile = m_editConfigFile->text();
    const QString dumpFile = m_editImportFile->text();

    const bool configGiven = !configFile.isEmpty() && QFileInfo(configFile).isFile();
    // Modify and Import can go on without an existing configuration file; the other operations
    // cannot.
    if (!configGiven && operation != int(TOperation::Modify) && operation != int(TOperation::Import))
        return fail(welcomeText(QStringLiteral("ErrorMsg_ConfigFile")), m_buttonConfigFile);
    if (operation == int(TOperation::Import)) {
        // Two different messages: 7000 when the dump is not named or is no file, 6000 when it
        // exists but lacks the head entry.
        if (dumpFile.isEmpty() || !QFileInfo(dumpFile).isFile())
            return fail(ReplaceTextEscapes(FormatStringResource(7000, {dumpFile})), m_buttonImportFile);
        if (!IsDumpFile(dumpFile))
            return fail(FormatStringResource(6000, {kDumpHeadEntry, dumpFile}), m_buttonImportFile);
    }

    try {
        m_host.LoadAndBuildSteps(operation, configFile, dumpFile);
    } catch (const std::exception& error) {
        // EKelvaneError carries its message as a QString; for other standard exceptions what() is
        // read as UTF-8. Either text is placed into the page's load error message.
        const auto* kelvaneError = dynamic_cast<const EKelvaneError*>(&error);
        const QString text = kelvaneError ? kelvaneError->message() : QString::fromUtf8(error.what());
        return fail(FormatText(welcomeText(QStringLiteral("ErrorMsg_LoadConfig")), {text}), nullptr);
    }

    // Reached only after a successful load, so a failed attempt leaves the previously accepted
    // operation and files in force for the next Fill.
    m_stepParams.Operation = operation;
    m_stepParams.ConfigFile = configFile;
    m_stepParams.DumpFile = dumpFile;
    if (IUIContext* context = Context()) {
        context->SetConfigFileName(configFile);
        context->SetDumpFileName(dumpFile);
    }
    return true;
}

} // namespace kelvane
