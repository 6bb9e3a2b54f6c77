/*
 * Answers text lookups by module, section and key in the current language and fills the %-patterns
 * found there. RegisterModules derives a module and a language from each store name; a lookup
 * joins the module with the current language, finds the store under that key and reads the section
 * from it. The free lookup functions share one process-wide manager, which keeps plain pointers to
 * the stores, so these must outlive their registration. A separate table of hooks lets other code
 * replace the error texts and supply the dialogs, and each hook has a fallback while it is unset.
 */
#include "TStringResourceManager.h"

#include "StoreModule.h"

#include <limits>

namespace kelvane {

namespace {

const QString kLanguageCN = QStringLiteral("CN");
const QString kLanguageEN = QStringLiteral("EN");

// Registration and lookup must build keys the same way, so both call this: "MainDataResource" and
// "EN" give "MainDataResource.EN".
QString ModuleKey(const QString& module, const QString& language)
{
    return module + u'.' + language;
}

// Splits a store name such as "MainDataResource_EN" into module and language: at
// least four characters with "_" as the third-last one. False for any other name.
bool SplitStoreName(const QString& storeName, QString& module, QString& language)
{
    // "MainDataResource_EN" has 19 characters: the "_" is at index 16, the first 16 form the
    // module and the last two the language. The minimum of four guarantees a module name of at
    // least one character.
    const qsizetype n = storeName.size();
    if (n < 4 || storeName.at(n - 3) != u'_')
        return false;
    module = storeName.left(n - 3);
    language = storeName.right(2);
    return true;
}

// The process-wide hooks; filled at start-up on the user-interface thread, before any
// lookup that uses them.
struct Hooks {
    CommonErrorTextHook commonErrorText;
    ErrorTypeTextHook errorTypeText;
    AskYesNoHook askYesNo;
    ShowErrorDialogHook showErrorDialog;
    ShowMessageHook showMessage;
};

// The table is built on the first call, so a setter does not depend on the order in which source
// files are initialised.
Hooks& TheHooks()
{
    static Hooks hooks;
    return hooks;
}

// ------------------------------------------------------------ FormatText

// One parsed placeholder of a pattern: %[index:][-][width][.precision]type, where
// index, width and precision may each be "*" (taken from the next argument).
struct Placeholder {
    int index = -1;      // explicit argument index, -1 for "the next one"
    bool leftAlign = false;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    QChar type;          // lower case
};

// Reads digits or "*" at `pos`. A "*" takes its value from the next argument (0 when
// that argument is missing or not a number). Answers false when neither is there.
bool ReadCount(QStringView pattern, qsizetype& pos, const QStringList& arguments,
               qsizetype& nextArgument, int& value)
{
    if (pos < pattern.size() && pattern.at(pos) == u'*') {
        ++pos;
        value = 0;
        if (nextArgument < arguments.size()) {
            bool ok = false;
            const int v = arguments.at(nextArgument).trimmed().toInt(&ok);
            if (ok)
                value = v;
        }
        // The argument counts as used even when it was missing or not a number, so the
        // placeholders after it keep their places.
        ++nextArgument;
        return true;
    }
    const qsizetype start = pos;
    qint64 v = 0;
    // isDigit also accepts digits of other scripts, for which subtracting "0" would give a wrong
    // value; the test against 128 keeps to ASCII. The result is at most 65536, so the later cast
    // to int is lossless.
    while (pos < pattern.size() && pattern.at(pos).isDigit() && pattern.at(pos).unicode() < 128) {
        // Counts beyond any sensible width are clamped rather than overflowing.
        v = std::min<qint64>(v * 10 + (pattern.at(pos).unicode() - u'0'), 1 << 16);
        ++pos;
    }
    if (pos == start)
        return false;
    value = int(v);
    return true;
}

// The unsigned form of an integer argument as a 32-bit integer when it fits one, else
// as a 64-bit one (the way an Integer and an Int64 argument are formatted).
quint64 UnsignedForm(qint64 value)
{
    // -1 becomes 4294967295, not 18446744073709551615, whereas -2147483649 no longer fits 32 bits
    // and takes the 64-bit form.
    if (value < 0 && value >= std::numeric_limits<qint32>::min())
        return quint64(quint32(qint32(value)));
    return quint64(value);
}

bool ParseUnsigned(const QString& text, quint64& value)
{
    bool ok = false;
    const qint64 signedValue = text.toLongLong(&ok);
    if (ok) {
        value = UnsignedForm(signedValue);
        return true;
    }
    // The signed attempt comes first because it accepts negatives; this second one catches
    // 9223372036854775808 up to 18446744073709551615, which overflow a signed 64-bit integer.
    value = text.toULongLong(&ok);
    return ok;
}

QString ZeroPadded(QString digits, int precision)
{
    // Precision is a minimum digit count: "7" with precision 3 gives "007", while "12345" stays
    // whole.
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), u'0'));
    return digits;
}

// Formats one argument. An argument that is not a number under %d/%u/%x is inserted
// as it is: the catalogue patterns receive texts, and a wrong argument must not cost
// the user the message.
QString FormatArgument(const Placeholder& ph, const QString& argument)
{
    // Trimming serves number parsing only; wherever the argument itself is inserted, its
    // surrounding spaces are kept.
    const QString trimmed = argument.trimmed();
    switch (ph.type.unicode()) {
    case u's':
        // For texts the precision is a maximum length instead: "%.3s" turns "abcdef" into "abc".
        return ph.precision >= 0 && ph.precision < argument.size() ? argument.left(ph.precision)
                                                                    : argument;
    case u'd': {
        bool ok = false;
        const qint64 value = trimmed.toLongLong(&ok);
        if (!ok)
            return argument;
        // The magnitude is computed unsigned because negating the lowest 64-bit value would
        // overflow. The sign is added after padding, so -5 with precision 3 gives "-005".
        const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
        const QString digits = ZeroPadded(QString::number(magnitude), ph.precision);
        return value < 0 ? u'-' + digits : digits;
    }
    case u'u':
    case u'x': {
        quint64 value = 0;
        if (!ParseUnsigned(trimmed, value))
            return argument;
        return ZeroPadded(ph.type == u'x' ? QString::number(value, 16).toUpper()
                                          : QString::number(value),
                          ph.precision);
    }
    default:
        return argument;
    }
}

} // namespace

// ------------------------------------------------------------ manager

TStringResourceManager::TStringResourceManager() : m_language(kLanguageCN) {}

void TStringResourceManager::RegisterModule(const QString& moduleName, TQxStringsComponet* store,
                                            const QString& language)
{
    if (!store || moduleName.isEmpty() || language.isEmpty())
        return;
    const QString key = ModuleKey(moduleName, language);
    // The first registration of a key wins, ignoring case; a later one is reported and dropped,
    // leaving the registered store in place.
    if (FindModule(key)) {
        ShowMessage(QStringLiteral("ResourceModule Name duplication name=\"%1\"").arg(moduleName));
        return;
    }
    m_modules.push_back(TResourceItem{key, store});
}

void TStringResourceManager::RegisterModules(const TStoreModule& dataModule)
{
    for (qsizetype i = 0; i < dataModule.StoreCount(); ++i) {
        TQxStringsComponet& store = dataModule.StoreAt(i);
        QString module;
        QString language;
        // Stores with any other name or language are passed over without a message, so a module
        // may also hold stores that are not catalogues.
        if (SplitStoreName(store.Name(), module, language) && IsKnownLanguage(language))
            RegisterModule(module, &store, language);
    }
}

TQxStringsComponet* TStringResourceManager::FindModule(const QString& key) const
{
    for (const TResourceItem& item : m_modules)
        if (item.Key.compare(key, Qt::CaseInsensitive) == 0)
            return item.Catalogue;
    return nullptr;
}

const LineList* TStringResourceManager::GetSection(const QString& module,
                                                   const QString& section) const
{
    // Only the current language is tried; there is no fallback to another one when its store is
    // not registered. The result points into the store and is not the caller's to delete.
    const TQxStringsComponet* store = FindModule(ModuleKey(module, m_language));
    return store ? store->FindSection(section) : nullptr;
}

QString TStringResourceManager::GetSectionText(const QString& module, const QString& section) const
{
    const LineList* lines = GetSection(module, section);
    // Unlike GetText, this leaves the backslash escapes of the lines as they are.
    return lines ? lines->text() : QString();
}

QString TStringResourceManager::GetText(const QString& module, const QString& section,
                                        const QString& key) const
{
    const LineList* lines = GetSection(module, section);
    return lines ? ReplaceTextEscapes(lines->value(key)) : QString();
}

void TStringResourceManager::SetLanguage(const QString& language)
{
    if (language.compare(m_language, Qt::CaseInsensitive) == 0)
        return;
    // The language changes before any handler runs, so texts fetched inside a handler are already
    // in the new language.
    m_language = language;
    // A listener may add or remove listeners (a window closing another one). Each entry
    // of the list as it was is called only while it is still registered, through a copy
    // of its handler so that removing itself does not destroy the running function.
    std::vector<std::pair<quint64, const void*>> snapshot;
    snapshot.reserve(m_listeners.size());
    for (const TResourceEventItem& item : m_listeners)
        snapshot.emplace_back(item.HandlerId, item.Object);
    for (const auto& [handlerId, object] : snapshot) {
        LanguageHandler handler;
        // The search starts afresh for each snapshot entry, because an earlier handler may have
        // changed the list and invalidated references into it. If the listener is gone, handler
        // stays empty and the call is skipped.
        for (const TResourceEventItem& item : m_listeners)
            if (item.HandlerId == handlerId && item.Object == object) {
                handler = item.Handler;
                break;
            }
        if (handler)
            handler();
    }
}

void TStringResourceManager::AddLanguageListener(quint64 handlerId, const void* object,
                                                 LanguageHandler handler)
{
    if (!handler)
        return;
    // Duplicates are not checked: a pair added twice is stored twice and takes two removals.
    m_listeners.push_back(TResourceEventItem{std::move(handler), object, handlerId});
}

void TStringResourceManager::RemoveLanguageListener(quint64 handlerId, const void* object)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
        if (it->HandlerId == handlerId && it->Object == object) {
            // Erasing invalidates the iterator, so the loop must end here.
            m_listeners.erase(it);
            return;
        }
}

// The stores themselves are not deleted, since they are only borrowed, and the current language is
// kept.
void TStringResourceManager::Reset()
{
    m_modules.clear();
    m_listeners.clear();
}

TStringResourceManager& StringResourceManager()
{
    static TStringResourceManager manager;
    return manager;
}

// RegisterModules filters by this test, so stores of a further language stay unregistered until
// its code is accepted here.
bool IsKnownLanguage(const QString& language)
{
    return language.compare(kLanguageCN, Qt::CaseInsensitive) == 0
        || language.compare(kLanguageEN, Qt::CaseInsensitive) == 0;
}

QString ReplaceTextEscapes(const QString& text)
{
    QString out = text;
    // A catalogue value sits on one line, so a break inside it has to be written as an escape.
    // Only the full four-character sequence is replaced; a single backslash n stays as written.
    out.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
    return out;
}

// ------------------------------------------------------------ shared lookups

QString GetText(const QString& module, const QString& section, const QString& key)
{
    return StringResourceManager().GetText(module, section, key);
}

QString GetSectionText(const QString& module, const QString& section)
{
    return StringResourceManager().GetSectionText(module, section);
}

QString StringResourceText(int number)
{
    // Numbered texts use the decimal number as their key, so 100 reads the line "100=...".
    return GetText(kMainDataResource, QStringLiteral("string resource"), QString::number(number));
}

QString DataTypeText(const QString& valueTypeName)
{
    return GetText(kMainDataResource, QStringLiteral("DataTypeName"), valueTypeName);
}

QString ErrorStateText(int number)
{
    return GetText(kMainDataResource, QStringLiteral("errorstate"), QString::number(number));
}

QString ErrorTypeText(int number)
{
    return GetText(kMainDataResource, QStringLiteral("ErrorDataType"), QString::number(number));
}

QString CommonErrorText(int number)
{
    return GetText(kMainDataResource, QStringLiteral("common error"), QString::number(number));
}

QString FileFilter(const QString& kindKey, const QString& extensionOrFileName)
{
    const QString section = QStringLiteral("fileext");
    const QString description =
        FormatText(GetText(kMainDataResource, section, kindKey), {extensionOrFileName});
    // An extension becomes a wildcard pattern; a file name is the pattern itself.
    const QString pattern = extensionOrFileName.startsWith(u'.')
        ? u'*' + extensionOrFileName
        : extensionOrFileName;
    const QString all = GetText(kMainDataResource, section, QStringLiteral("all"));
    // With ".txt" the second part is "*.txt", while "data.ini" would stay unchanged. Passing all
    // four texts in one arg call matters: chained calls would also replace a "%1" that happens to
    // occur inside the description.
    return QStringLiteral("%1|%2|%3|%4").arg(description, pattern, all, QStringLiteral("*.*"));
}

QString FormatText(const QString& pattern, const QStringList& arguments)
{
    const QStringView p(pattern);
    QString out;
    out.reserve(pattern.size() + 32);
    // Index of the argument the next placeholder or "*" takes; it may run past the end of the
    // list, which the uses below check.
    qsizetype nextArgument = 0;
    qsizetype i = 0;
    while (i < p.size()) {
        const QChar c = p.at(i);
        if (c != u'%') {
            out.append(c);
            ++i;
            continue;
        }
        if (i + 1 < p.size() && p.at(i + 1) == u'%') {
            out.append(u'%');
            i += 2;
            continue;
        }
        const qsizetype start = i;
        qsizetype pos = i + 1;
        Placeholder ph;
        int count = 0;
        // The first number is ambiguous until the next character is seen: in "%1:-8s" the 1 is a
        // zero-based argument index, followed by left alignment and width 8, whereas in "%5d" the
        // 5 is already the width.
        const bool hasCount = ReadCount(p, pos, arguments, nextArgument, count);
        if (hasCount && pos < p.size() && p.at(pos) == u':') {
            ph.index = count;
            ++pos;
            if (pos < p.size() && p.at(pos) == u'-') {
                ph.leftAlign = true;
                ++pos;
            }
            if (ReadCount(p, pos, arguments, nextArgument, count))
                ph.width = count;
        } else if (hasCount) {
            ph.width = count;
        } else {
            if (pos < p.size() && p.at(pos) == u'-') {
                ph.leftAlign = true;
                ++pos;
            }
            if (ReadCount(p, pos, arguments, nextArgument, count))
                ph.width = count;
        }
        if (pos < p.size() && p.at(pos) == u'.') {
            ++pos;
            // A dot without a number means precision 0, so "%.s" inserts nothing.
            ph.precision = ReadCount(p, pos, arguments, nextArgument, count) ? count : 0;
        }
        if (pos >= p.size()) {
            // A placeholder cut off by the end of the pattern stays as written.
            out.append(p.mid(start));
            break;
        }
        ph.type = p.at(pos).toLower();
        ++pos;
        // An unknown type is copied unchanged, "%5q" staying "%5q", and uses up no argument beyond
        // those read for a "*".
        if (ph.type != u's' && ph.type != u'd' && ph.type != u'u' && ph.type != u'x') {
            out.append(p.mid(start, pos - start));
            i = pos;
            continue;
        }
        const qsizetype argumentIndex = ph.index >= 0 ? ph.index : nextArgument;
        // An explicit index also moves the sequence: "%1:s %s" with a, b, c gives "b c".
        nextArgument = argumentIndex + 1;
        // The position must advance before the check below, or its continue would parse the same
        // placeholder forever.
        i = pos;
        if (argumentIndex >= arguments.size())
            continue; // a missing argument leaves its place empty
        QString text = FormatArgument(ph, arguments.at(argumentIndex));
        // Width is a minimum and does not cut: "%5d" with 42 gives three spaces and "42", "%-5d"
        // puts the spaces behind.
        if (ph.width > text.size()) {
            const QString fill(ph.width - text.size(), u' ');
            text = ph.leftAlign ? text + fill : fill + text;
        }
        out.append(text);
    }
    return out;
}

QString FormatStringResource(int number, const QStringList& arguments)
{
    // Escapes are resolved in the pattern before the arguments go in, so a backslash sequence
    // inside an argument is left alone.
    return FormatText(StringResourceText(number), arguments);
}

// ------------------------------------------------------------ hooks

void SetCommonErrorTextHook(CommonErrorTextHook hook)
{
    // Each setter replaces the earlier hook; passing an empty function brings back the behaviour
    // without one.
    TheHooks().commonErrorText = std::move(hook);
}

void SetErrorTypeTextHook(ErrorTypeTextHook hook)
{
    TheHooks().errorTypeText = std::move(hook);
}

void SetAskYesNoHook(AskYesNoHook hook)
{
    TheHooks().askYesNo = std::move(hook);
}

void SetShowErrorDialogHook(ShowErrorDialogHook hook)
{
    TheHooks().showErrorDialog = std::move(hook);
}

void SetShowMessageHook(ShowMessageHook hook)
{
    TheHooks().showMessage = std::move(hook);
}

bool HasCommonErrorTextHook()
{
    return bool(TheHooks().commonErrorText);
}

QString HookedCommonErrorText(int number)
{
    const Hooks& hooks = TheHooks();
    // The hook may call CommonErrorText for the catalogue text, but calling this function from
    // inside it would recurse without end.
    return hooks.commonErrorText ? hooks.commonErrorText(number) : CommonErrorText(number);
}

QString HookedErrorTypeText(int number)
{
    const Hooks& hooks = TheHooks();
    return hooks.errorTypeText ? hooks.errorTypeText(number) : ErrorTypeText(number);
}

bool AskYesNo(const QString& message)
{
    const Hooks& hooks = TheHooks();
    // The caption is looked up at each question, so it follows the current language. Without a
    // hook the answer is false, so callers must treat false as "not confirmed".
    return hooks.askYesNo ? hooks.askYesNo(message, StringResourceText(100)) : false;
}

bool ShowErrorDialog(const QString& message, const QString& detail)
{
    const Hooks& hooks = TheHooks();
    return hooks.showErrorDialog ? hooks.showErrorDialog(message, detail) : false;
}

void ShowMessage(const QString& message)
{
    const Hooks& hooks = TheHooks();
    // RegisterModule reports duplicates through here, so those found before the hook is set go
    // unreported.
    if (hooks.showMessage)
        hooks.showMessage(message);
}

// ------------------------------------------------------------ fonts

bool LanguageFont(const QString& language, TLanguageFont& font)
{
    if (language.compare(kLanguageCN, Qt::CaseInsensitive) == 0) {
        // The escapes spell 宋体 and keep the name independent of the encoding in which the source
        // is read.
        font = TLanguageFont{QStringLiteral("\u5B8B\u4F53"), -12, 9};
        return true;
    }
    if (language.compare(kLanguageEN, Qt::CaseInsensitive) == 0) {
        font = TLanguageFont{QStringLiteral("Tahoma"), -11, 8};
        return true;
    }
    // The caller's font has not been touched at this point.
    return false;
}

} // namespace kelvane
