// Every catalogue text the windows look up must exist in the embedded English
// catalogue: a missing one shows as an empty caption or message.
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

struct Key {
    const char* module;
    const char* section;
    const char* key;
};

const Key kKeys[] = {
    {"MainDataResource", "MainForm", "Label_Welecome"},
    {"MainDataResource", "MainForm", "Label_SourceConnect"},
    {"MainDataResource", "MainForm", "Label_DestConnect"},
    {"MainDataResource", "MainForm", "Label_Mapping"},
    {"MainDataResource", "MainForm", "Label_Run"},
    {"MainDataResource", "MainForm", "Button_Proir"},
    {"MainDataResource", "MainForm", "Button_Next"},
    {"MainDataResource", "MainForm", "Button_Finish"},
    {"MainDataResource", "MainForm", "Button_Cancel"},
    {"MainDataResource", "global", "exitapp"},
    {"MainDataResource", "Welecome", "Title"},
    {"MainDataResource", "Welecome", "Label1"},
    {"MainDataResource", "Welecome", "Label3"},
    {"MainDataResource", "Welecome", "Button_ConfigFile"},
    {"MainDataResource", "Welecome", "Button_ImportFile"},
    {"MainDataResource", "Welecome", "RadioGroup_Operation"},
    {"MainDataResource", "Welecome", "ErrorMsg_ConfigFile"},
    {"MainDataResource", "Welecome", "ErrorMsg_LoadConfig"},
    {"MainDataResource", "Form_LoginDB", "Label_UserName"},
    {"MainDataResource", "Form_LoginDB", "Label_PassWord"},
    {"MainDataResource", "Form_LoginDB", "Button_OK"},
    {"MainDataResource", "Form_LoginDB", "Button_Cancel"},
    {"MainDataResource", "From_ErrorDialog", "Title"},
    {"MainDataResource", "From_ErrorDialog", "GroupBox_detail"},
    {"MainDataResource", "From_ErrorDialog", "Button_Yes"},
    {"MainDataResource", "From_ErrorDialog", "Button_No"},
    {"MainDataResource", "TestExport_Frame", "Title"},
    {"MainDataResource", "TestExport_Frame", "GroupBox_Process"},
    {"UniDAC_UIResource", "global", "title"},
    {"UniDAC_UIResource", "global", "testDBConnectFail"},
    {"UniDAC_UIResource", "MysqlFrame", "inputUsernameError"},
    {"UniDAC_UIResource", "MysqlFrame", "inputIpError"},
    {"UniDAC_UIResource", "MysqlFrame", "inputPortError"},
    {"UniDAC_UIResource", "MysqlFrame", "inputDatabaseError"},
    {"UniDAC_UIResource", "MysqlFrame", "Label_Help"},
    {"UniDAC_UIResource", "MysqlFrame", "Label_SelectDatabase"},
    {"UniDAC_UIResource", "OracleFrame", "inputUsernameError"},
    {"UniDAC_UIResource", "OracleFrame", "inputServiceError"},
    {"UniDAC_UIResource", "OracleFrame", "inputIpError"},
    {"UniDAC_UIResource", "OracleFrame", "inputPortError"},
    {"UniDAC_UIResource", "OracleFrame", "Label_Direct2"},
    {"UniDAC_UIResource", "CommonFrame", "inputPortError"},
    {"UniDAC_UIResource", "CommonFrame", "inputDataBaseError"},
    {"UniDAC_UIResource", "CommonFrame", "Label_Help"},
    {"UniDAC_UIResource", "CommonFrame", "Label_Server"},
    {"UniDAC_UIResource", "CommonFrame", "Label_DataBase"},
    {"UniDAC_UIResource", "SQLiteFrame", "Label_Help"},
    {"UniDAC_UIResource", "SQLiteFrame", "Label_Database"},
    {"UniDAC_UIResource", "SQLiteFrame", "Button_Browse"},
    {"UniDAC_UIResource", "SQLiteFrame", "FileFilter"},
    {"UniDAC_UIResource", "SQLiteFrame", "inputFileError"},
    {"UniDAC_UIResource", "SQLiteFrame", "inputFolderError"},
    {"UniDAC_UIResource", "SQLiteFrame", "inputNotFileError"},
    {"UniDAC_UIResource", "DestKindFrame", "Title"},
    {"UniDAC_UIResource", "DestKindFrame", "Label_Help"},
    {"UniDAC_UIResource", "DestKindFrame", "GroupBox_Kind"},
    {"UniDAC_UIResource", "DestKindFrame", "RadioButton_Oracle"},
    {"UniDAC_UIResource", "DestKindFrame", "RadioButton_MySQL"},
    {"UniDAC_UIResource", "DestKindFrame", "RadioButton_PostgreSQL"},
    {"UniDAC_UIResource", "DestKindFrame", "RadioButton_SQLite"},
    {"UniDAC_UIResource", "DestKindFrame", "inputKindError"},
    {"CopyConvertUIResource", "CopyConvertOptionFrame", "Title"},
    {"CopyConvertUIResource", "CopyConvertOptionFrame", "Message_Save"},
    {"CopyConvertUIResource", "CopyConvertOptionFrame", "Label_RunType"},
    {"CopyConvertUIResource", "CopyConvertOptionFrame", "GroupBox_CopyOption"},
    {"CopyConvertUIResource", "CopyConvertOptionFrame", "CheckBox_ClearSourceTable"},
};

TEST(GuiCatalogueKeysTest, EveryTextTheWindowsLookUpHasAnEnglishText)
{
    const std::unique_ptr<TStoreModule> english = CreateResourceENDataModule();
    TStringResourceManager manager;
    manager.RegisterModules(*english);
    manager.SetLanguage(QStringLiteral("EN"));
    for (const Key& key : kKeys) {
        EXPECT_FALSE(manager
                         .GetText(QString::fromLatin1(key.module), QString::fromLatin1(key.section),
                                  QString::fromLatin1(key.key))
                         .trimmed()
                         .isEmpty())
            << key.module << "/" << key.section << "/" << key.key;
    }
    const struct {
        const char* module;
        const char* section;
        qsizetype lines;
    } lists[] = {{"MainDataResource", "RadioGroup_Operation", 4},
                 {"CopyConvertUIResource", "ComboBox_RunType", 5},
                 {"CopyConvertUIResource", "ComboBox_RunType_Description", 5}};
    for (const auto& list : lists) {
        const LineList* lines =
            manager.GetSection(QString::fromLatin1(list.module), QString::fromLatin1(list.section));
        ASSERT_NE(lines, nullptr) << list.section;
        EXPECT_EQ(lines->count(), list.lines) << list.section;
    }
}

} // namespace
