// The cinematic client's context and the script it plays.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    GAME_CLI_MSG_CINEMATIC = 99,
    GAME_SRV_MSG_CINEMATIC_SKIP = 253,
    GAME_SRV_MSG_CINEMATIC_SKIP_VOTES = 254,
    GAME_SRV_MSG_CINEMATIC_PLAY_SCENE = 255,
    GAME_SRV_MSG_CINEMATIC_BEGIN = 256,
    GAME_SRV_MSG_CINEMATIC_BIND_CHARACTER = 257,
    GAME_SRV_MSG_CINEMATIC_START = 258,
    GAME_SRV_MSG_CINEMATIC_SCRIPT_DATA = 259,
    GAME_SRV_MSG_CINEMATIC_END = 260,
};

constexpr unsigned CINE_AGENTDEF = 5;
constexpr float CINE_DEFAULT_FOV = 1.308997f; // 75 degrees
constexpr unsigned CINE_SOUND_CATEGORIES = 4;
// Repeats of repeats grow as a power of their count: past this many scheduled actions, further repeats are dropped.
constexpr unsigned CINE_SCHEDULED_MAX = 65536;
constexpr uint32_t CINE_SOUND_EVENT = 0x9F04894D;
constexpr uint32_t CINE_SOUND_OPTION = 0x302FD00D;
constexpr uint32_t CINE_NONE = 0xFFFFFFFF; // no token

enum : uint32_t {
    CINE_FLAG_SCENE1 = 1,
    CINE_FLAG_LOOK_AT_MOVES = 2,
    CINE_FLAG_VOLUME_CHANGED = 4,
    CINE_FLAG_STARTED = 8,
    CINE_FLAG_ENDING = 16,
    CINE_FLAG_CAMERA_LOGGED = 32, // the camera's bad values were logged
};

// What a script logs once: a hostile script may repeat a fault thousands of times.
enum : uint32_t {
    CINE_LOG_SOUND_FILE = 0x1,
    CINE_LOG_CATEGORY = 0x2,
    CINE_LOG_SPEAKER_LINE = 0x4,
    CINE_LOG_NO_MAP = 0x8,
    CINE_LOG_INVALID_AGENT = 0x10,
    CINE_LOG_CODED_TEXT = 0x20,
};

enum : uint32_t {
    CINE_KEY_EASE_IN = 1,
    CINE_KEY_DECREASE = 2,
    CINE_KEY_INCREASE = 4,
    CINE_KEY_EASE_OUT = 8,
    CINE_KEY_FOLLOW = 16,
    CINE_KEY_INTERPOLATE = 32,
    CINE_KEY_TOKEN = 64,
    CINE_KEY_REACHED = 128,
};

// One parsed statement; each value is a word or a float's bits, by its field's conversion.
struct CinematicScriptEvent {
    uint32_t code;
    uint32_t group;
    uint32_t scene;
    float time;
    uint32_t val[4];
};

namespace ICinematic {

struct Key {
    TLink<Key> link;
    float time;
    uint32_t code;
    uint32_t flags;
    uint32_t val[4];
    Vec3 point; // a look-at key's, once resolved
};

// Timed actions run by time, and in the order they were scheduled within one time.
struct ActionOrder {
    struct Key {
        float time;
        uint32_t sequence;
        bool operator==(const Key&) const = default;
    };
    static constexpr bool SINK_ON_TIE = false;
    static bool Before(const Key& a, const Key& b) {
        return a.time < b.time || (a.time == b.time && a.sequence < b.sequence);
    }
};

struct Action {
    TPriQLink<ActionOrder::Key> link;
    uint32_t code;
    uint32_t group;
    uint32_t val[3];
    float Time() const { return link.m_priority.time; }
};

struct CharToken {
    uint32_t token;
    AgentId agent;
    uint32_t name; // pool index
};

struct PosToken {
    uint32_t token;
    Vec3 point;
};

struct Scene {
    uint32_t first;
    uint32_t count;
};

float AsFloat(uint32_t value);
uint32_t FromFloat(float value);
// Degrees, sign-extended from bits, to radians in -pi..pi.
float CinematicAngleFromScript(uint32_t value, unsigned bits);
float ReduceAngle(float radians);

} // namespace ICinematic

class CCinematicScript {
public:
    CCinematicScript(unsigned size, const uint8_t* bytes);
    ~CCinematicScript();
    CCinematicScript(const CCinematicScript&) = delete;
    CCinematicScript& operator=(const CCinematicScript&) = delete;

    void Start();
    void PlayScene(unsigned scene);
    void Advance(float seconds);
    void GetCamera(Vec3* position, Vec3* target, float* fov, uint32_t* flags);
    void SkipToEnd();
    void BindCharacter(uint32_t token, AgentId agent, const char16_t* name);
    void RestoreSound();

    bool IsStarted() const { return m_flags & CINE_FLAG_STARTED; }
    bool IsEnding() const { return m_flags & CINE_FLAG_ENDING; }
    void SetEnding() { m_flags |= CINE_FLAG_ENDING; }
    bool HasActions() const { return m_actions.Count() != 0; }

    // What tests read.
    const TArray<CinematicScriptEvent>& Events() const { return m_events; }
    const TArray<ICinematic::Scene>& Scenes() const { return m_scenes; }
    const TArray<char16_t>& Pool() const { return m_pool; }
    const CinematicCameraAngle& Angle() const { return m_cameraAngle; }
    float Fov() const { return m_cameraFov; }
    float Time() const { return m_time; }
    unsigned Scheduled() const { return m_scheduled; }

private:
    bool ParseStatement(const uint8_t** cursor, const uint8_t* end, bool grouped);
    void CaptureStart();
    ICinematic::Key* AddKey(TList<ICinematic::Key>* list, float time, uint32_t code, uint32_t flags,
                            const uint32_t val[4]);
    void UpdateAngle();
    void UpdateFov();
    void UpdateLookAt();
    void ResolveYaw(ICinematic::Key* current, ICinematic::Key* next);
    void ResolveLookAt(ICinematic::Key* key);
    void RunAction(float time, const ICinematic::Action& action);
    void RepeatGroup(float time, const ICinematic::Action& action);
    void Schedule(float time, uint32_t code, uint32_t group, const uint32_t val[3]);
    HSound PlaySound(uint32_t flags, uint32_t file, uint32_t volume, uint32_t charToken, uint32_t posToken);
    const ICinematic::CharToken* FindChar(uint32_t token) const;
    const ICinematic::PosToken* FindPos(uint32_t token) const;
    AgentId ValidAgent(uint32_t token) const; // 0: unbound or without a view
    void FreeLists();
    void LogCameraOnce(const char* what);
    bool FirstLog(uint32_t kind); // CINE_LOG_
    bool CodedTexts(uint32_t code, std::initializer_list<const char16_t*> texts);

    float m_time = 0;
    float m_heightOffset = 0;
    CinematicCameraAngle m_cameraAngle = {};
    CinematicCameraAngle m_startAngle = {};
    float m_cameraFov = CINE_DEFAULT_FOV;
    float m_startFov = CINE_DEFAULT_FOV;
    Vec3 m_lookAt = {};
    Vec3 m_startLookAt = {};
    // The last camera GetCamera gave, kept for a frame whose values lie outside the script format.
    Vec3 m_lastPosition = {};
    Vec3 m_lastTarget = {};
    float m_lastFov = CINE_DEFAULT_FOV;

    TArray<CinematicScriptEvent> m_events;
    TArray<ICinematic::Scene> m_scenes;
    TArray<char16_t> m_pool;
    TListDeclare<ICinematic::Key, &ICinematic::Key::link> m_angleKeys;
    TListDeclare<ICinematic::Key, &ICinematic::Key::link> m_fovKeys;
    TListDeclare<ICinematic::Key, &ICinematic::Key::link> m_lookAtKeys;
    TPriQ<ICinematic::Action, ICinematic::ActionOrder> m_actions{LinkOffsetOf(&ICinematic::Action::link)};
    ICinematic::Key* m_eventAngle = nullptr;
    ICinematic::Key* m_eventFov = nullptr;
    ICinematic::Key* m_eventLookAt = nullptr;
    unsigned m_scheduled = 0; // actions scheduled so far

    TArray<ICinematic::CharToken> m_charTokens;
    TArray<ICinematic::PosToken> m_posTokens;
    TArray<HSound> m_sounds;
    TArray<AgentId> m_soundAgents;
    float m_savedVolumes[SND_NUM_TYPES] = {};
    uint32_t m_flags = 0;
    uint32_t m_logged = 0;
};

// The most script data one cinematic collects; a record past it is dropped.
constexpr unsigned CINEMATIC_SCRIPT_LIMIT = 1u << 20;

struct CinematicCliContext {
    AgentId cinematicAgent;
    CCinematicScript* script;
    TArray<uint8_t> scriptData;
    TArray<CodedString> followUp; // shown whenever the sound event fires
    uint32_t refusedMsgs;         // bit n: message GAME_SRV_MSG_CINEMATIC_SKIP + n was logged
};

CinematicCliContext* CinematicCliContextGet();
// The server messages' work.
void CinematicCliSkip();
void CinematicCliSetSkipVotes(uint32_t value, uint32_t count);
void CinematicCliPlayScene(uint32_t scene);
void CinematicCliBegin(uint32_t skippable);
void CinematicCliBindCharacter(uint32_t token, AgentId agent, const char16_t* name);
void CinematicCliStart();
void CinematicCliReceiveScript(unsigned length, const uint8_t* bytes);
void CinematicCliEnd();
void CinematicScriptSoundEvent(void* user);
void CinematicCliRegisterAgent();
