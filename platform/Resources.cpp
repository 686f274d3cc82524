#include "platform/Resources.h"

#include <atomic>
#include <cstring>

// Defined by the generated source of the build.
extern const ResourceEntry g_embeddedResources[];
extern const std::size_t g_embeddedResourceCount;

namespace {
std::atomic<const ResourceEntry*> g_table{nullptr};
std::atomic<std::size_t> g_count{0};
} // namespace

ResourceView FindResourceBytes(const char* type, int number) {
    const ResourceEntry* table = g_table.load();
    std::size_t count = g_count.load();
    if (table == nullptr) {
        table = g_embeddedResources;
        count = g_embeddedResourceCount;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].number == number && std::strcmp(table[i].type, type) == 0)
            return ResourceView{table[i].data, table[i].size};
    }
    return ResourceView{};
}

void SetResourceTable(const ResourceEntry* table, std::size_t count) {
    g_count.store(count);
    g_table.store(table);
}

void ResetResourceTable() {
    g_table.store(nullptr);
    g_count.store(0);
}
