#include "platform/Resources.h"

#include <cstring>
#include <mutex>

// Defined by the generated source of the build.
extern const ResourceEntry g_embeddedResources[];
extern const std::size_t g_embeddedResourceCount;

namespace {
// The table and its count change together, so one lock covers both; lookups are rare (a
// firmware load), so it costs nothing that matters.
std::mutex g_tableLock;
const ResourceEntry* g_table = nullptr;
std::size_t g_count = 0;
} // namespace

ResourceView FindResourceBytes(const char* type, int number) {
    std::lock_guard<std::mutex> hold(g_tableLock);
    const ResourceEntry* table = g_table != nullptr ? g_table : g_embeddedResources;
    const std::size_t count = g_table != nullptr ? g_count : g_embeddedResourceCount;
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].number == number && std::strcmp(table[i].type, type) == 0)
            return ResourceView{table[i].data, table[i].size};
    }
    return ResourceView{};
}

void SetResourceTable(const ResourceEntry* table, std::size_t count) {
    std::lock_guard<std::mutex> hold(g_tableLock);
    g_table = table;
    g_count = count;
}

void ResetResourceTable() {
    SetResourceTable(nullptr, 0);
}
