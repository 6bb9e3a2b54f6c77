// Program start-up: brings the foundation objects to life in their fixed order (payload
// key, log, text resource manager, global options, run-wide naming options, main data
// module, text hooks, resource data modules), runs the registrations that the upper
// layers add (convert creator, connection configurations, window hooks), and performs
// the part of main-window creation that needs no window: English as the language, its
// catalogues registered, the command line read into the global run parameters. It then
// says which action the operation asks for. TStartUp owns the resource data modules;
// the text resource manager borrows their stores until shutdown. User-interface thread.
#pragma once

#include "RunParam.h"

#include "foundation/StoreModule.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

// Where a registration runs in the start-up sequence.
enum class TStartUpStage : int {
    // After the common-error and error-type hooks: hooks of the lower layers that a
    // window or the terminal answers (the database-error dialog, the error-code hook).
    Hooks = 0,
    // After the resource data modules: the convert creator, the connection
    // configurations and then the error review hook, in the order added.
    Registrations = 1,
};

struct TStartUpRegistration {
    QString Name; // what it registers, for the message when it fails
    TStartUpStage Stage = TStartUpStage::Registrations;
    std::function<void()> Register;
};

// What the program does once start-up is complete.
enum class TStartUpAction : int {
    Wizard,               // the main window opens at the welcome step
    ErrorReview,          // operation 4: the error review path, no main window
    OptionsDialog,        // operation 6: the global options dialog, no main window
    CommandFileGenerator, // operation 7: the command-file generator, no main window
    HeadlessRun,          // /run of move, export, import or struct without a window
    NeedsDisplay,         // headless, but the operation exists only as a window
};

class TStartUp {
public:
    TStartUp();
    TStartUp(const TStartUp&) = delete;
    TStartUp& operator=(const TStartUp&) = delete;
    // Shuts down (see ShutDown) when it has not been done yet.
    ~TStartUp();

    // Registrations added before Run are run by Run at their stage, in the order added.
    void AddRegistration(TStartUpRegistration registration);

    // The module initialisations before the main window exists. A failing step raises
    // its error; a failing registration raises an EKelvaneError naming the registration.
    void Run();
    // The windowless steps of main-window creation: language "EN", the stores of its
    // resource data module registered, GlobalRunParam() reset and filled from the
    // program arguments (without the program name).
    void PrepareMainWindow(const QStringList& arguments);

    // Frees what start-up created: the catalogues are unregistered before their module
    // goes, the hooks are cleared, the log is freed and the run parameters reset.
    void ShutDown();

    bool HasRun() const { return m_hasRun; }
    const TStoreModule* ResourceENDataModule() const { return m_resourceEN.get(); }
    const TStoreModule* ResourceCNDataModule() const { return m_resourceCN.get(); }

private:
    void runStage(TStartUpStage stage);

    std::vector<TStartUpRegistration> m_registrations;
    std::unique_ptr<TStoreModule> m_resourceCN;
    std::unique_ptr<TStoreModule> m_resourceEN;
    bool m_hasRun = false;
};

// The action the run parameters ask for. Headless, only an unattended run (/run) of
// move, export, import or struct can proceed; anything else needs a window.
TStartUpAction StartUpAction(const TRunParam& runParam, bool headless);

// No window can be shown: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset.
bool NoDisplayAvailable();
// "--headless" among the arguments, or no display available.
bool IsHeadlessStart(const QStringList& arguments);

// The operation for messages: its name, "(none)" for -1, "(unknown)" for 255.
QString OperationDisplayName(int code);

} // namespace kelvane
