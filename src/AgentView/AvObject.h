// The agent views that are not characters (gadgets, items on the ground, mannequins, map flags) and the sounds that
// every view plays. Sound records are packed archive names: the low and high halves are the two characters of the
// file's short name (FileIdToPath); 0 is none.
#pragma once
#include <cstdint>

#include "AgentView/AgentViewLocal.h"

namespace IAgentView {

// Sounds.
constexpr unsigned SOUND_EFFECTS = 1;
constexpr unsigned SOUND_MODEL_KINDS = 6;
void AvSoundInit();
void AvSoundShutdown();
// A file the model references under the key, one of several at random; null for none.
const char16_t* AvSoundPickFile(HModel model, uint32_t key);
void AvSoundPlayImpact(HModel model, unsigned kind, uint32_t targets, const Vec3& point, float distance, bool paramA,
                       bool paramB, bool local);
void AvSoundPlayTileStep(HModel model, unsigned foot, unsigned stepKind, unsigned tileType, const Vec3& point,
                         bool local);
void AvSoundPlayMovement(unsigned kind, uint32_t state, const Vec3& point, bool local);
void AvSoundPlaySwing(float duration, const Vec3& from, const Vec3& to, bool local);
void AvSoundPlayModelSound(HModel model, unsigned kind, const Vec3& point, bool local);
void AvSoundPlayEvent(uint32_t a, uint32_t b, uint32_t c, const Vec3& point, bool local);
void AvSoundPlayEffect(unsigned effect, const Vec3& point, bool local);
void AvSoundPlayRecord(uint32_t record, const Vec3& point, bool local);
uint32_t AvSoundWeaponKind(uint32_t itemType);
// The item type's drop and pickup records, or the defaults.
uint32_t AvSoundItemDrop(unsigned itemType);
uint32_t AvSoundItemPickup(unsigned itemType);

// Updates the model into the frame's list, which holds references of its own.
void AvModelAppend(HModel model, TArray<HGrModel>* models);
// A name from a server as coded text that shows it as it stands; null for none or one that holds control
// characters.
const CodedString* AvLiteralText(const char16_t* text);

// Gadget views.
CAgentView* AvGadgetCreate(AgentId agent, uint32_t gadget);
void AvGadgetPlayState(CAgentView* view, uint32_t flags);
void AvGadgetActivate(CAgentView* view, uint32_t flags);
void AvGadgetLaunch(CAgentView* view);
void AvGadgetQueueProjectile(CAgentView* view, const AgentPoint& target, float flightTime, uint32_t effect,
                             uint32_t param);
void AvGadgetQueueCallback(CAgentView* view, TriggerProc callback, uint32_t param);
void AvGadgetLinkItem(AgentId item, AgentId gadget);
void AvGadgetSetTeamColor(CAgentView* view, uint32_t color);
void AvGadgetSetTeamCape(CAgentView* view, uint32_t token);
void AvGadgetSetSelectable(CAgentView* view, bool notSelectable);
// Also called AvGetGadgetFlags.
uint32_t AvGadgetGetFlags(CAgentView* view); // of the gadget's record now, 0 without one
void AvGadgetShutdown();
void AvGadgetRingStyle(bool target, RingStyle* style); // the item view's too

// Item views.
CAgentView* AvItemCreate(AgentId agent, uint32_t item);
void AvItemAnnounce(AgentId item);
void AvItemSetOwner(CAgentView* view, AgentId owner);
// Also called AvGetItemId.
uint32_t AvItemGetId(CAgentView* view);
void AvItemRebuild(CAgentView* view);
void AvItemAppearFromGadget(CAgentView* view, bool withEffect);
void AvItemStartPickup(CAgentView* view, AgentId picker);
void AvItemPickupDone(AgentId picker);
void AvItemRefreshOwner(CAgentView* view); // the camera agent changed
void AvItemRemove(CAgentView* view);
void AvItemShutdown();

// Mannequins and map flags.
constexpr unsigned AV_MANNEQUINS = 64;
constexpr unsigned AV_FLAGS = 8;
struct Mannequin {
    float facing[2];
    Vec3 position;
    HComposite composite;
    HModel model;
};
void AvMannequinAppendModels(const Vec3& eye, float elapsed, TArray<HGrModel>* models);
void AvMannequinShutdown();
void AvFlagSet(unsigned slot, const AgentPoint& point);
void AvFlagClear(unsigned slot);
void AvFlagShutdown();

} // namespace IAgentView
