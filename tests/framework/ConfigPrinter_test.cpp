/*
 * Checks that PrintConfigFile turns a configuration file into readable text on one stream or
 * refuses it with a single line on the other. The files are saved through TMainConfigInfo under
 * the payload key or assembled byte by byte in a temporary folder, and Print then collects the
 * exit code and both texts. Code 0 means printed and 2 means refused. The key comes from a
 * passphrase the fixture sets, so a file has to be saved and read under the same phrase.
 */
#include "framework/ConfigPrinter.h"

#include "framework/ConfigTestSupport.h"
#include "framework/MainConfigInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::test;

namespace {

struct PrintResult {
    int code;
    QString out;
    QString err;
};

PrintResult Print(const QString& path)
{
    PrintResult result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.code = PrintConfigFile(path, out, err);
    out.flush();
    err.flush();
    return result;
}

class ConfigPrinterTest : public testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile closes as it goes out of scope here, so the bytes are on disk before the
        // caller opens the path for reading.
        return file.fileName();
    }

    // A configuration as the wizard saves it, under the current payload key.
    QString saveConfiguration(const QString& name) const
    {
        TMainConfigInfo info;
        info.ConvertName = QStringLiteral("CopyConvert");
        info.ConvertVersion = 2;
        info.GUID = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
        // The lines probe the masking rule. A value with a second '=' must vanish whole, so
        // Top=Secret may not leave Secret behind; the key also matches in another letter case;
        // MainProperty_PasswordHint only begins like the key and stays readable; a line without
        // '=' passes through unchanged.
        const SectionsContent content(
            {{QStringLiteral("Config/SourceConnect"),
              {QStringLiteral("MainProperty_Username=root"),
               QStringLiteral("MainProperty_Password=Top=Secret"),
               QStringLiteral("mainproperty_PASSWORD=also hidden"),
               QStringLiteral("MainProperty_PasswordHint=shown"),
               QStringLiteral("NoKeyLine")}},
             {QStringLiteral("Config/Tables"), {QStringLiteral("users=USERS")}}});
        info.SaveToFile(path(name), &content, false);
        return path(name);
    }

    // One newline in total that is also the last character means exactly one line of error text.
    // The output must stay empty, so a refusal may not leave half a listing behind.
    void expectRefused(const PrintResult& result, const QString& file, const QString& reason) const
    {
        EXPECT_EQ(result.code, 2);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.endsWith(u'\n'));
        EXPECT_TRUE(result.err.contains(file)) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(reason)) << result.err.toStdString();
    }

    QTemporaryDir m_dir;
    PassphraseScope m_passphrase{QStringLiteral("Printer-phrase-17")};
};

} // namespace

TEST_F(ConfigPrinterTest, PrintsEverySectionWithPasswordsMasked)
{
    const PrintResult result = Print(saveConfiguration(QStringLiteral("job.VTcfg")));
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("[MainInfo]\n"
                                         "ConvertName=CopyConvert\n"
                                         "ConvertVersion=2\n"
                                         "GUID={11111111-2222-3333-4444-555555555555}\n"
                                         "[Config/SourceConnect]\n"
                                         "MainProperty_Username=root\n"
                                         "MainProperty_Password=********\n"
                                         "mainproperty_PASSWORD=********\n"
                                         "MainProperty_PasswordHint=shown\n"
                                         "NoKeyLine\n"
                                         "[Config/Tables]\n"
                                         "users=USERS\n"));
    EXPECT_FALSE(result.out.contains(QStringLiteral("Secret")));
    EXPECT_FALSE(result.out.contains(QStringLiteral("also hidden")));
}

TEST_F(ConfigPrinterTest, PrintsAPlainStore)
{
    // The list form without header or encryption: a 0x01 byte, section names and section texts in
    // turn, then a zero byte. The password key has spaces around it; masking must still find it,
    // and the output keeps the spaces.
    const QByteArray plain = QByteArray(1, '\x01') + ShortString("MainInfo")
        + ShortString("ConvertName=CopyConvert\r\n") + ShortString("Config/DestConnect")
        + ShortString(" MainProperty_Password =x\r\n") + QByteArray(1, '\0');
    const PrintResult result = Print(writeFile(QStringLiteral("plain.VTcfg"), plain));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, QStringLiteral("[MainInfo]\nConvertName=CopyConvert\n"
                                         "[Config/DestConnect]\n MainProperty_Password =********\n"));
}

TEST_F(ConfigPrinterTest, MissingFileIsRefused)
{
    const QString file = path(QStringLiteral("absent.VTcfg"));
    expectRefused(Print(file), file, QStringLiteral("does not exist"));
    expectRefused(Print(m_dir.path()), m_dir.path(), QStringLiteral("folder"));
}

struct DamageCase {
    // Becomes part of the gtest test name, so it has to be unique and free of spaces.
    const char* name;
    QByteArray bytes;
    const char* reason;
};

class ConfigPrinterDamageTest : public ConfigPrinterTest,
                                public testing::WithParamInterface<DamageCase> {};

TEST_P(ConfigPrinterDamageTest, DamagedFileGivesOneLine)
{
    const QString file = writeFile(QStringLiteral("damaged.VTcfg"), GetParam().bytes);
    expectRefused(Print(file), file, QString::fromLatin1(GetParam().reason));
}

// After the header, 17 bytes are not a whole number of 16-byte AES blocks. TruncatedListForm
// announces 0x30 = 48 characters but only four follow; its literal is split because the C of Conv
// is a hex digit and would be read as part of the escape. The last two cases are well formed but
// have no ConvertName under MainInfo.
const DamageCase kDamageCases[] = {
    {"PayloadOfWrongLength", ConfigFileHeader() + QByteArray(17, 'x'), "Buffer size is Invalid"},
    {"HeaderOnly", ConfigFileHeader(), "Buffer size is Invalid"},
    {"NotAListForm", QByteArray("just some text, not a configuration"), "Invalid property value"},
    {"TruncatedListForm", QByteArray(1, '\x01') + ShortString("MainInfo") + QByteArray("\x06\x30" "Conv"),
     "Stream read error"},
    {"NoConvertName",
     QByteArray(1, '\x01') + ShortString("MainInfo") + ShortString("ConvertVersion=1\r\n")
         + QByteArray(1, '\0'),
     "ConvertName"},
    {"NoMainInfo", QByteArray(1, '\x01') + ShortString("Other") + ShortString("a=1\r\n") + QByteArray(1, '\0'),
     "ConvertName"},
};

INSTANTIATE_TEST_SUITE_P(Files, ConfigPrinterDamageTest, testing::ValuesIn(kDamageCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ConfigPrinterTest, WrongPassphraseShowsAsADamagedListForm)
{
    const QString file = saveConfiguration(QStringLiteral("other-installation.VTcfg"));
    // A wrong key is not noticed as such: decryption yields other bytes, and these fail in the
    // parser with the same reason as arbitrary text.
    PassphraseScope::set(QStringLiteral("Another-phrase-17"));
    expectRefused(Print(file), file, QStringLiteral("Invalid property value"));

    PassphraseScope::set(QStringLiteral("Printer-phrase-17"));
    // The same file prints again, so the refusal left it intact.
    EXPECT_EQ(Print(file).code, 0);
}
