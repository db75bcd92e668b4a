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
#include "Guild/Cli/GuildCli.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Ui/Game/Guild/Guild.h"
#include "UiRoot.h"

// guild/roster: the roster page of a generated guild of 500 members (a leader, the others of ranks 1 to 4, a third
// online, most offline ones with a reported away time) made on the guild client's records, each row placed by the
// member list's sorted insertion, then refreshed once as its 60-s timer does. Beside it the limit: std::stable_sort
// of each category's rows with the same compare. Units: members.
namespace {

constexpr unsigned MEMBERS = 500;
constexpr uint32_t RANK_LEADER = 5;
constexpr unsigned KEPT_CODE = 1030, ROSTER_CODE = 1031; // beside the other benchmarks' frames under the root
constexpr Vec2 SIZE = {472, 300};

// The member message as the guild client's handler gets it.
struct MemberRecord {
    uint32_t msgId;
    char16_t name[20], secondName[20], thirdName[20], text[64];
    uint32_t value5, awayMinutes, value7, online, rank;
};

void Generate() {
    std::mt19937 random(7);
    for (unsigned i = 0; i < MEMBERS; ++i) {
        MemberRecord record = {};
        record.msgId = 294;
        char name[20];
        std::snprintf(name, sizeof(name), "M%08x", (unsigned)random());
        for (unsigned c = 0; name[c]; ++c)
            record.name[c] = (char16_t)name[c];
        record.rank = i ? 1 + random() % 4 : RANK_LEADER;
        record.online = random() % 3 ? 0 : 1 + random() % 3;
        record.awayMinutes = record.online || random() % 8 == 0 ? 0 : 1 + random() % 20000;
        GuildCliMemberMsg((const uint32_t*)&record);
    }
}

// Every category's rows, each category in the list's order.
std::vector<std::vector<FrameId>> Rows(FrameId roster) {
    std::vector<std::vector<FrameId>> categories;
    FrameId list = CtlViewGetContent(
        FrameGetChild(FrameGetChild(roster, GUILD_ROSTER_CHILD_MEMBERS), GUILD_CATEGORY_LIST_CHILD_VIEW));
    FrameId category = 0, row = 0;
    unsigned code = 0, rowCode = 0;
    for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &category, &code); category;
         CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &category, &code)) {
        FrameId rows = FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS);
        categories.emplace_back();
        for (CtlFrameListGetRelatedItem(rows, CTL_FRAME_LIST_FIRST, 0, &row, &rowCode); row;
             CtlFrameListGetRelatedItem(rows, CTL_FRAME_LIST_NEXT, rowCode, &row, &rowCode))
            categories.back().push_back(row);
    }
    return categories;
}

FrameId MakeRoster(unsigned code) {
    FrameId roster = FrameCreate(0, 0, code, GuildRosterProc, 0, nullptr);
    FrameSetRect(roster, {0, 0}, SIZE);
    return roster;
}

// The compare orders "a after b"; the sort wants "a before b".
bool Before(FrameId a, FrameId b) {
    return GuildMemberCompare(b, a) != 0;
}

struct Scene {
    Scene() {
        UiBenchGameStage("guild/roster");
        UiBenchGmContext();
        Generate();
        // The limit sorts the rows of a roster kept for it, taken in slot order.
        roster = MakeRoster(KEPT_CODE);
        sorted = Rows(roster);
        unsigned count = 0;
        for (std::vector<FrameId>& rows : sorted) {
            count += (unsigned)rows.size();
            std::vector<FrameId> bySlot = rows;
            std::sort(bySlot.begin(), bySlot.end(),
                      [](FrameId a, FrameId b) { return FrameGetChildCode(a) < FrameGetChildCode(b); });
            slotOrder.push_back(bySlot);
            std::stable_sort(bySlot.begin(), bySlot.end(), Before);
            if (bySlot != rows) {
                std::fprintf(stderr, "guild/roster: the list's order differs from std::stable_sort's\n");
                std::exit(1);
            }
        }
        if (count != MEMBERS) {
            std::fprintf(stderr, "guild/roster: the roster holds %u of %u members\n", count, MEMBERS);
            std::exit(1);
        }
    }
    void Rebuild() {
        FrameId page = MakeRoster(ROSTER_CODE);
        FrameSendMsg(FrameGetChild(page, GUILD_ROSTER_CHILD_MEMBERS), GUILD_MEMBER_LIST_MSG_REFRESH, nullptr, nullptr);
        FrameDestroy(page);
    }
    void Sort() {
        for (size_t i = 0; i < slotOrder.size(); ++i) {
            sorted[i] = slotOrder[i];
            std::stable_sort(sorted[i].begin(), sorted[i].end(), Before);
        }
    }
    FrameId roster = 0;
    std::vector<std::vector<FrameId>> slotOrder, sorted;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::roster>();
}

} // namespace

BENCH_REGISTER(GuildRoster) {
    BenchLimit(
        "guild/roster", "std::stable_sort", MEMBERS, "members", [] { GetScene().Rebuild(); },
        [] { GetScene().Sort(); });
}
