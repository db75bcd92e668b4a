/*
 * Checks that bit fields of 0 to 32 bits, packed from the low bit of each byte upward, read back
 * as written. The writer appends to an array given to Init and needs a final Flush to store a
 * partly filled byte. The reader signals the end of its data through m_error, which stays set
 * until the next Init.
 */
#include <gtest/gtest.h>

#include "Base/Services/BitIo.h"

namespace {

TEST(BitIo, BitsFillEachByteFromItsLowBit) {
    TArray<uint8_t> bytes;
    CBitWriterLsb writer;
    writer.Clear();
    writer.Init(&bytes);
    // 5 fills bits 0 to 2 and 1 starts at bit 3, so the byte is 5 | 1 << 3 = 0x0D.
    writer.Write(5, 3);
    writer.Write(1, 5);
    writer.Flush();
    ASSERT_EQ(bytes.Count(), 1u);
    EXPECT_EQ(bytes[0], 0x0D);

    CBitReaderLsb reader;
    reader.Clear();
    reader.Init(bytes);
    EXPECT_EQ(reader.Read(3), 5u);
    EXPECT_EQ(reader.Read(5), 1u);
    EXPECT_FALSE(reader.m_error);
    EXPECT_TRUE(reader.AtEnd());

    bytes.SetCount(0);
    writer.Init(&bytes);
    writer.Write(0xA, 4);
    writer.Flush();
    writer.Flush(); // nothing left: no second byte
    ASSERT_EQ(bytes.Count(), 1u);
    EXPECT_EQ(bytes[0], 0x0A);
}

TEST(BitIo, MixedWidthsReadBackExactly) {
    TArray<uint8_t> bytes;
    CBitWriterLsb writer;
    writer.Init(&bytes);
    // The leading single bit puts the 32-bit fields off byte limits. The widths add up to 132
    // bits, which need 17 bytes.
    const unsigned widths[] = {1, 32, 7, 0, 13, 32, 2, 9, 31, 5};
    const unsigned values[] = {1, 0xDEADBEEF, 0x55, 0, 0x1ABC, 0xFFFFFFFF, 2, 0x100, 0x7FFFFFFF, 17};
    for (unsigned i = 0; i < 10; ++i)
        writer.Write(values[i], widths[i]);
    writer.Flush();
    EXPECT_EQ(bytes.Count(), (132u + 7) / 8);

    CBitReaderLsb reader;
    reader.Init(bytes.Ptr(), bytes.Count());
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(reader.Read(widths[i]), values[i]) << i;
    EXPECT_FALSE(reader.m_error);
    // The four padding bits are never read, but the last byte counts as read once part of it has
    // been used.
    EXPECT_EQ(reader.BytesRead(), bytes.Count());
}

TEST(BitIo, ReadingPastTheEndSetsTheErrorAndGivesZeros) {
    const uint8_t four[] = {1, 2, 3, 4};
    CBitReaderLsb reader;
    reader.Init(four, 4);
    EXPECT_EQ(reader.Read(32), 0x04030201u);
    EXPECT_TRUE(reader.AtEnd());
    // Reading no bits at the end of the data is not an error.
    EXPECT_EQ(reader.Read(0), 0u);
    EXPECT_FALSE(reader.m_error);

    const uint8_t ff = 0xFF;
    reader.Init(&ff, 1);
    // The eight bits present keep their places and the missing ninth reads as zero.
    EXPECT_EQ(reader.Read(9), 0xFFu);
    EXPECT_TRUE(reader.m_error);
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.m_error);

    const uint8_t two[] = {0x80, 0x01};
    reader.Init(two, 2);
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_EQ(reader.BytesRead(), 1u);
    // The two bytes form 0x0180; without the bit already read this is 0xC0.
    EXPECT_EQ(reader.Read(15), 0xC0u);
    EXPECT_FALSE(reader.m_error);

    reader.Init(nullptr, 0);
    EXPECT_EQ(reader.Read(32), 0u);
    EXPECT_TRUE(reader.m_error);
}

TEST(BitIoDeathTest, WriterMisuseIsFatal) {
    TArray<uint8_t> bytes;
    CBitWriterLsb writer;
    writer.Clear();
    EXPECT_DEATH(writer.Write(1, 1), "m_targetArray");
    writer.Init(&bytes);
    // 8 needs four bits. The writer refuses it instead of cutting it to three.
    EXPECT_DEATH(writer.Write(8, 3), "!\\(value & ~MathBitMaskCreate\\(bitCount\\)\\)");
    CBitReaderLsb reader;
    reader.Clear();
    EXPECT_DEATH(reader.Read(33), "bitCount <= 32");
}

} // namespace
