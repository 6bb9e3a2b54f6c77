// The public Statement finds its placeholders with the server's own lexical rules and
// never reuses what it prepared on an earlier session of its connection.
#include "ConformanceTarget.h"

#include "database/pack/Pack.h"
#include "database/pack/Providers.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

struct ServerCase {
    const char* variable;
    const char* provider;
    // A SELECT whose quoted text looks like it holds a placeholder, then a real one.
    const char* sql;
};

const ServerCase kCases[] = {
    {"KELVANE_TEST_MYSQL", "MySQL", "select 'it\\'s :fake', :real"},
    {"KELVANE_TEST_PG", "PostgreSQL", "select $body$it's :fake$body$, cast(:real as integer)"},
};

class StatementRulesTest : public testing::TestWithParam<ServerCase> {};

} // namespace

TEST_P(StatementRulesTest, PlaceholdersFollowTheServerRulesAndSurviveAReconnect)
{
    pack::RegisterDataAccessProviders();
    QString skip;
    auto settings = test::SettingsFromEnvironment(GetParam().variable, GetParam().provider, skip);
    if (!settings)
        GTEST_SKIP() << skip.toStdString();
    pack::Connection connection;
    connection.Settings() = *settings;
    connection.Open();

    pack::Statement statement(connection);
    statement.SetSQL(QString::fromLatin1(GetParam().sql));
    statement.Params().ParamByName("real").SetAsInteger(7);
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Value(0).toString(), "it's :fake");
    EXPECT_EQ(statement.Value(1).toLongLong(), 7);
    EXPECT_EQ(statement.Params().Count(), 1);
    statement.Close();

    // After a reconnect the statement prepares again on the new session.
    connection.Open();
    statement.Params().ParamByName("real").SetAsInteger(8);
    statement.Open();
    ASSERT_TRUE(statement.Next());
    EXPECT_EQ(statement.Value(1).toLongLong(), 8);
}

INSTANTIATE_TEST_SUITE_P(Servers, StatementRulesTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.provider); });
