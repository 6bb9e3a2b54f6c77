/*
 * Checks how widgets take their texts from a string catalogue, and how form controls and key=value
 * settings are copied into each other. The localiser tests register a catalogue with the shared
 * string resource manager, build a tree of real widgets, call LocalizeComponent on its root and
 * read the widgets back. The settings tests do the same with FillFromSettings and
 * CollectToSettings, going through a mapping from control names to setting keys. In both groups
 * the object name links a widget to its text or value, and MarkEmbeddedFrame closes a subtree to
 * the outer call. The last tests cover small helpers that need no catalogue.
 */
#include "foundation/QxStringsComponet.h"
#include "foundation/TStringResourceManager.h"
#include "ui/ComponentLocalizer.h"
#include "ui/UIUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace kelvane;

namespace {

// Creates a widget that belongs to parent, so the returned pointer must not be deleted and is
// valid only while the parent lives. The name matters as much as the text, because the code under
// test looks up its keys by object name.
template <typename W>
W* Child(QWidget* parent, const char* name, const char* text = nullptr)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    // Kinds without setText, such as QComboBox, QGroupBox and QPlainTextEdit, compile too, but a
    // text passed for them is dropped. That is why group titles and memo texts are set separately
    // by the callers.
    if constexpr (requires { widget->setText(QString()); })
        if (text)
            widget->setText(QString::fromUtf8(text));
    return widget;
}

// Registers a catalogue "TestUI" for English with the one manager for each test, and
// leaves the manager's language as it was.
class LocalizerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The language is read before Reset, so the value restored later is the one from before
        // the test, whatever Reset does to it.
        savedLanguage = StringResourceManager().GetLanguage();
        StringResourceManager().Reset();
        // A plain key holds the text and the same key with ".Hint" holds the tooltip. The doubled
        // backslashes put a literal \r\n escape into the catalogue, which has to come out as a
        // line break in the widget. The "must not reach" entries are deliberate traps: the key
        // exists, so a control that is wrongly localised shows that text instead of staying as it
        // was.
        catalogue.LoadFromSectionedText(QStringLiteral(
            "[TestForm]\n"
            "Caption=Test window\n"
            "Label_Title=First line\\r\\nsecond line\n"
            "Label_Title.Hint=Title hint\n"
            "Button_OK=OK\n"
            "Button_OK.Hint=  \n"
            "Tool_Help=ignored text\n"
            "Tool_Help.Hint=Open the help page\n"
            "Edit_Name=must not reach the edit\n"
            "ComboBox_Kind=must not reach the combo\n"
            "CheckBox_Drop=Drop table\n"
            "RadioButton_Local=Local\n"
            "GroupBox_Server=Server\n"
            "Memo_Info=Info\\r\\ntext\n"
            "Label_Nested=Nested label\n"
            "Label_InFrame=must not reach an embedded frame\n"
            "Label_Picture=must not replace the picture\n"
            "Tab_General=General\n"
            "[TestFrame]\n"
            "Caption=Frame caption\n"
            "Label_Title=Frame title\n"
            "[NoCaption]\n"
            "Caption= \n"
            "Label_Title=x\n"));
        // The manager gets the address of a fixture member, so the registration must be gone
        // before the fixture is destroyed. TearDown sees to that with its Reset.
        StringResourceManager().RegisterModule(QStringLiteral("TestUI"), &catalogue,
                                               QStringLiteral("EN"));
        StringResourceManager().SetLanguage(QStringLiteral("EN"));
    }
    void TearDown() override
    {
        StringResourceManager().Reset();
        // Restored after Reset, so that Reset cannot undo it.
        StringResourceManager().SetLanguage(savedLanguage);
    }
    QString savedLanguage;
    TQxStringsComponet catalogue{QStringLiteral("TestUI_EN")};
};

// A window with one control of every kind, a label nested in the group box, an
// unnamed label, and an embedded frame with a label of its own.
struct TestWindow {
    TestWindow()
    {
        window->setWindowTitle(QStringLiteral("designer title"));
        title = Child<QLabel>(window.get(), "Label_Title", "old");
        missing = Child<QLabel>(window.get(), "Label_Missing", "old text");
        // Starts with a hint so that the test can tell a cleared tooltip from one that was never
        // set.
        missing->setToolTip(QStringLiteral("old hint"));
        ok = Child<QPushButton>(window.get(), "Button_OK", "old");
        ok->setToolTip(QStringLiteral("stale tooltip"));
        help = Child<QToolButton>(window.get(), "Tool_Help", "?");
        edit = Child<QLineEdit>(window.get(), "Edit_Name", "user input");
        combo = Child<QComboBox>(window.get(), "ComboBox_Kind");
        combo->addItems({QStringLiteral("MySQL"), QStringLiteral("Oracle")});
        // The second item is chosen because index 0 is what a refilled combo would select by
        // itself; a combo that was rebuilt would then show "MySQL" instead of "Oracle".
        combo->setCurrentIndex(1);
        check = Child<QCheckBox>(window.get(), "CheckBox_Drop", "old");
        radio = Child<QRadioButton>(window.get(), "RadioButton_Local", "old");
        group = Child<QGroupBox>(window.get(), "GroupBox_Server");
        group->setTitle(QStringLiteral("old"));
        nested = Child<QLabel>(group, "Label_Nested", "nested text");
        auto* frame = Child<QWidget>(window.get(), "Frame_Embedded");
        // Without this mark Label_InFrame would count as a control of the window, like
        // Label_Nested in the group box, and would take the text from the window's section.
        MarkEmbeddedFrame(frame);
        inFrame = Child<QLabel>(frame, "Label_InFrame", "frame text");
        // Built without Child because it must have no object name. A named label without a key is
        // emptied, while this one has nothing to look up and keeps its text.
        unnamed = new QLabel(QStringLiteral("unnamed"), group);
        memo = Child<QPlainTextEdit>(window.get(), "Memo_Info");
        memo->setPlainText(QStringLiteral("old"));
        picture = Child<QLabel>(window.get(), "Label_Picture");
        // A QLabel shows either a text or a pixmap, and setting a text drops the pixmap. The
        // picture therefore survives only if the localiser leaves the text alone, even though the
        // catalogue has a key for this label.
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        picture->setPixmap(pixmap);
        tabs = Child<QTabWidget>(window.get(), "PageControl");
        // The pages are created without a parent; addTab hands them to the tab widget, so the
        // window still owns them in the end. The caption of a tab is looked up by the object name
        // of its page, not by that of the tab widget.
        general = new QWidget;
        general->setObjectName(QStringLiteral("Tab_General"));
        other = new QWidget;
        other->setObjectName(QStringLiteral("Tab_Other"));
        tabs->addTab(general, QStringLiteral("old general"));
        tabs->addTab(other, QStringLiteral("old other"));
    }
    // Initialised before the constructor body runs, which needs it as the parent. It owns every
    // widget the raw pointers below refer to, so none of them may be used once it is gone.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLabel* title;
    QLabel* missing;
    QPushButton* ok;
    QToolButton* help;
    QLineEdit* edit;
    QComboBox* combo;
    QCheckBox* check;
    QRadioButton* radio;
    QGroupBox* group;
    QLabel* nested;
    QLabel* inFrame;
    QLabel* unnamed;
    QPlainTextEdit* memo;
    QLabel* picture;
    QTabWidget* tabs;
    QWidget* general;
    QWidget* other;
};

// Three outcomes are told apart: a control with a key takes the catalogue text, a named control
// without a key is emptied, and some controls are left alone even when a key exists for them.
TEST_F(LocalizerTest, AppliesTheSectionToTheDirectChildrenByKind)
{
    TestWindow w;
    LocalizeComponent(w.window.get(), QStringLiteral("TestUI"), QStringLiteral("TestForm"));

    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("Test window"));
    // The catalogue's \r\n becomes a single \n, the line break Qt uses inside widget texts.
    EXPECT_EQ(w.title->text(), QStringLiteral("First line\nsecond line"));
    EXPECT_EQ(w.title->toolTip(), QStringLiteral("Title hint"));
    EXPECT_EQ(w.ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(w.ok->toolTip(), QString()) << "a blank hint shows no tooltip";
    EXPECT_EQ(w.help->text(), QStringLiteral("?")) << "tool buttons only take the hint";
    EXPECT_EQ(w.help->toolTip(), QStringLiteral("Open the help page"));
    EXPECT_EQ(w.check->text(), QStringLiteral("Drop table"));
    EXPECT_EQ(w.radio->text(), QStringLiteral("Local"));
    EXPECT_EQ(w.group->title(), QStringLiteral("Server"));
    EXPECT_EQ(w.memo->toPlainText(), QStringLiteral("Info\ntext"));
    EXPECT_EQ(w.tabs->tabText(0), QStringLiteral("General"));

    // Names without a key get empty texts.
    EXPECT_EQ(w.missing->text(), QString());
    EXPECT_EQ(w.missing->toolTip(), QString());
    // The second page is named Tab_Other, which has no key, so its caption goes the way of
    // Label_Missing and does not keep "old other".
    EXPECT_EQ(w.tabs->tabText(1), QString());

    // Controls nested in containers belong to the window too.
    EXPECT_EQ(w.nested->text(), QStringLiteral("Nested label"));

    // What the user entered, embedded frames, unnamed widgets and pictures stay as they were.
    EXPECT_EQ(w.edit->text(), QStringLiteral("user input"));
    EXPECT_EQ(w.combo->currentText(), QStringLiteral("Oracle"));
    EXPECT_EQ(w.combo->count(), 2);
    EXPECT_EQ(w.inFrame->text(), QStringLiteral("frame text"));
    EXPECT_EQ(w.unnamed->text(), QStringLiteral("unnamed"));
    EXPECT_FALSE(w.picture->pixmap().isNull());
    EXPECT_EQ(w.picture->text(), QString());
}

// A failed lookup is not a no-op: labels, buttons and group titles lose their designer texts. The
// window title is the exception, since an empty caption is not applied, and line edits keep their
// content as always.
TEST_F(LocalizerTest, MissingSectionEmptiesTheTextsAndKeepsTheCaption)
{
    TestWindow w;
    LocalizeComponent(w.window.get(), QStringLiteral("TestUI"), QStringLiteral("NoSuchSection"));
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("designer title"));
    EXPECT_EQ(w.title->text(), QString());
    EXPECT_EQ(w.ok->text(), QString());
    EXPECT_EQ(w.group->title(), QString());
    EXPECT_EQ(w.edit->text(), QStringLiteral("user input"));

    LocalizeComponent(w.window.get(), QStringLiteral("NoSuchModule"), QStringLiteral("TestForm"));
    EXPECT_EQ(w.check->text(), QString());
}

// The section exists but its Caption is blank, which has the same effect as no caption at all. The
// label taking "x" proves that the section was found, so the title was not kept merely because the
// lookup failed.
TEST_F(LocalizerTest, BlankCaptionKeepsTheWindowTitle)
{
    TestWindow w;
    LocalizeComponent(w.window.get(), QStringLiteral("TestUI"), QStringLiteral("NoCaption"));
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("designer title"));
    EXPECT_EQ(w.title->text(), QStringLiteral("x"));
}

// The caption belongs to top-level windows only. This frame has a parent, so "Frame caption" from
// its section is ignored although its label is translated.
TEST_F(LocalizerTest, FrameInsideAWindowGetsNoCaption)
{
    QWidget window;
    auto* frame = Child<QWidget>(&window, "Frame");
    frame->setWindowTitle(QStringLiteral("frame title"));
    auto* label = Child<QLabel>(frame, "Label_Title", "old");
    // Has the same object name as the label in the frame, which shows that the search covers only
    // what lies below the widget passed in.
    auto* windowLabel = Child<QLabel>(&window, "Label_Title", "window label");
    LocalizeComponent(frame, QStringLiteral("TestUI"), QStringLiteral("TestFrame"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("frame title"));
    EXPECT_EQ(label->text(), QStringLiteral("Frame title"));
    EXPECT_EQ(windowLabel->text(), QStringLiteral("window label"));
}

TEST_F(LocalizerTest, LanguageFontFollowsTheLanguage)
{
    QFont font(QStringLiteral("Serif"), 20);
    ApplyLanguageFont(font);
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(font.pointSize(), 8);

    // No catalogue is registered for this language, so the font depends on the language code
    // alone. The same font object is used again, which shows that the earlier family and size are
    // replaced.
    StringResourceManager().SetLanguage(QStringLiteral("CN"));
    ApplyLanguageFont(font);
    // The name is given as UTF-8 bytes and must be read with fromUtf8; fromLatin1 would turn the
    // six bytes into six characters.
    EXPECT_EQ(font.family(), QString::fromUtf8("\xE5\xAE\x8B\xE4\xBD\x93"));
    EXPECT_EQ(font.pointSize(), 9);

    StringResourceManager().SetLanguage(QStringLiteral("DE"));
    // A fresh font is needed because the first one has already been changed twice. A language
    // without a font of its own leaves family and size alone.
    QFont unchanged(QStringLiteral("Serif"), 20);
    ApplyLanguageFont(unchanged);
    EXPECT_EQ(unchanged.family(), QStringLiteral("Serif"));
    EXPECT_EQ(unchanged.pointSize(), 20);
}

// ------------------------------------------------------------ settings

// A connection frame: edits, an editable and a drop-down combo, a memo, an unmapped
// edit, an edit whose mapping key is empty, and a mapped edit nested in a group box.
class SettingsFrameTest : public testing::Test {
protected:
    SettingsFrameTest()
    {
        user = Child<QLineEdit>(&frame, "Edit_UserName", "old");
        server = Child<QComboBox>(&frame, "ComboBox_Server");
        // An editable combo can hold any text, while the drop-down below can only show one of its
        // items. Filling and collecting therefore have to treat the two differently.
        server->setEditable(true);
        kind = Child<QComboBox>(&frame, "ComboBox_Kind");
        kind->addItems({QStringLiteral("Client"), QStringLiteral("Direct")});
        memo = Child<QPlainTextEdit>(&frame, "Memo_Options");
        memo->setPlainText(QStringLiteral("old"));
        unmapped = Child<QLineEdit>(&frame, "Edit_Unmapped", "old");
        emptyKey = Child<QLineEdit>(&frame, "Edit_EmptyKey", "old");
        auto* group = Child<QGroupBox>(&frame, "GroupBox");
        nested = Child<QLineEdit>(group, "Edit_Nested", "nested");
        auto* embedded = Child<QWidget>(&frame, "Frame_Options");
        MarkEmbeddedFrame(embedded);
        inFrame = Child<QLineEdit>(embedded, "Edit_InFrame", "frame");
        // Each line maps a control name to a setting key. Edit_InFrame shares its key with
        // Edit_UserName on purpose: if the embedded frame were not skipped, filling would put the
        // user name into it and collecting would overwrite the user name with its text.
        mapping.setText(QStringLiteral("Edit_UserName=MainProperty_Username\r\n"
                                       "ComboBox_Server=MainProperty_Server\r\n"
                                       "ComboBox_Kind=Mode\r\n"
                                       "Memo_Options=Options\r\n"
                                       "Edit_EmptyKey=\r\n"
                                       "Edit_Nested=MainProperty_Database\r\n"
                                       "Edit_InFrame=MainProperty_Username\r\n"));
    }
    QWidget frame;
    QLineEdit* user;
    QComboBox* server;
    QComboBox* kind;
    QPlainTextEdit* memo;
    QLineEdit* unmapped;
    QLineEdit* emptyKey;
    QLineEdit* nested;
    QLineEdit* inFrame;
    LineList mapping;
};

// A value is found in two steps, from control name to key and from key to setting: ComboBox_Kind
// gives Mode, Mode gives "direct", and that selects item 1, "Direct". A control for which either
// step finds nothing is emptied.
TEST_F(SettingsFrameTest, FillSetsMappedTextsAndEmptiesTheRest)
{
    LineList settings;
    // The last entry has an empty key. Edit_EmptyKey is mapped to an empty key as well and would
    // show "never used" if such a key were looked up.
    settings.setText(QStringLiteral("MainProperty_Username=scott\r\n"
                                    "MainProperty_Server=db.example\r\n"
                                    "Mode=direct\r\n"
                                    "Options=a;b\r\n"
                                    "MainProperty_Database=sales\r\n"
                                    "=never used\r\n"));
    FillFromSettings(&frame, &mapping, &settings);
    EXPECT_EQ(user->text(), QStringLiteral("scott"));
    EXPECT_EQ(server->currentText(), QStringLiteral("db.example"));
    EXPECT_EQ(kind->currentIndex(), 1) << "the item is found ignoring case";
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("a;b"));
    EXPECT_EQ(unmapped->text(), QString());
    EXPECT_EQ(emptyKey->text(), QString());
    EXPECT_EQ(nested->text(), QStringLiteral("sales")) << "edits inside group boxes are filled";
    EXPECT_EQ(inFrame->text(), QStringLiteral("frame")) << "an embedded frame fills itself";

    // A value the drop-down does not offer selects nothing.
    settings.setValue(QStringLiteral("Mode"), QStringLiteral("Tunnel"));
    FillFromSettings(&frame, &mapping, &settings);
    EXPECT_EQ(kind->currentIndex(), -1);
}

// Either list may be null. It then counts as an empty one, so the controls are cleared and not
// left with values of an earlier connection.
TEST_F(SettingsFrameTest, FillWithoutListsEmptiesEveryControl)
{
    LineList settings;
    settings.setValue(QStringLiteral("MainProperty_Username"), QStringLiteral("scott"));
    kind->setCurrentIndex(0);
    FillFromSettings(&frame, nullptr, &settings);
    EXPECT_EQ(user->text(), QString());
    EXPECT_EQ(memo->toPlainText(), QString());
    EXPECT_EQ(kind->currentIndex(), -1);

    // The first fill has emptied this edit; it needs a text again, or the second fill would have
    // nothing to clear.
    user->setText(QStringLiteral("x"));
    FillFromSettings(&frame, &mapping, nullptr);
    EXPECT_EQ(user->text(), QString());
    EXPECT_EQ(nested->text(), QString());
    EXPECT_EQ(inFrame->text(), QStringLiteral("frame"));
}

TEST_F(SettingsFrameTest, CollectWritesMappedTextsAndRemovesEmptyOnes)
{
    // The trailing tab is there for both calls below: it must survive even when stripping is on.
    user->setText(QStringLiteral("scott\t"));
    server->setEditText(QString()); // empty: removes the stored server
    kind->setCurrentIndex(1);
    memo->setPlainText(QStringLiteral("line1\n\tline2"));
    unmapped->setText(QStringLiteral("not stored"));
    emptyKey->setText(QStringLiteral("not stored either"));
    nested->setText(QStringLiteral("sales db"));
    inFrame->setText(QStringLiteral("the embedded frame collects itself"));

    LineList settings;
    settings.setText(QStringLiteral("Keep=1\r\nMainProperty_Server=old\r\nMainProperty_Username=old\r\n"));
    CollectToSettings(&frame, &mapping, settings, false);
    // Mapped keys that exist already are changed in place, new ones are appended in the order of
    // the controls, and entries without a mapping, such as Keep, stay. The line break in the memo
    // is stored as \r\n, so Options takes up two lines of this text.
    EXPECT_EQ(settings.text(), QStringLiteral("Keep=1\r\n"
                                              "MainProperty_Username=scott\t\r\n"
                                              "Mode=Direct\r\n"
                                              "Options=line1\r\n\tline2\r\n"
                                              "MainProperty_Database=sales db\r\n"));

    LineList stripped;
    // The last argument turns stripping on, which removes line breaks and tabs from memos:
    // "line1\n\tline2" becomes "line1line2".
    CollectToSettings(&frame, &mapping, stripped, true);
    EXPECT_EQ(stripped.value(QStringLiteral("Options")), QStringLiteral("line1line2"));
    EXPECT_EQ(stripped.value(QStringLiteral("MainProperty_Username")), QStringLiteral("scott\t"))
        << "only memo texts are stripped";
    // The four are user name, mode, options and database. The empty server leaves no entry, and
    // neither do the unmapped edit and the one with an empty key.
    EXPECT_EQ(stripped.count(), 4);
}

TEST_F(SettingsFrameTest, CollectThenFillRoundTrips)
{
    user->setText(QStringLiteral("scott"));
    server->setEditText(QStringLiteral("10.0.0.5"));
    kind->setCurrentIndex(0);
    memo->setPlainText(QStringLiteral("opt"));
    LineList settings;
    CollectToSettings(&frame, &mapping, settings, true);

    // The controls are cleared in between, so the texts checked below can only come from the
    // settings.
    user->clear();
    server->setEditText(QString());
    kind->setCurrentIndex(-1);
    memo->clear();
    FillFromSettings(&frame, &mapping, &settings);
    EXPECT_EQ(user->text(), QStringLiteral("scott"));
    EXPECT_EQ(server->currentText(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(kind->currentText(), QStringLiteral("Client"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("opt"));
}

// ------------------------------------------------------------ helpers

TEST(UIUtilsTest, SelectedItemsInListOrder)
{
    QListWidget list;
    // The default mode keeps a single item selected, so each setSelected would undo the one
    // before.
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    list.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    // Selected in the order 3, 0, 2, while the result must follow the rows: a, c, d.
    list.item(3)->setSelected(true);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    EXPECT_EQ(SelectedItems(&list).lines(),
              (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    list.clearSelection();
    EXPECT_TRUE(SelectedItems(&list).isEmpty());
    EXPECT_TRUE(SelectedItems(nullptr).isEmpty());
}

// Sends a press and a release straight to the widget. sendEvent returns only after the event is
// handled, so the caller can check the effect at once and the widget need not be shown. The button
// counts as held down in the press but no longer in the release, as with a real mouse.
void Click(QWidget* widget, Qt::MouseButton button)
{
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

TEST(UIUtilsTest, HelpImageIsACopyOfTheTemplateThatReportsItsTag)
{
    QWidget mainWindow;
    auto* helpImage = Child<QLabel>(&mainWindow, "HelpImage");
    QPixmap pixmap(24, 20);
    pixmap.fill(Qt::blue);
    helpImage->setPixmap(pixmap);
    helpImage->setGeometry(300, 8, 24, 20);
    helpImage->setCursor(Qt::PointingHandCursor);
    // The template is hidden, and the copy must not take that over.
    helpImage->hide();

    QWidget frame;
    int clickedTag = 0;
    int clicks = 0;
    QLabel* icon = AddHelpImage(helpImage, 7101, &frame, false, [&](int tag) {
        clickedTag = tag;
        ++clicks;
    });
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->parentWidget(), &frame);
    EXPECT_EQ(icon->pixmap().size(), QSize(24, 20));
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(icon->geometry(), QRect(300, 8, 24, 20));
    EXPECT_EQ(icon->cursor().shape(), Qt::PointingHandCursor);
    // isHidden is asked instead of isVisible, because the frame is never shown and isVisible would
    // be false for any child of it.
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(icon->property(kHelpTagProperty).toInt(), 7101);

    // The right button goes first, while the counter is still 0, so a click it wrongly triggered
    // would be seen.
    Click(icon, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    Click(icon, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clickedTag, 7101);

    // Localising the frame leaves the picture in place.
    LocalizeComponent(&frame, QStringLiteral("NoModule"), QStringLiteral("NoSection"));
    EXPECT_FALSE(icon->pixmap().isNull());
}

// Both ways out return null and leave no child behind in the frame, so callers must expect a null
// icon. The callback may be empty here because no icon is made that could call it.
TEST(UIUtilsTest, HelpImageIsSkippedOnRequestOrWithoutTemplate)
{
    QLabel helpImage;
    QWidget frame;
    EXPECT_EQ(AddHelpImage(&helpImage, 1, &frame, true, {}), nullptr);
    EXPECT_EQ(AddHelpImage(nullptr, 1, &frame, false, {}), nullptr);
    EXPECT_TRUE(frame.children().isEmpty());
}

TEST(UIUtilsTest, RefreshPanelProcessesPendingEvents)
{
    QWidget panel;
    int delivered = 0;
    // A queued call only waits in the event queue and runs when events are processed. The counter
    // is therefore 1 only if RefreshPanel processes them before it returns, which also means that
    // other pending handlers can run inside that call.
    QMetaObject::invokeMethod(&panel, [&] { ++delivered; }, Qt::QueuedConnection);
    RefreshPanel(&panel);
    EXPECT_EQ(delivered, 1);
}

} // namespace
