#pragma once
#include <cstddef>
#include <cstdint>

// Resources built into the executable. The build turns each file named in CMake into one
// entry of a generated table (see cmake/EmbedResource.cmake).
struct ResourceEntry {
    const char* type;
    int number;
    const uint8_t* data;
    uint32_t size;
};

struct ResourceView {
    const uint8_t* data = nullptr;
    uint32_t size = 0; // 0 when the resource is missing
};

constexpr int IDR_FIRMWARE = 132;
constexpr const char* RT_TEXT = "TEXT";

// Looks a resource up by type name and number in the current table.
ResourceView FindResourceBytes(const char* type, int number);

// Puts another table in place of the built-in one (a firmware file given on the command line,
// a test's own text); the entries must outlive their use. ResetResourceTable goes back.
// A null table means the built-in one.
void SetResourceTable(const ResourceEntry* table, std::size_t count);
void ResetResourceTable();
