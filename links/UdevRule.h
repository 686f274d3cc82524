#pragma once
#include <string>

// The udev rule that lets the user at the seat open the device, named by the messages that ask
// the user to install it (Linux only). Only paths of the machine the program runs on are named,
// never one of the machine it was built on.

// What the messages name: the rule installed with the running program when that file is
// there, else the rule's file name alone (a program run from its build tree; the README says
// where the rule lies).
std::string UdevRulePath();

// The rule installed with a program at `executable` (an absolute path without symbolic links),
// which is taken to lie in its installation's bin folder: `rulesDir`/60-ostrel.rules, where a
// relative `rulesDir` is relative to that folder's parent (the installation's prefix). Empty
// when the program's place is not known.
std::string InstalledUdevRulePath(const std::string& executable, const std::string& rulesDir);
