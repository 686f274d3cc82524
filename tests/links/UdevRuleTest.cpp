// Which udev rule the permission messages name: the one installed with the program, found from
// where the program lies, and never a path of the machine the program was built on.
#include <gtest/gtest.h>

#include <string>

#include "links/UdevRule.h"

namespace {

struct RuleCase {
    const char* executable;
    const char* rulesDir;
    const char* expected;
};

TEST(UdevRulePath, IsTheRuleInstalledWithTheProgram) {
    const RuleCase cases[] = {
        // Under the prefix the program's bin folder belongs to.
        {"/usr/bin/ostrel-flash", "lib/udev/rules.d", "/usr/lib/udev/rules.d/60-ostrel.rules"},
        {"/usr/local/bin/ostrel-update", "lib/udev/rules.d",
         "/usr/local/lib/udev/rules.d/60-ostrel.rules"},
        {"/tmp/stage/usr/bin/ostrel-flash", "lib/udev/rules.d",
         "/tmp/stage/usr/lib/udev/rules.d/60-ostrel.rules"},
        {"/bin/ostrel-flash", "lib/udev/rules.d", "/lib/udev/rules.d/60-ostrel.rules"},
        // An absolute rules folder stands as given, wherever the program lies.
        {"/opt/ostrel/bin/ostrel-flash", "/etc/udev/rules.d/", "/etc/udev/rules.d/60-ostrel.rules"},
        {"", "/etc/udev/rules.d", "/etc/udev/rules.d/60-ostrel.rules"},
        // Where the program lies is unknown: no installed rule can be named.
        {"", "lib/udev/rules.d", ""},
        {"ostrel-flash", "lib/udev/rules.d", ""},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.executable) + " with rules in " + c.rulesDir);
        EXPECT_EQ(InstalledUdevRulePath(c.executable, c.rulesDir), c.expected);
    }
}

// These tests run from the build tree, where no rule is installed beside them: the messages
// name the rule by its file name alone (the README says where it lies), not the copy in the
// source tree, whose path belongs to the machine that built the program.
TEST(UdevRulePath, FromTheBuildTreeIsTheRulesName) {
    EXPECT_EQ(UdevRulePath(), "60-ostrel.rules");
}

} // namespace
