// The unlock pages' summary line: the account's unlock features left, the one the selection would use
// highlighted.
#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Ui.h"

namespace {

// Shows the unlock features that the account still has as one coded text in a single text child.
// The text is composed from the feature counts whenever the frame is created, the highlighted kind
// changes or UI_MSG_ACCOUNT_FEATURE_UPDATE arrives. The frame stores nothing but the kind, so the
// counts are read afresh on each rebuild. Its measured size comes from that text.
constexpr unsigned CHILD_TEXT = 0, TEXT_STYLE = 0x300;
constexpr TextStringId TEXT_ROW = 1065, TEXT_LINE = 1066, TEXT_PAIR = 1067, TEXT_FRONT = 1068, TEXT_LAST_PAIR = 1069;
constexpr TextStringId TEXT_NONE = 3, TEXT_LITERAL = 8, TEXT_NO_NAME = 100298;

bool NoneLeft() {
    for (unsigned type = 0; type < ACCOUNT_UNLOCK_TYPES; ++type)
        if (UiAccountFeatureCount(type)) return false;
    return true;
}

// The arguments of TextEncode are pairs of a slot and a value, ended by 0. A highlighted row is
// wrapped in a colour tag from both sides, so the two concatenations belong together.
const CodedString* Row(unsigned type, bool highlighted) {
    TextStringId name = UiAccountFeatureGetName(type);
    const CodedString* row = TextEncode(TEXT_ROW, 1, UiAccountFeatureCount(type), 10,
                                        TextEncodeId(name != TEXT_NO_NAME ? name : TEXT_NONE), 0);
    if (!highlighted) return row;
    row = TextConcatCoded(TextEncode(TEXT_LITERAL, 7, u"<c=@Quest>", 0), row);
    return TextConcatCoded(row, TextEncode(TEXT_LITERAL, 7, u"</c>", 0));
}

const CodedString* Summary(unsigned kind) {
    // This can be ACCOUNT_UNLOCK_TYPES, which equals no row's type, so nothing is highlighted
    // then.
    unsigned used = VnRewardPointsGetUnlockType(kind);
    const CodedString* rows[ACCOUNT_UNLOCK_TYPES];
    unsigned count = 0;
    // Runs from the highest type down to 0 and skips types without features, so rows[0] holds the
    // highest type that has some left.
    for (unsigned type = ACCOUNT_UNLOCK_TYPES; type-- > 0;)
        if (UiAccountFeatureCount(type)) rows[count++] = Row(type, type == used);
    const CodedString* list;
    if (count == 0) {
        list = TextEncodeId(TEXT_NONE);
    } else if (count == 1) {
        list = rows[0];
    } else if (count == 2) {
        list = TextEncode(TEXT_PAIR, 10, rows[0], 11, rows[1], 0);
    } else {
        // Three or more rows are nested from the back. With four, rows 2 and 3 form the last pair,
        // then row 1 and finally row 0 are put in front of it.
        list = TextEncode(TEXT_LAST_PAIR, 10, rows[count - 2], 11, rows[count - 1], 0);
        for (unsigned i = count - 2; i-- > 0;)
            list = TextEncode(TEXT_FRONT, 10, rows[i], 11, list, 0);
    }
    return TextEncode(TEXT_LINE, 10, list, 0);
}

class CVnAccountFeaturesSummary : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        ASSERT_TEXT(FrameTestStyles(m_frameId, ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL),
                    "style & ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL");
        FrameCreate(m_frameId, TEXT_STYLE, CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_ACCOUNT_FEATURE_UPDATE);
        // Needs the text child created above, since it sets that child's text.
        Rebuild();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, CHILD_TEXT), FILL_H | FILL_V, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, CHILD_TEXT), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    void SetKind(unsigned kind) {
        if (kind == m_kind) return;
        m_kind = kind;
        Rebuild();
    }
    void Rebuild() {
        CtlTextMlSetCodedText(FrameGetChild(m_frameId, CHILD_TEXT), Summary(m_kind));
        // The text decides the measured size, so the frame's rect is updated after each new text.
        FrameUpdateRect(m_frameId);
    }

private:
    unsigned m_kind = VN_UNLOCK_KIND_NONE;
};

} // namespace

unsigned VnAccountFeaturesSummaryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case VN_FEATURES_SUMMARY_MSG_IS_EMPTY:
        ASSERT(result);
        *(bool*)result = NoneLeft();
        return 1;
    case VN_FEATURES_SUMMARY_MSG_SET_KIND:
        static_cast<CVnAccountFeaturesSummary*>(UiCtlInstanceGet(hdr))->SetKind((unsigned)(uintptr_t)data);
        return 1;
    case UI_MSG_ACCOUNT_FEATURE_UPDATE:
        static_cast<CVnAccountFeaturesSummary*>(UiCtlInstanceGet(hdr))->Rebuild();
        return 0;
    }
    return UiCtlInstanceProc<CVnAccountFeaturesSummary>(header, data, result);
}
