/*
 * Keeps the compass icons of the party's flag and the heroes' flags, and sends flag orders to the
 * character client. Flag 0 is the party's; flag n from 1 up belongs to the nth entry of the hero
 * table. A flag that is not placed has an infinite point, and its slot has no model. Orders leave
 * through FlagSend and FlagsClear without touching the icons; FlagsMoved creates or drops them,
 * FlagsUpdate positions them and FlagsContent adds them to the frame.
 */
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Ui.h"

using namespace ICompass;

namespace {

constexpr uint32_t SOUND_FLAG = 50466;
constexpr unsigned ICON_LAYER = 8, ICON_MARKER_VARIANT = 4, HERO_ICONS = 4;
constexpr float INF = __builtin_huge_valf();

// Builds a quad of side 1 around the origin, so the scale set in FlagsUpdate is the icon's size.
// The texture coordinates cut the image's rectangle out of the list's texture. The caller must
// close the returned model.
HGrModel IconModel(HFrameImageList images, unsigned image) {
    Vec2 size, position;
    HGrMaterial material = FrameImageListGetImage(images, image, &size, &position);
    struct Vertex {
        float x, y, z, u, v;
    } const vertices[4] = {{-0.5f, 0.5f, 0, position.x, position.y},
                           {-0.5f, -0.5f, 0, position.x, position.y + size.y},
                           {0.5f, 0.5f, 0, position.x + size.x, position.y},
                           {0.5f, -0.5f, 0, position.x + size.x, position.y + size.y}};
    static const uint16_t kIndices[6] = {0, 2, 3, 0, 3, 1};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(model, 6);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

// The flag of a hero among the first seven entries of the hero table; AI_COMMAND_FLAGS when it is not there.
unsigned HeroFlag(AgentId agent) {
    unsigned iterator = 0, flag = 1;
    while (const HeroEntry* entry = CharCliEnumHeroes(&iterator)) {
        // Tested before the agent is compared, so a hero past the last flag number is reported as
        // having none.
        if (flag == AI_COMMAND_FLAGS) break;
        if (entry->agent == agent) return flag;
        ++flag;
    }
    return AI_COMMAND_FLAGS;
}

} // namespace

// The inverse of HeroFlag: flag 3 advances the enumeration three times and yields the third entry.
// Flag 0 makes no step, leaves entry null and fails the assertion, so callers handle the party's
// flag themselves.
const HeroEntry& ICompass::FlagHero(unsigned flag) {
    ASSERT_TEXT(flag < AI_COMMAND_FLAGS, "commandFlag < AI_COMMAND_FLAGS");
    unsigned iterator = 0;
    const HeroEntry* entry = nullptr;
    for (unsigned n = 0; n < flag; ++n)
        entry = CharCliEnumHeroes(&iterator);
    ASSERT_TEXT(entry, "hero");
    return *entry;
}

bool ICompass::FlagPlaced(unsigned flag) {
    ASSERT_TEXT(flag < AI_COMMAND_FLAGS, "aiFlag < AI_COMMAND_FLAGS");
    CharMapPoint point = flag ? FlagHero(flag).flagPoint : CharCliGetPartyFlag();
    return !(std::isinf(point.x) && std::isinf(point.y));
}

bool ICompass::AnyFlagPlaced() {
    // The cap keeps the numbers within FlagPlaced's assertion. The loop includes heroes itself
    // because 0 is the party: two heroes mean flags 0, 1 and 2.
    unsigned heroes = std::min(CharCliHeroCount(), AI_COMMAND_FLAGS - 1);
    for (unsigned flag = 0; flag <= heroes; ++flag)
        if (FlagPlaced(flag)) return true;
    return false;
}

bool ICompass::FlagAvailable(unsigned flag) {
    ASSERT_TEXT(flag < AI_COMMAND_FLAGS, "aiFlag < AI_COMMAND_FLAGS");
    if (!MissionCliGetMap()) return false;
    unsigned heroes = std::min(CharCliHeroCount(), AI_COMMAND_FLAGS - 1);
    // Hero flags are handed out without gaps: with two heroes, 1 and 2 are available and 3 is not.
    if (flag) return heroes >= flag;
    if (heroes) return true;
    uint32_t party = PartyCliGetPlayerPartyId();
    // Without heroes of the player's own, the party flag still needs a formed party with some hero
    // or henchman to follow it.
    return PartyCliIsPartyFormed() && (PartyCliGetHeroCount(party) || PartyCliGetHenchmanCount(party));
}

void ICompass::FlagSend(unsigned flag, const AgentPoint& point) {
    if (flag)
        CharCliFlagHero(FlagHero(flag).agent, point);
    else
        CharCliFlagParty(point);
}

void ICompass::FlagsClear(unsigned flag) {
    unsigned heroes = std::min(CharCliHeroCount(), AI_COMMAND_FLAGS - 1);
    // Removing a flag means sending an infinite point with plane 0, the form FlagsMoved recognises
    // as a removal. FLAG_NONE selects all the flags here.
    for (unsigned n = 0; n <= heroes; ++n)
        if ((flag == FLAG_NONE || flag == n) && FlagPlaced(n)) FlagSend(n, {{INF, INF}, 0});
}

// Overwrites the slots without closing their models, so a Flags in use must go through FlagsFree
// first. The duplicated handle is closed there.
void ICompass::FlagsInit(Flags* flags, HFrameImageList images) {
    *flags = {};
    flags->images = (HFrameImageList)HandleDuplicate(images);
}

void ICompass::FlagsFree(Flags* flags) {
    for (FlagSlot& slot : flags->slots)
        if (slot.model) HandleClose(slot.model);
    HandleClose(flags->images);
    *flags = {};
}

void ICompass::FlagsMoved(Flags* flags, FrameId frameId, AgentId agent, const CharMapPoint& point, bool onMarker) {
    // Agent 0 stands for the party.
    unsigned flag = agent ? HeroFlag(agent) : 0;
    if (flag == AI_COMMAND_FLAGS) {
        LogMsgA(LOG_TYPE_ERROR, "Compass: flag of agent %u, which leads no hero of the first seven", agent);
        return;
    }
    FlagSlot& slot = flags->slots[flag];
    if (std::isinf(point.x) && std::isinf(point.y) && !point.plane) {
        AvClearFlag(flag);
        if (slot.model) HandleClose(slot.model);
        slot.model = nullptr;
        FrameInvalidate(frameId);
        return;
    }
    // A flag that moves keeps its model, so onMarker matters just when the icon first appears.
    if (!slot.model) {
        // Flags from HERO_ICONS up share image 1: flag 5 on a marker takes image 1 + 4 = 5, flag 2
        // off a marker takes image 2.
        unsigned image = flag < HERO_ICONS ? flag : 1;
        slot.model = IconModel(flags->images, image + (onMarker ? ICON_MARKER_VARIANT : 0));
    }
    char16_t sound[FILE_ID_PATH_CHARS];
    FileIdToPath(SOUND_FLAG, sound);
    UiPlaySound(sound, false);
    slot.point = {point.x, point.y};
    AvSetFlag(flag, {{point.x, point.y}, point.plane});
    FrameInvalidate(frameId);
}

void ICompass::FlagsUpdate(Flags* flags, const MathRect& rect, Vec2 centre, Vec2 dir) {
    float size = std::min(rect.x1 - rect.x0, rect.y1 - rect.y0);
    for (FlagSlot& slot : flags->slots) {
        if (!slot.model) continue;
        Vec2 p = WorldToCompass(rect, centre, dir, slot.point, FACE_RADIUS);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // The icon's side is an eighth of the shorter side of the rectangle: 25 for a rectangle of
        // 200 by 240.
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {size / 8, size / 8, size / 8}, {p.x, p.y + rect.y0, 0});
        GrModelSetTransform(slot.model, 0);
    }
}

void ICompass::FlagsContent(const Flags& flags, FrameId frameId) {
    for (const FlagSlot& slot : flags.slots)
        if (slot.model) FrameAddModels(frameId, 1, &slot.model, ICON_LAYER);
}
