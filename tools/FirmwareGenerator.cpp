#include "tools/FirmwareGenerator.h"

#include "wire/FrameCrc16.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace {

// The layout of the firmware text the tool carries. CheckFirmwareFigures holds the figures the
// result must meet; the engine's buffers, the progress bar and the verification range were sized
// and tested against them, so the generator refuses to write a text that misses any of them.
constexpr int RUNS = 35;
constexpr int RECORDS16 = 2502;
// Short records closing the runs under 0x1D00; the highest run ends with one of the 12-byte ones.
constexpr int TAILS8 = 19;
constexpr int TAILS12 = 5;
constexpr int TAILS4 = 3;
// Four 4-byte records in the boot region: the first Data records of the text.
constexpr uint16_t BOOT_BASE = 0x1FC0;
constexpr uint16_t BOOT_ADDRESS = 0x0BF0;
constexpr int BOOT_RECORDS = 4;
constexpr uint16_t FLASH_BASE = 0x1D00;
constexpr uint32_t RANGE_START = 0x5180;
constexpr uint32_t RANGE_END = 0xFFCC;
constexpr uint32_t GAP_TOTAL = 4364;
constexpr std::size_t RECORDS_PER_FRAME = 11;
constexpr std::size_t MAX_PAYLOAD = 232;
// The largest framed program request. The generator tunes one frame to reach it exactly, so the
// text exercises the bound rather than merely staying under it.
constexpr std::size_t MAX_FRAME = 282;
constexpr uint64_t SEED = 0x0575E1F1A5400001ull;

// SplitMix64: a few lines, fully specified, and so the same on every compiler and library.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The modulo bias is irrelevant here; what matters is that the result never changes.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    template <typename T> void Shuffle(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i)
            std::swap(v[i - 1], v[Below(static_cast<uint32_t>(i))]);
    }

private:
    uint64_t m_state;
};

struct Record {
    uint8_t type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b{static_cast<uint8_t>(data.size()),
                               static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), type};
        b.insert(b.end(), data.begin(), data.end());
        uint8_t sum = 0;
        for (uint8_t x : b)
            sum = static_cast<uint8_t>(sum + x);
        b.push_back(static_cast<uint8_t>(0x100 - sum));
        return b;
    }
};

Record Ela(uint16_t value) {
    return Record{4, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)}};
}

bool Escaped(uint8_t b) {
    return b == 0x01 || b == 0x04 || b == 0x10;
}

// Size on the wire of a program request carrying these record bytes: SOH, the escaped command
// byte, records and CRC, then EOT.
std::size_t FramedSize(const std::vector<uint8_t>& records) {
    std::vector<uint8_t> body{0x03};
    body.insert(body.end(), records.begin(), records.end());
    const uint16_t crc = FrameCrc16(body.data(), static_cast<uint32_t>(body.size()));
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    std::size_t size = 2 + body.size();
    for (uint8_t b : body)
        size += Escaped(b) ? 1 : 0;
    return size;
}

// One 32-bit word of a program image: zero and erased words, small constants, addresses inside
// the program flash and in data memory, and dense words as code is made of.
uint32_t FirmwareWord(Rng& rng) {
    const uint32_t kind = rng.Below(100);
    if (kind < 12)
        return 0;
    if (kind < 16)
        return 0xFFFFFFFF;
    if (kind < 28)
        return 0x9D000000 | (static_cast<uint32_t>(rng.Next()) & 0x0000FFFC);
    if (kind < 34)
        return 0xA0000000 | (static_cast<uint32_t>(rng.Next()) & 0x00007FFC);
    if (kind < 42)
        return rng.Below(256);
    return static_cast<uint32_t>(rng.Next());
}

void AppendWord(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Splits weight-proportional shares of total among n parts, each part getting at least minimum.
std::vector<uint32_t> Shares(Rng& rng, int n, uint32_t total, uint32_t minimum, uint32_t spread) {
    std::vector<uint32_t> weights(n);
    for (auto& w : weights) {
        const uint32_t r = 1 + rng.Below(spread);
        w = r * r;
    }
    const uint64_t weightSum = std::accumulate(weights.begin(), weights.end(), uint64_t{0});
    const uint32_t spare = total - minimum * static_cast<uint32_t>(n);
    std::vector<uint32_t> parts(n, minimum);
    uint32_t given = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t share = static_cast<uint32_t>(uint64_t{spare} * weights[i] / weightSum);
        parts[i] += share;
        given += share;
    }
    for (uint32_t i = rng.Below(n); given < spare; i = (i + 1) % n, ++given)
        ++parts[i];
    return parts;
}

struct Run {
    uint32_t start = 0;
    uint32_t records16 = 0;
    uint8_t tail = 0;
    uint32_t Length() const { return records16 * 16 + tail; }
};

// The runs under 0x1D00, in address order: lengths, tails and the gaps between them.
std::vector<Run> LayOutRuns(Rng& rng, std::vector<std::string>& problems) {
    std::vector<Run> runs(RUNS);
    std::vector<uint8_t> tails;
    tails.insert(tails.end(), TAILS8, 8);
    tails.insert(tails.end(), TAILS12 - 1, 12);
    tails.insert(tails.end(), TAILS4, 4);
    tails.resize(RUNS - 1, 0);
    rng.Shuffle(tails);
    // With every run starting on a 16-byte boundary, only a 12-byte tail ends at ...CC.
    tails.push_back(12);
    const std::vector<uint32_t> sizes = Shares(rng, RUNS, RECORDS16, 1, 40);

    // A gap must bring the next run back to a 16-byte boundary and may not be empty.
    std::vector<uint32_t> minGap(RUNS - 1);
    uint32_t minGapSum = 0;
    for (int i = 0; i + 1 < RUNS; ++i) {
        const uint32_t r = (16 - tails[i]) % 16;
        minGap[i] = r != 0 ? r : 16;
        minGapSum += minGap[i];
    }
    if (minGapSum > GAP_TOTAL || (GAP_TOTAL - minGapSum) % 16 != 0) {
        problems.push_back("the gaps cannot add up to " + std::to_string(GAP_TOTAL) + " bytes");
        return {};
    }
    const std::vector<uint32_t> extra = Shares(rng, RUNS - 1, (GAP_TOTAL - minGapSum) / 16, 0, 12);

    uint32_t address = RANGE_START;
    for (int i = 0; i < RUNS; ++i) {
        runs[i].start = address;
        runs[i].records16 = sizes[i];
        runs[i].tail = tails[i];
        address += runs[i].Length();
        if (i + 1 < RUNS)
            address += minGap[i] + 16 * extra[i];
    }
    if (address != RANGE_END)
        problems.push_back("the runs end at " + std::to_string(address));
    return runs;
}

std::vector<Record> RunRecords(Rng& rng, const Run& run) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < run.Length() / 4; ++i)
        AppendWord(bytes, FirmwareWord(rng));
    std::vector<Record> records;
    for (uint32_t offset = 0; offset < bytes.size();) {
        const uint32_t n = std::min<uint32_t>(16, static_cast<uint32_t>(bytes.size()) - offset);
        records.push_back(Record{0,
                                 static_cast<uint16_t>(run.start + offset),
                                 {bytes.begin() + offset, bytes.begin() + offset + n}});
        offset += n;
    }
    return records;
}

std::vector<uint8_t> FrameRecordBytes(const std::vector<Record>& records, std::size_t frame) {
    std::vector<uint8_t> out;
    const std::size_t end = std::min(records.size(), (frame + 1) * RECORDS_PER_FRAME);
    for (std::size_t i = frame * RECORDS_PER_FRAME; i < end; ++i) {
        const std::vector<uint8_t> b = records[i].Bytes();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Changes data bytes of one frame, in a fixed order, until its framed size is at most (or, with
// exact, equal to) target. A change that overshoots is undone and the next byte is tried.
bool TuneFrame(Rng& rng, std::vector<Record>& records, std::size_t frame, std::size_t target,
               bool exact) {
    auto size = [&] { return FramedSize(FrameRecordBytes(records, frame)); };
    const std::size_t end = std::min(records.size(), (frame + 1) * RECORDS_PER_FRAME);
    for (std::size_t r = frame * RECORDS_PER_FRAME; r < end; ++r) {
        if (records[r].type != 0)
            continue;
        for (uint8_t& b : records[r].data) {
            const std::size_t now = size();
            if (now == target || (!exact && now < target))
                return true;
            const uint8_t old = b;
            if (now > target && Escaped(b)) {
                while (Escaped(b))
                    b = static_cast<uint8_t>(rng.Next());
            } else if (now < target && !Escaped(b)) {
                b = std::array<uint8_t, 3>{0x10, 0x01, 0x04}[rng.Below(3)];
            }
            const std::size_t after = size();
            if ((now < target && after > target) || (now > target && after > now))
                b = old;
        }
    }
    const std::size_t now = size();
    return now == target || (!exact && now < target);
}

std::string HexLine(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string line = ":";
    for (uint8_t b : bytes) {
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
    }
    return line + "\r\n";
}

} // namespace

std::string GenerateFirmwareText(std::vector<std::string>& problems) {
    problems.clear();
    Rng rng(SEED);
    const std::vector<Run> runs = LayOutRuns(rng, problems);
    if (!problems.empty())
        return {};

    std::vector<Record> records{Ela(0x0000), Ela(BOOT_BASE)};
    for (int i = 0; i < BOOT_RECORDS; ++i) {
        // Configuration words: mostly ones, a few bits cleared.
        const uint32_t word = ~((1u << rng.Below(32)) | (1u << rng.Below(32)));
        Record r{0, static_cast<uint16_t>(BOOT_ADDRESS + 4 * i), {}};
        AppendWord(r.data, word);
        records.push_back(r);
    }
    std::vector<int> order(RUNS);
    std::iota(order.begin(), order.end(), 0);
    while (std::is_sorted(order.begin(), order.end()))
        rng.Shuffle(order);
    for (int index : order) {
        records.push_back(Ela(0x0000));
        records.push_back(Ela(FLASH_BASE));
        for (Record& r : RunRecords(rng, runs[index]))
            records.push_back(std::move(r));
    }
    records.push_back(Record{1, 0, {}});

    const std::size_t frames = (records.size() + RECORDS_PER_FRAME - 1) / RECORDS_PER_FRAME;
    std::size_t widest = frames;
    std::size_t widestSize = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!TuneFrame(rng, records, f, MAX_FRAME, false))
            problems.push_back("frame " + std::to_string(f + 1) + " cannot be brought under " +
                               std::to_string(MAX_FRAME) + " bytes");
        const std::vector<uint8_t> bytes = FrameRecordBytes(records, f);
        const std::size_t size = FramedSize(bytes);
        if (bytes.size() + 1 == MAX_PAYLOAD && size > widestSize) {
            widest = f;
            widestSize = size;
        }
    }
    if (widest == frames || !TuneFrame(rng, records, widest, MAX_FRAME, true))
        problems.push_back("no frame can be made exactly " + std::to_string(MAX_FRAME) + " bytes");

    std::string text;
    for (std::size_t i = 0; i + 1 < records.size(); ++i)
        text += HexLine(records[i].Bytes());
    text += ":00000001FF\r\n";

    for (std::string& p : CheckFirmwareFigures(text))
        problems.push_back(std::move(p));
    return problems.empty() ? text : std::string{};
}
