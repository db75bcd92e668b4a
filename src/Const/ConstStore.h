// The remaining constant tables: the in-game store with its categories, observer and tournament texts, guild
// service costs, glows, NPC marks, model effects and auras, the end-user agreements, feats, streak classes,
// keyed texts, music pieces, costumes and the client feature switches.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

constexpr unsigned CONST_STORE_ITEMS = 100;
constexpr unsigned CONST_OBSERVE_CATEGORIES = 10;
constexpr unsigned CONST_TOURNAMENT_TICKETS = 32;
constexpr unsigned GUILD_SERVICES = 15;
constexpr unsigned CONST_GLOWS = 11;
constexpr unsigned CONST_NPC_BANGS = 8;
constexpr unsigned CONST_EFFECTS = 2077; // also the "no effect" id
constexpr unsigned CONST_AURAS = 44;
constexpr unsigned CONST_EULAS = 7;
constexpr unsigned CONST_EULA_LANGUAGES = 11;
constexpr unsigned CONST_KEYED_TEXTS = 209;
constexpr unsigned CONST_FEATS = 13;
constexpr unsigned STREAK_CLASSES = 22;
constexpr unsigned CONST_MUSIC_PIECES = 23;
constexpr unsigned COSTUME_BODY_COUNT = 23; // sets numbered from 1
constexpr unsigned COSTUME_HAT_COUNT = 59;
constexpr unsigned COSTUME_BODY_SLOTS = 4;
constexpr unsigned COSTUME_COLUMNS = 10; // the profession number minus one

struct ConstStoreItem {
    uint32_t item;    // the record's index
    uint32_t kind;    // the low byte is the category
    uint32_t subKind; // 0 to 6
    TextStringId name;
    TextStringId desc;
    uint32_t countKind; // 0 to 3
    TextStringId text3;
    uint32_t fileIds[4]; // 0: none
};
// The category's items, in the order of the sorted item index.
struct ConstStoreCategory {
    const ConstStoreItem* const* first;
    unsigned count;
};
struct ConstGlow {
    uint32_t index;
    uint32_t color; // 0x00RRGGBB
};
struct ConstPostPreset {
    float range[2];
    uint32_t tintColor; // an index of the screen effects' tint colours
    float tintAmount;
    float levels[3]; // black point, white point, gamma
};
constexpr unsigned CONST_POST_PRESETS = 9;
struct ConstNpcBang {
    uint32_t index;
    uint32_t fileIds[3];
};
struct ConstEffect {
    uint32_t fileId;
    uint32_t altFileId; // 0: none; used while the account region's alternate content is active
    uint32_t word;
    uint32_t number;
};
struct ConstAura {
    uint32_t index;
    uint32_t fileId;
    uint32_t word;
};
struct ConstEula {
    uint32_t territory; // the record's index
    uint32_t value;
    const char16_t* files[CONST_EULA_LANGUAGES]; // by language, as file-id paths
};
struct ConstKeyedText {
    uint32_t key; // 2, 3 or 4
    TextStringId texts[4];
};
struct ConstFeat {
    uint32_t index;
    uint32_t value;
    TextStringId text;
    uint32_t points;
};
struct ConstStreakClass {
    uint32_t segments;
    float fadeTime;         // seconds
    uint32_t textureFileId; // 0: none
    int8_t hueShift;        // hundredths of a turn
    int8_t saturationShift; // percent
    int8_t valueShift;
    uint8_t alpha;
};

enum ClientFeature : unsigned {
    CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER,
    CLIENT_FEATURE_GAMEPAD,
    CLIENT_FEATURE_GAMEPAD_AUTO_TARGET_SWITCHING,
    CLIENT_FEATURE_MOBILE_HUD,
    CLIENT_FEATURE_ON_SCREEN_KEYBOARD,
    CLIENT_FEATURE_LARGEST_FONTS,
    CLIENT_FEATURE_PLATFORM_NATIVE_LOGIN,
    CLIENT_FEATURE_HD_UI,
    CLIENT_FEATURE_ADVANCED_POST_PROCESSING,
    CLIENT_FEATURES,
};

const ConstStoreItem* ConstStoreGetItem(unsigned index);
unsigned ConstStoreGetCategoryCount();
ConstStoreCategory ConstStoreGetCategory(unsigned category);
// The store region of a home territory and a text language: 1 outside territory 2.
unsigned ConstStoreGetRegion(int territory, unsigned language);
unsigned ConstStoreGetKindView(unsigned mode, unsigned kind);

TextStringId ConstObserveGetCategoryName(unsigned category);
// Schedules 1 to 24 and 100 to 102; any other index gives the empty text.
TextStringId ConstTournamentGetScheduleName(unsigned index);
// A tournament's description by its kind, with its two numbers as parameters 1 and 2.
const CodedString* ConstTournamentGetText(unsigned kind, unsigned number1, unsigned number2);
TextStringId ConstTournamentGetTicketName(unsigned ticketType);
// The second cost is always 0.
unsigned ConstGuildGetService(unsigned service, unsigned* gold, unsigned* secondCost);

const ConstGlow* ConstGlowGetData(unsigned index);
const ConstPostPreset* ConstPostPresetGetData(unsigned index);
const ConstNpcBang* ConstNpcBangGetData(unsigned index);
const ConstEffect* ConstEffectGetData(unsigned index);
const ConstAura* ConstAuraGetData(unsigned index);
// Also called ConstEulaGet.
const ConstEula* ConstEulaGetData(unsigned territory);
// The records of a key one per call, starting from *position 0; null after the last.
const ConstKeyedText* ConstKeyedTextEnum(unsigned key, unsigned* position);
const ConstFeat* ConstFeatGetData(unsigned index);
const ConstStreakClass* ConstStreakGetClass(unsigned index);
// The music piece table's row (at most 22: not checked).
void ConstGetValuePair(unsigned row, uint32_t* state, uint32_t* pieceId);

// Costume sets are numbered from 1; columns are the profession number minus one (column 10 answers 0).
uint32_t ConstCostumeGetSetValue(unsigned set);
uint32_t ConstCostumeGetSetSlot(unsigned set, unsigned slot, unsigned profession);
// The lowest set whose value in the column matches, 0 when none does.
unsigned ConstCostumeFindBody(uint32_t value, unsigned profession);
uint32_t ConstCostumeGetHatValue(unsigned set);
uint32_t ConstCostumeGetProfessionItem(unsigned set, unsigned profession);
unsigned ConstCostumeFindHat(uint32_t value, unsigned profession);

// The server sets the feature switches by name in the mission client, above the constant tables; the client's
// start-up installs its look-up (name, default) before the first switch is asked.
using ClientFeatureProc = bool (*)(const char16_t* name, bool defaultValue);
void ClientFeatureSetSwitches(ClientFeatureProc switches);
bool ClientFeatureIsEnabled(ClientFeature feature);
