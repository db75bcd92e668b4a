// Edit boxes take text from users, the clipboard and input methods: whatever is typed, pasted, set or composed,
// with whatever attribute bytes, cursor words, limits, keys and clicks, a box keeps its text within its maximum
// and its cursor and selection inside it (the sanitizers and the box's own checks watch every index).
// Input: the style's low and high bytes, then operations, each an opcode byte and its operands.
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlEdit.h"
#include "Support/FrameRoot.h"

namespace {

// Each input drives one new edit box through a run of operations, then destroys it. Reader
// supplies the operands and yields zeros once the bytes are spent, so an operation cut short still
// runs to its end before the loop stops. Style reduces the first word to an accepted combination
// before the box is created. After that each opcode, modulo 10, either sends a frame message
// through Send or calls a CtlEdit function. The root frame outlives the inputs and is shared by
// them.
struct Reader {
    const uint8_t* data;
    size_t size, at;
    unsigned Byte() { return at < size ? data[at++] : 0; }
    unsigned Word() { return Byte() | Byte() << 8; }
    std::u16string Text() {
        std::u16string text(Byte(), u'\0');
        for (char16_t& c : text)
            c = (char16_t)Word();
        return text;
    }
};

unsigned Send(FrameId box, unsigned msgId, void* data) {
    return IFrame::SendTop(IFrame::Lookup(box), msgId, data, nullptr);
}

// Styles the box accepts: the combinations it refuses as a caller's fault are taken apart.
unsigned Style(unsigned bits) {
    // Input bits 0 to 13 land on style bits 13 to 26 and the top two are dropped: 0x0001 gives
    // 0x2000, 0xC000 gives 0.
    unsigned style = (bits << 13) & 0x7FFE000;
    if (style & CTL_EDIT_STYLE_ENABLE_IME) style &= ~CTL_EDIT_STYLE_PASSWORD;
    // Must come before the whitespace test: a multiword bit removed here no longer costs the box
    // its no-whitespace bit.
    if (!(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))) style &= ~CTL_EDIT_STYLE_MULTIWORD;
    if (style & CTL_EDIT_STYLE_MULTIWORD) style &= ~CTL_EDIT_STYLE_NO_WHITESPACE;
    return style;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer runs on the first call only, ahead of the root frame's construction, so the
    // variable is gone before any frame exists.
    static bool once = [] {
        unsetenv("DISPLAY"); // the process's own clipboard
        return true;
    }();
    (void)once;
    static CFrameRoot root;
    if (size > (1u << 12)) return 0;
    Reader in = {data, size, 0};
    FrameId box = FrameCreate(root.Id(), Style(in.Word()), 0, CtlEditProc, 0, nullptr);
    FrameSetRect(box, {0, 0}, {120, 40});
    static const unsigned kKeys[] = {OS_KEY_BACKSPACE,
                                     19,
                                     OS_KEY_ENTER,
                                     OS_KEY_END,
                                     OS_KEY_HOME,
                                     OS_KEY_PAGE_DOWN,
                                     OS_KEY_PAGE_UP,
                                     OS_KEY_DOWN,
                                     OS_KEY_LEFT,
                                     OS_KEY_RIGHT,
                                     OS_KEY_UP,
                                     65,
                                     67,
                                     86,
                                     88,
                                     105};
    // Each pass consumes at least the opcode byte, so the loop ends.
    while (in.at < in.size) {
        switch (in.Byte() % 10) {
        case 0: {
            std::u16string text = in.Text();
            OsClipboardSetText(text.c_str());
            FrameMsgKey paste = {86, 0, 2};
            Send(box, FRAME_MSG_KEY_DOWN, &paste);
            break;
        }
        case 1: CtlEditSetText(box, in.Text().c_str()); break;
        case 2: {
            FrameMsgKey key = {in.Word(), 0, 0};
            Send(box, FRAME_MSG_CHAR, &key);
            break;
        }
        case 3: {
            unsigned pick = in.Byte();
            // The low four bits choose one of the 16 keys and the next three fill the last field:
            // 0x2D gives key 86 with 2, the same message as the paste in case 0.
            FrameMsgKey key = {kKeys[pick % 16], 0, (pick >> 4) & 7};
            Send(box, FRAME_MSG_KEY_DOWN, &key);
            break;
        }
        case 4: {
            FrameMsgImeMode mode = {in.Byte(), in.Byte()};
            Send(box, FRAME_MSG_IME_MODE, &mode);
            break;
        }
        case 5: {
            std::u16string text = in.Text();
            // The attribute count is drawn apart from the text length, so there may be fewer or
            // more attributes than characters.
            std::vector<uint8_t> attributes(in.Byte());
            for (uint8_t& attribute : attributes)
                attribute = (uint8_t)in.Byte();
            // The cursor words go in unreduced, up to 65535 against a text of at most 255 units.
            // The message points into text and attributes, which must outlive the Send.
            FrameMsgImeComposition msg = {{in.Word(), in.Word(), 0, in.Byte() & 1, in.Byte() & 1},
                                          text.c_str(),
                                          (unsigned)text.size(),
                                          attributes.empty() ? nullptr : attributes.data(),
                                          (unsigned)attributes.size()};
            Send(box, FRAME_MSG_IME_COMPOSITION, &msg);
            break;
        }
        case 6: {
            FrameMsgImeCursor cursor = {{in.Word(), in.Word(), in.Word()}};
            Send(box, FRAME_MSG_IME_CURSOR, &cursor);
            break;
        }
        // The limit runs from 1 to 256, never 0, and may fall below the length of the text already
        // held.
        case 7: CtlEditSetMaxLength(box, 1 + in.Byte()); break;
        case 8: {
            // Adding one keeps the modulus above zero for an empty box and lets an end sit after
            // the last character: three characters allow 0 to 3.
            unsigned length = CtlEditGetTextLength(box) + 1;
            CtlEditSetSelection(box, in.Byte() % length, in.Byte() % length);
            break;
        }
        case 9: {
            // x runs from -8 to 247 and y from 0 to 255, so presses and drags also land outside
            // the 120 by 40 box.
            FrameMouseMsg mouse = {in.Byte() % 3, in.Byte() & 1, (float)in.Byte() - 8, (float)in.Byte(), 1, 1, 0};
            Send(box, FRAME_MSG_MOUSE_DOWN, &mouse);
            mouse.x = (float)in.Byte() - 8;
            Send(box, FRAME_MSG_MOUSE_MOVE, &mouse);
            break;
        }
        }
    }
    FrameDestroy(box);
    return 0;
}
