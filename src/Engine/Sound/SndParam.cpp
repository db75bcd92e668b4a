/*
 * Keeps two tables in s_snd: 32-bit parameters by key, and callbacks that sound scripts invoke by
 * key. The music state and game mode functions are thin layers over SndSetParam and SndGetParam,
 * so scripts reading those keys see the same values. Parameter records come from a pool and
 * callback records from the heap, and FreeKeyValues empties both tables.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

constexpr unsigned SND_TABLE_SLOTS = 16;
// Where the music add-on's start record keeps the music state and the game mode.
constexpr unsigned ADD_ON_MUSIC_STATE = 1;
constexpr unsigned ADD_ON_GAME_MODE = 2;

// Adds the key on first use, sizing the table then, and overwrites the value afterwards. The two
// special keys are also copied to the add-on's start record.
uint32_t SndSetParam(uint32_t key, uint32_t value) {
    KeyValue* record = s_snd.keyValues.Find(key);
    if (!record) {
        if (!s_snd.keyValues.SlotCount()) s_snd.keyValues.SetSlotCount(SND_TABLE_SLOTS);
        record = new (s_snd.keyValuePool.Alloc(sizeof(KeyValue), "KeyValue")) KeyValue{key, 0, {}};
        s_snd.keyValues.Add(record, HashDword(&key));
    }
    record->value = value;
    if (key == SND_KEY_MUSIC_STATE) AddOnSetStartValue(ADD_ON_MUSIC_STATE, value);
    if (key == SND_KEY_GAME_MODE) AddOnSetStartValue(ADD_ON_GAME_MODE, value);
    return value;
}

// An unset key reads as 0, the same as a key set to 0.
uint32_t SndGetParam(uint32_t key) {
    KeyValue* record = s_snd.keyValues.Find(key);
    return record ? record->value : 0;
}

void SndSetMusicState(uint32_t state, uint32_t state2) {
    SndSetParam(SND_KEY_MUSIC_STATE, state);
    SndSetParam(SND_KEY_MUSIC_STATE2, state2);
}

uint32_t SndGetMusicState() {
    return SndGetParam(SND_KEY_MUSIC_STATE);
}

void SndSetGameMode(uint32_t mode) {
    SndSetParam(SND_KEY_GAME_MODE, mode);
}

// user is kept as given and handed to fn, so it must stay valid until the key is unregistered.
void SndRegisterScriptCallback(SndScriptCallback fn, uint32_t key, void* user) {
    ASSERT(fn);
    if (!s_snd.callbacks.SlotCount()) s_snd.callbacks.SetSlotCount(SND_TABLE_SLOTS);
    ScriptCallback* record = new (ALLOC(sizeof(ScriptCallback))) ScriptCallback{key, fn, user, {}};
    s_snd.callbacks.Add(record, HashDword(&key));
}

void SndUnregisterScriptCallback(uint32_t key) {
    ScriptCallback* record = s_snd.callbacks.Find(key);
    if (!record) return;
    s_snd.callbacks.Remove(record);
    record->~ScriptCallback();
    FREE(record);
}

void SndInvokeScriptCallback(uint32_t key) {
    // Nothing reads the record after the call, so fn may unregister its own key.
    if (ScriptCallback* record = s_snd.callbacks.Find(key)) record->fn(record->user);
}

// The records go back to their pool, which shutdown then releases whole.
void ISnd::FreeKeyValues() {
    while (ScriptCallback* record = s_snd.callbacks.Head()) {
        s_snd.callbacks.Remove(record);
        record->~ScriptCallback();
        FREE(record);
    }
    s_snd.callbacks.Destroy();
    while (KeyValue* record = s_snd.keyValues.Head()) {
        s_snd.keyValues.Remove(record);
        record->~KeyValue();
        s_snd.keyValuePool.Free(record);
    }
    s_snd.keyValues.Destroy();
}
