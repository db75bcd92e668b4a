// The agent views: what the player sees of every agent of the displayed world. Other subsystems reach them only
// through these calls, by agent id; nobody keeps a view across calls. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Composite/Composite.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Item/Cli/ItemCli.h"
#include "Party/Cli/PartyCli.h"

namespace IAgentView {
class CAgentView;
class CTrigger;
struct ActionChar;
struct EffectChar;
using TriggerProc = void (*)(CTrigger* trigger);
} // namespace IAgentView

// View type codes, also the filter bits each view's type answers to; the character code is the union of the six
// allegiance bits.
enum : uint32_t {
    AV_TYPE_CHAR = 0xDB,
    AV_TYPE_GADGET = 0x200,
    AV_TYPE_ITEM = 0x400,
};

// Payloads of the floating displays; the pointers are valid only during the broadcast.
struct AvFloaterMsg {
    AgentId agent;
    uint32_t word;
    const char16_t* text;
    uint32_t color;
    uint32_t d, e;
};
// UI_MSG_AGENT_FLOAT_NUMBER and UI_MSG_AGENT_FLOAT_TEXT: a, b, c are the caller's words.
struct AvFloatNumberMsg {
    AgentId agent;
    uint32_t c;
    const char16_t* text; // the skill's name or the caller's text, coded; null for a plain number
    uint32_t words[7];    // words 3 to 9 of the record
};
// The name plate of an agent; the texts are coded.
struct AvMarkerMsg {
    AgentId agent;
    uint32_t background;
    uint32_t selectable;
    const char16_t* name;
    int32_t layer;
    uint32_t nameColor;
    uint32_t nameStyle;
    uint32_t nameFlags;
    const char16_t* description; // null: none
    uint32_t descriptionColor;
    uint32_t descriptionStyle;
};
struct AvTargetChangedMsg {
    AgentId displayed;
    uint32_t displayedChanged;
    AgentId automatic;
    uint32_t automaticChanged;
    AgentId manual;
    uint32_t manualChanged;
};

enum : uint32_t {
    AV_ALLEGIANCE_NONE = 7, // of an agent without a character view
    AV_LEVEL_NONE = 255,    // display data that holds no character
};

enum : unsigned {
    AV_CHAR_STAT_ENERGY = 0,
    AV_CHAR_STAT_HEALTH = 1,
    AV_PREF_SHADOW_MODE = 0, // 0 to 4
};

// A stat of a shown character; a character shown dead has shown fraction 0, rate 0 and fraction A 1.
struct AvStatInfo {
    float shownFraction;
    uint32_t maximum;
    float rate;
    float fractionA;
    uint32_t status;
};

// A displayed point: x, y, z (z grows downward).
using AvPoint = Vec3;

// What the agent views ask of the character client, which lies above them; the start-up lends it.
struct AvCharClassInfo {
    uint32_t classFlags;
    uint32_t level;      // the default level byte
    uint32_t profession; // primary
    uint32_t modelData;  // the class's model data for a player composite
    bool altBody;        // appearance slot 6 decodes to 1
};
class IAvCharClient {
public:
    virtual bool ClassGetInfo(uint32_t charClass, AvCharClassInfo* info) = 0; // false: an unknown class
    virtual uint32_t AgentGetModelValue(AgentId agent) = 0;
    virtual uint32_t AgentGetModelPart(AgentId agent, unsigned slot) = 0;
    virtual uint32_t AgentGetModelPartExtra(AgentId agent, unsigned slot) = 0;
    virtual bool AgentHasDisplay(AgentId agent) = 0;
    virtual uint32_t AgentGetRelation(AgentId agent) = 0;
    virtual AgentId PlayerGetAgent(uint32_t player) = 0;
    virtual const char16_t* AgentGetName(AgentId agent) = 0; // coded; null: none
    virtual const char16_t* PlayerNameOverride() = 0;        // the local player's name while one is set
    virtual uint32_t PlayerGetTitleValue(uint32_t player) = 0;
    virtual const char16_t* TitleGetText(uint32_t value, bool altBody) = 0; // coded; null: no such title
    virtual uint32_t AgentGetEquippedItem(AgentId agent, unsigned slot) = 0;
    virtual bool GetMapMarker(uint32_t marker, uint32_t point[4]) = 0; // x and y as floats, two more words
    virtual bool PlayerTeamGroupHasOthers(uint32_t player) = 0;        // members besides the player
    // The target report, when the shown or the secondary target changed.
    virtual void SendTarget(AgentId displayed, AgentId secondary) = 0;

protected:
    ~IAvCharClient() = default;
};
void AvSetCharClient(IAvCharClient* client);

// The gadget client's records, which the gadget views read the same way.
struct AvGadgetData {
    uint32_t fileId; // the model
    uint32_t flags;  // bits 0x2 and 0x4: selectable
    uint32_t scale;  // percent
};
class IAvGadgetClient {
public:
    virtual bool GetData(uint32_t gadget, AvGadgetData* data) = 0; // false: the gadget has no record
    virtual const char16_t* GetName(AgentId agent) = 0;            // plain text; null: none

protected:
    ~IAvGadgetClient() = default;
};
void AvSetGadgetClient(IAvGadgetClient* client);

// Lifecycle and frame. AvUpdate and AvGetModels run once per frame: the update event, then the render event.
void AvInit();
void AvShutdown();
bool AvIsStarted();           // between AvInit and AvShutdown: the map's views exist
void AvUpdate(float elapsed); // nothing for 0
// Appends the frame's graphics models (new references) to models; the agent views' own are count from first.
// Also called AvCollectModels.
void AvGetModels(float elapsed, TArray<HGrModel>* models, unsigned* first, unsigned* count);
void AvLogSaved();
// Writes the agent views' recent log lines to the file, then logs that it did; a file that cannot be written is
// logged instead.
void AvSaveLog(const char16_t* fileName);

// Views. The creators are the client's own calls: the game-state clients check every id from a server first.
void AvCreateCharView(AgentId agent, uint32_t charClass);
void AvCreateCharViewEx(AgentId agent, uint32_t charClass, uint32_t option);
void AvRemoveCharView(AgentId agent);
void AvCreateGadgetView(AgentId agent, uint32_t gadget);
// Also called AvDestroyGadgetView.
void AvRemoveGadgetView(AgentId agent);
void AvCreateItemView(AgentId agent, uint32_t item);

// Queries. Those marked "view" end the program when the agent has none.
bool AvValidate(AgentId agent);
uint32_t AvGetType(AgentId agent);                    // 0 without a view
void AvGetPosition(AvPoint* point, AgentId agent);    // view
void AvGetFacing(float facing[2], AgentId agent);     // view
float AvGetHeight(AgentId agent);                     // view
void AvGetVelocity(float velocity[3], AgentId agent); // view; also called AvGetAgentVelocity
bool AvMatchFilter(AgentId agent, uint32_t mask);
void AvEnumViews(uint32_t mask, TArray<AgentId>* agents);
void AvEnumViewsInRect(const float rect[4], uint32_t mask, TArray<AgentId>* agents);
AgentId AvPick(uint32_t mask, const float screen[2]);  // device coordinates; 0 when none
void AvSetOpacityLevel(AgentId agent, unsigned level); // view
// Also called AvClearHoverMarks.
void AvClearHover();
// The footprints' visit grid (a 16-bit entry a cell, rows of dims[0]) and its two dimensions; null while there is
// none.
// Also called AvGetFootprintGrid.
const uint16_t* AvGetVisitGrid(uint32_t dims[2]);

// Camera agent, observation, suspension and cinematics.
void AvSetPlayerAgent(AgentId agent);
void AvObserveMarker(uint32_t marker);
AgentId AvGetPlayerAgent();
uint32_t AvGetObservedMarker();
void AvGetFocusPoint(AvPoint* point);
void AvSetNumberMode(uint32_t mode);
// Also called AvSetHighlightMask.
void AvSetMarkerFilterA(uint32_t mask);
// Also called AvSetKindMarkMask.
void AvSetMarkerFilterB(uint32_t mask);
void AvSuspend();
void AvResume();
void AvCinematicBegin();
void AvCinematicEnd();
bool AvIsCinematic();
// The camera of the frame: the eye that fades and picks the views, scores targets and hears the fights.
void AvSetCamera(const Vec3& eye, const Vec3& lookAt);
const Vec3* AvGetViewerPosition();
const float* AvGetViewerFacing(); // the unit ground direction
float AvViewerDistance(const Vec3& point);

// Selection: the manual target (the player's choice), the automatic target (the views' own choice every second
// frame) and the highlighted agent. An id without a view is refused with a log line.
enum EAvAutoTargetMode : unsigned {
    AV_AUTO_TARGET_CAMERA = 0,
    AV_AUTO_TARGET_GAMEPAD = 1,
    AV_AUTO_TARGET_MODES = 2,
};
void AvSetTarget(AgentId agent);
AgentId AvGetTarget(); // the manual target, else the automatic one
AgentId AvGetAutoTarget();
AgentId AvGetManualTarget();
AgentId AvGetHighlight();
bool AvIsAutoTargetLocked();
void AvSetHighlight(AgentId agent);
void AvSetSelectFilter(uint32_t bits, uint32_t mask);
// The view types the player may interact with (all at the map's start); the new mask.
uint32_t AvSetInteractMask(uint32_t set, uint32_t clear);
void AvEnableCameraAutoTarget(bool on);
void AvEnableProximityAutoTarget(bool on);
void AvSetAutoTargetMode(unsigned mode);
// With the gamepad, the aim's candidate replaces the manual target instead of standing beside it.
void AvSetDynamicTargeting(bool on);
void AvSetTargetRangeUnlimited(bool on);
void AvSetAimDirection(const float direction[2]);
// Also called AvSetTargetCursor.
void AvShowTargetCursor(float x, float y, unsigned plane);
// Target cycling: each step makes its answer the manual target and returns it (0: none).
// Also called AvSelectNearest.
AgentId AvTargetNearest(uint32_t mask);
// Also called AvSelectNext.
AgentId AvTargetNext(uint32_t mask);
// Also called AvSelectPrev.
AgentId AvTargetPrev(uint32_t mask);
// Also called AvSelectRightOnScreen.
AgentId AvTargetRight(uint32_t mask);
// Also called AvSelectLeftOnScreen.
AgentId AvTargetLeft(uint32_t mask);
// Also called AvSelectClear.
void AvClearTargets();

// Preferences and the map context.
uint32_t AvGetPref(unsigned pref);
void AvSetPref(unsigned pref, uint32_t value);
unsigned AvMapGetKind(); // nonzero: a map other than an outpost
uint32_t AvMapGetMissionFlags();
uint32_t AvMapGetMissionRegion();
void AvMapGroundPoint(AvPoint* point, float x, float y, unsigned plane);

// Character queries and changes: each goes to the agent's character view; without one the agent's display data
// answers, or the call does nothing and answers 0 or null. Those that check their agent end the program for 0.
void AvGetEnergy(AgentId agent, AvStatInfo* info);
void AvGetHealth(AgentId agent, AvStatInfo* info);
void AvGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary);
bool AvIsCharacter(AgentId agent);
IAgentView::CAgentView* AvCharFind(AgentId agent);
void AvCharUpdatePartyFlags();
void AvCharDataReset(AgentId agent);
// Effect 10 of the global character view at a point (kind capped at 255).
void AvCharQueueEffectAt(const AgentPoint& point, uint32_t word, uint32_t effect, uint32_t seconds, uint8_t color);
// Runs after every action queued before it; at once while none waits.
using AvCallbackProc = void (*)();
void AvQueueCallback(AvCallbackProc callback);
// A separate model of the character as shown; both null without a character view.
void AvCreateCharModelCopy(AgentId agent, HModel* model, HComposite* composite);
void AvCharShowTeamColor(AgentId agent, bool shown);
uint32_t AvCharPlayNamedSequence(AgentId agent, uint32_t sequence, uint32_t loop, uint32_t variant);
void AvCharEndNamedSequence(AgentId agent);
uint32_t AvCharPlayLayerSequence(AgentId agent, uint32_t sequence, bool once);
uint32_t AvCharStopLayerSequence(AgentId agent, uint32_t sequence);
uint32_t AvCharSetLayerSequencePosition(AgentId agent, uint32_t sequence, float position);
uint32_t AvGetCondition(AgentId agent);
void AvGetNameColor(uint32_t* color, AgentId agent, uint32_t mode);
uint32_t AvGetLevel(AgentId agent);
uint32_t AvGetPlayerNumber(AgentId agent);
uint32_t AvGetAllegiance(AgentId agent);
uint32_t AvGetCharStatus(AgentId agent);
uint32_t AvGetTeamColor(AgentId agent);
uint32_t AvHasNpcMarker(AgentId agent);
uint32_t AvIsFriendlyNpcClass(AgentId agent);
bool AvIsHenchman(AgentId agent); // a character view of a henchman class
bool AvIsPlayerCharacter(AgentId agent);
void AvCharStartLipSync(AgentId agent, HSound sound);
void AvCharStopLipSync(AgentId agent);
void AvCharRefreshLook(AgentId agent);
void AvCharRefreshAppearance(AgentId agent);
void AvCharQueueAction0(AgentId agent);
void AvCharQueueAction1(AgentId agent);
void AvCharQueueAction2(AgentId agent);
IAgentView::ActionChar* AvCharQueueAction3(AgentId agent, AgentId source, uint32_t value);
void AvCharFlagNextAttack(AgentId agent);
IAgentView::EffectChar* AvCharQueueEffect0(AgentId agent, uint32_t value, bool flag);
IAgentView::EffectChar* AvCharQueueEffect1(AgentId agent);
uint32_t AvCharSetNpcMarker(AgentId agent, uint32_t kind);
uint32_t AvCharClearNpcMarker(AgentId agent);
void AvCharSetCondition(AgentId agent, uint32_t condition);
void AvCharHealthChange(AgentId agent, uint32_t value, float amount, AgentId source, uint32_t flags);
IAgentView::EffectChar* AvCharQueueEffect9(AgentId agent, AgentId source, uint32_t value);
IAgentView::ActionChar* AvCharQueueAction5(AgentId agent, uint32_t a, uint32_t b, uint32_t c);
void AvCharQueueAction6(AgentId agent, uint32_t event, uint32_t value);
void AvCharQueueAction7(AgentId agent, uint32_t event, uint32_t value);
void AvCharQueueAction8(AgentId agent, uint32_t event, uint32_t value);
void AvCharQueueEquip(AgentId agent, unsigned slot, uint32_t item);
void AvCharQueueUnequip(AgentId agent, unsigned slot);
void AvCharShowWeapons(AgentId agent, bool hide);
void AvCharQueueEffect4(AgentId agent, uint32_t value);
void AvCharQueueEffect5(AgentId agent, uint32_t a, uint32_t b);
uint32_t AvCharSetGlow(AgentId agent, unsigned glow);
void AvCharSetGuild(AgentId agent, uint32_t guild);
void AvCharSetGuildNow(AgentId agent, uint32_t guild);
void AvCharQueueLevel(AgentId agent, uint32_t level);
void AvCharSetLevel(AgentId agent, uint32_t level);
IAgentView::EffectChar* AvCharQueueEffect7(AgentId agent, AgentId source, uint32_t value);
void AvCharQueueAction11(AgentId agent, const AgentPoint& point, float value, uint32_t a, uint32_t b);
void AvCharQueueAction12(AgentId agent, uint32_t value, uint32_t key); // the impact held until projectile key lands
IAgentView::ActionChar* AvCharQueueAction13(AgentId agent, uint32_t value);
void AvCharSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary);
IAgentView::ActionChar* AvCharQueueAction15(AgentId agent);
void AvCharQueueEffect8(AgentId agent, uint32_t value);
IAgentView::ActionChar* AvCharQueueAction17(AgentId agent);
IAgentView::ActionChar* AvCharQueueAction18(AgentId agent);
IAgentView::ActionChar* AvCharQueueAction19(AgentId agent);
IAgentView::ActionChar* AvCharQueueAction21(AgentId agent, AgentId source, uint32_t value);
void AvCharStatChange(AgentId agent, uint32_t value, unsigned stat, float amount, AgentId source, uint32_t flags);
IAgentView::ActionChar* AvCharQueueAction22(AgentId agent);
IAgentView::ActionChar* AvCharQueueAction23(AgentId agent);
void AvCharQueueAction24(AgentId agent, float value);
IAgentView::ActionChar* AvCharQueueAction25(AgentId agent, AgentId source, uint32_t value);
void AvCharStatSet(AgentId agent, unsigned stat, float a, float b);
IAgentView::EffectChar* AvCharQueueEffect13(AgentId agent, uint32_t a, uint32_t b);
void AvCharSetStatFraction(AgentId agent, unsigned stat, float fraction);
void AvCharStatMax(AgentId agent, unsigned stat, uint32_t maximum);
void AvCharStatRate(AgentId agent, unsigned stat, float rate);
void AvCharEnergyChange(AgentId agent, unsigned stat, float amount);
void AvCharSetStatus(AgentId agent, uint32_t status);
void AvCharChangeStatus(AgentId agent, uint32_t status);
IAgentView::EffectChar* AvCharQueueEffect19(AgentId agent, float value);
void AvCharSetTeamColor(AgentId agent, uint32_t color);
void AvCharSetPose(AgentId agent, uint32_t pose);
void AvCharSetClassOverride(AgentId agent, uint32_t charClass);
void AvCharClearClassOverride(AgentId agent);
void AvCharPlayVoice(AgentId agent, uint32_t soundFile, uint32_t flags);
// Plays a sound at the character in its speech slot, cutting the one that plays there.
void AvCharPlaySound(AgentId agent, const char16_t* file, uint32_t flags);
void AvCharSetAttackTiming(AgentId agent, float interval, float modifier);
uint32_t AvCharSetFade(AgentId agent, float alpha, unsigned durationMs);
void AvCharUpdatePartyFlag(AgentId agent);
// The party client's calls into the character views (PartyCliSetViews).
IPartyCliViews* AvGetPartyCliViews();

// Gadget views; those that check the view end the program without one.
void AvGadgetActivateView(AgentId agent, uint32_t flags);  // view
void AvGadgetPlayStateView(AgentId agent, uint32_t flags); // view
uint32_t AvGadgetGetKind(AgentId agent);                   // view
void AvGadgetQueueProjectileView(AgentId agent, const AgentPoint& point, float value, uint32_t a, uint32_t b);
void AvGadgetQueueCallbackView(AgentId agent, IAgentView::TriggerProc callback, uint32_t value);
void AvGadgetLaunchView(AgentId agent);
void AvGadgetSetTeamColorView(AgentId agent, uint32_t color);      // view
void AvGadgetSetTeamCapeView(AgentId agent, uint32_t cape);        // view
void AvGadgetSetSelectableView(AgentId agent, bool notSelectable); // view

// Item views.
void AvItemAnnounceFor(AgentId item, AgentId owner);
uint32_t AvItemSetOwnerView(AgentId agent, AgentId owner);
uint32_t AvItemGetItem(AgentId agent);
void AvItemRebuildView(AgentId agent);
void AvItemRemoveView(AgentId agent);
void AvItemPickup(AgentId agent, AgentId picker);
// The item client's calls into the item views (ItemCliSetViews).
IItemCliViews* AvGetItemCliViews();

// Music, map flags (slots 0 to 7; others are refused with a log line) and mannequins (indexes 0 to 63, which the
// caller checks).
void AvSetMusicPiece(unsigned piece);
// A playing sound follows the agent's view (its own handle) until the agent's sounds are detached.
void AvAttachSound(AgentId agent, HSound sound);
void AvDetachSounds(AgentId agent);
// Also called AvFlagShow.
void AvSetFlag(unsigned slot, const AgentPoint& point);
// Also called AvFlagHide.
void AvClearFlag(unsigned slot);
void AvMannequinSetPosition(unsigned index, const float position[3], const float facing[2]);
// Each item: its composite id, a value and its dye.
void AvMannequinDress(unsigned index, uint32_t modelData, unsigned count, const uint32_t* composites,
                      const uint32_t* values, const uint32_t* dyes);
void AvMannequinClear(unsigned index);
