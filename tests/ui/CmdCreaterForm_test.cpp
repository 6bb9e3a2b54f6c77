// The command-file generator: the file numbering in the data folder, the checks of an
// unattended run (messages 5008 and 5009), the command file it writes and that the
// program's own run parameters stay as they were.
#include "GuiTestSupport.h"
#include "ReviewTestSupport.h"

#include "ui/CmdCreaterForm_Unit.h"

#include "foundation/CommonUtils_Unit.h"
#include "framework/RunParam.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace kelvane;
using namespace kelvane::test;

namespace {

// Converts to std::string so that a failed comparison prints readable text.
std::string str(const QString& text)
{
    return text.toStdString();
}

// A file that cannot be opened yields a null QString, which looks the same as an empty file. A
// check that some text is absent would pass on it, so callers first assert that the file exists or
// that the text is not empty.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Creates the file, or truncates an existing one, and writes a single byte. The ASSERT only leaves
// this helper: the test is marked as failed, but its caller carries on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << str(path);
    file.write("x");
}

// Gives each test a freshly prepared form and a data folder without leftover command files, so
// that numbering starts at 1.
class CmdCreaterTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        m_dataFolder = WithTrailingSeparator(DataFolder());
        QDir().mkpath(m_dataFolder);
        // The data folder belongs to the whole test process, so files left by an earlier test
        // would shift the numbers expected here.
        removeCommandFiles();
        form = std::make_unique<TForm_CmdCreater>();
        // Records the path in place of showing the file, and returns true to the form. The
        // callback captures the fixture, so the form must not outlive it.
        form->SetFileShower([this](const QString& path) {
            shown << path;
            return true;
        });
        form->SetPictures(QPixmap(QStringLiteral(":/images/LeftBackground.png")),
                          QPixmap(QStringLiteral(":/images/TopRight.png")));
        form->Prepare();
        form->show();
        ProcessEvents();
    }
    void TearDown() override
    {
        // The form goes first, while the fixture members its callback uses and the base fixture's
        // set-up are still in place.
        form.reset();
        removeCommandFiles();
        GuiTest::TearDown();
    }
    void removeCommandFiles()
    {
        QDir folder(m_dataFolder);
        for (const QString& name : folder.entryList({QStringLiteral("Vantrel*")}, QDir::Files))
            folder.remove(name);
    }
    QString commandFile(int n) const
    {
        // For n = 3 this gives the data folder, then "Vantrel3", then the platform's command file
        // extension.
        return m_dataFolder + QStringLiteral("Vantrel%1%2").arg(n).arg(CommandFileExtension());
    }
    QString existingFile(const char* name)
    {
        const QString path = m_files.filePath(QString::fromLatin1(name));
        touch(path);
        return path;
    }

    // Configuration and dump files live here, apart from the data folder, so they cannot affect
    // the numbering. The directory is deleted with the fixture.
    QTemporaryDir m_files;
    QString m_dataFolder;
    QStringList shown;
    std::unique_ptr<TForm_CmdCreater> form;
};

TEST_F(CmdCreaterTest, PreparedWindowShowsTheOperationsAndNoChoice)
{
    EXPECT_EQ(str(form->windowTitle()), "Generating the command file");
    EXPECT_EQ(str(form->OperationGroup()->title()), "Operation");
    // Fatal on null, because button 3 is dereferenced below. Index 4 must give null, which fixes
    // the number of operations at four.
    ASSERT_NE(form->OperationButton(3), nullptr);
    EXPECT_EQ(str(form->OperationButton(0)->text()), "New/Modify configuration");
    EXPECT_EQ(str(form->OperationButton(3)->text()), "Execute Import");
    EXPECT_EQ(form->OperationButton(4), nullptr);
    EXPECT_EQ(form->OperationIndex(), -1);
    EXPECT_EQ(str(form->RunNowCheckBox()->text()), "Run now");
    EXPECT_EQ(str(form->ConfigFileButton()->text()), "Config file name");
    EXPECT_EQ(str(form->CreateButton()->text()), "Generate");
    EXPECT_EQ(str(form->CancelButton()->text()), "Cancle");
    EXPECT_TRUE(form->ConfigFileEdit()->text().isEmpty());
    EXPECT_FALSE(form->ImportFileButton()->isEnabled());
    EXPECT_EQ(str(form->ConfigFileDialog().defaultSuffix()), "VTcfg");
    EXPECT_EQ(str(form->ImportFileDialog().defaultSuffix()), "VTdump");

    // The dump file belongs to an export or an import only.
    const bool expected[] = {false, false, true, true};
    // Clicks the operations in index order: 0 and 1 must leave the dump file fields disabled, 2
    // (export) and 3 (import) must enable them.
    for (int i = 0; i < 4; ++i) {
        form->OperationButton(i)->click();
        EXPECT_EQ(form->ImportFileButton()->isEnabled(), expected[i]) << i;
        EXPECT_EQ(form->ImportFileEdit()->isEnabled(), expected[i]) << i;
    }
    SaveScreenshot(form.get(), QStringLiteral("command-file-generator"));
}

TEST_F(CmdCreaterTest, TheNextFreeNumberNamesTheFile)
{
    touch(commandFile(1));
    touch(commandFile(2));
    // Must be asked before the click: once file 3 exists, it is no longer the free number.
    EXPECT_EQ(str(NextCommandFileName(m_dataFolder)), str(commandFile(3)));
    form->CreateButton()->click();
    EXPECT_EQ(str(form->CreatedFile()), str(commandFile(3)));
    EXPECT_TRUE(QFileInfo(commandFile(3)).isFile());
    // Comparing the whole list also proves that the file was shown exactly once.
    EXPECT_EQ(shown, QStringList{commandFile(3)});
    EXPECT_FALSE(form->isVisible()) << "the window closes";
}

TEST_F(CmdCreaterTest, AnUnattendedRunNeedsItsFilesAndWritesNothingWithout)
{
    // Stays alive for the whole test, so its message count accumulates over the three clicks: 1,
    // 2, then still 2.
    ModalScript answers;
    form->SetOperationIndex(1);
    form->RunNowCheckBox()->setChecked(true);
    form->CreateButton()->click();
    // Fatal, because first() on an empty list is undefined.
    ASSERT_EQ(answers.Messages().size(), 1);
    EXPECT_EQ(str(answers.Messages().first()), "Configuration file not found,file name = \"\"");
    EXPECT_FALSE(QFileInfo::exists(commandFile(1)));
    EXPECT_TRUE(form->isVisible()) << "the window stays open";

    // An import needs the dump file as well.
    form->ConfigFileEdit()->setText(existingFile("a.VTcfg"));
    form->SetOperationIndex(3);
    const QString missingDump = m_files.filePath(QStringLiteral("missing.VTdump"));
    // The blanks around the path must be trimmed: the expected message quotes the bare path.
    form->ImportFileEdit()->setText(QStringLiteral("  ") + missingDump + QStringLiteral(" "));
    form->CreateButton()->click();
    ASSERT_EQ(answers.Messages().size(), 2);
    EXPECT_EQ(str(answers.Messages().last()), "Dump file not found,file name=\"" + str(missingDump) + "\"");
    EXPECT_FALSE(QFileInfo::exists(commandFile(1)));

    form->ImportFileEdit()->setText(existingFile("b.VTdump"));
    form->CreateButton()->click();
    // An unchanged count means that the third click raised no message, now that both files exist.
    EXPECT_EQ(answers.Messages().size(), 2);
    ASSERT_TRUE(QFileInfo(commandFile(1)).isFile());
    const QString text = readFile(commandFile(1));
    EXPECT_TRUE(text.contains(QStringLiteral("'/run'"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("'/operation:import'")));
    // The closing quote is part of the search text, so nothing may follow the path inside the
    // argument.
    EXPECT_TRUE(text.contains(QStringLiteral("'/dumpfile:") + m_files.filePath(QStringLiteral("b.VTdump")) + u'\''));
}

TEST_F(CmdCreaterTest, WithoutRunNowNothingIsCheckedAndTheOwnRunParametersStayUntouched)
{
    // A value other than the form's choice of 2, so that a run parameter overwritten by the form
    // would show up in the checks at the end.
    GlobalRunParam().Operation = int(TOperation::CmdCreater);
    form->SetOperationIndex(2);
    // This file is never created. With "Run now" off, the command file must be written all the
    // same.
    form->ConfigFileEdit()->setText(m_files.filePath(QStringLiteral("later.VTcfg")));
    form->CreateButton()->click();
    ASSERT_TRUE(QFileInfo(commandFile(1)).isFile());
    const QString text = readFile(commandFile(1));
    EXPECT_TRUE(text.startsWith(QStringLiteral("#!/bin/sh\n"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("'/operation:export'")));
    // Searched without the opening quote, so the switch is caught however it is quoted.
    EXPECT_FALSE(text.contains(QStringLiteral("/run")));
    EXPECT_TRUE(text.contains(QStringLiteral("'/config:") + m_files.filePath(QStringLiteral("later.VTcfg")) + u'\''));
    EXPECT_TRUE(QFileInfo(commandFile(1)).permissions() & QFileDevice::ExeOwner);
    EXPECT_EQ(GlobalRunParam().Operation, int(TOperation::CmdCreater));
    EXPECT_FALSE(GlobalRunParam().Run);
    EXPECT_TRUE(GlobalRunParam().ConfigFile.isEmpty());
}

TEST_F(CmdCreaterTest, WithoutAnOperationTheCommandHasNoOperationSwitch)
{
    // Both file fields stay empty, yet the click must write the file: with no operation chosen,
    // even "Run now" demands no configuration file, unlike operation 1 above.
    form->RunNowCheckBox()->setChecked(true);
    const TRunParam params = form->RunParams();
    EXPECT_EQ(params.Operation, -1);
    EXPECT_TRUE(params.Run);
    form->CreateButton()->click();
    const QString text = readFile(commandFile(1));
    // Guards the next check, which would also pass on the empty text readFile returns for a
    // missing file.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QStringLiteral("/operation:"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("'/run'")));
}

} // namespace
