/*
 * Starts the one-shot 3D sounds of impacts, steps, movement, swings and events, looks up the
 * records for items, and keeps attached sounds at their agents' positions. A request becomes
 * either a file picked at random from those the model refers to or a packed record from the tables
 * here, and both end in PlayName. Sounds with parameters are started, given them and then
 * released, while simple ones are started and forgotten. The impact counters, the attached sounds
 * and the scratch file list live in the shared view state, so the code that uses them needs s_av.
 */
#include <array>
#include <cmath>
#include <initializer_list>

#include "AgentView/AvObject.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Sound/Snd.h"

namespace IAgentView {

// Fire-and-forget sounds; the others get their parameters and are then let go.
constexpr uint32_t SOUND_FLAGS_SIMPLE = 0x41;
// Leaves out bit 0x40 of the simple flags; the handle that comes back has to go through Release.
constexpr uint32_t SOUND_FLAGS_PARAMS = 0x1;
constexpr uint32_t SOUND_FLAG_LOCAL = 0x2000;

constexpr float IMPACT_BUCKET_SECONDS = 1.5f;
// Reciprocal of IMPACT_BUCKET_SECONDS (1 / 1.5), so the two have to change together.
constexpr float IMPACT_BUCKET_RECIP = 0.6666667f;
// Measured from the start of the oldest bucket, not from the last impact. That is eight buckets
// on, when nothing counted in the 6 seconds can still matter.
constexpr float IMPACT_RESTART_SECONDS = 12;
constexpr unsigned IMPACT_CROWD_TOTAL = 16;
constexpr unsigned IMPACT_CROWD_ODDS = 6;
constexpr unsigned IMPACT_TARGET_BITS = 10;
constexpr unsigned IMPACT_KINDS = 7; // weapon kinds 1 to 7 have a sound for every target bit
// Bounds kCrowdSounds and kDefaultImpacts, with kind 0 included.
constexpr unsigned WEAPON_KINDS = 15;
constexpr uint32_t IMPACT_FALLBACK_KEY = 0x371374D6;
constexpr uint32_t PARAM_IMPACT_A = 0xD2064289;
constexpr uint32_t PARAM_IMPACT_B = 0xD204D98E;
constexpr uint32_t PARAM_SWING = 0xF604410C;
constexpr uint32_t PARAM_EVENT_A = 0x590BA63D;
constexpr uint32_t PARAM_EVENT_C = 0x590BC47E;
constexpr uint32_t PARAM_EVENT_B = 0x590BC668;
constexpr uint32_t SWING_RECORD = 0x01049D39;
constexpr uint32_t EVENT_RECORD = 0x01043E45;
constexpr uint32_t ITEM_DROP_DEFAULT = 0x010167D6;
constexpr uint32_t ITEM_PICKUP_DEFAULT = 0x010167DD;
constexpr unsigned STEP_TILE_TYPES = 12;
constexpr unsigned STEP_KINDS = 10;
// Two keys, one per foot, for each step kind of each tile type: 12 * 10 * 2 = 240.
constexpr unsigned STEP_KEYS = STEP_TILE_TYPES * STEP_KINDS * 2;

// By weapon kind 1 to 7 and target bit position; bit 9 repeats bit 6.
const uint32_t kImpactSounds[IMPACT_KINDS][IMPACT_TARGET_BITS] = {
    {0x010139C6, 0x010156E4, 0x010139CD, 0x010139D3, 0x0102AF5D, 0x01016080, 0x010139DE, 0x010139DF, 0x0102AF63,
     0x010139DE},
    {0x010133E5, 0x0101B6EE, 0x010133FB, 0x01013406, 0x0102AF69, 0x0101B6EE, 0x01013411, 0x010134B9, 0x0102AF6D,
     0x01013411},
    {0x0101366E, 0x01013679, 0x01013684, 0x01013689, 0x0102AF73, 0x0101B6EF, 0x0101369F, 0x010136AA, 0x0102AF74,
     0x0101369F},
    {0x0102AF85, 0x0102AF90, 0x0102AF9B, 0x0102AFA6, 0x0102AFA7, 0x0102AFB2, 0x0102AFBD, 0x0102AFC3, 0x0102AFCE,
     0x0102AFBD},
    {0x010326F3, 0x010326FE, 0x01032709, 0x01032714, 0x01032715, 0x01032720, 0x0103272B, 0x01032736, 0x01032741,
     0x0103272B},
    {0x0103274C, 0x01032757, 0x01032762, 0x0103276D, 0x0103276E, 0x01032779, 0x01032784, 0x0103278F, 0x0103279A,
     0x01032784},
    {0x01013C14, 0x010136C0, 0x010136C9, 0x0101388F, 0x0102AFD3, 0x0101B6F0, 0x010136EC, 0x010136F7, 0x0102AFD7,
     0x010136EC},
};
// The model's own keys of each target bit position, in the order tried.
const uint32_t kImpactKeys[IMPACT_TARGET_BITS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
// Indexed by weapon kind; zero means the kind adds no crowd sound. Kinds 2, 3, 4, 5 and 7 have
// one.
const uint32_t kCrowdSounds[WEAPON_KINDS] = {0, 0, 0x01013667, 0x01013668, 0x0102AF7A, 0x010326E8, 0, 0x010089D2};
// Kinds 8 to 14 use this for any target bit. Kinds 1 to 7 are zero here, so a target bit past the
// ten columns of kImpactSounds leaves them silent.
const uint32_t kDefaultImpacts[WEAPON_KINDS] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0x0101B6F1, 0x0101A6E1, 0x0101B6F2, 0x0101A6D9, 0x0101B6F4, 0x0101A6DD, 0x0101B6F3};
// Tile type 1's keys; the other tile types' keys come with the content (tile type 12 repeats tile type 2).
const uint32_t kStepKeys[STEP_KEYS] = {
    0xD5197425, 0xD51974AF, 0xD5197636, 0xD51976C0, 0xD5197214, 0xD519729E, 0xD519639D,
    0xD5196427, 0xD519618C, 0xD5196216, 0xD51965AE, 0xD5196638, 0xD5195D6A, 0xD5195DF4,
    0xD519829C, 0xD5198326, 0xD5197C69, 0xD5197CF3, 0xD519808B, 0xD5198115,
};
// By kind 0 and 1, for the state bits 0x20, 0x2, 0x200 and 0x40.
const uint32_t kMovementBits[4] = {0x20, 0x2, 0x200, 0x40};
const uint32_t kMovementSounds[2][4] = {
    {0x010386FA, 0x01038697, 0x010386D9, 0x010386B8},
    {0x010386EF, 0x0103868C, 0x010386CE, 0x010386AD},
};
const uint32_t kModelSoundKeys[SOUND_MODEL_KINDS] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                                     0x4FA575C2, 0x7F99CF5D, 0x3282286F};
const uint32_t kEffectSounds[SOUND_EFFECTS] = {0x01038731};

// Packed records for one item type; a zero stands for the default record of that action.
struct ItemSounds {
    uint32_t drop, pickup;
};
constexpr unsigned ITEM_SOUND_TYPES = 33;
// Built during compilation from rows that group the item types sharing a pair of sounds. Types in
// no row stay zero. A type of 33 or more in a row would write past the table, which a constant
// expression does not allow, so the build would stop; a type listed twice keeps its later row.
constexpr auto kItemSounds = [] {
    struct Row {
        std::initializer_list<unsigned> types;
        ItemSounds sounds;
    };
    const Row rows[] = {
        {{0, 19}, {0x010167D1, 0x010167D2}},
        {{2, 15, 16, 24}, {0x010167DB, 0x010167DC}},
        {{4, 13, 27, 32}, {0x010167E0, 0x010167E1}},
        {{5, 26}, {0x010167E9, 0x010167EA}},
        {{7}, {0x010167D3, 0x010167D4}},
        {{10}, {0x010167E2, 0x010167E3}},
        {{20}, {0x010167D5, 0x010167DA}},
    };
    std::array<ItemSounds, ITEM_SOUND_TYPES> table = {};
    for (const Row& row : rows)
        for (unsigned type : row.types)
            table[type] = row.sounds;
    return table;
}();

static Objects& O() {
    return s_av->objects;
}

static float Now() {
    return (float)s_av->triggers.clock;
}

static uint32_t Flags(uint32_t base, bool local) {
    return local ? base | SOUND_FLAG_LOCAL : base;
}

static HSound PlayName(const char16_t* name, uint32_t flags, const Vec3& point, float distance) {
    const float position[3] = {point.x, point.y, point.z};
    return SndPlay3d(name, flags, position, distance);
}

// Spells the record as a two-character file name, low half first: 0x010139C6 becomes 0x39C6,
// 0x0101 and a terminator.
static HSound PlayPacked(uint32_t record, uint32_t flags, const Vec3& point, float distance) {
    const char16_t name[FILE_ID_PATH_CHARS] = {(char16_t)(record & 0xFFFF), (char16_t)(record >> 16), 0};
    return PlayName(name, flags, point, distance);
}

// Lets a sound that took its parameters play to its end.
static void Release(HSound sound) {
    if (!sound) return;
    // Detach needs the handle, so it comes before the close.
    SndDetach(sound);
    HandleClose(sound);
}

// impactIndex names the oldest bucket of the ring and impactTotal is the sum of all buckets.
// CountImpact relies on both, so they are reset together.
void AvSoundInit() {
    Objects& o = O();
    o.impactStart = 0;
    o.impactIndex = 0;
    o.impactTotal = 0;
    for (unsigned& bucket : o.impactBuckets)
        bucket = 0;
}

// The attached handles are duplicates owned by the list, so each is closed before the list's
// memory goes.
void AvSoundShutdown() {
    O().reusableFiles.Free();
    TArray<AttachedSound>& attached = O().attachedSounds;
    for (unsigned i = 0; i < attached.Count(); ++i)
        HandleClose(attached[i].sound);
    attached.Free();
}

// An agent without a view leaves its sounds where they are until it has one again or they are detached.
void AvSoundFollowAgents() {
    const TArray<AttachedSound>& attached = O().attachedSounds;
    for (unsigned i = 0; i < attached.Count(); ++i) {
        if (const CAgentView* view = ManagerFindAgent(attached[i].agent)) {
            const float position[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
            SndSetSoundPosition(attached[i].sound, position);
        }
    }
}

// Returns one of the files the model refers to under the key, or null when there is none. A single
// file takes no random draw. The array is scratch space shared by all calls: it has to be empty on
// entry, and entries left behind would make the next call fatal.
const char16_t* AvSoundPickFile(HModel model, uint32_t key) {
    TArray<const char16_t*>& files = O().reusableFiles;
    if (files.Count()) FATAL("!s_reusableFileArray.Count()");
    ModelGetReferencedFiles(model, key, &files);
    const char16_t* file = nullptr;
    if (files.Count() == 1)
        file = files[0];
    else if (files.Count() > 1)
        file = files[RandUnsigned() % files.Count()];
    files.Trunc(0);
    return file;
}

// Counts the impact in the window of the last 6 seconds; true when the crowd joins in.
static bool CountImpact() {
    Objects& o = O();
    const float now = Now();
    unsigned offset;
    // impactIndex can stay where it is on a restart, because with every bucket at zero any place
    // in the ring can be the oldest.
    if (now - o.impactStart >= IMPACT_RESTART_SECONDS) {
        for (unsigned& bucket : o.impactBuckets)
            bucket = 0;
        o.impactTotal = 0;
        o.impactStart = now;
        offset = 0;
    } else {
        // Whole buckets since the window's start: 4 seconds give 4 * 0.6667 = 2.67, so the impact
        // belongs two buckets after the oldest.
        const unsigned n = (unsigned)((now - o.impactStart) * IMPACT_BUCKET_RECIP);
        if (n < IMPACT_BUCKETS) {
            offset = n;
        } else {
            // Slides the window just far enough for the present to fall in its last bucket. Each
            // step takes the oldest count off the total before clearing it, then that place
            // becomes the newest; clearing first would leave the total too high.
            for (unsigned i = 0; i < n - (IMPACT_BUCKETS - 1); ++i) {
                o.impactStart += IMPACT_BUCKET_SECONDS;
                o.impactTotal -= o.impactBuckets[o.impactIndex];
                o.impactBuckets[o.impactIndex] = 0;
                o.impactIndex = (o.impactIndex + 1) % IMPACT_BUCKETS;
            }
            offset = IMPACT_BUCKETS - 1;
        }
    }
    ++o.impactBuckets[(o.impactIndex + offset) % IMPACT_BUCKETS];
    ++o.impactTotal;
    // The current impact is already counted, so the 16th in the window is the first to give true.
    return o.impactTotal >= IMPACT_CROWD_TOTAL;
}

// Plays the sound for one target bit, chosen at random, and the weapon kind. Kind 0 tries the
// model's own files and then a table row, kinds 1 to 7 use their row, and kinds 8 to 14 have one
// sound whatever the target. Kinds from 15 up are silent, but their impacts are still counted.
void AvSoundPlayImpact(HModel model, unsigned kind, uint32_t targets, const Vec3& point, float distance, bool paramA,
                       bool paramB, bool local) {
    if (!targets) {
        AvLogf(LOG_TYPE_ERROR, "AvSoundPlayImpact: no target bits (weapon kind %u)", kind);
        return;
    }
    // CountImpact stands first so that the short-circuit cannot skip it: kinds without a crowd
    // sound count too. The crowd comes on top of the impact's own sound, with a chance of 1 in 6.
    if (CountImpact() && kind < WEAPON_KINDS && kCrowdSounds[kind] && RandUnsigned() % IMPACT_CROWD_ODDS == 0)
        PlayPacked(kCrowdSounds[kind], SOUND_FLAGS_SIMPLE, point, distance);
    const unsigned bits = (unsigned)__builtin_popcount(targets);
    if (bits > 1) {
        // Clears the lowest set bit r times, r being 0 to bits - 1, so the lowest one left is a
        // random member of the set. With targets 0xB there are three bits; r = 2 removes bits 0
        // and 1 and leaves bit 3.
        for (unsigned r = RandUnsigned() % bits; r; --r)
            targets &= targets - 1;
    }
    const unsigned bit = MathLowBitPos(targets);
    const char16_t* file = nullptr;
    uint32_t record = 0;
    if (kind == 0) {
        if (bit < IMPACT_TARGET_BITS && model) {
            // The two keys of the target bit come before the general one, and the first that has a
            // file ends the search.
            for (uint32_t key : {kImpactKeys[bit][0], kImpactKeys[bit][1], IMPACT_FALLBACK_KEY}) {
                if ((file = AvSoundPickFile(model, key))) break;
            }
        }
        // The row of weapon kind 3, which is also what AvSoundWeaponKind gives for item types it
        // does not list.
        if (!file && bit < IMPACT_TARGET_BITS) record = kImpactSounds[3 - 1][bit];
    } else if (kind <= IMPACT_KINDS && bit < IMPACT_TARGET_BITS) {
        record = kImpactSounds[kind - 1][bit];
    } else if (kind < WEAPON_KINDS) {
        record = kDefaultImpacts[kind];
    }
    const uint32_t flags = Flags(SOUND_FLAGS_PARAMS, local);
    HSound sound;
    if (file)
        sound = PlayName(file, flags, point, distance);
    else if (record)
        sound = PlayPacked(record, flags, point, distance);
    else
        return;
    if (paramA) SndSetSoundParam(sound, PARAM_IMPACT_A, 1);
    if (paramB) SndSetSoundParam(sound, PARAM_IMPACT_B, 1);
    Release(sound);
}

// foot has to be 0 or 1, since 2 would read the next step kind's key. Tile types count from 1, and
// a 0 would wrap in the index, hence the fatal check.
void AvSoundPlayTileStep(HModel model, unsigned foot, unsigned stepKind, unsigned tileType, const Vec3& point,
                         bool local) {
    if (!tileType) FATAL("tileType");
    if (!stepKind) stepKind = 2;
    // Tile type 1, step kind 2 and foot 1 give 0 + 2 + 1 = 3, the key 0xD51976C0.
    const unsigned index = (tileType - 1) * STEP_KINDS * 2 + (stepKind - 1) * 2 + foot;
    if (index >= STEP_KEYS || !kStepKeys[index] || !model) return;
    if (const char16_t* file = AvSoundPickFile(model, kStepKeys[index]))
        PlayName(file, Flags(SOUND_FLAGS_SIMPLE, local), point, 0);
}

void AvSoundPlayMovement(unsigned kind, uint32_t state, const Vec3& point, bool local) {
    const unsigned quality = SndGetQuality();
    // Quality 0 plays none of these sounds, and quality 1 plays the local ones alone.
    if (quality == 0 || (!local && quality < 2) || kind > 1) return;
    // The order of kMovementBits is a priority, and one sound at most is played: state 0x240 with
    // kind 1 matches 0x200 before 0x40 and plays 0x010386CE.
    for (unsigned i = 0; i < 4; ++i) {
        if (state & kMovementBits[i]) {
            PlayPacked(kMovementSounds[kind][i], Flags(SOUND_FLAGS_SIMPLE, local), point, 0);
            return;
        }
    }
}

void AvSoundPlaySwing(float duration, const Vec3& from, const Vec3& to, bool local) {
    // Nine tenths of the way along the line: x from 0 to 100 gives 90.
    const Vec3 at = {from.x + (to.x - from.x) * 0.9f, from.y + (to.y - from.y) * 0.9f, from.z + (to.z - from.z) * 0.9f};
    HSound sound = PlayPacked(SWING_RECORD, Flags(SOUND_FLAGS_PARAMS, local), at, 0);
    // Truncated toward zero, at least 100; a hostile duration gives the least.
    const float ms = (duration - 0.22f) * 1000;
    // A duration of 0.3 comes to about 80 and is raised to 100. The upper cap keeps a huge finite
    // value within uint32_t, as converting a float outside that range is undefined.
    const uint32_t value = std::isfinite(ms) && ms > 100 ? (ms < 1e9f ? (uint32_t)ms : 1000000000u) : 100;
    SndSetSoundParam(sound, PARAM_SWING, value);
    Release(sound);
}

// A missing model or a kind outside the table is ignored here, whereas a bad index is fatal in
// AvSoundPlayEffect.
void AvSoundPlayModelSound(HModel model, unsigned kind, const Vec3& point, bool local) {
    if (!model || kind >= SOUND_MODEL_KINDS) return;
    if (const char16_t* file = AvSoundPickFile(model, kModelSoundKeys[kind]))
        PlayName(file, Flags(SOUND_FLAGS_SIMPLE, local), point, 0);
}

void AvSoundPlayEvent(uint32_t a, uint32_t b, uint32_t c, const Vec3& point, bool local) {
    HSound sound = PlayPacked(EVENT_RECORD, Flags(SOUND_FLAGS_PARAMS, local), point, 0);
    SndSetSoundParam(sound, PARAM_EVENT_A, a);
    SndSetSoundParam(sound, PARAM_EVENT_C, c);
    // b goes in as the position of its highest set bit; zero has no such bit, so 0 is passed for
    // it.
    SndSetSoundParam(sound, PARAM_EVENT_B, b ? MathHighBitPos(b) : 0);
    Release(sound);
}

void AvSoundPlayEffect(unsigned effect, const Vec3& point, bool local) {
    if (effect >= SOUND_EFFECTS) FATAL("effect < SOUND_EFFECTS");
    AvSoundPlayRecord(kEffectSounds[effect], point, local);
}

// Zero means no sound, so a record can come straight from a lookup without a test.
void AvSoundPlayRecord(uint32_t record, const Vec3& point, bool local) {
    if (record) PlayPacked(record, Flags(SOUND_FLAGS_SIMPLE, local), point, 0);
}

// The listed types map onto kinds 8 to 14, whose impact sound does not depend on the target: item
// type 7 gives kind 10 and so 0x0101B6F2.
uint32_t AvSoundWeaponKind(uint32_t itemType) {
    switch (itemType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7:
    case 13: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}

// Type 5 gives 0x010167E9; type 1 is in no row and type 40 is past the table, so both give the
// default.
uint32_t AvSoundItemDrop(unsigned itemType) {
    const uint32_t record = itemType < ITEM_SOUND_TYPES ? kItemSounds[itemType].drop : 0;
    return record ? record : ITEM_DROP_DEFAULT;
}

uint32_t AvSoundItemPickup(unsigned itemType) {
    const uint32_t record = itemType < ITEM_SOUND_TYPES ? kItemSounds[itemType].pickup : 0;
    return record ? record : ITEM_PICKUP_DEFAULT;
}

} // namespace IAgentView

using namespace IAgentView;

// The list holds its own duplicate, so the caller still has to close the handle passed in. The
// sounds are moved at once, so that the new one does not wait for the next update to reach its
// agent.
void AvAttachSound(AgentId agent, HSound sound) {
    if (!s_av || !sound) return;
    O().attachedSounds.Add({agent, (HSound)HandleDuplicate(sound)});
    AvSoundFollowAgents();
}

void AvDetachSounds(AgentId agent) {
    if (!s_av) return;
    TArray<AttachedSound>& attached = O().attachedSounds;
    // Runs from the end because an unordered delete may fill the gap with the last entry, which
    // has then been checked already.
    for (unsigned i = attached.Count(); i--;) {
        if (attached[i].agent != agent) continue;
        HandleClose(attached[i].sound);
        attached.DeleteUnordered(i);
    }
}
