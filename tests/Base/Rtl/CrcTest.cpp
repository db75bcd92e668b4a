#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Base/Rtl/Crc.h"

namespace {

unsigned BitwiseCrc32(const uint8_t* data, size_t bytes) {
    uint32_t crc = ~0u;
    for (size_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return ~crc;
}

} // namespace

// Every length around the 16- and 64-byte steps of the wide path, at every alignment, matches the bitwise sum.
TEST(Crc, WidePathMatchesBitwiseSum) {
    std::mt19937 random(7);
    std::vector<uint8_t> data(600);
    for (uint8_t& b : data)
        b = (uint8_t)random();
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t bytes = 0; bytes + offset <= 300; ++bytes)
            ASSERT_EQ(Crc32(0, data.data() + offset, bytes), BitwiseCrc32(data.data() + offset, bytes))
                << offset << " " << bytes;
    }
    EXPECT_EQ(Crc32(Crc32(0, data.data(), 200), data.data() + 200, 400), BitwiseCrc32(data.data(), 600));
}
