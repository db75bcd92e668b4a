// The bundle button: a skinned button panel that shows while the controlled character carries a bundle.
#include "Ui/Game/GmBundle.h"

#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

// Fades a button in and out with the bundle carried by the controlled character. A small state
// block, allocated on create, kept in the frame's parameter slot and freed on destroy, remembers
// the item last seen; the equipped and dropped messages are compared with it so that a fade runs
// only when the button must appear or vanish. A click only asks for the drop, and the button hides
// once a message reports the change.
constexpr unsigned BUTTON_STYLE = 0x40380;
constexpr TextStringId TEXT_BUTTON = 762;
constexpr float FADE_SECONDS = 0.15f;

struct Bundle {
    FrameId frameId;
    uint32_t shown; // the carried bundle item, 0 hidden
};

// Valid only between create and destroy, while the frame's slot holds the block.
Bundle& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(Bundle*)*hdr.param;
}

void Fade(const Bundle& bundle, bool in) {
    FrameId button = FrameGetChild(bundle.frameId, GM_BUNDLE_CHILD_BUTTON);
    // A faded-out button is still there, so it is also disabled and takes no clicks while
    // invisible.
    FrameEnable(button, in);
    FrameFadeOpacity(button, in ? 0.0f : 1.0f, in ? 1.0f : 0.0f, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(!*hdr.param, "!*hdr.param");
    Bundle* bundle = new (ALLOC(sizeof(Bundle))) Bundle{hdr.frameId, 0};
    *hdr.param = bundle;
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    FrameId button = FrameCreate(hdr.frameId, BUTTON_STYLE, GM_BUNDLE_CHILD_BUTTON, UiCtlBtnProc,
                                 (uintptr_t)TextEncodeId(TEXT_BUTTON), nullptr);
    // Starts in the state a fade-out ends in, disabled and transparent, so the check below can use
    // the ordinary fade-in.
    FrameEnable(button, 0);
    FrameSetOpacity(button, 0);
    AgentId controlled = CharCliAgentGetControlled();
    // A bundle picked up before this frame registered for the messages would go unnoticed, so the
    // present item is read once here.
    bundle->shown = controlled ? CharCliAgentGetBundleItem(controlled) : 0;
    if (bundle->shown) Fade(*bundle, true);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BUNDLE_EQUIPPED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BUNDLE_DROPPED);
}

bool IsControlled(const uint32_t* payload) {
    AgentId controlled = CharCliAgentGetControlled();
    // Without a controlled character the answer is false, even for a payload whose agent is 0.
    return controlled && payload[0] == controlled;
}

} // namespace

unsigned GmBundleProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Class messages and create must return before Get below, which asserts that the slot is
    // already filled.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    Bundle& bundle = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // Bundle has no destructor work, so freeing the memory is enough. The reference is dead
        // from here on.
        MemFree(&bundle);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GM_BUNDLE_CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICK) CharCliDropBundle();
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 button = FrameGetPreferredSize(FrameGetChild(hdr.frameId, GM_BUNDLE_CHILD_BUTTON));
        // Takes the whole offered width, or the button's if that is larger; layout then stretches
        // the button over the frame.
        measure.size[0] = std::max(measure.width, button.x);
        measure.size[1] = button.y;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(hdr.frameId, GM_BUNDLE_CHILD_BUTTON), {0, 0}, {layout.width, layout.height});
        break;
    }
    case UI_MSG_BUNDLE_EQUIPPED: {
        const uint32_t* payload = (const uint32_t*)data;
        if (!IsControlled(payload)) break;
        uint32_t item = payload[1];
        // Going from 0 to item 5 fades in and from 5 to 0 fades out; swapping 5 for 7 runs neither
        // and only updates the stored item.
        if (!bundle.shown && item) Fade(bundle, true);
        if (bundle.shown && !item) Fade(bundle, false);
        bundle.shown = item;
        break;
    }
    case UI_MSG_BUNDLE_DROPPED:
        // If an equipped message with item 0 has already hidden the button, a drop message that
        // follows starts no second fade.
        if (!IsControlled((const uint32_t*)data) || !bundle.shown) break;
        Fade(bundle, false);
        bundle.shown = 0;
        break;
    }
    return FrameDefProc(header, data, result);
}
