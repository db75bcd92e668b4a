// The cinematic client's context, its server messages and the life of the script it plays.
#include <algorithm>
#include <new>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Char/Cli/CharMsgSend.h"
#include "Cinematic/Cli/CinematicCliLocal.h"
#include "Download/Download.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"

namespace {

// Called through the property slot registered in CinematicCliRegister. Registering the agent
// factory here lets the id of the cinematic agent arrive before any script does.
void* ContextCreate() {
    CinematicCliRegisterAgent();
    CinematicCliContext* c = new (ALLOCZERO(sizeof(CinematicCliContext))) CinematicCliContext();
    c->scriptData.SetGrowthStep(256);
    return c;
}

void DestroyScript(CinematicCliContext* c) {
    delete c->script;
    c->script = nullptr;
    // The follow-up line was encoded from this script's texts, so it must not outlive it and show
    // up in the next cinematic.
    c->followUp.Free();
}

// Undoes ContextCreate by hand, as the context was built with placement new. It deletes the script
// directly instead of calling Stop, so no end message is broadcast and the map is not told to
// leave the cinematic.
void ContextDestroy(void* value) {
    CinematicCliContext* c = (CinematicCliContext*)value;
    DestroyScript(c);
    c->~CinematicCliContext();
    MemFree(c);
}

void Broadcast(unsigned code, uintptr_t data) {
    FrameBroadcastMsg(code, (const void*)data, nullptr);
}

// Leaves cinematic mode. A script that never started put nothing into it.
void Stop(CinematicCliContext* c, bool notify) {
    // Read before DestroyScript, because it is needed again after the script is gone.
    bool started = c->script->IsStarted();
    // Needs the volumes saved in the script, so it must come before DestroyScript.
    c->script->RestoreSound();
    if (started) {
        MapLeaveCinematic();
        AvCinematicEnd();
    }
    DestroyScript(c);
    // Sent once the script pointer is null, so a listener that asks CinematicCliIsRunning gets
    // false.
    if (notify) Broadcast(UI_MSG_CINEMATIC_END, 0);
    if (started) DownloadSetPaused(false);
}

// Makes room for a new script. The callers replace c->script next, which would otherwise leak the
// old one and leave the map in cinematic mode.
void StopRunning(CinematicCliContext* c) {
    if (!c->script) return;
    LogMsgA(LOG_TYPE_DEBUG, "Cinematic already running (map #%d)", (int)MapGetId());
    c->script->SkipToEnd();
    Stop(c, true);
}

// Start reads the in-game view's camera, and does so here before the map and the agents' views
// enter cinematic mode. The start data is 0 for a cinematic without a script and 1 for a received
// one.
void StartScript(CinematicCliContext* c, uintptr_t startData) {
    c->script->Start();
    MapEnterCinematic();
    AvCinematicBegin();
    Broadcast(UI_MSG_CINEMATIC_START, startData);
    DownloadSetPaused(true);
}

// Logged once per message id.
void Refuse(unsigned msgId, const char* why) {
    CinematicCliContext* c = CinematicCliContextGet();
    // Each message id gets the bit of its distance from the skip message: an id 3 above it gets 1
    // << 3 = 8. Ids passed here must therefore lie from 0 to 31 above it. CinematicCliReset does
    // not clear the mask.
    uint32_t bit = 1u << (msgId - GAME_SRV_MSG_CINEMATIC_SKIP);
    if (!(c->refusedMsgs & bit)) LogMsgA(LOG_TYPE_ERROR, "Cinematic: message %u %s ignored", msgId, why);
    c->refusedMsgs |= bit;
}

// A script starts in the map: before the map's views exist there is nothing to play it on.
bool InMap(unsigned msgId) {
    if (AvIsStarted()) return true;
    Refuse(msgId, "before the map");
    return false;
}

// Messages that the protocol sends only while a script exists.
CCinematicScript* Script(unsigned msgId) {
    CCinematicScript* script = CinematicCliContextGet()->script;
    if (!script) Refuse(msgId, "without a script");
    return script;
}

} // namespace

CinematicCliContext* CinematicCliContextGet() {
    CinematicCliContext* c = (CinematicCliContext*)PropGet(PROP_SLOT_CINEMATIC);
    ASSERT(c);
    return c;
}

void CinematicCliRegister() {
    PropRegisterCreate(PROP_SLOT_CINEMATIC, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_CINEMATIC, ContextDestroy);
}

bool CinematicCliIsRunning() {
    return CinematicCliContextGet()->script != nullptr;
}

// Advances before reading the camera, so the caller gets this frame's view, also on the frame that
// ends the cinematic. Call it only while CinematicCliIsRunning gives true.
void CinematicCliUpdate(float elapsed, Vec3* position, Vec3* target, float* fov, uint32_t* flags) {
    CinematicCliContext* c = CinematicCliContextGet();
    ASSERT(c->script);
    *flags = 0;
    c->script->Advance(elapsed);
    c->script->GetCamera(position, target, fov, flags);
    // The end message alone does not stop the script: actions still queued are played out first. A
    // skip empties the queue as well, so it ends at the next update.
    if (c->script->IsEnding() && !c->script->HasActions()) {
        *flags |= CINEMATIC_UPDATE_ENDED;
        // Deletes the script, so c->script must not be used after this.
        Stop(c, true);
    }
}

// Asks the server and changes nothing here; the script plays on until the skip message calls
// CinematicCliSkip.
unsigned CinematicCliRequestSkip() {
    if (CinematicCliContextGet()->script) CharMsgSendCinematicSkip();
    return 0;
}

// Stops without broadcasting the end, and drops script data that was still being collected.
void CinematicCliReset() {
    CinematicCliContext* c = CinematicCliContextGet();
    if (c->script) Stop(c, false);
    c->scriptData.Free();
    c->cinematicAgent = 0;
}

void CinematicCliSkip() {
    if (CCinematicScript* script = CinematicCliContextGet()->script) script->SkipToEnd();
}

void CinematicCliSetSkipVotes(uint32_t value, uint32_t count) {
    CCinematicScript* script = CinematicCliContextGet()->script;
    if (!script || !script->IsStarted()) return;
    const uint32_t votes[2] = {value, count};
    FrameBroadcastMsg(UI_MSG_CINEMATIC_SKIP_VOTES, votes, nullptr);
}

void CinematicCliPlayScene(uint32_t scene) {
    if (CCinematicScript* script = Script(GAME_SRV_MSG_CINEMATIC_PLAY_SCENE)) script->PlayScene(scene);
}

// Starts a cinematic without script data. It has no scenes, so PlayScene does nothing and the
// camera stays where Start captured it until the end or a skip.
void CinematicCliBegin(uint32_t skippable) {
    if (!InMap(GAME_SRV_MSG_CINEMATIC_BEGIN)) return;
    CinematicCliContext* c = CinematicCliContextGet();
    StopRunning(c);
    c->script = new CCinematicScript(0, nullptr);
    // Drops a partly received script, whose bytes would otherwise lead the next one.
    c->scriptData.Trunc(0);
    StartScript(c, 0);
    if (skippable) Broadcast(UI_MSG_CINEMATIC_SHOW_SKIP, 0);
}

void CinematicCliBindCharacter(uint32_t token, AgentId agent, const char16_t* name) {
    if (CCinematicScript* script = Script(GAME_SRV_MSG_CINEMATIC_BIND_CHARACTER))
        script->BindCharacter(token, agent, name);
}

void CinematicCliStart() {
    CinematicCliContext* c = CinematicCliContextGet();
    if (!Script(GAME_SRV_MSG_CINEMATIC_START)) return;
    // A second start would capture the camera again and save volumes that the script may have
    // changed by then.
    if (c->script->IsStarted()) return Refuse(GAME_SRV_MSG_CINEMATIC_START, "for a started script");
    if (!InMap(GAME_SRV_MSG_CINEMATIC_START)) return;
    StartScript(c, 1);
}

// A script arrives in pieces: records with a length add bytes, and one of length 0 closes it.
// Pieces of 200, 100 and 0 bytes give one script of 300 bytes. The first piece already stops a
// running cinematic.
void CinematicCliReceiveScript(unsigned length, const uint8_t* bytes) {
    CinematicCliContext* c = CinematicCliContextGet();
    StopRunning(c);
    if (length) {
        TArray<uint8_t>& data = c->scriptData;
        // Added in 64 bits, so a huge length cannot wrap round and pass below the cap.
        uint64_t needed = (uint64_t)data.Count() + length;
        if (needed > CINEMATIC_SCRIPT_LIMIT) return Refuse(GAME_SRV_MSG_CINEMATIC_SCRIPT_DATA, "past the script's cap");
        // Doubling: the records are as large as the growth step, which would copy the whole script each time.
        if (needed > data.Capacity()) data.SetCount(std::max(2 * data.Capacity(), (unsigned)needed), data.Count());
        data.AddBytes(bytes, length);
        return;
    }
    // The constructor parses everything at once and copies the texts into its own pool, so the
    // buffer can be emptied right after. The script then waits for CinematicCliStart, and
    // characters can be bound meanwhile.
    c->script = new CCinematicScript(c->scriptData.Count(), c->scriptData.Ptr());
    c->scriptData.Trunc(0);
}

void CinematicCliEnd() {
    if (CCinematicScript* script = Script(GAME_SRV_MSG_CINEMATIC_END)) script->SetEnding();
}

// These handlers unpack a message's fields, counted from 1 in the record, and report it handled
// even when the call below refuses it.
bool CharMsgCinematicSkip(const void*, void*) {
    CinematicCliSkip();
    return true;
}
bool CharMsgCinematicSkipVotes(const void* record, void*) {
    CinematicCliSetSkipVotes(CRecord(record).Word(1), CRecord(record).Word(2));
    return true;
}
bool CharMsgCinematicPlayScene(const void* record, void*) {
    CinematicCliPlayScene(CRecord(record).Word(1));
    return true;
}
bool CharMsgCinematicBegin(const void* record, void*) {
    CinematicCliBegin(CRecord(record).Word(1));
    return true;
}
bool CharMsgCinematicBindCharacter(const void* record, void*) {
    CRecord r(record);
    CinematicCliBindCharacter(r.Word(1), r.Word(2), r.Text(3));
    return true;
}
bool CharMsgCinematicStart(const void*, void*) {
    CinematicCliStart();
    return true;
}
bool CharMsgCinematicScriptData(const void* record, void*) {
    CRecord r(record);
    CinematicCliReceiveScript(r.Word(1), r.Bytes(2));
    return true;
}
bool CharMsgCinematicEnd(const void*, void*) {
    CinematicCliEnd();
    return true;
}
