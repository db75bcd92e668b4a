// Composite character models.
// FIXME: the catalogue is built; composite models are not yet, and their calls are recorded in the call log. Until
// they are, a composite keeps its slot items and the model a test lends it; without one it is an empty composite
// with no model.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Model/Model.h"

template <typename T> class TArray;

void CompositeInit(); // loads the catalogue, before the network client starts
void CompositeShutdown();
void CompositeRefreshItem(unsigned itemId); // the item's look changed

// The catalogue. Types 0 to 19 are used; 20 answers an id that names no record.
const uint16_t* CompositeDataGetList(unsigned type, unsigned row, unsigned profession, unsigned* count);
unsigned CompositeDataGetType(unsigned id);
bool CompositeDataIsItem(unsigned id);
bool CompositeDataMatches(unsigned id, unsigned profession, unsigned type);
// Appends every content file the composites' models need (no de-duplication).
void CompositeEnumManifestFiles(unsigned idCount, const uint32_t* ids, TArray<uint32_t>* files);
// Appends every file of every live record, reduced-resolution texture companions included.
void CompositeEnumAllFiles(TArray<uint32_t>* files);

// A composite model (player or creature), closed with HandleClose. Its model handles are new references.
DECLARE_HANDLE(HComposite);
constexpr unsigned COMPOSITE_SLOTS = 9; // the equipment slots
// mode 0 or 2; detail 0 full or 1 reduced; the class's model data or the agent's model value.
HComposite CompositeCreatePlayer(unsigned mode, unsigned detail, uint32_t modelData, const Vec3& position,
                                 HModel* model, float* scale);
HComposite CompositeCreateForAgent(uint32_t agent, uint32_t charClass, const Vec3& position, HModel* model,
                                   float* scale);
HModel CompositeGetModel(HComposite composite);
void CompositeSetItem(HComposite composite, uint32_t itemComposite, uint32_t extra, uint32_t dye);
void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item, uint32_t dye); // dye 0: the item's own
uint32_t CompositeGetSlotItem(HComposite composite, unsigned slot);
uint32_t CompositeGetSlotGeometryFlags(HComposite composite, unsigned slot);
void CompositeInvalidate(HComposite composite);
void CompositeSetTeamColor(HComposite composite, uint32_t color, uint32_t flag);
void CompositeSetGuildCape(HComposite composite, const void* cape, uint32_t color);
void CompositeSetCurrent(HComposite composite); // or null
// A player's model scale from the appearance word's height field, for its sex and profession.
float CompositeGetHeightScale(uint32_t appearance, unsigned sex, unsigned profession);
// Runs the outstanding work of every queued composite; those not finished stay queued for the next call.
void CompositeProcessPending();

// What redraws a player's look without its model: the composite components of slots 4, 2, 6, 3 and 5.
constexpr unsigned COMPOSITE_SUMMARY_ENTRIES = 5;
struct CompositeSummary {
    uint32_t appearance;
    uint32_t count;
    uint32_t ids[COMPOSITE_SUMMARY_ENTRIES];
    uint32_t dyes[COMPOSITE_SUMMARY_ENTRIES];
    uint32_t tints[COMPOSITE_SUMMARY_ENTRIES]; // 0 without a custom dye
};
// The composite's, or the controlled player's for null; false (all zero) with neither.
bool CompositeGetSummary(HComposite composite, CompositeSummary* summary);

#ifdef VANDREL_TEST_HOOKS
// The model a new composite shows; its scale goes out as the composite's. Null: no model, scale 1.
using CompositeModelProc = HModel (*)(uint32_t agent, uint32_t charClass, uint32_t modelData, float* scale);
void CompositeSetModelSourceForTest(CompositeModelProc proc);
#endif
