/*
 * Builds a window that turns the user's choices into run parameters and saves them as a numbered
 * command file. The constructor lays out the controls without texts; Prepare adds the texts, the
 * operation buttons and the dialog settings, so it has to run before the window is shown. From
 * then on the widgets themselves hold the state: an operation click switches the dump controls,
 * the file buttons copy a dialog's result into an edit, and RunParams reads everything back.
 * CreateCommandFile checks that snapshot, saves it and closes the window.
 */
#include "CmdCreaterForm_Unit.h"

#include "ActionMessages.h"
#include "ComponentLocalizer.h"
#include "StepFrame.h"
#include "UIUtils.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/RunParam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kelvane {

namespace {

const QString kSection = QStringLiteral("Form_CmdCreater");
const QString kOperationSection = QStringLiteral("RadioGroup_Operation");
const QString kCommandFilePrefix = QStringLiteral("Vantrel");

QLineEdit* FileEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Read-only, so a path gets in through the file dialog and cannot be typed.
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

QPushButton* Button(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default otherwise, and Enter could then trigger one that
    // the user did not mean to press.
    button->setAutoDefault(false);
    return button;
}

void PrepareDialog(QFileDialog& dialog, const QString& extension, const QString& kindKey)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Drops the leading dot, as in ".VTcfg" to "VTcfg".
    dialog.setDefaultSuffix(extension.mid(1));
    dialog.setNameFilter(DialogFilter(FileFilter(kindKey, extension)));
    const QString exportFolder = DataSubFolder(QStringLiteral("Export"));
    // Starts in the Export subfolder if it exists at this moment, otherwise in the data folder
    // itself.
    dialog.setDirectory(QDir(exportFolder).exists() ? exportFolder : DataFolder());
}

bool IsExistingFile(const QString& path)
{
    // A folder of that name does not count as a file, and a blank path is rejected before the disk
    // is asked.
    return !IsBlank(path) && QFileInfo(path).isFile();
}

} // namespace

QString CommandFileExtension()
{
#if defined(Q_OS_WIN)
    return QStringLiteral(".cmd");
#else
    return QStringLiteral(".sh");
#endif
}

// Gaps are filled: with numbers 1 and 3 taken, the result is number 2. The folder has to end in a
// separator, because the prefix is appended to it directly.
QString NextCommandFileName(const QString& folderWithSeparator)
{
    QString name;
    for (int n = 1;; ++n) {
        name = FormatText(QStringLiteral("%s%d%s"),
                          {folderWithSeparator + kCommandFilePrefix, QString::number(n),
                           CommandFileExtension()});
        // exists() follows links and is false for a link whose target is gone; the second test
        // keeps such a name from being taken as free.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

TForm_CmdCreater::TForm_CmdCreater(QWidget* parent)
    : QDialog(parent),
      m_configDialog(std::make_unique<QFileDialog>()),
      m_importDialog(std::make_unique<QFileDialog>()),
      m_showFile(&ShowInFileManager)
{
    setObjectName(QStringLiteral("Form_CmdCreater"));
    setFixedSize(kClientWidth, kClientHeight);

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(0, 0, 177, kClientHeight);
    m_image1->setScaledContents(false);
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imageTopRight = new QLabel(this);
    m_imageTopRight->setObjectName(QStringLiteral("Image_TopRight"));
    // As in the options dialog: beside the left picture, behind the controls.
    m_imageTopRight->setGeometry(177, 0, 180, kClientHeight);
    m_imageTopRight->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imageTopRight->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_operationGroup = new QGroupBox(this);
    m_operationGroup->setObjectName(QStringLiteral("RadioGroup_Operation"));
    m_operationGroup->setGeometry(192, 16, 352, 84);
    auto* grid = new QGridLayout(m_operationGroup);
    grid->setContentsMargins(10, 6, 10, 6);
    m_operations = new QButtonGroup(this);
    m_operations->setExclusive(true);
    // idClicked is not emitted by setChecked, which is why SetOperationIndex and Prepare call
    // operationChosen themselves.
    connect(m_operations, &QButtonGroup::idClicked, this, [this] { operationChosen(); });

    m_runNow = new QCheckBox(this);
    m_runNow->setObjectName(QStringLiteral("CheckBox_RunNow"));
    m_runNow->setGeometry(200, 110, 300, 20);

    m_configFileButton = Button(this, "Button_ConfigFile");
    m_configFileButton->setGeometry(192, 144, 120, 25);
    m_configFileEdit = FileEdit(this, "Edit_ConfigFile");
    m_configFileEdit->setGeometry(320, 146, 224, 21);
    m_importFileButton = Button(this, "Button_ImportFile");
    m_importFileButton->setGeometry(192, 182, 120, 25);
    m_importFileEdit = FileEdit(this, "Edit_ImportFile");
    m_importFileEdit->setGeometry(320, 184, 224, 21);

    m_create = Button(this, "Button_Create");
    m_create->setGeometry(356, 256, 88, 27);
    m_cancel = Button(this, "Button_Cancel");
    m_cancel->setGeometry(456, 256, 88, 27);

    // The pictures stay behind the controls.
    m_image1->lower();
    m_imageTopRight->lower();

    connect(m_configFileButton, &QPushButton::clicked, this,
            [this] { chooseFile(*m_configDialog, m_configFileEdit); });
    connect(m_importFileButton, &QPushButton::clicked, this,
            [this] { chooseFile(*m_importDialog, m_importFileEdit); });
    // When CreateCommandFile throws, accept() has not been reached, so the window stays open with
    // its choices after the warning.
    connect(m_create, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { CreateCommandFile(); }); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_CmdCreater::~TForm_CmdCreater() = default;

void TForm_CmdCreater::SetPictures(const QPixmap& leftPicture, const QPixmap& topRightPicture)
{
    m_image1->setPixmap(leftPicture);
    m_imageTopRight->setPixmap(topRightPicture);
}

// May run again on the same window: the file edits are emptied, while the chosen operation and the
// check box keep their state.
void TForm_CmdCreater::Prepare()
{
    QFont windowFont = font();
    ApplyLanguageFont(windowFont);
    setFont(windowFont);
    LocalizeComponent(this, kMainDataResource, kSection);
    m_configFileEdit->clear();
    m_importFileEdit->clear();

    // The cast relies on the constructor having given the group a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(m_operationGroup->layout());
    if (const LineList* items = StringResourceManager().GetSection(kMainDataResource, kOperationSection)) {
        // Two columns, filled column by column as a radio group does.
        const int rows = int((items->count() + 1) / 2);
        for (qsizetype i = 0; i < items->count(); ++i) {
            // A button left from an earlier call is reused and only gets a new text. The button's
            // id is the item's index in the section, which OperationIndex later returns.
            QAbstractButton* item = m_operations->button(int(i));
            if (!item) {
                item = new QRadioButton(m_operationGroup);
                m_operations->addButton(item, int(i));
                grid->addWidget(item, int(i) % rows, int(i) / rows);
            }
            item->setText(items->at(i));
        }
    }
    // With nothing chosen yet the index is -1, so the dump controls start disabled.
    operationChosen();

    PrepareDialog(*m_configDialog, QStringLiteral(".VTcfg"), QStringLiteral("config"));
    PrepareDialog(*m_importDialog, QStringLiteral(".VTdump"), QStringLiteral("dump"));
}

int TForm_CmdCreater::OperationIndex() const
{
    return m_operations->checkedId();
}

void TForm_CmdCreater::SetOperationIndex(int index)
{
    // An index without a button leaves the current choice as it is; before Prepare has created the
    // buttons that holds for any index.
    if (QAbstractButton* button = m_operations->button(index))
        button->setChecked(true);
    operationChosen();
}

QRadioButton* TForm_CmdCreater::OperationButton(int index) const
{
    // Null when no button has this index.
    return qobject_cast<QRadioButton*>(m_operations->button(index));
}

void TForm_CmdCreater::operationChosen()
{
    // A dump file only belongs to an export or an import.
    const int index = OperationIndex();
    const bool withDump = index == 2 || index == 3;
    // Disabling does not clear the edit, so RunParams still returns a dump name picked earlier.
    m_importFileEdit->setEnabled(withDump);
    m_importFileButton->setEnabled(withDump);
}

void TForm_CmdCreater::chooseFile(QFileDialog& dialog, QLineEdit* edit)
{
    // Cancelling keeps the path chosen before.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

TRunParam TForm_CmdCreater::RunParams() const
{
    TRunParam params;
    params.Operation = OperationIndex();
    params.ConfigFile = m_configFileEdit->text().trimmed();
    params.DumpFile = m_importFileEdit->text().trimmed();
    params.Run = m_runNow->isChecked();
    return params;
}

bool TForm_CmdCreater::CreateCommandFile()
{
    const QString fileName = NextCommandFileName(WithTrailingSeparator(DataFolder()));
    const TRunParam params = RunParams();
    // The files are checked only for an immediate run; without it the command file may name files
    // that do not exist yet.
    if (params.Run) {
        if (params.Operation >= 1 && params.Operation <= 3 && !IsExistingFile(params.ConfigFile)) {
            ShowInfoBox(this, FormatStringResource(5008, {params.ConfigFile}));
            return false;
        }
        // Only operation 3 needs the dump to be there already; operation 2 also takes a dump name
        // but is not stopped by a missing file.
        if (params.Operation == 3 && !IsExistingFile(params.DumpFile)) {
            ShowInfoBox(this, FormatStringResource(5009, {params.DumpFile}));
            return false;
        }
    }
    ForceFolders(fileName);
    params.SaveCommandFile(fileName);
    // Set after the save, so an exception while saving leaves the previous value.
    m_createdFile = fileName;
    // The shower's result is ignored: the command file is already written, and the window closes
    // even if it could not be shown.
    if (m_showFile)
        m_showFile(fileName);
    accept();
    return true;
}

} // namespace kelvane
