// Composite character models.
// FIXME: composites are not built yet; their calls are recorded in the call log. Until they are, a composite
// keeps its slot items and the model a test lends it; without one it is an empty composite with no model.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Model/Model.h"

template <typename T> class TArray;

void CompositeInitialize(); // before the network client starts
void CompositeShutdown();
void CompositeRefreshItem(unsigned itemId); // the item's look changed
// Adds every content file the composite's model needs.
void CompositeEnumManifestFiles(unsigned compositeId, TArray<uint32_t>* files);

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
void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item, uint32_t flags);
uint32_t CompositeGetSlotItem(HComposite composite, unsigned slot);
uint32_t CompositeGetSlotGeometryFlags(HComposite composite, unsigned slot);
void CompositeInvalidate(HComposite composite);
void CompositeSetTeamColor(HComposite composite, uint32_t color, uint32_t flag);
void CompositeSetGuildCape(HComposite composite, const void* cape, uint32_t color);
void CompositeSetCurrent(HComposite composite); // or null

#ifdef VANDREL_TEST_HOOKS
// The model a new composite shows; its scale goes out as the composite's. Null: no model, scale 1.
using CompositeModelProc = HModel (*)(uint32_t agent, uint32_t charClass, uint32_t modelData, float* scale);
void CompositeSetModelSourceForTest(CompositeModelProc proc);
#endif
