#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Ui/Game/Party/Party.h"
#include "UiRoot.h"

// party/search: the party search's parties page refreshed over 5,000 adverts the party client holds: each advert
// into its mode's category, hidden unless it comes from the player's region, each category sorted, then the page
// destroyed. Beside it the limit: std::stable_sort of the same adverts' keys (mode, sort key). Units: adverts.
namespace {

constexpr uint32_t ME = 5, REGION = 2, REGIONS = 4, MODES = 5, LANGUAGE_TERRITORY = 2;
constexpr unsigned PAGE_CODE = 1005; // beside the other benchmarks' frames under the root
constexpr Vec2 SIZE = {600, 400};

struct Key {
    uint32_t mode, sortKey, searchId;
};

unsigned Adverts() {
    return BenchSize(5000, 200);
}

// The advert as the party client's handler gets message 476: id, district, region, members, additional, mode,
// flags, description, leader, professions, level, sort key.
struct AdvertRecord {
    uint32_t msgId, searchId, district, region, members, additional, mode, flags;
    char16_t text[32];
    char16_t name[20];
    uint32_t primary, secondary, level, sortKey;
};

void Server(const void* record) {
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == *(const uint32_t*)record) handlers[i].dispatch(record, nullptr);
}

struct Scene {
    Scene() {
        UiBenchGameStage("party/search");
        NetGameClientSetTerritory(LANGUAGE_TERRITORY);
        MissionCliContext* c = MissionCliContextGet();
        c->missionId = 1;
        c->mapKind = MISSION_MAP_OUTPOST;
        c->playerId = ME;
        c->district = 1;
        c->districtRegion = REGION;
        // Sort keys a fixed shuffle of the ids, so that neither side meets its input already in order.
        const unsigned count = Adverts();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = i + 1, sortKey = (i * 7919u) % count;
            AdvertRecord ad = {476, id,         1,         i % REGIONS, 1 + i % 4, 0,  i % MODES,
                               0,   u"Looking", u"Leader", 1,           2,         20, sortKey};
            Server(&ad);
            keys.push_back({ad.mode, sortKey, id});
        }
    }
    void Refresh() {
        FrameId page = FrameCreate(0, 0, PAGE_CODE, PtSearchPartyListProc, 0, nullptr);
        FrameSetRect(page, {0, 0}, SIZE);
        if (!checked) Check(page);
        FrameDestroy(page);
    }
    // Each category lists its adverts in the order of the limit's sort, those of the player's region shown.
    void Check(FrameId page) {
        checked = true;
        std::vector<Key> sorted = keys;
        Sort(sorted);
        FrameId categories = CtlViewGetContent(FrameGetChild(page, PT_SEARCH_LIST_CHILD_VIEW));
        auto next = sorted.begin();
        for (uint32_t mode = 0; mode < MODES; ++mode) {
            FrameId list = FrameGetChild(CtlFrameListGetItemFrameId(categories, mode), PT_SEARCH_CATEGORY_CHILD_LIST);
            FrameId item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code), ++next) {
                if (next == sorted.end() || next->mode != mode || next->searchId != code ||
                    CtlFrameListIsItemShown(list, code) != ((next->searchId - 1) % REGIONS == REGION)) {
                    std::fprintf(stderr, "party/search: category %u lists %u out of order or wrongly shown\n", mode,
                                 code);
                    std::exit(1);
                }
            }
        }
        if (next != sorted.end()) {
            std::fprintf(stderr, "party/search: the page lists %zu of %zu adverts\n", (size_t)(next - sorted.begin()),
                         sorted.size());
            std::exit(1);
        }
    }
    static void Sort(std::vector<Key>& keys) {
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            return a.mode != b.mode ? a.mode < b.mode : a.sortKey < b.sortKey;
        });
    }
    void Limit() {
        std::vector<Key> copy = keys;
        Sort(copy);
        benchmark::DoNotOptimize(copy.data());
    }
    std::vector<Key> keys;
    bool checked = false;
};

Scene& GetScene() {
    static Scene* s_scene = new Scene;
    return *s_scene;
}

} // namespace

BENCH_REGISTER(PartySearch) {
    BenchLimit(
        "party/search", "stable_sort", [] { return (int64_t)Adverts(); }, "adverts", [] { GetScene().Refresh(); },
        [] { GetScene().Limit(); });
}
