/*
 * Holds the fixed tables that describe the preferences, with the functions that look rows up and
 * bound values. A row's position is the preference's index inside the program, its key is the
 * number that stands for it in blob bitmaps, and its location says where it is kept. The get
 * functions go from index to row, the find functions from key to index and row, and the next
 * functions walk the rows of one location; the blob code uses the latter two to translate between
 * keys and indices. The value table also points to the clamp functions at the end.
 */
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Chat/Chat.h"
#include "Lang/Lang.h"
#include "Pref/PrefLocal.h"
#include "Pref/UiPrefMapping.h"

using namespace IPref;

// The numbers behind the rows are their indices. The second column is the key, and no key occurs
// twice. It fixes the flag's bit in the blob bitmaps, so changing a key would make blobs already
// stored set a different flag, while a row may move if its index constant moves too. Row 13 has
// key 10, which is bit 2 of byte 1. The rows with a name are exactly those at the local location,
// and these do not enter a blob.
static const PrefFlagInfo s_flagInfo[] = {
    {nullptr, 72, PREF_LOCATION_ACCT}, // 0
    {nullptr, 73, PREF_LOCATION_ACCT}, // 1
    {nullptr, 17, PREF_LOCATION_ACCT}, // 2
    {nullptr, 16, PREF_LOCATION_ACCT}, // 3
    {nullptr, 31, PREF_LOCATION_ACCT}, // 4
    {nullptr, 35, PREF_LOCATION_ACCT}, // 5
    {nullptr, 18, PREF_LOCATION_ACCT}, // 6
    {nullptr, 19, PREF_LOCATION_ACCT}, // 7
    {nullptr, 20, PREF_LOCATION_ACCT}, // 8
    {nullptr, 21, PREF_LOCATION_ACCT}, // 9
    {nullptr, 22, PREF_LOCATION_ACCT}, // 10
    {nullptr, 36, PREF_LOCATION_CHAR}, // 11
    {nullptr, 58, PREF_LOCATION_CHAR}, // 12
    {nullptr, 10, PREF_LOCATION_CHAR}, // 13
    {nullptr, 11, PREF_LOCATION_CHAR}, // 14
    {nullptr, 12, PREF_LOCATION_CHAR}, // 15
    {nullptr, 13, PREF_LOCATION_CHAR}, // 16
    {nullptr, 48, PREF_LOCATION_ACCT}, // 17
    {nullptr, 76, PREF_LOCATION_ACCT}, // 18
    {u"LanguageAudioMatchText", 49, PREF_LOCATION_LOCAL},
    {u"AutoHideUi", 40, PREF_LOCATION_LOCAL},
    {nullptr, 9, PREF_LOCATION_ACCT},  // 21
    {nullptr, 5, PREF_LOCATION_ACCT},  // 22
    {nullptr, 3, PREF_LOCATION_ACCT},  // 23
    {nullptr, 47, PREF_LOCATION_ACCT}, // 24
    {nullptr, 38, PREF_LOCATION_ACCT}, // 25
    {nullptr, 37, PREF_LOCATION_ACCT}, // 26
    {nullptr, 63, PREF_LOCATION_ACCT}, // 27
    {nullptr, 64, PREF_LOCATION_ACCT}, // 28
    {nullptr, 65, PREF_LOCATION_ACCT}, // 29
    {nullptr, 66, PREF_LOCATION_ACCT}, // 30
    {nullptr, 67, PREF_LOCATION_ACCT}, // 31
    {nullptr, 68, PREF_LOCATION_ACCT}, // 32
    {nullptr, 69, PREF_LOCATION_ACCT}, // 33
    {nullptr, 70, PREF_LOCATION_ACCT}, // 34
    {nullptr, 71, PREF_LOCATION_ACCT}, // 35
    {nullptr, 30, PREF_LOCATION_ACCT}, // 36
    {nullptr, 79, PREF_LOCATION_ACCT}, // 37
    {nullptr, 53, PREF_LOCATION_ACCT}, // 38
    {nullptr, 54, PREF_LOCATION_ACCT}, // 39
    {nullptr, 55, PREF_LOCATION_ACCT}, // 40
    {nullptr, 56, PREF_LOCATION_ACCT}, // 41
    {nullptr, 57, PREF_LOCATION_ACCT}, // 42
    {nullptr, 52, PREF_LOCATION_ACCT}, // 43
    {u"PostProcess", 1, PREF_LOCATION_LOCAL},
    {u"EmailAddress", 15, PREF_LOCATION_LOCAL},
    {u"Windowed", 2, PREF_LOCATION_LOCAL},
    {nullptr, 4, PREF_LOCATION_ACCT},  // 47
    {nullptr, 6, PREF_LOCATION_CHAR},  // 48
    {nullptr, 7, PREF_LOCATION_CHAR},  // 49
    {nullptr, 77, PREF_LOCATION_ACCT}, // 50
    {nullptr, 43, PREF_LOCATION_ACCT}, // 51
    {nullptr, 42, PREF_LOCATION_ACCT}, // 52
    {nullptr, 50, PREF_LOCATION_ACCT}, // 53
    {u"SoundEax", 34, PREF_LOCATION_LOCAL},
    {u"SoundGlobalFocus", 39, PREF_LOCATION_LOCAL},
    {u"SoundHardware3d", 33, PREF_LOCATION_LOCAL},
    {nullptr, 60, PREF_LOCATION_ACCT}, // 57
    {nullptr, 75, PREF_LOCATION_ACCT}, // 58
    {nullptr, 14, PREF_LOCATION_ACCT}, // 59
    {nullptr, 78, PREF_LOCATION_ACCT}, // 60
    {nullptr, 25, PREF_LOCATION_ACCT}, // 61
    {nullptr, 26, PREF_LOCATION_ACCT}, // 62
    {nullptr, 27, PREF_LOCATION_ACCT}, // 63
    {nullptr, 28, PREF_LOCATION_ACCT}, // 64
    {u"VerticalSync", 29, PREF_LOCATION_LOCAL},
    {nullptr, 8, PREF_LOCATION_ACCT}, // 66
    {u"WarnOnUrlLaunchGeneric", 61, PREF_LOCATION_LOCAL},
    {u"WarnOnUrlLaunchWiki", 62, PREF_LOCATION_LOCAL},
    {nullptr, 41, PREF_LOCATION_ACCT}, // 69
    {nullptr, 74, PREF_LOCATION_ACCT}, // 70
    {u"MarketplaceDelistWarning", 80, PREF_LOCATION_LOCAL},
    {u"MarketplaceOverdraftWarning", 81, PREF_LOCATION_LOCAL},
    {u"SealedC0", 82, PREF_LOCATION_LOCAL},
    {u"SealedC1", 83, PREF_LOCATION_LOCAL},
    {u"SealedC2", 84, PREF_LOCATION_LOCAL},
    {u"SealedC3", 85, PREF_LOCATION_LOCAL},
    {u"SealedC4", 86, PREF_LOCATION_LOCAL},
    {u"SoundOptimizeStereo", 87, PREF_LOCATION_LOCAL},
    {nullptr, 88, PREF_LOCATION_ACCT}, // 79
    {u"PortalAuth", 89, PREF_LOCATION_LOCAL},
    {u"DisablePortal", 90, PREF_LOCATION_LOCAL},
    {u"PlayerResolution", 91, PREF_LOCATION_LOCAL},
    {u"WindowedFullscreen", 92, PREF_LOCATION_LOCAL},
    {u"NoLod", 93, PREF_LOCATION_LOCAL},
    {nullptr, 94, PREF_LOCATION_ACCT},  // 85
    {nullptr, 95, PREF_LOCATION_ACCT},  // 86
    {nullptr, 96, PREF_LOCATION_ACCT},  // 87
    {nullptr, 97, PREF_LOCATION_ACCT},  // 88
    {nullptr, 98, PREF_LOCATION_ACCT},  // 89
    {nullptr, 99, PREF_LOCATION_ACCT},  // 90
    {nullptr, 100, PREF_LOCATION_ACCT}, // 91
    {nullptr, 101, PREF_LOCATION_ACCT}, // 92
    {u"EnableGamepad", 102, PREF_LOCATION_LOCAL},
    {u"DpiScaling", 103, PREF_LOCATION_LOCAL},
    {u"SavePassword", 104, PREF_LOCATION_LOCAL},
    {u"SuppressUnlinkedAccount", 105, PREF_LOCATION_LOCAL},
    {u"HdUi", 106, PREF_LOCATION_LOCAL},
    {u"PostProcBloomHD", 109, PREF_LOCATION_LOCAL},
    {u"PostProcFXAA", 107, PREF_LOCATION_LOCAL},
    {u"PostProcSSAO", 108, PREF_LOCATION_LOCAL},
    {u"GamepadAdvancedTargeting", 110, PREF_LOCATION_LOCAL},
    {u"GamepadAdvancedTargetingDynamicMode", 111, PREF_LOCATION_LOCAL},
    {u"DialogPinning", 112, PREF_LOCATION_LOCAL},
    {u"PlatformAutoLogin", 113, PREF_LOCATION_LOCAL},
    {u"StartMenuDragging", 114, PREF_LOCATION_LOCAL},
    {u"SoundSoftware3d", 115, PREF_LOCATION_LOCAL},
    {u"HideAccountName", 116, PREF_LOCATION_LOCAL},
};
// Holds the row count to PREF_FLAGS, so a row added without raising the constant stops the build.
// Two swapped rows would still pass, so order has to be checked by eye.
static_assert(arrsize(s_flagInfo) == PREF_FLAGS);

// The columns are name, option bits, key, location, clamp function and mapping function. No row
// has both functions: the five with UiPrefGetMapping have no clamp, and the four
// DistrictLastVisited rows and LastDevice have neither. Two names appear twice, under keys 29 and
// 30 and under 31 and 32, so a name alone does not pick out a row but a key does. Ten rows belong
// to the account, with keys up to 40, which makes their presence bitmap 8 bytes; none belongs to
// the character.
static const PrefValueInfo s_valueInfo[] = {
    {u"AutoTournPartySort", 0, 27, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping},
    {u"ChatState", 0, 16, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"ChatTab", 0, 14, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 29, PREF_LOCATION_ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 30, PREF_LOCATION_ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, PREF_LOCATION_ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, PREF_LOCATION_ACCT, nullptr, nullptr},
    {u"FloaterScale", PREF_VALUE_STRICT, 21, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"FullscreenGamma", 0, 15, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"InventoryBag", PREF_VALUE_STRICT, 12, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"Language", PREF_VALUE_STRICT, 0, PREF_LOCATION_LOCAL, PrefClampLanguage, nullptr},
    {u"LanguageAudio", PREF_VALUE_STRICT, 20, PREF_LOCATION_LOCAL, PrefClampLanguageAudio, nullptr},
    {u"LastDevice", 0, 13, PREF_LOCATION_LOCAL, nullptr, nullptr},
    {u"Refresh", 0, 1, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"ScreenSizeX", 0, 2, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"ScreenSizeY", 0, 3, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"SkillListFilterRarity", 0, 24, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping},
    {u"SkillListSortMethod", 0, 25, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping},
    {u"SkillListViewMode", 0, 26, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping},
    {u"SoundQuality", PREF_VALUE_STRICT, 17, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"StorageBagPage", 0, 23, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"Territory", 0, 22, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"TextureLod", 0, 4, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"TexFilterMode", 0, 28, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"VolBackground", PREF_VALUE_STRICT, 9, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"VolDialog", PREF_VALUE_STRICT, 18, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"VolEffect", PREF_VALUE_STRICT, 10, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"VolMusic", PREF_VALUE_STRICT, 11, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"VolUi", PREF_VALUE_STRICT, 19, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"Vote", 0, 33, PREF_LOCATION_ACCT, PrefClampValue, nullptr},
    {u"WindowPosX", 0, 5, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"WindowPosY", 0, 6, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"WindowSizeX", 0, 7, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"WindowSizeY", 0, 8, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"SealedSeed", 0, 34, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"SealedCount", 0, 35, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"CameraFov", 0, 36, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"CameraRotationSpeed", 0, 37, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"ScreenBorderless", 0, 38, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"VolMaster", PREF_VALUE_STRICT, 39, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"ClockMode", PREF_VALUE_STRICT, 40, PREF_LOCATION_ACCT, PrefClampValue, nullptr},
    {u"MobileUiScale", PREF_VALUE_STRICT, 41, PREF_LOCATION_LOCAL, PrefClampMobileUiScale, nullptr},
    {u"GamepadCursorSpeed", PREF_VALUE_STRICT, 42, PREF_LOCATION_LOCAL, PrefClampValue, nullptr},
    {u"LastLoginMethod", 0, 43, PREF_LOCATION_LOCAL, nullptr, UiPrefGetMapping},
};
static_assert(arrsize(s_valueInfo) == PREF_VALUES);
// The five rows with UiPrefGetMapping have one index here and another constant in the UI's own
// list. Both must be the same number, or an index from one list would mean a different preference
// in the other.
static_assert(UI_PREF_AUTO_TOURN_PARTY_SORT == PREF_VALUE_AUTO_TOURN_PARTY_SORT &&
              UI_PREF_SKILL_LIST_FILTER_RARITY == PREF_VALUE_SKILL_LIST_FILTER_RARITY &&
              UI_PREF_SKILL_LIST_SORT_METHOD == PREF_VALUE_SKILL_LIST_SORT_METHOD &&
              UI_PREF_SKILL_LIST_VIEW_MODE == PREF_VALUE_SKILL_LIST_VIEW_MODE &&
              UI_PREF_LAST_LOGIN_METHOD == PREF_VALUE_LAST_LOGIN_METHOD);

// The last column gives a window's default flags: rows 0 to 53 are visible, rows 54 to 104 are
// not. No row has a name; in a blob the key identifies the window. Keys run to 106, with 2 and 41
// unused. Row 96 is the one window kept with the character and row 73 the one kept locally; the
// others go into the account blob. The highest account key, 106, gives a presence bitmap of 4 *
// (106 / 32 + 1) = 16 bytes.
static const PrefWindowInfo s_windowInfo[] = {
    {nullptr, 49, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 0
    {nullptr, 50, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 1
    {nullptr, 55, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 2
    {nullptr, 44, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 3
    {nullptr, 3, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 4
    {nullptr, 58, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 5
    {nullptr, 103, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE}, // 6
    {nullptr, 0, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 7
    {nullptr, 77, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 8
    {nullptr, 78, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 9
    {nullptr, 7, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 10
    {nullptr, 82, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 11
    {nullptr, 5, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 12
    {nullptr, 48, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 13
    {nullptr, 104, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE}, // 14
    {nullptr, 56, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 15
    {nullptr, 76, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 16
    {nullptr, 54, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 17
    {nullptr, 53, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 18
    {nullptr, 105, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE}, // 19
    {nullptr, 57, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 20
    {nullptr, 59, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 21
    {nullptr, 10, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 22
    {nullptr, 6, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 23
    {nullptr, 60, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 24
    {nullptr, 4, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 25
    {nullptr, 45, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 26
    {nullptr, 61, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 27
    {nullptr, 29, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 28
    {nullptr, 62, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 29
    {nullptr, 11, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 30
    {nullptr, 13, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 31
    {nullptr, 12, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 32
    {nullptr, 8, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 33
    {nullptr, 63, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 34
    {nullptr, 106, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE}, // 35
    {nullptr, 9, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 36
    {nullptr, 1, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},   // 37
    {nullptr, 14, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 38
    {nullptr, 15, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 39
    {nullptr, 28, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 40
    {nullptr, 18, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 41
    {nullptr, 19, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 42
    {nullptr, 20, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 43
    {nullptr, 90, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 44
    {nullptr, 21, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 45
    {nullptr, 22, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 46
    {nullptr, 23, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 47
    {nullptr, 47, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 48
    {nullptr, 24, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 49
    {nullptr, 25, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 50
    {nullptr, 80, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 51
    {nullptr, 26, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 52
    {nullptr, 27, PREF_LOCATION_ACCT, PREF_WINDOW_VISIBLE},  // 53
    {nullptr, 68, PREF_LOCATION_ACCT, 0},                    // 54
    {nullptr, 69, PREF_LOCATION_ACCT, 0},                    // 55
    {nullptr, 70, PREF_LOCATION_ACCT, 0},                    // 56
    {nullptr, 31, PREF_LOCATION_ACCT, 0},                    // 57
    {nullptr, 17, PREF_LOCATION_ACCT, 0},                    // 58
    {nullptr, 39, PREF_LOCATION_ACCT, 0},                    // 59
    {nullptr, 81, PREF_LOCATION_ACCT, 0},                    // 60
    {nullptr, 32, PREF_LOCATION_ACCT, 0},                    // 61
    {nullptr, 33, PREF_LOCATION_ACCT, 0},                    // 62
    {nullptr, 93, PREF_LOCATION_ACCT, 0},                    // 63
    {nullptr, 89, PREF_LOCATION_ACCT, 0},                    // 64
    {nullptr, 34, PREF_LOCATION_ACCT, 0},                    // 65
    {nullptr, 42, PREF_LOCATION_ACCT, 0},                    // 66
    {nullptr, 35, PREF_LOCATION_ACCT, 0},                    // 67
    {nullptr, 46, PREF_LOCATION_ACCT, 0},                    // 68
    {nullptr, 36, PREF_LOCATION_ACCT, 0},                    // 69
    {nullptr, 91, PREF_LOCATION_ACCT, 0},                    // 70
    {nullptr, 51, PREF_LOCATION_ACCT, 0},                    // 71
    {nullptr, 65, PREF_LOCATION_ACCT, 0},                    // 72
    {nullptr, 66, PREF_LOCATION_LOCAL, 0},                   // 73
    {nullptr, 85, PREF_LOCATION_ACCT, 0},                    // 74
    {nullptr, 30, PREF_LOCATION_ACCT, 0},                    // 75
    {nullptr, 16, PREF_LOCATION_ACCT, 0},                    // 76
    {nullptr, 84, PREF_LOCATION_ACCT, 0},                    // 77
    {nullptr, 86, PREF_LOCATION_ACCT, 0},                    // 78
    {nullptr, 87, PREF_LOCATION_ACCT, 0},                    // 79
    {nullptr, 88, PREF_LOCATION_ACCT, 0},                    // 80
    {nullptr, 79, PREF_LOCATION_ACCT, 0},                    // 81
    {nullptr, 37, PREF_LOCATION_ACCT, 0},                    // 82
    {nullptr, 64, PREF_LOCATION_ACCT, 0},                    // 83
    {nullptr, 38, PREF_LOCATION_ACCT, 0},                    // 84
    {nullptr, 92, PREF_LOCATION_ACCT, 0},                    // 85
    {nullptr, 52, PREF_LOCATION_ACCT, 0},                    // 86
    {nullptr, 83, PREF_LOCATION_ACCT, 0},                    // 87
    {nullptr, 71, PREF_LOCATION_ACCT, 0},                    // 88
    {nullptr, 72, PREF_LOCATION_ACCT, 0},                    // 89
    {nullptr, 73, PREF_LOCATION_ACCT, 0},                    // 90
    {nullptr, 74, PREF_LOCATION_ACCT, 0},                    // 91
    {nullptr, 75, PREF_LOCATION_ACCT, 0},                    // 92
    {nullptr, 40, PREF_LOCATION_ACCT, 0},                    // 93
    {nullptr, 67, PREF_LOCATION_ACCT, 0},                    // 94
    {nullptr, 43, PREF_LOCATION_ACCT, 0},                    // 95
    {nullptr, 94, PREF_LOCATION_CHAR, 0},                    // 96
    {nullptr, 95, PREF_LOCATION_ACCT, 0},                    // 97
    {nullptr, 96, PREF_LOCATION_ACCT, 0},                    // 98
    {nullptr, 97, PREF_LOCATION_ACCT, 0},                    // 99
    {nullptr, 98, PREF_LOCATION_ACCT, 0},                    // 100
    {nullptr, 99, PREF_LOCATION_ACCT, 0},                    // 101
    {nullptr, 100, PREF_LOCATION_ACCT, 0},                   // 102
    {nullptr, 101, PREF_LOCATION_ACCT, 0},                   // 103
    {nullptr, 102, PREF_LOCATION_ACCT, 0},                   // 104
};
// PREF_WINDOWS has to be raised with each new row. The same number is what PrefFindWindowByKey
// puts in pref when a key is not found.
static_assert(arrsize(s_windowInfo) == PREF_WINDOWS);

static const int s_charSortOrder[] = {0, 1, 2};
static const int s_multiSample[] = {0, 1, 2, 3, 4};
// Shared by Reflections, ShaderQuality and FpsLimit; a value added here is added to all three.
static const int s_fourLevels[] = {0, 1, 2, 3};
// Serves both ShadowQuality and TerrainQuality, so a change for one changes the other.
static const int s_fiveLevels[] = {0, 1, 2, 3, 4};
// Position and value differ in this list: position 0 holds -1, and value 0 is at position 1.
static const int s_uiScale[] = {-1, 0, 1, 2, 3, 4};

// Each row gives the name, the length of its value list, the list itself, the key and the
// location. The length comes from arrsize, so it follows the list when that grows. Keys run from 0
// to 8 without 4. Every row is local, so a walk over the account or character location finds none,
// and the blob has no enum section.
static const PrefEnumInfo s_enumInfo[] = {
    {u"CharSortOrder", arrsize(s_charSortOrder), s_charSortOrder, 7, PREF_LOCATION_LOCAL},
    {u"MultiSample", arrsize(s_multiSample), s_multiSample, 3, PREF_LOCATION_LOCAL},
    {u"Reflections", arrsize(s_fourLevels), s_fourLevels, 0, PREF_LOCATION_LOCAL},
    {u"ShaderQuality", arrsize(s_fourLevels), s_fourLevels, 6, PREF_LOCATION_LOCAL},
    {u"ShadowQuality", arrsize(s_fiveLevels), s_fiveLevels, 2, PREF_LOCATION_LOCAL},
    {u"TerrainQuality", arrsize(s_fiveLevels), s_fiveLevels, 1, PREF_LOCATION_LOCAL},
    {u"UiScale", arrsize(s_uiScale), s_uiScale, 5, PREF_LOCATION_LOCAL},
    {u"FpsLimit", arrsize(s_fourLevels), s_fourLevels, 8, PREF_LOCATION_LOCAL},
};
static_assert(arrsize(s_enumInfo) == PREF_ENUMS);

// Strings go into a blob without a key, so the order of the rows that share a location is part of
// the stored layout. A second account row would add a second text to the section, and a blob
// written without it would be misread unless upgraded first. SlotOrder is the one account row; no
// row belongs to the character, whose string section is therefore empty.
static const PrefStringInfo s_stringInfo[] = {
    {u"Email", 0, nullptr, 0, PREF_LOCATION_LOCAL},
    {u"SlotOrder", PREF_STRING_CASE_SENSITIVE, nullptr, 1, PREF_LOCATION_ACCT},
    {u"SecurityCharacterName", PREF_STRING_CASE_SENSITIVE, nullptr, 2, PREF_LOCATION_LOCAL},
};
static_assert(arrsize(s_stringInfo) == PREF_STRINGS);

// Hands out a reference into the static table, so the row is shared and stays valid for the whole
// run. An index equal to the row count fails the assert, so the pref left by a failed search by
// key must not be passed in here.
const PrefFlagInfo& IPref::PrefGetFlagInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_flagInfo));
    return s_flagInfo[pref];
}

// The clamp and mapping pointers in the returned row can be null and have to be tested before a
// call.
const PrefValueInfo& IPref::PrefGetValueInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_valueInfo));
    return s_valueInfo[pref];
}

const PrefEnumInfo& IPref::PrefGetEnumInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_enumInfo));
    return s_enumInfo[pref];
}

const PrefStringInfo& IPref::PrefGetStringInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_stringInfo));
    return s_stringInfo[pref];
}

const PrefWindowInfo& IPref::PrefGetWindowInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_windowInfo));
    return s_windowInfo[pref];
}

// Linear search shared by the tables that blobs address by key; N is deduced from the array. The
// first match wins, which is unambiguous as long as keys stay unique within a table. The same key
// may stand in several tables for different things: key 10 is flag 13 and window 22.
template <typename Row, unsigned N>
static bool FindByKey(const Row (&table)[N], uint32_t key, unsigned* pref, Row* info) {
    for (unsigned i = 0; i < N; ++i) {
        // The location takes no part in the search, so the blob code compares info.location itself
        // and drops rows of another location.
        if (table[i].key == key) {
            *pref = i;
            *info = table[i];
            return true;
        }
    }
    *pref = N;
    // On a miss pref is one past the last row and info is left as it was, so the return value must
    // be tested before info is used.
    return false;
}

// Key 72 gives index 0. Key 23 has no row, so the result is false with pref at 108.
bool IPref::PrefFindFlagByKey(uint32_t key, unsigned* pref, PrefFlagInfo* info) {
    return FindByKey(s_flagInfo, key, pref, info);
}

bool IPref::PrefFindValueByKey(uint32_t key, unsigned* pref, PrefValueInfo* info) {
    return FindByKey(s_valueInfo, key, pref, info);
}

// Keys 2 and 41 have no row: when a blob names one, its record is read past and nothing is stored.
bool IPref::PrefFindWindowByKey(uint32_t key, unsigned* pref, PrefWindowInfo* info) {
    return FindByKey(s_windowInfo, key, pref, info);
}

// Finds the first row at or after *pref that has the location, so a loop starts at 0 and must add
// 1 after each hit, or it would get the same row again. For the character's flags this yields 11
// to 16, then 48 and 49, then false. When no row is left, neither output is written, unlike in
// FindByKey, which sets pref on a miss.
template <typename Row, unsigned N>
static bool NextAt(const Row (&table)[N], unsigned location, unsigned* pref, Row* info) {
    for (unsigned i = *pref; i < N; ++i) {
        if (table[i].location == location) {
            *pref = i;
            *info = table[i];
            return true;
        }
    }
    return false;
}

// Table order is not key order: the account walk begins with keys 72, 73 and 17. The flag bitmaps
// allow this because each bit is addressed by its key.
bool IPref::PrefNextFlagAt(unsigned location, unsigned* pref, PrefFlagInfo* info) {
    return NextAt(s_flagInfo, location, pref, info);
}

// False at once for the character, which has no values. BitmapBytes turns that into 0, and the
// value section becomes a single zero byte.
bool IPref::PrefNextValueAt(unsigned location, unsigned* pref, PrefValueInfo* info) {
    return NextAt(s_valueInfo, location, pref, info);
}

bool IPref::PrefNextEnumAt(unsigned location, unsigned* pref, PrefEnumInfo* info) {
    return NextAt(s_enumInfo, location, pref, info);
}

// The writer and the reader of the string section both walk the rows through here, which keeps
// their texts in the same order.
bool IPref::PrefNextStringAt(unsigned location, unsigned* pref, PrefStringInfo* info) {
    return NextAt(s_stringInfo, location, pref, info);
}

// For the character this yields row 96 alone, whose key 94 makes the bitmap 12 bytes.
bool IPref::PrefNextWindowAt(unsigned location, unsigned* pref, PrefWindowInfo* info) {
    return NextAt(s_windowInfo, location, pref, info);
}

// Outside the bounds, above or below, a value falls to the lower bound.
uint32_t IPref::PrefClampValue(unsigned pref, uint32_t value) {
    // These starting bounds let everything through, so a preference without a case, such as
    // ChatState or Refresh, comes back unchanged.
    uint32_t low = 0;
    uint32_t high = 0xFFFFFFFF;
    // A case that sets just high keeps 0 as its lower bound; one that sets just low, such as the
    // screen and window sizes, has no upper limit.
    switch (pref) {
    case PREF_VALUE_FLOATER_SCALE:
    case PREF_VALUE_VOL_BACKGROUND:
    case PREF_VALUE_VOL_DIALOG:
    case PREF_VALUE_VOL_EFFECT:
    case PREF_VALUE_VOL_MUSIC:
    case PREF_VALUE_VOL_UI: high = 100; break;
    case PREF_VALUE_FULLSCREEN_GAMMA: high = 0x38000; break;
    case PREF_VALUE_INVENTORY_BAG: high = 5; break;
    case PREF_VALUE_SCREEN_SIZE_X: low = 640; break;
    case PREF_VALUE_SCREEN_SIZE_Y: low = 480; break;
    case PREF_VALUE_SOUND_QUALITY: high = 4; break;
    case PREF_VALUE_STORAGE_BAG_PAGE: high = 14; break;
    case PREF_VALUE_TERRITORY: high = 6; break;
    case PREF_VALUE_TEXTURE_LOD:
    case PREF_VALUE_CLOCK_MODE: high = 2; break;
    // A position is a signed number in an unsigned slot: -5 arrives as 0xFFFFFFFB, which is above
    // this limit.
    case PREF_VALUE_WINDOW_POS_X:
    case PREF_VALUE_WINDOW_POS_Y:
        high = 0x7FFFFFFF; // a negative position becomes 0
        break;
    case PREF_VALUE_WINDOW_SIZE_X:
    case PREF_VALUE_WINDOW_SIZE_Y: low = 20; break;
    case PREF_VALUE_CAMERA_FOV:
        low = 50;
        high = 100;
        break;
    case PREF_VALUE_CAMERA_ROTATION_SPEED:
        low = 25;
        high = 175;
        break;
    }
    // Not a clamp to the nearest end: a CameraFov of 120 gives 50, a CameraRotationSpeed of 180
    // gives 25 and a VolMusic of 101 gives 0. The bounds themselves are allowed.
    return value < low || value > high ? low : value;
}

uint32_t IPref::PrefClampLanguage(unsigned, uint32_t value) {
    // Numbers 0 to 10 and 17 pass as they are; 11 to 16 and 18 upwards are first replaced by the
    // user's system language. The replacement goes through the check below as well, so a language
    // that is not available ends as 0 either way.
    if (value != 17 && value > 10) value = OsGetUserLanguage();
    return LangIsAvailable(value) ? value : 0;
}

uint32_t IPref::PrefClampLanguageAudio(unsigned, uint32_t value) {
    // Asks LangIsSupported where PrefClampLanguage asks LangIsAvailable, and falls back to the
    // system language passed through LangValidate instead of to 0.
    return LangIsSupported(value) ? value : LangValidate(OsGetUserLanguage());
}

uint32_t IPref::PrefClampMobileUiScale(unsigned, uint32_t value) {
    // Read as signed so that 0xFFFFFFFF counts as -1, a valid scale; compared unsigned, it would
    // be far above the limit.
    int scale = (int)value;
    // Both sides fall to the upper bound here, unlike in PrefClampValue: 3 gives 2, and so does
    // -2.
    return scale >= -1 && scale <= 2 ? value : 2;
}
