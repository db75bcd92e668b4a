// The skill texts as coded trees, on the window bench's world: scaled numbers with their colour, quarters, the type
// line by flags and preference, and the level a title skill's numbers take from the character's title.
#include "Ui/Game/Controls/GmSkHelpers.h"

#include "Char/Cli/CharCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_sk_helpers_test {

// Fixture skills: 24 an elite half-range type 4 with numbers 40 to 10 and 7, 25 an elite touch attack of
// compatibility 64, 26 an elite global skill of title 40, 8 a title skill of title 5.
constexpr SkillId ELITE_HALF_RANGE = 24, ELITE_TOUCH_ATTACK = 25, TITLE_40_GLOBAL = 26, TITLE_5 = 8;
const std::string GREEN = "8(7:'<c=#8fff8f>')", END = "8(7:'</c>')";

class GmSkHelpersTest : public WindowBench {
protected:
    std::string Tree(std::function<const CodedString*()> make) {
        std::string tree;
        Inside([&] { tree = CodedTree(make()); });
        return tree;
    }
    void Concise(bool on) {
        Inside([&] { PrefSetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE, on); });
    }
};

// The first number scales (40 at level 0, 10 at 15) and shows in green: 26 at level 7, the range 40 to 16 over
// levels 0 to 12; the second (7 at both ends) has no colour. Concise texts use the concise description. The
// attribute line names attribute 5 (text 2090).
TEST_F(GmSkHelpersTest, NumbersScaleInColour) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    Concise(false);
    std::string atLevel7 = Tree([] { return GmSkBuildDescription(ELITE_HALF_RANGE, 7, 7, false); });
    EXPECT_EQ(atLevel7, "876(10:[949],11:[30074(10:[" + GREEN + "+4(1:26)+" + END +
                            "],11:[4(1:7)],12:[4(1:0)])],"
                            "12:[878(10:[2090])])")
        << atLevel7;
    std::string range = Tree([] { return GmSkBuildDescription(ELITE_HALF_RANGE, 0, 12, true); });
    EXPECT_NE(range.find("30073(10:[" + GREEN + "+859(1:40,2:16)+" + END + "],11:[4(1:7)]"), std::string::npos)
        << range;
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// At least one quarter; ties round away from zero (0.625 is three quarters). The tree shows the fraction
// character as "?", so the coded words are searched for it.
TEST_F(GmSkHelpersTest, Quarters) {
    struct Case {
        float value;
        const char* tree;
        char16_t fraction;
    };
    for (Case c : {Case{0, "1", 0}, Case{0.125f, "8(7:'?')", u'\u00bc'}, Case{0.3f, "8(7:'?')", u'\u00bc'},
                   Case{0.4f, "8(7:'?')", u'\u00bd'}, Case{0.625f, "8(7:'?')", u'\u00be'}, Case{0.9f, "4(1:1)", 0},
                   Case{1.75f, "4(1:1)+8(7:'?')", u'\u00be'}, Case{2, "4(1:2)", 0}}) {
        std::u16string coded;
        Inside([&] { coded = GmSkFormatQuarters(c.value); });
        EXPECT_EQ(Tree([&] { return coded.c_str(); }), c.tree) << c.value;
        if (c.fraction) {
            EXPECT_NE(coded.find(c.fraction), std::u16string::npos) << c.value;
        }
    }
}

// Touch and half range show only with concise texts; elite always.
TEST_F(GmSkHelpersTest, TypeLines) {
    struct Case {
        SkillId skill;
        bool concise;
        TextStringId text;
    };
    for (Case c : {Case{ELITE_HALF_RANGE, true, 71977}, Case{ELITE_HALF_RANGE, false, 949},
                   Case{ELITE_TOUCH_ATTACK, true, 71974}, Case{ELITE_TOUCH_ATTACK, false, 36633},
                   Case{TITLE_40_GLOBAL, true, 73527}}) {
        Concise(c.concise);
        TextStringId text = 0, stripped = 0;
        Inside([&] {
            text = GmSkGetTypeTextId(c.skill, false);
            stripped = GmSkGetTypeTextId(c.skill, true);
        });
        EXPECT_EQ(text, c.text) << c.skill << " " << c.concise;
        EXPECT_EQ(stripped, c.skill == ELITE_HALF_RANGE ? 948u : c.skill == ELITE_TOUCH_ATTACK ? 36632u : 73526u);
    }
    TextStringId unknown = 0;
    Inside([&] { unknown = GmSkGetTypeTextIdByType(30, 0, 99); });
    EXPECT_EQ(unknown, GM_SK_TEXT_NO_TYPE_TEXT);
}

// The types that have no elite wording show no type line for an elite skill, and their own text without the flag.
TEST_F(GmSkHelpersTest, EliteWithoutWordingHasNoTypeLine) {
    const struct {
        unsigned type;
        TextStringId plain;
    } cases[] = {{1, 34036}, {2, 931}, {13, 52243}, {23, 32219}, {29, 51773}};
    for (const auto& c : cases) {
        TextStringId elite = 0, plain = 0;
        Inside([&] {
            elite = GmSkGetTypeTextIdByType(c.type, SKILLFLAG_ELITE, 1);
            plain = GmSkGetTypeTextIdByType(c.type, 0, 1);
        });
        EXPECT_EQ(elite, GM_SK_TEXT_NO_TYPE_LINE) << c.type;
        EXPECT_EQ(plain, c.plain) << c.type;
    }
}

// A title skill's level is the tier's value times 30 over the title's divisor, at most 15: 7 over 20 gives 10; a
// divisor of 0 gives 0 with a log line; a hero's is always 0.
TEST_F(GmSkHelpersTest, TitleLevel) {
    auto title = [](uint32_t divisor) {
        std::vector<PeerValue> values = PeerWords({5, 0, 3, 0, 0, 0, 0, divisor, 0});
        values.push_back(PeerText(u"a"));
        values.push_back(PeerText(u"b"));
        return PeerSend(245, values);
    };
    std::vector<PeerValue> track = PeerWords({3, 0, 7});
    track.push_back(PeerText(u"tier"));
    std::vector<PeerStep> steps = Characters();
    steps.push_back(PeerSend(242, track));
    steps.push_back(title(20));
    ASSERT_TRUE(m_world.Start({{steps, {}}, {{title(0)}, {}}})) << m_world.Error();
    unsigned player = 99, hero = 99;
    Inside([&] {
        player = GmSkGetAttributeLevel(TITLE_5, PLAYER);
        hero = GmSkGetAttributeLevel(TITLE_5, HERO);
    });
    EXPECT_EQ(player, 10u);
    EXPECT_EQ(hero, 0u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] { player = GmSkGetAttributeLevel(TITLE_5, PLAYER); });
    EXPECT_EQ(player, 0u);
    EXPECT_EQ(ErrorLines({u"Title 5"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_sk_helpers_test
