#pragma once
#include "platform/Resources.h"

// The resources the build put into the program itself, one implementation per system: a
// generated table of byte arrays on Linux, the module's own resources on Windows.
ResourceView FindBuiltInResource(const char* type, int number);
