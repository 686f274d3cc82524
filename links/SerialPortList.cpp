#include "links/SerialPortList.h"

#include "links/SerialLink.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// A path split into what comes before its last run of digits, and that number. A run too long
// for the number is left in the text, where it still sorts the same paths the same way.
std::pair<std::string_view, unsigned long long> SortKey(const std::string& path) {
    const std::size_t end = path.size();
    std::size_t start = end;
    while (start > 0 && path[start - 1] >= '0' && path[start - 1] <= '9')
        --start;
    if (start == end || end - start > 18)
        return {path, 0};
    unsigned long long number = 0;
    for (std::size_t i = start; i < end; ++i)
        number = number * 10 + static_cast<unsigned>(path[i] - '0');
    return {std::string_view(path).substr(0, start), number};
}

} // namespace

void SortSerialPorts(std::vector<SerialPortInfo>& ports) {
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortInfo& a, const SerialPortInfo& b) {
                         return SortKey(a.path) < SortKey(b.path);
                     });
}

std::span<const uint32_t> SerialRates() {
    return CSerialLink::BAUD_RATES;
}

const char* SerialPortExample() {
    return CSerialLink::EXAMPLE_PORT;
}

const char* SerialPortExamples() {
    return CSerialLink::PORT_EXAMPLES;
}

std::string SerialPortKey(const std::string& path) {
    return CSerialLink::PortKey(path.c_str());
}
