// The sample profession's skills: their records in the skill table, their names and descriptions, and their icons.
#include <cmath>

#include "ContentKit.h"

namespace {

constexpr unsigned SKILLS = 3434; // the table's size; skill 0 is none
constexpr unsigned PROFESSION = 1;
constexpr unsigned TYPE_SPELL = 7, TYPE_ATTACK = 14;
// What a skill is used on: an attack on a living foe, the others on the user himself.
constexpr unsigned TARGET_SELF = 0, TARGET_FOE = 5;
constexpr unsigned ATTRIBUTE_NONE = 51;

struct Skill {
    const char16_t *name, *concise, *description;
    unsigned type, energyCode; // energyCode indexes the energy table: 5 is 5 energy, 10 is 10
    float activation, recharge;
    unsigned valueLow, valueHigh;
    float r, g, b; // the icon's colour
    unsigned spokes;
};

const Skill SKILL_ROWS[] = {
    {u"Steady Strike", u"Attack. Deals %num1% damage.", u"Attack. A measured blow that deals %num1% to %num2% damage.",
     TYPE_ATTACK, 5, 0, 4, 10, 30, 0.8f, 0.3f, 0.2f, 3},
    {u"Shield Wall", u"Stance. Blocks the next attacks.", u"Stance. For %num1% seconds you block every other attack.",
     TYPE_SPELL, 5, 0, 20, 5, 10, 0.3f, 0.5f, 0.8f, 4},
    {u"Rallying Call", u"Shout. Allies near you move faster.",
     u"Shout. For %num1% seconds allies near you move 25% faster.", TYPE_SPELL, 10, 0, 30, 8, 12, 0.9f, 0.7f, 0.2f, 6},
    {u"Second Wind", u"Skill. Heals you.", u"Skill. You heal %num1% to %num2% Health.", TYPE_SPELL, 10, 1, 15, 40, 80,
     0.3f, 0.8f, 0.4f, 8},
    {u"Sweeping Blow", u"Attack. Hits foes beside you.",
     u"Attack. Deals %num1% to %num2% damage to your target and the foes beside it.", TYPE_ATTACK, 5, 0, 8, 8, 20, 0.7f,
     0.45f, 0.25f, 5},
    {u"Hold Fast", u"Stance. You cannot be knocked down.", u"Stance. For %num1% seconds you cannot be knocked down.",
     TYPE_SPELL, 5, 0, 25, 6, 10, 0.5f, 0.5f, 0.6f, 2},
    {u"Watchword", u"Shout. Allies take less damage.",
     u"Shout. For %num1% seconds allies near you take %num2% less damage.", TYPE_SPELL, 10, 0, 30, 8, 10, 0.6f, 0.3f,
     0.7f, 7},
    {u"Last Stand", u"Skill. Heals you when you are hurt.",
     u"Skill. You heal %num1% to %num2% Health, twice as much below half Health.", TYPE_SPELL, 10, 2, 40, 30, 60, 0.85f,
     0.25f, 0.3f, 10},
};

// A round icon: a ring of spokes on the skill's colour.
std::vector<uint8_t> Icon(const Skill& skill) {
    return KitTexture(u"dds", GR_FORMAT_DXT1, {64, 64}, [&](unsigned x, unsigned y) {
        float dx = ((float)x - 31.5f) / 32, dy = ((float)y - 31.5f) / 32;
        float d = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
        float spoke = 0.5f + 0.5f * std::cos(a * (float)skill.spokes);
        float light = d > 0.92f ? 0.25f : 0.55f + 0.45f * (d < 0.7f ? spoke * (1 - d) : 0.2f);
        return KitArgb(skill.r * light, skill.g * light, skill.b * light);
    });
}

} // namespace

void KitWriteSkills(KitContent* kit) {
    // Skill 0 is no skill, as the game data have it.
    std::string table = "# Skills 1 to 8: the sample profession's.\ntable SkillData s_skill 49\n"
                        "{0 1 0 0 0x0 4*0 0x0 0 51 48 3434 4*0 99 17*0 6*2077 3*0 3*100298 0}\n";
    unsigned id = 1;
    for (const Skill& skill : SKILL_ROWS) {
        const uint32_t icon = KitAdd(kit, Icon(skill));
        const uint32_t name = KitText(kit, skill.name), concise = KitText(kit, skill.concise),
                       description = KitText(kit, skill.description);
        char row[400];
        std::snprintf(row, sizeof row,
                      "{%u %u 0 %u 0 4*0 0 %u %u 48 3434 0 %u 0 1 99 %u 0 0 %g 0.75 0 0 %g 3*0 %u %u 4*0 6*2077 %u 0 0 "
                      "%u %u %u 0}\n",
                      id, 100 + id, skill.type, PROFESSION, ATTRIBUTE_NONE,
                      skill.type == TYPE_ATTACK ? TARGET_FOE : TARGET_SELF, skill.energyCode, skill.activation,
                      skill.recharge, skill.valueLow, skill.valueHigh, icon, name, concise, description);
        table += row;
        ++id;
    }
    kit->tables += table + std::to_string(SKILLS - id) + "*none\n\n";
}
