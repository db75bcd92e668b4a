// The unlock pages' cost line: the cost of the selected unlock, in reward points or as one use of the account
// feature that pays for it, or the points available. An unlock is free while a feature of its type is left.
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Ui.h"

namespace {

// Keeps one child text frame showing either the player's reward points or the cost of an unlock,
// depending on REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL. In cost mode the owner sends the kind and
// the cost as messages, and a changed value rebuilds the text, its colour and the frame's rect. A
// change of the reward point stat renews the balance in one mode and just the colour in the other.
// PayingType is asked by both the text and the affordability test, so the two follow the same
// choice between feature and points.
constexpr unsigned CHILD_TEXT = 0, TEXT_STYLE = 0x380;
constexpr uint32_t COLOR_PAYABLE = 0xFFFFEAB8, COLOR_SHORT = 0xFFFC423B;
constexpr TextStringId TEXT_POINTS_AVAIL = 1070, TEXT_NONE = 3;
constexpr TextStringId TEXT_FEATURE_SKILL = 1080, TEXT_FEATURE = 1074, TEXT_POINTS_SKILL = 1081, TEXT_POINTS = 1075;
constexpr TextStringId TEXT_NO_NAME = 100298;

bool IsSkill(unsigned kind) {
    return kind == VN_UNLOCK_KIND_SKILL || kind == VN_UNLOCK_KIND_ELITE_SKILL;
}

// The feature that pays for the kind; ACCOUNT_UNLOCK_TYPES when it is paid with points.
unsigned PayingType(unsigned kind) {
    // The count is tested again because VnRewardPointsGetUnlockType falls back to type 1 without
    // asking whether one is left. With no use of types 2 and 1, a component gets type 1 there and
    // ends here as paid with points.
    unsigned type = VnRewardPointsGetUnlockType(kind);
    return type < ACCOUNT_UNLOCK_TYPES && UiAccountFeatureCount(type) ? type : ACCOUNT_UNLOCK_TYPES;
}

class CVnRewardPoints : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, TEXT_STYLE, CHILD_TEXT, CtlTextProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_CHAR_STAT_CHANGED);
        // In cost mode m_value stays 0 until VN_REWARD_POINTS_MSG_SET_COST arrives.
        if (ShowsPoints()) m_value = CharCliGetStat(VN_STAT_REWARD_POINTS);
        Rebuild();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(Text(), FILL_H | FILL_V, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(Text(), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    // A feature use makes the unlock payable whatever the balance is. Otherwise the balance must
    // reach the cost: 500 points pay for a cost of 500, 499 do not.
    bool CanAfford() const {
        if (m_kind == VN_UNLOCK_KIND_NONE) return false;
        if (PayingType(m_kind) < ACCOUNT_UNLOCK_TYPES) return true;
        return CharCliGetStat(VN_STAT_REWARD_POINTS) >= m_value;
    }
    unsigned Message(unsigned msgId, void* data, void* result) {
        // In points mode m_value holds the balance, which a cost message would overwrite.
        ASSERT_TEXT(!ShowsPoints(), "!(style & REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL)");
        switch (msgId) {
        case VN_REWARD_POINTS_MSG_CAN_AFFORD:
            ASSERT(result);
            *(bool*)result = CanAfford();
            return 1;
        case VN_REWARD_POINTS_MSG_SET_COST: Set(&m_value, (uint32_t)(uintptr_t)data); return 1;
        case VN_REWARD_POINTS_MSG_SET_KIND: Set(&m_kind, (unsigned)(uintptr_t)data); return 1;
        }
        return 0;
    }
    void OnStatChanged(unsigned stat) {
        if (stat != VN_STAT_REWARD_POINTS) return;
        if (ShowsPoints()) {
            m_value = CharCliGetStat(VN_STAT_REWARD_POINTS);
            Rebuild();
        } else if (Colored()) {
            // The cost text does not contain the balance, so a new balance can change just the
            // colour.
            Recolor();
        }
    }

private:
    FrameId Text() const { return FrameGetChild(m_frameId, CHILD_TEXT); }
    bool ShowsPoints() const { return FrameTestStyles(m_frameId, REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL); }
    bool Colored() const { return FrameTestStyles(m_frameId, REWARD_POINTS_STYLE_COLOR); }

    // Setting the same value again leaves the text alone but still tests the colour anew, since
    // affordability also depends on the balance and the feature counts.
    template <typename T> void Set(T* field, T value) {
        if (*field != value) {
            *field = value;
            Rebuild();
        } else if (Colored()) {
            Recolor();
        }
    }
    void Rebuild() {
        CtlTextSetCodedText(Text(), Coded());
        Recolor();
        // OnFrameMeasure takes this frame's size from the text, so the rect is updated after the
        // text is set.
        FrameUpdateRect(m_frameId);
    }
    const CodedString* Coded() const {
        if (ShowsPoints()) return TextEncode(TEXT_POINTS_AVAIL, 1, m_value, 0);
        if (m_kind == VN_UNLOCK_KIND_NONE) return TextEncodeId(TEXT_NONE);
        if (unsigned type = PayingType(m_kind); type < ACCOUNT_UNLOCK_TYPES) {
            TextStringId name = UiAccountFeatureGetName(type);
            ASSERT_TEXT(name != TEXT_NO_NAME, "featureName != TEXTSTRS");
            return TextEncode(IsSkill(m_kind) ? TEXT_FEATURE_SKILL : TEXT_FEATURE, 1, 1u, 10, TextEncodeId(name), 0);
        }
        return TextEncode(IsSkill(m_kind) ? TEXT_POINTS_SKILL : TEXT_POINTS, 1, m_value, 0);
    }
    void Recolor() {
        bool payable = !Colored() || (ShowsPoints() ? m_value != 0 : CanAfford());
        uint32_t color = payable ? COLOR_PAYABLE : COLOR_SHORT;
        FrameSendMsg(Text(), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }

    // The balance in points mode, the cost otherwise.
    uint32_t m_value = 0;
    unsigned m_kind = VN_UNLOCK_KIND_NONE;
};

} // namespace

// Returns a type even when no use of it is left, so callers must check its count;
// ACCOUNT_UNLOCK_TYPES means that no feature fits the kind.
unsigned VnRewardPointsGetUnlockType(unsigned kind) {
    switch (kind) {
    case VN_UNLOCK_KIND_COMPONENT_TYPE_0: return UiAccountFeatureCount(0) ? 0 : 1;
    case VN_UNLOCK_KIND_COMPONENT: return UiAccountFeatureCount(2) ? 2 : 1;
    case VN_UNLOCK_KIND_SKILL: return 3;
    case VN_UNLOCK_KIND_ELITE_SKILL: return 4;
    default: return ACCOUNT_UNLOCK_TYPES;
    }
}

unsigned VnRewardPointsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case VN_REWARD_POINTS_MSG_CAN_AFFORD:
    case VN_REWARD_POINTS_MSG_SET_COST:
    case VN_REWARD_POINTS_MSG_SET_KIND:
        return static_cast<CVnRewardPoints*>(UiCtlInstanceGet(hdr))->Message(hdr.msgId, data, result);
    case UI_MSG_CHAR_STAT_CHANGED:
        static_cast<CVnRewardPoints*>(UiCtlInstanceGet(hdr))->OnStatChanged((unsigned)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnRewardPoints>(header, data, result);
}
