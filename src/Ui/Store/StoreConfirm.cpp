// The store's confirmation page after a successful checkout: the order line, the price summary and the buttons
// that go on shopping or close the store. UI thread only.
#include <initializer_list>
#include <utility>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Store/StoreLocal.h"

namespace {

enum : unsigned {
    CONFIRM_SHOP = 0,
    CONFIRM_CLOSE = 1,
    CONFIRM_ORDER = 2,
    CONFIRM_SUMMARY = 3,
};
enum : unsigned {
    NOTIFY_OK = 7,
    NOTIFY_CANCEL = 8,
    CONFIRM_MSG_RESULT = 84,
};
constexpr TextStringId TEXT_SHOP = 38394, TEXT_CLOSE = 38393, TEXT_ORDER = 34894;
// ORDER_WORD is a byte offset into the record, since ShowResult adds it to a uint8_t pointer.
constexpr unsigned TEXT_PARAM_STRING = 7, ORDER_WORD = 12;

// The children are made once in OnFrameCreate and filled later by ShowResult, when
// StoreConfirmProc receives message 84. Layout and measure share Place for the two upper rows and
// add the button row themselves, so a change of spacing in Place reaches both.
class CConfirm : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, 0x300, CONFIRM_ORDER, CtlTextProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, CONFIRM_SUMMARY, StorePriceSummaryProc, 0, nullptr);
        for (auto [code, text] : {std::pair{CONFIRM_SHOP, TEXT_SHOP}, std::pair{CONFIRM_CLOSE, TEXT_CLOSE}}) {
            FrameId button = FrameCreate(m_frameId, 0x40300, code, UiCtlBtnProc, 0, nullptr);
            CtlBtnSetCodedText(button, TextEncodeId(text));
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode != CONFIRM_SHOP && notify.childCode != CONFIRM_CLOSE) return;
        StoreClickSound();
        // The parent tells the two buttons apart by the code alone: shopping on arrives as 8,
        // closing as 7.
        FrameNotify(m_frameId, notify.childCode == CONFIRM_SHOP ? NOTIFY_CANCEL : NOTIFY_OK, nullptr, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        Place(&margins, nullptr);
        // The buttons meet around the middle with one text height between them: at width 400 and h
        // = 10 the left one ends at 190 and the right one starts at 210.
        float h = FrameGetTextHeight(m_frameId) / 2, centre = layout.width / 2;
        MathRect left = margins, right = margins;
        left.x1 = centre - h;
        right.x0 = centre + h;
        FrameSetMargins(Child(CONFIRM_SHOP), TOP | RIGHT, &left, nullptr);
        FrameSetMargins(Child(CONFIRM_CLOSE), TOP | LEFT, &right, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The huge height keeps the room from limiting the rows while they are measured.
        MathRect room = {0, 0, measure.width, 1e6f};
        Vec2 occupied = {0, 0};
        Place(&room, &occupied);
        // Only one button is counted, because the other stands in the same row and would add that
        // row's height a second time.
        FrameMarginsOccupy(Child(CONFIRM_CLOSE), TOP | LEFT | STACK_V, &room, &occupied, nullptr);
        measure.size[0] = measure.width;
        measure.size[1] = occupied.y;
    }

    void ShowResult(const uint8_t* record) {
        char16_t count[16];
        // Reads bytes 12 to 15 of the record, so the record must hold at least 16. The longest
        // result, a minus sign and ten digits, fits the 16 characters with its terminator.
        StrPrintf(count, arrsize(count), u"%d", (int)ReadLe32(record + ORDER_WORD));
        CtlTextSetCodedText(Child(CONFIRM_ORDER), TextEncode(TEXT_ORDER, TEXT_PARAM_STRING, count, 0));
        FrameSendMsg(Child(CONFIRM_SUMMARY), STORE_SUMMARY_MSG_SET, (void*)record, nullptr);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The order line and the summary stacked from the top, with the room for the buttons' line below them.
    void Place(MathRect* margins, Vec2* occupied) {
        float h = FrameGetTextHeight(m_frameId) / 2;
        const StorePlacer place = {margins, occupied};
        // With h = 10 this leaves 10 above the order line, 50 between it and the summary, and 40
        // below the summary.
        place.Inset(h, TOP);
        place.Put(Child(CONFIRM_ORDER), CENTER | TOP | STACK_V);
        place.Inset(h, TOP);
        place.Inset(4 * h, TOP);
        place.Put(Child(CONFIRM_SUMMARY), CENTER | TOP | STACK_V);
        place.Inset(4 * h, TOP);
    }
};

} // namespace

unsigned StoreConfirmProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The message needs a live instance; without one it goes on to the general instance handling
    // below.
    if (hdr->msgId == CONFIRM_MSG_RESULT && hdr->param && *hdr->param) {
        static_cast<CConfirm*>(UiCtlInstanceGet(*hdr))->ShowResult((const uint8_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CConfirm>(hdr, data, result);
}
