#include "cli/LinkTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Console.h"

namespace ostrel::cli {

namespace {
// Room for the longest frame the engine sends (TX_FRAME_SIZE bytes, three characters each)
// and the prefix.
constexpr std::size_t LINE_CAPACITY = TX_FRAME_SIZE * 3 + 64;
// Room for the device's name before a line.
constexpr std::size_t PREFIX_CAPACITY = 256;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
} // namespace

LinkTracer::LinkTracer(int fd, std::string_view device, std::mutex* sharedLock,
                       Clock::time_point start)
    : m_fd(fd), m_prefix(device.empty() ? std::string() : "[" + std::string(device) + "] "),
      m_sharedLock(sharedLock), m_start(start) {}

void LinkTracer::OnLinkBytes(bool outgoing, const uint8_t* data, uint16_t length) {
    std::unique_lock<std::mutex> hold;
    if (m_sharedLock != nullptr)
        hold = std::unique_lock<std::mutex>(*m_sharedLock);
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - m_start;
    char line[LINE_CAPACITY + PREFIX_CAPACITY];
    // A name too long for its room is cut: the line stays whole.
    const std::size_t named = std::min(m_prefix.size(), PREFIX_CAPACITY);
    std::memcpy(line, m_prefix.data(), named);
    const std::size_t size =
        FormatLine(line + named, LINE_CAPACITY, elapsed.count(), outgoing, data, length);
    // Tracing never holds up the link: a failed write loses the line and nothing else.
    WriteAll(m_fd, std::string_view(line, named + size));
}

std::size_t LinkTracer::FormatLine(char* line, std::size_t capacity, double milliseconds,
                                   bool outgoing, const uint8_t* data, uint16_t length) {
    int prefix = std::snprintf(line, capacity, "[%10.3f ms] %s %3u:", milliseconds,
                               outgoing ? "TX" : "RX", static_cast<unsigned>(length));
    if (prefix < 0)
        prefix = 0;
    // Keep room for " ..." and the line feed.
    const std::size_t room = capacity - 5;
    std::size_t used = std::min(static_cast<std::size_t>(prefix), room);
    uint16_t shown = 0;
    for (; shown < length && used + 3 <= room; ++shown) {
        line[used++] = ' ';
        line[used++] = HEX_DIGITS[data[shown] >> 4];
        line[used++] = HEX_DIGITS[data[shown] & 0x0F];
    }
    if (shown < length) {
        line[used++] = ' ';
        line[used++] = '.';
        line[used++] = '.';
        line[used++] = '.';
    }
    line[used++] = '\n';
    return used;
}

} // namespace ostrel::cli
