// Parsing a cinematic script, playing its scenes and running its three camera tracks.
#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "AgentView/AgentView.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Cinematic/CiCommand.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Mission/Cli/MissionCli.h"

using namespace ICinematic;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;
// 30 degrees; narrower fields of view are replaced by the default.
constexpr float kFovMin = kPi / 6;
// Past every map by far: a position token beyond it would carry the camera where nothing can be drawn.
constexpr float kPointLimit = 16777216.0f;

void LogInvalid() {
    LogMsgA(LOG_TYPE_ERROR, "Invalid cinematic script received");
}

// The flags of a key from its interpolation byte; only angle keys take a turning direction.
uint32_t KeyFlags(uint32_t interpolation, bool direction) {
    // A zero byte makes a key that is jumped to when its time comes. Otherwise bits 1 and 2 choose
    // the direction (2 decreasing, 4 or 6 increasing) and bits 3 and 4 the easing (8 in, 16 or 24
    // out). So 10, which is 8 + 2, turns by decreasing yaw and eases in, while 1 interpolates
    // evenly.
    if (!interpolation) return 0;
    uint32_t flags = CINE_KEY_INTERPOLATE;
    if (direction && (interpolation & 6) == 2) flags |= CINE_KEY_DECREASE;
    if (direction && (interpolation & 6) >= 4) flags |= CINE_KEY_INCREASE;
    if ((interpolation & 24) == 8) flags |= CINE_KEY_EASE_IN;
    if ((interpolation & 24) >= 16) flags |= CINE_KEY_EASE_OUT;
    return flags;
}

// How far the clock lies between two keys, eased as the second asks.
float Fraction(float time, const Key& key1, const Key& key2) {
    // The caller must have moved the track with Pass first, so that the clock lies between the two
    // keys.
    ASSERT(time >= key1.time);
    ASSERT(time <= key2.time);
    // Keys of equal time count as fully passed, which avoids dividing by zero.
    float f = key2.time == key1.time ? 1 : (time - key1.time) / (key2.time - key1.time);
    // Halfway, easing in gives 0.125 and easing out about 0.79; both keep 0 and 1 as they are.
    if (key2.flags & CINE_KEY_EASE_IN) return f * f * f;
    if (key2.flags & CINE_KEY_EASE_OUT) return std::pow(f, 0.333f);
    return f;
}

float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}

// Moves the track's current key over every key whose time has come, freeing the passed ones.
Key* Pass(TList<Key>* list, Key* current, float time) {
    // Relies on the list being in time order. When several keys are due at once, the last of them
    // wins. The old pointer may be freed, so the caller must store the one returned.
    for (Key* next; (next = list->Next(current)) && next->time <= time;) {
        list->DeleteNode(current);
        current = next;
    }
    return current;
}

// Turns yaw, pitch and distance around the target into a point; a positive pitch lowers z. It
// reverses CinematicCliGetViewCamera, which takes the pitch as asin(-v.z / distance), so a
// captured angle gives back the same position when the offset is 0.
Vec3 CameraPosition(const CinematicCameraAngle& a, const Vec3& target, float heightOffset) {
    return {target.x + std::cos(a.yaw) * std::cos(a.pitch) * a.distance,
            target.y + std::sin(a.yaw) * std::cos(a.pitch) * a.distance,
            target.z - std::sin(a.pitch) * a.distance - heightOffset};
}

void FreeKeys(TList<Key>* list) {
    while (Key* key = list->Head())
        list->DeleteNode(key);
}

} // namespace

// Keys and events keep their values in 32-bit slots whatever the type; this pair moves the bits of
// a float in and out unchanged.
float ICinematic::AsFloat(uint32_t value) {
    return std::bit_cast<float>(value);
}

uint32_t ICinematic::FromFloat(float value) {
    return std::bit_cast<uint32_t>(value);
}

// fmod keeps the sign and leaves less than one full turn, so one correction is enough to reach -pi
// to pi: 270 degrees becomes -90, and -270 becomes 90.
float ICinematic::ReduceAngle(float radians) {
    radians = std::fmod(radians, kTwoPi);
    if (radians > kPi) radians -= kTwoPi;
    if (radians < -kPi) radians += kTwoPi;
    return radians;
}

float ICinematic::CinematicAngleFromScript(uint32_t value, unsigned bits) {
    // Sign-extends the raw field, as angles in the script are signed degrees: the byte 200 means
    // -56.
    int degrees = bits == 8 ? (int8_t)value : (int16_t)value;
    return ReduceAngle((float)degrees * (kPi / 180));
}

// Parses the whole script up front. The first byte tells whether the statements carry a group
// byte. A bad statement ends the parsing, but what was read before it is kept and can be played.
CCinematicScript::CCinematicScript(unsigned size, const uint8_t* bytes) {
    if (!bytes || !size) {
        LogInvalid();
    } else {
        const uint8_t* cursor = bytes + 1;
        const uint8_t* end = bytes + size;
        while (cursor < end) {
            if (!ParseStatement(&cursor, end, bytes[0] != 0)) {
                LogInvalid();
                break;
            }
        }
    }
    // A scene that appears in two runs keeps the last run.
    for (unsigned i = 0; i < m_events.Count();) {
        // Records each run of events of one scene as a start and a count: scenes 1, 1, 2 give {0,
        // 2} for scene 1 and {2, 1} for scene 2. The index is in range because ParseStatement
        // grows m_scenes along with the events.
        unsigned first = i;
        while (i < m_events.Count() && m_events[i].scene == m_events[first].scene)
            ++i;
        m_scenes[m_events[first].scene] = {first, i - first};
    }
    // The destructor undoes this registration and the option below.
    SndRegisterScriptCallback(CinematicScriptSoundEvent, CINE_SOUND_EVENT, nullptr);
    SndSetParam(CINE_SOUND_OPTION, 1);
}

// Reads one statement by its definition and stores it as an event, or as a position if it defines
// a token. It gives false for an unknown code, for data that ends too early and for a point beyond
// the limit.
bool CCinematicScript::ParseStatement(const uint8_t** cursor, const uint8_t* end, bool grouped) {
    // Works on a copy, so a statement that is cut short leaves the caller's cursor where it was.
    const uint8_t* p = *cursor;
    uint32_t code = *p++;
    const CineStatementDef* def = CiCommandGetStatement(code);
    if (!def) return false;
    // The values start at zero, which is what later code sees for fields that the statement does
    // not carry.
    CinematicScriptEvent event = {code, 0, 0, 0, {}};
    auto read = [&](uint8_t valueType, uint32_t* value) {
        unsigned bytes = valueType == CINE_VALUE_BYTE ? 1 : valueType == CINE_VALUE_U16 ? 2 : 4;
        if (valueType == CINE_VALUE_STRING) {
            const uint8_t* start = p;
            if (!StrReadNext(&p, end)) return false;
            // Copied by bytes, terminator included: the string need not be aligned in the data.
            *value = m_pool.Count();
            // StrReadNext has moved p past the terminator, so the distance covers the whole string
            // in bytes; halved, it is the count of UTF-16 units.
            m_pool.SetCount(*value + (unsigned)(p - start) / 2);
            MemCopy(m_pool.Ptr() + *value, start, (unsigned)(p - start));
            return true;
        }
        // Compares the bytes left instead of advancing p first, which could form a pointer past
        // the end.
        if (end - p < (ptrdiff_t)bytes) return false;
        *value = bytes == 1 ? p[0] : bytes == 2 ? ReadLe16(p) : ReadLe32(p);
        p += bytes;
        return true;
    };
    uint32_t value;
    if (def->prefix) {
        if (grouped) {
            if (!read(CINE_VALUE_BYTE, &event.group)) return false;
        }
        if (!read(CINE_VALUE_BYTE, &event.scene) || !read(CINE_VALUE_U32, &value)) return false;
        // Milliseconds in the script, seconds from here on.
        event.time = (float)value / 1000;
    }
    for (const CineField& field : def->fields) {
        if (field.targetField == CINE_TARGET_END) break;
        if (!read(field.valueType, &value)) return false;
        // Four-byte coordinates are signed; shorter numbers are not.
        float number = field.valueType == CINE_VALUE_U32 ? (float)(int32_t)value : (float)value;
        switch (field.targetField) {
        case CINE_TARGET_VAL0: event.val[0] = value; break;
        case CINE_TARGET_VAL1: event.val[1] = value; break;
        case CINE_TARGET_VAL2: event.val[2] = value; break;
        case CINE_TARGET_VAL3: event.val[3] = value; break;
        case CINE_TARGET_VAL0_FLOAT: event.val[0] = FromFloat(number); break;
        case CINE_TARGET_VAL1_FLOAT: event.val[1] = FromFloat(number); break;
        case CINE_TARGET_VAL2_FLOAT: event.val[2] = FromFloat(number); break;
        case CINE_TARGET_VAL3_FLOAT: event.val[3] = FromFloat(number); break;
        case CINE_TARGET_VAL0_ANGLE8: event.val[0] = FromFloat(CinematicAngleFromScript(value, 8)); break;
        case CINE_TARGET_VAL1_ANGLE16: event.val[1] = FromFloat(CinematicAngleFromScript(value, 16)); break;
        case CINE_TARGET_VAL2_ANGLE8: event.val[2] = FromFloat(CinematicAngleFromScript(value, 8)); break;
        default: ASSERT_SWITCH(field.targetField);
        }
    }
    *cursor = p;
    // Tokens take effect while parsing and are not stored as events, so a position is known before
    // the first scene plays, wherever it stands in the script.
    if (def->statementClass == CINE_CLASS_TOKEN) {
        Vec3 point = {AsFloat(event.val[1]), AsFloat(event.val[2]), AsFloat(event.val[3])};
        if (std::fabs(point.x) > kPointLimit || std::fabs(point.y) > kPointLimit || std::fabs(point.z) > kPointLimit)
            return false;
        // Between maps there is no ground to stand the point on.
        if (code == 9 && MapIsCreated())
            point.z = MapGetTerrainAltitude(point.x, point.y, 0);
        else if (code == 9)
            LogMsgA(LOG_TYPE_ERROR, "Cinematic: position token %u without a map", event.val[0]);
        // A later definition replaces the earlier one. As this runs before each Add, at most one
        // entry can match, and stepping over the element that moves into its place misses nothing.
        for (unsigned i = 0; i < m_posTokens.Count(); ++i) {
            if (m_posTokens[i].token == event.val[0]) m_posTokens.DeleteOrdered(i);
        }
        m_posTokens.Add({event.val[0], point});
        return true;
    }
    // The scene number is a byte, so this array has at most 256 entries. Scenes skipped in between
    // get a count of 0 and play nothing.
    if (event.scene >= m_scenes.Count()) {
        unsigned old = m_scenes.Count();
        m_scenes.SetCount(event.scene + 1);
        for (unsigned i = old; i < m_scenes.Count(); ++i)
            m_scenes[i] = {};
    }
    m_events.Add(event);
    return true;
}

CCinematicScript::~CCinematicScript() {
    // Detaches the sounds from their agents before the handles are closed below.
    for (unsigned i = 0; i < m_soundAgents.Count(); ++i)
        AvDetachSounds(m_soundAgents[i]);
    for (unsigned i = 0; i < m_sounds.Count(); ++i) {
        SndFadeOut(m_sounds[i], 500);
        HandleClose(m_sounds[i]);
    }
    SndSetParam(CINE_SOUND_OPTION, 0);
    SndUnregisterScriptCallback(CINE_SOUND_EVENT);
    // Every bound agent is shown again, whatever its token's number.
    for (unsigned i = 0; i < m_charTokens.Count(); ++i)
        AvCharSetFade(m_charTokens[i].agent, 1, 0);
    FreeLists();
    PostProcFadeOut(0);
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        SndSetTypeScale(type, 1, 250);
}

// Drops what is still to come: the camera keys and the queued actions. The tokens, events and
// sounds stay.
void CCinematicScript::FreeLists() {
    FreeKeys(&m_angleKeys);
    FreeKeys(&m_fovKeys);
    FreeKeys(&m_lookAtKeys);
    while (m_actions.Count()) {
        Action* action = m_actions.Remove(0);
        action->~Action();
        MemFree(action);
    }
    // These point into the lists just freed; Advance takes null to mean that a track is idle.
    m_eventAngle = m_eventFov = m_eventLookAt = nullptr;
}

// Remembers the view that the cinematic starts from. Keys 24, 26 and 32 return to these values, as
// does SkipToEnd, and the last-camera fields give GetCamera something to fall back on before its
// first good frame.
void CCinematicScript::CaptureStart() {
    float fov;
    CinematicCliGetViewCamera(&m_startAngle, &fov, &m_startLookAt);
    m_startFov = m_cameraFov = CINE_DEFAULT_FOV;
    m_cameraAngle = m_startAngle;
    m_lookAt = m_startLookAt;
    m_lastPosition = CameraPosition(m_startAngle, m_startLookAt, 0);
    m_lastTarget = m_startLookAt;
    m_lastFov = CINE_DEFAULT_FOV;
}

void CCinematicScript::Start() {
    m_flags |= CINE_FLAG_STARTED;
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
        // Saved before a statement can change them; RestoreSound puts them back at the end.
        m_savedVolumes[type] = SndGetVolume(type);
        SndSetTypeScale(type, 1, 0);
    }
    CaptureStart();
}

// Does not sort: Pass and the lookups of the next key take the list's order as the order of time,
// so keys must be added with times that do not fall.
Key* CCinematicScript::AddKey(TList<Key>* list, float time, uint32_t code, uint32_t flags, const uint32_t val[4]) {
    Key* key = list->NewNode();
    key->time = time;
    key->code = code;
    key->flags = flags;
    for (unsigned i = 0; i < 4; ++i)
        key->val[i] = val[i];
    key->point = {};
    return key;
}

// Puts the scene's events on the camera tracks and the action queue, with their times counted from
// now. Scene 1 restarts the clock and captures the view anew; other scenes go on from the current
// time.
void CCinematicScript::PlayScene(unsigned scene) {
    if (scene >= m_scenes.Count()) return;
    if (scene == 1) {
        m_time = 0;
        CaptureStart();
        m_flags |= CINE_FLAG_SCENE1;
    }
    // Pins the current camera as the first key of each track, so that an interpolating key in the
    // new scene moves on from what is on screen.
    if (scene != 0) {
        const uint32_t angle[4] = {FromFloat(m_cameraAngle.distance), FromFloat(m_cameraAngle.yaw),
                                   FromFloat(m_cameraAngle.pitch), 0};
        AddKey(&m_angleKeys, m_time, 23, 0, angle);
        const uint32_t fov[4] = {FromFloat(m_cameraFov)};
        AddKey(&m_fovKeys, m_time, 25, 0, fov);
        const uint32_t none[4] = {};
        // Marked as reached because its point is given here; UpdateLookAt would otherwise resolve
        // position token 0 and overwrite it.
        AddKey(&m_lookAtKeys, m_time, 30, CINE_KEY_REACHED, none)->point = m_lookAt;
    }
    const Scene& s = m_scenes[scene];
    for (unsigned i = s.first; i < s.first + s.count; ++i) {
        const CinematicScriptEvent& e = m_events[i];
        float time = m_time + e.time;
        // Cannot be null, since the parser stores no event whose code lacks a definition.
        switch (CiCommandGetStatement(e.code)->statementClass) {
        case CINE_CLASS_ANGLE_KEY: AddKey(&m_angleKeys, time, e.code, KeyFlags(e.val[3], true), e.val); break;
        case CINE_CLASS_FOV_KEY: AddKey(&m_fovKeys, time, e.code, KeyFlags(e.val[3], false), e.val); break;
        case CINE_CLASS_LOOK_AT_KEY: {
            uint32_t flags = KeyFlags(e.val[3], false);
            if (e.code == 29) flags |= CINE_KEY_TOKEN;
            // Replaces the flags instead of adding to them. Both together make UpdateLookAt
            // resolve the key again whenever it runs, so the camera keeps to the character.
            if (e.code == 33) flags = CINE_KEY_TOKEN | CINE_KEY_FOLLOW;
            AddKey(&m_lookAtKeys, time, e.code, flags, e.val);
            break;
        }
        default: Schedule(time, e.code, e.group, e.val); break;
        }
    }
    // A track that is already playing keeps its key; Pass walks on to the new ones when they are
    // due.
    if (!m_eventAngle) m_eventAngle = m_angleKeys.Head();
    if (!m_eventFov) m_eventFov = m_fovKeys.Head();
    if (!m_eventLookAt) m_eventLookAt = m_lookAtKeys.Head();
}

// Moves the clock, then the camera tracks, then runs the due actions. A track is left alone until
// its current key's time has come.
void CCinematicScript::Advance(float seconds) {
    m_time += seconds;
    if (m_eventAngle && m_eventAngle->time <= m_time) UpdateAngle();
    if (m_eventFov && m_eventFov->time <= m_time) UpdateFov();
    if (m_eventLookAt && m_eventLookAt->time <= m_time) UpdateLookAt();
    while (Action* head = m_actions.Head()) {
        float time = head->Time();
        if (!(m_time >= time)) break;
        // Taken out before it runs, because a repeat adds actions to the same queue. The loop
        // reads the head afresh each time, so an added action that is already due still runs in
        // this call.
        m_actions.Remove(0);
        RunAction(time, *head);
        head->~Action();
        MemFree(head);
    }
}

void CCinematicScript::UpdateAngle() {
    // Pass may free the key that m_eventAngle pointed to, so both are set from its result.
    Key* current = m_eventAngle = Pass(&m_angleKeys, m_eventAngle, m_time);
    if (!(current->flags & CINE_KEY_REACHED)) {
        // Key 24 has no angle of its own: it is rewritten as a 23 that holds the starting angle,
        // and is then treated like other angle keys.
        if (current->code == 24) {
            current->code = 23;
            current->val[0] = FromFloat(m_startAngle.distance);
            current->val[1] = FromFloat(m_startAngle.yaw);
            current->val[2] = FromFloat(m_startAngle.pitch);
        }
        current->flags |= CINE_KEY_REACHED;
    }
    Key* next = m_angleKeys.Next(current);
    // The next key decides how to get there. Without interpolation the camera rests on the current
    // key until the next one is due.
    if (!next || !(next->flags & CINE_KEY_INTERPOLATE)) {
        m_cameraAngle = {AsFloat(current->val[0]), AsFloat(current->val[1]), AsFloat(current->val[2]), current->flags};
        return;
    }
    // Done once for a pair, on its first frame: resolving marks the next key as reached, which
    // keeps its yaw from being shifted again.
    if (!(next->flags & CINE_KEY_REACHED)) ResolveYaw(current, next);
    float f = Fraction(m_time, *current, *next);
    m_cameraAngle = {Lerp(AsFloat(current->val[0]), AsFloat(next->val[0]), f),
                     Lerp(AsFloat(current->val[1]), AsFloat(next->val[1]), f),
                     Lerp(AsFloat(current->val[2]), AsFloat(next->val[2]), f), next->flags};
}

// Prepares two keys so that a plain interpolation of the yaw turns the right way. From 170 to -170
// degrees with no direction given, the turn is -340, so it counts as increasing and the goal
// becomes 190: the camera turns 20 degrees through 180 instead of 340 back through 0.
void CCinematicScript::ResolveYaw(Key* current, Key* next) {
    for (Key* key : {current, next}) {
        if (key->code == 24) {
            key->code = 23;
            key->val[0] = FromFloat(m_startAngle.distance);
            key->val[1] = FromFloat(m_startAngle.yaw);
            key->val[2] = FromFloat(m_startAngle.pitch);
        }
        // The current key may still hold a yaw beyond pi from when it was the goal, so both start
        // again from the reduced range.
        key->val[1] = FromFloat(ReduceAngle(AsFloat(key->val[1])));
        key->flags |= CINE_KEY_REACHED;
    }
    float from = AsFloat(current->val[1]), to = AsFloat(next->val[1]);
    // Without a direction in the script the shorter way is taken; a half turn from 0 to 180
    // degrees counts as increasing.
    if (!(next->flags & (CINE_KEY_INCREASE | CINE_KEY_DECREASE))) {
        float turn = to - from;
        next->flags |= (turn >= 0 && turn <= kPi) || turn < -kPi ? CINE_KEY_INCREASE : CINE_KEY_DECREASE;
    }
    if ((next->flags & CINE_KEY_INCREASE) && to < from)
        to += kTwoPi;
    else if (!(next->flags & CINE_KEY_INCREASE) && to > from)
        to -= kTwoPi;
    // May lie outside -pi to pi on purpose; the sine and cosine in CameraPosition do not mind.
    next->val[1] = FromFloat(to);
}

// Works like UpdateAngle with one value and no direction: key 26 becomes a 25 that holds the
// starting field of view.
void CCinematicScript::UpdateFov() {
    Key* current = m_eventFov = Pass(&m_fovKeys, m_eventFov, m_time);
    if (!(current->flags & CINE_KEY_REACHED)) {
        if (current->code == 26) {
            current->code = 25;
            current->val[0] = FromFloat(m_startFov);
        }
        current->flags |= CINE_KEY_REACHED;
    }
    Key* next = m_fovKeys.Next(current);
    float fov = AsFloat(current->val[0]);
    if (next && (next->flags & CINE_KEY_INTERPOLATE)) {
        // Rewritten before it is reached, because the interpolation already needs its number.
        if (next->code == 26) {
            next->code = 25;
            next->val[0] = FromFloat(m_startFov);
        }
        fov = Lerp(fov, AsFloat(next->val[0]), Fraction(m_time, *current, *next));
    }
    // Zero and infinity lie outside the script format: the camera keeps its last field of view.
    if (fov == 0 || !std::isfinite(fov)) return LogCameraOnce("field of view");
    // Below 30 or above 180 degrees the default is used. GetCamera checks again with a lower limit
    // of 135 degrees at the top, so 150 is kept here but the default is handed out.
    m_cameraFov = fov < kFovMin || fov > kPi ? CINE_DEFAULT_FOV : fov;
}

// Works out the point to look at. A key that follows a character is resolved on each call while it
// is current; other keys are resolved when first met and then hold their point.
void CCinematicScript::UpdateLookAt() {
    Key* current = Pass(&m_lookAtKeys, m_eventLookAt, m_time);
    if (!(current->flags & CINE_KEY_REACHED) ||
        (current->flags & (CINE_KEY_TOKEN | CINE_KEY_FOLLOW)) == (CINE_KEY_TOKEN | CINE_KEY_FOLLOW))
        ResolveLookAt(current);
    m_eventLookAt = current;
    Key* next = m_lookAtKeys.Next(current);
    // A next key aimed at a character is resolved again on each call, so the camera glides towards
    // where the character is now. Once such a 29 becomes current it keeps the last point found.
    if (next && (!(next->flags & CINE_KEY_REACHED) || (next->flags & CINE_KEY_TOKEN))) ResolveLookAt(next);
    bool moves = next && (next->flags & CINE_KEY_INTERPOLATE);
    m_flags = moves ? m_flags | CINE_FLAG_LOOK_AT_MOVES : m_flags & ~CINE_FLAG_LOOK_AT_MOVES;
    // Following wins over moving: the target stays on the character until the next key is due,
    // even if that key interpolates.
    if (!moves || (current->flags & CINE_KEY_FOLLOW)) {
        m_lookAt = current->point;
        return;
    }
    float f = Fraction(m_time, *current, *next);
    m_lookAt = {Lerp(current->point.x, next->point.x, f), Lerp(current->point.y, next->point.y, f),
                Lerp(current->point.z, next->point.z, f)};
}

// A token that cannot be resolved leaves the point as it was; keys resolved every frame log it only once.
void CCinematicScript::ResolveLookAt(Key* key) {
    bool first = !(key->flags & CINE_KEY_REACHED);
    key->flags |= CINE_KEY_REACHED;
    auto log = [&](const char* format, uint32_t token) {
        if (first) LogMsgA(LOG_TYPE_ERROR, format, (int)token);
    };
    switch (key->code) {
    case 29:
    case 33: {
        const CharToken* token = FindChar(key->val[0]);
        if (!token) return log("Character token %d unavailable for resolution", key->val[0]);
        // The agent may be gone while its token is still bound; the key then keeps its earlier
        // point.
        if (!AvValidate(token->agent)) return;
        AvGetPosition(&key->point, token->agent);
        // Aims at a point three quarters of the agent's height off its position: a height of 80
        // takes 60 from z.
        key->point.z -= 0.75f * AvGetHeight(token->agent);
        return;
    }
    case 30:
    case 31: {
        const PosToken* position = FindPos(key->val[0]);
        if (!position) return log("Position token %d unavailable for resolution", key->val[0]);
        Vec3 point = position->point;
        // Key 31 takes the height of a second token's character off the position's z, so both
        // tokens must resolve before the point changes.
        if (key->code == 31) {
            const CharToken* token = FindChar(key->val[2]);
            if (!token) return log("Relative token %d unavailable for resolution", key->val[2]);
            if (!AvValidate(token->agent)) return;
            point.z -= AvGetHeight(token->agent);
        }
        key->point = point;
        return;
    }
    case 32: key->point = m_startLookAt; return;
    default: ASSERT_SWITCH(key->code);
    }
}

// One flag serves both callers, so after a report about the field of view, one about the distance
// is not logged for this script.
void CCinematicScript::LogCameraOnce(const char* what) {
    if (m_flags & CINE_FLAG_CAMERA_LOGGED) return;
    m_flags |= CINE_FLAG_CAMERA_LOGGED;
    LogMsgA(LOG_TYPE_ERROR,
            "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
            (int)MissionCliGetMissionId(), (double)m_time, (double)m_lookAt.x, (double)m_lookAt.y, (double)m_lookAt.z,
            (double)m_cameraAngle.yaw, (double)m_cameraAngle.pitch, (int)m_cameraAngle.flags, (double)m_startLookAt.x,
            (double)m_startLookAt.y, (double)m_startLookAt.z, m_flags);
    LogMsgA(LOG_TYPE_ERROR, "Cinematic Camera: %s outside the script format, the last camera kept", what);
}

// Adds its bit to *flags without clearing them, so the caller sets the start value.
void CCinematicScript::GetCamera(Vec3* position, Vec3* target, float* fov, uint32_t* flags) {
    if (m_flags & CINE_FLAG_LOOK_AT_MOVES) *flags |= CINEMATIC_UPDATE_LOOK_AT_MOVES;
    const CinematicCameraAngle& a = m_cameraAngle;
    // Without a usable distance there is no camera position to work out, so the last good frame is
    // handed out whole, keeping position, target and field of view matched.
    if (a.distance == 0 || !std::isfinite(a.distance)) {
        LogCameraOnce("distance");
        *position = m_lastPosition;
        *target = m_lastTarget;
        *fov = m_lastFov;
        return;
    }
    *target = m_lookAt;
    *position = CameraPosition(a, m_lookAt, m_heightOffset);
    *fov = m_cameraFov < kFovMin || m_cameraFov > 3 * kPi / 4 ? CINE_DEFAULT_FOV : m_cameraFov;
    m_lastPosition = *position;
    m_lastTarget = *target;
    m_lastFov = *fov;
}

// Drops the remaining keys and actions and returns the camera to the starting view. With the
// ending flag set and the queue empty, the next CinematicCliUpdate stops the script, whose
// destructor then ends the sounds.
void CCinematicScript::SkipToEnd() {
    m_flags |= CINE_FLAG_ENDING;
    FreeLists();
    m_cameraAngle = m_startAngle;
    m_lookAt = m_startLookAt;
    m_cameraFov = m_startFov;
}

// Binds a token to an agent and its name, replacing an earlier binding. The name is copied into
// the pool and kept as an index, because growing the pool can move the texts.
void CCinematicScript::BindCharacter(uint32_t token, AgentId agent, const char16_t* name) {
    uint32_t index = m_pool.Count();
    m_pool.SetCount(index + StrLen(name) + 1);
    MemCopy(m_pool.Ptr() + index, name, (StrLen(name) + 1) * sizeof(char16_t));
    for (unsigned i = 0; i < m_charTokens.Count(); ++i) {
        if (m_charTokens[i].token == token) m_charTokens.DeleteOrdered(i);
    }
    m_charTokens.Add({token, agent, index});
}

// The pointer leads into the array, so it must not be kept across a BindCharacter call, which
// removes and adds entries.
const CharToken* CCinematicScript::FindChar(uint32_t token) const {
    for (unsigned i = 0; i < m_charTokens.Count(); ++i) {
        if (m_charTokens[i].token == token) return &m_charTokens[i];
    }
    return nullptr;
}

// Null for a token that the script did not define; callers then play without a position or keep
// the old look-at point.
const PosToken* CCinematicScript::FindPos(uint32_t token) const {
    for (unsigned i = 0; i < m_posTokens.Count(); ++i) {
        if (m_posTokens[i].token == token) return &m_posTokens[i];
    }
    return nullptr;
}
