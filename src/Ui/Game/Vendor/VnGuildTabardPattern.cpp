// The tabard pattern picker: shape and pattern step as one cycle of shapes × patterns, by one pattern or by a whole
// shape; and the small arrow button skin it and the editor's zoom button wear.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Vendor/VnGuildTabard.h"

namespace {

constexpr uint32_t ARROW_ART = 111776;
constexpr unsigned ARROW_IMAGES = 15;
constexpr TextStringId TEXT_PATTERN = 1028;

HFrameImageList s_arrowImageList;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// The controls stand 3 apart: an arrow at 0 is 21 wide, so the next starts at 24 and the text at
// 48. The text ends at 158, the right arrows start at 161 and 185, and 185 + 21 = 206 is the width
// the form is registered with.
constexpr FrameFormControl kForm[] = {
    {VN_TABARD_PATTERN_CHILD_LEFT_LARGE, 0, 0, 21, 21, PLACED, 0, 0},
    {VN_TABARD_PATTERN_CHILD_LEFT, 24, 0, 21, 21, PLACED, 0, 0},
    {VN_TABARD_PATTERN_CHILD_TEXT, 48, 0, 110, 21, PLACED, 0, 0},
    {VN_TABARD_PATTERN_CHILD_RIGHT, 161, 0, 21, 21, PLACED, 0, 0},
    {VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, 185, 0, 21, 21, PLACED, 0, 0},
};

// Asked anew at each use. Both counts serve as divisors or wrap limits, so they must be at least
// 1.
unsigned Shapes() {
    return ConstCapeGetShapeCount();
}
unsigned Patterns() {
    return ConstCapeGetPatternCount();
}

// The state is the pair of shape and pattern, stepped like a two-digit number with the pattern as
// the low digit. The text between the arrows is fixed and does not follow the pair; it leaves the
// picker only through Write.
class CVnGuildTabardPattern : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const GuildCape* cape = *(const GuildCape* const*)data;
        FrameId text = FrameCreate(m_frameId, 0x4000, VN_TABARD_PATTERN_CHILD_TEXT, CtlTextProc, 0, u"TxtPattern");
        CtlTextSetCodedText(text, TextEncodeId(TEXT_PATTERN));
        struct Arrow {
            unsigned code, flags;
            const char16_t* name;
        };
        const Arrow kArrows[] = {
            {VN_TABARD_PATTERN_CHILD_LEFT_LARGE, VN_ARROW_LEFT_LARGE, u"BtnLeftLarge"},
            {VN_TABARD_PATTERN_CHILD_LEFT, VN_ARROW_LEFT, u"BtnLeft"},
            {VN_TABARD_PATTERN_CHILD_RIGHT, VN_ARROW_RIGHT, u"BtnRight"},
            {VN_TABARD_PATTERN_CHILD_RIGHT_LARGE, VN_ARROW_RIGHT_LARGE, u"BtnRightLarge"},
        };
        // The arrow look is a class added to an ordinary button. The class flags tell
        // VnArrowButtonSkinProc which arrow to draw, while the code tells OnFrameChildNotify which
        // one was clicked.
        for (const Arrow& a : kArrows)
            FrameAddClass(FrameCreate(m_frameId, 0x40000, a.code, UiCtlBtnProc, 0, a.name), VnArrowButtonSkinProc,
                          a.flags);
        FrameRegisterForm(m_frameId, u"VnGuldTabardPattern", 206, 21, std::size(kForm), kForm);
        // Without a cape the picker stays at shape 0, pattern 0.
        if (cape) Take(*cape);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        unsigned shapes = Shapes(), patterns = Patterns();
        switch (notify.childCode) {
        // The large arrows leave the pattern alone. The count is added before 1 is taken off
        // because the values are unsigned: with 4 shapes, shape 0 steps back to (0 + 4 - 1) % 4 =
        // 3.
        case VN_TABARD_PATTERN_CHILD_LEFT_LARGE: m_shape = (m_shape + shapes - 1) % shapes; break;
        case VN_TABARD_PATTERN_CHILD_RIGHT_LARGE: m_shape = (m_shape + 1) % shapes; break;
        case VN_TABARD_PATTERN_CHILD_LEFT:
            // The test sees the value before the decrement. At 0 the unsigned value wraps, and the
            // next line puts it right. With 4 shapes and 6 patterns, shape 2 pattern 0 steps back
            // to shape 1 pattern 5.
            if (m_pattern-- == 0) {
                m_pattern = patterns - 1;
                m_shape = (m_shape + shapes - 1) % shapes;
            }
            break;
        case VN_TABARD_PATTERN_CHILD_RIGHT:
            // Past the last pattern the shape moves on, and past the last shape the cycle starts
            // over: with 4 shapes and 6 patterns, shape 3 pattern 5 leads to shape 0 pattern 0.
            if (++m_pattern == patterns) {
                m_pattern = 0;
                m_shape = (m_shape + 1) % shapes;
            }
            break;
        default: return;
        }
        // Carries no data, so the parent has to ask for the new pair with
        // VN_TABARD_PICKER_MSG_WRITE.
        FrameNotify(m_frameId, VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
    }

    // The same pair may come up again, unlike in the emblem picker. No change is notified; the
    // sender of the message knows it asked.
    void Randomize() {
        m_shape = RandUnsigned() % Shapes();
        m_pattern = RandUnsigned() % Patterns();
    }
    // The style word is the guild's own; the picker never makes one.
    void Write(GuildCape* cape) const {
        cape->shape = m_shape;
        cape->pattern = m_pattern;
        // The style is looked up at each write and not remembered from Take, so it follows the
        // guild's present cape. Without one it is 0.
        const GuildCape* current = GuildCliGetCape(GuildCliGetPlayerGuildId());
        cape->style = current ? current->style : 0;
    }
    // The server's shape and pattern are kept within the cycle.
    void Take(const GuildCape& cape) {
        // A value beyond the range becomes the last valid one, not the remainder: with 6 patterns,
        // 9 becomes 5.
        m_shape = cape.shape < Shapes() ? cape.shape : Shapes() - 1;
        m_pattern = cape.pattern < Patterns() ? cape.pattern : Patterns() - 1;
    }

private:
    uint32_t m_shape = 0, m_pattern = 0;
};

CVnGuildTabardPattern* Picker(const FrameMsgHdr& hdr) {
    return static_cast<CVnGuildTabardPattern*>(UiCtlInstanceGet(hdr));
}

// Each arrow has two neighbouring pictures, the normal one at an even index and the pushed one
// right after it. The chain picks the pushed index: zoom gives 9 when pushed and 8 otherwise. The
// first matching flag wins, and with none of them set the small left arrow's 3 and 2 are used.
unsigned ArrowImage(unsigned flags, bool pushed) {
    unsigned image = flags & VN_ARROW_LEFT_LARGE    ? 1
                     : flags & VN_ARROW_RIGHT       ? 5
                     : flags & VN_ARROW_RIGHT_LARGE ? 7
                     : flags & VN_ARROW_ZOOM        ? 9
                                                    : 3;
    return pushed ? image : image - 1;
}

} // namespace

unsigned VnGuildTabardPatternProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case VN_TABARD_PICKER_MSG_RANDOMIZE: Picker(hdr)->Randomize(); return 0;
    case VN_TABARD_PICKER_MSG_WRITE:
        ASSERT_TEXT(result, "cape");
        Picker(hdr)->Write((GuildCape*)result);
        return 0;
    case VN_TABARD_PICKER_MSG_TAKE:
        ASSERT_TEXT(data, "cape");
        Picker(hdr)->Take(*(const GuildCape*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnGuildTabardPattern>(header, data, result);
}

// Runs as an extra class on the button's own frame, so hdr.frameId is the button and can be asked
// whether it is pushed. The image list is shared by all buttons that wear the skin.
unsigned VnArrowButtonSkinProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ARROW_ART, path);
        s_arrowImageList = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {21, 21}, {128, 64}, path, ARROW_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_arrowImageList);
        s_arrowImageList = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Only element 0 is replaced by the picture; the rest of the button's content takes the
        // default path.
        if (build.element != 0) break;
        FrameAddImage(hdr.frameId, &build.rect, s_arrowImageList,
                      ArrowImage(hdr.classFlags, CtlBtnGetPushed(hdr.frameId) != 0), build.layer, nullptr);
        return 0;
    }
    // No padding: the picture fills the button.
    case FRAME_MSG_GET_PADDING: return 0;
    }
    return FrameDefProc(header, data, result);
}
