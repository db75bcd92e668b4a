// Mark-up text: a coded text that, once decoded, is read as a small mark-up language (breaks, bold, underline,
// colours, text styles, indentation, list items, literal runs, images and links). One parser lays the text out for
// drawing and measuring; players and the server write such texts, so every fault in them is logged, never fatal.
// UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    CTLTEXTML_STYLE_SINGLE_LINE = 0x2000,
    CTLTEXTML_STYLE_COLLECT_LINKS = 0x4000, // link text is left to the parent
    CTLTEXTML_STYLE_LINK_BUTTON = 0x8000,
};

constexpr unsigned CTLTEXTML_LINK_TEXT = 128;

// The text state: the control's defaults, and the current state while laying out.
struct CtlTextMlState {
    int linkId;
    uint32_t linkColor;
    uint32_t linkValue;
    uint32_t linkHoverColor;
    uint32_t textColor; // 0: the text style's own; 0xFFFFFFFF from a <c without a value
    uint32_t fontFlags; // 1 bold, 0x80 from <s, 0x100 underline
    int textStyle;      // -1: the frame's
    unsigned indentLevel;
    unsigned inLink;
    char16_t linkText[CTLTEXTML_LINK_TEXT];
};

// A run of plain text to lay out from the pen on (an offset from the area's top left; its y never above 0). The
// callback answers the characters it used, moves the pen past them and sets the bounds they covered.
struct CtlTextMlSnippet {
    const CtlTextMlState* state;
    MathRect area;
    float* pen;
    MathRect* bounds;
    const char16_t* text;
    unsigned count;
};
using CtlTextMlSnippetProc = unsigned (*)(void* context, const CtlTextMlSnippet& snippet);

// An image to place: index into the control's images, or a content file id (index -1); the bullet of <li has
// neither (index -1, file id 0).
struct CtlTextMlImage {
    const CtlTextMlState* state;
    int index;
    uint32_t fileId;
    Vec2 position; // bottom left (y grows upwards)
    Vec2 size;
    Vec2 artSize;
    Vec2 viewPos;
    Vec2 viewSize;
};
using CtlTextMlImageProc = void (*)(void* context, const CtlTextMlImage& image);

struct CtlTextMlLayout {
    const CtlTextMlState* base;
    float lineHeight;
    MathRect area;
    MathRect* bounds; // may be null; else grown by what the text covers
    const char16_t* text;
    unsigned imageCount;
    CtlTextMlImageProc imageProc; // may be null
    CtlTextMlSnippetProc snippetProc;
    void* context;
};

// The control's defaults.
CtlTextMlState CtlTextMlBaseState();
void CtlTextMlMarkup(const CtlTextMlLayout& layout);
// The bullet of <li: its art size, view position, view size (the bullet's size) and offset.
void CtlTextMlSetBullet(Vec2 artSize, Vec2 viewPos, Vec2 viewSize, Vec2 offset);

// Notifications.
enum : unsigned {
    CTL_TEXTML_NOTIFY_LINK = FRAME_NOTIFY_EX + 1,    // data: the link id
    CTL_TEXTML_NOTIFY_DECODED = FRAME_NOTIFY_EX + 3, // data: the decode code
};

// Create parameter: a coded text or null. CtlTextMlSetColor (92) and CtlTextMlSetFlags (94) set the defaults.
unsigned CtlTextMlProc(const FrameMsgHdr* hdr, void* data, void* result);
void CtlTextMlSetCodedText(FrameId frameId, const CodedString* codedText);
void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
