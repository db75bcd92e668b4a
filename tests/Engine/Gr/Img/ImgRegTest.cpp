// The records that start-up registers. This file also builds into a binary that links the image library's files
// in reverse order, so it must not rely on anything registered by another test file.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace img_reg_test {

namespace {

// Short names keep the tables below readable, and gtest prints the plain enum values either way.
constexpr GrFormat ARGB8888 = GR_FORMAT_ARGB8888, XRGB8888 = GR_FORMAT_XRGB8888, ARGB4444 = GR_FORMAT_ARGB4444,
                   ARGB1555 = GR_FORMAT_ARGB1555, RGB888 = GR_FORMAT_RGB888, RGB565 = GR_FORMAT_RGB565,
                   RGB555 = GR_FORMAT_RGB555, R32F = GR_FORMAT_R32F, AL88 = GR_FORMAT_AL88, AL44 = GR_FORMAT_AL44,
                   AL8 = GR_FORMAT_AL8, L8 = GR_FORMAT_L8, A8 = GR_FORMAT_A8, P8 = GR_FORMAT_P8, VU88 = GR_FORMAT_VU88,
                   DXT1 = GR_FORMAT_DXT1, DXT2 = GR_FORMAT_DXT2, DXT3 = GR_FORMAT_DXT3, DXT4 = GR_FORMAT_DXT4,
                   DXT5 = GR_FORMAT_DXT5, DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL, DXTN = GR_FORMAT_DXTN,
                   INTZ = GR_FORMAT_INTZ, ABGR8888 = GR_FORMAT_ABGR8888, BGR888 = GR_FORMAT_BGR888,
                   UV88 = GR_FORMAT_UV88;

using Key = std::tuple<GrFormat, GrFormat, unsigned>; // destination, source, flags

// Every blit key of the product, by source: destination and flags.
struct Source {
    GrFormat source;
    std::vector<std::pair<GrFormat, unsigned>> keys;
};
// Written out by hand rather than derived from the registry, so that a record lost or added in the
// library shows up as a difference. The order of rows and of keys within a row has no effect,
// since ExpectedBltKeys sorts them into a set.
const Source kBltTable[] = {
    {ARGB8888, {{ARGB8888, 0}, {ARGB8888, 1}, {XRGB8888, 1}, {ARGB4444, 1}, {ARGB1555, 1}, {RGB888, 1}, {RGB565, 1},
                {RGB555, 1},   {AL88, 1},     {AL44, 1},     {AL8, 1},      {L8, 1},       {A8, 1},     {P8, 1},
                {XRGB8888, 0}, {ARGB4444, 0}, {ARGB1555, 0}, {RGB888, 0},   {RGB565, 0},   {RGB555, 0}, {AL88, 0},
                {AL44, 0},     {AL8, 0},      {L8, 0},       {A8, 0},       {P8, 0},       {VU88, 0},   {DXT1, 0},
                {DXT1, 2},     {DXT1, 4},     {DXT2, 0},     {DXT3, 0},     {DXT3, 4},     {DXT4, 0},   {DXT5, 0},
                {DXT5, 4},     {DXTA, 0},     {DXTL, 0},     {DXTN, 0},     {DXT1, 1},     {DXT1, 3},   {DXT2, 1},
                {DXT2, 3},     {DXT3, 1},     {DXT3, 3},     {DXT4, 1},     {DXT4, 3},     {DXT5, 1},   {DXT5, 3},
                {DXTA, 1},     {DXTA, 3},     {DXTL, 1},     {DXTL, 3},     {ABGR8888, 0}, {BGR888, 0}}},
    {XRGB8888, {{ARGB8888, 0}, {XRGB8888, 0}, {XRGB8888, 1}}},
    {ARGB4444, {{ARGB8888, 0}, {ABGR8888, 0}, {ARGB4444, 0}, {ARGB4444, 1}, {DXT5, 0}, {DXT5, 1}}},
    {ARGB1555, {{ARGB8888, 0}, {ARGB1555, 0}, {ARGB1555, 1}}},
    {RGB888, {{ARGB8888, 0}, {RGB888, 0}, {RGB888, 1}, {BGR888, 0}}},
    {RGB565, {{ARGB8888, 0}, {RGB565, 0}, {RGB565, 1}}},
    {RGB555, {{ARGB8888, 0}, {RGB555, 0}, {RGB555, 1}}},
    {R32F, {{ARGB8888, 0}, {R32F, 0}}},
    {AL88, {{ARGB8888, 0}, {AL88, 0}, {AL88, 1}}},
    {AL44, {{ARGB8888, 0}, {AL44, 0}, {AL44, 1}}},
    {AL8, {{ARGB8888, 0}, {AL8, 0}, {AL8, 1}}},
    {L8, {{ARGB8888, 0}, {RGB565, 0}, {L8, 0}, {L8, 1}}},
    {A8, {{ARGB8888, 0}, {ARGB4444, 0}, {A8, 0}, {A8, 1}}},
    {P8, {{ARGB8888, 0}, {ABGR8888, 0}, {RGB888, 0}, {P8, 0}, {P8, 1}}},
    {VU88, {{ARGB8888, 0}, {VU88, 0}, {VU88, 1}, {UV88, 0}}},
    {DXT1,
     {{ARGB8888, 0},
      {ABGR8888, 0},
      {BGR888, 0},
      {ARGB1555, 0},
      {RGB565, 0},
      {L8, 0},
      {A8, 0},
      {DXT1, 0},
      {DXT1, 1},
      {DXT1, 3},
      {DXT1, 4},
      {DXT3, 0},
      {DXT5, 0}}},
    {DXT2,
     {{ARGB8888, 0},
      {ABGR8888, 0},
      {BGR888, 0},
      {ARGB4444, 0},
      {DXT1, 1},
      {DXT3, 1},
      {DXT3, 3},
      {DXT2, 0},
      {DXT2, 1},
      {DXT2, 3}}},
    {DXT3,
     {{ARGB8888, 0}, {ABGR8888, 0}, {ARGB4444, 0}, {DXT1, 0}, {DXT3, 4}, {DXT1, 1}, {DXT3, 0}, {DXT3, 1}, {DXT3, 3}}},
    {DXT4, {{ARGB8888, 0}, {ABGR8888, 0}, {ARGB4444, 0}, {DXT4, 0}, {DXT4, 1}, {DXT4, 3}}},
    {DXT5,
     {{ARGB8888, 0},
      {ABGR8888, 0},
      {ARGB4444, 0},
      {DXT1, 3},
      {DXT3, 0},
      {DXT5, 4},
      {DXT5, 0},
      {DXT5, 1},
      {DXT5, 3},
      {DXT5, 5}}},
    {DXTA, {{ARGB8888, 0}, {ABGR8888, 0}, {ARGB4444, 0}, {DXT3, 4}, {DXT5, 0}, {DXT5, 4}, {DXTA, 0}, {DXTA, 1}}},
    {DXTL, {{ARGB8888, 0}, {ABGR8888, 0}, {RGB565, 0}, {DXT1, 0}, {DXTL, 0}, {DXTL, 1}}},
    {DXTN, {{ARGB8888, 0}, {ABGR8888, 0}, {DXTN, 0}}},
    {ABGR8888, {{ARGB8888, 0}, {ABGR8888, 0}}},
};
// The size of kBltTable, stated separately: an entry dropped from the table together with its
// record would otherwise go unnoticed. Change both when a converter is added or removed.
constexpr size_t BLT_KEYS = 172;

// Records that other test files of the image test binary add for formats the product never converts or mip-maps
// that way; the reordered binary has none of them.
const std::set<Key> kTestBltKeys = {{R32F, DXTN, 0}, {DXTN, R32F, 0}};
const std::set<GrFormat> kTestMipFormats = {R32F, DXTN};

// Flattens the table to (destination, source, flags). The table lists the source first, so the
// order is swapped here. A key listed twice fails the insert check and also leaves the set smaller
// than BLT_KEYS.
std::set<Key> ExpectedBltKeys() {
    std::set<Key> keys;
    for (const Source& source : kBltTable) {
        for (const auto& [dest, flags] : source.keys)
            EXPECT_TRUE(keys.insert({dest, source.source, flags}).second);
    }
    return keys;
}

// Registrations happen before main; these only read the registries.
template <typename T, typename KeyOf> std::vector<decltype(std::declval<KeyOf>()(nullptr))> Keys(KeyOf keyOf) {
    std::vector<decltype(keyOf(nullptr))> keys;
    // Stays null for a T that none of the branches below names, and the walk would then
    // dereference it. A new record type needs its own branch.
    const THashTable<T>* registry = nullptr;
    if constexpr (std::is_same_v<T, ImgConverter>) registry = &IImg::BltRegistry();
    if constexpr (std::is_same_v<T, ImgMipFilter>) registry = &IImg::MipRegistry();
    if constexpr (std::is_same_v<T, ImgFlipConverter>) registry = &IImg::FlipRegistry();
    if constexpr (std::is_same_v<T, ImgAdjuster>) registry = &IImg::AdjRegistry();
    if constexpr (std::is_same_v<T, ImgUnpacker>) registry = &IImg::UnpackRegistry();
    for (const T* record = registry->Head(); record; record = registry->Next(record))
        keys.push_back(keyOf(record));
    return keys;
}

// The registered keys, each once, without the test binary's own; a key registered twice fails.
template <typename K> std::set<K> Unique(const std::vector<K>& keys, const std::set<K>& testKeys) {
    std::set<K> unique;
    for (const K& key : keys) {
        EXPECT_TRUE(unique.insert(key).second) << "registered twice";
    }
    // Removed only after the duplicate check, so the test binary's own records are checked too.
    // Erasing an absent key does nothing, which lets the same code pass in the reordered binary.
    for (const K& key : testKeys)
        unique.erase(key);
    return unique;
}

} // namespace

TEST(ImgReg, BlitKeys) {
    std::set<Key> expected = ExpectedBltKeys();
    // Stops here if the table itself is off, since the comparisons below would then mislead.
    ASSERT_EQ(expected.size(), BLT_KEYS);
    std::set<Key> registered = Unique(Keys<ImgConverter>([](const ImgConverter* record) {
                                          return Key{record->m_destFormat, record->m_sourceFormat, record->m_flags};
                                      }),
                                      kTestBltKeys);
    for (const Key& key : expected) {
        auto [dest, source, flags] = key;
        EXPECT_TRUE(registered.count(key)) << "missing " << dest << " <- " << source << " [" << flags << "]";
        // The walk above visits records by Head and Next. This asks the lookup that takes a key,
        // which must lead to the very record with that key and not to a near match.
        const ImgConverter* record = ImgBltFindConverter(dest, source, flags);
        // Has to be an ASSERT, because the next line dereferences the record.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::make_tuple(record->m_destFormat, record->m_sourceFormat, record->m_flags), key);
    }
    // The opposite direction: a record that the table does not list is an error as well, reported
    // by its key.
    for (const Key& key : registered) {
        auto [dest, source, flags] = key;
        EXPECT_TRUE(expected.count(key)) << "unexpected " << dest << " <- " << source << " [" << flags << "]";
    }
    EXPECT_EQ(registered.size(), BLT_KEYS);
}

TEST(ImgReg, OtherRegistries) {
    std::set<GrFormat> mip =
        Unique(Keys<ImgMipFilter>([](const ImgMipFilter* r) { return r->m_format; }), kTestMipFormats);
    EXPECT_EQ(mip, (std::set<GrFormat>{ARGB8888, ABGR8888, XRGB8888, ARGB4444, ARGB1555, RGB888, BGR888,
                                       RGB565,   RGB555,   AL88,     AL44,     AL8,      L8,     A8,
                                       DXT1,     DXT2,     DXT3,     DXT4,     DXT5,     DXTA,   DXTL}));

    // The same formats as for mip-mapping, less ABGR8888, BGR888, A8 and DXTA.
    std::set<GrFormat> adj = Unique(Keys<ImgAdjuster>([](const ImgAdjuster* r) { return r->m_format; }), {});
    EXPECT_EQ(adj, (std::set<GrFormat>{ARGB8888, XRGB8888, ARGB4444, ARGB1555, RGB888, RGB565, RGB555, AL88, AL44, AL8,
                                       L8, DXT1, DXT2, DXT3, DXT4, DXT5, DXTL}));

    using FlipKey = std::tuple<unsigned, unsigned, unsigned>;
    std::set<FlipKey> flips = Unique(Keys<ImgFlipConverter>([](const ImgFlipConverter* r) {
                                         return FlipKey{r->m_kind, r->m_horizontal, r->m_vertical};
                                     }),
                                     {});
    std::set<FlipKey> expectedFlips;
    // Eight kinds with three flips each make 24 keys. The pair 0, 0 would flip nothing and has no
    // record.
    for (unsigned kind : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u}) {
        expectedFlips.insert({kind, 1, 0});
        expectedFlips.insert({kind, 0, 1});
        expectedFlips.insert({kind, 1, 1});
    }
    EXPECT_EQ(flips, expectedFlips);

    using UnpackKey = std::pair<GrFormat, unsigned>;
    std::set<UnpackKey> unpackers = Unique(Keys<ImgUnpacker>([](const ImgUnpacker* r) {
                                               return UnpackKey{r->m_format, r->m_half};
                                           }),
                                           {});
    EXPECT_EQ(unpackers, (std::set<UnpackKey>{{ARGB8888, 1}, {ARGB8888, 0}, {DXT5, 1}, {DXT5, 0}}));
}

TEST(ImgReg, TwoPassesThroughArgb8888) {
    // Large enough for the one 8-byte DXT1 block read and the 4 x 1 texels of 2 bytes written.
    uint8_t dest[16] = {}, source[16] = {};
    uint8_t* destBits[1] = {dest};
    const uint8_t* sourceBits[1] = {source};
    unsigned passes = 0;
    // The table has a record from DXT1 straight to RGB565, so one pass is enough.
    ImgBltLevels(destBits, nullptr, RGB565, nullptr, sourceBits, nullptr, DXT1, nullptr, {4, 1}, 1, 0, &passes);
    EXPECT_EQ(passes, 1u);
    // No record leads from DXT1 to ARGB4444, so the blit goes DXT1 to ARGB8888 and then ARGB8888
    // to ARGB4444.
    ImgBltLevels(destBits, nullptr, ARGB4444, nullptr, sourceBits, nullptr, DXT1, nullptr, {4, 1}, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
}

// Each blit lacks a direct record and also one half of the detour through ARGB8888. The message
// tells which half: passOne leads from the source to ARGB8888, passTwo from there to the
// destination. RGB565 to R32F, for example, finds its first pass but no second. The suite name
// ends in DeathTest so that gtest runs it ahead of the ordinary suites.
TEST(ImgRegDeathTest, ForbiddenBlits) {
    struct Row {
        GrFormat dest, source;
        unsigned flags;
        const char* message;
    };
    // The messages are regular expressions, so the star is escaped to match literally.
    const Row rows[] = {
        {ARGB8888, UV88, 0, "\\*passOne"},                                           // never read
        {RGB565, BGR888, 0, "\\*passOne"},                                           // never read
        {ARGB8888, INTZ, 0, "\\*passOne"},                                           // no record at all
        {INTZ, ARGB8888, 0, "\\*passTwo"},        {UV88, ARGB8888, 0, "\\*passTwo"}, // reached only from VU 88
        {R32F, RGB565, 0, "\\*passTwo"},                                             // reached only from itself
        {DXTN, DXTN, GR_BLT_BLEND, "\\*passTwo"},
    };
    uint32_t dest[64] = {}, source[64] = {};
    uint8_t* destBits[1] = {(uint8_t*)dest};
    const uint8_t* sourceBits[1] = {(const uint8_t*)source};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dest << " <- " << row.source << " [" << row.flags << "]");
        // The statement runs in a child process, so the loop goes on to the next row after each
        // death.
        EXPECT_DEATH(ImgBltLevels(destBits, nullptr, row.dest, nullptr, sourceBits, nullptr, row.source, nullptr,
                                  {4, 4}, 1, row.flags, nullptr),
                     row.message);
    }
}

TEST(ImgReg, TableChecks) {
    ImgAlphaCheckTables();
    ImgPrecCheckTable();
    // Multiplying by 0x11 repeats the four bits in both halves of the alpha byte: 9 becomes
    // 0x99000000, and 15 becomes 0xFF000000 without overflowing.
    for (uint32_t alpha = 0; alpha < 16; ++alpha)
        EXPECT_EQ(g_alphaExpandTable[alpha], alpha * 0x11000000u);
}

TEST(ImgRegDeathTest, BrokenExpandTable) {
    // A copy, so the shared table stays intact. Entry 9 turns from 0x99000000 into 0x98000000, a
    // single wrong bit.
    std::array<uint32_t, 16> table = g_alphaExpandTable;
    table[9] ^= 0x01000000;
    EXPECT_DEATH(IImg::CheckAlphaExpandTable(table), "g_alphaExpandTable\\[alpha\\] == 0x11000000 \\* alpha");
}

// An alpha block with end values 0xC0 and 0x40 (indices 0 and 1 only) packs two masks: the low one doubles
// 0x40, the high one takes 2 (0xC0 - 0x80).
TEST(ImgReg, UnpackDxt5Alpha) {
    struct Row {
        unsigned half;
        uint32_t fromHigh, fromLow; // what 0xC0 and 0x40 become
    };
    // Half 1 doubles and saturates: 0xC0 would be 0x180 and becomes 0xff, 0x40 becomes 0x80. Half
    // 0 subtracts 0x80 first: 0xC0 gives 2 x 0x40 = 0x80, and 0x40 falls below and gives 0.
    const Row rows[] = {{1, 0xff, 0x80}, {0, 0x80, 0x00}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.half);
        // Rebuilt for each row because the unpacking works in place. Two 16-byte blocks cover the
        // 8 x 4 texels. Indices take three bits each from the lowest up, so 0x08 sets index 1 for
        // texel 1.
        uint8_t image[32] = {0xc0, 0x40, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, // texel 1 takes a1, the rest a0
                             0x1f, 0x00, 0x00, 0xf8, 0x12, 0x34, 0x56, 0x78,
                             0x00, 0x40, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, // a0 = 0: left alone
                             0x1f, 0x00, 0x00, 0xf8, 0x12, 0x34, 0x56, 0x78};
        uint8_t original[32];
        std::memcpy(original, image, sizeof image);
        uint8_t* levels[1] = {image};
        ImgUnpackAlpha(levels, DXT5, {8, 4}, 1, row.half);
        uint32_t texels[16] = {};
        // Decodes the first block only, leaving alpha in the top byte of each texel.
        ImgDxtDecodeAlphaInterpolated(texels, image);
        for (unsigned p = 0; p < 16; ++p)
            EXPECT_EQ(texels[p] >> 24, p == 1 ? row.fromLow : row.fromHigh) << p;
        // From byte 8 on nothing may change: the colour half of the first block and the whole
        // second block.
        EXPECT_EQ(std::memcmp(image + 8, original + 8, 24), 0);
    }
}

} // namespace img_reg_test
