// The map's positional background sounds: emitters blended by distance around the listener, one emitter's focus
// sound crossfading with the global one, at most four sounds of each group playing.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapForTest.h"

// Mixes a map's background sounds from the listener's position. MapSoundUpdate gives each group a
// new stamp, weighs the emitters in reach, adds them with GroupAdd and lets GroupCommit start,
// stop and level the sounds; entries not added again under the new stamp are stale. Group entries
// borrow their name pointers from the emitter records, which hold counted references into a shared
// name table, so the records must outlive the entries.
constexpr unsigned MAP_SOUND_GROUP_MAX = 4;
constexpr unsigned MAP_SOUND_TYPE_BLEND = 0;
constexpr unsigned MAP_SOUND_TYPE_FOCUS = 3;
constexpr unsigned MAP_SOUND_STALE_MS = 1000;
constexpr unsigned MAP_SOUND_DISABLE_MS = 500;

// Sound names shared by every map sound object of the program, compared without regard to ASCII case.
struct SoundName {
    THashLink<SoundName> link;
    const char16_t* text; // the table's key
    long refs;
};
// The table is built on first use, so it is ready whichever caller comes first; the slot count is
// set only while it is still zero.
static THashTable<SoundName>& SoundNames() {
    static THashTable<SoundName> s_soundNames(offsetof(SoundName, link));
    if (!s_soundNames.SlotCount()) s_soundNames.SetSlotCount(32);
    return s_soundNames;
}

// Hash and comparison must both ignore case, or two spellings of a name would land in different
// slots.
static SoundName* FindName(const char16_t* text) {
    return SoundNames().FindIf(StrHashI(text), [text](SoundName* name) { return !StrCmpI(name->text, text); });
}

// Returns the table's own copy, so equal names share one pointer. After "Wind", a request for
// "wind" returns "Wind" again with two references. Each non-null result needs one NameRelease.
const char16_t* MapSoundNameIntern(const char16_t* text) {
    if (!text) return nullptr;
    SoundName* name = FindName(text);
    if (!name) {
        name = new SoundName();
        name->text = StrDup(text);
        SoundNames().Add(name, StrHashI(text));
    }
    __atomic_add_fetch(&name->refs, 1, __ATOMIC_RELAXED);
    return name->text;
}

static void NameRelease(const char16_t* text) {
    if (!text) return;
    SoundName* name = FindName(text);
    ASSERT_TEXT(name, "obj");
    if (__atomic_sub_fetch(&name->refs, 1, __ATOMIC_ACQ_REL)) return;
    // The entry leaves the table before its text is freed, since that text is the key.
    SoundNames().Remove(name);
    MemFree((void*)name->text);
    delete name;
}

// Replaces the record's pointers with shared ones and takes a reference to each. Running it twice
// on a record would take references that EmitterRelease gives back only once.
void MapSoundEmitterIntern(MapSoundEmitter* record) {
    record->blendSound = MapSoundNameIntern(record->blendSound);
    record->focusSound = MapSoundNameIntern(record->focusSound);
}

static void EmitterRelease(MapSoundEmitter* record) {
    NameRelease(record->blendSound);
    NameRelease(record->focusSound);
}

#ifdef VANDREL_TEST_HOOKS
unsigned MapSoundNameRefsForTest(const char16_t* text) {
    SoundName* name = FindName(text);
    return name ? (unsigned)name->refs : 0;
}
#endif

static void GroupInit(MapSoundGroup* group) {
    group->enabled = 1;
    group->entries.SetGrowthStep(10);
}

MapSound* MapSoundCreate() {
    MapSound* sound = new MapSound();
    sound->emitters.SetGrowthStep(9);
    GroupInit(&sound->blend);
    GroupInit(&sound->focus);
    return sound;
}

MapSound* MapSoundImport(unsigned bytes, const void* data, const MapNameList* names) {
    TArray<const char16_t*> nameArray;
    nameArray.SetGrowthStep(64);
    if (names) {
        // The names lie one after another, each ended by a zero, and an empty one ends the list;
        // the + 1 steps over the terminator.
        for (const char16_t* name = names->Ptr(); *name; name += StrLen(name) + 1)
            nameArray.Add(name);
    }
    MapSound* sound = MapSoundCreate();
    MapSoundReader reader = {MAP_STAGE_STRIP, sound, &nameArray};
    const uint8_t* cursor = (const uint8_t*)data;
    // The reader points into nameArray, which lives only until this function returns. If reading
    // fails, the partly filled sound is destroyed and the caller gets null.
    if (!MapSoundReadChunk(&reader, &cursor, cursor + bytes)) {
        MapSoundDestroy(sound);
        return nullptr;
    }
    return sound;
}

static void GroupClear(MapSoundGroup* group) {
    for (unsigned i = 0; i < group->entries.Count(); ++i)
        HandleCloseSafe(group->entries[i].sound);
    group->entries.Free();
}

void MapSoundDestroy(MapSound* sound) {
    ASSERT(sound);
    EmitterRelease(&sound->global);
    for (unsigned i = 0; i < sound->emitters.Count(); ++i)
        EmitterRelease(&sound->emitters[i]);
    GroupClear(&sound->focus);
    GroupClear(&sound->blend);
    delete sound;
}

// Fades the sound and gives up the handle, but leaves the entry for the caller to remove.
static void StopEntry(MapSoundEntry* entry, unsigned ms) {
    if (!entry->sound) return;
    SndFadeOut(entry->sound, ms);
    HandleClose(entry->sound);
    entry->sound = nullptr;
}

// Switching off fades the sounds and drops the entries, failure marks included. Switching on
// starts nothing by itself; the next update adds entries again.
static void GroupEnable(MapSoundGroup* group, bool on) {
    group->enabled = on;
    if (on) return;
    for (unsigned i = 0; i < group->entries.Count(); ++i)
        StopEntry(&group->entries[i], MAP_SOUND_DISABLE_MS);
    group->entries.Trunc(0);
}

void MapSoundEnable(MapSound* sound, bool focusOn, bool blendOn) {
    ASSERT(sound);
    GroupEnable(&sound->focus, focusOn);
    GroupEnable(&sound->blend, blendOn);
}

// The key is an emitter's index, or -1 for the global sound. A first add under the current stamp
// replaces the old weight and keeps the playing sound; a further one adds to it.
static void GroupAdd(MapSoundGroup* group, int32_t key, const char16_t* name, float weight) {
    if (!group->enabled) return;
    for (unsigned i = 0; i < group->entries.Count(); ++i) {
        MapSoundEntry& entry = group->entries[i];
        if (entry.key != key) continue;
        if (entry.stamp == group->stamp) {
            entry.weight += weight;
        } else {
            entry.stamp = group->stamp;
            entry.weight = weight;
        }
        return;
    }
    group->entries.Add({0, group->stamp, key, name, nullptr, weight});
}

// Oldest stamp first, then the largest weight.
static void GroupSort(MapSoundGroup* group) {
    TArray<MapSoundEntry>& entries = group->entries;
    for (unsigned i = 1; i < entries.Count(); ++i) {
        // Copied out, because the shifting below overwrites its slot.
        MapSoundEntry entry = entries[i];
        unsigned j = i;
        for (; j > 0; --j) {
            const MapSoundEntry& before = entries[j - 1];
            bool after = before.stamp < entry.stamp || (before.stamp == entry.stamp && before.weight >= entry.weight);
            if (after) break;
            entries[j] = before;
        }
        entries[j] = entry;
    }
}

static void GroupCommit(MapSoundGroup* group, uint32_t playFlags) {
    if (!group->enabled || !group->entries.Count()) return;
    GroupSort(group);
    TArray<MapSoundEntry>& entries = group->entries;
    float total = 0;
    for (unsigned i = 0; i < entries.Count();) {
        MapSoundEntry& entry = entries[i];
        if (entry.stamp != group->stamp || i >= MAP_SOUND_GROUP_MAX) {
            StopEntry(&entry, MAP_SOUND_STALE_MS);
            // The index stays put, as another entry may now occupy this slot.
            entries.DeleteUnordered(i);
            continue;
        }
        total += entry.weight;
        if (!entry.sound && !entry.failed) {
            entry.sound = SndPlay(entry.name, playFlags);
            // Marks the failure so that the sound is not tried again on each update while the
            // entry lives.
            if (!entry.sound) entry.failed = 1;
        }
        ++i;
    }
    // Weights are only ever scaled down: 1 and 0.5 become about 0.67 and 0.33, while a lone 0.5
    // stays 0.5.
    if (total < 1) total = 1;
    for (unsigned i = 0; i < entries.Count(); ++i) {
        if (entries[i].sound) SndSetSoundVolume(entries[i].sound, entries[i].weight / total);
    }
}

// The falling weight of a distance between two squared radii; 1 at or inside the near one (also when the two
// radii are equal).
static float Fade(float distanceSq, float nearSq, float farSq) {
    if (distanceSq <= nearSq || farSq <= nearSq) return 1;
    // Linear in the squared distance: between 100 and 400, a value of 250 gives 150 / 300 = 0.5.
    // Callers keep distanceSq within farSq, so the result is not negative.
    return (farSq - distanceSq) / (farSq - nearSq);
}

static unsigned Band(const MapSoundEmitter& emitter, float distanceSq) {
    if (distanceSq <= emitter.innerSq) return 0;
    return distanceSq <= emitter.middleSq ? 1 : 2;
}

void MapSoundUpdate(MapSound* sound, const Vec3& listener) {
    ASSERT(sound);
    ++sound->blend.stamp;
    ++sound->focus.stamp;
    float sum = 0;
    int focus = -1;
    unsigned focusBand = 0;
    float focusSq = 0;
    for (unsigned i = 0; i < sound->emitters.Count(); ++i) {
        const MapSoundEmitter& emitter = sound->emitters[i];
        float dx = listener.x - emitter.x, dy = listener.y - emitter.y;
        float distanceSq = dx * dx + dy * dy;
        // Only x and y count; the listener's height has no effect.
        if (distanceSq > emitter.outerSq) continue;
        float weight = distanceSq < emitter.innerSq ? 1 : Fade(distanceSq, emitter.innerSq, emitter.outerSq);
        if (emitter.blendSound) {
            GroupAdd(&sound->blend, (int32_t)i, emitter.blendSound, weight);
            sum += weight;
        }
        if (!emitter.focusSound) continue;
        unsigned band = Band(emitter, distanceSq);
        // A nearer band wins before a shorter distance does, and on a full tie the later emitter
        // wins.
        if (focus < 0 || band < focusBand || (band == focusBand && distanceSq <= focusSq)) {
            focus = (int)i;
            focusBand = band;
            focusSq = distanceSq;
        }
    }
    // The global sound fills what the emitters leave: a sum of 0.3 gives it 0.7.
    if (sum < 1 && sound->global.blendSound) GroupAdd(&sound->blend, -1, sound->global.blendSound, 1 - sum);
    const char16_t* globalFocus = sound->global.focusSound;
    if (focus < 0) {
        if (globalFocus) GroupAdd(&sound->focus, -1, globalFocus, 1);
    } else {
        const MapSoundEmitter& emitter = sound->emitters[(unsigned)focus];
        // Only one side sounds at a time, and both reach zero at the middle radius. With squared
        // radii 100, 400 and 900, the emitter's sound has weight 0.5 at 250, and the global one
        // has 1 - 250 / 500 = 0.5 at 650.
        if (focusSq > emitter.middleSq) {
            if (globalFocus)
                GroupAdd(&sound->focus, -1, globalFocus, 1 - Fade(focusSq, emitter.middleSq, emitter.outerSq));
        } else {
            GroupAdd(&sound->focus, focus, emitter.focusSound, Fade(focusSq, emitter.innerSq, emitter.middleSq));
        }
    }
    GroupCommit(&sound->blend, MAP_SOUND_TYPE_BLEND);
    GroupCommit(&sound->focus, MAP_SOUND_TYPE_FOCUS);
}
