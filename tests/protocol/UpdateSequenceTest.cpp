// The dotted IPv4 reader both front ends take the device's address with.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "protocol/UpdateSequence.h"

namespace {

using Octets = std::array<uint8_t, 4>;

struct AddressCase {
    const char* text;
    std::optional<Octets> octets; // nothing: refused
};

// The accepted form is four decimal parts from 0 to 255 joined by single dots and nothing around
// them. A lone 0 is a valid part, but "01" is refused for its leading zero.
TEST(ParseIpv4Address, TakesTheFourPartDottedFormOnly) {
    const AddressCase cases[] = {
        {"192.168.1.11", Octets{192, 168, 1, 11}},
        {"0.0.0.0", Octets{0, 0, 0, 0}},
        {"255.255.255.255", Octets{255, 255, 255, 255}},
        {"10.0.0.7", Octets{10, 0, 0, 7}},
        {"", std::nullopt},
        {"10.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1234.1.1.1", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"1.2.3.4:80", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        uint8_t octets[4] = {9, 9, 9, 9};
        const bool read = ParseIpv4Address(c.text, octets);
        EXPECT_EQ(read, c.octets.has_value()) << '"' << c.text << '"';
        const Octets got{octets[0], octets[1], octets[2], octets[3]};
        EXPECT_EQ(got, c.octets.value_or(Octets{9, 9, 9, 9}))
            << '"' << c.text << "\": a refused text leaves the octets as they were";
    }
}

} // namespace
