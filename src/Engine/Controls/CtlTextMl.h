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
// neither (index -1, file id 0) and comes with its material (null while no bullet art is set).
struct CtlTextMlImage {
    const CtlTextMlState* state;
    int index;
    uint32_t fileId;
    HGrMaterial material;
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
// The one bullet of <li for every control: its art (null only releases the material), art size, view position,
// view size (the bullet's size) and offset.
void CtlTextMlSetBulletImage(const char16_t* filename, Vec2 artSize, Vec2 viewPos, Vec2 viewSize, Vec2 offset);
// A material of one art file as mark-up images are drawn.
HGrMaterial CtlTextMlLoadImage(const char16_t* filename, uint32_t texFlags);

// A link piece: a link id and an owned string (MemAlloc).
struct CtlTextMlLink {
    int id;
    char16_t* text;
};
struct CtlTextMlLinks {
    const CtlTextMlLink* links;
    unsigned count;
};
// Frees every record's string (last first) and the array.
void LinkArrayClear(TArray<CtlTextMlLink>* links);
// Reallocates to the capacity with copies of the kept strings; records past the count lose their strings, new
// records are null.
void LinkArraySetCount(TArray<CtlTextMlLink>* links, unsigned capacity, unsigned count);
void LinkArrayFreeStrings(CtlTextMlLink* links, unsigned count);

// What a link button carries as its user data.
struct CtlTextMlAnchor {
    int linkId;
    char16_t linkText[CTLTEXTML_LINK_TEXT];
};

// Child codes of the control's children.
enum : unsigned {
    CTL_TEXTML_CHILD_IMAGE = 0,
    CTL_TEXTML_CHILD_IMAGE_LINK = 1,
    CTL_TEXTML_CHILD_LINK = 2,
};

// Notifications.
enum : unsigned {
    CTL_TEXTML_NOTIFY_LINKS = FRAME_NOTIFY_EX,       // data: CtlTextMlLinks (style COLLECT_LINKS)
    CTL_TEXTML_NOTIFY_LINK = FRAME_NOTIFY_EX + 1,    // data: the link id
    CTL_TEXTML_NOTIFY_FILTER = FRAME_NOTIFY_EX + 2,  // result: the decoded text's TArray<char16_t>, to rewrite
    CTL_TEXTML_NOTIFY_DECODED = FRAME_NOTIFY_EX + 3, // data: the decode code
};

// Messages: 84 (CtlBtnClick) re-decodes a filtered text; 85 and 86 a link's shown text and its text= (data:
// CtlTextMlLinkQuery, result: the buffer); 87 and 88 the decoded and coded texts (result: TArray<char16_t>); 89
// and 91 pointers to the link and hover colours; 90 the link value; 92 a pointer to the text colour; 93 the filter
// flag; 94 the font flags; 96 a coded text; 97 a CtlTextMlCodedImages.
enum : unsigned {
    CTL_TEXTML_MSG_REDECODE = FRAME_MSG_EX,
    CTL_TEXTML_MSG_GET_LINK_TEXT = FRAME_MSG_EX + 1,
    CTL_TEXTML_MSG_GET_LINK_PARAM = FRAME_MSG_EX + 2,
    CTL_TEXTML_MSG_GET_DECODED = FRAME_MSG_EX + 3,
    CTL_TEXTML_MSG_GET_CODED = FRAME_MSG_EX + 4,
    CTL_TEXTML_MSG_SET_LINK_COLOR = FRAME_MSG_EX + 5,
    CTL_TEXTML_MSG_SET_LINK_VALUE = FRAME_MSG_EX + 6,
    CTL_TEXTML_MSG_SET_LINK_HOVER_COLOR = FRAME_MSG_EX + 7,
    CTL_TEXTML_MSG_SET_COLOR = FRAME_MSG_EX + 8,
    CTL_TEXTML_MSG_SET_FILTER = FRAME_MSG_EX + 9,
    CTL_TEXTML_MSG_SET_FLAGS = FRAME_MSG_EX + 10,
    CTL_TEXTML_MSG_SET_CODED = FRAME_MSG_EX + 12,
    CTL_TEXTML_MSG_SET_CODED_IMAGES = FRAME_MSG_EX + 13,
};
struct CtlTextMlLinkQuery {
    int linkId;
    unsigned length; // characters, the terminator included
};
// Image N of the images is what <img=N> shows.
struct CtlTextMlCodedImages {
    const CodedString* codedText;
    unsigned imageCount;
    const char16_t* const* imageFilenames;
};

// Create parameter: a coded text or null.
unsigned CtlTextMlProc(const FrameMsgHdr* hdr, void* data, void* result);
void CtlTextMlSetCodedText(FrameId frameId, const CodedString* codedText);
void CtlTextMlSetCodedTextImages(FrameId frameId, const CodedString* codedText, unsigned imageCount,
                                 const char16_t* const* imageFilenames);
void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText);
void CtlTextMlGetLinkText(FrameId frameId, int linkId, char16_t* buffer, unsigned length);
// The link's target, its text= parameter (the in-game windows' CtlTextMlGetLinkTarget); empty when it has none.
void CtlTextMlGetLinkParam(FrameId frameId, int linkId, char16_t* buffer, unsigned length);
