// What the option pages share: the pages' frame classes, the look of their labels, their lists and the deferred
// rebuild of their layouts.
#pragma once
#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace IDlg {

// Labels of the pages.
constexpr uint32_t COLOR_LABEL = 0xFFFFEAB8;
constexpr unsigned TEXT_STYLE_HEADER = 8;
constexpr unsigned LABEL_STYLE = 0x20000;

unsigned DlgOptGeneralProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned DlgOptGraphicsProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned DlgOptSoundProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned DlgOptGamepadProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned DlgKeyProc(const FrameMsgHdr* hdr, void* data, void* result);

// The graphics page's advanced section: it notifies its parent DLG_ADVANCED_NOTIFY_APPLIED after every change it
// applied, and reloads its controls from the engine on DLG_ADVANCED_MSG_RELOAD.
constexpr unsigned DLG_ADVANCED_NOTIFY_APPLIED = FRAME_NOTIFY_EX;
constexpr unsigned DLG_ADVANCED_MSG_RELOAD = FRAME_MSG_EX;
unsigned DlgOptAdvancedProc(const FrameMsgHdr* hdr, void* data, void* result);
// The gamma slider's positions and the 16.16 gamma of the device metric.
constexpr unsigned DLG_GAMMA_POSITIONS = 1000;
uint32_t DlgGammaFixed(unsigned position);
unsigned DlgGammaPosition(uint32_t fixed);

// A message box that counts down. Create parameter: the prompt (coded). The creator starts the count with
// FrameSetTimer (box, seconds, 0); running out answers as the negative button does (DLG_MSG_NOTIFY_BTN_4).
unsigned DlgTimeoutProc(const FrameMsgHdr* hdr, void* data, void* result);

// A text in the label colour.
FrameId DlgLabel(FrameId parent, unsigned style, unsigned code, const char16_t* name, const CodedString* text);
FrameId DlgCheckBox(FrameId parent, unsigned code, const char16_t* name, TextStringId text);
FrameId DlgDropList(FrameId parent, unsigned code, const char16_t* name);
void DlgDropListSelect(FrameId list, unsigned index);
// The data of the selected item, or CTL_DROPLIST_INDEX_NULL with none.
unsigned DlgDropListSelectedData(FrameId list);

// A device metric of both the windowed and the full-screen mode.
void DlgSetMetricBoth(unsigned metric, uint32_t value);

// The map's terrain quality as the pages show it, 1 to 3: the map also takes 0 (shown as 1) and 4 (shown as 3).
unsigned DlgTerrainQuality();

// A page whose layout is rebuilt once a child's size changed (the next timer 0) or the language did (at once).
template <class T> struct CRelayoutPage : CtlInstance {
    bool m_relayoutPending = false;

    void QueueRelayout() {
        if (m_relayoutPending) return;
        m_relayoutPending = true;
        FrameSetTimer(m_frameId, 0, 0);
    }
    void Relayout() {
        m_layout.Clear();
        static_cast<T*>(this)->BuildLayout(m_layout);
        FrameInvalidate(m_frameId);
        FrameUpdateRect(m_frameId);
        m_relayoutPending = false;
    }
    void OnTimer(void*, void*) { Relayout(); }
    void OnLanguage(void*, void*) { Relayout(); }
};

} // namespace IDlg
