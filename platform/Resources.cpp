#include "platform/Resources.h"

#include "platform/BuiltInResources.h"

#include <cstring>
#include <mutex>

namespace {
// The table and its count change together, so one lock covers both; lookups are rare (a
// firmware load), so it costs nothing that matters.
std::mutex g_tableLock;
const ResourceEntry* g_table = nullptr;
std::size_t g_count = 0;
} // namespace

ResourceView FindResourceBytes(const char* type, int number) {
    std::lock_guard<std::mutex> hold(g_tableLock);
    if (g_table == nullptr)
        return FindBuiltInResource(type, number);
    for (std::size_t i = 0; i < g_count; ++i) {
        if (g_table[i].number == number && std::strcmp(g_table[i].type, type) == 0)
            return ResourceView{g_table[i].data, g_table[i].size};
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
