// The frame decoder over any byte stream, cut into reads of any size. Beyond what the
// sanitizers catch, it checks that the write position never passes the longest frame and that
// every frame it reports carries a matching CRC.
#include "fuzz/FuzzCheck.h"
#include "protocol/LoaderEngine.h"
#include "wire/FrameCrc16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLoaderEngine engine;
    engine.m_rxIndex = 0;
    engine.m_frameReady = false;
    engine.m_rxEscape = false;
    // The first byte picks the read size (1 to 245 bytes, as the links deliver them).
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % LINK_READ_SIZE;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        engine.DecodeBytes(data + at, static_cast<uint16_t>(n));
        FUZZ_CHECK(engine.m_rxIndex <= RX_MAX_DECODED + 1);
        if (engine.m_frameReady) {
            const uint16_t length = engine.m_rxIndex;
            FUZZ_CHECK(length >= 3);
            const uint16_t crc = FrameCrc16(engine.m_rxFrame, length - 2u);
            FUZZ_CHECK(crc == (engine.m_rxFrame[length - 2] | engine.m_rxFrame[length - 1] << 8));
            engine.m_frameReady = false;
        }
    }
    return 0;
}
