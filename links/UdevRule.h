#pragma once
#include <string>

// Where the udev rule that grants access to the device lies, for the messages that ask the user
// to install it: the copy in the source tree when the program runs from its build tree, the
// installed copy when it runs installed.
std::string UdevRulePath();

// The same decision for a program at `executable` (an absolute path without symbolic links):
// inside `buildDir` it is `sourceRule`; anywhere else the program is taken to lie in the
// installation's bin folder, so the rule is `rulesDir`/60-ostrel.rules, where a relative
// `rulesDir` is relative to that folder's parent (the installation's prefix).
std::string UdevRulePathFor(const std::string& executable, const std::string& buildDir,
                            const std::string& sourceRule, const std::string& rulesDir);
