// The options dialog and its database option frames: the defaults with no stored
// options, loading stored frame options, Save and Cancel, and what the caller does
// after a save (the data-folder override with exactly one trailing separator, the
// options file in the data folder).
#include "GuiTestSupport.h"
#include "ReviewTestSupport.h"

#include "ui/ConfigForm_OptionFrames.h"
#include "ui/ConfigForm_Unit.h"

#include "foundation/CommonUtils_Unit.h"
#include "framework/GlobalOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Lets a QString be compared with plain literals and makes gtest print readable text when a check
// fails.
std::string str(const QString& text)
{
    return text.toStdString();
}

// The options and the data folder override are shared by the whole process, and the override is
// also kept in storage. The fixture saves both, starts each test with no options and puts
// everything back afterwards.
class ConfigFormTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        m_savedOptions.assign(GlobalOptions());
        m_savedOverride = DataFolderOverride();
        GlobalOptions().clear();
    }
    void TearDown() override
    {
        GlobalOptions().assign(m_savedOptions);
        SetDataFolderOverride(m_savedOverride);
        // Setting the override changes only the value in memory. Tests that save options also
        // store it, so the old value has to be written back as well.
        SaveDataFolderOverride();
        GuiTest::TearDown();
    }

    // A missing box is reported by name and counts as unchecked. Without that report,
    // EXPECT_FALSE(checked(...)) would pass for a misspelt name. ASSERT_NE cannot be used here
    // because it needs a function that returns void.
    static bool checked(const TForm_Config& form, const char* name)
    {
        const QCheckBox* box = form.CheckBox(name);
        EXPECT_NE(box, nullptr) << name;
        return box && box->isChecked();
    }

    LineList m_savedOptions;
    QString m_savedOverride;
};

TEST_F(ConfigFormTest, WithoutStoredOptionsTheDefaultsShow)
{
    TForm_Config form;
    form.SetPictures(QPixmap(QStringLiteral(":/images/LeftBackground.png")),
                     QPixmap(QStringLiteral(":/images/TopRight.png")));
    form.show();
    // Handles the events that show() leaves pending, so the size is read after the layout has
    // settled.
    ProcessEvents();
    EXPECT_EQ(form.size(), QSize(623, 465));
    EXPECT_EQ(str(form.windowTitle()), "Options");
    EXPECT_TRUE(checked(form, "CheckBox_BlankStrIsNull"));
    EXPECT_TRUE(checked(form, "CheckBox_SameTableName"));
    EXPECT_TRUE(checked(form, "CheckBox_AutoChangeFieldNotNull"));
    // The only one of the six general options that is off by default.
    EXPECT_FALSE(checked(form, "CheckBox_SelectFields"));
    EXPECT_TRUE(checked(form, "CheckBox_WebMessage"));
    EXPECT_TRUE(checked(form, "CheckBox_AutoExtend"));
    EXPECT_EQ(str(form.CheckBox("CheckBox_AutoExtend")->text()), "Automatically extend field lengths");
    EXPECT_EQ(str(form.SourceGroup()->title()), "Source database option(MySQL)");
    EXPECT_EQ(str(form.DestGroup()->title()), "Destination database option(Oracle)");
    // The dialog shows the path with the separators of the platform, so it is converted back
    // before the comparison.
    EXPECT_EQ(str(QDir::fromNativeSeparators(form.PathText())), str(DataFolder()));
    EXPECT_EQ(form.PathEdit()->toolTip(), form.PathText());

    // The form hands out its frames by their base type. The cast gives access to the controls and
    // also proves which database kind sits on which side.
    auto* mysql = dynamic_cast<TOptionFrame_MySQL*>(form.SourceFrame());
    ASSERT_NE(mysql, nullptr);
    EXPECT_EQ(mysql->Side(), TOptionSide::Source);
    EXPECT_EQ(mysql->Controls()->parentWidget(), form.SourceGroup());
    EXPECT_TRUE(mysql->Frame()->UseUnicode()->isChecked());
    EXPECT_FALSE(mysql->Frame()->Embedded()->isChecked());
    EXPECT_EQ(str(mysql->Frame()->Embedded()->text()), "Embedded MySQL server");
    auto* oracle = dynamic_cast<TOptionFrame_Oracle*>(form.DestFrame());
    ASSERT_NE(oracle, nullptr);
    EXPECT_EQ(oracle->Side(), TOptionSide::Destination);
    EXPECT_TRUE(oracle->Frame()->UseUnicode()->isChecked());
    EXPECT_EQ(str(oracle->Frame()->ConnectMode()->currentText()), "cmNormal");
    EXPECT_EQ(str(oracle->Frame()->UseUnicode()->text()), "UseUnicode");
    SaveScreenshot(&form, QStringLiteral("options-dialog"));
}

TEST_F(ConfigFormTest, StoredFrameOptionsAreLoadedAndUnknownValuesGiveTheDefaults)
{
    struct Case {
        const char* stored;
        const char* expected;
    };
    // One exact name, one that differs only in case and comes back in its proper spelling, and one
    // unknown name that falls back to cmNormal.
    const Case cases[] = {{"cmSysDBA", "cmSysDBA"}, {"CMSYSOPER", "cmSysOper"}, {"cmRoot", "cmNormal"}};
    for (const Case& c : cases) {
        // The options must be in place before the form is constructed, since that is when the
        // frames read them. Nothing here asks for loading afterwards.
        GlobalOptions().setValue(QStringLiteral("DestCon.@ConnectMode"), QString::fromLatin1(c.stored));
        // Each stored value differs from the default where it can be read: "0" turns off
        // UseUnicode, which is on by default, and "true" turns on Embedded, which is off. "maybe"
        // is neither, so UseUnicode stays on.
        GlobalOptions().setValue(QStringLiteral("DestCon.@UseUnicode"), QStringLiteral("0"));
        GlobalOptions().setValue(QStringLiteral("SourceCon.@Embedded"), QStringLiteral("true"));
        GlobalOptions().setValue(QStringLiteral("SourceCon.@UseUnicode"), QStringLiteral("maybe"));
        TForm_Config form;
        auto* oracle = dynamic_cast<TOptionFrame_Oracle*>(form.DestFrame());
        auto* mysql = dynamic_cast<TOptionFrame_MySQL*>(form.SourceFrame());
        ASSERT_NE(oracle, nullptr);
        ASSERT_NE(mysql, nullptr);
        EXPECT_EQ(str(oracle->Frame()->ConnectMode()->currentText()), c.expected) << c.stored;
        EXPECT_FALSE(oracle->Frame()->UseUnicode()->isChecked());
        EXPECT_TRUE(mysql->Frame()->Embedded()->isChecked());
        EXPECT_TRUE(mysql->Frame()->UseUnicode()->isChecked()) << "an unreadable value gives the default";
    }
}

TEST_F(ConfigFormTest, CancelWritesNothingAndSaveWritesEveryOption)
{
    // Stored with the opposite of its default, so the checks can tell a kept value from a default
    // that was written.
    GlobalOptions().setValue(QStringLiteral("SelectFields"), QStringLiteral("True"));
    {
        TForm_Config form;
        form.CheckBox("CheckBox_SelectFields")->setChecked(false);
        form.CheckBox("CheckBox_BlankStrIsNull")->setChecked(false);
        form.CancelButton()->click();
        EXPECT_FALSE(form.Saved());
        // Cancel does not write the defaults of the other options either; the list still has its
        // single entry.
        EXPECT_EQ(str(GlobalOptions().text()), "SelectFields=True\r\n");
    }
    // A new form starts from the stored options again. BlankStrIsNull, unchecked in the cancelled
    // form, is therefore saved as True below.
    TForm_Config form;
    form.CheckBox("CheckBox_SelectFields")->setChecked(false);
    form.CheckBox("CheckBox_WebMessage")->setChecked(false);
    auto* oracle = dynamic_cast<TOptionFrame_Oracle*>(form.DestFrame());
    ASSERT_NE(oracle, nullptr);
    oracle->Frame()->ConnectMode()->setCurrentIndex(3);
    form.SaveButton()->click();
    EXPECT_TRUE(form.Saved());
    // SelectFields comes first because it was in the list already and is changed in place. The
    // other general options follow, then the source frame and the destination frame. Box names and
    // keys can differ: CheckBox_WebMessage is stored as ShowWebMessage.
    EXPECT_EQ(str(GlobalOptions().text()),
              "SelectFields=False\r\nBlankStrIsNull=True\r\nSameTableName=True\r\n"
              "AutoChangeFieldNotNull=True\r\nShowWebMessage=False\r\nExtendField=True\r\n"
              "SourceCon.@UseUnicode=True\r\nSourceCon.@Embedded=False\r\n"
              "DestCon.@UseUnicode=True\r\nDestCon.@ConnectMode=cmSysASM\r\n");
}

TEST_F(ConfigFormTest, AStoredBasePathIsShownInsteadOfTheDataFolder)
{
    GlobalOptions().setValue(QStringLiteral("BaseInitPath"), QStringLiteral("/srv/kelvane"));
    TForm_Config form;
    EXPECT_EQ(str(form.PathText()), "/srv/kelvane");
    EXPECT_EQ(str(form.PathEdit()->toolTip()), "/srv/kelvane");
}

TEST_F(ConfigFormTest, SavingKeepsAnUnchangedPathAndStoresANewOneWithOneSeparator)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // An empty override selects the default folder, which is read here before any save can move
    // it.
    SetDataFolderOverride(QString());
    const QString defaultFolder = DataFolder();
    GlobalOptions().setValue(QStringLiteral("ExtendField"), QStringLiteral("False"));

    // Unchanged: the options file is written, the data folder stays.
    SaveOptionsAfterDialog(defaultFolder + QStringLiteral("//"));
    EXPECT_TRUE(DataFolderOverride().isEmpty());
    EXPECT_EQ(str(DataFolder()), str(defaultFolder));
    EXPECT_TRUE(QFileInfo(GlobalOptionsFilePath()).isFile());

    // A new path typed with trailing separators of both kinds keeps exactly one.
    SaveOptionsAfterDialog(other.path() + QStringLiteral("\\\\//"));
    EXPECT_EQ(str(DataFolderOverride()), str(other.path() + u'/'));
    EXPECT_EQ(str(DataFolder()), str(other.path() + u'/'));
    EXPECT_TRUE(QFileInfo(other.filePath(QFileInfo(GlobalOptionsFilePath()).fileName())).isFile())
        << "the options go into the new data folder";
    // The override is stored: reading it back gives the same folder.
    SetDataFolderOverride(QString());
    LoadDataFolderOverride();
    EXPECT_EQ(str(DataFolderOverride()), str(other.path() + u'/'));

    // A blank path goes back to the default data folder.
    SaveOptionsAfterDialog(QStringLiteral("  "));
    EXPECT_TRUE(DataFolderOverride().isEmpty());
    EXPECT_EQ(str(DataFolder()), str(defaultFolder));
}

// A key is made of the side, a dot, an @ and the option name, which keeps the same option apart
// for source and destination.
TEST(OptionFramesTest, KeysKindsAndSides)
{
    EXPECT_EQ(str(OptionFrameKey(TOptionSide::Destination, QStringLiteral("UseUnicode"))), "DestCon.@UseUnicode");
    EXPECT_EQ(str(OptionFrameKey(TOptionSide::Source, QStringLiteral("Embedded"))), "SourceCon.@Embedded");
    // Kind names are matched without regard to case. The created frame is a temporary that lives
    // only for this statement, so its pointer is just compared with null and never kept.
    EXPECT_NE(dynamic_cast<TOptionFrame_Oracle*>(CreateOptionFrame(QStringLiteral("oracle"), TOptionSide::Source).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOptionFrame_MySQL*>(CreateOptionFrame(QStringLiteral("MYSQL"), TOptionSide::Source).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOptionFrame_Access*>(CreateOptionFrame(QStringLiteral("Access"), TOptionSide::Source).get()), nullptr);
    // A kind without an option frame gives null, which callers have to check.
    EXPECT_EQ(CreateOptionFrame(QStringLiteral("PostgreSQL"), TOptionSide::Destination), nullptr);

    TOptionFrame_Access access(TOptionSide::Destination);
    LineList options;
    // Loading from an empty list sets the default, which is on. Unchecking the box is then a real
    // change, and Save writes it as this frame's single entry.
    access.Load(options);
    EXPECT_TRUE(access.Frame()->UseUnicode()->isChecked());
    access.Frame()->UseUnicode()->setChecked(false);
    access.Save(options);
    EXPECT_EQ(str(options.text()), "DestCon.@UseUnicode=False\r\n");
}

} // namespace
