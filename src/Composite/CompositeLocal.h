// The composite object and the module's lists, shared by the module's files.
#pragma once
#include "Base/Rtl/Array.h"
#include "Composite/Composite.h"
#include "Item/Cli/ItemCli.h"

namespace ICps {

constexpr uint32_t COMPOSITE_KEY = HandleKey("comp");
constexpr uint32_t SLOT_FLAG_CUSTOM_DYE = 0x20000000;

class CComposite : public HandleObject {
public:
    CComposite();
    ~CComposite() override;
    // Runs the recorded changes; false while work is left for a later frame.
    virtual bool Update() { return true; }

    HModel m_model = nullptr;
    uint32_t m_appearance = 0; // player composites: the packed appearance word
    ItemId m_slots[COMPOSITE_SLOTS] = {};
    ItemCliData m_slotData[COMPOSITE_SLOTS] = {};
};

CComposite* Get(HComposite composite); // asserts that it resolves
// The controlled player's composite for a null handle; null when there is none either.
CComposite* GetOrCurrent(HComposite composite);
void Queue(CComposite* composite); // to the pending list's tail, at most once
// The scale of an item model linked to a main model of this default scale and height (scale included).
float LinkScale(float defaultScale, float mainHeight);

} // namespace ICps
