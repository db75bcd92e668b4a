/*
 * Hangs extra models, free ghosts and sounds on a character. Link objects are models joined to the
 * body and kept in the view's own list; detaching one stops its particles, and a trigger removes
 * it once they are gone. Ghosts start at once when their file is ready, else they wait in a list
 * shared by all views until CharViewPollPendingGhosts starts or drops them. Those records hold a
 * bare view pointer, so RemovePendingGhosts has to run before a view goes. Pools, waiting ghosts,
 * linked items and dance ghosts live in s_av->chars, which must exist before any of this is
 * called.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "AgentView/AvChar.h"
#include "AgentView/AvObject.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Const/ConstStore.h"
#include "Mission/Cli/MissionCli.h"

namespace IAgentView {

namespace {

constexpr uint32_t POINT_NONE = 0x8EBF; // where a model without the asked point links
constexpr unsigned SOUND_SWING = 5;     // of the model sound kinds
constexpr uint32_t POINT_HAND = 0x5F19EA9B;
constexpr uint32_t POINT_OFF_HAND = 0x932B878;
constexpr uint32_t POINT_TWO_HANDED = 0x1D0CF4FE;
constexpr float GHOST_SCALE = 0.071428575f; // 1/14 of the radius
constexpr float PENDING_SECONDS = 60;       // a file that has not come by then never will
constexpr uint32_t MISSION_STEP_IN_WATER = 677;
constexpr uint32_t NPC_BANG_KINDS = 8;
constexpr uint32_t SEQ_LIP_SYNC = 0x339EC012;
enum : uint32_t {
    VOICE_FLAG_DROPPED = 0x40,
    VOICE_FLAG_PLAYER = 0x2000,
    VOICE_FLAG_LIP_SYNC = 0x10000,
};

CharViews& Views() {
    return *s_av->chars;
}

float Clock() {
    return (float)s_av->triggers.clock;
}

// Holds the path of a file id for as long as the object lives. Used as a temporary it lasts to the
// end of the full statement, so the callee can read the path during the call.
struct FileName {
    explicit FileName(uint32_t fileId) { FileIdToPath(fileId, chars); }
    char16_t chars[FILE_ID_PATH_CHARS];
};

// Without an archive (before the client opened it) no archive file is there.
bool ArchiveOpen(const char16_t* name) {
    // A name that yields no file id does not lie in the archive and passes without one.
    return !FileIdFromPath(name) || FileHasDefaultArchive();
}

bool FileReady(const char16_t* name) {
    // The archive test comes first, so no preload is asked for an archive file while the archive
    // is closed.
    return ArchiveOpen(name) && AvModelPreload(name);
}

// Records come from a pool by placement new, so the destructor is called by hand before the memory
// goes back. SubmitPendingGhost also frees records it never queued, so the unlink must accept a
// record that is in no list.
void FreePending(PendingGhost* record) {
    record->link.Unlink();
    record->~PendingGhost();
    Views().ghostPool.Free(record);
}

} // namespace

// Attaching and removing both work out the point here, as the link object does not store it. The
// type picks a wished point, and the animation data decides whether the body really has it.
uint32_t CCharView::GetLinkPoint(uint32_t type, HModel model, unsigned index) const {
    uint32_t point;
    switch (type) {
    case 1:
    case 6:
        // These types use the point named by the linked model itself; zero means that it names
        // none.
        point = ModelGetDefaultLinkPoint(model);
        if (!point) return POINT_NONE;
        break;
    case 2: point = 0x9A20; break;
    case 3: point = POINT_NONE; break;
    case 4:
    case 5:
    // Piece 0 goes to the off hand and piece 1 to the hand, matching the two models
    // AttachLinkObject makes for these types.
    case 7: point = index ? POINT_HAND : POINT_OFF_HAND; break;
    case 8: point = POINT_OFF_HAND; break;
    case 10: point = 0x2AE38F; break;
    default: point = POINT_HAND; break;
    }
    const AnimData* data = ActiveAnimData();
    // Without animation data, or when the body lacks the point, the model still links, at
    // POINT_NONE.
    return data && AnimDataHasLinkPoint(data, point) ? point : POINT_NONE;
}

// Fading objects are passed over, so a new object with the same type and key can be attached while
// the old one's particles die out.
LinkObject* CCharView::FindLinkObject(uint32_t type, uint32_t key) const {
    for (LinkObject* object = m_linkObjects.Head(); object; object = m_linkObjects.Next(object))
        if (object->type == type && object->key == key && !object->fading) return object;
    return nullptr;
}

// Does nothing for a dead character, a closed archive, a file that is not ready (unless
// LINK_NO_FILE_CHECK) or, with LINK_ONCE, when the same type and key is already attached. Without
// LINK_ONCE duplicates pile up.
void CCharView::AttachLinkObject(uint32_t type, uint32_t key, const char16_t* name, float scale, uint32_t flags) {
    if ((m_charFlags & CHAR_VIEW_DEAD) || !ArchiveOpen(name)) return;
    if (!(flags & LINK_NO_FILE_CHECK) && !FileReady(name)) return;
    if ((flags & LINK_ONCE) && FindLinkObject(type, key)) return;
    if (m_model) {
        // A body with a default scale other than 1 overrules the caller: asked for 2 on a body of
        // 1.5, the object is scaled to 1.5.
        const float body = ModelGetDefaultScale(m_model);
        if (body != 1) scale = body;
    }
    // The object enters the list even if no model can be created below. It then counts for
    // LINK_ONCE, and fading it removes it at once, having no particles.
    LinkObject* object =
        new (Views().linkPool.Alloc(sizeof(LinkObject), "IAgentView::LinkObject")) LinkObject{type, key, 0, {}, {}};
    m_linkObjects.Link(object, LIST_LINK_BEFORE, nullptr);
    const unsigned count = type == 4 || type == 5 || type == 7 ? 2 : 1;
    for (unsigned i = 0; i < count; ++i) {
        HModel model = ModelCreate(name, {0, 0, 0}, 2, nullptr);
        if (!model) continue;
        // Zero, negative, huge and NaN scales fail this test and leave the model at its own size.
        if (scale != 1 && scale > 0 && scale < 10000) ModelSetScale(model, scale);
        ModelSetLayer(model, 2);
        // Without a body the model is created and kept but linked to nothing.
        if (m_model) ModelLink(m_model, GetLinkPoint(type, model, i), model, 2);
        object->models[i] = model;
    }
}

void CCharView::AttachLinkObjectId(uint32_t type, uint32_t key, uint32_t fileId, float scale, uint32_t flags) {
    AttachLinkObject(type, key, FileName(fileId).chars, scale, flags);
}

// Frees the object, so a caller walking the list must fetch the next one before calling this.
void CCharView::RemoveLinkObject(LinkObject* object) {
    for (unsigned i = 0; i < 2; ++i) {
        HModel model = object->models[i];
        if (!model) continue;
        // Unlinked while the handle is still open; if the body is already gone, closing the handle
        // is all that is left to do.
        if (m_model) ModelUnlink(m_model, GetLinkPoint(object->type, model, i), model);
        HandleClose(model);
    }
    object->link.Unlink();
    object->~LinkObject();
    Views().linkPool.Free(object);
}

// The models' particles die out before the object goes; without particles it goes at once.
void CCharView::FadeLinkObject(LinkObject* object, bool immediate) {
    // The slowest piece sets the time: pieces that need 0.5 and 1.2 seconds keep the object for
    // 1.2.
    float seconds = 0;
    for (HModel model : object->models)
        if (model) seconds = std::fmax(seconds, ModelStopEmitters(model, true));
    if (immediate || !(seconds > 0)) {
        RemoveLinkObject(object);
        return;
    }
    // Marked before the trigger is made, since LinkObjectFaded removes marked objects only. The
    // trigger carries type and key, not the pointer, so it can fire harmlessly after the object
    // has gone.
    object->fading = 1;
    CreateTrigger(seconds, 21, object->type, object->key);
}

void CCharView::DetachLinkObject(uint32_t type, uint32_t key) {
    for (LinkObject *object = m_linkObjects.Head(), *next; object; object = next) {
        // Fetched first because FadeLinkObject may free the object on the spot.
        next = m_linkObjects.Next(object);
        if (object->type == type && object->key == key && !object->fading) FadeLinkObject(object, false);
    }
}

// Keep is a type, not a key. Objects already fading are included, so an immediate call also ends
// those that still wait for their trigger.
void CCharView::DetachLinkObjectsExcept(bool immediate, uint32_t keep) {
    for (LinkObject *object = m_linkObjects.Head(), *next; object; object = next) {
        next = m_linkObjects.Next(object);
        if (object->type != keep) FadeLinkObject(object, immediate);
    }
}

// The swung weapon's streak, on the body when no weapon is held; a two-piece weapon (type 32) streaks both pieces.
void CCharView::AddWeaponStreak(uint32_t streakClass, float seconds) {
    // Written as a negation so that a NaN duration is refused along with zero and negative ones.
    if (!(seconds > 0) || !(m_flags & AV_FLAG_MODEL_READY)) return;
    // The class comes from the server.
    if (streakClass >= STREAK_CLASSES) {
        AvLogf(LOG_TYPE_ERROR, "Streak class %u of agent %u is unknown", streakClass, m_agent);
        return;
    }
    // Takes over the handle it is given and closes it; WeaponModel returns a new one on each call.
    auto streak = [&](HModel weapon) {
        if (!weapon) return;
        AvStreakCreate(streakClass, weapon, std::fmin(seconds, STREAK_DURATION_MAX), STREAK_FLAG_NO_HANDLE, false);
        HandleClose(weapon);
    };
    streak(WeaponModel(false));
    if (m_weaponType == CHAR_ITEM_TYPE_PAIRED) streak(WeaponModel(true));
}

// A new handle on the main hand's weapon (one of a pair's two pieces), the body without a weapon; null for none.
HModel CCharView::WeaponModel(bool secondPiece) const {
    // An unarmed character has no second piece; null here keeps a caller asking for both from
    // getting the body twice.
    if (m_weaponType == CHAR_ITEM_TYPE_NONE) return secondPiece ? nullptr : (HModel)HandleDuplicate(m_model);
    // An override composite wins over the character's own, so streaks and swing sounds follow the
    // weapon it holds.
    HComposite composite = m_compositeOverride ? m_compositeOverride : m_composite;
    return composite ? CompositeGetSlotModel(composite, 0, secondPiece) : nullptr;
}

void CCharView::PlaySwing() {
    if (!(m_flags & AV_FLAG_MODEL_READY)) return;
    if (HModel weapon = WeaponModel(false)) {
        AvSoundPlayModelSound(weapon, SOUND_SWING, m_position, IsCameraAgent());
        HandleClose(weapon);
    }
}

// Only records the pair, without looking for an earlier entry of the same item. ReleaseLinkedItems
// takes it out again when the owner dies or leaves.
void CharViewLinkItem(AgentId item, AgentId owner) {
    Views().linkedItems.Add({item, owner});
}

// appear: the items show with their spawn effect; else they are forgotten, as their owner leaves alive.
void CCharView::ReleaseLinkedItems(bool appear) {
    TArray<LinkedItem>& items = Views().linkedItems;
    // Walked from the end so that a deletion disturbs only places already visited.
    for (unsigned i = items.Count(); i--;) {
        if (items[i].owner != m_agent) continue;
        // Copied out because the entry is no longer valid after the deletion below.
        const AgentId item = items[i].item;
        items.DeleteUnordered(i);
        // The item is looked up only when it shall appear, and it may be gone by now, which gives
        // null.
        if (CAgentView* view = appear ? ManagerFindItem(item) : nullptr) AvItemAppearFromGadget(view, true);
    }
}

// Answers the trigger made in FadeLinkObject. It matches by type and key, so it clears all fading
// objects with that pair, and a second trigger for the pair finds nothing. An object attached anew
// meanwhile is not fading and stays.
void CCharView::LinkObjectFaded(const CTrigger* trigger) {
    for (LinkObject *object = m_linkObjects.Head(), *next; object; object = next) {
        next = m_linkObjects.Next(object);
        if (object->fading && object->type == trigger->m_param && object->key == trigger->m_param2)
            RemoveLinkObject(object);
    }
}

// First of two steps. The caller fills in position, flags, target or team color as needed, then
// hands the record to SubmitPendingGhost, which frees or queues it.
PendingGhost* CCharView::CreatePendingGhost(uint32_t fileId, uint32_t group, float duration, uint32_t attachMode) {
    PendingGhost* record = new (Views().ghostPool.Alloc(sizeof(PendingGhost), "IAgentView::PendingGhost")) PendingGhost;
    record->view = this;
    record->duration = duration;
    record->fileId = fileId;
    record->attachMode = attachMode;
    record->group = group;
    return record;
}

// Takes over the record: it may be freed on return, so the caller must not touch it again.
void CCharView::SubmitPendingGhost(PendingGhost* record) {
    // Dropping a zero id here is what lets the poll treat one in the waiting list as fatal.
    if (!record->fileId) {
        FreePending(record);
        return;
    }
    const FileName name(record->fileId);
    if (!FileReady(name.chars)) {
        // The poll measures its timeout from this moment.
        record->since = Clock();
        Views().pending.Link(record, LIST_LINK_BEFORE, nullptr);
        return;
    }
    StartPendingGhost(record, name.chars);
    FreePending(record);
}

// Reads the record but does not free it; that is left to the caller. The file must be ready. The
// result is either a model linked to the body or a ghost of its own.
void CCharView::StartPendingGhost(const PendingGhost* record, const char16_t* name) {
    // The flags are merged, so AddGhost's 8 for the camera agent becomes 10 and a 0 becomes 2.
    const uint32_t flags = record->modelFlags | (record->ghostFlags & GHOST_FLAG_MODEL_FLAGS ? 10 : 2);
    HModel model = ModelCreate(name, record->position, flags, nullptr);
    if (!model) {
        AvLogf(LOG_TYPE_ERROR, "Ghost file %#x of agent %u cannot be shown", record->fileId, m_agent);
        return;
    }
    ModelSetLayer(model, 2);
    uint32_t point = ModelGetDefaultLinkPoint(model);
    const uint32_t geometry = ModelGetGeometryFlags(model);
    // All four conditions are needed for a link. If one fails, the model becomes a ghost below,
    // even though attachMode asked for the body.
    if ((record->attachMode & 0x1) && point && !(geometry & 0x200) && m_model) {
        // Linked to the body, which owns it from now on.
        if (point == POINT_TWO_HANDED) {
            // One copy for each hand: the second goes to the hand and the first moves to the off
            // hand. If the second cannot be created, the first still shows.
            if (HModel second = ModelCreate(name, {0, 0, 0}, record->modelFlags, nullptr)) {
                ModelLink(m_model, POINT_HAND, second, 3);
                ModelSetLayer(second, 2);
                HandleClose(second);
            }
            point = POINT_OFF_HAND;
        }
        ModelLink(m_model, point, model, 3);
        HandleClose(model);
        return;
    }
    // Both callers have checked FileReady, so the ghost need not load the file again.
    const uint32_t ghostFlags = record->ghostFlags | GHOST_FLAG_NO_PRELOAD;
    AvGhost* ghost;
    if (record->attachMode & 0x8) {
        // Stands at the record's own position, with no tie to the agent and no target.
        // PlayFootstep uses this.
        ghost = AvGhostCreate(model, record->group, record->duration, record->position, ghostFlags);
    } else {
        ghost = AvGhostCreateAtAgent(model, record->group, record->duration, m_agent, ghostFlags);
        const uint32_t fileFlags = ModelGetFileFlags(model);
        if (ghost &&
            ((record->attachMode & 0x4) || (fileFlags & 0x10) || (record->ghostFlags & 0x8) || (geometry & 0x200)))
            AvGhostAttach(ghost, m_agent);
        // The target may have vanished while the file was on its way, so it is checked again
        // before use. A beam model aims at it; other models turn to it only if their file asks for
        // that.
        if (ghost && record->target && AgentIsValid(record->target)) {
            if (geometry & 0x200)
                AvGhostSetBeamTarget(ghost, record->target);
            else if (fileFlags & 0x20)
                AvGhostSetFaceTarget(ghost, record->target);
        }
    }
    if (!ghost) FATAL("ghost");
    if (record->teamColor) AvGhostSetTeamColor(ghost, record->teamColor);
    // A size of 14 gives scale 1, a size of 21 gives 1.5.
    if (record->attachMode & 0x2) AvGhostSetScale(ghost, m_size[1][0] * GHOST_SCALE);
    HandleClose(model);
}

// Needs to be called regularly; nothing else starts a ghost whose file came late.
void CharViewPollPendingGhosts() {
    CharViews& views = Views();
    const float clock = Clock();
    for (PendingGhost *record = views.pending.Head(), *next; record; record = next) {
        next = views.pending.Next(record);
        if (!record->fileId) FATAL("curr->fileId");
        const FileName name(record->fileId);
        if (FileReady(name.chars)) {
            record->view->StartPendingGhost(record, name.chars);
            // Freed whether or not the model could be created, so a file that cannot be shown is
            // not tried again.
            FreePending(record);
        } else if (clock - record->since > PENDING_SECONDS) {
            // A record submitted at clock 100 is dropped at the first poll after 160.
            AvLogf(LOG_TYPE_DEBUG, "Ghost file %#x never arrived", record->fileId);
            FreePending(record);
        }
    }
}

// Also drops ghosts of other views that aim at this agent, not just the view's own.
void CCharView::RemovePendingGhosts() {
    CharViews& views = Views();
    for (PendingGhost *record = views.pending.Head(), *next; record; record = next) {
        next = views.pending.Next(record);
        if (record->view == this || record->target == m_agent) FreePending(record);
    }
}

// The camera agent's splash and the water ghost that follows it while it wades.
void CCharView::AddWaterGhosts() {
    // Both tables are indexed by water kind, and 0 means no file: kind 3 has a follower but no
    // splash, and AddGhost ignores the zero.
    static const uint32_t splashes[4] = {0, 0x0100A922, 0x0101233E, 0};
    static const uint32_t following[4] = {0, 0x0100A786, 0x0101233D, 0x010234AD};
    const unsigned kind = AvMapGetWaterKind();
    if (kind >= 4) return;
    AddGhost(splashes[kind], m_agent);
    if (!following[kind]) return;
    // The infinite duration means that the ghost does not run out by itself; SetDeadShown, for
    // one, ends it. The group carries the sequence for moving or standing still.
    PendingGhost* record = CreatePendingGhost(
        following[kind], m_animFlags & CHAR_ANIM_FLAG_MOVING ? SEQ_WATER_MOVING : SEQ_WATER_STILL, HUGE_VALF, 0);
    record->modelFlags = 10;
    record->ghostFlags = GHOST_FLAG_WATER_EFFECT;
    record->target = m_agent;
    SubmitPendingGhost(record);
}

void CCharView::SetNpcBang(uint32_t kind) {
    // The kind comes from the server.
    if (kind >= NPC_BANG_KINDS) {
        AvLogf(LOG_TYPE_ERROR, "NPC marker kind %u of agent %u is unknown", kind, m_agent);
        return;
    }
    const ConstNpcBang* bang = ConstNpcBangGetData(kind);
    const uint32_t classFlags = ClassInfo().classFlags;
    // Flag 0x40 wins over 0x80: class flags 0xC0 pick file 1, 0x80 alone file 2, neither file 0.
    const uint32_t file = bang->fileIds[classFlags & 0x40 ? 1 : classFlags & 0x80 ? 2 : 0];
    // Markers of other kinds fade, while one of the same kind stays and LINK_ONCE below keeps it
    // from doubling. This walk needs one unfaded marker per kind, since DetachLinkObject works by
    // key and could free the next object too.
    for (LinkObject *object = m_linkObjects.Head(), *next; object; object = next) {
        next = m_linkObjects.Next(object);
        if (object->type == 3 && object->key != kind && !object->fading) DetachLinkObject(3, object->key);
    }
    AttachLinkObjectId(3, kind, file, 1, LINK_ONCE | LINK_NO_FILE_CHECK);
    // MatchFilter reads this flag, so it is set before the filters are applied again.
    m_charFlags |= CHAR_VIEW_NPC_BANG;
    ManagerApplyFilters(this);
}

void CCharView::ClearNpcBang() {
    for (LinkObject *object = m_linkObjects.Head(), *next; object; object = next) {
        next = m_linkObjects.Next(object);
        if (object->type == 3 && !object->fading) DetachLinkObject(3, object->key);
    }
    m_charFlags &= ~CHAR_VIEW_NPC_BANG;
    ManagerApplyFilters(this);
}

// Mode 0x1 links the model to the body when it has a link point. Otherwise it becomes a ghost at
// the agent, with duration 0.
void CCharView::AddGhost(uint32_t fileId, AgentId target) {
    if (!fileId) return;
    PendingGhost* record = CreatePendingGhost(fileId, 0, 0, 0x1);
    record->modelFlags = m_charFlags & CHAR_VIEW_CAMERA ? 8 : 0;
    record->target = target;
    SubmitPendingGhost(record);
}

// A voice never cuts into another; a player's voice is a player's sound.
void CCharView::PlayVoice(uint32_t fileId, uint32_t flags) {
    // A sound that has ended still holds its handle, which is closed before the new one takes its
    // place.
    if (m_voiceSound) {
        if (SndIsActive(m_voiceSound)) return;
        HandleClose(m_voiceSound);
        m_voiceSound = nullptr;
    }
    flags &= ~VOICE_FLAG_DROPPED;
    if (IsPlayer()) flags |= VOICE_FLAG_PLAYER;
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    m_voiceSound = SndPlay3d(FileName(fileId).chars, flags, position, 0);
    if (m_voiceSound && (flags & VOICE_FLAG_LIP_SYNC)) StartLipSync(m_voiceSound);
}

// Cuts off the current voice, unlike PlayVoice. It shares m_voiceSound, so the sound also moves
// with the character and holds back PlayVoice until it ends.
void CCharView::PlaySound(const char16_t* file, uint32_t flags) {
    if (m_voiceSound) {
        SndFadeOut(m_voiceSound, 0);
        HandleClose(m_voiceSound);
    }
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    m_voiceSound = SndPlay3d(file, flags, position, 0);
}

void CCharView::StartLipSync(HSound sound) {
    StopLipSync();
    if (m_lipSyncSound) FATAL("!m_lipSyncSound");
    // A handle of its own, so the voice can be closed or replaced without leaving the lip sync
    // with a closed handle.
    m_lipSyncSound = (HSound)HandleDuplicate(sound);
    if (m_model) ModelPlaySequence(m_model, SEQ_LIP_SYNC, 1, 0);
}

// Can be called at any time; without a running lip sync it does nothing.
void CCharView::StopLipSync() {
    if (!m_lipSyncSound) return;
    HandleClose(m_lipSyncSound);
    m_lipSyncSound = nullptr;
    if (m_model) ModelStopSequence(m_model, SEQ_LIP_SYNC);
}

// The voice follows its speaker; the mouth follows the sound's level.
void CCharView::UpdateSounds() {
    if (m_voiceSound) {
        if (!SndIsActive(m_voiceSound)) {
            HandleClose(m_voiceSound);
            m_voiceSound = nullptr;
        } else {
            const float position[3] = {m_position.x, m_position.y, m_position.z};
            SndSetSoundPosition(m_voiceSound, position);
        }
    }
    if (!m_lipSyncSound) return;
    if (!SndIsActive(m_lipSyncSound)) {
        StopLipSync();
        return;
    }
    // The level is used as the position in the sequence: 0.4 sets the mouth to 0.4, and anything
    // above 1 is held at 1.
    if (m_model) ModelSetSequencePosition(m_model, SEQ_LIP_SYNC, std::fmin(1.0f, SndGetSoundLevel(m_lipSyncSound)));
}

// Dance ghosts, by agent.
static DanceGhost* FindDance(AgentId agent) {
    // The binary search needs the array sorted by agent, an order that AddDanceGhost and
    // RemoveDanceGhost keep. The pointer returned is stale once the array changes.
    TArray<DanceGhost>& dances = Views().dances;
    DanceGhost* end = dances.Term();
    DanceGhost* at =
        std::lower_bound(dances.Ptr(), end, agent, [](const DanceGhost& d, AgentId a) { return d.agent < a; });
    return at != end && at->agent == agent ? at : nullptr;
}

bool FindDanceGhost(AgentId agent) {
    return FindDance(agent) != nullptr;
}

// The array takes over the ghost and destroys it on removal. An existing entry for the agent is
// not looked for; FindDanceGhost answers that.
void AddDanceGhost(AgentId agent, AvGhost* ghost) {
    TArray<DanceGhost>& dances = Views().dances;
    unsigned at = 0;
    while (at < dances.Count() && dances[at].agent < agent)
        ++at;
    dances.Add({});
    // Shifts from the end down so that no entry is overwritten before it is copied. With agents 3,
    // 7 and 9, adding 5 gives place 1, and 9 and then 7 move up.
    for (unsigned i = dances.Count() - 1; i > at; --i)
        dances[i] = dances[i - 1];
    dances[at] = {agent, ghost};
}

void RemoveDanceGhost(AgentId agent) {
    DanceGhost* dance = FindDance(agent);
    if (!dance) return;
    TArray<DanceGhost>& dances = Views().dances;
    AvGhostDestroy(dance->ghost);
    // Closes the gap by shifting, not by moving the last entry in, because the search depends on
    // the order.
    for (DanceGhost* next = dance + 1; next < dances.Term(); ++next)
        next[-1] = *next;
    dances.Trunc(dances.Count() - 1);
}

void DestroyDanceGhosts() {
    TArray<DanceGhost>& dances = Views().dances;
    for (unsigned i = 0; i < dances.Count(); ++i)
        AvGhostDestroy(dances[i].ghost);
    dances.Free();
}

void CCharView::PlayFootstep(unsigned foot) {
    // A surface value is four times its tile type: 32 and 36 in water are types 8 and 9.
    uint32_t surface;
    if (!(m_charFlags & CHAR_VIEW_IN_WATER) || MissionCliGetMissionId() == MISSION_STEP_IN_WATER)
        surface = AvMapGetSurface({{m_position.x, m_position.y}, (unsigned)m_plane});
    else
        surface = m_charFlags & CHAR_VIEW_DEEP_WATER ? 36 : 32;
    if (m_charFlags & CHAR_VIEW_CAMERA) {
        uint32_t file = 0;
        switch (surface) {
        case 4: file = 0x010024CE; break;
        case 44: file = 0x0100C9A6; break;
        case 24: file = 0x01012338; break;
        case 48: file = 0x01025B0D; break;
        default: break;
        }
        if (file) {
            PendingGhost* record = CreatePendingGhost(file, 0, 0, 0x8);
            // Placed 0.06 seconds ahead along the velocity: at speed 200 that is 12 units further
            // on.
            record->position = {m_position.x + m_velocity.x * 0.06f, m_position.y + m_velocity.y * 0.06f, m_position.z};
            SubmitPendingGhost(record);
        }
    }
    // Comes after the camera agent's ghosts, so that a missing surface, replaced here by 4, does
    // not raise the ghost of a real 4.
    if (!surface) surface = m_plane ? 12 : 4;
    const bool loud = m_charFlags & CHAR_VIEW_CAMERA;
    // Surfaces 1 to 3 name no tile type: the content's, so no step sound rather than a stop.
    if (surface / 4) AvSoundPlayTileStep(m_model, foot, GetProfession(0), surface / 4, m_position, loud);
    AvSoundPlayMovement(0, GetSlotSoundFlags(3) | GetSlotSoundFlags(2), m_position, loud);
    static const uint32_t footPoints[2] = {0x0932A411, 0x5F19F6F2};
    // Set beforehand and again on failure, so the footprint falls back to the character's position
    // whatever the failed lookup left behind.
    Vec3 point = m_position;
    if (!m_model || !m_modelCount || !AvGetActionPoint(m_model, footPoints[foot & 1], &point)) point = m_position;
    // Kinds 0 and 1 are the two feet of the alternative body, 2 and 3 those of the other. The mask
    // keeps any foot number within the tables.
    const unsigned kind = (m_charFlags & CHAR_VIEW_ALT_BODY ? 0 : 2) + (foot & 1);
    const float scale = m_model ? ModelGetScale(m_model) : 1;
    AvFootprintAdd({{m_position.x, m_position.y}, (unsigned)m_plane}, point, m_facing, scale, kind);
}

} // namespace IAgentView
