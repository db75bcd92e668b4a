// Character summaries: the lengths that decode without the codec, refused layouts and ranges keeping the
// defaults, the round trip through the codec, and the game's updates (PvP chapter, maps that are no place to
// return to).
#include "Ui/Char/UiChSummary.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Net/Peer/PeerAuth.h"

namespace ui_ch_summary_test {

// The profession is stored in the appearance word from bit 20 up, so 4 << 20 reads back as
// profession 4.
constexpr uint32_t PROFESSION_SHIFT = 20;

// A version 6 summary: map 1, location 1..4, the flags word and the entries {id, colour, flags}.
std::vector<uint8_t> Summary(uint32_t appearance, uint32_t flags, unsigned count, unsigned version = 6) {
    // 37 fixed bytes, then 5 for each entry: two entries make 47. Bytes 33 to 36 are not written
    // below and stay zero.
    std::vector<uint8_t> b(37 + 5 * count);
    WriteLe16(b.data(), (uint16_t)version);
    WriteLe16(b.data() + 2, 1);
    WriteLe32(b.data() + 4, 0x1234);
    WriteLe32(b.data() + 8, appearance);
    for (unsigned i = 0; i < 4; ++i)
        WriteLe32(b.data() + 12 + 4 * i, i + 1);
    WriteLe32(b.data() + 28, flags);
    b[32] = (uint8_t)count;
    for (unsigned i = 0; i < count; ++i) {
        // Id, colour and flags differ from entry to entry, so a read at the wrong stride or offset
        // shows: entry 1 is {101, 8, 1}.
        WriteLe16(b.data() + 37 + 5 * i, (uint16_t)(100 + i));
        WriteLe16(b.data() + 39 + 5 * i, (uint16_t)(7 + i));
        b[41 + 5 * i] = (uint8_t)i;
    }
    return b;
}

// Chapter takes bits 0 to 3, level 4 to 8, pvp bit 9, secondary 10 to 13 and extra the bits from
// 14. Flags(3, 17, 0, 2, 1) is 0x4913. Nothing is masked, so a level above 31 would spill into
// pvp.
uint32_t Flags(uint32_t chapter, uint32_t level, uint32_t pvp, uint32_t secondary, uint32_t extra) {
    return chapter | level << 4 | pvp << 9 | secondary << 10 | extra << 14;
}

// Called on a summary that held good values just before, so it shows that a refused decode resets
// the fields instead of leaving the old ones.
void ExpectDefaults(const UiChSummary& s) {
    EXPECT_EQ(s.appearance, 0u);
    EXPECT_EQ(s.chapter, 1u);
    EXPECT_EQ(s.level, 0u);
    EXPECT_EQ(s.mapId, 0u);
    EXPECT_EQ(s.mapTag, UI_CH_SUMMARY_MAP_TAG);
    EXPECT_FALSE(UiChSummaryHasLocation(s));
}

TEST(UiChSummary, DecodesTheLayoutAndRoundTrips) {
    std::vector<uint8_t> bytes = Summary(4 << PROFESSION_SHIFT, Flags(3, 17, 0, 2, 1), 2);
    UiChSummary s, again;
    UiChSummaryInit(&s);
    UiChSummaryInit(&again);
    // Starts as the opposite of the expected answer, so the decode has to write it.
    bool converted = true;
    ASSERT_TRUE(UiChSummaryDecode(&s, (unsigned)bytes.size(), bytes.data(), &converted));
    EXPECT_FALSE(converted);
    EXPECT_EQ(UiChSummaryGetProfession(s), 4u);
    EXPECT_EQ(s.chapter, 3u);
    EXPECT_EQ(s.level, 17u);
    EXPECT_EQ(s.secondary, 2u);
    EXPECT_EQ(s.extra, 1u);
    EXPECT_EQ(s.mapId, 1u);
    EXPECT_EQ(s.mapTag, 0x1234u);
    EXPECT_TRUE(UiChSummaryHasLocation(s));
    uint32_t id, color, flags;
    ASSERT_TRUE(UiChSummaryGetComposite(s, 1, &id, &color, &flags));
    EXPECT_EQ(id, 101u);
    EXPECT_EQ(color, 8u);
    EXPECT_EQ(flags, 1u);
    // Index 2 is one past the last entry. The variables still hold 101, 8 and 1 from the call
    // above, so the zero below proves that a failed lookup clears all three.
    EXPECT_FALSE(UiChSummaryGetComposite(s, 2, &id, &color, &flags));
    EXPECT_EQ(id | color | flags, 0u);

    TArray<uint8_t> encoded;
    UiChSummaryEncode(s, &encoded);
    // Byte for byte equality also covers the version and the four zero bytes before the entries.
    EXPECT_EQ(std::vector<uint8_t>(encoded.Ptr(), encoded.Term()), bytes);
}

// The loopback peer writes its summaries from the layout on its own; the client reads them as written.
TEST(UiChSummary, ThePeersSummaryDecodes) {
    std::vector<uint8_t> bytes = PeerCharacterSummary(148, 6 << PROFESSION_SHIFT, 20);
    UiChSummary s;
    UiChSummaryInit(&s);
    ASSERT_TRUE(UiChSummaryDecode(&s, (unsigned)bytes.size(), bytes.data(), nullptr));
    EXPECT_EQ(s.mapId, 148u);
    EXPECT_EQ(s.mapTag, UI_CH_SUMMARY_MAP_TAG);
    EXPECT_EQ(UiChSummaryGetProfession(s), 6u);
    EXPECT_EQ(s.level, 20u);
    EXPECT_EQ(s.chapter, 1u);
    EXPECT_EQ(s.pvp, 0u);
    EXPECT_EQ(s.equipment.Count(), 0u);
}

TEST(UiChSummary, ShortFormsAndRefusals) {
    // The eight-byte form carries the appearance in its first four bytes and has no map, so the
    // tag keeps its default.
    uint8_t word[8] = {};
    WriteLe32(word, 5 << PROFESSION_SHIFT);
    UiChSummary s;
    UiChSummaryInit(&s);
    ASSERT_TRUE(UiChSummaryDecode(&s, 8, word, nullptr));
    EXPECT_EQ(UiChSummaryGetProfession(s), 5u);
    EXPECT_EQ(s.mapTag, UI_CH_SUMMARY_MAP_TAG);
    // A single zero byte is accepted as an empty summary; it must clear the appearance left by the
    // decode above.
    const uint8_t zero = 0;
    EXPECT_TRUE(UiChSummaryDecode(&s, 1, &zero, nullptr));
    EXPECT_EQ(s.appearance, 0u);

    struct Refused {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Built with five entries, then patched to claim six and grown to 67 bytes. The length agrees
    // with the count, so only the count itself can be the ground for refusal.
    std::vector<uint8_t> six = Summary(1 << PROFESSION_SHIFT, Flags(1, 1, 0, 0, 0), 5);
    six[32] = 6;
    six.resize(37 + 30);
    std::vector<uint8_t> newer = Summary(1 << PROFESSION_SHIFT, Flags(1, 1, 0, 0, 0), 0, 7);
    std::vector<uint8_t> cut = Summary(1 << PROFESSION_SHIFT, Flags(1, 1, 0, 0, 0), 2);
    // Two entries need 47 bytes; 46 are left.
    cut.pop_back();
    const Refused cases[] = {
        {"six entries", six},
        {"a later version", newer},
        {"shorter than its entries", cut},
        {"profession 11", Summary(11u << PROFESSION_SHIFT, Flags(1, 1, 0, 0, 0), 0)},
        {"chapter 6", Summary(1 << PROFESSION_SHIFT, Flags(6, 1, 0, 0, 0), 0)},
        {"one nonzero byte", {1}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Profession 3, chapter 2 and level 9 are loaded afresh for each case, so defaults found
        // afterwards come from the refusal and not from an earlier case.
        std::vector<uint8_t> good = Summary(3 << PROFESSION_SHIFT, Flags(2, 9, 0, 0, 0), 1);
        ASSERT_TRUE(UiChSummaryDecode(&s, (unsigned)good.size(), good.data(), nullptr));
        EXPECT_FALSE(UiChSummaryDecode(&s, (unsigned)c.bytes.size(), c.bytes.data(), nullptr));
        ExpectDefaults(s);
    }
    // The profession's range is checked in the short form too.
    uint8_t badWord[8] = {};
    WriteLe32(badWord, 12u << PROFESSION_SHIFT);
    EXPECT_FALSE(UiChSummaryDecode(&s, 8, badWord, nullptr));
}

TEST(UiChSummary, OldVersionThreeIsFlaggedAsConverted) {
    // Same layout as version 6 with only the version number changed; the zero flags word, and so
    // chapter 0, is accepted.
    std::vector<uint8_t> v3 = Summary(2 << PROFESSION_SHIFT, 0, 0, 3);
    UiChSummary s;
    UiChSummaryInit(&s);
    bool converted = false;
    ASSERT_TRUE(UiChSummaryDecode(&s, (unsigned)v3.size(), v3.data(), &converted));
    EXPECT_TRUE(converted);
}

TEST(UiChSummary, RecordLongerThanItsRoomIsCut) {
    NetCharacter character = {};
    std::vector<uint8_t> bytes = Summary(1 << PROFESSION_SHIFT, Flags(1, 3, 0, 0, 0), 0);
    std::copy(bytes.begin(), bytes.end(), character.summary);
    // The record claims far more than the 37 bytes copied in; the level must still be read from
    // its usual place.
    character.summaryBytes = 1000;
    UiChSummary s;
    UiChSummaryInit(&s);
    EXPECT_TRUE(UiChSummaryDecodeCharacter(&s, character, nullptr));
    EXPECT_EQ(s.level, 3u);
}

TEST(UiChSummary, Update) {
    UiChSummary s;
    UiChSummaryInit(&s);
    // The two places share no value, so one element is enough to tell which of them was kept.
    const uint32_t here[4] = {1, 2, 3, 4}, there[4] = {5, 6, 7, 8};
    const uint32_t ids[1] = {100}, colors[1] = {3}, flags[1] = {0};
    // Map 1 is a town: its place is kept.
    EXPECT_TRUE(
        UiChSummaryUpdate(&s, false, true, 1, 9, here, 1 << PROFESSION_SHIFT, 2, 1, ids, colors, flags, 0, 20, 0));
    EXPECT_EQ(s.mapId, 1u);
    EXPECT_EQ(s.location[3], 4u);
    // The result tells whether anything changed: the same values a second time give false.
    EXPECT_FALSE(
        UiChSummaryUpdate(&s, false, true, 1, 9, here, 1 << PROFESSION_SHIFT, 2, 1, ids, colors, flags, 0, 20, 0));
    // With the third argument false the place is not taken: map 4 and the other location are
    // ignored, and as nothing else differs the result is false.
    EXPECT_FALSE(
        UiChSummaryUpdate(&s, false, false, 4, 9, there, 1 << PROFESSION_SHIFT, 2, 1, ids, colors, flags, 0, 20, 0));
    // Map 0 carries flag 0x400: the previous map, tag and location stay.
    EXPECT_TRUE(
        UiChSummaryUpdate(&s, false, true, 0, 5, there, 1 << PROFESSION_SHIFT, 2, 1, ids, colors, flags, 0, 21, 0));
    // The update returned true for the level alone, 20 to 21; the tag is still 9, not the 5 passed
    // in.
    EXPECT_EQ(s.mapId, 1u);
    EXPECT_EQ(s.mapTag, 9u);
    EXPECT_EQ(s.location[0], 1u);
    EXPECT_EQ(s.level, 21u);
    // A PvP character recorded with chapter 1 is kept with chapter 0.
    EXPECT_TRUE(
        UiChSummaryUpdate(&s, true, false, 0, 0, here, 1 << PROFESSION_SHIFT, 1, 0, ids, colors, flags, 0, 20, 0));
    EXPECT_EQ(s.chapter, 0u);
    EXPECT_EQ(s.pvp, 1u);
    // A count of 0 drops the entry stored by the earlier updates.
    EXPECT_EQ(s.equipment.Count(), 0u);
}

} // namespace ui_ch_summary_test
