/*
 * Connects the lower layers to the windows and runs the main window or one hidden operation.
 * RunGuiApplication installs the hooks, creates the main form, and then either calls the handler
 * registered for the operation or shows the form and enters the message loop. Handlers sit in a
 * map keyed by operation number, which has to be filled before RunGuiApplication looks there.
 */
#include "GuiMain.h"

#include "CopyConvertSteps.h"
#include "Form_LoginDB.h"
#include "From_ErrorDialog.h"
#include "MainForm_Unit.h"
#include "TestExport_Frame.h"
#include "UIUtils.h"
#include "UniDACCfgFrames.h"

#include "foundation/Exceptions.h"
#include "foundation/TStringResourceManager.h"
#include "framework/RunParam.h"
#include "framework/ShowProcess.h"
#include "framework/StartUp.h"

#include <QApplication>
#include <QMessageBox>

#include <map>

namespace kelvane {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitCouldNotStart = 2;

std::map<int, HiddenOperationHandler>& hiddenOperationHandlers()
{
    // Built on first use, so a handler can be registered at any point of the start-up without
    // depending on the order of static initialisation.
    static std::map<int, HiddenOperationHandler> handlers;
    return handlers;
}

void showMessageBox(const QString& message)
{
    QString text = message;
    // Turns each CR LF pair into a single LF, Qt's own line break; a lone LF stays as it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationDisplayName(), text);
}

} // namespace

void InstallGuiHooks()
{
    InstallErrorDialogHook();
    InstallLoginPromptHook();
    SetAskYesNoHook(&AskYesNoBox);
    SetShowMessageHook(&showMessageBox);
    InstallProgressDisplayFactory();
    InstallConnectConfigSteps();
    InstallCopyMappingSteps();
}

void AddGuiRegistrations(TStartUp& startUp)
{
    startUp.AddRegistration({QStringLiteral("windows"), TStartUpStage::Hooks, &InstallGuiHooks});
}

void SetHiddenOperationHandler(int operation, HiddenOperationHandler handler)
{
    // A second call for the same operation replaces the first handler; an empty function counts as
    // no handler in RunGuiApplication.
    hiddenOperationHandlers()[operation] = std::move(handler);
}

int RunGuiApplication(QApplication& app, TStartUp&)
{
    InstallGuiHooks();
    TMainForm form;
    const int operation = GlobalRunParam().Operation;
    if (operation == int(TOperation::ShowError) || operation == int(TOperation::Config)
        || operation == int(TOperation::CmdCreater)) {
        const auto found = hiddenOperationHandlers().find(operation);
        if (found == hiddenOperationHandlers().end() || !found->second) {
            showMessageBox(QStringLiteral("The operation \"%1\" cannot be started: its window is "
                                          "not available.")
                               .arg(OperationName(operation)));
            return kExitCouldNotStart;
        }
        try {
            found->second(form);
        } catch (const std::exception& error) {
            // EKelvaneError carries its text as a QString; for other exceptions what() is read as
            // UTF-8. After the message the exit code is still 0, since 2 is kept for a missing
            // handler.
            const auto* kelvaneError = dynamic_cast<const EKelvaneError*>(&error);
            showMessageBox(kelvaneError ? kelvaneError->message() : QString::fromUtf8(error.what()));
        }
        return kExitSuccess;
    }
    form.show();
    app.exec();
    return kExitSuccess;
}

} // namespace kelvane
