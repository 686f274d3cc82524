/*
 * Decides which copy of the udev rule the user is pointed to. The running program's path is
 * compared as text with the build folder; outside it, the path is cut back by two folders to reach
 * the prefix. Nothing here checks that the rule exists.
 */
#include "links/UdevRule.h"

#if defined(__linux__)
#include <limits.h>
#include <unistd.h>
#endif

namespace {
constexpr const char* RULE_NAME = "60-ostrel.rules";

// The folder part of a path: "/usr/bin" for "/usr/bin/tool", "/" for "/tool", "" for "tool".
std::string Parent(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsInside(const std::string& path, std::string folder) {
    // Trailing slashes go first, so "/work/build/" matches like "/work/build"; a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // "/work/build" holds "/work/build/cli/tool" but not "/work/build-asan/cli/tool".
    return folder == "/" || path.size() == folder.size() || path[folder.size()] == '/';
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string RunningExecutable() {
#if defined(__linux__)
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator, so the length bounds the string. A failure gives "", which
    // UdevRulePathFor answers with sourceRule.
    if (length > 0)
        return std::string(path, static_cast<std::size_t>(length));
#endif
    return "";
}
} // namespace

std::string UdevRulePathFor(const std::string& executable, const std::string& buildDir,
                            const std::string& sourceRule, const std::string& rulesDir) {
    // Without a known location the source tree's rule is still the one a developer can find.
    if (executable.empty() || executable[0] != '/' || IsInside(executable, buildDir))
        return sourceRule;
    if (!rulesDir.empty() && rulesDir[0] == '/')
        return Join(rulesDir, RULE_NAME);
    // For "/usr/bin/tool" and a rulesDir of "lib/rules", the two Parent calls give "/usr" and the
    // result is "/usr/lib/rules/60-ostrel.rules".
    return Join(Join(Parent(Parent(executable)), rulesDir), RULE_NAME);
}

std::string UdevRulePath() {
    return UdevRulePathFor(RunningExecutable(), OSTREL_BUILD_DIR, OSTREL_SOURCE_UDEV_RULE,
                           OSTREL_UDEV_RULES_DIR);
}
