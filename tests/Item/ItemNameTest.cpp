/*
 * Checks the texts that ItemNameCompose builds from an item's code, a list of 32-bit words, by
 * comparing them with strings written out by hand. The helpers at the top pack an id and its
 * operands into such words. The fixture makes a prop context current, runs the words through
 * Compose and gets the name, singular and description back as CodedTree strings. In those strings
 * 2357(1:3,10:[500]) is text 2357 with the number 3 in slot 1 and text 500 nested in slot 10, and
 * + joins pieces in sequence. The tests go from names to the walk over the code, skill rows,
 * damaged words and gold, and end with a table of the stat rows 514 to 650.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Const/ConstSkill.h"
#include "GameState/CodedTree.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/LogCapture.h"

namespace ItemNameTest {

// Packs the id from bit 20 up, the argument from bit 8 and the low byte from bit 0. Word(633, 5,
// 9) gives 0x27900509. Nothing is masked, so an argument above 0x3FF spills into the two flag bits
// below the id, and a low value above 0xFF changes the argument.
constexpr uint32_t Word(unsigned id, unsigned arg, unsigned low) {
    return id << 20 | arg << 8 | low;
}
// These two bits lie between the argument's ten bits and the id, so they can be or-ed onto a
// finished word without changing either.
constexpr uint32_t HIDDEN = 1u << 18, GROUP_END = 1u << 19;
// Name parts: an item attribute in bits 1-16; bit 0 a suffix, bit 17 a dye colour, else a prefix.
constexpr uint32_t Prefix(unsigned attribute) {
    // Prefix(2) is 0x700004. The attribute is not masked: from 65536 on it would reach bit 17 and
    // turn the part into a colour.
    return 7u << 20 | attribute << 1;
}
// Suffix(4) is 0x700009, the same layout as a prefix with bit 0 set.
constexpr uint32_t Suffix(unsigned attribute) {
    return 7u << 20 | attribute << 1 | 1;
}
// Colour(6) is 0x72000C: 0x700000 for the id, 0x20000 for bit 17 and 6 << 1 for the attribute.
constexpr uint32_t Colour(unsigned attribute) {
    return 7u << 20 | 1u << 17 | attribute << 1;
}
// The item's own name, passed in as an encoded id. It shows up as 500 in the expected strings, so
// it is easy to tell from the texts that the code adds.
constexpr TextStringId BASE = 500;

struct Texts {
    std::string name, singular, description;
};

class ItemNameTest : public testing::Test {
protected:
    // The context has to be current before a test composes anything, so it is made and set here
    // for each test.
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    // Clears the current pointer as well, so that nothing run later finds the destroyed context
    // through it.
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }

    // The parameters are ordered by how often the tests vary them, while ItemNameCompose takes
    // count, type, value, options, flags. They are nearly all plain unsigned, so a swapped pair
    // would compile without a word. An empty code passes length 0 with a data pointer that may be
    // null.
    Texts Compose(std::vector<uint32_t> code, unsigned type = 2, unsigned options = 0, uint32_t flags = 0,
                  unsigned count = 1, unsigned value = 0) {
        const CodedString* name;
        const CodedString* singular;
        // The description is the return value; the name and the singular come back through the
        // last two pointers. All three are turned into strings before Compose returns, so a test
        // can compose again with the same m_name and still compare earlier results.
        const CodedString* description =
            ItemNameCompose(&m_name, TextEncodeId(BASE), count, type, value, options, flags, 0, 0,
                            (unsigned)code.size(), code.data(), &name, &singular);
        return {CodedTree(name), CodedTree(singular), CodedTree(description)};
    }

    PropContext* m_context = nullptr;
    // Starts zeroed for each test, because gtest makes a new fixture object each time, but is
    // reused by all Compose calls within one test.
    ItemName m_name = {};
};

TEST_F(ItemNameTest, NamesWithCountsPartsAndColours) {
    EXPECT_EQ(Compose({}).name, "500");
    EXPECT_EQ(Compose({}).description, "");
    EXPECT_EQ(Compose({}, 2, ITEM_NAME_OPT_COLORS).name, "2365(10:[500])");
    // The count goes into slot 1 and the name into slot 10. The singular of the same item stays
    // the bare name, as the next check shows.
    EXPECT_EQ(Compose({}, 2, 0, 0, 3).name, "2357(1:3,10:[500])");
    EXPECT_EQ(Compose({}, 2, 0, 0, 3).singular, "500");
    // With this option even a single item gets its count, 1:1, where the first check above has the
    // plain 500.
    EXPECT_EQ(Compose({}, 2, ITEM_NAME_OPT_ALWAYS_COUNT).name, "2357(1:1,10:[500])");

    // Only the first prefix, suffix and colour name count.
    Texts texts = Compose({Prefix(2), Prefix(3), Suffix(4) | GROUP_END, Suffix(5), Colour(6), Colour(7)});
    // Of six parts three are used: prefix 2 and suffix 4 go around the base name, and colour 6
    // moves to the description. Parts 3, 5 and 7 come second in their kind and leave no trace.
    EXPECT_EQ(texts.name, "2353(10:[500],11:[40002],12:[40004])");
    EXPECT_EQ(texts.description, "56261(10:[40006])");
    EXPECT_EQ(Compose({Suffix(4)}, 2, 0, 0, 2).name, "2361(1:2,10:[500],11:[40004])");
    // An upgrade named by its dye colour is named by the colour alone.
    EXPECT_EQ(Compose({Colour(6)}, ITEM_TYPE_UPGRADE).name, "56261(10:[40006])");
    // Flag bit 4 without bit 28 keeps the name plain, and colours it by class.
    EXPECT_EQ(Compose({Prefix(2)}, 2, ITEM_NAME_OPT_COLORS, 1u << 4).name, "2371(10:[500])");

    // Option 0x100 skips each name part and the word after it.
    texts = Compose({Prefix(2), Word(523, 0, 5) | GROUP_END, Word(524, 0, 6)}, 2, ITEM_NAME_OPT_NO_NAME_PARTS);
    // Prefix(2) takes the 523 word after it along, so neither 40002 nor the value 5 appears. The
    // walk then resumes at the 524 word, whose line with the value 6 is all that is left.
    EXPECT_EQ(texts.name, "500");
    EXPECT_EQ(texts.description, "2430(10:[2385],1:6)");
}

TEST_F(ItemNameTest, CodeWalk) {
    // Hidden words are skipped; bit 19 closes a group, whose conditions go with its line.
    Texts texts = Compose({Word(523, 0, 4) | HIDDEN, Word(3, 0, 0), Word(523, 0, 5) | GROUP_END, Word(524, 0, 6)});
    // The condition word 3 stands before the 523 word in the code, yet its text 2472 follows that
    // word's line. The group closes there, so the 524 line after the separator 2 carries no
    // condition. The value 4 of the hidden word is missing.
    EXPECT_EQ(texts.description, "2430(10:[2383],1:5)+2472(10:[2477])+2+2430(10:[2385],1:6)");
    // Type 17 gets no lines from its code.
    EXPECT_EQ(Compose({Word(523, 0, 5)}, 17).description, "");
    // The type and usage lines are asked for by options and do not come from the code, so they
    // appear even where the 523 word adds nothing.
    EXPECT_EQ(Compose({Word(523, 0, 5)}, 17, ITEM_NAME_OPT_TYPE | ITEM_NAME_OPT_USAGE).description, "2461+2+2462");
    // The requirement word 0x27900509 is attribute 5, rank 9, and the last one wins.
    texts = Compose({Word(633, 3, 2), 0x27900509, Word(634, 20, 10)});
    // Word 634 takes its attribute from the requirement seen before it. Word(633, 3, 2) is
    // replaced by the literal, so the condition names rank 9 and not 2, while 634's own low byte
    // 10 and argument 20 fill slots 1 and 2.
    EXPECT_EQ(texts.description, "2440(10:[2382],1:10,2:20)+2472(10:[2473(10:[2090],1:9)])");
    // Signed rows: the argument's bit 17 is its sign.
    EXPECT_EQ(Compose({Word(527, 0x3FD, 0)}).description, "2430(10:[2372],1:3)");
    // The same size with the sign bit clear: still 1:3, but under text 2436.
    EXPECT_EQ(Compose({Word(527, 3, 0)}).description, "2436(10:[2372],1:3)");
    // Only the last word of rows 556, 572 and 584 counts.
    EXPECT_EQ(Compose({Word(572, 1, 0), Word(572, 2, 0)}).description, "2438(10:[2372],1:2)");
    // Colours on: lines and conditions are wrapped by class; class 2 follows the item's flags.
    EXPECT_EQ(Compose({Word(3, 0, 0), Word(523, 0, 5)}, 2, ITEM_NAME_OPT_COLORS, 1u << 22).description,
              "2370(10:[2430(10:[2383],1:5)])+2366(10:[2472(10:[2477])])");
}

// Skill rank r reads the skill's numbers at attribute rank (15 r - 14) / 2.
TEST_F(ItemNameTest, SkillRows) {
    const SkillData* skill = ConstSkillGetData(1);
    struct Case {
        unsigned rankBits, attribRank;
    } cases[] = {{0, 0}, {1, 8}, {2, 15}};
    // The rank bits count from 0, so they stand for r - 1: bits 1 mean r = 2 and (30 - 14) / 2 =
    // 8, bits 2 mean r = 3 and 31 / 2 = 15 after rounding down. Shifted by 8 inside the argument
    // they land in bits 16 and 17 of the word, so a value above 3 would set the hidden flag.
    for (const Case& c : cases) {
        std::string number =
            std::to_string(ConstSkillScaleValue((int)c.attribRank, (int)skill->value1Low, (int)skill->value1High));
        EXPECT_EQ(Compose({Word(638, c.rankBits << 8, 1)}).description, "8(10:[30005(1:" + number + ")])")
            << c.rankBits;
    }
    // A suffix followed by a skill row is named by the skill: 30003 stands where the attribute's
    // own text 40004 would be.
    EXPECT_EQ(Compose({Suffix(4), Word(638, 1u << 8, 1)}).name,
              "2355(10:[500],11:[8(10:[2443(10:[30003],11:[2395])])])");
    // Row 600 names the skill at rank 1, or only remembers it for a following 601.
    std::string rank1 = std::to_string(ConstSkillScaleValue(0, (int)skill->value1Low, (int)skill->value1High));
    std::string rank3 = std::to_string(ConstSkillScaleValue(15, (int)skill->value1Low, (int)skill->value1High));
    EXPECT_EQ(Compose({Word(600, 0, 1)}).description, "8(10:[30005(1:" + rank1 + ")])");
    // The pair gives one line and not two. Row 601 supplies the rank through its low byte, here 2,
    // which reads the numbers at attribute rank 15, as rank bits 2 do above.
    EXPECT_EQ(Compose({Word(600, 0, 1), Word(601, 0, 2)}).description, "8(10:[30005(1:" + rank3 + ")])");
}

// One capture spans all five calls, so the last check compares the total number of log lines. A
// case added here has to raise that total.
TEST_F(ItemNameTest, DamagedCodesAddNothing) {
    CLogCapture log;
    EXPECT_EQ(Compose({Word(650, 45, 1)}).description, "");
    EXPECT_EQ(Compose({Prefix(559)}).name, "500");
    // The bad word is dropped by itself and the walk goes on: the 523 word behind it still gives
    // its line.
    EXPECT_EQ(Compose({Word(1, 51, 3), Word(523, 0, 5)}).description, "2430(10:[2383],1:5)");
    EXPECT_EQ(Compose({Word(589, 14, 0)}).name, "500");
    EXPECT_EQ(Compose({Word(634, 1, 2)}).description, ""); // no requirement: no attribute to name
    EXPECT_EQ(log.Lines().size(), 5u);
}

// Amounts are split at 1000: 1500 becomes 1 in slot 1 and 500 in slot 2. A part that is zero is
// left out, except that 0 itself still gives a text. The flag is compared on the two-part amount,
// where it selects text 2500 or 2501.
TEST_F(ItemNameTest, GoldTexts) {
    EXPECT_EQ(CodedTree(ItemCliGetGoldText(0, true)), "2498(1:0)");
    EXPECT_EQ(CodedTree(ItemCliGetGoldText(1000, true)), "2499(1:1)");
    EXPECT_EQ(CodedTree(ItemCliGetGoldText(1500, true)), "2500(1:1,2:500)");
    EXPECT_EQ(CodedTree(ItemCliGetGoldText(1500, false)), "2501(1:1,2:500)");
}

// What each stat row 514-650 builds from the word {id, argument 1, low byte 2} on an item of type 5 with the
// usage line asked for; rows whose templates are not known build nothing and log one Debug line, and rows that
// read an earlier word (578, 601, 634, 636) find none and log one Error line.
TEST_F(ItemNameTest, EveryStatRow) {
    // Null and the empty string mean different things in this table. Both expect an empty
    // description, but null also expects a log line, while an empty string expects silence except
    // for the four rows that look for an earlier word.
    const char* kOpen = nullptr;
    struct Row {
        unsigned id;
        const char* description;
    } rows[] = {
        {514, "2430(10:[2372],1:2)+2472(10:[2485])"},
        {515, "2431(10:[2374],1:99)"},
        {516, "2431(10:[2375],1:99)"},
        {517, kOpen},
        {518, kOpen},
        {519, "2430(10:[56143],1:2)+2472(10:[2439(10:[2376])])"},
        {520, "2430(10:[56143],1:2)+2472(10:[2487])"},
        {521, "2430(10:[56143],1:2)+2472(10:[2488])"},
        {522, "2430(10:[56143],1:2)+2472(10:[2490])"},
        {523, "2430(10:[2383],1:2)"},
        {524, "2430(10:[2385],1:2)"},
        {525, "2430(10:[2386],1:2)"},
        {526, "2430(10:[2387],1:2)"},
        {527, "2436(10:[2372],1:1)"},
        {528, kOpen},
        {529, "2436(10:[2372],1:2)+2472(10:[2476(10:[2015])])"},
        {530, "2436(10:[2372],1:2)+2472(10:[2477])"},
        {531, "2436(10:[2372],1:2)+2472(10:[2479(10:[2028])])"},
        {532, "2436(10:[2372],1:2)+2472(10:[2480])"},
        {533, "2436(10:[2372],1:2)+2472(10:[2484])"},
        {534, "2436(10:[2372],1:2)+2472(10:[2485])"},
        {535, "2436(10:[2372],1:2)+2472(10:[2487])"},
        {536, "2436(10:[2372],1:2)+2472(10:[2492(10:[2386])])"},
        {537, "2436(10:[2372],1:2)+2472(10:[2491(10:[2386])])"},
        {538, "2436(10:[2372],1:2)+2472(10:[2488])"},
        {539, kOpen},
        {540, kOpen},
        {541, kOpen},
        {542, "2436(10:[2080],1:2)+2472(10:[2482])"},
        {543, "2436(10:[2080],1:2)+2472(10:[2481])"},
        {544, kOpen},
        {545, kOpen},
        {546, "2436(10:[2382],1:1)"},
        {547, kOpen},
        {548, "2437(10:[2382],1:1)"},
        {549, "2437(10:[2380],1:2)+2472(10:[2478])"},
        {550, "2437(10:[2380],1:2)+2472(10:[2487])"},
        {551, "2437(10:[2380],1:2)+2472(10:[2492])"},
        {552, "2437(10:[2380],1:2)+2472(10:[2491])"},
        {553, "2437(10:[2380],1:2)+2472(10:[2488])"},
        {554, "2437(10:[2380],1:2)+2472(10:[2490])"},
        {555, kOpen},
        {556, "2436(10:[2071],1:1)"},
        {557, kOpen},
        {558, "2436(10:[2072],1:1)"},
        {559, "2436(10:[2383],1:2)+2472(10:[2487])"},
        {560, "2436(10:[2383],1:2)+2472(10:[2492])"},
        {561, "2436(10:[2383],1:2)+2472(10:[2491])"},
        {562, "2436(10:[2383],1:2)+2472(10:[2488])"},
        {563, "2436(10:[2069],1:1)"},
        {564, kOpen},
        {565, "2436(10:[2070],1:1)"},
        {566, "2436(10:[2386],1:2)+2472(10:[2492])"},
        {567, "2436(10:[2386],1:2)+2472(10:[2491])"},
        {568, "2436(10:[2386],1:2)+2472(10:[2490])"},
        {569, kOpen},
        {570, kOpen},
        {571, kOpen},
        {572, "2438(10:[2372],1:1)"},
        {573, "2440(10:[2372],1:2,2:1)+2472(10:[51163])"},
        {574, kOpen},
        {575, kOpen},
        {576, ""},
        {577, kOpen},
        {578, ""},
        {579, ""},
        {580, "2464(1:1)"},
        {581, "2438(10:[2377],1:258)"},
        {582, kOpen},
        {583, kOpen},
        {584, "2440(10:[2382],1:2,2:1)"},
        {585, ""},
        {586, ""},
        {587, ""},
        {588, ""},
        {589, "2442(10:[2378],11:[2157])"},
        {590, ""},
        {591, ""},
        {592, ""},
        {593, "2438(10:[2384],1:2)"},
        {594, "2438(10:[2388],1:1)"},
        {595, ""},
        {596, "2439(10:[2391],1:2)"},
        {597, ""},
        {598, ""},
        {599, ""},
        {600, "8(10:[100298(1:0)])"},
        {601, ""},
        {602, kOpen},
        {603, ""},
        {604, ""},
        {605, ""},
        {606, "2448"},
        {607, "2470(1:1)"},
        {608, "2469(1:1)"},
        {609, "69415(10:[41001])"},
        {610, "2505(1:1)"},
        {611, "2444"},
        {612, ""},
        {613, "2436(10:[2071],1:1)"},
        {614, ""},
        {615, "2448(1:1)"},
        {616, ""},
        {617, ""},
        {618, ""},
        {619, "2436(10:[56143],1:1)"},
        {620, "2436(10:[2383],1:6)+2472(10:[51815])+2+2436(10:[2383],1:4)+2472(10:[51816])+2+2436(10:[2383],1:2)+2472("
              "10:[51817])"},
        {621, "2436(10:[2386],1:3)+2472(10:[51815])+2+2436(10:[2386],1:2)+2472(10:[51816])+2+2436(10:[2386],1:1)+2472("
              "10:[51817])"},
        {622, "2436(10:[2372],1:1)+2472(10:[27726(1:1)])+2+2436(10:[2372],1:1)+2472(10:[27726(1:3)])+2+2436(10:[2372],"
              "1:1)+2472(10:[27726(1:5)])"},
        {623, "2436(10:[2372],1:1)+2472(10:[31874(1:1)])+2+2436(10:[2372],1:1)+2472(10:[31874(1:2)])+2+2436(10:[2372],"
              "1:1)+2472(10:[31874(1:3)])"},
        {624,
         "2436(10:[2372],1:1)+2472(10:[2473(10:[2094],1:2)])+2+2436(10:[2372],1:1)+2472(10:[2473(10:[2096],1:2)])+2+"
         "2436(10:[2372],1:1)+2472(10:[2473(10:[2100],1:2)])+2+2436(10:[2372],1:1)+2472(10:[2473(10:[2102],1:2)])"},
        {625, kOpen},
        {626, "2436(10:[2372],1:1)+2472(10:[52063(1:1)])+2+2436(10:[2372],1:1)+2472(10:[52063(1:3)])+2+2436(10:[2372],"
              "1:1)+2472(10:[52063(1:5)])"},
        {627,
         "2436(10:[2372],1:1)+2472(10:[2491(10:[2386],1:80)])+2+2436(10:[2372],1:1)+2472(10:[2491(10:[2386],1:60)])+2+"
         "2436(10:[2372],1:1)+2472(10:[2491(10:[2386],1:40)])+2+2436(10:[2372],1:1)+2472(10:[2491(10:[2386],1:20)])"},
        {628, kOpen},
        {629, "53729(10:[2016],1:3)+2472(10:[51815])+2+53729(10:[2016],1:2)+2472(10:[51816])+2+53729(10:[2016],1:1)+"
              "2472(10:[51817])"},
        {630, ""},
        {631, "2471(10:[24972])+2472(10:[2482])+2+2471(10:[24970])+2472(10:[2482])"},
        {632, "100298"},
        {633, ""},
        {634, ""},
        {635, kOpen},
        {636, ""},
        {637, kOpen},
        {638, "8(10:[100298(1:0)])"},
        {639, "2430(10:[56143],1:1)"},
        {640, kOpen},
        {641, kOpen},
        {642, kOpen},
        {643, kOpen},
        {644, "2436(10:[56454],1:2)+2472(10:[2481])"},
        {645, "2471(10:[24970])+2472(10:[2481])"},
        {646, "53729(10:[2016],1:3)+2472(10:[51815])+2+53729(10:[2016],1:2)+2472(10:[51816])+2+53729(10:[2016],1:1)+"
              "2472(10:[51817])"},
        {647, ""},
        {648, ""},
        {649, "2436(10:[2069],1:258)"},
        {650, "2438(10:[2080],1:2)+2472(10:[79272])"},
    };
    // 650 - 514 + 1 = 137. This catches a row that was dropped or added by mistake, though not one
    // id entered twice in place of another.
    ASSERT_EQ(sizeof rows / sizeof *rows, 137u);
    for (const Row& row : rows) {
        // A new capture for each row, so that the line count below belongs to this row alone.
        CLogCapture log;
        // Argument 1 and low byte 2 differ, so the expected text shows which operand a row reads:
        // 1:1 is the argument, 1:2 the low byte, and 1:258 both together as 1 * 256 + 2.
        Texts texts = Compose({Word(row.id, 1, 2)}, 5, ITEM_NAME_OPT_USAGE);
        // A null description is swapped for the empty string first, since a std::string must not
        // be compared with a null pointer.
        EXPECT_EQ(texts.description, row.description ? row.description : "") << row.id;
        // These four have an empty string in the table like the silent rows, so the text alone
        // can't tell that they log.
        bool lonely = row.id == 578 || row.id == 601 || row.id == 634 || row.id == 636;
        std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), row.description && !lonely ? 0u : 1u) << row.id;
        if (!lines.empty()) {
            // The first character of a captured line is its level digit: 2 for the Error lines and
            // 0 for the Debug lines.
            EXPECT_EQ(lines[0][0], lonely ? u'2' : u'0') << row.id;
        }
    }
    CLogCapture log;
    // An id beyond the last row of the table is also reported once and adds no text.
    EXPECT_EQ(Compose({Word(700, 1, 2)}).description, "");
    EXPECT_EQ(log.Lines().size(), 1u);
}

} // namespace ItemNameTest
