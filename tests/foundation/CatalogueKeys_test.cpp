// Every catalogue text the code looks up must exist in the embedded English catalogue:
// a missing one would show as an empty caption or message. Add a row here with every
// new lookup.
#include "foundation/ResourceModules.h"
#include "foundation/StoreModule.h"
#include "foundation/TStringResourceManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kelvane;

namespace {

// One lookup to check. The module is named without a language suffix, because the language is
// chosen once in the fixture.
struct CatalogueKey {
    const char* module;
    const char* section;
    // Null when the code uses the section as one whole text instead of looking up a name in it, as
    // for the database descriptions at the end of the table.
    const char* key;
};

// Looked up by number or name from code.
const CatalogueKey kKeys[] = {
    // errors raised by number
    {"MainDataResource", "common error", "100"},
    {"MainDataResource", "common error", "1000"},
    {"MainDataResource", "common error", "2000"},
    {"MainDataResource", "common error", "3000"},
    {"MainDataResource", "common error", "4000"},
    {"MainDataResource", "common error", "5000"},
    {"MainDataResource", "common error", "20000"},
    {"MainDataResource", "common error", "20001"},
    {"MainDataResource", "common error", "20002"},
    // string resources
    {"MainDataResource", "string resource", "100"},
    {"MainDataResource", "string resource", "1000"},
    {"MainDataResource", "string resource", "1001"},
    {"MainDataResource", "string resource", "1002"},
    {"MainDataResource", "string resource", "1003"},
    {"MainDataResource", "string resource", "3000"},
    {"MainDataResource", "string resource", "5000"},
    {"MainDataResource", "string resource", "5001"},
    {"MainDataResource", "string resource", "5003"},
    {"MainDataResource", "string resource", "5004"},
    {"MainDataResource", "string resource", "5005"},
    {"MainDataResource", "string resource", "5006"},
    {"MainDataResource", "string resource", "5008"},
    {"MainDataResource", "string resource", "5009"},
    {"MainDataResource", "string resource", "6000"},
    {"MainDataResource", "string resource", "7000"},
    {"MainDataResource", "string resource", "8000"},
    {"MainDataResource", "string resource", "9000"},
    {"MainDataResource", "string resource", "10000"},
    {"MainDataResource", "string resource", "10001"},
    // error kinds of the error store
    {"MainDataResource", "ErrorDataType", "1"},
    {"MainDataResource", "ErrorDataType", "2"},
    {"MainDataResource", "ErrorDataType", "3"},
    {"MainDataResource", "ErrorDataType", "4"},
    {"MainDataResource", "ErrorDataType", "5"},
    {"MainDataResource", "ErrorDataType", "6"},
    {"MainDataResource", "ErrorDataType", "7"},
    {"MainDataResource", "ErrorDataType", "8"},
    {"MainDataResource", "ErrorDataType", "9"},
    {"MainDataResource", "ErrorDataType", "10"},
    {"MainDataResource", "ErrorDataType", "11"},
    {"MainDataResource", "ErrorDataType", "12"},
    {"MainDataResource", "errorstate", "1"},
    {"MainDataResource", "errorstate", "2"},
    // file dialogs
    {"MainDataResource", "fileext", "errinfo"},
    {"MainDataResource", "fileext", "dump"},
    {"MainDataResource", "fileext", "config"},
    {"MainDataResource", "fileext", "all"},
    // value type names
    {"MainDataResource", "DataTypeName", "rftUnknown"},
    {"MainDataResource", "DataTypeName", "rftString"},
    {"MainDataResource", "DataTypeName", "rftInteger"},
    {"MainDataResource", "DataTypeName", "rftExtended"},
    {"MainDataResource", "DataTypeName", "rftInt64"},
    {"MainDataResource", "DataTypeName", "rftBoolean"},
    {"MainDataResource", "DataTypeName", "rftFloat"},
    {"MainDataResource", "DataTypeName", "rftBCD"},
    {"MainDataResource", "DataTypeName", "rftDate"},
    {"MainDataResource", "DataTypeName", "rftTime"},
    {"MainDataResource", "DataTypeName", "rftDateTime"},
    {"MainDataResource", "DataTypeName", "rttTimeStamp"},
    {"MainDataResource", "DataTypeName", "rftBytes"},
    {"MainDataResource", "DataTypeName", "rftMemo"},
    {"MainDataResource", "DataTypeName", "rftBlob"},
    {"MainDataResource", "global", "Error_PathError"},
    {"MainDataResource", "global", "exitapp"},
    // wizard buttons
    {"MainDataResource", "MainForm", "Button_Finish"},
    {"MainDataResource", "MainForm", "Button_Cancel"},
    {"MainDataResource", "MainForm", "Button_Next"},
    {"MainDataResource", "MainForm", "Button_Proir"},
    // run driver and processes
    {"CopyConvertUIResource", "global", "CopyConvertTitle"},
    {"CopyConvertUIResource", "execConvert", "connect database"},
    {"CopyConvertUIResource", "execConvert", "error count"},
    {"CopyConvertUIResource", "execConvert", "show error dialog"},
    {"CopyConvertUIResource", "execConvert", "connect database fial"},
    {"CopyConvertUIResource", "execConvert", "start copy table data"},
    {"CopyConvertUIResource", "execConvert", "end  copy table data"},
    {"CopyConvertUIResource", "execConvert", "success copy data"},
    {"CopyConvertUIResource", "logs", "ConfigFile"},
    {"CopyConvertUIResource", "logs", "SourceInfo"},
    {"CopyConvertUIResource", "logs", "DestInfo"},
    {"CopyConvertUIResource", "logs", "Operation"},
    {"CopyConvertUIResource", "logs", "DumpFile"},
    {"CopyConvertUIResource", "execExport", "start zip"},
    {"CopyConvertUIResource", "execExport", "end  zip"},
    {"CopyConvertUIResource", "execImport", "extract dump file"},
    // connection steps
    {"UniDAC_UIResource", "global", "title"},
    {"UniDAC_UIResource", "global", "testDBConnectFail"},
    {"UniDAC_DBTypeDescription", "MySQL", nullptr},
    {"UniDAC_DBTypeDescription", "Oracle", nullptr},
    {"UniDAC_DBTypeDescription", "PostgreSQL", nullptr},
    {"UniDAC_DBTypeDescription", "SQLite", nullptr},
};

// Gives each test its own manager filled with the English texts, so what is registered here does
// not end up in the process-wide StringResourceManager().
class CatalogueKeysTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = StringResourceManager().GetLanguage();
        // The fixture owns the module for the whole test, since the manager is given it by
        // reference and the tests read through pointers that the manager hands out.
        m_module = CreateResourceENDataModule();
        m_manager.RegisterModules(*m_module);
        // Selects the language whose texts were just registered. The lookups below name no
        // language, so they depend on this call.
        m_manager.SetLanguage(QStringLiteral("EN"));
    }
    QString m_saved;
    std::unique_ptr<TStoreModule> m_module;
    // Declared after m_module, so it is destroyed first and never outlives the module it was
    // filled from.
    TStringResourceManager m_manager;
};

} // namespace

// Walks the table in two ways: rows without a key need a section with some text, rows with a key
// need that name in the section and a text that is not empty. The module, section and key are
// added to each message, because the loop alone would not show which row failed.
TEST_F(CatalogueKeysTest, EveryKeyTheCodeLooksUpHasAText)
{
    for (const CatalogueKey& k : kKeys) {
        const QString module = QString::fromLatin1(k.module);
        const QString section = QString::fromLatin1(k.section);
        if (!k.key) {
            // Trimmed first, so a section that holds nothing but blanks and line breaks counts as
            // having no text.
            EXPECT_FALSE(m_manager.GetSectionText(module, section).trimmed().isEmpty())
                << k.module << "/" << k.section;
            // The checks below would build a string from the key and look it up, which makes no
            // sense for a whole-section row.
            continue;
        }
        const LineList* lines = m_manager.GetSection(module, section);
        // An assertion and not an expectation, because the next line dereferences the pointer. A
        // section that is not found therefore ends the test, while a single absent key lets the
        // loop go on and report further ones.
        ASSERT_NE(lines, nullptr) << k.module << "/" << k.section;
        // Presence and content are checked apart, so the failure shows whether the name is not in
        // the section or has an empty text.
        EXPECT_TRUE(lines->hasName(QString::fromLatin1(k.key)))
            << k.module << "/" << k.section << "/" << k.key;
        EXPECT_FALSE(m_manager.GetText(module, section, QString::fromLatin1(k.key)).isEmpty())
            << k.module << "/" << k.section << "/" << k.key;
    }
}

// These sections are plain lists without names, so their entries can be told apart by position
// alone. Comparing the complete list fails on a changed order just as on a changed word.
TEST_F(CatalogueKeysTest, ListSectionsHoldTheirItemsInOrder)
{
    const LineList* operations =
        m_manager.GetSection(QStringLiteral("MainDataResource"), QStringLiteral("RadioGroup_Operation"));
    ASSERT_NE(operations, nullptr);
    EXPECT_EQ(operations->lines(),
              QStringList({"New/Modify configuration", "Execute Migration", "Execute Export",
                           "Execute Import"}));
    const LineList* runTypes =
        m_manager.GetSection(QStringLiteral("CopyConvertUIResource"), QStringLiteral("ComboBox_RunType"));
    ASSERT_NE(runTypes, nullptr);
    // Adding or removing a run type means changing this number too.
    EXPECT_EQ(runTypes->count(), 5);
    const LineList* descriptions = m_manager.GetSection(
        QStringLiteral("CopyConvertUIResource"), QStringLiteral("ComboBox_RunType_Description"));
    ASSERT_NE(descriptions, nullptr);
    // Both lists have to grow together: an entry added to the run types without a description, or
    // the other way round, fails here.
    EXPECT_EQ(descriptions->count(), runTypes->count());
}

// Compares whole texts character by character. The line break expected for error 4000 is a real
// carriage return and line feed, and its %s is still unfilled, since GetText does not insert
// values.
TEST_F(CatalogueKeysTest, EscapesBecomeLineBreaksAndOddTextsStayAsWritten)
{
    EXPECT_EQ(m_manager.GetText("MainDataResource", "common error", "4000"),
              "File not found ,the file name: \r\n \"%s\"");
    // The spelling here, the two blanks in the next text and the leading blank in the last one
    // belong to the expected values. They show that lookups neither trim nor collapse blanks, and
    // a correction in the catalogue has to be repeated here.
    EXPECT_EQ(m_manager.GetText("MainDataResource", "common error", "1000"), "Load Configuration fial");
    EXPECT_EQ(m_manager.GetText("MainDataResource", "ErrorDataType", "10"), "Initializing  error");
    EXPECT_EQ(m_manager.GetText("MainDataResource", "string resource", "10000"),
              " The log file has been saved to \"%s\"");
}
