#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Composite/Composite.h"

namespace {
constexpr uint32_t COMPOSITE_KEY = HandleKey("cmps");

class CComposite : public HandleObject {
public:
    ~CComposite() override { HandleCloseSafe(m_model); }
    HModel m_model = nullptr;
    uint32_t m_slots[COMPOSITE_SLOTS] = {};
};

#ifdef VANDREL_TEST_HOOKS
CompositeModelProc s_modelSource;
#endif
} // namespace

void CompositeShutdown() {
    CallLogAdd("CompositeShutdown");
}

void CompositeRefreshItem(unsigned itemId) {
    CallLogAdd("CompositeRefreshItem %u", itemId);
}

static CComposite* Resolve(HComposite composite) {
    CComposite* object = (CComposite*)HandleGetObject(composite, COMPOSITE_KEY);
    ASSERT(object);
    return object;
}

static HComposite Create([[maybe_unused]] uint32_t agent, [[maybe_unused]] uint32_t charClass,
                         [[maybe_unused]] uint32_t modelData, HModel* model, float* scale) {
    CComposite* object = new (__FILE__, __LINE__) CComposite;
    *scale = 1;
#ifdef VANDREL_TEST_HOOKS
    if (s_modelSource) object->m_model = s_modelSource(agent, charClass, modelData, scale);
#endif
    *model = object->m_model ? (HModel)HandleDuplicate(object->m_model) : nullptr;
    return (HComposite)HandleCreate(object, "CComposite", COMPOSITE_KEY, nullptr, nullptr);
}

HComposite CompositeCreatePlayer(unsigned mode, unsigned detail, uint32_t modelData, const Vec3&, HModel* model,
                                 float* scale) {
    CallLogAdd("CompositeCreatePlayer %u %u %#x", mode, detail, modelData);
    return Create(0, 0, modelData, model, scale);
}

HComposite CompositeCreateForAgent(uint32_t agent, uint32_t charClass, const Vec3&, HModel* model, float* scale) {
    CallLogAdd("CompositeCreateForAgent %u %#x", agent, charClass);
    return Create(agent, charClass, 0, model, scale);
}

HModel CompositeGetModel(HComposite composite) {
    CComposite* object = Resolve(composite);
    return object->m_model ? (HModel)HandleDuplicate(object->m_model) : nullptr;
}

void CompositeSetItem(HComposite, uint32_t itemComposite, uint32_t extra, uint32_t dye) {
    CallLogAdd("CompositeSetItem %u %u %u", itemComposite, extra, dye);
}

void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item, uint32_t flags) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < ITEM_EQUIP_SLOTS");
    CallLogAdd("CompositeSetSlotItem %u %u %u", slot, item, flags);
    Resolve(composite)->m_slots[slot] = item;
}

uint32_t CompositeGetSlotItem(HComposite composite, unsigned slot) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < ITEM_EQUIP_SLOTS");
    return Resolve(composite)->m_slots[slot];
}

uint32_t CompositeGetSlotGeometryFlags(HComposite composite, unsigned slot) {
    if (slot >= COMPOSITE_SLOTS) FATAL("slot < ITEM_EQUIP_SLOTS");
    Resolve(composite);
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

void CompositeSetCurrent(HComposite composite) {
    CallLogAdd("CompositeSetCurrent %d", composite != nullptr);
}

#ifdef VANDREL_TEST_HOOKS
void CompositeSetModelSourceForTest(CompositeModelProc proc) {
    s_modelSource = proc;
}
#endif
