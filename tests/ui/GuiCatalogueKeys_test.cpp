// Every catalogue text the windows look up must exist in the embedded English
// catalogue: a missing one shows as an empty caption or message.
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// One catalogue lookup, held as the three names that GetText takes. All three are needed to tell
// texts apart, since the same key turns up in several sections: Button_Cancel is listed under
// MainForm, Form_LoginDB, MatchField_Form and others, and each has its own row. The members point
// at string literals, which live as long as the program, so nothing here owns or frees them.
struct Key {
    const char* module;
    const char* section;
    const char* key;
};

// The list is kept by hand, so a text that a window starts to look up is covered only once its row
// is added here. The array takes its size from the rows and the loop below walks it whole, so a
// new row needs no other change. The strings go to the lookup exactly as spelled, including
// spaces, digits and dots: "ToolButton1.Hint" is passed as one key and is not split here. A row
// must therefore match the name used by the catalogue letter for letter, however odd it looks. Row
// order affects only the order of failure messages.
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
    {"CopyConvertUIResource", "matchDestTablesFrame", "Title"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "GroupBox_title"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "Label_Test"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "CheckBox_SelectFields"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "Message_DestTableNameIsNull"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "Message_DestTableNameDuplication"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "Message_DestTableisLong"},
    {"CopyConvertUIResource", "matchDestTablesFrame", "Message_DestFieldisLong"},
    {"CopyConvertUIResource", "execConvert", "connect database fial"},
    {"CopyConvertUIResource", "MatchField_Form", "GroupBox_TableName"},
    {"CopyConvertUIResource", "MatchField_Form", "GroupBox_FieldInfo"},
    {"CopyConvertUIResource", "MatchField_Form", "Label_SourceFields"},
    {"CopyConvertUIResource", "MatchField_Form", "Label_SelectedFields"},
    {"CopyConvertUIResource", "MatchField_Form", "GroupBox_FieldMatch"},
    {"CopyConvertUIResource", "MatchField_Form", "Label_Test"},
    {"CopyConvertUIResource", "MatchField_Form", "SpeedButton_select"},
    {"CopyConvertUIResource", "MatchField_Form", "SpeedButton_remove"},
    {"CopyConvertUIResource", "MatchField_Form", "SpeedButton1"},
    {"CopyConvertUIResource", "MatchField_Form", "Button_Apply"},
    {"CopyConvertUIResource", "MatchField_Form", "Button_Cancel"},
    {"CopyConvertUIResource", "MatchField_Form", "Message_SourceFieldDuplication"},
    {"CopyConvertUIResource", "MatchField_Form", "Message_NotFoundTableConfiguration"},
    {"CopyConvertUIResource", "MatchField_Form", "Message_NotFoundFieldConfiguration"},
    {"CopyConvertUIResource", "MatchField_Form", "Message_DestFieldDuplication"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "Title"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "loadTablesInfo"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "noSelectTables"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "Label_SourceTable"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "SpeedButton_add"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "SpeedButton1"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "GroupBox_Source"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "SpeedButton_select"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "SpeedButton_remove"},
    {"CopyConvertUIResource", "SelectSourceTables_Frame", "GroupBox_match"},
    {"MainDataResource", "string resource", "5000"},
    {"MainDataResource", "SelectSQLForm", "Caption"},
    {"MainDataResource", "SelectSQLForm", "Label_SQLName"},
    {"MainDataResource", "SelectSQLForm", "TabSheet_SQL"},
    {"MainDataResource", "SelectSQLForm", "TabSheet_Result"},
    {"MainDataResource", "SelectSQLForm", "ToolButton1.Hint"},
    {"MainDataResource", "SelectSQLForm", "ToolButton2.Hint"},
    {"MainDataResource", "SelectSQLForm", "ToolButton3.Hint"},
    {"MainDataResource", "SelectSQLForm", "ToolButton4.Hint"},
    {"MainDataResource", "SelectSQLForm", "Button_OK"},
    {"MainDataResource", "SelectSQLForm", "Button_Cancel"},
    {"MainDataResource", "SelectSQLForm", "ErrorMsg_EmptyName"},
    {"MainDataResource", "SelectSQLForm", "ErrorMsg_notTestQuery"},
    {"MainDataResource", "SelectSQLForm", "Message_RowLimit"},
    {"MainDataResource", "SelectTableNameForm", "Caption"},
    {"MainDataResource", "SelectTableNameForm", "Button1"},
    {"MainDataResource", "SelectTableNameForm", "Button2"},
    {"MainDataResource", "SelectTableNameForm", "ErrorMsg_EmptyTableName"},
    {"MainDataResource", "SelectFieldsForm", "Caption"},
    {"MainDataResource", "SelectFieldsForm", "GroupBox_FieldsList"},
    {"MainDataResource", "SelectFieldsForm", "GroupBox_SelectFields"},
    {"MainDataResource", "SelectFieldsForm", "SpeedButton1"},
    {"MainDataResource", "SelectFieldsForm", "SpeedButton2"},
    {"MainDataResource", "SelectFieldsForm", "CheckBox_WhereExpression"},
    {"MainDataResource", "SelectFieldsForm", "Button_OK"},
    {"MainDataResource", "SelectFieldsForm", "Button_Cancel"},
    {"MainDataResource", "SelectFieldsForm", "ErrorMsg_NoSelectedFields"},
};

// Runs two checks against one manager loaded with the English module: first that each row of kKeys
// gives visible text, then that three whole sections hold the expected number of lines. The first
// check reports every bad row in a single run, while the second stops at a section that cannot be
// found.
TEST(GuiCatalogueKeysTest, EveryTextTheWindowsLookUpHasAnEnglishText)
{
    // Declared before the manager so that it is destroyed after it, because locals go in reverse
    // order. Anything the manager may still refer to inside the module thus stays valid for the
    // manager's whole life. Swapping the two declarations would lose that guarantee.
    const std::unique_ptr<TStoreModule> english = CreateResourceENDataModule();
    TStringResourceManager manager;
    manager.RegisterModules(*english);
    // Registration and the choice of language both come before the first lookup, so that all the
    // checks below run against the English texts.
    manager.SetLanguage(QStringLiteral("EN"));
    for (const Key& key : kKeys) {
        // Trimming first makes a text of nothing but blanks count as missing, since "  " becomes
        // "" and would show as an empty caption too. The check relies on GetText giving blank text
        // for an unknown key; if it returned a placeholder such as the key name, a missing entry
        // would pass. EXPECT rather than ASSERT lets the loop go on after a failure, and the
        // streamed names identify the row, for example "UniDAC_UIResource/SQLiteFrame/FileFilter".
        // fromLatin1 maps each byte to one character, which suits the plain ASCII names in the
        // table.
        EXPECT_FALSE(manager
                         .GetText(QString::fromLatin1(key.module), QString::fromLatin1(key.section),
                                  QString::fromLatin1(key.key))
                         .trimmed()
                         .isEmpty())
            << key.module << "/" << key.section << "/" << key.key;
    }
    // Sections that are read whole as a list of lines rather than key by key, each with its
    // expected length. The two ComboBox_RunType sections both expect 5, but each is checked on its
    // own, and the texts are not compared with one another.
    const struct {
        const char* module;
        const char* section;
        // The count must match exactly: for RadioGroup_Operation, 3 lines fail and so do 5. Adding
        // or removing a line in one of these catalogue sections means changing the number here as
        // well.
        qsizetype lines;
    } lists[] = {{"MainDataResource", "RadioGroup_Operation", 4},
                 {"CopyConvertUIResource", "ComboBox_RunType", 5},
                 {"CopyConvertUIResource", "ComboBox_RunType_Description", 5}};
    for (const auto& list : lists) {
        const LineList* lines =
            manager.GetSection(QString::fromLatin1(list.module), QString::fromLatin1(list.section));
        // This has to be an ASSERT, because the next line dereferences the pointer. On null it
        // leaves the test at once, so the sections after it in the list are not checked in that
        // run.
        ASSERT_NE(lines, nullptr) << list.section;
        // Only the number of lines is compared, so a blank line still counts towards the total and
        // does not fail here. A wrong count is reported with the section name and the loop moves
        // on to the next section.
        EXPECT_EQ(lines->count(), list.lines) << list.section;
    }
}

} // namespace
