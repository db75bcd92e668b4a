// The people of the coast map and what they deal in, for vdpeer's game server to play (tests/Net/Peer/PeerLife.h):
// Isolde the merchant, Brannoc who sends the player up the road to the old milestone, and Tobin who keeps the
// account's storage, all on the shore behind the landing; a marauder waits on the heath past the milestone, the wild
// land the road leads into out of the coast. Each stands as a figure of its own (a robed body and a head, in its
// colours), which falls when its character dies; the merchant sells a knife and a buckler. Maren, another traveller,
// waits at the landing, and both belong to the Lantern Wardens; Kestrel, the account's hero, joins the party when
// asked; the player carries a short book about the coast. Written as "sample.cast" beside the archive, which vdpeer
// reads.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "ContentKit.h"

namespace {

constexpr uint32_t MAP = 1, MILESTONE_MAP = 2, HEATH_MAP = 3; // the coast, the milestone up its road, the heath
constexpr uint32_t HERO = 1, HERO_LEVEL = 5, HEROES = 38;
constexpr uint32_t GOLD = 500;
// The people stand on the shore behind the landing (700, 3072), out of the first view inland; the milestone lies up
// the road. Walking on inland past it leaves the coast, a town, through its gate for the heath, an explorable area of
// the same land, where the player lands at the milestone facing inland with the marauder ahead.
constexpr float MERCHANT_X = 250, MERCHANT_Y = 2900, GIVER_X = 250, GIVER_Y = 3250;
constexpr float GOAL_X = 1900, GOAL_Y = 3330, ENEMY_X = 2200, ENEMY_Y = 3330, GATE_X = 2900, GATE_Y = 3072;
constexpr uint32_t MAP_KIND_EXPLORABLE = 1;
constexpr float KEEPER_X = 150, KEEPER_Y = 3050, TRAVELLER_X = 300, TRAVELLER_Y = 3120;
constexpr uint32_t QUEST_GOLD = 50, QUEST_EXPERIENCE = 120, ENEMY_LEVEL = 3;
// The book's row of the item table, its presentation (a note) and the note's paper.
constexpr uint32_t BOOK = 0, BOOK_NOTE = 3, FILE_NOTE_PAPER = 329768;
// Item types of the item table: a knife in the main hand, a buckler in the off hand.
constexpr uint32_t ITEM_TYPE_BLADE = 27, ITEM_TYPE_SHIELD = 24;

// A standing figure about its feet (z grows downward), its robe and hood in the colours given.
uint32_t Figure(KitContent* kit, float r, float g, float b, unsigned seed) {
    const uint32_t cloth = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {64, 64}, [=](unsigned x, unsigned y) {
                                      const float grain = 0.8f + 0.4f * KitNoise((float)x / 6, (float)y / 6, seed);
                                      return KitArgb(r * grain, g * grain, b * grain);
                                  }));
    const uint32_t skin = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {16, 16},
                                                 [](unsigned, unsigned) { return KitArgb(0.86f, 0.70f, 0.57f); }));
    KitMesh robe, head;
    KitMeshLathe(&robe, {{0, 0}, {14, 0}, {12, -20}, {9, -45}, {11, -55}, {5, -60}, {0, -60}}, 12, 0, 0, 1);
    KitMeshLathe(&head, {{0, -58}, {5, -60}, {6.5f, -65}, {5.5f, -70}, {0, -72}}, 10, 0, 0, 1);
    KitModelOptions options;
    options.radius = 14, options.height = 72;
    options.falls = true;
    return KitAdd(kit, KitModel({{robe, cloth}, {head, skin}}, options), {cloth, skin});
}

// An item's model: a blade or a round board.
uint32_t Good(KitContent* kit, bool blade) {
    const uint32_t metal = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {32, 32}, [=](unsigned x, unsigned y) {
                                      const float sheen = 0.7f + 0.3f * KitNoise((float)x / 4, (float)y / 4, 83);
                                      return blade ? KitArgb(0.75f * sheen, 0.76f * sheen, 0.8f * sheen)
                                                   : KitArgb(0.5f * sheen, 0.34f * sheen, 0.2f * sheen);
                                  }));
    KitMesh mesh;
    if (blade) {
        const float low[3] = {-0.8f, -0.2f, -18}, high[3] = {0.8f, 0.2f, 0};
        KitMeshBox(&mesh, low, high);
    } else {
        KitMeshLathe(&mesh, {{0, -1}, {9, -0.5f}, {9, 0.5f}, {0, 1}}, 14, 0, 0, 1);
    }
    KitModelOptions options;
    options.radius = blade ? 2 : 9, options.height = blade ? 18 : 2;
    options.icon = KitItemIcon(blade ? KIT_ICON_BLADE : KIT_ICON_BOARD);
    options.iconMask = KitItemIconMask();
    return KitAdd(kit, KitModel({{mesh, metal}}, options), {metal});
}

} // namespace

void KitWriteCast(KitContent* kit) {
    const uint32_t merchant = Figure(kit, 0.25f, 0.35f, 0.65f, 91);
    const uint32_t giver = Figure(kit, 0.45f, 0.32f, 0.18f, 92);
    const uint32_t marauder = Figure(kit, 0.45f, 0.12f, 0.12f, 93);
    const uint32_t keeper = Figure(kit, 0.3f, 0.45f, 0.25f, 94);
    const uint32_t knife = Good(kit, true), buckler = Good(kit, false);
    char line[256];
    std::string cast = "# The coast's people, written by tools/ContentKit for vdpeer; do not edit.\n";
    std::snprintf(line, sizeof line, "gold %u\n", GOLD);
    cast += line;
    auto npc = [&](uint32_t map, const char* role, float x, float y, uint32_t model, const char16_t* name,
                   uint32_t level) {
        std::snprintf(line, sizeof line, "npc %u %s %g %g %u %u %u\n", map, role, x, y, model, KitText(kit, name),
                      level);
        cast += line;
    };
    npc(MAP, "merchant", MERCHANT_X, MERCHANT_Y, merchant, u"Isolde the Merchant", 1);
    npc(MAP, "quest", GIVER_X, GIVER_Y, giver, u"Old Brannoc", 1);
    npc(HEATH_MAP, "enemy", ENEMY_X, ENEMY_Y, marauder, u"Grey Marauder", ENEMY_LEVEL);
    npc(MAP, "storage", KEEPER_X, KEEPER_Y, keeper, u"Tobin the Storekeeper", 1);
    std::snprintf(line, sizeof line, "player %u %g %g Maren\nguild LW Lantern Wardens\n", MAP, TRAVELLER_X,
                  TRAVELLER_Y);
    cast += line;
    auto good = [&](uint32_t model, const char16_t* name, uint32_t value, uint32_t type) {
        std::snprintf(line, sizeof line, "good %u %u %u %u\n", model, KitText(kit, name), value, type);
        cast += line;
    };
    good(knife, u"Fisherman's Knife", 15, ITEM_TYPE_BLADE);
    good(buckler, u"Oak Buckler", 25, ITEM_TYPE_SHIELD);
    std::snprintf(line, sizeof line, "collect %u\n",
                  KitText(kit, u"Take this knife for the road, traveller; the coast is kinder to the armed."));
    cast += line;
    const uint32_t questName = KitText(kit, u"The Old Milestone");
    const uint32_t task = KitText(kit, u"{s}Walk up the road to the old milestone");
    const uint32_t greeting =
        KitText(kit, u"The milestone up the road marks where the coast ends. Would you see that it still stands?");
    const uint32_t accept = KitText(kit, u"I will walk up the road.");
    std::snprintf(line, sizeof line, "quest %u %u %u %u %g %g %u %u %u\n", questName, task, greeting, accept, GOAL_X,
                  GOAL_Y, QUEST_GOLD, QUEST_EXPERIENCE, kit->world.quest.area);
    cast += line;
    // The account's hero, Kestrel, in a hooded figure of her own, and her record among the heroes.
    const uint32_t hero = Figure(kit, 0.55f, 0.5f, 0.42f, 95);
    const uint32_t heroName = KitText(kit, u"Kestrel");
    const uint32_t heroText = KitText(kit, u"A ranger of the coast road, who walks with travellers.");
    std::snprintf(line, sizeof line, "hero %u %u %u\n", HERO, hero, HERO_LEVEL);
    cast += line;
    kit->tables += "# The sample account's hero.\ntable HeroClientData s_heroClientData 6 " + std::to_string(HEROES) +
                   "\nnone {0 0 0 100298 100298 100298}\n" + std::to_string(HERO) + "*none\n{" + std::to_string(HERO) +
                   " 0 " + std::to_string(hero) + " " + std::to_string(heroName) + " " + std::to_string(heroText) +
                   " " + std::to_string(heroText) + "}\n" + std::to_string(HEROES - HERO - 1) + "*none\n\n";
    // A short book in the backpack: "The Lantern Coast", one page shown as a note on plain paper (book row 0 of the
    // item table, its page row 0).
    const uint32_t cover = KitAdd(kit, KitTexture(u"dds", GR_FORMAT_DXT1, {16, 16},
                                                  [](unsigned, unsigned) { return KitArgb(0.45f, 0.2f, 0.12f); }));
    KitMesh volume;
    const float low[3] = {-5, -1.5f, -7}, high[3] = {5, 1.5f, 0};
    KitMeshBox(&volume, low, high);
    KitModelOptions bookOptions;
    bookOptions.radius = 7, bookOptions.height = 7;
    bookOptions.icon = KitItemIcon(KIT_ICON_BOOK);
    bookOptions.iconMask = KitItemIconMask();
    const uint32_t book = KitAdd(kit, KitModel({{volume, cover}}, bookOptions), {cover});
    const uint32_t bookTitle = KitText(kit, u"The Lantern Coast");
    // A note shows its page's body alone: the body opens with the book's title.
    const uint32_t bookBody = KitText(
        kit, u"<b>The Lantern Coast</b><br><br>Sailors named this shore for the lanterns its fishers hung on poles at "
             u"dusk, to bring the boats home. "
             u"The road inland was laid by the first traders, and the old milestone still marks where the coast ends "
             u"and the hill country begins. Travellers who land here are asked to leave a light for those who come "
             u"after them.");
    std::snprintf(line, sizeof line, "book %u %u %u %u %u\n", book, bookTitle, BOOK, bookTitle, bookBody);
    cast += line;
    kit->tables += "# The sample world's book: a note of one page.\ntable ItemBook s_itemBook 7 33\n{" +
                   std::to_string(BOOK) + " " + std::to_string(BOOK_NOTE) + " 0 " + std::to_string(bookTitle) +
                   " 0 0 1}\n32*none\ntable ItemPage s_itemPage 4 *\n{0xFFFFFFFF 0 0 0}\n{0xFFFFFFFF 1 0 0}\n\n";
    KitAddAt(kit, FILE_NOTE_PAPER, KitTexture(u"dds", GR_FORMAT_ARGB8888, {512, 512}, [](unsigned x, unsigned y) {
                 const bool edge = x < 6 || y < 6 || x >= 506 || y >= 506;
                 return edge ? KitArgb(0.45f, 0.33f, 0.2f) : KitArgb(0.86f, 0.8f, 0.65f);
             }));
    // The other maps, on the coast's land, both landing at the milestone: the milestone's town, which travels reach,
    // and the heath, an explorable area, which the coast's gate leads into.
    std::snprintf(line, sizeof line, "map %u %u %g %g 0\nmap %u %u %g %g 0 %u\ngate %u %g %g %u\n", MILESTONE_MAP,
                  kit->world.mapFile, GOAL_X, GOAL_Y, HEATH_MAP, kit->world.mapFile, GOAL_X, GOAL_Y,
                  MAP_KIND_EXPLORABLE, MAP, GATE_X, GATE_Y, HEATH_MAP);
    cast += line;
    std::ofstream out(kit->folder + "sample.cast.partial", std::ios::binary);
    out << cast;
    if (!out.flush()) KitFail("the cast cannot be written");
}
