/*
 * Exercises language-dependent text lookup from registration to the finished message. Stores
 * filled from sectioned text are registered under a module name and a language, and a lookup by
 * module, section and key is answered from the language currently set. Most groups use a manager
 * of their own, but the shared lookups go through one common manager, which has to be reset around
 * each test. The message, question and error hooks are global as well, so whoever installs one
 * clears it again. Further groups cover language listeners, placeholder formatting and modules
 * built from folders of text files.
 */
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace kelvane;

namespace {

// Records what the manager shows through the message hook while a test runs.
class MessageRecorder {
public:
    MessageRecorder()
    {
        // The hook captures this recorder's address, so the recorder must stay where it is for as
        // long as the hook is installed.
        SetShowMessageHook([this](const QString& message) { messages.push_back(message); });
    }
    // Clearing the hook keeps later messages from reaching a destroyed recorder. It does not bring
    // back an earlier hook, so two recorders must not overlap.
    ~MessageRecorder() { SetShowMessageHook({}); }
    std::vector<QString> messages;
};

// A catalogue store in the sectioned text form, as the embedded files hold it.
void FillStore(TQxStringsComponet& store, const char* sectionedText)
{
    store.LoadFromSectionedText(QString::fromUtf8(sectionedText));
}

// A doubled backslash leaves the characters \r\n in the text for the lookup to replace, while a
// single \n ends a catalogue line. The second 5001 line, the unclosed quote in 5000 and the empty
// text of 0 are deliberate inputs that the lookup tests depend on.
const char* const kMainCatalogue =
    "[string resource]\n"
    "100=Warning\n"
    "1002=Invalid fields:\\r\\n%s\n"
    "5001=NOT NULL constraint on field \"%s.%s\" removed\n"
    "5001=second line of 5001\n"
    "[common error]\n"
    "5000=Table metadata not found,table name is \"%s\n"
    "[ErrorDataType]\n"
    "4=Create table error\n"
    "[errorstate]\n"
    "0=\n"
    "1=Reexecuted\n"
    "[DataTypeName]\n"
    "rftString=String\n"
    "[fileext]\n"
    "errinfo=Error info file(%s)\n"
    "dump=Data dump file(*%s)\n"
    "config=Configuration file(*%s)\n"
    "all=All file(*.*)\n";

class ManagerTest : public testing::Test {
protected:
    // Each test gets a freshly filled store but has to register it itself. The manager hands back
    // this very address, so the store has to outlive the lookups made through it.
    ManagerTest() : store(QStringLiteral("Res_EN"))
    {
        FillStore(store, "[Sec]\n"
                         "Escaped=line one\\r\\nline two\\r\\n\n"
                         "Twice=first\n"
                         "twice=second\n"
                         "Plain=plain\n");
    }
    TStringResourceManager manager;
    TQxStringsComponet store;
};

TEST_F(ManagerTest, StartsInChineseAndLooksUpOnlyTheCurrentLanguage)
{
    manager.RegisterModule(QStringLiteral("Res"), &store, QStringLiteral("EN"));
    EXPECT_EQ(manager.GetLanguage(), QStringLiteral("CN"));
    // The store is registered for EN only and the manager starts in CN, so nothing is found: a
    // lookup does not fall back to another language.
    EXPECT_EQ(manager.GetSection(QStringLiteral("Res"), QStringLiteral("Sec")), nullptr);
    EXPECT_EQ(manager.GetText(QStringLiteral("Res"), QStringLiteral("Sec"), QStringLiteral("Plain")),
              QString());

    manager.SetLanguage(QStringLiteral("EN"));
    EXPECT_EQ(manager.GetText(QStringLiteral("res"), QStringLiteral("SEC"), QStringLiteral("plain")),
              QStringLiteral("plain"));
    // Modules are filed under name, dot and language, and the whole key is compared without regard
    // to case.
    EXPECT_EQ(manager.FindModule(QStringLiteral("RES.en")), &store);
}

TEST_F(ManagerTest, GetTextReplacesEscapesAndSectionTextKeepsThem)
{
    manager.RegisterModule(QStringLiteral("Res"), &store, QStringLiteral("EN"));
    manager.SetLanguage(QStringLiteral("EN"));
    EXPECT_EQ(manager.GetText(QStringLiteral("Res"), QStringLiteral("Sec"), QStringLiteral("Escaped")),
              QStringLiteral("line one\r\nline two\r\n"));
    // Here the escapes stay as four typed characters, and real line breaks appear only between the
    // lines. GetText is the call that turns the escapes into breaks.
    EXPECT_EQ(manager.GetSectionText(QStringLiteral("Res"), QStringLiteral("Sec")),
              QStringLiteral("Escaped=line one\\r\\nline two\\r\\n\r\n"
                             "Twice=first\r\ntwice=second\r\nPlain=plain\r\n"));
    // The first of two lines with the same key (ignoring case) wins.
    EXPECT_EQ(manager.GetText(QStringLiteral("Res"), QStringLiteral("Sec"), QStringLiteral("TWICE")),
              QStringLiteral("first"));
}

// A miss at each of the three levels gives a null section or an empty text, never an error. A
// caller thus cannot tell a missing key from one whose text is empty.
TEST_F(ManagerTest, MissingModuleSectionOrKeyGivesEmptyText)
{
    manager.RegisterModule(QStringLiteral("Res"), &store, QStringLiteral("EN"));
    manager.SetLanguage(QStringLiteral("EN"));
    EXPECT_EQ(manager.GetSection(QStringLiteral("Other"), QStringLiteral("Sec")), nullptr);
    EXPECT_EQ(manager.GetSection(QStringLiteral("Res"), QStringLiteral("Nope")), nullptr);
    EXPECT_TRUE(manager.GetText(QStringLiteral("Other"), QStringLiteral("Sec"), QStringLiteral("Plain")).isEmpty());
    EXPECT_TRUE(manager.GetText(QStringLiteral("Res"), QStringLiteral("Nope"), QStringLiteral("Plain")).isEmpty());
    EXPECT_TRUE(manager.GetText(QStringLiteral("Res"), QStringLiteral("Sec"), QStringLiteral("Nope")).isEmpty());
    EXPECT_TRUE(manager.GetSectionText(QStringLiteral("Res"), QStringLiteral("Nope")).isEmpty());
}

TEST_F(ManagerTest, DuplicateRegistrationShowsTheMessageOnceAndKeepsTheFirst)
{
    MessageRecorder recorder;
    // Both stores carry the same name of their own. What makes the second a duplicate is the
    // module name and language passed to RegisterModule, where "en" equals "EN".
    TQxStringsComponet second(QStringLiteral("MainDataResource_EN"));
    TQxStringsComponet first(QStringLiteral("MainDataResource_EN"));
    manager.RegisterModule(QStringLiteral("MainDataResource"), &first, QStringLiteral("EN"));
    manager.RegisterModule(QStringLiteral("MainDataResource"), &second, QStringLiteral("en"));
    ASSERT_EQ(recorder.messages.size(), 1u);
    // The message names the module without its language, although the language is part of the
    // comparison.
    EXPECT_EQ(recorder.messages[0],
              QStringLiteral("ResourceModule Name duplication name=\"MainDataResource\""));
    EXPECT_EQ(manager.FindModule(QStringLiteral("MainDataResource.EN")), &first);
    // The same module in another language is no duplicate.
    manager.RegisterModule(QStringLiteral("MainDataResource"), &second, QStringLiteral("CN"));
    EXPECT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(manager.FindModule(QStringLiteral("MainDataResource.CN")), &second);
}

TEST_F(ManagerTest, IncompleteRegistrationsAreIgnoredSilently)
{
    MessageRecorder recorder;
    manager.RegisterModule(QStringLiteral("Res"), nullptr, QStringLiteral("EN"));
    manager.RegisterModule(QString(), &store, QStringLiteral("EN"));
    manager.RegisterModule(QStringLiteral("Res"), &store, QString());
    // These are the keys the three rejected calls would have formed: "Res.EN" from the null store,
    // ".EN" from the empty name and "Res." from the empty language.
    EXPECT_EQ(manager.FindModule(QStringLiteral("Res.EN")), nullptr);
    EXPECT_EQ(manager.FindModule(QStringLiteral(".EN")), nullptr);
    EXPECT_EQ(manager.FindModule(QStringLiteral("Res.")), nullptr);
    // Registering it properly afterwards is no duplicate.
    manager.RegisterModule(QStringLiteral("Res"), &store, QStringLiteral("EN"));
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(manager.FindModule(QStringLiteral("Res.EN")), &store);
}

TEST(RegisterModulesTest, SplitsStoreNamesAndSkipsUnknownLanguages)
{
    MessageRecorder recorder;
    TStoreModule module(QStringLiteral("ResourceENDataModule"));
    // The returned reference is compared by address after six more stores have been added, so a
    // growing module must not move the stores it already holds.
    TQxStringsComponet& en = module.AddStore(QStringLiteral("Res_EN"));
    // From here on come names that do not split into a module name, an underscore and a known
    // language: "Res_E" has too short a language, "Res_DE" an unknown one, "_EN" no module name
    // and "ResEN" no underscore. "Other_cn" is accepted because case does not matter.
    module.AddStore(QStringLiteral("Res_E"));
    module.AddStore(QStringLiteral("Res_DE"));
    TQxStringsComponet& cn = module.AddStore(QStringLiteral("Other_cn"));
    module.AddStore(QStringLiteral("_EN"));
    module.AddStore(QStringLiteral("ResEN"));
    TQxStringsComponet& duplicate = module.AddStore(QStringLiteral("Res_EN"));

    TStringResourceManager manager;
    manager.RegisterModules(module);
    EXPECT_EQ(manager.FindModule(QStringLiteral("Res.EN")), &en);
    EXPECT_NE(manager.FindModule(QStringLiteral("Res.EN")), &duplicate);
    EXPECT_EQ(manager.FindModule(QStringLiteral("Other.CN")), &cn);
    EXPECT_EQ(manager.FindModule(QStringLiteral("Res.DE")), nullptr);
    // These are keys that a split at the wrong place could leave behind, such as "Res.E" from
    // "Res_E" or ".EN" from "_EN".
    for (const char* key : {"Res.E", "Re.s_E", "Res_.E", ".EN", "R.EN", "Res_E.", "ResEN."})
        EXPECT_EQ(manager.FindModule(QString::fromLatin1(key)), nullptr) << key;
    // The second Res_EN store is the only duplicate.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0], QStringLiteral("ResourceModule Name duplication name=\"Res\""));
}

// ------------------------------------------------------------ listeners

class ListenerTest : public testing::Test {
protected:
    // Both windows register under this one number, so only the owner address tells their listeners
    // apart.
    static constexpr quint64 kWindowHandler = 7;
    TStringResourceManager manager;
    std::vector<int> calls;
    int firstWindow = 1;
    int secondWindow = 2;
    // The address of the int serves as the owner and its value is what gets recorded. The handler
    // keeps a reference to it, so pass a fixture member and not a temporary.
    void Listen(quint64 handlerId, const int& window)
    {
        manager.AddLanguageListener(handlerId, &window, [this, &window] { calls.push_back(window); });
    }
};

TEST_F(ListenerTest, ListenersRunInOrderOnlyWhenTheLanguageChanges)
{
    // This change happens before anyone listens, so it leaves no entry in calls.
    manager.SetLanguage(QStringLiteral("EN"));
    Listen(kWindowHandler, firstWindow);
    Listen(kWindowHandler, secondWindow);
    // "en" equals the current "EN" apart from case, so it is no change: nobody is notified and the
    // stored spelling stays "EN".
    manager.SetLanguage(QStringLiteral("en"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(manager.GetLanguage(), QStringLiteral("EN"));

    manager.SetLanguage(QStringLiteral("CN"));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(manager.GetLanguage(), QStringLiteral("CN"));
}

// Removal needs both the handler number and the owner to match. A pair that does not match, or was
// removed already, changes nothing.
TEST_F(ListenerTest, RemovingTheSecondWindowKeepsTheFirst)
{
    Listen(kWindowHandler, firstWindow);
    Listen(kWindowHandler, secondWindow);
    manager.RemoveLanguageListener(kWindowHandler + 1, &secondWindow); // other handler
    EXPECT_EQ(manager.ListenerCount(), 2);
    manager.RemoveLanguageListener(kWindowHandler, &secondWindow);
    manager.RemoveLanguageListener(kWindowHandler, &secondWindow); // no longer there
    EXPECT_EQ(manager.ListenerCount(), 1);
    manager.SetLanguage(QStringLiteral("EN"));
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

// An empty handler would leave nothing to call at the next language change, so it must not enter
// the list.
TEST_F(ListenerTest, EmptyHandlerIsIgnored)
{
    manager.AddLanguageListener(kWindowHandler, &firstWindow, LanguageHandler());
    EXPECT_EQ(manager.ListenerCount(), 0);
}

TEST_F(ListenerTest, ListenerRemovedDuringNotificationIsNotCalled)
{
    // The first window closes the second one when the language changes.
    manager.AddLanguageListener(kWindowHandler, &firstWindow, [this] {
        calls.push_back(firstWindow);
        // The handler removes its own entry while it is running and still uses its captured
        // pointer on the next line. The manager must therefore keep the running handler alive
        // until it returns.
        manager.RemoveLanguageListener(kWindowHandler, &firstWindow);
        manager.RemoveLanguageListener(kWindowHandler, &secondWindow);
    });
    // Registered after the first window, so its turn would still be to come when the first handler
    // removes it. The walk over the listeners has to notice that removal.
    Listen(kWindowHandler, secondWindow);
    manager.SetLanguage(QStringLiteral("EN"));
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_EQ(manager.ListenerCount(), 0);
}

// ------------------------------------------------------------ shared lookups

// The shared lookups go through the one manager; each test registers its own catalogue
// and leaves the manager as it found its language.
class SharedLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The language is read before anything is changed, so that TearDown can put it back.
        savedLanguage = StringResourceManager().GetLanguage();
        // Every test registers its catalogue under the same name and language. Without the reset
        // an earlier registration would win and the new one would be reported as a duplicate.
        StringResourceManager().Reset();
        FillStore(catalogue, kMainCatalogue);
        StringResourceManager().RegisterModule(kMainDataResource, &catalogue, QStringLiteral("EN"));
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the manager lets go of the
        // catalogue while it still exists.
        StringResourceManager().Reset();
        StringResourceManager().SetLanguage(savedLanguage);
        // Test hooks may capture local variables by reference, and those are gone once the test
        // body ends, so all four hooks are emptied here.
        SetAskYesNoHook({});
        SetShowErrorDialogHook({});
        SetCommonErrorTextHook({});
        SetErrorTypeTextHook({});
    }
    QString savedLanguage;
    TQxStringsComponet catalogue{QStringLiteral("MainDataResource_EN")};
};

TEST_F(SharedLookupTest, CataloguesByNumber)
{
    EXPECT_EQ(StringResourceText(100), QStringLiteral("Warning"));
    EXPECT_EQ(StringResourceText(1002), QStringLiteral("Invalid fields:\r\n%s"));
    EXPECT_EQ(FormatStringResource(1002, {QStringLiteral("F1")}), QStringLiteral("Invalid fields:\r\nF1"));
    // Of the two 5001 lines the first one supplies the pattern, and the arguments fill its
    // placeholders from left to right.
    EXPECT_EQ(FormatStringResource(5001, {QStringLiteral("T"), QStringLiteral("F")}),
              QStringLiteral("NOT NULL constraint on field \"T.F\" removed"));
    EXPECT_EQ(CommonErrorText(5000), QStringLiteral("Table metadata not found,table name is \"%s"));
    EXPECT_EQ(ErrorTypeText(4), QStringLiteral("Create table error"));
    // Entry 0 exists with an empty text and 99999 does not exist, yet both give an empty string.
    EXPECT_EQ(ErrorStateText(0), QString());
    EXPECT_EQ(ErrorStateText(1), QStringLiteral("Reexecuted"));
    EXPECT_EQ(DataTypeText(QStringLiteral("rftString")), QStringLiteral("String"));
    EXPECT_EQ(StringResourceText(99999), QString());
}

TEST_F(SharedLookupTest, FileFilterAddsTheStarOnlyForExtensions)
{
    // An argument that starts with a dot is an extension and gets a star in the pattern part:
    // ".VTcfg" becomes "*.VTcfg". A full name such as "error.errinfo" is used as it stands. The
    // star in the label comes from the catalogue text itself, and the "all" entry is always added
    // last.
    EXPECT_EQ(FileFilter(QStringLiteral("config"), QStringLiteral(".VTcfg")),
              QStringLiteral("Configuration file(*.VTcfg)|*.VTcfg|All file(*.*)|*.*"));
    EXPECT_EQ(FileFilter(QStringLiteral("errinfo"), QStringLiteral("error.errinfo")),
              QStringLiteral("Error info file(error.errinfo)|error.errinfo|All file(*.*)|*.*"));
    EXPECT_EQ(FileFilter(QStringLiteral("dump"), QStringLiteral(".VTdump")),
              QStringLiteral("Data dump file(*.VTdump)|*.VTdump|All file(*.*)|*.*"));
}

TEST_F(SharedLookupTest, WithoutHooksQuestionsAnswerNoAndTextsComeFromTheCatalogue)
{
    // With nobody to ask, the answer is no, so code that asks for consent does not go ahead on its
    // own.
    EXPECT_FALSE(AskYesNo(QStringLiteral("Continue?")));
    EXPECT_FALSE(ShowErrorDialog(QStringLiteral("m"), QStringLiteral("d")));
    EXPECT_FALSE(HasCommonErrorTextHook());
    // Without a hook the hooked lookups fall back to the catalogue, so callers need not check for
    // one first.
    EXPECT_EQ(HookedCommonErrorText(5000), CommonErrorText(5000));
    EXPECT_EQ(HookedErrorTypeText(4), QStringLiteral("Create table error"));
    ShowMessage(QStringLiteral("nobody listens")); // no hook: nothing happens
}

TEST_F(SharedLookupTest, HooksReceiveTheirArguments)
{
    QString askedMessage;
    QString askedCaption;
    SetAskYesNoHook([&](const QString& message, const QString& caption) {
        askedMessage = message;
        askedCaption = caption;
        return true;
    });
    EXPECT_TRUE(AskYesNo(QStringLiteral("Continue?")));
    EXPECT_EQ(askedMessage, QStringLiteral("Continue?"));
    // No caption was passed, so this is the default one, and it reads the same as entry 100 of the
    // catalogue.
    EXPECT_EQ(askedCaption, QStringLiteral("Warning"));

    QString shownDetail;
    SetShowErrorDialogHook([&](const QString&, const QString& detail) {
        shownDetail = detail;
        return true;
    });
    EXPECT_TRUE(ShowErrorDialog(QStringLiteral("m"), QStringLiteral("ORA-01400")));
    EXPECT_EQ(shownDetail, QStringLiteral("ORA-01400"));

    SetCommonErrorTextHook([](int number) { return QStringLiteral("hooked %1").arg(number); });
    SetErrorTypeTextHook([](int number) { return QStringLiteral("kind %1").arg(number); });
    EXPECT_TRUE(HasCommonErrorTextHook());
    // The catalogue has no entry 1000, so this text can only come from the hook. Number 4 does
    // have an entry, which shows that the hook takes precedence over it.
    EXPECT_EQ(HookedCommonErrorText(1000), QStringLiteral("hooked 1000"));
    EXPECT_EQ(HookedErrorTypeText(4), QStringLiteral("kind 4"));
}

TEST(LanguageFontTest, FontPerLanguage)
{
    TLanguageFont font;
    ASSERT_TRUE(LanguageFont(QStringLiteral("cn"), font));
    EXPECT_EQ(font.Name, QString::fromUtf8("\xE5\xAE\x8B\xE4\xBD\x93")); // 宋体
    EXPECT_EQ(font.Height, -12);
    EXPECT_EQ(font.Size, 9);
    ASSERT_TRUE(LanguageFont(QStringLiteral("EN"), font));
    EXPECT_EQ(font.Name, QStringLiteral("Tahoma"));
    EXPECT_EQ(font.Height, -11);
    EXPECT_EQ(font.Size, 8);
    // An unknown language returns false and leaves the font as the previous call filled it, so the
    // result must be checked before the font is used.
    EXPECT_FALSE(LanguageFont(QStringLiteral("DE"), font));
    EXPECT_EQ(font.Name, QStringLiteral("Tahoma")); // unchanged
}

TEST(TextEscapesTest, OnlyTheFourCharacterSequenceIsReplaced)
{
    // Only the complete sequence of backslash, r, backslash, n becomes a line break. A lone \n or
    // \r keeps its two characters.
    EXPECT_EQ(ReplaceTextEscapes(QStringLiteral("a\\r\\nb\\nc\\r d\\r\\n")),
              QStringLiteral("a\r\nb\\nc\\r d\r\n"));
    EXPECT_TRUE(IsKnownLanguage(QStringLiteral("en")));
    EXPECT_TRUE(IsKnownLanguage(QStringLiteral("Cn")));
    EXPECT_FALSE(IsKnownLanguage(QStringLiteral("DE")));
    EXPECT_FALSE(IsKnownLanguage(QString()));
}

// ------------------------------------------------------------ FormatText

struct FormatCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
    // A placeholder is a percent sign, then optionally an index with a colon, a minus for left
    // alignment, a width and a precision after a dot, and last the type letter in either case. A
    // star takes the width or precision from the arguments.
    const char* pattern;
    // Values are passed as text and the type letter decides how they are read. Too few arguments
    // leave the place empty, and text that is no number passes through %d unchanged.
    QStringList arguments;
    const char* expected;
};

// Precision is applied before width: "%6.3d" turns 7 into 007 and then pads it to six characters.
// An index also moves the position for what follows, so in "%1:s %0:s %s" the last placeholder
// takes argument 1 again. Negative hex values use 32 bits where they fit and 64 otherwise: -1
// gives FFFFFFFF, -4294967297 gives FFFFFFFEFFFFFFFF. An unknown type is copied as written and
// uses up no argument.
const FormatCase kFormatCases[] = {
    {"PlainText", "no placeholder", {}, "no placeholder"},
    {"Strings", "Table \"%s\" is duplication", {"T1"}, "Table \"T1\" is duplication"},
    {"PercentSign", "100%% done", {}, "100% done"},
    {"UnclosedQuoteOfCatalogue", "table name is \"%s", {"T1"}, "table name is \"T1"},
    {"MissingArgumentLeavesPlaceEmpty", "%s<>%s.", {"a"}, "a<>."},
    {"NoArgumentsAtAll", "[%s][%d]", {}, "[][]"},
    {"Decimal", "read version=%d", {"3"}, "read version=3"},
    {"NegativeDecimal", "%d", {"-42"}, "-42"},
    {"DecimalWidth", "[%5d]", {"42"}, "[   42]"},
    {"DecimalLeftAligned", "[%-5d]", {"42"}, "[42   ]"},
    {"DecimalPrecisionPadsZeros", "%.3d", {"-5"}, "-005"},
    {"WidthAndPrecision", "[%6.3d]", {"7"}, "[   007]"},
    {"Int64Decimal", "%d", {"-9223372036854775808"}, "-9223372036854775808"},
    {"DecimalOfNonNumberKeepsText", "%d rows", {"many"}, "many rows"},
    {"DecimalTrimsBlanks", "%d", {" 12 "}, "12"},
    {"Unsigned", "%u", {"4000000000"}, "4000000000"},
    {"UnsignedOfNegativeInteger", "%u", {"-1"}, "4294967295"},
    {"HexUpperCase", "%x", {"255"}, "FF"},
    {"HexPrecision", "%.4x", {"255"}, "00FF"},
    {"HexOfNegativeInteger", "%x", {"-1"}, "FFFFFFFF"},
    {"HexOfNegativeInt64", "%x", {"-4294967297"}, "FFFFFFFEFFFFFFFF"},
    {"StringWidth", "[%5s]", {"ab"}, "[   ab]"},
    {"StringLeftAligned", "[%-4s]", {"ab"}, "[ab  ]"},
    {"StringPrecisionCuts", "%.2s", {"abc"}, "ab"},
    {"StringWiderThanWidth", "[%2s]", {"abcd"}, "[abcd]"},
    {"IndexedArguments", "%1:s %0:s %s", {"a", "b"}, "b a b"},
    {"IndexWithWidth", "[%0:-3s]", {"a"}, "[a  ]"},
    {"IndexBeyondArguments", "<%5:s>", {"a"}, "<>"},
    {"StarWidth", "[%*d]", {"4", "7"}, "[   7]"},
    {"StarPrecision", "%.*d", {"3", "7"}, "007"},
    {"UpperCaseType", "%S=%D", {"a", "1"}, "a=1"},
    {"UnknownTypeStaysAsWritten", "%q%s", {"a"}, "%qa"},
    {"TrailingPercent", "50%", {}, "50%"},
    {"CutOffPlaceholder", "x %5", {"a"}, "x %5"},
    {"Unicode", "\xE8\xA1\xA8 %s", {QString::fromUtf8("\xE5\x90\x8D")}, "\xE8\xA1\xA8 \xE5\x90\x8D"},
};

class FormatTextTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTest, Formats)
{
    const FormatCase& c = GetParam();
    // Pattern and expectation are both decoded as UTF-8, because the last row holds Chinese text
    // as raw bytes.
    EXPECT_EQ(FormatText(QString::fromUtf8(c.pattern), c.arguments), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Patterns, FormatTextTest, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ resource data modules

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion here leaves only this helper. The calling test records the failure and
    // carries on, so later checks may fail as a consequence.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // The file is not opened in text mode, so the byte order mark and the line breaks reach the
    // disk exactly as given. Closing is left to the destructor.
    file.write(bytes);
}

TEST(ResourceDataModuleTest, LoadsTheFilesOfOneLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The text starts with a byte order mark. It has to be dropped on loading, or the first header
    // would not be recognised and the lookup in "global" below would find nothing.
    WriteFile(dir.filePath("MainDataResource_EN.txt"),
              "\xEF\xBB\xBF[global]\r\nexitapp=Are you sure to exit the system?\r\n[fileext]\r\nall=All file(*.*)\r\n");
    WriteFile(dir.filePath("MainDataResource_CN.txt"), "[global]\nexitapp=x\n");
    WriteFile(dir.filePath("Other_EN.txt"), "[S]\nK=V\n");
    WriteFile(dir.filePath("notes.txt"), "[S]\nK=V\n");
    WriteFile(dir.filePath("Other_EN.dat"), "[S]\nK=V\n");

    const auto module = CreateResourceDataModule(QStringLiteral("ResourceENDataModule"),
                                                 QStringLiteral("EN"), dir.path());
    EXPECT_EQ(module->Name(), QStringLiteral("ResourceENDataModule"));
    // Two of the five files qualify: the other three have the wrong language, no language suffix
    // or the wrong extension.
    ASSERT_EQ(module->StoreCount(), 2);
    EXPECT_EQ(module->StoreAt(0).Name(), QStringLiteral("MainDataResource_EN"));
    EXPECT_EQ(module->StoreAt(1).Name(), QStringLiteral("Other_EN"));

    TStringResourceManager manager;
    manager.RegisterModules(*module);
    manager.SetLanguage(QStringLiteral("EN"));
    EXPECT_EQ(manager.GetText(kMainDataResource, QStringLiteral("global"), QStringLiteral("exitapp")),
              QStringLiteral("Are you sure to exit the system?"));
    EXPECT_EQ(manager.GetText(QStringLiteral("Other"), QStringLiteral("S"), QStringLiteral("K")),
              QStringLiteral("V"));
}

TEST(ResourceDataModuleTest, EmbeddedEnglishCataloguesRegisterTheFourModules)
{
    // Checked first, so that a build without the embedded texts fails here with a clear cause and
    // not later as a missing module.
    ASSERT_FALSE(
        QDir(kResourceTextFolder).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
    const auto module = CreateResourceENDataModule();
    TStringResourceManager manager;
    MessageRecorder recorder;
    manager.RegisterModules(*module);
    // An empty record means that no two embedded stores claim the same module name and language.
    EXPECT_TRUE(recorder.messages.empty());
    for (const QString& name : {kMainDataResource, kCopyConvertUIResource, kUniDACUIResource,
                                kUniDACDBTypeDescription}) {
        TQxStringsComponet* store = manager.FindModule(name + QStringLiteral(".EN"));
        ASSERT_NE(store, nullptr) << name.toStdString();
        // A registered but empty store would still be found by name, so its content is checked
        // separately.
        EXPECT_GT(store->SectionCount(), 0) << name.toStdString();
    }
}

} // namespace
