/*
 * Logs most composite calls with their arguments and keeps only a little state per object: a
 * model, an appearance word, and the item and data of each slot. Both creation calls go through
 * Create, which asks an installed test model source for the model and otherwise leaves the object
 * without one at scale 1. Slot calls resolve the handle with Get, while the calls for capes, team
 * colours and single items only leave their log entry.
 */
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Composite/CompositeLocal.h"

using namespace ICps;

namespace {
#ifdef VANDREL_TEST_HOOKS
CompositeModelProc s_modelSource;
#endif

// The object keeps its own model handle and the caller receives a duplicate, so each side closes
// its own. The scale is set to 1 before the model source runs, because the source may overwrite
// it.
HComposite Create([[maybe_unused]] uint32_t agent, [[maybe_unused]] uint32_t charClass, uint32_t modelData, bool player,
                  HModel* model, float* scale) {
    CComposite* object = new (__FILE__, __LINE__) CComposite;
    if (player) object->m_appearance = modelData;
    *scale = 1;
#ifdef VANDREL_TEST_HOOKS
    if (s_modelSource) object->m_model = s_modelSource(agent, charClass, modelData, scale);
#endif
    *model = object->m_model ? (HModel)HandleDuplicate(object->m_model) : nullptr;
    return (HComposite)HandleCreate(object, player ? "HCompositePlayer" : "HComposite", COMPOSITE_KEY, nullptr,
                                    nullptr);
}
} // namespace

void CompositeRefreshItem(unsigned itemId) {
    CallLogAdd("CompositeRefreshItem %u", itemId);
}

HComposite CompositeCreatePlayer(unsigned mode, unsigned detail, uint32_t modelData, const Vec3&, HModel* model,
                                 float* scale) {
    CallLogAdd("CompositeCreatePlayer %u %u %#x", mode, detail, modelData);
    return Create(0, 0, modelData, true, model, scale);
}

HComposite CompositeCreateForAgent(uint32_t agent, uint32_t charClass, const Vec3&, HModel* model, float* scale) {
    CallLogAdd("CompositeCreateForAgent %u %#x", agent, charClass);
    return Create(agent, charClass, 0, false, model, scale);
}

HModel CompositeGetModel(HComposite composite) {
    CComposite* object = Get(composite);
    return object->m_model ? (HModel)HandleDuplicate(object->m_model) : nullptr;
}

void CompositeSetItem(HComposite, uint32_t itemComposite, uint32_t extra, uint32_t dye) {
    CallLogAdd("CompositeSetItem %u %u %u", itemComposite, extra, dye);
}

// Item 0 empties the slot: the data stays zeroed.
void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item, uint32_t dye) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < ITEM_EQUIP_SLOTS");
    CallLogAdd("CompositeSetSlotItem %u %u %u", slot, item, dye);
    CComposite* object = Get(composite);
    ItemCliData data = {};
    // Equipment comes from the server: an item the item table does not hold shows nothing.
    if (item && ItemCliValidate(item))
        data = *ItemCliGetData(item);
    else if (item)
        LogMsgA(LOG_TYPE_ERROR, "Composite: item %u of slot %u is unknown", item, slot);
    // A dye of 0 keeps the item's own colour. Any other value replaces it, cut to its low 16 bits,
    // and sets the custom dye flag, even when the item is unknown.
    if (dye) {
        data.flags |= SLOT_FLAG_CUSTOM_DYE;
        data.dye = (uint16_t)dye;
    }
    object->m_slots[slot] = item;
    object->m_slotData[slot] = data;
    Queue(object);
}

uint32_t CompositeGetSlotItem(HComposite composite, unsigned slot) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < ITEM_EQUIP_SLOTS");
    return Get(composite)->m_slots[slot];
}

uint32_t CompositeGetSlotGeometryFlags(HComposite composite, unsigned slot) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < ITEM_EQUIP_SLOTS");
    // Called only for its check that the handle resolves; the answer is 0 for any valid slot.
    Get(composite);
    return 0;
}

void CompositeInvalidate(HComposite) {
    CallLogAdd("CompositeInvalidate");
}

void CompositeSetTeamColor(HComposite, uint32_t color, uint32_t flag) {
    CallLogAdd("CompositeSetTeamColor %u %u", color, flag);
}

void CompositeSetGuildCape(HComposite, const void*, uint32_t color) {
    CallLogAdd("CompositeSetGuildCape %u", color);
}

#ifdef VANDREL_TEST_HOOKS
void CompositeSetModelSourceForTest(CompositeModelProc proc) {
    s_modelSource = proc;
}
#endif
