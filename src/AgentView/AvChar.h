// The character views: the view class, its display data, the animation tables and the shared animation data of
// character models, and the sequence fallbacks.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "AgentView/AgentViewLocal.h"
#include "Base/Rtl/Hash.h"
#include "Composite/Composite.h"
#include "Const/ConstSkill.h"

namespace IAgentView {

// Sequence fallbacks and sequence utilities (AvSeq.cpp).
constexpr unsigned SEQ_FALLBACKS = 2;
constexpr uint32_t SEQ_NONE = 0xFFFFFFFF;
uint32_t AvSeqFallback(uint32_t sequence, unsigned attempt); // SEQ_NONE: none
float AvSeqDuration(HModel model, int32_t index);
int32_t AvSeqPickVariant(HModel model, uint32_t sequence, unsigned variant); // -1: none
float AvSeqKeyTime(HModel model, int32_t index, uint32_t key);               // +infinity: none
// The substitutions of the lettered variants, as {sequence id, substitute} pairs.
unsigned AvSeqVariantPairs(uint32_t (*pairs)[2], unsigned capacity);
void AvSeqRegister(); // once per process

// Sequence ids of a family: base x 23 + letter code - 0x20000000.
uint32_t AvSeqLetterId(uint32_t base, unsigned letter);
unsigned AvSeqLetterIndex(char letter);

// Animation codes and sets.
constexpr unsigned CHAR_ANIMATIONS = 63;
constexpr int32_t CHAR_ANIM_NONE = 63;
constexpr unsigned CHAR_ANIM_SETS = 12;
struct CharAnimation {
    uint32_t groups[2]; // SEQ_NONE: none; both none for a caller-given sequence
    uint32_t priority;
    uint32_t flag;      // bit 0: the first attempt tries only the set's own letter
    uint32_t stateBits; // while it plays
    uint32_t extraBits; // when it starts
    uint32_t keptBits;  // kept when it starts
    uint32_t modelFlags;
};
extern const CharAnimation kCharAnimations[CHAR_ANIMATIONS];

// Shared animation data of a model file (AvCharAnim.cpp).
struct AnimSeqEntry {
    uint32_t id;
    uint32_t first;
    uint32_t count;
};
constexpr uint16_t ANIM_CHOICE_NONE = 0xFFFF; // the choice cache's "no sequence"
struct AnimData {
    THashLink<AnimData> hashLink;
    TLink<AnimData> idleLink;
    int32_t refCount;
    uint32_t lastUse;
    char16_t* name;
    TArray<uint16_t> choices; // set + 12 x code: 0 not chosen, else an entry number or ANIM_CHOICE_NONE
    TArray<AnimSeqEntry> entries;
    TArray<uint32_t> specialIdles;
    TArray<uint32_t> actionPoints;
};
struct AnimCache {
    THashTableDeclare<AnimData, &AnimData::hashLink> names;
    TListDeclare<AnimData, &AnimData::idleLink> idle;
    uint32_t lastPurge = 0;
};
void AnimDataInit();
AnimData* AnimDataGet(HModel model, bool alternate);
// The shared record of a model file name with one more reference, or null; a new record of the model's lists.
AnimData* AnimDataAcquire(const char16_t* name);
AnimData* AnimDataAdd(const char16_t* name, const TArray<uint32_t>& sequences, const TArray<uint32_t>& actionPoints,
                      bool alternate);
void AnimDataRelease(AnimData* data);
void AnimDataPurge();
bool AnimDataFindSequence(const AnimData* data, unsigned set, uint32_t base, uint32_t* first);
struct AnimChoice {
    bool found;
    uint32_t sequence;
    int32_t index;
};
AnimChoice AnimDataChooseSequence(AnimData* data, unsigned set, unsigned code);
uint32_t AnimDataPickIdle(const AnimData* data); // SEQ_NONE: none
bool AnimDataHasLinkPoint(const AnimData* data, uint32_t id);

// Display data of a character (AvCharData.cpp).
struct CharStat {
    float rateA;
    float rateB;
    float fractionA;
    float fractionB;
    uint32_t maximum;
};
struct CCharData {
    uint16_t guild;
    uint8_t professions[2];
    uint8_t level;
    uint8_t teamColor;
    uint8_t reserved;
    uint8_t pose;
    CharStat stats[2]; // AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH
    uint32_t status;
};
static_assert(sizeof(CCharData) == 52);
enum : uint32_t {
    CHAR_STATUS_DEAD = 0x10,
    CHAR_STATUS_WATCHED = 0x80008892, // the bits the interface watches
};
struct CharDataTable {
    TArray<CCharData*> records; // by agent id
    CBlockAlloc pool;
};
float CharClampAdd(float a, float b, float* delta);
void CharStatAdvance(CharStat* stat, float elapsed);
void CharStatSetMaximum(CharStat* stat, uint32_t maximum);
CCharData* CharDataGet(AgentId agent);
CCharData* CharDataFind(AgentId agent); // null without a record
void CharDataShutdown();
uint32_t CharDataGetStat(AgentId agent, unsigned stat, AvStatInfo* info); // the status
uint32_t CharDataGetLevel(AgentId agent);
bool CharDataHasLevel(AgentId agent); // a record with a level other than AV_LEVEL_NONE
uint32_t CharDataGetProfession(AgentId agent, unsigned slot);
uint32_t CharDataGetStatus(AgentId agent);
void CharDataReset(AgentId agent);
void CharDataSetGuild(AgentId agent, uint32_t guild);
void CharDataSetLevel(AgentId agent, uint32_t level);
void CharDataSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary);
void CharDataSetTeamColor(AgentId agent, uint32_t color);
void CharDataSetPose(AgentId agent, uint32_t pose);
void CharDataStatChange(AgentId agent, unsigned stat, float amount, uint32_t flags);
void CharDataHealthChange(AgentId agent, float amount, uint32_t flags);
void CharDataEnergyChange(AgentId agent, unsigned stat, float amount);
void CharDataStatSet(AgentId agent, unsigned stat, float fraction, float rate);
void CharDataSetStatFraction(AgentId agent, unsigned stat, float value);
void CharDataSetStatMax(AgentId agent, unsigned stat, uint32_t maximum);
void CharDataSetStatRate(AgentId agent, unsigned stat, float rate);
void CharDataSetStatus(AgentId agent, uint32_t status, bool notify);
void CharDataChangeStatus(AgentId agent, uint32_t status, bool notify);

// What the character views read of the character client (AvCharClient.cpp).
AvCharClassInfo CharClassInfo(uint32_t charClass); // neutral values for a class the client does not know
uint32_t CharAgentModelValue(AgentId agent);
uint32_t CharAgentModelPart(AgentId agent, unsigned slot);
uint32_t CharAgentModelPartExtra(AgentId agent, unsigned slot);
bool CharAgentHasDisplay(AgentId agent);
uint32_t CharAgentRelation(AgentId agent);
AgentId CharPlayerAgent(uint32_t player);
const char16_t* CharAgentName(AgentId agent);
bool CharMapMarker(uint32_t marker, uint32_t point[4]);
const char16_t* CharPlayerNameOverride();
uint32_t CharPlayerTitleValue(uint32_t player);
const char16_t* CharTitleText(uint32_t value, bool altBody);
uint32_t CharAgentEquippedItem(AgentId agent, unsigned slot);
bool CharPlayerTeamGroupHasOthers(uint32_t player);
void CharSendTarget(AgentId displayed, AgentId secondary);

enum : uint32_t {
    CHAR_VIEW_STANCE = 0x1,
    CHAR_VIEW_NPC_BANG = 0x2,
    CHAR_VIEW_LOCAL = 0x4,
    CHAR_VIEW_DEAD = 0x8,
    CHAR_VIEW_EMOTE_PROP = 0x40,
    CHAR_VIEW_DANCE_GHOST = 0x80,
    CHAR_VIEW_ALT_BODY = 0x200,
    CHAR_VIEW_TINTED = 0x400,
    CHAR_VIEW_GLOW = 0x800,
    CHAR_VIEW_NO_TEAM_COLOR = 0x1000,
    CHAR_VIEW_HIT_FLASH = 0x2000,
    CHAR_VIEW_IN_WATER = 0x4000,
    CHAR_VIEW_DEEP_WATER = 0x8000,
    CHAR_VIEW_DEATH_PENDING = 0x10000,
    CHAR_VIEW_PARTY = 0x20000,
    CHAR_VIEW_POSE = 0x40000,
    CHAR_VIEW_SEQ_APPLY = 0x100000,
    CHAR_VIEW_SEQ_NEW = 0x200000,
    CHAR_VIEW_CAMERA = 0x400000,
};

// m_animFlags.
enum : uint32_t {
    CHAR_ANIM_FLAG_SKILL = 0x1,
    CHAR_ANIM_FLAG_EMOTE = 0x2,
    CHAR_ANIM_FLAG_CARRY_ON = 0x4,
    CHAR_ANIM_FLAG_MOVING = 0x8,
    CHAR_ANIM_FLAG_KNOCKED = 0x10,
    CHAR_ANIM_FLAG_ATTACKING = 0x20,
    CHAR_ANIM_FLAG_BLOCKED = 0x400,
};

constexpr uint8_t CHAR_ITEM_TYPE_NONE = 46;
constexpr uint8_t CHAR_ITEM_TYPE_PAIRED = 32; // two pieces in the main-hand slot
// The animation set and attack sound kind that the hands' item types give; weaponSet and soundKind are the main
// hand's modifiers 0x256 and 0x24B (as a sound kind).
struct CharWeaponChoice {
    uint8_t set;
    uint8_t sound;
};
CharWeaponChoice CharWeaponChoose(unsigned mainType, unsigned offType, uint32_t weaponSet, uint32_t soundKind);
constexpr float CHAR_STEP_MAX = 10000.0f;
constexpr float CHAR_SCALE_MIN = 0.05f;
constexpr float CHAR_SCALE_MAX = 20.0f;
constexpr float CHAR_SPEED_MAX = 50.0f; // of a sequence's playback

constexpr unsigned ACTION_CODES = 28;
constexpr uint32_t SEQ_WATER_MOVING = 0x58EF8DB8; // the water ghost's sequence groups
constexpr uint32_t SEQ_WATER_STILL = 0xC45A93E0;

// The overhead health bar: 16 vertices of position and two texture coordinate pairs, drawn between these camera
// distances.
constexpr unsigned HEALTH_BAR_FLOATS = 7;
constexpr float HEALTH_BAR_NEAREST = 100;
constexpr float HEALTH_BAR_FARTHEST = 3000;
void CharHealthBarVertices(float fraction, uint32_t style, float (*vertices)[HEALTH_BAR_FLOATS]);

// A model linked to an action point of the body.
struct LinkObject {
    uint32_t type;
    uint32_t key; // the aura id of type 1, the bang kind of type 3
    uint32_t fading;
    HModel models[2];
    TLink<LinkObject> link;
};
enum : uint32_t {
    LINK_ONCE = 0x1,          // not when one of the type and key is shown
    LINK_NO_FILE_CHECK = 0x2, // attached before its file is loaded
};

class CCharView;
// An effect model that waits for its file before it becomes a ghost or a model linked to the body.
struct PendingGhost {
    CCharView* view = nullptr;
    float duration = 0;
    uint32_t fileId = 0;
    TLink<PendingGhost> link;
    uint32_t attachMode = 0; // 0x1 link to the body, 0x2 scale, 0x4 follow, 0x8 at the position
    uint32_t group = 0;
    uint32_t teamColor = 0;
    uint32_t ghostFlags = 0;
    uint32_t modelFlags = 0;
    Vec3 position = {0, 0, 0};
    AgentId target = 0;
    float since = 0; // the trigger clock when it began to wait
};
struct DanceGhost {
    AgentId agent;
    AvGhost* ghost;
};
bool FindDanceGhost(AgentId agent);
void AddDanceGhost(AgentId agent, AvGhost* ghost);
void RemoveDanceGhost(AgentId agent);
void DestroyDanceGhosts();
void CharViewQueueCallback(AvCallbackProc callback);
void CharViewRemoveImpact(uint32_t key);
// An action of the code with the key on the global view's queue.
void CharViewQueueGlobal(uint32_t code, uint32_t key);
void CharBroadcast(unsigned msgId, std::initializer_list<uint32_t> words); // up to four words

class CCharView : public CAgentView {
public:
    CCharView(AgentId agent, uint32_t charClass, uint32_t relation, uint32_t playerId);
    ~CCharView() override;

    void GetRingStyle(bool target, RingStyle* style) override;
    void GetMarkerInfo(MarkerRecord* marker, MarkerRecord* highlight) override;
    uint32_t MatchFilter(uint32_t mask, float* penalty) override;
    void Update(float elapsed) override;
    void Flush() override;
    bool IntersectRay(const Vec3& origin, const Vec3& direction, float* distance) override;
    bool AppendModels(bool outside, float elapsed, TArray<HGrModel>* models) override;
    void OnTrigger(CTrigger* trigger) override;

    void SetFade(float target, unsigned durationMs);
    void EnterStance();
    void LeaveStance(bool fromTrigger);
    void SetCameraAgent(bool on);
    void SetTeamColorShown(bool shown);
    void UpdatePartyFlag();
    bool IsPlayer() const { return m_playerId != 0; }
    AvCharClassInfo ClassInfo() const { return CharClassInfo(m_charClass); }
    uint32_t GetNameColor(bool light) const;
    const char16_t* GetDisplayName() const; // coded; null: no name
    bool ShowsHealthBar() const;
    void RebuildHealthBar();
    void DrawHealthBar(const Vec3& point, uint32_t flags, TArray<HGrModel>* models);
    void ColorHealthBar();

    // Display data (AvCharData.cpp).
    float GetHealthFraction() const;
    uint32_t GetProfession(unsigned slot) const;
    void SetGuild(uint32_t guild, bool always);
    void SetLevel(uint32_t level);
    void QueueLevel(uint32_t level);
    void SetProfessions(uint32_t primary, uint32_t secondary);
    void SetTeamColor(uint32_t color);
    void SetPose(uint32_t pose);
    void QueueHealthChange(AgentId source, float amount, uint32_t skill, uint32_t flags);
    void QueueEnergyChange(unsigned stat, float amount);
    void QueueStatChange(AgentId source, unsigned stat, float amount, uint32_t a, uint32_t b);
    void QueueStatSet(unsigned stat, float fraction, float rate);
    void SetStatFraction(unsigned stat, float value);
    void QueueStatMax(unsigned stat, uint32_t maximum);
    void QueueStatRate(unsigned stat, float rate);
    void QueueStatus(uint32_t status);
    void QueueStatusChange(uint32_t status);
    void SetCondition(uint32_t value);
    EffectChar* QueueEffect(uint32_t code, std::initializer_list<uint32_t> params);
    void ApplyEffect(EffectChar* effect);
    void ShowStatFloater(uint32_t code, const uint32_t* params);
    void ShowMapGhost(const uint32_t* params);

    // Displayed effects (AvCharEffect.cpp).
    void ApplyReadyEffects();
    void ShowHealthChange(AgentId source, float amount, float delta, uint32_t skill, uint32_t flags);
    void ShowHealthChangeEffect(const EffectChar* effect);
    void ShowHitImpact(AgentId victim, uint32_t flags, uint32_t word);
    void ShowHitGhost(AgentId other, unsigned kind);
    void ShowKnockDown(float seconds);
    void KnockDownEnded(const CTrigger* trigger);
    void ShowAttackResult(const EffectChar* effect);
    void ShowStatChangeEffect(const EffectChar* effect);
    void ShowLevel(uint32_t level);
    void ShowAura(uint32_t key, uint32_t aura);
    void ShowEffectGhost(AgentId target, uint32_t effect);
    void StartHitFlash();

    // Status, death and resurrection (AvCharStatus.cpp).
    void ApplyStatus(uint32_t status);
    void SetDeadShown(uint32_t status);
    void DeathPass();

    // Link objects, pending ghosts and footsteps (AvCharLink.cpp).
    uint32_t GetLinkPoint(uint32_t type, HModel model, unsigned index) const;
    LinkObject* FindLinkObject(uint32_t type, uint32_t key) const; // shown, not fading
    void AttachLinkObject(uint32_t type, uint32_t key, const char16_t* name, float scale, uint32_t flags);
    void AttachLinkObjectId(uint32_t type, uint32_t key, uint32_t fileId, float scale, uint32_t flags);
    void DetachLinkObject(uint32_t type, uint32_t key);
    void DetachLinkObjectsExcept(bool immediate, uint32_t keep);
    void ReleaseLinkedItems(bool appear);
    void AddWeaponStreak(uint32_t streakClass, float seconds);
    HModel WeaponModel(bool secondPiece) const;
    void PlaySwing();
    void LinkObjectFaded(const CTrigger* trigger);
    PendingGhost* CreatePendingGhost(uint32_t fileId, uint32_t group, float duration, uint32_t attachMode);
    void SubmitPendingGhost(PendingGhost* record);
    void StartPendingGhost(const PendingGhost* record, const char16_t* name);
    void RemovePendingGhosts();
    void AddGhost(uint32_t fileId, AgentId target);
    void AddWaterGhosts();
    void SetNpcBang(uint32_t kind);
    void PlayVoice(uint32_t fileId, uint32_t flags);
    void PlaySound(const char16_t* file, uint32_t flags);
    void StartLipSync(HSound sound);
    void StopLipSync();
    void UpdateSounds();
    void ClearNpcBang();
    void PlayFootstep(unsigned foot);

    // The action queue (AvCharAction.cpp).
    ActionChar* QueueAction(uint32_t code);
    ActionChar* QueueMarkedAction(uint32_t code); // the effects queued next wait for it
    void QueueAttack(AgentId target, bool secondKind);
    void QueueSkillUse(uint32_t code, AgentId target, uint32_t skill);
    void RemoveAction(ActionChar* action);
    void MoveToSideline(ActionChar* action, bool leaveGlobal);
    void HoldOnTrigger(ActionChar* action, uint32_t type);
    void ProcessActions();
    void ScheduleActions();
    void FlushActions();
    void OnHit(CTrigger* trigger);
    void OnArrival(CTrigger* trigger);
    void OnAttackEnd(CTrigger* trigger);
    void PreHit(CTrigger* trigger);

    // Animation (AvCharAnimate.cpp).
    AnimData* ActiveAnimData() const { return m_animDataOverride ? m_animDataOverride : m_animData; }
    void PlayAnimation(unsigned code);
    void PlayAnimationTimed(unsigned code, float seconds);
    void StartAnimation(unsigned code, uint32_t sequence, int32_t index, float seconds);
    void StartSequence(uint32_t sequence, int32_t index, float seconds);
    void ApplySequence();
    unsigned ChooseMovementAnimation() const;
    unsigned ChooseStanceIdle() const;
    unsigned ChooseIdle() const;
    void AnimationEnded(unsigned code);
    void ArmIdleVariation();
    void IdleVariation();
    void ShowPose();
    int32_t PlayNamedSequence(uint32_t sequence, bool loop, unsigned variant);
    void EndNamedSequence();
    // Layers on the body's own sequence, on the bones the sequence's deformer lists.
    void PlayLayerSequence(uint32_t sequence, bool once);
    void StopLayerSequence(uint32_t sequence);
    void SetLayerSequencePosition(uint32_t sequence, float fraction);
    void SetAttackTiming(float interval, float modifier);
    struct AttackTiming {
        float seconds;
        float hitTime;
    };
    AttackTiming ShowAttack(unsigned code, uint32_t sequence, int32_t index, bool alternate, float duration,
                            uint32_t streak, uint32_t style, uint8_t* projectileKind);
    void DelayedStart(const CTrigger* trigger, bool skill);
    CTrigger* CreateTrigger(float delay, uint32_t type, uintptr_t param, uint32_t param2);
    CTrigger* FindTrigger(uint32_t type, bool live) const;
    void CancelTrigger(uint32_t type);
    void CancelTriggers(uint32_t type);
    void PlayIdleInSet(); // the idle of a new animation set, while an idle plays

    // Composite, weapons and equipment (AvCharComposite.cpp).
    void CreateComposite();
    void RebuildComposite();
    void SetClassOverride(uint32_t charClass);
    void ClearClassOverride();
    void CreateModelCopy(HModel* model, HComposite* composite);
    void SetWeapons(uint32_t mainItem, uint32_t offItem);
    void EquipItem(unsigned slot, uint32_t item);
    void HideWeapon(unsigned hand);
    void SetSlotItem(unsigned slot, uint32_t item);
    void ApplyHeldOverride();
    void ApplyWeaponOverride();
    void RefreshTeamColor();
    void SetGlow(unsigned glow);
    uint32_t GetSlotSoundFlags(unsigned slot) const;

    TListDeclare<ActionChar, &ActionChar::link> m_actionQueue;
    TListDeclare<ActionChar, &ActionChar::link> m_actionSidelineQueue;
    int32_t m_animation = CHAR_ANIM_NONE;
    float m_animSpeed = 1;
    AnimData* m_animData = nullptr;
    AnimData* m_animDataOverride = nullptr;
    float m_attackInterval = 0;
    float m_attackModifier = 1;
    uint32_t m_charClass;
    uint32_t m_charClassOverride = 0;
    HComposite m_composite = nullptr;
    HComposite m_compositeOverride = nullptr;
    HShadow m_shadow = nullptr;
    int32_t m_compositeDetail = 2;
    CCharData* m_charData = nullptr;
    CCharData m_dataVisible = {};
    TListDeclare<EffectChar, &EffectChar::link> m_effectQueue;
    TListDeclare<LinkObject, &LinkObject::link> m_linkObjects;
    float m_alpha = 1;
    float m_alphaRate = 0;
    float m_alphaTarget = 1;
    uint32_t m_animFlags = 0;
    uint32_t m_charFlags = 0;
    float m_healthBarFraction = 1;
    uint32_t m_healthBarStyle = 0; // 1: singled out
    HGrDynaset m_healthBarSet = nullptr;
    HGrModel m_healthBarModel = nullptr;
    HGrModel m_pointerModel = nullptr;
    HSound m_lipSyncSound = nullptr;
    uint32_t m_playerId;
    float m_seqDuration = 1;
    uint32_t m_seqId = 0;
    int32_t m_seqIndex = -1;
    HSound m_voiceSound = nullptr;
    TListDeclare<CTrigger, &CTrigger::m_ownerLink> m_triggerList;
    uint8_t m_condition = 0;
    uint8_t m_allegiance;
    uint8_t m_attackSound = 0;
    uint8_t m_projectileKind = 0;
    uint16_t m_skillId = 0;
    uint8_t m_animSet = 0;
    uint8_t m_weaponType = CHAR_ITEM_TYPE_NONE;
    uint8_t m_offhandType = CHAR_ITEM_TYPE_NONE;
    uint16_t m_weaponItem = 0;
    uint16_t m_offhandItem = 0;

private:
    void Dispatch(ActionChar* action);
    void ShowEmote(ActionChar* action);
    void ShowProfessionEmote(ActionChar* action);
    void ShowSkillGhosts(const SkillData* skill);
    AnimChoice SkillSequence(const SkillData* skill, unsigned code);
    void RemoveLinkObject(LinkObject* object);
    void FadeLinkObject(LinkObject* object, bool immediate);
    void StopAttack(ActionChar* action, bool skill);
    void ShowAttackAction(ActionChar* action);
    void ShowEmoteGhost(const ActionChar* action, const uint32_t* files, unsigned index);
    void ShowSkillUse(ActionChar* action);
    void ShowSkillCast(ActionChar* action);
    void ShowSkillInterrupt(ActionChar* action);
    void LaunchProjectile(ActionChar* action);
    void FireOrCancelTriggers(bool flush);
    void UpdateWater();
    void UpdateHealthBar(float elapsed);
    void CloseShadow();
    bool UpdateShadow(float elapsed, float speed);
};

CCharView* CharViewFind(AgentId agent); // null without a character view
// The item shows when the owner's death does.
void CharViewLinkItem(AgentId item, AgentId owner);

// Shows the effects that wait for the action, on whichever views they belong to.
void ShowActionEffects(ActionChar* action);
void CharViewDropGlobalActions();

struct LinkedItem {
    AgentId item;
    AgentId owner;
};

struct CharViews {
    CCharView* global = nullptr;
    TListDeclare<ActionChar, &ActionChar::sequenceLink> actions; // every view's, in queue order
    uint32_t lastCode = 0;                                       // the last-action registers
    AgentId lastAgent = 0;
    bool alternateNext = false;
    float pendingSkillTime = HUGE_VALF;
    CBlockAlloc linkPool;
    CBlockAlloc ghostPool;
    TListDeclare<PendingGhost, &PendingGhost::link> pending;
    TArray<DanceGhost> dances; // by agent id
    TArray<LinkedItem> linkedItems;
    HGrMaterial barMaterial = nullptr; // made at the first bar drawn, when a device draws it
    HGrModel pointerModel = nullptr;
    float pointerPhase = 0;
    uint32_t lastDetailMs = 0;
    bool detailChanged = false; // at least once: the first change is never held back
    CharDataTable data;
    AnimCache anim;
    TArray<HGrModel> drawn; // scratch of the draw pass, empty between views
};

} // namespace IAgentView
