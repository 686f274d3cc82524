#include "platform/Resources.h"

#include "platform/BuiltInResources.h"

ResourceView FindResourceBytes(const char* type, int number) {
    return FindBuiltInResource(type, number);
}
