// Tooltips that the windows hand to FrameSetTooltip: a fixed tip showing a coded text, and a live tip whose text
// comes from a content object that rebuilds it when one of its broadcasts arrives. Both sit on the tip window
// (UiCtlTipProc) and measure no wider than their style allows. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// Tip styles that narrow or widen the text (400 units otherwise).
enum : unsigned {
    UI_TIP_STYLE_NARROW = 0x1000, // 200 units
    UI_TIP_STYLE_WIDE = 0x2000,   // 600 units
};

// What a live tip shows; the tip owns it and deletes it with the tip.
class UiTipContent {
public:
    virtual ~UiTipContent() = default;
    virtual const CodedString* GetText() = 0;
    // Any message the tip hears; nonzero when the text must be rebuilt.
    virtual unsigned OnMessage(const FrameMsgHdr* hdr, void* data, void* result) = 0;
    // Appends the broadcasts the tip registers for.
    virtual void GetMessages(TArray<uint32_t>* msgIds) = 0;
};

// The create parameter of UiTipFactoryProc begins with this; the factory gets the whole record.
struct UiTipFactoryParam {
    UiTipContent* (*factory)(const UiTipFactoryParam* param);
};

// Create parameter: the coded text.
unsigned UiTipTextProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame's tooltip becomes a fixed tip of the coded text (copied).
void UiTipSetText(FrameId frame, unsigned style, const CodedString* text);
// Create parameter: a record beginning with UiTipFactoryParam.
unsigned UiTipFactoryProc(const FrameMsgHdr* hdr, void* data, void* result);
