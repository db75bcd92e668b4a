// What the option pages share: the pages' frame classes and the look of their labels.
#pragma once
#include <cstdint>

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace IDlg {

// Labels of the pages.
constexpr uint32_t COLOR_LABEL = 0xFFFFEAB8;
constexpr unsigned TEXT_STYLE_HEADER = 8;

unsigned DlgOptSoundProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned DlgOptGamepadProc(const FrameMsgHdr* hdr, void* data, void* result);

} // namespace IDlg
