// Which udev rule the permission messages name: the source tree's from the build tree, the
// installed one from an installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "links/UdevRule.h"

namespace {

struct RuleCase {
    const char* executable;
    const char* buildDir;
    const char* rulesDir;
    const char* expected;
};

constexpr const char* SOURCE_RULE = "/src/ostrel/res/60-ostrel.rules";

TEST(UdevRulePath, IsTheRuleBesideTheProgram) {
    const RuleCase cases[] = {
        // From the build tree, at any depth, with or without a trailing slash on the folder.
        {"/src/ostrel/build/cli/ostrel-flash", "/src/ostrel/build", "lib/udev/rules.d",
         SOURCE_RULE},
        {"/src/ostrel/build/ostrel-flash", "/src/ostrel/build/", "lib/udev/rules.d", SOURCE_RULE},
        // A sibling build tree whose name begins with the build tree's is not inside it.
        {"/src/ostrel/build-asan/cli/ostrel-flash", "/src/ostrel/build", "lib/udev/rules.d",
         "/src/ostrel/build-asan/lib/udev/rules.d/60-ostrel.rules"},
        // Installed: the rule under the prefix the program's bin folder belongs to.
        {"/usr/bin/ostrel-flash", "/src/ostrel/build", "lib/udev/rules.d",
         "/usr/lib/udev/rules.d/60-ostrel.rules"},
        {"/usr/local/bin/ostrel-update", "/src/ostrel/build", "lib/udev/rules.d",
         "/usr/local/lib/udev/rules.d/60-ostrel.rules"},
        {"/tmp/stage/usr/bin/ostrel-flash", "/src/ostrel/build", "lib/udev/rules.d",
         "/tmp/stage/usr/lib/udev/rules.d/60-ostrel.rules"},
        {"/bin/ostrel-flash", "/src/ostrel/build", "lib/udev/rules.d",
         "/lib/udev/rules.d/60-ostrel.rules"},
        // An absolute rules folder stands as given.
        {"/opt/ostrel/bin/ostrel-flash", "/src/ostrel/build", "/etc/udev/rules.d/",
         "/etc/udev/rules.d/60-ostrel.rules"},
        // Where the program lies is unknown: the source tree's rule.
        {"", "/src/ostrel/build", "lib/udev/rules.d", SOURCE_RULE},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.executable) + " built in " + c.buildDir);
        EXPECT_EQ(UdevRulePathFor(c.executable, c.buildDir, SOURCE_RULE, c.rulesDir), c.expected);
    }
}

// These tests run from the build tree, so the messages name the rule in the source tree: a
// real file, the one the build's rule is made from.
TEST(UdevRulePath, FromTheBuildTreeIsTheSourceTreesRule) {
    const std::filesystem::path rule = UdevRulePath();
    EXPECT_TRUE(rule.is_absolute()) << rule;
    EXPECT_EQ(rule.filename(), "60-ostrel.rules");
    EXPECT_EQ(rule.parent_path().filename(), "res");
    std::ifstream file(rule);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos) << rule;
}

} // namespace
