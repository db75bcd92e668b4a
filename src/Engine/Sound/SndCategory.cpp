/*
 * Sound categories are kept in a hash table in the shared sound state, keyed by a number computed
 * from the category's name. Loading reads one category from each section of a profile file, then
 * works out how many voices each may use from its limits, the solo and mute switches and the voice
 * budget scale. When no file can be read, a flag makes categories created later take built-in
 * voice counts. Lookups that miss fall back to one default category, created on first need.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr unsigned SND_CATEGORY_NAME_CHARS = 7;
constexpr unsigned SND_CATEGORY_SLOTS = 16;
constexpr uint32_t SND_CATEGORY_KEY_BASE = 0x30000000;
constexpr uint32_t SND_CATEGORY_KEY_RADIX = 23;
// Without a category file, categories are made with these voice counts.
constexpr int SND_CATEGORY_NONE_MIN = 4;
constexpr int SND_CATEGORY_NONE_MAX = 12;
constexpr int SND_CATEGORY_NONE_CURRENT = 8;
constexpr int SND_CATEGORY_MAX_3D_MODE = 2;

// The digit of each lower-case letter; every other byte is 0.
constexpr uint8_t kLetterDigits[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

bool IsKeyLetter(char ch) {
    return ch >= 'a' && ch <= 'z';
}

// Some letters share a digit: j and k are both 9, q and v both 15, x and z both 21. Names that
// differ only in such a pair therefore get the same key and the same category.
uint32_t KeyDigit(char ch) {
    return IsKeyLetter(ch) ? kLetterDigits[ch - 'a'] : 0;
}

Category* Create(uint32_t key) {
    CategoryState& categories = s_snd.categories;
    Category* category = (Category*)MemAlloc(sizeof(Category), MEM_ZERO, __FILE__, __LINE__);
    // The memory comes zeroed but unconstructed, so the link is constructed in place before the
    // table can use it.
    new (&category->link) THashLink<Category>;
    category->key = key;
    if (categories.noCategories) {
        category->minSounds = SND_CATEGORY_NONE_MIN;
        category->maxSounds = SND_CATEGORY_NONE_MAX;
        category->currentMax = SND_CATEGORY_NONE_CURRENT;
    }
    if (!categories.table.SlotCount()) categories.table.SetSlotCount(SND_CATEGORY_SLOTS);
    categories.table.Add(category, HashDword(&key));
    return category;
}

Category* FindOrCreate(uint32_t key) {
    Category* category = s_snd.categories.table.Find(key);
    return category ? category : Create(key);
}

// Solo on some other category, or its own mute, silences a category; otherwise the voice budget scale puts its
// maximum between its minimum and maximum, moved only by changes of more than one voice.
void UpdateMax(Category* category) {
    // With 4 to 12 voices and a scale of 0.5 the target is 8: a current maximum of 10 moves to 8,
    // while one of 9 stays.
    if ((s_snd.categories.solo && !category->solo) || category->mute) {
        category->currentMax = 0;
        return;
    }
    // In 64 bits: the file's counts may lie anywhere in an int, and so may their difference.
    double range = (double)category->maxSounds - category->minSounds;
    int64_t target = std::llround(category->minSounds + range * s_snd.voiceScale);
    if (std::llabs(target - category->currentMax) > 1) category->currentMax = (int)target;
}

void Load(HProfile profile, const char16_t* section) {
    // The key covers seven characters, so a longer name could not be told from its own beginning.
    if (StrLen(section) > SND_CATEGORY_NAME_CHARS) {
        LogMsgA(LOG_TYPE_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
        return;
    }
    Category* category = FindOrCreate(CategoryKey(section));
    category->volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
    category->effects = ProfileGetInt(profile, section, u"Effects", -10000, 0);
    category->minSounds = ProfileGetInt(profile, section, u"MinSounds", 4, 0);
    category->maxSounds = ProfileGetInt(profile, section, u"MaxSounds", 8, 0);
    category->soundType = ProfileGetInt(profile, section, u"SoundType", 0, 0);
    category->mode3d = ProfileGetInt(profile, section, u"3DMode", 0, 0);
    category->solo = ProfileGetInt(profile, section, u"Solo", 0, 0) != 0;
    category->mute = ProfileGetInt(profile, section, u"Mute", 0, 0) != 0;
    // The unsigned casts turn negative numbers into huge ones, so one comparison catches both
    // ends. A 3-D mode of -1 is logged and clamped to 0, a mode of 5 to 2.
    if ((unsigned)category->soundType >= SND_NUM_TYPES || (unsigned)category->mode3d > SND_CATEGORY_MAX_3D_MODE) {
        LogMsgA(LOG_TYPE_ERROR, "Sound: Category '%S' has sound type %d and 3-D mode %d", section, category->soundType,
                category->mode3d);
        category->soundType = std::clamp(category->soundType, 0, (int)SND_NUM_TYPES - 1);
        category->mode3d = std::clamp(category->mode3d, 0, SND_CATEGORY_MAX_3D_MODE);
    }
    category->currentMax = category->maxSounds;
    // This flag is shared by the whole table and is raised here but not lowered; CategoriesFree
    // clears it.
    if (category->solo) s_snd.categories.solo = true;
    StrUnicodeToAnsi(category->name, section, sizeof category->name);
    UpdateMax(category);
}

} // namespace

// The first seven characters from the last to the first, each lower-case letter a digit of base 23; other
// bytes, upper-case letters among them, add nothing and do not shift, so a trailing one changes nothing.
uint32_t ISnd::CategoryKey(const char16_t* name) {
    char bytes[SND_CATEGORY_NAME_CHARS + 1] = {};
    StrUnicodeToAnsi(bytes, name, sizeof bytes);
    // For "ab" the five empty bytes leave 0, b makes it 1, and a makes it 1 * 23 + 0 = 23, so the
    // key is 0x30000017. The largest value, 23^7 - 1, still fits 32 bits with the base added.
    uint32_t value = KeyDigit(bytes[SND_CATEGORY_NAME_CHARS - 1]);
    for (unsigned i = SND_CATEGORY_NAME_CHARS - 1; i-- > 0;)
        value = value * (IsKeyLetter(bytes[i]) ? SND_CATEGORY_KEY_RADIX : 1) + KeyDigit(bytes[i]);
    return value + SND_CATEGORY_KEY_BASE;
}

// A miss does not create a category for the key asked for; unknown keys share the default one.
Category* ISnd::CategoryFind(uint32_t key) {
    Category* category = s_snd.categories.table.Find(key);
    return category ? category : FindOrCreate(SND_CATEGORY_DEFAULT);
}

void SndLoadCategories(const char16_t* path) {
    CategoryState& categories = s_snd.categories;
    if (!path || !*path) {
        categories.noCategories = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path)) {
        char16_t* shown = FileDisplayName(path);
        LogMsg(LOG_TYPE_ERROR, u"Sound: Failed to load category init file %s", shown);
        MemFree(shown);
        categories.noCategories = true;
        HandleClose(profile);
        return;
    }
    categories.noCategories = false;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        Load(profile, section);
    HandleClose(sections);
    HandleClose(profile);
    // Sections read before a solo one were computed without it, so a second pass is needed to
    // silence them.
    CategoriesUpdateMax();
}

void ISnd::CategoriesUpdateMax() {
    for (Category* category = s_snd.categories.table.Head(); category; category = s_snd.categories.table.Next(category))
        UpdateMax(category);
}

void ISnd::CategoriesFree() {
    CategoryState& categories = s_snd.categories;
    // Starting again from the head avoids stepping on from a category that has just been freed.
    while (Category* category = categories.table.Head()) {
        categories.table.Remove(category);
        MemFree(category);
    }
    categories.table.Destroy();
    categories.solo = false;
}
