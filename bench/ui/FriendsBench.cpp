#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Friend/FriendLocal.h"
#include "Ui/Game/Social/GmFriendsList.h"
#include "UiRoot.h"

// friends/refill: a friend table of 1,000 generated entries spread over the five groups (friends online and offline,
// ignored players, party and trade partners); one friend goes on- or offline, then the window's list is refilled from
// the table as when the friends service comes back: every entry made in its group and placed by the group's sorted
// insertion. Beside it the limit: std::stable_sort of the same entries by group and friend name with the window's
// compare. Units: entries.
namespace {

constexpr unsigned ENTRIES = 1000;
constexpr unsigned WINDOW_CODE = 1040; // beside the other benchmarks' frames under the root
constexpr Vec2 SIZE = {300, 480};

void Name(char16_t (&out)[NET_CHARACTER_NAME_CHARS], unsigned i, std::mt19937& random) {
    char name[NET_CHARACTER_NAME_CHARS] = {};
    std::snprintf(name, sizeof name, "%c%07x %u", "FfGg"[i % 4], (unsigned)random() & 0xFFFFFFF, i);
    for (unsigned c = 0; c < NET_CHARACTER_NAME_CHARS; ++c)
        out[c] = (char16_t)name[c];
}

// The server's friends and ignored players, then the client's own partners; a fifth of the friends are online.
void Generate() {
    std::mt19937 random(11);
    for (unsigned i = 0; i < ENTRIES; ++i) {
        char16_t name[NET_CHARACTER_NAME_CHARS];
        Name(name, i, random);
        const unsigned kind = i % 5;
        if (kind >= 3) {
            FriendAdd(name, name, kind);
            continue;
        }
        NetFriendResult update = {};
        update.value = kind == 2 ? FRIEND_CATEGORY_IGNORED : FRIEND_CATEGORY_FRIEND;
        std::copy(std::begin(name), std::end(name), update.friendName);
        std::copy(std::begin(name), std::end(name), update.characterName);
        FriendOnUpdate(&update);
        if (kind) continue;
        NetPlayerNotice notice = {};
        notice.value = 1 + i % 3;
        std::copy(std::begin(name), std::end(name), notice.names[0]);
        std::copy(std::begin(name), std::end(name), notice.names[1]);
        FriendOnNotice(&notice);
    }
}

FrameId Entries(FrameId window, unsigned group) {
    FrameId list = CtlViewGetContent(FrameGetChild(FrameGetChild(window, FRIENDS_CHILD_CONTENT), 0));
    FrameId frame = CtlFrameListGetItemFrameId(list, FRIENDS_ITEM_GROUP_FIRST + group);
    return CtlFrameListGetItemFrameId(FrameGetChild(frame, FRIENDS_GROUP_CHILD_ITEMS), FRIENDS_GROUP_ITEM_ENTRIES);
}

// Friend ids in the window's order, group after group.
std::vector<unsigned> Listed(FrameId window) {
    std::vector<unsigned> ids;
    for (unsigned group = 0; group < FRIEND_GROUPS; ++group) {
        FrameId entries = Entries(window, group), item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, code, &item, &code))
            ids.push_back(code);
    }
    return ids;
}

bool Before(const FriendEntry& a, const FriendEntry& b) {
    const unsigned groupA = GmFriendsListGroupOf(a), groupB = GmFriendsListGroupOf(b);
    return groupA != groupB ? groupA < groupB : GmFriendsListCompareNames(a.friendName, b.friendName) < 0;
}

struct Scene {
    Scene() {
        UiBenchGameStage("friends/refill");
        Generate();
        unsigned position = 0;
        while (const FriendEntry* entry = FriendEnum(&position))
            entries.push_back(*entry);
        window = FrameCreate(0, 0, WINDOW_CODE, FriendsProc, 0, nullptr);
        FrameSetRect(window, {0, 0}, SIZE);
        Refill();
        std::vector<FriendEntry> sorted = entries;
        std::stable_sort(sorted.begin(), sorted.end(), Before);
        std::vector<unsigned> expected;
        for (const FriendEntry& entry : sorted)
            expected.push_back(entry.friendId);
        if (entries.size() != ENTRIES || Listed(window) != expected) {
            std::fprintf(stderr, "friends/refill: the window lists %zu entries apart from the sort's %zu\n",
                         Listed(window).size(), expected.size());
            std::exit(1);
        }
    }
    // The friends service is back: the window makes its list again from the table.
    void Refill() {
        const uint32_t ready = 1;
        const FrameMsgPosted posted = {NET_EVENT_SESSION, 0, sizeof ready, &ready};
        IFrame::SendTop(IFrame::Lookup(window), FRAME_MSG_POSTED, (void*)&posted, nullptr);
    }
    // The first friend goes off- or online, then the list is refilled.
    void StatusChangeAndRefill() {
        NetPlayerNotice notice = {};
        notice.value = online ? 0 : 2;
        online = !online;
        std::copy(std::begin(entries[0].friendName), std::end(entries[0].friendName), notice.names[0]);
        std::copy(std::begin(entries[0].charName), std::end(entries[0].charName), notice.names[1]);
        FriendOnNotice(&notice);
        Refill();
    }
    void Sort() {
        std::vector<FriendEntry> sorted = entries;
        std::stable_sort(sorted.begin(), sorted.end(), Before);
        benchmark::DoNotOptimize(sorted.data());
    }

    FrameId window = 0;
    bool online = true;
    std::vector<FriendEntry> entries;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::window>();
}

} // namespace

BENCH_REGISTER(Friends) {
    BenchLimit(
        "friends/refill", "std::stable_sort", ENTRIES, "entries", [] { GetScene().StatusChangeAndRefill(); },
        [] { GetScene().Sort(); });
}
