/*
 * Writes the built-in starting values of the preferences in three separate groups, account,
 * character and local, and works out graphics settings from what the video adapter can do. Every
 * store made by the resets passes flush as false, so a reset schedules no write. The local reset
 * gets its graphics words from PrefGetDefaultGraphics, which gathers the adapter's figures and
 * hands them to PrefRecommendGraphics, a calculation that depends on its arguments alone.
 */
#include <initializer_list>

#include "Base/Os/OsSysInfo.h"
#include "Const/Const.h"
#include "Engine/Gr/Gr.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

static void StoreFlags(std::initializer_list<unsigned> prefs, uint32_t value) {
    for (unsigned pref : prefs)
        PrefStoreFlag(pref, value, false);
}

// Both ends are included, so 0 to 10 writes eleven flags; a first above last writes none.
static void StoreFlagRange(unsigned first, unsigned last, uint32_t value) {
    for (unsigned pref = first; pref <= last; ++pref)
        PrefStoreFlag(pref, value, false);
}

// A flag in none of these lists keeps the value it had. The range 0 to 10 also clears flags 2 and
// 3, which PrefGetChatFilterLevel reads, so the filter returns to level 1 unless the home
// territory forces 3.
void IPref::PrefResetAccountDefaults() {
    PrefStoreString(PREF_STRING_SLOT_ORDER, u"", false);
    StoreFlags({18, 21, 23, 24, 47, 50, 57, 58, 59, 61, 62, 63, 64, 70, 79, PREF_FLAG_DIALOG_PINNING}, 1);
    StoreFlagRange(0, 10, 0);
    StoreFlagRange(36, 43, 0);
    StoreFlagRange(85, 90, 0);
    StoreFlags({22, 51, 52, 53, 60, 66, PREF_FLAG_START_MENU_DRAGGING}, 0);
    // These take their default from the first pair of their mapping table, so reordering a table
    // changes the default.
    for (unsigned pref : {PREF_VALUE_AUTO_TOURN_PARTY_SORT, PREF_VALUE_SKILL_LIST_FILTER_RARITY,
                          PREF_VALUE_SKILL_LIST_SORT_METHOD, PREF_VALUE_SKILL_LIST_VIEW_MODE})
        PrefResetValueToMapping(pref, false);
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 0, false);
    PrefStoreKeyBlock(KEYS, ConstKeyGetDefaultBindings(), false);
}

void IPref::PrefResetCharDefaults() {
    StoreFlagRange(11, 16, 1);
    PrefStoreFlag(48, 1, false);
    PrefStoreFlag(49, 0, false);
}

// PrefLoadLocal falls back to the current value for each key, so this has to run before the load:
// afterwards it would overwrite what the file supplied.
void IPref::PrefResetLocalDefaults() {
    // Through their clamps: a language the client cannot show falls back.
    PrefStoreValue(PREF_VALUE_LANGUAGE, OsGetUserLanguage(), false);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, OsGetUserLanguage(), false);
    PrefStoreFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1, false);
    uint32_t graphics[PREF_GRAPHICS_WORDS];
    // False asks for the adapter's figures instead of the device's, with both levels left at 1. An
    // adapter with 128 MB and the HW_TNL, PS_1_1 and VS_1_1 caps gets reflections 2, terrain 3,
    // shadows 2, post process 1 and texture LOD 0.
    PrefGetDefaultGraphics(false, graphics);
    // PrefSetEnumValue takes the value of a choice; PrefSetEnumIndex is the one that takes its
    // position.
    PrefSetEnumValue(PREF_ENUM_REFLECTIONS, (int)graphics[PREF_GRAPHICS_REFLECTIONS], false);
    PrefSetEnumValue(PREF_ENUM_TERRAIN_QUALITY, (int)graphics[PREF_GRAPHICS_TERRAIN], false);
    PrefSetEnumValue(PREF_ENUM_SHADOW_QUALITY, (int)graphics[PREF_GRAPHICS_SHADOWS], false);
    PrefStoreFlag(PREF_FLAG_POST_PROCESS, graphics[PREF_GRAPHICS_POST_PROCESS], false);
    PrefStoreValue(PREF_VALUE_TEXTURE_LOD, graphics[PREF_GRAPHICS_TEXTURE_LOD], false);
    PrefStoreValue(PREF_VALUE_FULLSCREEN_GAMMA, 0, false);
    PrefStoreFlag(PREF_FLAG_VERTICAL_SYNC, 1, false);
    PrefStoreFlag(PREF_FLAG_NO_LOD, 0, false);
    PrefSetEnumValue(PREF_ENUM_MULTI_SAMPLE, 0, false);
    PrefSetEnumValue(PREF_ENUM_SHADER_QUALITY, 3, false);
    PrefStoreValue(PREF_VALUE_TEX_FILTER_MODE, 0, false);
    PrefSetEnumValue(PREF_ENUM_UI_SCALE, 0, false);
    PrefStoreValue(PREF_VALUE_MOBILE_UI_SCALE, 2, false);
    PrefSetEnumValue(PREF_ENUM_FPS_LIMIT, 0, false);
    PrefStoreFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0, false);
    PrefStoreValue(PREF_VALUE_REFRESH, 0, false);
    PrefStoreValue(PREF_VALUE_SCREEN_SIZE_X, 1024, false);
    PrefStoreValue(PREF_VALUE_SCREEN_SIZE_Y, 768, false);
    PrefStoreValue(PREF_VALUE_WINDOW_POS_X, 0, false);
    PrefStoreValue(PREF_VALUE_WINDOW_POS_Y, 0, false);
    PrefStoreValue(PREF_VALUE_WINDOW_SIZE_X, 1024, false);
    PrefStoreValue(PREF_VALUE_WINDOW_SIZE_Y, 768, false);
    PrefStoreFlag(PREF_FLAG_WINDOWED, 1, false);
    PrefStoreValue(PREF_VALUE_SCREEN_BORDERLESS, 2, false);
    PrefStoreValue(PREF_VALUE_VOL_MASTER, 100, false);
    // The camera entry is here only because it shares the number 75 with the volumes.
    for (unsigned pref : {PREF_VALUE_VOL_BACKGROUND, PREF_VALUE_VOL_EFFECT, PREF_VALUE_VOL_MUSIC, PREF_VALUE_VOL_DIALOG,
                          PREF_VALUE_VOL_UI, PREF_VALUE_CAMERA_FOV})
        PrefStoreValue(pref, 75, false);
    PrefStoreValue(PREF_VALUE_CAMERA_ROTATION_SPEED, 100, false);
    PrefStoreValue(PREF_VALUE_FLOATER_SCALE, 50, false);
    PrefStoreValue(PREF_VALUE_INVENTORY_BAG, 1, false);
    PrefStoreValue(PREF_VALUE_CHAT_TAB, 0, false);
    PrefStoreValue(PREF_VALUE_CHAT_STATE, 0, false);
    PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, 18, false);
    PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, 18, false);
    PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2, 7, false);
    PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2, 7, false);
    PrefStoreValue(PREF_VALUE_SOUND_QUALITY, 2, false);
    StoreFlags({PREF_FLAG_SOUND_EAX, PREF_FLAG_SOUND_GLOBAL_FOCUS, PREF_FLAG_SOUND_HARDWARE3D,
                PREF_FLAG_SOUND_OPTIMIZE_STEREO},
               0);
    PrefStoreFlag(PREF_FLAG_SOUND_SOFTWARE3D, 1, false);
    PrefStoreFlag(PREF_FLAG_HIDE_ACCOUNT_NAME, 0, false);
    StoreFlags({PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI,
                PREF_FLAG_MARKETPLACE_DELIST_WARNING, PREF_FLAG_MARKETPLACE_OVERDRAFT_WARNING},
               1);
    PrefStoreFlag(PREF_FLAG_PLAYER_RESOLUTION, 0, false);
    PrefStoreFlag(PREF_FLAG_EMAIL_ADDRESS, 1, false);
    PrefStoreValue(PREF_VALUE_SEALED_SEED, 0, false);
    PrefStoreValue(PREF_VALUE_SEALED_COUNT, 0, false);
    // Relies on the ids from C0 to C4 being consecutive; a flag numbered between them would be
    // switched on too.
    StoreFlagRange(PREF_FLAG_SEALED_C0, PREF_FLAG_SEALED_C4, 1);
    StoreFlags({PREF_FLAG_DPI_SCALING, PREF_FLAG_HD_UI, PREF_FLAG_POST_PROC_BLOOM_HD, PREF_FLAG_POST_PROC_SSAO}, 1);
}

void IPref::PrefRecommendGraphics(uint32_t caps, uint32_t memory, uint32_t levelA, uint32_t levelB,
                                  uint32_t recommendation[PREF_GRAPHICS_WORDS]) {
    // Memory comes in bytes and is cut down to whole megabytes, so a little under 32 MB counts as
    // 31 and misses the 32 MB tests.
    uint32_t mb = memory >> 20;
    bool hw = (caps & DDI_CAPS_HW_TNL) != 0;
    uint32_t* out = recommendation;
    // With the capability and 32 MB, levelB 0, 1 and 2 or more give 1, 2 and 3.
    out[PREF_GRAPHICS_REFLECTIONS] = hw && mb >= 32 ? (levelB < 1 ? 1 : levelB >= 2 ? 3 : 2) : 0;
    // Never 0. The top step needs more than 32 MB, so exactly 32 MB stops at 2 although it is
    // enough for reflections.
    out[PREF_GRAPHICS_TERRAIN] = hw && mb >= 16 ? (!levelA && !levelB                    ? 1
                                                   : mb > 32 && (caps & DDI_CAPS_PS_1_1) ? 3
                                                                                         : 2)
                                                : 1;
    out[PREF_GRAPHICS_SHADOWS] = mb > 32 && levelB >= 1 ? 2 : 1;
    out[PREF_GRAPHICS_POST_PROCESS] = (caps & DDI_CAPS_PS_1_1) && mb >= 64 && (caps & DDI_CAPS_VS_1_1) && levelA >= 1;
    // Reads the post process word, so it must come after it. Comparing the masked caps with the
    // whole mask demands both bits; a plain test would accept either one.
    out[PREF_GRAPHICS_2] =
        out[PREF_GRAPHICS_POST_PROCESS] && mb >= 128 &&
        (caps & (DDI_CAPS_PS_3_0 | DDI_CAPS_DEPTH_TEXTURE)) == (DDI_CAPS_PS_3_0 | DDI_CAPS_DEPTH_TEXTURE) &&
        levelA >= 2;
    out[PREF_GRAPHICS_0] =
        (caps & (DDI_CAPS_VS_1_1 | DDI_CAPS_PS_1_1)) == (DDI_CAPS_VS_1_1 | DDI_CAPS_PS_1_1) && levelA >= 2;
    // Runs the other way from the rest: less memory gives a higher number, 8 MB gives 2, 16 MB
    // gives 1 and 17 MB gives 0.
    out[PREF_GRAPHICS_TEXTURE_LOD] = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

void PrefGetDefaultGraphics(bool useDevice, uint32_t recommendation[PREF_GRAPHICS_WORDS]) {
    // The levels of 1 stand when no device is asked. PREF_GRAPHICS_2 and PREF_GRAPHICS_0 need
    // levelA of 2, so they come out 0 on that path.
    uint32_t caps, memory, levelA = 1, levelB = 1;
    if (useDevice) {
        caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
        memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
        levelA = GrDeviceGetMetric(nullptr, GR_METRIC_QUALITY_1);
        levelB = GrDeviceGetMetric(nullptr, GR_METRIC_QUALITY_2);
    } else {
        GrDeviceGetAdapterInfo(0, 0, 0, nullptr, &caps, &memory);
    }
    PrefRecommendGraphics(caps, memory, levelA, levelB, recommendation);
}
