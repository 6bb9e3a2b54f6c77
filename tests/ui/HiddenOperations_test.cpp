// The operations without wizard (showerror, config, cmdcreater) through the main
// window's dispatch, as the program starts them: each opens its own window and ends
// without showing the main window.
#include "GuiTestSupport.h"
#include "ReviewTestSupport.h"

#include "ui/CmdCreaterForm_Unit.h"
#include "ui/ConfigForm_Unit.h"
#include "ui/GuiMain.h"
#include "ui/HiddenOperations.h"
#include "ui/MainForm_Unit.h"

#include "copyconvert/CopyConvert_Unit.h"
#include "framework/GlobalOptions.h"
#include "framework/RunParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <string>

using namespace kelvane;
using namespace kelvane::test;

namespace {

class HiddenOperationsTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InstallReviewWindows();
        m_savedOptions.assign(GlobalOptions());
    }
    void TearDown() override
    {
        SetErrorReviewHook(nullptr);
        GlobalOptions().assign(m_savedOptions);
        GuiTest::TearDown();
    }

    // Runs the dispatch for the operation; answers the exit code and the class names of
    // the dialogs met (each is cancelled), and whether a main window was visible then.
    int dispatch(int operation, QStringList& dialogs, bool& mainWindowShown)
    {
        GlobalRunParam().Operation = operation;
        mainWindowShown = false;
        ModalScript answers;
        answers.OnDialog([&](QDialog* dialog) {
            dialogs << QString::fromLatin1(dialog->metaObject()->className());
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<TMainForm*>(top) && top->isVisible())
                    mainWindowShown = true;
            if (auto* config = qobject_cast<TForm_Config*>(dialog))
                config->CheckBox("CheckBox_SelectFields")->setChecked(true);
            dialog->reject();
        });
        auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
        return RunGuiApplication(app, GuiStartUp());
    }

    LineList m_savedOptions;
};

TEST_F(HiddenOperationsTest, TheOptionsDialogOpensAloneAndCancelWritesNothing)
{
    GlobalOptions().clear();
    QStringList dialogs;
    bool mainShown = true;
    EXPECT_EQ(dispatch(int(TOperation::Config), dialogs, mainShown), 0);
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvane::TForm_Config")});
    EXPECT_FALSE(mainShown);
    EXPECT_TRUE(GlobalOptions().isEmpty());
}

TEST_F(HiddenOperationsTest, TheCommandFileGeneratorOpensAloneWithTheMainWindowsPictures)
{
    QStringList dialogs;
    bool mainShown = true;
    bool pictures = false;
    GlobalRunParam().Operation = int(TOperation::CmdCreater);
    ModalScript answers;
    answers.OnDialog([&](QDialog* dialog) {
        dialogs << QString::fromLatin1(dialog->metaObject()->className());
        if (auto* generator = qobject_cast<TForm_CmdCreater*>(dialog)) {
            const auto* left = generator->findChild<QLabel*>(QStringLiteral("Image1"));
            pictures = left && !left->pixmap().isNull();
            mainShown = false;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<TMainForm*>(top) && top->isVisible())
                    mainShown = true;
        }
        dialog->reject();
    });
    auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
    EXPECT_EQ(RunGuiApplication(app, GuiStartUp()), 0);
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("kelvane::TForm_CmdCreater")});
    EXPECT_FALSE(mainShown);
    EXPECT_TRUE(pictures) << "the main window's left picture is copied in";
}

TEST_F(HiddenOperationsTest, TheErrorReviewWithoutErrorFileAsksAndEndsSilentlyOnCancel)
{
    int reviews = 0;
    SetErrorReviewHook([&](TErrInfoList&, IDBConvert*) { ++reviews; });
    QStringList dialogs;
    bool mainShown = true;
    EXPECT_EQ(dispatch(int(TOperation::ShowError), dialogs, mainShown), 0);
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("QFileDialog")});
    EXPECT_FALSE(mainShown);
    EXPECT_EQ(reviews, 0);
}

} // namespace
