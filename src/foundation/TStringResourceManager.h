// The text resource manager: registers the text catalogues (one sectioned string store
// per module and language), keeps the current language, notifies language listeners
// and answers every text lookup by module, section and key. One global manager exists,
// created at start-up; lookups may come from the worker thread while the user-interface
// thread waits, registrations and language changes only from the user-interface thread.
#pragma once

#include "QxStringsComponet.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kelvane {

class TStoreModule;

struct TResourceItem {
    QString Key; // module.language, such as MainDataResource.EN
    TQxStringsComponet* Catalogue = nullptr; // borrowed: belongs to its data module
};

using LanguageHandler = std::function<void()>;

struct TResourceEventItem {
    LanguageHandler Handler;
    const void* Object = nullptr; // the listener's identity
    quint64 HandlerId = 0;        // identity of the handler (see AddLanguageListener)
};

class TStringResourceManager {
public:
    TStringResourceManager();

    void RegisterModule(const QString& moduleName, TQxStringsComponet* store,
                        const QString& language);
    void RegisterModules(const TStoreModule& dataModule);
    TQxStringsComponet* FindModule(const QString& key) const;
    const LineList* GetSection(const QString& module, const QString& section) const;
    QString GetSectionText(const QString& module, const QString& section) const;
    QString GetText(const QString& module, const QString& section, const QString& key) const;
    void SetLanguage(const QString& language);
    const QString& GetLanguage() const { return m_language; }
    // A handler is identified by (handlerId, object): two windows of one class pass the
    // same handler id with different objects. An empty handler is ignored.
    void AddLanguageListener(quint64 handlerId, const void* object, LanguageHandler handler);
    void RemoveLanguageListener(quint64 handlerId, const void* object);
    qsizetype ListenerCount() const { return qsizetype(m_listeners.size()); }
    // Drops every registration and listener (tests and shutdown).
    void Reset();

private:
    std::vector<TResourceItem> m_modules;
    std::vector<TResourceEventItem> m_listeners;
    QString m_language;
};

// The one manager of the program.
TStringResourceManager& StringResourceManager();

// "CN" and "EN", compared ignoring case.
bool IsKnownLanguage(const QString& language);
// Replaces every four-character escape backslash r backslash n by CR LF.
QString ReplaceTextEscapes(const QString& text);

// Shared lookups through the one manager.
QString GetText(const QString& module, const QString& section, const QString& key);
QString GetSectionText(const QString& module, const QString& section);
QString StringResourceText(int number);
QString DataTypeText(const QString& valueTypeName);
QString ErrorStateText(int number);
QString ErrorTypeText(int number);
QString CommonErrorText(int number);
QString FileFilter(const QString& kindKey, const QString& extensionOrFileName);

// Fills a %s / %d / %u pattern of the catalogue texts with arguments given as text, in
// order ("%%" is a percent sign). Width and precision flags are honoured for numbers.
QString FormatText(const QString& pattern, const QStringList& arguments);
QString FormatStringResource(int number, const QStringList& arguments);

// Process-wide hooks filled at start-up: the windows (or the terminal forms in headless
// runs) answer the questions; without a hook AskYesNo and ShowErrorDialog answer false,
// and the foundation falls back to code-only error messages.
using CommonErrorTextHook = std::function<QString(int number)>;
using ErrorTypeTextHook = std::function<QString(int number)>;
using AskYesNoHook = std::function<bool(const QString& message, const QString& caption)>;
using ShowErrorDialogHook = std::function<bool(const QString& message, const QString& detail)>;
using ShowMessageHook = std::function<void(const QString& message)>;

void SetCommonErrorTextHook(CommonErrorTextHook hook);
void SetErrorTypeTextHook(ErrorTypeTextHook hook);
void SetAskYesNoHook(AskYesNoHook hook);
void SetShowErrorDialogHook(ShowErrorDialogHook hook);
void SetShowMessageHook(ShowMessageHook hook);
bool HasCommonErrorTextHook();

// Through the hooks.
QString HookedCommonErrorText(int number);
QString HookedErrorTypeText(int number);
bool AskYesNo(const QString& message);
bool ShowErrorDialog(const QString& message, const QString& detail);
// A plain message box (or a line on the terminal); ignored without a hook.
void ShowMessage(const QString& message);

// Font choice per language, applied by the windows.
struct TLanguageFont {
    QString Name;
    int Height = 0;
    int Size = 0;
};
// "CN": 宋体, -12, 9; "EN": Tahoma, -11, 8; false for other languages (font unchanged).
bool LanguageFont(const QString& language, TLanguageFont& font);

// The module names of the catalogues.
inline const QString kMainDataResource = QStringLiteral("MainDataResource");
inline const QString kCopyConvertUIResource = QStringLiteral("CopyConvertUIResource");
inline const QString kUniDACUIResource = QStringLiteral("UniDAC_UIResource");
inline const QString kUniDACDBTypeDescription = QStringLiteral("UniDAC_DBTypeDescription");

} // namespace kelvane
