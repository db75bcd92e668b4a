/*
 * Tests the tag list: adding, replacing, looking up and merging. A lookup takes a name, or null
 * for any tag, and an index among the matches. Index -1 instead fetches a tag that has news and
 * clears its updated mark, so the same news is reported once.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "SmeTag.h"

namespace {

// Owns one list from construction to destruction. A merge empties the other list but does not free
// it, so both holders still free their own.
struct Tags {
    Tags() { EXPECT_EQ(SmeTagList::Create(&list), SME_OK); }
    ~Tags() { list->Free(); }
    int Count(int* updated = nullptr) const {
        int total = 0;
        EXPECT_EQ(list->Count(&total, updated), SME_OK);
        return total;
    }
    SmeTagList* list = nullptr;
};

} // namespace

TEST(SmeTag, TextGetsItsTerminatorRoom) {
    Tags t;
    // Text gets a terminator that the length includes: 3 bytes become 4, and 4 bytes of UTF-16
    // become 6. Binary data stays at its 2 bytes.
    EXPECT_EQ(t.list->Add(SME_TAG_KIND_SHOUTCAST, "title", "abc", 3, SME_TAG_DATA_TEXT, false), SME_OK);
    EXPECT_EQ(t.list->Add(7, "wide", u"ab", 4, SME_TAG_DATA_TEXT_UTF16, false), SME_OK);
    EXPECT_EQ(t.list->Add(7, "blob", "\x01\x02", 2, 0, false), SME_OK);
    SmeTagInfo info = {};
    ASSERT_EQ(t.list->Get("title", 0, &info), SME_OK);
    EXPECT_EQ(info.length, 4u);
    EXPECT_EQ(std::memcmp(info.data, "abc\0", 4), 0);
    EXPECT_EQ(info.kind, SME_TAG_KIND_SHOUTCAST);
    ASSERT_EQ(t.list->Get("wide", 0, &info), SME_OK);
    EXPECT_EQ(info.length, 6u);
    EXPECT_EQ(std::u16string((const char16_t*)info.data), u"ab");
    // With a null name the index counts tags in the order they were added, so 2 is the third. With
    // a name it counts matches, so index 1 of "title" finds nothing.
    ASSERT_EQ(t.list->Get(nullptr, 2, &info), SME_OK);
    EXPECT_STREQ(info.name, "blob");
    EXPECT_EQ(info.length, 2u);
    EXPECT_EQ(t.list->Get(nullptr, 3, &info), SME_ERR_TAG_NOT_FOUND);
    EXPECT_EQ(t.list->Get("title", 1, &info), SME_ERR_TAG_NOT_FOUND);
}

TEST(SmeTag, UniqueTagsAreReplacedAndReportedOnce) {
    Tags t;
    EXPECT_EQ(t.list->Add(SME_TAG_KIND_SHOUTCAST, "StreamTitle", "one", 3, SME_TAG_DATA_TEXT, true), SME_OK);
    EXPECT_EQ(t.list->Add(SME_TAG_KIND_SHOUTCAST, "StreamUrl", "u", 1, SME_TAG_DATA_TEXT, true), SME_OK);
    // The same name of another kind is another tag.
    EXPECT_EQ(t.list->Add(SME_TAG_KIND_ICECAST, "StreamTitle", "x", 1, SME_TAG_DATA_TEXT, true), SME_OK);
    EXPECT_EQ(t.Count(), 3);
    SmeTagInfo info = {};
    // Fetches the three new tags one by one until none has news, which brings the updated count to
    // 0.
    while (t.list->Get(nullptr, -1, &info) == SME_OK) {
    }
    int updated = -1;
    EXPECT_EQ(t.Count(&updated), 3);
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(t.list->Get(nullptr, -1, &info), SME_ERR_TAG_NOT_FOUND);

    // Kind and name both match, so the data is replaced: the total stays 3 and this one tag has
    // news again.
    EXPECT_EQ(t.list->Add(SME_TAG_KIND_SHOUTCAST, "StreamTitle", "second", 6, SME_TAG_DATA_TEXT, true), SME_OK);
    EXPECT_EQ(t.Count(&updated), 3);
    EXPECT_EQ(updated, 1);
    ASSERT_EQ(t.list->Get(nullptr, -1, &info), SME_OK);
    EXPECT_STREQ((const char*)info.data, "second");
    // The returned info still says updated, although the list has already cleared its own mark, as
    // the next call shows.
    EXPECT_TRUE(info.updated);
    EXPECT_EQ(t.list->Get(nullptr, -1, &info), SME_ERR_TAG_NOT_FOUND);
    // The same data again still counts as news.
    EXPECT_EQ(t.list->Add(SME_TAG_KIND_SHOUTCAST, "StreamTitle", "second", 6, SME_TAG_DATA_TEXT, true), SME_OK);
    EXPECT_EQ(t.list->Get("StreamTitle", -1, &info), SME_OK);
    EXPECT_STREQ((const char*)info.data, "second");
}

TEST(SmeTag, MergeTakesOverTheOtherList) {
    Tags here, other;
    EXPECT_EQ(here.list->Add(1, "album", "a", 1, SME_TAG_DATA_TEXT, true), SME_OK);
    EXPECT_EQ(other.list->Add(1, "album", "b", 1, SME_TAG_DATA_TEXT, true), SME_OK);
    EXPECT_EQ(other.list->Add(1, "comment", "c", 1, SME_TAG_DATA_TEXT, false), SME_OK);
    EXPECT_EQ(other.list->Add(1, "comment", "d", 1, SME_TAG_DATA_TEXT, false), SME_OK);
    // The unique "album" replaces the one here, while both "comment" tags are added: 1 + 3 - 1 =
    // 3. Their order is kept, so index 1 is "d".
    EXPECT_EQ(here.list->Merge(other.list), SME_OK);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(here.Count(), 3);
    SmeTagInfo info = {};
    ASSERT_EQ(here.list->Get("album", 0, &info), SME_OK);
    EXPECT_STREQ((const char*)info.data, "b");
    ASSERT_EQ(here.list->Get("comment", 1, &info), SME_OK);
    EXPECT_STREQ((const char*)info.data, "d");
}
