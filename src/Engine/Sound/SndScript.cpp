/*
 * Loads sound scripts and runs them as bytecode on a small stack machine that plays sounds and
 * music. ScriptCodeCreate builds a CScriptCode that many contexts can share, while a
 * CScriptContext holds one run's own position, stack, variables and started sounds. ScriptsRun
 * takes due sounds off the wake queue and calls SndScriptRun, which lets go of ended sounds and
 * has CRun execute instructions until one asks for a wait. The returned milliseconds set the next
 * wake time, and 0 destroys the sound. Opcodes for volume, pan or envelopes just gather settings
 * in the context's info, which the next play uses.
 */
#include <algorithm>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr uint32_t SND_SCRIPT_CODE_KEY = HandleKey("scod");
constexpr uint32_t SND_SCRIPT_CONTEXT_KEY = HandleKey("sctx");
constexpr uint32_t SND_SCRIPT_CHUNK_NAMES = 1;
constexpr uint32_t SND_SCRIPT_CHUNK_CODE = 2;
constexpr unsigned SND_SCRIPT_STACK = 32;
constexpr unsigned SND_SCRIPT_VARIABLES = 32;
constexpr unsigned SND_SCRIPT_MAX_STEPS = 500;   // a run without a wait ends the script here
constexpr unsigned SND_SCRIPT_RECHECK_MS = 100;  // a finished script whose sounds still play
constexpr unsigned SND_SCRIPT_CHILDREN_MS = 500; // waiting for its sounds and music to end
// Five minutes. The lower clamp is 1, because a wait of 0 would read as no wait at all.
constexpr int SND_SCRIPT_MAX_WAIT_MS = 300000;
constexpr unsigned SND_SCRIPT_SOUNDS_GROWTH = 64;
constexpr unsigned SND_SCRIPT_PARAM_SLOTS = 16;
constexpr float SND_SCRIPT_DISTANCE_UNIT = 12.0f;
constexpr int SND_SCRIPT_SCALE = 100; // scaled operands are hundredths
// What a script's sounds take of the flags of the sound that runs it; they are of type 1 unless it says otherwise.
constexpr uint32_t SND_SCRIPT_INHERITED_FLAGS =
    SND_FLAG_NO_HANDLE_MARK | SND_FLAG_LEVEL | SND_FLAG_MUSIC_KEEP | SND_FLAG_PRIORITY;
constexpr uint32_t SND_SCRIPT_TYPE = 1;
// Doubles as the number of real modes, 0 to 2, so it sizes kModeFlags and bounds the operand of
// OP_3D_MODE.
constexpr unsigned SND_SCRIPT_MODE_UNKNOWN = 3; // until a first play learns it from the category
constexpr uint32_t kModeFlags[SND_SCRIPT_MODE_UNKNOWN] = {0, SND_FLAG_3D | SND_FLAG_DISTANCE,
                                                          SND_FLAG_3D | SND_FLAG_MOVABLE | SND_FLAG_DISTANCE};
constexpr unsigned SND_ADD_ON_SCRIPT_VALUES = 3; // the start record's last three

// The values are the opcode bytes of the script files and also index kLengths, so an opcode added
// here needs its length there.
enum : uint8_t {
    OP_PUSH_VARIABLE = 0,
    OP_STORE_VARIABLE = 1,
    OP_PUSH = 2,
    OP_DROP = 3,
    OP_ADD = 4,
    OP_SUBTRACT = 5,
    OP_LESS = 6,
    OP_JUMP_IF_ZERO = 7,
    OP_JUMP_IF_NOT_ZERO = 8,
    OP_JUMP = 9,
    OP_END = 10,
    OP_WAIT = 11,
    OP_RANDOM = 12,
    OP_PLAY = 13,
    OP_PAN = 14,
    OP_VOLUME = 15,
    OP_FREQUENCY = 16,
    OP_3D_MODE = 17,
    OP_POP = 18,
    OP_LOOP = 19,
    OP_VOLUME_KEY = 20,
    OP_PAN_KEY = 21,
    OP_FREQUENCY_KEY = 22,
    OP_VOLUME_HUNDREDTHS = 23,
    OP_CATEGORY = 24,
    OP_MUSIC_STATE = 25,
    OP_PLAY_MUSIC = 26,
    OP_WAIT_CHILDREN = 27,
    OP_EQUAL = 28,
    OP_ENVIRONMENT = 29,
    OP_MUSIC_PLAYING = 30,
    OP_STOP_MUSIC = 31,
    OP_SET_MUSIC_STATE = 32,
    OP_PRIORITY = 33,
    OP_MUSIC_STATE2 = 34,
    OP_MUSIC_STATE2_BIT = 35,
    OP_LEVEL = 36,
    OP_CALLBACK = 37,
    OP_MUSIC_FADE = 38,
    OP_RANDOM_OTHER = 39,
    OP_NOT_EQUAL = 40,
    OP_TYPE_FADE = 41,
    OP_ENVIRONMENT_FADE = 42,
    OP_DISTANCE = 43,
    OP_SET_PARAM = 44,
    OP_GET_PARAM = 45,
    OP_SET_GLOBAL = 46,
    OP_GET_GLOBAL = 47,
    OP_COUNT = 48,
};

// Bytes of each instruction, opcode included.
constexpr uint8_t kLengths[OP_COUNT] = {2, 2, 5, 1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Compiled once per script file and shared by every sound that runs it.
class CScriptCode final : public HandleObject {
public:
    TArray<uint8_t> bytecode;       // with an END behind the file's
    TArray<char16_t> text;          // the names, each ending in a zero
    TArray<unsigned> names;         // where each name starts in text
    char16_t folder[MAX_PATH] = {}; // of the script file; empty for an archive file id
};

class CScriptContext final : public HandleObject {
public:
    ~CScriptContext() override;

    CScriptCode* code = nullptr; // a reference of its own
    SndPlayInfo info = {};       // of the sounds it plays
    // Handles owned by this context: Prune closes the ended ones, CloseAll the rest.
    TArray<HSound> sounds;
    HMusic music = nullptr;
    // Raised by OP_ENVIRONMENT and cleared when ScriptTakeEnvironmentChanged reads it.
    bool environmentChanged = false;
    unsigned environment = 0;
    // What info.flags returns to after each OP_PLAY, so that flags set for one play don't reach
    // the next.
    uint32_t initialFlags = 0;
    unsigned mode3d = SND_SCRIPT_MODE_UNKNOWN;
    // Offset of the next instruction, kept between runs so that a script resumes behind its wait.
    int pc = 0; // -1 once stopped
    // Entries in use; the top is stack[depth - 1].
    unsigned depth = 0;
    int32_t stack[SND_SCRIPT_STACK] = {};
    int32_t variables[SND_SCRIPT_VARIABLES] = {};
    // Private to this context, unlike the table behind SndSetParam, though both take their records
    // from the same pool.
    THashTableDeclare<KeyValue, &KeyValue::link> params;
};

CScriptCode* GetCode(HSndScriptCode handle) {
    CScriptCode* code = (CScriptCode*)HandleGetObject(handle, SND_SCRIPT_CODE_KEY);
    ASSERT(code);
    return code;
}

CScriptContext* GetContext(HSndScriptContext handle) {
    CScriptContext* context = (CScriptContext*)HandleGetObject(handle, SND_SCRIPT_CONTEXT_KEY);
    ASSERT(context);
    return context;
}

// Clearing the pointer matters as much as closing the handle: OP_WAIT_CHILDREN and SndScriptRun
// take a non-null music as a track still held.
void CloseMusic(CScriptContext* context) {
    HandleCloseSafe(context->music);
    context->music = nullptr;
}

void CloseAll(CScriptContext* context) {
    for (unsigned i = 0; i < context->sounds.Count(); ++i)
        HandleClose(context->sounds[i]);
    context->sounds.Trunc(0);
    CloseMusic(context);
}

// The parameter records go back to the shared pool, so contexts have to be gone before that pool
// is released. Each record leaves the table before its destructor runs, because the table's link
// lives inside the record.
CScriptContext::~CScriptContext() {
    CloseAll(this);
    while (KeyValue* record = params.Head()) {
        params.Remove(record);
        record->~KeyValue();
        s_snd.keyValuePool.Free(record);
    }
    params.Destroy();
    code->Release();
}

// What it started and has ended is let go; a finished music track too.
void Prune(CScriptContext* context) {
    TArray<HSound>& sounds = context->sounds;
    // After a deletion i stays put, since DeleteUnordered may move another handle into that slot
    // and it needs the same check. With three sounds and the first one ended, index 0 is looked at
    // twice.
    for (unsigned i = 0; i < sounds.Count();) {
        if (SndIsActive(sounds[i])) {
            ++i;
            continue;
        }
        HandleClose(sounds[i]);
        sounds.DeleteUnordered(i);
    }
    if (context->music && !SndIsMusicPlaying(context->music)) CloseMusic(context);
}

// Adds the key or overwrites its value, so a key has one record per context. OP_SET_PARAM and
// ScriptSetParam both come through here.
void SetParam(CScriptContext* context, uint32_t key, uint32_t value) {
    auto& params = context->params;
    KeyValue* record = params.Find(key);
    if (!record) {
        if (!params.SlotCount()) params.SetSlotCount(SND_SCRIPT_PARAM_SLOTS);
        record = new (s_snd.keyValuePool.Alloc(sizeof(KeyValue), "KeyValue")) KeyValue{key, 0, {}};
        params.Add(record, HashDword(&key));
    }
    record->value = value;
}

// min(a, b) to max(a, b), both included.
int64_t RandomBetween(int64_t a, int64_t b) {
    int64_t low = std::min(a, b);
    int64_t high = std::max(a, b);
    // The 64-bit operands keep the span from overflowing: from -2147483648 to 2147483647 it is
    // 4294967295, which still fits unsigned. Equal ends give a span of 0 and return that value.
    return low + s_snd.random.GetRange(0, (unsigned)(high - low));
}

// One run of a script: at most SND_SCRIPT_MAX_STEPS instructions. A fault of the script (an empty stack, a bad
// variable or name index, an operand out of range) lets the instruction finish with its fallback value and then
// ends the script.
class CRun {
public:
    // m_info refers to the context's own info, so a volume set before a wait is still there for a
    // play in a later run, although each run has a new CRun.
    explicit CRun(CScriptContext* context) : m_context(context), m_info(context->info) {}

    // ms until the next run, 0 once the script has ended.
    unsigned Execute() {
        const TArray<uint8_t>& bytecode = m_context->code->bytecode;
        for (unsigned step = 0; step < SND_SCRIPT_MAX_STEPS; ++step) {
            int pc = m_context->pc;
            // Jumps don't check their target; a pc outside the bytecode ends the script here.
            if (pc < 0 || (unsigned)pc >= bytecode.Count()) break;
            uint8_t op = bytecode[(unsigned)pc];
            // The whole instruction must lie inside the bytecode before Do reads its operand.
            // OP_PUSH takes 5 bytes, so at pc 10 it needs a count of at least 15.
            if (op >= OP_COUNT || (unsigned)pc + kLengths[op] > bytecode.Count()) break;
            // Moves on before Do runs, because jumps, OP_END and OP_WAIT_CHILDREN then overwrite
            // pc with their own value.
            m_context->pc = pc + kLengths[op];
            m_fault = false;
            unsigned wait = Do(op, bytecode.Ptr() + pc + 1, pc);
            // A fault stops the script but keeps a wait returned by the same instruction. OP_WAIT
            // on an empty stack pops 0, clamps it to 1 and returns 1 ms; the next run finds pc at
            // -1 and ends.
            if (m_fault) m_context->pc = -1;
            if (wait) return wait;
        }
        m_context->pc = -1;
        return 0;
    }

private:
    int32_t Pop() {
        if (!m_context->depth) {
            m_fault = true;
            return 0;
        }
        return m_context->stack[--m_context->depth];
    }
    void Push(int32_t value) {
        // A push onto a full stack is dropped without a fault and leaves the entries as they were.
        if (m_context->depth < SND_SCRIPT_STACK) m_context->stack[m_context->depth++] = value;
    }
    void Push(bool value) { Push((int32_t)value); }
    // The variable's index; a bad one is a fault and names variable 0.
    int32_t& Variable(uint8_t index) {
        if (index >= SND_SCRIPT_VARIABLES) {
            m_fault = true;
            index = 0;
        }
        return m_context->variables[index];
    }
    // Hundredths within low..high (in hundredths); outside is a fault and takes the nearest end.
    float PopScaled(int low, int high) {
        // For a range of 20 to 200, an operand of 150 gives 1.5, while 250 raises the fault and
        // gives 2.0.
        int32_t value = Pop();
        if (value < low || value > high) {
            m_fault = true;
            value = std::clamp(value, low, high);
        }
        return (float)value / SND_SCRIPT_SCALE;
    }
    // Hundredths of a decibel; outside -10000..0 is silence.
    static int ToVolume(int32_t value) { return value < SND_SILENCE || value > 0 ? SND_SILENCE : value; }
    // The old type bits are cleared first, as OR alone would mix two types into another value.
    void SetType(uint32_t type) { m_info.flags = (m_info.flags & ~SND_FLAG_TYPE) | type; }

    // The name's path (joined to the script's folder), or null with a fault when the index names none.
    const char16_t* Name(int32_t index, char16_t* path) {
        const CScriptCode* code = m_context->code;
        // The cast turns a negative index into a huge one, so a single comparison rejects both
        // ends.
        if ((uint32_t)index >= code->names.Count()) {
            m_fault = true;
            return nullptr;
        }
        const char16_t* name = code->text.Ptr() + code->names[(unsigned)index];
        // Without a folder the name is used as it stands and path stays unwritten. Otherwise the
        // result points into the caller's buffer and is valid only as long as that is.
        if (!code->folder[0]) return name;
        PathAddFilename(path, MAX_PATH, code->folder, name);
        return path;
    }

    void PlayMusic(const char16_t* name) {
        // The context has room for one track, so the old handle is closed before the new one takes
        // its place.
        CloseMusic(m_context);
        m_context->music = SndPlayMusic(name, m_info);
    }

    void Play(int32_t index) {
        char16_t path[MAX_PATH];
        const char16_t* name = Name(index, path);
        if ((m_info.flags & SND_FLAG_TYPE) == SND_TYPE_MUSIC) {
            m_info.flags |= SND_FLAG_MUSIC_FILE_ONLY;
            // Zeroes the three values so that those of an earlier OP_PLAY_MUSIC don't carry over
            // into this track.
            for (unsigned i = 0; i < SND_ADD_ON_SCRIPT_VALUES; ++i)
                AddOnSetStartValue(SND_ADD_ON_START_VALUES - SND_ADD_ON_SCRIPT_VALUES + i, 0);
            if (name) PlayMusic(name);
        } else {
            if (m_context->mode3d == SND_SCRIPT_MODE_UNKNOWN) {
                m_context->mode3d = (unsigned)CategoryFind(m_info.category)->mode3d;
                m_info.flags |= kModeFlags[m_context->mode3d];
            }
            if (name) {
                if (HSound sound = SoundPlay(name, m_info)) m_context->sounds.Add(sound);
            }
        }
        // The settings were for this one play, so flags and envelopes start afresh even when the
        // name was bad. Numbers such as volume and pan stay in info, but their flags are off until
        // an opcode sets them again.
        m_info.flags = m_context->initialFlags;
        EnvelopeClear(&m_info.volumeEnvelope);
        EnvelopeClear(&m_info.frequencyEnvelope);
        EnvelopeClear(&m_info.panEnvelope);
    }

    // (c, b, a) go to the add-on's start record; a name index outside the table is no fault here.
    void PlayMusicOp() {
        // The index is on top with the three values under it. All four are popped before the index
        // is checked, so a rejected one still leaves the stack balanced.
        int32_t index = Pop();
        int32_t values[SND_ADD_ON_SCRIPT_VALUES];
        for (int32_t& value : values)
            value = Pop();
        if ((uint32_t)index >= m_context->code->names.Count()) return;
        SetType(SND_TYPE_MUSIC);
        for (unsigned i = 0; i < SND_ADD_ON_SCRIPT_VALUES; ++i)
            AddOnSetStartValue(SND_ADD_ON_START_VALUES - SND_ADD_ON_SCRIPT_VALUES + i, (uint32_t)values[i]);
        char16_t path[MAX_PATH];
        PlayMusic(Name(index, path));
    }

    // A draw between a and b that is not x: a draw of x moves on by 1 or more and wraps past the top.
    int32_t RandomOther() {
        // The script pushes x, then a, then b, so they come off in reverse.
        int32_t b = Pop();
        int32_t a = Pop();
        int32_t x = Pop();
        int64_t low = std::min(a, b);
        int64_t high = std::max(a, b);
        int64_t r = RandomBetween(low, high);
        if (r == x) {
            // With a draw from 1 to 4 and x at 3, a step of 2 makes 5, one past the top, which
            // wraps to 1. The std::max keeps the step's range valid when the ends are equal or one
            // apart.
            r += RandomBetween(1, std::max<int64_t>(high - low - 1, 1));
            if (r > high) r = low + (r - high - 1);
        }
        return (int32_t)r;
    }

    // Returns the wait in ms, or 0 to go straight on to the next instruction. operand points just
    // behind the opcode; pc is the offset of the instruction itself, which OP_WAIT_CHILDREN needs
    // in order to repeat.
    unsigned Do(uint8_t op, const uint8_t* operand, int pc) {
        switch (op) {
        case OP_PUSH_VARIABLE: Push(Variable(operand[0])); break;
        // Copies the top without popping it, so the script drops the value itself when done. On an
        // empty stack it faults and stores 0.
        case OP_STORE_VARIABLE: {
            int32_t top = 0;
            if (m_context->depth)
                top = m_context->stack[m_context->depth - 1];
            else
                m_fault = true;
            Variable(operand[0]) = top;
            break;
        }
        case OP_PUSH: Push((int32_t)ReadLe32(operand)); break;
        // Unlike OP_POP, this does nothing on an empty stack and raises no fault.
        case OP_DROP:
            if (m_context->depth) --m_context->depth;
            break;
        case OP_ADD:
        case OP_SUBTRACT:
        case OP_LESS:
        case OP_EQUAL:
        case OP_NOT_EQUAL: {
            // The right operand is on top: pushing 7 and then 3 makes OP_SUBTRACT give 4 and
            // OP_LESS give 0.
            int32_t b = Pop();
            int32_t a = Pop();
            // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1
            // gives -2147483648.
            if (op == OP_ADD) Push((int32_t)((uint32_t)a + (uint32_t)b));
            if (op == OP_SUBTRACT) Push((int32_t)((uint32_t)a - (uint32_t)b));
            if (op == OP_LESS) Push(a < b);
            if (op == OP_EQUAL) Push(a == b);
            if (op == OP_NOT_EQUAL) Push(a != b);
            break;
        }
        // Jump targets are 16-bit offsets from the start of the bytecode, not distances from the
        // jump.
        case OP_JUMP_IF_ZERO:
            if (!Pop()) m_context->pc = ReadLe16(operand);
            break;
        case OP_JUMP_IF_NOT_ZERO:
            if (Pop()) m_context->pc = ReadLe16(operand);
            break;
        case OP_JUMP: m_context->pc = ReadLe16(operand); break;
        case OP_END: m_context->pc = -1; break;
        case OP_WAIT: return (unsigned)std::clamp(Pop(), 1, SND_SCRIPT_MAX_WAIT_MS);
        case OP_RANDOM: {
            int32_t b = Pop();
            Push((int32_t)RandomBetween(Pop(), b));
            break;
        }
        case OP_PLAY: Play(Pop()); break;
        case OP_PAN:
            m_info.pan = PopScaled(-SND_SCRIPT_SCALE, SND_SCRIPT_SCALE);
            m_info.flags |= SND_FLAG_PAN;
            break;
        // Takes a linear volume from 0 to 100 and converts it, while OP_VOLUME_HUNDREDTHS takes
        // hundredths of a decibel directly.
        case OP_VOLUME:
            m_info.volume = SndVolumeToHundredthsDb(PopScaled(0, SND_SCRIPT_SCALE));
            m_info.flags |= SND_FLAG_VOLUME;
            break;
        case OP_FREQUENCY:
            m_info.frequencyRatio = PopScaled(20, 200);
            m_info.flags |= SND_FLAG_FREQUENCY;
            break;
        case OP_3D_MODE: {
            uint32_t mode = (uint32_t)Pop();
            // Mode 0 adds no flags. Modes 1 and 2 are passed over once a pan is set, and a mode of
            // 3 or more is ignored without a fault.
            if (mode < SND_SCRIPT_MODE_UNKNOWN && (!mode || !(m_info.flags & SND_FLAG_PAN)))
                m_info.flags |= kModeFlags[mode];
            break;
        }
        case OP_POP: Pop(); break;
        case OP_LOOP: {
            int32_t duration = Pop();
            // A duration of 0 asks for looping, which is refused to scripts whose initial flags
            // carry SND_FLAG_NO_HANDLE_MARK. A negative duration changes nothing.
            if (!duration && !(m_context->initialFlags & SND_FLAG_NO_HANDLE_MARK)) m_info.flags |= SND_FLAG_LOOPING;
            if (duration > 0) {
                m_info.flags |= SND_FLAG_TIMED;
                m_info.durationMs = (unsigned)duration;
            }
            break;
        }
        case OP_VOLUME_KEY: {
            int32_t value = Pop();
            // A bad value faults, and ToVolume then makes it silence rather than the nearest end:
            // 5 becomes -10000, not 0.
            if (value < SND_SILENCE || value > 0) m_fault = true;
            unsigned ms = (unsigned)Pop();
            EnvelopeAddKey(&m_info.volumeEnvelope, (float)ToVolume(value), ms);
            m_info.flags |= SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_VOLUME;
            break;
        }
        case OP_PAN_KEY: {
            // Popped ahead of the call, because C++ leaves the order in which arguments are
            // evaluated open. The pan is on top, the time under it.
            float pan = PopScaled(-SND_SCRIPT_SCALE, SND_SCRIPT_SCALE);
            EnvelopeAddKey(&m_info.panEnvelope, pan, (unsigned)Pop());
            m_info.flags |= SND_FLAG_PAN_ENVELOPE | SND_FLAG_PAN;
            break;
        }
        case OP_FREQUENCY_KEY: {
            float ratio = PopScaled(20, 200);
            EnvelopeAddKey(&m_info.frequencyEnvelope, ratio, (unsigned)Pop());
            m_info.flags |= SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_FREQUENCY;
            break;
        }
        case OP_VOLUME_HUNDREDTHS:
            m_info.volume = ToVolume(Pop());
            m_info.flags |= SND_FLAG_VOLUME;
            break;
        case OP_CATEGORY: {
            uint32_t key = (uint32_t)Pop();
            m_info.category = key;
            m_info.flags |= SND_FLAG_CATEGORY;
            // The category also decides the type, so one of music type sends the next OP_PLAY down
            // its music branch.
            SetType((uint32_t)CategoryFind(key)->soundType);
            break;
        }
        case OP_MUSIC_STATE: Push((int32_t)SndGetMusicState()); break;
        case OP_PLAY_MUSIC: PlayMusicOp(); break;
        case OP_WAIT_CHILDREN:
            if (!m_context->sounds.Count() && !m_context->music) break;
            // Puts pc back on this instruction, so the question is asked again every 500 ms.
            // Prune, called ahead of Execute, is what empties sounds and music and so lets the
            // script pass.
            m_context->pc = pc;
            return SND_SCRIPT_CHILDREN_MS;
        case OP_ENVIRONMENT:
            m_context->environment = (unsigned)Pop();
            m_context->environmentChanged = true;
            break;
        case OP_MUSIC_PLAYING: Push(m_context->music && SndIsMusicPlaying(m_context->music)); break;
        case OP_STOP_MUSIC: SndMusicStopAll(); break;
        case OP_SET_MUSIC_STATE: SndSetMusicState((uint32_t)Pop(), 0); break;
        case OP_PRIORITY: Push((int32_t)(m_info.flags & SND_FLAG_PRIORITY)); break;
        case OP_MUSIC_STATE2: Push((int32_t)SndGetParam(SND_KEY_MUSIC_STATE2)); break;
        case OP_MUSIC_STATE2_BIT: {
            // The mask keeps the shift below 32, where it is defined: an operand of 35 picks bit
            // 3. What gets pushed is the bit's own value, 8 for bit 3, not 1.
            uint32_t bit = 1u << ((uint32_t)Pop() & 31);
            Push((int32_t)(SndGetParam(SND_KEY_MUSIC_STATE2) & bit));
            break;
        }
        case OP_LEVEL: m_info.flags |= SND_FLAG_LEVEL; break;
        case OP_CALLBACK: SndInvokeScriptCallback((uint32_t)Pop()); break;
        case OP_MUSIC_FADE: SndMusicFadeOut((unsigned)Pop()); break;
        case OP_RANDOM_OTHER: Push(RandomOther()); break;
        case OP_TYPE_FADE: {
            uint32_t type = (uint32_t)Pop();
            float scale = PopScaled(0, SND_SCRIPT_SCALE);
            unsigned ms = (unsigned)Pop();
            if (type >= SND_NUM_TYPES) m_fault = true;
            // All three operands are off the stack by now, and a fault in any of them leaves the
            // type's scale untouched.
            if (!m_fault) SndSetTypeScale(type, scale, ms);
            break;
        }
        case OP_ENVIRONMENT_FADE: {
            float level = PopScaled(0, SND_SCRIPT_SCALE);
            unsigned ms = (unsigned)Pop();
            if (!m_fault) FaderStart(&s_snd.env.reverb, level, ms);
            break;
        }
        // An operand of 10 becomes a distance of 120.
        case OP_DISTANCE: m_info.distance = (float)Pop() * SND_SCRIPT_DISTANCE_UNIT; break;
        case OP_SET_PARAM: {
            uint32_t key = (uint32_t)Pop();
            SetParam(m_context, key, (uint32_t)Pop());
            break;
        }
        case OP_GET_PARAM: {
            KeyValue* record = m_context->params.Find((uint32_t)Pop());
            Push(record ? (int32_t)record->value : 0);
            break;
        }
        case OP_SET_GLOBAL: {
            // Going through SndSetParam means that a script writing the music state or game mode
            // key updates the add-on's start record too.
            uint32_t key = (uint32_t)Pop();
            SndSetParam(key, (uint32_t)Pop());
            break;
        }
        case OP_GET_GLOBAL: Push((int32_t)SndGetParam((uint32_t)Pop())); break;
        default: ASSERT_SWITCH(op);
        }
        return 0;
    }

    CScriptContext* m_context;
    SndPlayInfo& m_info;
    bool m_fault = false;
};

} // namespace

// The name table is UTF-16 text of zero-ended names; the bytecode gets an END behind it. A missing chunk leaves
// its part empty, and empty bytecode ends every run at once.
HSndScriptCode ISnd::ScriptCodeCreate(const char16_t* name, const void* data, unsigned bytes) {
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!riff) return nullptr;
    CScriptCode* code = new (__FILE__, __LINE__) CScriptCode;
    unsigned chunkBytes;
    if (const uint8_t* names = (const uint8_t*)RiffLockChunk(riff, SND_SCRIPT_CHUNK_NAMES, &chunkBytes)) {
        unsigned chars = chunkBytes / sizeof(char16_t);
        // One zero more than the chunk holds, so StrLen stops even when the last name has no zero
        // of its own.
        code->text.SetCount(chars + 1);
        for (unsigned i = 0; i < chars; ++i)
            code->text[i] = ReadLe16(names + i * sizeof(char16_t));
        code->text[chars] = 0;
        RiffUnlockChunk(riff, SND_SCRIPT_CHUNK_NAMES);
        // Six units holding "ab", zero, "cd", zero give starts 0 and 3. An empty name still takes
        // an index, which keeps the later names at the indexes the bytecode uses.
        for (unsigned at = 0; at < chars; at += StrLen(code->text.Ptr() + at) + 1)
            code->names.Add(at);
    }
    if (const void* bytecode = RiffLockChunk(riff, SND_SCRIPT_CHUNK_CODE, &chunkBytes)) {
        code->bytecode.AddBytes(bytecode, chunkBytes);
        code->bytecode.Add(OP_END);
        RiffUnlockChunk(riff, SND_SCRIPT_CHUNK_CODE);
    }
    // Text and bytecode have been copied into the code's own arrays, so nothing in it depends on
    // the riff from here on.
    HandleClose(riff);
    if (!FileIdFromPath(name)) PathRemoveFilename(code->folder, MAX_PATH, name);
    return (HSndScriptCode)HandleCreate(code, "HSndScriptCode", SND_SCRIPT_CODE_KEY, nullptr, nullptr);
}

HSndScriptContext ISnd::ScriptContextCreate(HSndScriptCode code, const SndPlayInfo* info) {
    CScriptContext* context = new (__FILE__, __LINE__) CScriptContext;
    context->code = GetCode(code);
    // Keeps the code alive as long as this context, whose destructor releases it.
    context->code->AddRef();
    // Both start equal. Opcodes then change only info.flags, and Play restores it from
    // initialFlags.
    context->initialFlags = context->info.flags = (info->flags & SND_SCRIPT_INHERITED_FLAGS) | SND_SCRIPT_TYPE;
    std::copy(info->position, info->position + 3, context->info.position);
    context->info.distance = info->distance;
    context->sounds.SetGrowthStep(SND_SCRIPT_SOUNDS_GROWTH);
    return (HSndScriptContext)HandleCreate(context, "HSndScriptContext", SND_SCRIPT_CONTEXT_KEY, nullptr, nullptr);
}

unsigned SndScriptRun(HSndScriptContext handle) {
    CScriptContext* context = GetContext(handle);
    // Has to come before Execute, so that a script waiting for its sounds sees which of them have
    // ended.
    Prune(context);
    if (unsigned ms = CRun(context).Execute()) return ms;
    // A finished script that still holds sounds or music asks to be seen again in 100 ms. Its pc
    // is -1 by then, so later runs just prune until nothing is left and 0 is returned.
    return context->sounds.Count() || context->music ? SND_SCRIPT_RECHECK_MS : 0;
}

void SndScriptStop(HSndScriptContext handle, unsigned fadeMs) {
    CScriptContext* context = GetContext(handle);
    context->pc = -1;
    // The fades have to start before CloseAll gives up the handles. fadeMs applies to the sounds;
    // the music is simply closed.
    for (unsigned i = 0; i < context->sounds.Count(); ++i)
        SndFadeOut(context->sounds[i], fadeMs);
    CloseAll(context);
}

// Rewinds to the first instruction with stack and variables cleared. Parameters, environment and
// info carry over.
void SndScriptReset(HSndScriptContext handle) {
    CScriptContext* context = GetContext(handle);
    CloseAll(context);
    context->pc = 0;
    context->depth = 0;
    std::fill(context->stack, context->stack + SND_SCRIPT_STACK, 0);
    std::fill(context->variables, context->variables + SND_SCRIPT_VARIABLES, 0);
}

// Reading clears the flag, so a choice of environment is reported once.
bool ISnd::ScriptTakeEnvironmentChanged(HSndScriptContext handle) {
    CScriptContext* context = GetContext(handle);
    bool changed = context->environmentChanged;
    context->environmentChanged = false;
    return changed;
}

unsigned ISnd::ScriptGetEnvironment(HSndScriptContext handle) {
    return GetContext(handle)->environment;
}

void ISnd::ScriptSetPosition(HSndScriptContext handle, const float position[3]) {
    CScriptContext* context = GetContext(handle);
    // Kept in info as well, so sounds the script plays later start at the new position.
    std::copy(position, position + 3, context->info.position);
    for (unsigned i = 0; i < context->sounds.Count(); ++i)
        SndSetSoundPosition(context->sounds[i], position);
}

void ISnd::ScriptSetVolume(HSndScriptContext handle, float volume) {
    CScriptContext* context = GetContext(handle);
    for (unsigned i = 0; i < context->sounds.Count(); ++i)
        SndSetSoundVolume(context->sounds[i], volume);
    if (context->music) SndSetMusicVolume(context->music, volume);
}

// Gives the first non-zero level in list order, neither a maximum nor a sum, and 0 when there is
// none. Music isn't asked.
float ISnd::ScriptGetLevel(HSndScriptContext handle) {
    CScriptContext* context = GetContext(handle);
    for (unsigned i = 0; i < context->sounds.Count(); ++i) {
        if (float level = SndGetSoundLevel(context->sounds[i])) return level;
    }
    return 0;
}

void ISnd::ScriptSetParam(HSndScriptContext handle, uint32_t key, uint32_t value) {
    SetParam(GetContext(handle), key, value);
}

// The sounds whose scripts are due run; one whose script chose an environment joins the blend.
void ISnd::ScriptsRun() {
    auto& wake = s_snd.scripts.wake;
    unsigned now = s_snd.nowMs;
    while (CSoundImp* sound = wake.Head()) {
        // The signed difference stays right when the millisecond clock wraps: with now at
        // 0xFFFFFFF0 and a wake time of 0x10 it is 32, so the sound isn't due yet.
        if ((int)((unsigned)sound->wakeLink.m_priority - now) > 0) break;
        // Taken out before its wake time changes, since the queue is ordered by that value.
        wake.Remove(0);
        unsigned ms = SndScriptRun(sound->m_context);
        if (ScriptTakeEnvironmentChanged(sound->m_context) && !s_snd.env.sounds.IsLinked(sound))
            s_snd.env.sounds.Link(sound, LIST_LINK_BEFORE, nullptr);
        if (!ms) {
            sound->Destroy();
            continue;
        }
        // ms is at least 1 here, so the new time lies after now and this loop doesn't pick the
        // sound up again in the same call.
        sound->wakeLink.m_priority = (int)(now + ms);
        wake.Add(sound);
    }
}
