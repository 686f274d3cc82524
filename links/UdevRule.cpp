/*
 * Finds the rule path by reading the running program's own link in /proc, going two folders up and
 * appending OSTREL_UDEV_RULES_DIR, then checks that the file exists.
 */
#include "links/UdevRule.h"

#include <limits.h>
#include <unistd.h>

namespace {
constexpr const char* RULE_NAME = "60-ostrel.rules";

// The folder part of a path: "/usr/bin" for "/usr/bin/tool", "/" for "/tool", "" for "tool".
std::string Parent(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder adds no slash, which would turn a relative name into an absolute path.
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string RunningExecutable() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the returned length alone bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0)
        return std::string(path, static_cast<std::size_t>(length));
    return "";
}
} // namespace

std::string InstalledUdevRulePath(const std::string& executable, const std::string& rulesDir) {
    if (!rulesDir.empty() && rulesDir[0] == '/')
        return Join(rulesDir, RULE_NAME);
    if (executable.empty() || executable[0] != '/')
        return "";
    // "/usr/bin/tool" with "lib/udev" gives "/usr", then "/usr/lib/udev/60-ostrel.rules".
    return Join(Join(Parent(Parent(executable)), rulesDir), RULE_NAME);
}

std::string UdevRulePath() {
    const std::string installed = InstalledUdevRulePath(RunningExecutable(), OSTREL_UDEV_RULES_DIR);
    if (!installed.empty() && access(installed.c_str(), F_OK) == 0)
        return installed;
    return RULE_NAME;
}
