// Preferences: flags, values, enumerations, strings, window placements and the key block, by id. Each lives in
// one location: the account and the character are stored on the servers, the local ones in the archive. A
// change is announced to the UI and written back a little later. Everything runs on the interactive thread.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h" // KEYS: the key block holds one key code per bindable action

enum : unsigned {
    PREF_LOCATION_ACCT = 0,
    PREF_LOCATION_CHAR = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

// Flags by number; only those a caller names are listed.
enum : unsigned {
    PREF_FLAG_AUTO_TOURN_COLLAPSE_1 = 0, // the tournament party list's categories the player collapsed
    PREF_FLAG_AUTO_TOURN_COLLAPSE_2 = 1,
    PREF_FLAG_WEAPON_SET_1 = 13, // to 16: the weapon sets the weapon bar cycles through
    PREF_FLAG_WEAPON_SET_2 = 14,
    PREF_FLAG_WEAPON_SET_3 = 15,
    PREF_FLAG_WEAPON_SET_4 = 16,
    PREF_FLAG_FLOATER_SKILL_SHOW_TEXT = 17,
    PREF_FLAG_SHOW_KOREAN_RATINGS = 18,
    PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,
    PREF_FLAG_AUTO_HIDE_UI = 20,
    PREF_FLAG_MOUSE_ACTION = 21,
    PREF_FLAG_MOUSE_INVERT_VERTICAL = 22,
    PREF_FLAG_MOUSE_WALK = 23,
    PREF_FLAG_OBSERVE_CAMERA = 24,
    PREF_FLAG_OBSERVE_HIDE_UI = 25,
    PREF_FLAG_OBSERVE_AUTO_PICK = 26,
    PREF_FLAG_OBSERVE_CATEGORY_0 = 27, // to 35: the observable game categories the player collapsed
    PREF_FLAG_OFFER_CONCISE_SKILL_TEXT = 37,
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE4 = 38, // to 42: the party search categories the player collapsed
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE0 = 39,
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE1 = 40,
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE2 = 41,
    PREF_FLAG_PARTY_SEARCH_COLLAPSED_MODE3 = 42,
    PREF_FLAG_PARTY_SEARCH_ALL_REGIONS = 43,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_EMAIL_ADDRESS = 45,
    PREF_FLAG_WINDOWED = 46,
    PREF_FLAG_CHAT_HINT = 47,    // the typing hint of the chat in outposts
    PREF_FLAG_LEVEL_NOTICE = 49, // the level bar's notice after a level-up, until acknowledged
    // Also called PREF_FLAG_CONCISE_SKILL_TEXT.
    PREF_FLAG_SKILL_DESCRIPTION_CONCISE = 50,
    PREF_FLAG_SKILL_EFFECT_DISABLE_TIP = 51,
    PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP = 52,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE3D = 56,
    PREF_FLAG_TARGET_AUTO_COMBAT = 57,
    PREF_FLAG_TARGET_AUTO_NON_COMBAT = 58,
    PREF_FLAG_TARGET_HIGHLIGHT = 59,
    PREF_FLAG_TARGET_TAG_DISTANCE_FADE_DISABLE = 60,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_FLAG_WALK_DOUBLE_TAP = 66,
    PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC = 67,
    PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI = 68,
    PREF_FLAG_WINDOW_DISABLE_CLOSE = 69,
    PREF_FLAG_WORLD_MAP_LOCAL_MAP = 70, // the world map screen's local map window is open
    PREF_FLAG_MARKETPLACE_DELIST_WARNING = 71,
    PREF_FLAG_MARKETPLACE_OVERDRAFT_WARNING = 72,
    PREF_FLAG_SEALED_C0 = 73,
    PREF_FLAG_SEALED_C1 = 74,
    PREF_FLAG_SEALED_C2 = 75,
    PREF_FLAG_SEALED_C3 = 76,
    PREF_FLAG_SEALED_C4 = 77,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_PORTAL_AUTH = 80,
    PREF_FLAG_DISABLE_PORTAL = 81,
    PREF_FLAG_PLAYER_RESOLUTION = 82,
    PREF_FLAG_WINDOWED_FULLSCREEN = 83,
    PREF_FLAG_NO_LOD = 84,
    PREF_FLAG_IGNORE_NON_FRIEND_WHISPERS = 85,
    PREF_FLAG_CHAT_TIMESTAMPS = 86,
    PREF_FLAG_INVENTORY_COLLAPSE_BAGS = 87,
    PREF_FLAG_INVENTORY_SHOW_RARITY = 88,
    PREF_FLAG_NAMEPLATES_SHOW_OTHER = 89,
    PREF_FLAG_NAMEPLATES_SHOW_TARGETS = 90,
    // Also called PREF_FLAG_COMPASS_FIXED_ORIENTATION.
    PREF_FLAG_COMPASS_LOCK = 92,
    PREF_FLAG_ENABLE_GAMEPAD = 93,
    PREF_FLAG_DPI_SCALING = 94,
    PREF_FLAG_SAVE_PASSWORD = 95,
    PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT = 96,
    PREF_FLAG_HD_UI = 97,
    PREF_FLAG_POST_PROC_BLOOM_HD = 98,
    PREF_FLAG_POST_PROC_FXAA = 99,
    PREF_FLAG_POST_PROC_SSAO = 100,
    PREF_FLAG_GAMEPAD_ADVANCED_TARGETING = 101,
    PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE = 102,
    PREF_FLAG_DIALOG_PINNING = 103,
    PREF_FLAG_PLATFORM_AUTO_LOGIN = 104,
    PREF_FLAG_START_MENU_DRAGGING = 105,
    PREF_FLAG_SOUND_SOFTWARE3D = 106,
    PREF_FLAG_HIDE_ACCOUNT_NAME = 107,
    PREF_FLAGS = 108,
};
enum : unsigned {
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_CHAT_STATE = 1,
    PREF_VALUE_CHAT_TAB = 2,
    PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE = 3,
    PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE2 = 4,
    PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE = 5,
    PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE2 = 6,
    PREF_VALUE_FLOATER_SCALE = 7,
    PREF_VALUE_FULLSCREEN_GAMMA = 8,
    PREF_VALUE_INVENTORY_BAG = 9,
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_LAST_DEVICE = 12,
    PREF_VALUE_REFRESH = 13,
    PREF_VALUE_SCREEN_SIZE_X = 14,
    PREF_VALUE_SCREEN_SIZE_Y = 15,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_STORAGE_BAG_PAGE = 20,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_TEX_FILTER_MODE = 23,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOTE = 29,
    PREF_VALUE_WINDOW_POS_X = 30,
    PREF_VALUE_WINDOW_POS_Y = 31,
    PREF_VALUE_WINDOW_SIZE_X = 32,
    PREF_VALUE_WINDOW_SIZE_Y = 33,
    PREF_VALUE_SEALED_SEED = 34,
    PREF_VALUE_SEALED_COUNT = 35,
    PREF_VALUE_CAMERA_FOV = 36,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    PREF_VALUE_SCREEN_BORDERLESS = 38,
    PREF_VALUE_VOL_MASTER = 39,
    PREF_VALUE_CLOCK_MODE = 40,
    PREF_VALUE_MOBILE_UI_SCALE = 41,
    PREF_VALUE_GAMEPAD_CURSOR_SPEED = 42,
    PREF_VALUE_LAST_LOGIN_METHOD = 43,
    PREF_VALUES = 44,
};
enum : unsigned {
    PREF_ENUM_CHAR_SORT_ORDER = 0,
    PREF_ENUM_MULTI_SAMPLE = 1,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADER_QUALITY = 3,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE = 6,
    PREF_ENUM_FPS_LIMIT = 7,
    PREF_ENUMS = 8,
};
enum : unsigned {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SLOT_ORDER = 1,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
    PREF_STRINGS = 3,
};
constexpr unsigned PREF_WINDOWS = 105;
constexpr unsigned PREF_STRING_CHARS = 256; // terminator included

enum : uint32_t {
    PREF_WINDOW_FLAG_VISIBLE = 0x01,
    PREF_WINDOW_FLAG_6 = 0x40,
};
// Bits 1-6 of flags mirror the frame layer's placement flags.
struct PrefWindow {
    uint32_t flags;
    float x;
    float y;
    float width;
    float height;
};

// Payloads of the change messages.
struct PrefChangedMsg {
    unsigned pref;
    uint32_t value;
};
struct PrefWindowChangedMsg {
    unsigned pref;
    const PrefWindow* window;
};

// The frame layer's placement record.
struct PrefFramePlacement {
    uint32_t flags;
    float numbers[4]; // x, height, width, y
};

// Reads the defaults and the local file; once, before any other call.
void PrefInitialize();
// Forgets the account and character preferences, dropping their pending writes.
void PrefResetLocations();
// Writes every pending location now: the local file and the server blobs, before the connection closes.
void PrefFlush();

uint32_t PrefGetFlag(unsigned pref);
void PrefSetFlag(unsigned pref, uint32_t value);
uint32_t PrefGetValue(unsigned pref);
// Rows marked strict take only values inside their bounds: anything else is fatal.
void PrefSetValue(unsigned pref, uint32_t value);
int PrefGetEnum(unsigned pref);
// A value that is not a choice selects the first choice.
void PrefSetEnum(unsigned pref, int value);
const char16_t* PrefGetString(unsigned pref);
void PrefSetString(unsigned pref, const char16_t* text);

void PrefGetWindow(unsigned pref, PrefWindow* window);
void PrefSetWindow(unsigned pref, const PrefWindow* window);
void PrefSetWindowVisible(unsigned pref, bool visible);
void PrefResetWindow(unsigned pref);
bool PrefIsWindowVisible(unsigned pref);
bool PrefIsWindowFlag6(unsigned pref);
// Also called PrefGetWindowEx.
bool PrefIsWindowDefault(unsigned pref);
void PrefWindowFromFrame(unsigned pref, const PrefFramePlacement* placement, PrefWindow* window);
void PrefWindowToFrame(const PrefWindow* window, PrefFramePlacement* position);

const uint32_t* PrefGetKeyBlock();
void PrefSetKeyBlock(unsigned count, const uint32_t* keys);

// Blobs received from the servers; a damaged or unknown one leaves the preferences as they are.
void PrefSetAccountData(unsigned bytes, const void* data);
void PrefSetCharData(unsigned bytes, const void* data);

unsigned PrefGetChatFilterLevel(); // 0-3
void PrefSetChatFilter(unsigned level);
uint32_t PrefGetPostProcFlags();

// Graphics settings for the hardware: the words below, from the current device or, without, the adapter.
enum : unsigned {
    PREF_GRAPHICS_0 = 0,
    PREF_GRAPHICS_POST_PROCESS = 1,
    PREF_GRAPHICS_2 = 2,
    PREF_GRAPHICS_REFLECTIONS = 3,
    PREF_GRAPHICS_SHADOWS = 4,
    PREF_GRAPHICS_TERRAIN = 5,
    PREF_GRAPHICS_TEXTURE_LOD = 6,
    PREF_GRAPHICS_WORDS = 7,
};
void PrefGetDefaultGraphics(bool useDevice, uint32_t recommendation[PREF_GRAPHICS_WORDS]);

// Volatility 0 writes 3 s after the first change, 1 (window placements) 30 s after.
void PrefScheduleFlush(unsigned location, unsigned volatility);

// What the modules below read and store of the preferences, as the start-up lends it to them (PrefLend.cpp).
class IChatPrefs;
class ICharCliPrefs;
IChatPrefs* PrefLendChat();
ICharCliPrefs* PrefLendCharCli();
