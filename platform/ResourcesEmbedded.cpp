/*
 * Looks resources up in the table the build generates, handing out views into its own bytes
 * without copying them.
 */
#include "platform/BuiltInResources.h"

#include <cstring>

// Defined by the generated source of the build (cmake/EmbedResource.cmake).
extern const ResourceEntry g_embeddedResources[];
extern const std::size_t g_embeddedResourceCount;

ResourceView FindBuiltInResource(const char* type, int number) {
    for (std::size_t i = 0; i < g_embeddedResourceCount; ++i) {
        const ResourceEntry& entry = g_embeddedResources[i];
        // The first match wins; strcmp runs only once the number agrees.
        if (entry.number == number && std::strcmp(entry.type, type) == 0)
            return ResourceView{entry.data, entry.size};
    }
    return ResourceView{};
}
