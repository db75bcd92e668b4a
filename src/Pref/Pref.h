// Preferences: flags, values, enumerations and strings by id.
// FIXME: the preference tables, their files and their defaults are not built yet: every read is recorded in the
// call log and answers 0 or an empty text, and initialising and flushing are recorded only.
#pragma once

enum : unsigned {
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_NO_LOD = 84,
    PREF_FLAG_SOUND_SOFTWARE3D = 106,
    PREF_FLAGS = 108,
};
enum : unsigned {
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOL_MASTER = 39,
    PREF_VALUES = 44,
};
enum : unsigned {
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUMS = 8,
};
enum : unsigned {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
    PREF_STRINGS = 3,
};

void PrefInitialize();
void PrefFlush();  // writes the local preferences now when they changed
unsigned PrefGetFlag(unsigned pref);
unsigned PrefGetValue(unsigned pref);
unsigned PrefGetEnum(unsigned pref);
const char16_t* PrefGetString(unsigned pref);
