/*
 * Answers questions of the surrounding UI about texts, tooltips, map tags and camera permissions
 * from the ids and flags passed in and the current mission, character and party state. The
 * functions stand alone and keep no state here, so most can be called in any order. The two watch
 * checks follow one rule and share the Dead test. Trimming the skill icons is the exception: it
 * works on a cache owned by the skill image control, which must already exist.
 */
#include "Ui/Game/Common/GmApi.h"

#include "AgentView/AgentView.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Items/GmTipItem.h"

namespace {

constexpr unsigned TIP_STYLE = 0x1000;
constexpr uint32_t TIP_NO_SLOT = 255;
constexpr uint32_t ITEM_FLAG_A = 0x10000, ITEM_FLAG_B = 0x100000, ITEM_FLAG_ALL_TYPES = 0x4000000;

// {type, text under flag A, text under flag B}; flag A wins where the type has a text for it.
struct ItemTypeText {
    unsigned type;
    // 0 means the type has no text under that flag.
    uint32_t a, b;
};
constexpr ItemTypeText ITEM_TYPE_TEXTS[] = {
    {2, 8624, 8636},    {5, 8625, 8637},    {15, 8626, 8638}, {26, 8627, 8639}, {27, 8628, 8640}, {32, 21694, 21697},
    {35, 39535, 39539}, {36, 39536, 39540}, {12, 0, 39659},   {22, 0, 39660},   {24, 0, 39661},
};

// The map whose tag the three bits of the reached or completed maps decide.
constexpr uint32_t MISSION_TAG_BY_BITS = 38;
constexpr unsigned TAG_BITS[] = {116, 117, 118};
constexpr unsigned TAG_OF_BITS = 5;
constexpr uint32_t MISSION_FLAG_NEEDS_UNLOCK = 0x100;
constexpr uint32_t UNLOCK_BIT_NONE = 1452;
constexpr uint32_t STATUS_DEAD = 0x10;
constexpr uint32_t OWN_PARTY = 0; // the party client's name for the player's party
constexpr unsigned ICON_CACHE_IDLE_LIMIT = 100;

// Agent 0 counts as not dead, so callers may pass the result of a lookup that found nothing.
bool Dead(AgentId agent) {
    return agent && (AvGetCharStatus(agent) & STATUS_DEAD);
}

} // namespace

float GmApiTextReadTime(const char16_t* text) {
    ASSERT(text);
    // A text of 40 characters gives 4 seconds, and an empty one still gives 1.
    return 1.0f + 0.075f * (float)StrLen(text);
}

uint32_t GmApiItemTypeTextId(unsigned type, uint32_t itemFlags) {
    // This flag is tested first and hides the type altogether.
    if (itemFlags & ITEM_FLAG_ALL_TYPES) return 39906;
    switch (type) {
    case 0:
    case 4:
    case 7:
    case 13:
    case 16:
    // These types have a name even without flags, and flag B makes no difference to them.
    case 19: return itemFlags & ITEM_FLAG_A ? 53717 : 8629;
    }
    for (const ItemTypeText& row : ITEM_TYPE_TEXTS) {
        if (row.type != type) continue;
        // Type 2 with both flags gives 8624. Type 12 with both has no text under A and falls
        // through to 39659; with A alone it has no name.
        if ((itemFlags & ITEM_FLAG_A) && row.a) return row.a;
        return itemFlags & ITEM_FLAG_B ? row.b : GM_API_TEXT_NONE;
    }
    return GM_API_TEXT_NONE;
}

void GmCtlItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot) {
    // Leaves before anything is changed, so a tooltip set earlier is not removed here.
    if (flags & (GM_CTL_ITEM_IMAGE_DIMMED | GM_CTL_ITEM_IMAGE_NO_TIP)) return;
    if (!itemId) return FrameClearTooltip(image);
    // Two parameter layouts, both closed by TIP_NO_SLOT. Each must go with the tooltip procedure
    // that reads it, and the slotted one is used only when bagSlot is not negative, because the
    // cast would turn -1 into a huge slot number.
    const uint32_t item[2] = {itemId, TIP_NO_SLOT};
    const uint32_t slotted[3] = {itemId, (uint32_t)bagSlot, TIP_NO_SLOT};
    switch (kind) {
    case GM_CTL_ITEM_TYPE_ITEM:
        if (bagSlot < 0)
            FrameSetTooltip(image, TIP_STYLE, GmTipItemProc, item, sizeof item);
        else
            FrameSetTooltip(image, TIP_STYLE, GmTipItemExtraProc, slotted, sizeof slotted);
        break;
    case GM_CTL_ITEM_TYPE_PVP_ITEM: FrameSetTooltip(image, TIP_STYLE, GmTipItemPvpProc, item, sizeof item); break;
    case GM_CTL_ITEM_TYPE_PVP_UNLOCK: FrameSetTooltip(image, TIP_STYLE, GmTipItemUnlockProc, item, sizeof item); break;
    }
    if (flags & GM_CTL_ITEM_IMAGE_TIP_ALT)
        FrameSetTooltipStyle(image, FRAME_TIP_ANCHOR_LEFT | FRAME_TIP_ANCHOR_TOP,
                             FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_RIGHT, {0, 0});
    else
        FrameSetTooltipStyle(image, FRAME_TIP_ANCHOR_RIGHT | FRAME_TIP_ANCHOR_TOP,
                             FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_LEFT, {0, 0});
}

void GmApiCamProject(float x, float y, float heading, Vec3* position, Vec3* lookAt) {
    const float point[2] = {x, y};
    GmCamViewFromPoint(point, heading, position, lookAt);
}

unsigned GmMissionGetMapTag(uint32_t mission) {
    const MissionClientData* data = ConstMissionGetClientData(mission);
    if (mission == MISSION_TAG_BY_BITS) {
        // Each of the three bits must be set in list 0 or list 2, not all in the same one: 116 and
        // 117 in list 0 with 118 in list 2 is enough. One bit absent from both hides the tag.
        for (unsigned bit : TAG_BITS)
            if (!BitArrayTestBit(CharCliGetMissionBits(0), bit) && !BitArrayTestBit(CharCliGetMissionBits(2), bit))
                return GM_MAP_TAG_NONE;
        return TAG_OF_BITS;
    }
    // Maps of worlds 4 and 5 may stay off the map until the character unlocks them.
    bool unlockWorld = data->world == 4 || data->world == 5;
    // The tag is hidden only if all these conditions hold, so a mission level other than 0 shows
    // it even without the unlock bit. UNLOCK_BIT_NONE must be ruled out before mapValue is used as
    // a bit index.
    if (unlockWorld && (data->flags & MISSION_FLAG_NEEDS_UNLOCK) && CharCliGetMissionLevel(mission, false) == 0 &&
        data->mapValue != UNLOCK_BIT_NONE && !BitArrayTestBit(CharCliGetUnlockBits(), data->mapValue))
        return GM_MAP_TAG_NONE;
    return data->type;
}

bool GmViewCanWatchPlayer(uint32_t player) {
    if (!player) return false;
    // Observers are let through before the local player is looked up, so they need no player of
    // their own.
    if (MissionCliIsObserver()) return true;
    const uint32_t local = MissionCliGetPlayerId();
    if (!local) return false;
    if (player == local) return true;
    return Dead(CharCliPlayerGetAgent(local)) && PartyCliFindPlayer(OWN_PARTY, player, nullptr);
}

bool GmViewCanWatchAgent(uint32_t agent) {
    if (!agent) return false;
    // Agents with a player number follow the rule of GmViewCanWatchPlayer, but the own character
    // is recognised by its agent id. If that id is 0, neither the comparison nor Dead can succeed.
    if (const uint32_t player = AvGetPlayerNumber(agent)) {
        if (MissionCliIsObserver()) return true;
        const uint32_t local = MissionCliGetPlayerId();
        if (!local) return false;
        const AgentId own = CharCliPlayerGetAgent(local);
        if (agent == own) return true;
        return Dead(own) && PartyCliFindPlayer(OWN_PARTY, player, nullptr);
    }
    if (MissionCliIsObserver()) return true;
    // For agents without a player number the controlled agent takes the place of the own
    // character, and its death opens the view to the party's heroes and henchmen.
    const AgentId controlled = CharCliAgentGetControlled();
    if (!controlled) return false;
    if (agent == controlled) return true;
    return Dead(controlled) &&
           (PartyCliFindHero(OWN_PARTY, agent, nullptr) || PartyCliFindHenchman(OWN_PARTY, agent, nullptr));
}

void GmApiSkillIconCacheTrim() {
    ASSERT(Controls::SkillImage::s_iconTextureCache);
    Controls::SkillImage::s_iconTextureCache->Trim(ICON_CACHE_IDLE_LIMIT);
}
