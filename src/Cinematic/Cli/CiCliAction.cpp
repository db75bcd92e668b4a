// The timed actions of a cinematic script: fades, texts, sounds, agents' animations and repeats.
#include <initializer_list>
#include <new>
#include <numbers>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"
#include "Cinematic/CiCommand.h"
#include "Cinematic/Cli/CinematicCliForTest.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"

using namespace ICinematic;

namespace {

constexpr TextStringId TEXT_CINEMATIC_LINE = 754;
// Milliseconds, the unit statement 34 produces for the same message field with v[1] * 1000.
constexpr unsigned kTextMs = 10000;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kBlackKind = 7;

struct ColorEntry {
    uint8_t red, green, blue, alpha, kind;
};
// Indexed by a byte from the script, so users must check it against the array's size first. Entry
// 0 packs to the same colour and kind as kBlack and kBlackKind.
constexpr ColorEntry kColors[] = {
    {0, 0, 0, 255, 7},   {0, 24, 3, 140, 7},  {0, 0, 0, 85, 7},     {40, 140, 255, 35, 4},   {0, 5, 30, 70, 7},
    {255, 85, 0, 20, 4}, {240, 0, 80, 90, 4}, {94, 38, 18, 255, 7}, {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
static_assert(arrsize(kColors) == 10);

// Packs to 0xAARRGGBB: {0, 24, 3, 140} gives 0x8C001803. The casts come before the shifts because
// a byte promotes to signed int, which an alpha of 128 or more shifted by 24 would overflow.
uint32_t Argb(const ColorEntry& c) {
    return (uint32_t)c.alpha << 24 | (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

// The sound type of each script sound category.
constexpr unsigned kCategoryTypes[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// Codes that a repeated group runs again.
bool IsRepeatable(uint32_t code) {
    // Statement 90 is left out because RepeatGroup schedules it separately with a lowered count.
    // Codes that yield false here, such as the sounds 13 to 19, are skipped when a group repeats.
    switch (code) {
    case 1:
    case 10:
    case 11:
    case 12:
    case 34:
    case 40:
    case 41:
    case 50:
    case 51:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 76:
    case 89: return true;
    default: return false;
    }
}

#ifdef VANDREL_TEST_HOOKS
CinematicSoundHook s_soundHook;
#endif

// A null position plays the sound without a place in the world.
HSound Play(const char16_t* path, uint32_t flags, const float* position) {
#ifdef VANDREL_TEST_HOOKS
    if (s_soundHook) s_soundHook(path, flags, position);
#endif
    return position ? SndPlay3d(path, flags, position, 0) : SndPlay(path, flags);
}

// A speaker's name and line are coded texts; one that is not is passed as plain text, which must be one.
bool TextParamType(const char16_t* text, unsigned codedType, unsigned* type) {
    // The plain type lies three below the coded one: 10 becomes 7 for a name, 11 becomes 8 for a
    // line. On false *type stays unset, so the caller must not use it.
    if (TextValidateCoded(text))
        *type = codedType;
    else if (TextIsLiteral(text))
        *type = codedType - 3;
    else
        return false;
    return true;
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
void CinematicSetSoundHookForTest(CinematicSoundHook hook) {
    s_soundHook = hook;
}
#endif

// Runs on the sound event that the script's constructor registers, and shows the line that
// statement 41 put aside. The text is not cleared here, so a further event sends it again until
// DestroyScript frees it.
void CinematicScriptSoundEvent(void*) {
    TArray<CodedString>& followUp = CinematicCliContextGet()->followUp;
    if (!followUp.Count()) return;
    const CinematicTextMsg msg = {followUp.Ptr(), kTextMs};
    FrameBroadcastMsg(UI_MSG_CINEMATIC_TEXT, &msg, nullptr);
}

// The interface decodes a statement's texts as coded texts: one that is none (a damaged script) is refused.
bool CCinematicScript::CodedTexts(uint32_t code, std::initializer_list<const char16_t*> texts) {
    // An empty text passes. The first bad text refuses the whole statement, so the caller
    // broadcasts none of its texts.
    for (const char16_t* text : texts) {
        if (!text[0] || TextValidateCoded(text)) continue;
        if (FirstLog(CINE_LOG_CODED_TEXT))
            LogMsgA(LOG_TYPE_ERROR, "Cinematic: a text of statement %u is no coded text; refused", code);
        return false;
    }
    return true;
}

// The kind is a bit in m_logged, set on the first call. Because the mask belongs to the script, a
// new script reports the same kind of problem once more.
bool CCinematicScript::FirstLog(uint32_t kind) {
    bool first = !(m_logged & kind);
    m_logged |= kind;
    return first;
}

// Gives 0 both for an unbound token and for a bound agent that no longer validates; callers that
// must tell the two apart call FindChar themselves.
AgentId CCinematicScript::ValidAgent(uint32_t token) const {
    const CharToken* bound = FindChar(token);
    return bound && AvValidate(bound->agent) ? bound->agent : 0;
}

// Queues an action for Advance to run. The priority pairs the due time with a rising serial
// number, which tells actions of equal time apart by the order they were scheduled in.
void CCinematicScript::Schedule(float time, uint32_t code, uint32_t group, const uint32_t val[3]) {
    // The counter is not lowered when an action runs, so the cap covers what a script schedules
    // over its life, repeats included, and not just what is pending.
    if (m_scheduled >= CINE_SCHEDULED_MAX) {
        // The first call past the cap finds the counter equal to it and moves it on, so the
        // message is not repeated for the actions dropped after it.
        if (m_scheduled++ == CINE_SCHEDULED_MAX)
            LogMsgA(LOG_TYPE_ERROR, "Cinematic: more than %u timed actions, the rest dropped", CINE_SCHEDULED_MAX);
        return;
    }
    // Placement new on raw memory: whoever takes the action out of the queue must call its
    // destructor and then MemFree, as Advance and FreeLists do.
    Action* action = new (ALLOC(sizeof(Action))) Action();
    action->link.m_priority = {time, m_scheduled++};
    action->code = code;
    action->group = group;
    // Three values are enough, because no timed statement fills val[3]; that slot holds the
    // interpolation byte of keys and the last coordinate of position tokens.
    for (unsigned i = 0; i < 3; ++i)
        action->val[i] = val[i];
    m_actions.Add(action);
}

// Schedules the group's events once more, counted from the due time of statement 90 and not from
// the clock, so long frames do not make repeats drift. With a count of 3 at second 2 of a scene
// begun at 0, statement 90 runs at 2, 4 and 6 and queues the group each time; at 8 its count is 0
// and it ends.
void CCinematicScript::RepeatGroup(float time, const Action& action) {
    // Ends the chain; without this test the count below would wrap from 0 to 4294967295.
    if (!action.val[0]) return;
    for (unsigned i = 0; i < m_events.Count(); ++i) {
        const CinematicScriptEvent& e = m_events[i];
        // The search spans the events of the whole script, not of one scene. In a script without
        // group bytes each event has group 0, so they all match.
        if (e.group != action.group) continue;
        if (IsRepeatable(e.code)) {
            Schedule(time + e.time, e.code, e.group, e.val);
        } else if (e.code == 90) {
            const uint32_t count[3] = {action.val[0] - 1, 0, 0};
            Schedule(time + e.time, e.code, e.group, count);
        }
    }
}

// Returns null when nothing plays. A sound that does play goes into m_sounds, and the destructor
// fades it out and closes the handle, so callers must not close it. CINE_NONE stands for a token
// that the statement does not carry.
HSound CCinematicScript::PlaySound(uint32_t flags, uint32_t file, uint32_t volume, uint32_t charToken,
                                   uint32_t posToken) {
    if (!file) return nullptr;
    if (file > FILE_ID_MAX) {
        if (FirstLog(CINE_LOG_SOUND_FILE)) LogMsgA(LOG_TYPE_ERROR, "Cinematic: sound file %u refused", file);
        return nullptr;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    flags |= SND_FLAG_PRIORITY;
    HSound sound;
    // A position token that was not defined still lets the sound play, just without a position.
    if (charToken == CINE_NONE) {
        const PosToken* position = posToken == CINE_NONE ? nullptr : FindPos(posToken);
        sound = Play(path, flags, position ? &position->point.x : nullptr);
    } else {
        // An unbound character token drops the sound, whereas a bound character whose agent is no
        // longer valid still gets it, without a position.
        if (!FindChar(charToken)) return nullptr;
        // Statement 19 passes 4, which has neither low bit set, and so gets this flag; statement
        // 15 passes 1 and does not.
        if (!(flags & 3)) flags |= SND_FLAG_LEVEL;
        AvPoint point;
        AgentId agent = ValidAgent(charToken);
        if (agent) AvGetPosition(&point, agent);
        sound = Play(path, flags, agent ? &point.x : nullptr);
    }
    if (!sound) return nullptr;
    // The volume is a percentage: 50 becomes 0.5, while 100 or more leaves the sound as it
    // started.
    if (volume < 100) SndSetSoundVolume(sound, (float)volume / 100);
    m_sounds.Add(sound);
    return sound;
}

void CCinematicScript::RestoreSound() {
    // Statement 13 sets this flag. Without it the types are left alone; with it they return to the
    // volumes that Start saved.
    if (!(m_flags & CINE_FLAG_VOLUME_CHANGED)) return;
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
        SndSetVolume(type, m_savedVolumes[type]);
        SndSetTypeScale(type, 1, 0);
    }
}

// Runs one due action. The order of the values follows the statement's fields in CiCommand.cpp,
// and a string value is an index into m_pool, turned into a pointer only here because the pool can
// grow when a character is bound. The time is the action's due time, which RepeatGroup needs.
void CCinematicScript::RunAction(float time, const Action& action) {
    const uint32_t* v = action.val;
    auto seconds = [](uint32_t ms) { return (float)ms / 1000; };
    auto broadcast = [](unsigned code, const auto& payload) { FrameBroadcastMsg(code, &payload, nullptr); };
    // Actions on a character do nothing for an unbound token.
    const CharToken* bound = FindChar(v[0]);
    switch (action.code) {
    // Nothing happens when it falls due, but until then it waits in the action queue like the
    // others.
    case 1: return;
    case 10: return broadcast(UI_MSG_CINEMATIC_FADE, seconds(v[0]));
    case 11: return broadcast(UI_MSG_CINEMATIC_COLOR_FADE, CinematicColorFadeMsg{seconds(v[0]), kBlack, kBlackKind});
    case 12: {
        CinematicColorFadeMsg msg = {seconds(v[0]), kBlack, kBlackKind};
        // A colour index outside the table keeps the black set above.
        if (v[1] < arrsize(kColors)) msg = {msg.seconds, Argb(kColors[v[1]]), kColors[v[1]].kind};
        return broadcast(UI_MSG_CINEMATIC_COLOR_FADE, msg);
    }
    case 13: {
        // Guards the index into kCategoryTypes.
        if (v[0] >= CINE_SOUND_CATEGORIES) {
            if (FirstLog(CINE_LOG_CATEGORY)) LogMsgA(LOG_TYPE_ERROR, "Cinematic: sound category %u refused", v[0]);
            return;
        }
        float volume = (float)(v[1] < 100 ? v[1] : 100) / 100;
        SndSetTypeScale(kCategoryTypes[v[0]], volume, v[2]);
        m_flags |= CINE_FLAG_VOLUME_CHANGED;
        return;
    }
    // Statements 15, 17 and 19 carry a token first, which moves the file and volume to v[1] and
    // v[2]; 14, 16 and 18 have them in v[0] and v[1].
    case 14: PlaySound(1, v[0], v[1], CINE_NONE, CINE_NONE); return;
    case 15: PlaySound(1, v[1], v[2], v[0], CINE_NONE); return;
    case 16: PlaySound(3, v[0], v[1], CINE_NONE, CINE_NONE); return;
    case 17: PlaySound(1, v[1], v[2], CINE_NONE, v[0]); return;
    case 18: PlaySound(4, v[0], v[1], CINE_NONE, CINE_NONE); return;
    case 19: {
        HSound sound = PlaySound(4, v[1], v[2], v[0], CINE_NONE);
        AgentId agent = ValidAgent(v[0]);
        if (!sound || !agent) return;
        AvAttachSound(agent, sound);
        unsigned i = 0;
        // Lists an agent once however many sounds it gets, so the destructor detaches its sounds
        // once.
        while (i < m_soundAgents.Count() && m_soundAgents[i] != agent)
            ++i;
        if (i == m_soundAgents.Count()) m_soundAgents.Add(agent);
        return;
    }
    case 20:
        if (MapIsCreated()) MapEnvFade(v[0], v[1], seconds(v[2]));
        return;
    case 21: {
        const float msg[2] = {(float)v[0] * 0.32f, seconds(v[1])};
        return broadcast(UI_MSG_CAMERA_PARAMS, msg);
    }
    case 22: {
        const float msg[3] = {(float)v[0], (float)v[1] / 100, seconds(v[2])};
        return broadcast(UI_MSG_CAMERA_PARAMS_RESET, msg);
    }
    case 27: {
        if (!bound) return;
        if (!AvValidate(bound->agent)) {
            if (FirstLog(CINE_LOG_INVALID_AGENT))
                LogMsgA(LOG_TYPE_ERROR, "Character token %d invalid agent", (int)v[0]);
            return;
        }
        // GetCamera takes this off the camera's z, but not the target's, until statement 28 clears
        // it: an agent of height 100 gives 20.
        m_heightOffset = AvGetHeight(bound->agent) - 80;
        return;
    }
    case 28: m_heightOffset = 0; return;
    case 34:
        if (!CodedTexts(action.code, {m_pool.Ptr() + v[0]})) return;
        return broadcast(UI_MSG_CINEMATIC_TEXT, CinematicTextMsg{m_pool.Ptr() + v[0], v[1] * 1000});
    case 37:
        if (bound) AvCharSetFade(bound->agent, (float)v[1] / 100, v[2]);
        return;
    case 40:
    case 41: {
        if (!bound) return;
        const char16_t* name = m_pool.Ptr() + bound->name;
        const char16_t* line = m_pool.Ptr() + v[1];
        // Statement 40 has no follow-up, so its line stands in and the third check below adds
        // nothing.
        const char16_t* followUp = action.code == 41 ? m_pool.Ptr() + v[2] : line;
        unsigned nameType, lineType, followUpType;
        // The texts are checked before anything is sent, so a bad follow-up also holds back the
        // line itself.
        if (!TextParamType(name, 10, &nameType) || !TextParamType(line, 11, &lineType) ||
            !TextParamType(followUp, 11, &followUpType)) {
            if (FirstLog(CINE_LOG_SPEAKER_LINE))
                LogMsgA(LOG_TYPE_ERROR, "Cinematic: speaker line of token %u refused", v[0]);
            return;
        }
        const CodedString* text = TextEncode(TEXT_CINEMATIC_LINE, nameType, name, lineType, line, 0u);
        broadcast(UI_MSG_CINEMATIC_TEXT, CinematicTextMsg{text, kTextMs});
        // Only put aside here; CinematicScriptSoundEvent broadcasts it when the sound reaches its
        // event.
        if (action.code == 41)
            TextEncodeTo(&CinematicCliContextGet()->followUp, TEXT_CINEMATIC_LINE, nameType, name, followUpType,
                         followUp, 0u);
        return;
    }
    case 44:
        if (bound) AvCharShowWeapons(bound->agent, v[1] != 0);
        return;
    case 50:
    case 51:
    case 52:
    case 53:
        // The odd codes 51 and 53 pass 1 as the third argument. Statements 50 and 51 carry no
        // third value, so 0 is passed for them.
        if (bound) AvCharPlayNamedSequence(bound->agent, v[1], action.code & 1, action.code >= 52 ? v[2] : 0);
        return;
    case 54:
        if (bound) AvCharEndNamedSequence(bound->agent);
        return;
    case 55:
    case 58:
        if (bound) AvCharPlayLayerSequence(bound->agent, v[1], action.code == 55);
        return;
    case 56:
        if (bound) AvCharStopLayerSequence(bound->agent, v[1]);
        return;
    case 57:
        if (bound) AvCharSetLayerSequencePosition(bound->agent, v[1], (float)v[2] / 100);
        return;
    case 76:
        if (!CodedTexts(action.code, {m_pool.Ptr() + v[0], m_pool.Ptr() + v[1]})) return;
        return broadcast(UI_MSG_CINEMATIC_SPEECH, CinematicSpeechMsg{m_pool.Ptr() + v[0], m_pool.Ptr() + v[1], v[2]});
    case 82: return PostProcFadeIn(seconds(v[0]));
    case 83: return PostProcSetAmount((float)v[0] / 100);
    case 84: return PostProcSetMotionBlur((float)v[0] / 100, (float)v[1] / 100);
    case 85: return PostProcFadeOut(seconds(v[0]));
    case 86: {
        // The mask drops the alpha byte: entry 5 becomes 0xFF5500. An index outside the table
        // gives black.
        uint32_t color = v[2] < arrsize(kColors) ? Argb(kColors[v[2]]) & 0xFFFFFF : 0;
        return PostProcSetTint((float)v[0] / 100, &color, (float)v[1] / 100);
    }
    case 89: return MapEnableTerrainTasks(v[0] != 0);
    case 90: return RepeatGroup(time, action);
    // The codes defined with Timed in CiCommand.cpp each have a case above, so a new timed
    // statement needs one here too.
    default: ASSERT_SWITCH(action.code);
    }
}
