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

// Looks a resource of the program up by type name and number. Another text (a firmware file
// given on the command line, a test's own text) is given to the image that loads it instead.
ResourceView FindResourceBytes(const char* type, int number);
