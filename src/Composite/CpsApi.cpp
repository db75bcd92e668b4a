#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Composite/CompositeLocal.h"

using namespace ICps;

namespace {
struct CpsState {
    TArray<CComposite*> live;
    TArray<CComposite*> pending;
    CComposite* controlledPlayer = nullptr; // holds a reference
};
CpsState s_cps;

void Unlink(TArray<CComposite*>* list, CComposite* composite) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        if ((*list)[i] != composite) continue;
        list->DeleteOrdered(i);
        return;
    }
}

// The slots a summary shows, in its order.
constexpr unsigned SUMMARY_SLOTS[COMPOSITE_SUMMARY_ENTRIES] = {4, 2, 6, 3, 5};
constexpr uint32_t DEFAULT_TINT = 43; // what a custom dye without a tint byte reports
} // namespace

ICps::CComposite::CComposite() {
    s_cps.live.Add(this);
}

ICps::CComposite::~CComposite() {
    HandleCloseSafe(m_model);
    Unlink(&s_cps.live, this);
    Unlink(&s_cps.pending, this);
}

CComposite* ICps::Get(HComposite composite) {
    CComposite* object = (CComposite*)HandleGetObject(composite, COMPOSITE_KEY);
    ASSERT(object);
    return object;
}

CComposite* ICps::GetOrCurrent(HComposite composite) {
    return composite ? Get(composite) : s_cps.controlledPlayer;
}

void ICps::Queue(CComposite* composite) {
    Unlink(&s_cps.pending, composite);
    s_cps.pending.Add(composite);
}

void CompositeSetCurrent(HComposite composite) {
    CComposite* object = composite ? Get(composite) : nullptr;
    // The new reference first: the current composite set again must stay alive.
    if (object) object->AddRef();
    if (s_cps.controlledPlayer) s_cps.controlledPlayer->Release();
    s_cps.controlledPlayer = object;
}

void CompositeShutdown() {
    CompositeSetCurrent(nullptr);
}

void CompositeProcessPending() {
    // Updates may queue or destroy composites: walk a copy, holding a reference on each while it runs.
    TArray<CComposite*> pending;
    for (unsigned i = 0; i < s_cps.pending.Count(); ++i) {
        s_cps.pending[i]->AddRef();
        pending.Add(s_cps.pending[i]);
    }
    for (unsigned i = 0; i < pending.Count(); ++i) {
        if (pending[i]->Update()) Unlink(&s_cps.pending, pending[i]);
        pending[i]->Release();
    }
}

bool CompositeGetSummary(HComposite composite, CompositeSummary* summary) {
    ASSERT(summary);
    MemZero(summary, sizeof *summary);
    CComposite* object = GetOrCurrent(composite);
    if (!object) return false;
    summary->appearance = object->m_appearance;
    for (unsigned slot : SUMMARY_SLOTS) {
        const ItemCliData& data = object->m_slotData[slot];
        if (!data.modelFileId || !(data.flags & ITEM_FLAG_COMPOSITE)) continue;
        unsigned i = summary->count++;
        summary->ids[i] = data.modelFileId;
        summary->dyes[i] = data.dye;
        if (data.flags & SLOT_FLAG_CUSTOM_DYE) summary->tints[i] = data.dyeTint ? data.dyeTint : DEFAULT_TINT;
    }
    return true;
}
