/*
 * Runs the operations that show a single window: the error review, the options dialog and the
 * command-file generator. InstallReviewWindows registers a handler for each, and these pass the
 * main form's pictures or file dialog to the Run functions. Each Run function catches standard
 * exceptions itself, shows them in an error box and returns 0, so a caller cannot tell a failure
 * or a cancelled dialog from success. The error review goes from a file name to its dump folder,
 * then to the error list and, if possible, the convert recorded with it.
 */
#include "HiddenOperations.h"

#include "ActionMessages.h"
#include "CmdCreaterForm_Unit.h"
#include "ConfigForm_Unit.h"
#include "ErrorListViewForm_Unit.h"
#include "GuiMain.h"
#include "MainForm_Unit.h"
#include "StepFrame.h"

#include "copyconvert/CopyConvert_Unit.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/TStringResourceManager.h"
#include "foundation/TextHelpers.h"
#include "framework/DBConvertInterface.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"
#include "framework/StartUp.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

#include <memory>

namespace kelvane {

namespace {

constexpr int kDone = 0;

// The error-file dialog as the main window prepares it, for callers without one.
std::unique_ptr<QFileDialog> NewErrorFileDialog()
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDefaultSuffix(QStringLiteral("errinfo"));
    dialog->setNameFilter(DialogFilter(FileFilter(QStringLiteral("errinfo"), kErrorIndexFileName)));
    return dialog;
}

// The convert of the configuration file the errors were recorded with: only when the
// file exists, loads and is the same configuration (or the errors name none); any
// failure on the way means no convert.
std::unique_ptr<IDBConvert> RecordedConvert(const TErrTrack& track)
{
    try {
        const QString& configFile = track.ConfigFileName;
        if (IsBlank(configFile) || !QFileInfo(configFile).isFile())
            return nullptr;
        TMainConfigInfo info;
        if (!info.LoadFromFile(configFile))
            return nullptr;
        // A blank recorded GUID accepts whatever configuration the file holds; otherwise the two
        // must match, ignoring case, so that rows are not reviewed against a configuration that
        // has since taken the same file name.
        if (!IsBlank(track.ConfigGuid) && track.ConfigGuid.compare(info.GUID, Qt::CaseInsensitive) != 0)
            return nullptr;
        std::unique_ptr<IDBConvert> convert = ConvertManager().CreateConvert(info.ConvertName);
        if (!convert)
            return nullptr;
        // The stored settings have to be in the convert before ApplyOptions works on them.
        convert->LoadFromStore(info.Store);
        convert->ApplyOptions();
        return convert;
    } catch (const std::exception&) {
        // Swallowed on purpose: the errors can be viewed without a convert, so a broken
        // configuration must not keep the review from opening.
        return nullptr;
    }
}

QPixmap PictureOf(const QLabel* label)
{
    return label ? label->pixmap() : QPixmap();
}

} // namespace

bool IsErrorInfoFile(const QString& fileName)
{
    // The second spelling has forward slashes, as Qt's file dialog returns paths. One character
    // replaces one, so both spellings have the same length, which DumpFolderOfErrorInfo relies on.
    QString alternative = kErrorInfoRelativeName;
    alternative.replace(u'\\', u'/');
    const bool named = fileName.endsWith(kErrorInfoRelativeName, Qt::CaseSensitive)
        || fileName.endsWith(alternative, Qt::CaseSensitive);
    return named && QFileInfo(fileName).isFile();
}

QString DumpFolderOfErrorInfo(const QString& fileName)
{
    // Expects a name that IsErrorInfoFile has accepted, as it cuts by length without comparing.
    // With a relative name of 15 characters, a path of 40 keeps its first 25.
    return fileName.left(fileName.size() - kErrorInfoRelativeName.size());
}

int RunShowErrorOperation(const TRunParam& runParam, QFileDialog* errorFileDialog)
{
    try {
        QString fileName = runParam.ErrorFile;
        // A usable file from the run parameters skips the dialog; a blank, misnamed or missing one
        // leads to the question instead of an error.
        if (!IsErrorInfoFile(fileName)) {
            std::unique_ptr<QFileDialog> ownDialog;
            QFileDialog* dialog = errorFileDialog;
            if (!dialog) {
                // ownDialog is declared outside this block so that the dialog made here outlives
                // it and is still there for exec() below.
                ownDialog = NewErrorFileDialog();
                dialog = ownDialog.get();
            }
            dialog->setDirectory(DataSubFolder(QStringLiteral("Export")));
            if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
                return kDone;
            fileName = dialog->selectedFiles().constFirst();
            // The dialog's choice gets the same test, but a wrong file now raises into the catch
            // below and is not asked for again.
            if (!IsErrorInfoFile(fileName))
                RaiseCommonError(4000, 1, {kErrorInfoRelativeName});
        }
        // The list works on the store by pointer and the review borrows list and convert. Declared
        // in this order, they are destroyed in reverse: convert, list, store.
        TFilePathDBDumpData store;
        store.SetFolder(DumpFolderOfErrorInfo(fileName));
        TErrInfoList errors(&store);
        errors.Track().OpenForViewing();
        // Read after OpenForViewing, because the configuration's name and GUID are taken from the
        // track. The result may be null, which the review accepts.
        const std::unique_ptr<IDBConvert> convert = RecordedConvert(errors.Track());
        if (HasErrorReviewHook())
            CallErrorReviewHook(errors, convert.get());
        else
            ShowErrorList(&errors, convert.get());
    } catch (const std::exception& error) {
        ShowErrorBox(nullptr, ExceptionMessage(error));
    }
    return kDone;
}

int RunConfigOperation(const QPixmap& leftPicture, const QPixmap& topRightPicture, QWidget* parent)
{
    try {
        TForm_Config dialog(parent);
        dialog.SetPictures(leftPicture, topRightPicture);
        dialog.exec();
        // The dialog is closed but still exists, so its path can be read here. Saving stays inside
        // the try, and a failure is shown like one of the dialog itself.
        if (dialog.Saved())
            SaveOptionsAfterDialog(dialog.PathText());
    } catch (const std::exception& error) {
        ShowErrorBox(parent, ExceptionMessage(error));
    }
    return kDone;
}

int RunCmdCreaterOperation(const QPixmap& leftPicture, const QPixmap& topRightPicture, QWidget* parent)
{
    try {
        TForm_CmdCreater form(parent);
        form.SetPictures(leftPicture, topRightPicture);
        form.Prepare();
        form.exec();
    } catch (const std::exception& error) {
        ShowErrorBox(parent, ExceptionMessage(error));
    }
    return kDone;
}

void InstallReviewWindows()
{
    InstallErrorListHook();
    // The run parameters and the form are read when the operation runs, not at installation. No
    // parent is passed on, as the main form stays hidden in these operations.
    SetHiddenOperationHandler(int(TOperation::ShowError), [](TMainForm& form) {
        RunShowErrorOperation(GlobalRunParam(), &form.ErrorFileDialog());
    });
    SetHiddenOperationHandler(int(TOperation::Config), [](TMainForm& form) {
        RunConfigOperation(PictureOf(form.LeftPictureLabel()), PictureOf(form.DecorationLabel()));
    });
    SetHiddenOperationHandler(int(TOperation::CmdCreater), [](TMainForm& form) {
        RunCmdCreaterOperation(PictureOf(form.LeftPictureLabel()), PictureOf(form.DecorationLabel()));
    });
    // The way in from a visible window: unlike the handler above, the caller supplies the pictures
    // and a parent, which moves from first to last argument.
    SetCommandFileGeneratorOpener(
        [](QWidget* parent, const QPixmap& leftPicture, const QPixmap& topRightPicture) {
            RunCmdCreaterOperation(leftPicture, topRightPicture, parent);
        });
}

void AddReviewWindowRegistrations(TStartUp& startUp)
{
    startUp.AddRegistration({QStringLiteral("error review window"), TStartUpStage::Registrations,
                             &InstallReviewWindows});
}

} // namespace kelvane
