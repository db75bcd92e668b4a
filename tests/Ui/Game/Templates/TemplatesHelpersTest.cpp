// The template rules over the character and item state the game server sends: whether templates fit an agent and
// why not, what applying one sends, and the capture of a living agent's build.
#include "Ui/Game/Templates/TemplatesHelpers.h"

#include "Ui/Game/Templates/TemplatesWorld.h"

namespace templates_helpers_test {

constexpr uint32_t CHEST = 2, LEGS = 3;
constexpr uint32_t PVP_ITEM_ANY = 1, PVP_ITEM_PROFESSION_6 = 2;
constexpr uint32_t ARMOR = 30;
constexpr unsigned TYPE_ARMOR = 7;

using TemplatesHelpersTest = TemplatesWorld;

// Profession 1 with attributes of profession 1 only, and with one of profession 2 (the secondary).
const AccountTemplateDataSkill kOwnSkills = {1, 2, 1, {17}, {12}, {1, 0, 0, 0, 0, 0, 0, 0}};
const AccountTemplateDataSkill kSecondarySkills = {1, 2, 2, {17, 22}, {12, 8}, {1, 0, 0, 0, 0, 0, 0, 0}};
const AccountTemplateDataSkill kHeroSkills = {2, 1, 2, {22, 17}, {12, 8}, {}};
const AccountTemplateDataEquip kChest = {1, {{CHEST, PVP_ITEM_PROFESSION_6, 0, {}, 0}}};

TEST_F(TemplatesHelpersTest, CanApply) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    struct Case {
        const char* what;
        AgentId target;
        const AccountTemplateDataSkill* skill;
        const AccountTemplateDataEquip* equip;
        unsigned map;
        bool observer;
        bool fits;
        uint32_t flags, profession;
    };
    const Case cases[] = {
        {"equipment on the player's own non-PvP character", PLAYER, nullptr, &kChest, MISSION_MAP_OUTPOST, false, false,
         0, 99},
        {"a chest item of profession 6 on a hero of profession 2", HERO, nullptr, &kChest, MISSION_MAP_OUTPOST, false,
         false, TEMPLATES_APPLY_ERROR_PROFESSION, 6},
        {"a secondary profession nothing uses", PLAYER, &kOwnSkills, nullptr, MISSION_MAP_OUTPOST, false, true, 0, 0},
        {"a secondary profession not unlocked", PLAYER, &kSecondarySkills, nullptr, MISSION_MAP_OUTPOST, false, false,
         TEMPLATES_APPLY_ERROR_SECONDARY, 0},
        {"a hero takes any secondary", HERO, &kHeroSkills, nullptr, MISSION_MAP_OUTPOST, false, true, 0, 0},
        {"an explorable map", PLAYER, &kOwnSkills, nullptr, MISSION_MAP_GAME, false, false, TEMPLATES_APPLY_ERROR_MAP,
         0},
        {"observing, skills", HERO, &kOwnSkills, nullptr, MISSION_MAP_GAME, true, false, TEMPLATES_APPLY_ERROR_MAP, 0},
        {"observing, equipment", HERO, nullptr, &kChest, MISSION_MAP_OUTPOST, true, false, TEMPLATES_APPLY_ERROR_MAP,
         99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t flags = 0x80, profession = 99;
        bool fits = false;
        Inside([&] {
            MissionCliContextGet()->mapKind = c.map;
            uint32_t& playerFlags = MissionCliContextGet()->playerFlags;
            playerFlags = c.observer ? playerFlags | PLAYER_FLAG_OBSERVER : playerFlags & ~PLAYER_FLAG_OBSERVER;
            fits = c.skill ? TemplatesSkillsCanApply(c.target, *c.skill, &flags)
                           : TemplatesEquipmentCanApply(c.target, *c.equip, &flags, &profession);
        });
        EXPECT_EQ(fits, c.fits);
        EXPECT_EQ(flags, c.flags);
        if (c.equip) {
            EXPECT_EQ(profession, c.profession);
        }
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Skills go out as the secondary profession, the attributes and the bar, in that order; equipment leaves alone a
// slot whose item was not made from the PvP item table.
TEST_F(TemplatesHelpersTest, Apply) {
    std::vector<PeerStep> world = Characters(true);
    world.push_back(ProfessionBits(PLAYER, 1u << 2));
    world.push_back(SkillBar(PLAYER, {}));
    world.push_back(m_world.Item(ARMOR, TYPE_ARMOR));
    world.push_back(GameWorld::Put(HERO_INV, ARMOR, HERO_EQUIP, CHEST));
    ASSERT_TRUE(m_world.Start({{world, {65, 16, 93}}, {{}, {134}}})) << m_world.Error();
    Inside([&] { TemplatesSkillsApply(PLAYER, kSecondarySkills); });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    const AccountTemplateDataEquip equip = {2, {{CHEST, PVP_ITEM_ANY, 0, {}, 0}, {LEGS, PVP_ITEM_ANY, 1, {0}, 3}}};
    Inside([&] { TemplatesEquipmentApply(HERO, equip); });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 4u) << m_world.Error();
    EXPECT_EQ(sent[0].fields[1].word, 2u) << "the secondary profession";
    EXPECT_EQ(sent[3].fields[0].word, HERO_INV);
    EXPECT_EQ(sent[3].fields[1].word, PVP_ITEM_ANY);
    EXPECT_EQ(sent[3].fields.back().word, 255u);
    EXPECT_EQ(sent[3].fields[sent[3].fields.size() - 2].word, LEGS);
}

// Twelve attributes bought: the eleven highest ranks are kept and the lowest is logged; an attribute with only a
// bonus is no rank bought. The bar keeps the PvE half of a split skill as its other half, and 3068 as 411.
TEST_F(TemplatesHelpersTest, Capture) {
    std::vector<PeerStep> world = Characters();
    std::vector<std::pair<uint32_t, uint32_t>> ranks;
    for (uint32_t id = 0; id < 12; ++id)
        ranks.push_back({id, id == 5 ? 1u : 2 + id / 2});
    ranks.push_back({17, 0});
    world.push_back(Attributes(PLAYER, ranks));
    world.push_back(SkillBar(PLAYER, {1, 11, 0, 3068}));
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    AccountTemplateDataSkill skill;
    Inside([&] { TemplatesSkillsFromAgent(PLAYER, &skill); });
    EXPECT_EQ(skill.profPrimary, 1u);
    ASSERT_EQ(skill.attribCount, 11u);
    for (unsigned i = 0; i < skill.attribCount; ++i) {
        EXPECT_NE(skill.attrib[i], 5u);
        EXPECT_NE(skill.attrib[i], 17u);
        EXPECT_EQ(skill.attribValue[i], 2 + skill.attrib[i] / 2);
    }
    EXPECT_EQ(std::vector<uint32_t>(skill.skill, skill.skill + 8), (std::vector<uint32_t>{1, 12, 0, 411, 0, 0, 0, 0}));
    EXPECT_EQ(ErrorLines({u"TemplatesSkillsFromAgent"}),
              std::vector<std::u16string>{u"TemplatesSkillsFromAgent: agent 12 attribute 5 rank 1 left out"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The server's equipment list loses the costume slots and entries outside the template's ranges, and counts only what
// it keeps.
TEST_F(TemplatesHelpersTest, EquipmentFromServer) {
    std::vector<PeerStep> world = Characters();
    ASSERT_TRUE(m_world.Start({{world, {133}},
                               {{EquipList(HERO_INV, {{7, 1, 0, 0, 0, 0, 0},
                                                      {CHEST, 1, 1, 5, 0, 0, 4},
                                                      {8, 1, 0, 0, 0, 0, 0},
                                                      {LEGS, 340, 0, 0, 0, 0, 0},
                                                      {4, 1, 1, 390, 0, 0, 0},
                                                      {5, 1, 0, 0, 0, 0, 20}})},
                                {}}}))
        << m_world.Error();
    AccountTemplateDataEquip equip;
    Inside([&] {
        ItemCliRequestEquipSpec(HERO_INV);
        EXPECT_FALSE(TemplatesEquipmentFromServer(HERO_INV, &equip));
    });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] { EXPECT_TRUE(TemplatesEquipmentFromServer(HERO_INV, &equip)); });
    ASSERT_EQ(equip.itemCount, 2u);
    EXPECT_EQ(equip.item[0].slot, CHEST);
    EXPECT_EQ(equip.item[0].upgrade[0], 5u);
    EXPECT_EQ(equip.item[0].color, 4u);
    EXPECT_EQ(equip.item[1].slot, 5u);
    EXPECT_EQ(equip.item[1].color, 0u) << "no such dye";
    EXPECT_EQ(ErrorLines({u"TemplatesEquipmentFromServer"}).size(), 2u);
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

} // namespace templates_helpers_test
