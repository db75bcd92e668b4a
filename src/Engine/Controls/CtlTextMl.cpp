/*
 * Shows one marked-up text: the coded form is sent to be decoded, and the answer is stored behind
 * it in the same array. Every job on the decoded text is one run of the markup layout through Lay,
 * told apart by a pass kind. Plain text is drawn on the control's own layer, while link text and
 * images become child frames, rebuilt at each layout, whose clicks reach the parent as a link id.
 * All state hangs on the frame's param from create to destroy. A notification may make the parent
 * destroy the frame, so its validity is checked before that state is used again.
 */
#include "Engine/Controls/CtlTextMl.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextBtn.h"
#ifdef VANDREL_TEST_HOOKS
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Frame/FrameForTest.h"
#endif

namespace {

// The draw pass adds text on this layer and the build message tests the same layer's bit, so the
// two must stay equal.
constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned GAMEPAD_FLAGS = 48;
constexpr unsigned LINK_MOUSE_FLAGS = 17;
constexpr uint32_t IMAGE_TEX_FLAGS = 410;
// Stands in for "no limit" when links are collected, so that neither width nor height cuts the
// text short.
constexpr float COLLECT_EXTENT = 1e6f;

// The per-frame state. The array text holds two terminated strings: with the coded text "ab" the
// terminator is at 2, textStart becomes 3 and the decoded text runs from there.
struct TextMl {
    TArray<char16_t> text; // the coded text, then the decoded one
    int textStart = -1;    // -1: not decoded yet
    // Nonzero lets the parent edit each decoded text before it is stored.
    unsigned filter = 0;
    FrameId frameId = 0;
    // The state each layout run starts from; the colour and font messages write here.
    CtlTextMlState base = CtlTextMlBaseState();
    TArray<CtlTextMlLink> links;
    // One per link button, which holds the pointer as its user data; replaced as a set at every
    // layout.
    TArray<CtlTextMlAnchor*> anchors;
    // Handles owned by this control, which the markup refers to by index.
    TArray<HGrMaterial> images;
    // The last two measures' questions and answers, the newer first: a list of many texts measures each on every
    // layout pass, and a view measures its content with and without its scroll bar.
    struct Measured {
        // Together with the fields below up to pixel this is the cache key. The text and the base
        // state are not in it, so a change to either has to go through Changed.
        bool valid = false;
        unsigned style;
        float width, height, lineHeight, pixel;
        float size[2];
    } measured[2];
};

// Anchors outlive no layout; one pool serves every control.
CBlockAlloc s_anchorPool;
// The pool is set up when the first link button needs an anchor.
bool s_anchorPoolReady;

// Hands out raw pool memory with no constructor run, so the caller fills in the fields.
CtlTextMlAnchor* NewAnchor() {
    if (!s_anchorPoolReady) {
        s_anchorPool.Init();
        s_anchorPoolReady = true;
    }
    return (CtlTextMlAnchor*)s_anchorPool.Alloc(sizeof(CtlTextMlAnchor), __FILE__);
}

// Gives the anchors back to the shared pool; pointers still held as user data are dead from here
// on.
void ReturnAnchors(TextMl* text) {
    for (unsigned i = text->anchors.Count(); i--;)
        s_anchorPool.Free(text->anchors[i]);
    text->anchors.Trunc(0);
}

void ReleaseImages(TextMl* text) {
    for (unsigned i = text->images.Count(); i--;)
        HandleClose(text->images[i]);
    text->images.Trunc(0);
}

// Valid only between create and destroy, since destroy sets the param to null.
TextMl* Get(const FrameMsgHdr& hdr) {
    TextMl* text = (TextMl*)*hdr.param;
    ASSERT(text);
    return text;
}

// Null means the decode has not arrived, which differs from an empty text. The pointer goes into
// the text array, so it must not be kept across a Store.
const char16_t* Decoded(const TextMl& text) {
    return text.textStart < 0 ? nullptr : text.text.Ptr() + text.textStart;
}

// Replaces everything from index at on and keeps what lies before it. With at 3 and "ab" the count
// becomes 6, the terminator included. The string must not lie in the array itself, as resizing may
// move the block.
void Store(TArray<char16_t>* array, const char16_t* string, unsigned at) {
    unsigned length = StrLen(string) + 1;
    array->SetCount(at + length);
    MemCopy(array->Ptr() + at, string, length * sizeof(char16_t));
}

// Measuring only yields bounds, drawing adds the plain text, placing creates the child frames, and
// collecting copies the link texts for the parent.
enum PassKind { PASS_MEASURE, PASS_DRAW, PASS_PLACE, PASS_COLLECT };

// Lives on Lay's stack and reaches the two callbacks as their context pointer, so it must not be
// kept after the run.
struct Pass {
    FrameId frameId;
    unsigned style;
    PassKind kind;
    TextMl* text;
};

uint32_t ColorOf(const CtlTextMlState& state) {
    return state.inLink ? state.linkColor : state.textColor;
}

// One link button per laid-out line of link text.
void PlaceLinks(const Pass& pass, const CtlTextMlSnippet& snippet, const TArray<FrameTextLine>& lines) {
    const CtlTextMlState& state = *snippet.state;
    unsigned style = pass.style & CTLTEXTML_STYLE_LINK_BUTTON ? (unsigned)CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS : 0u;
    for (unsigned i = 0; i < lines.Count(); ++i) {
        const FrameTextLine& line = lines[i];
        // A line on which nothing was drawn gets neither anchor nor button.
        if (!line.drawn) continue;
        CtlTextMlAnchor* anchor = NewAnchor();
        anchor->linkId = state.linkId;
        StrCopy(anchor->linkText, state.linkText, CTLTEXTML_LINK_TEXT);
        pass.text->anchors.Add(anchor);
        FrameId button = FrameCreate(pass.frameId, style, CTL_TEXTML_CHILD_LINK, CtlTextBtnProc, 0, nullptr);
        // CtlTextMlProc and ForLinkButtons read the link id back from this pointer.
        FrameSetUserData(button, (uintptr_t)anchor);
        CtlTextBtnSetText(button, line.start, line.drawn);
        FrameSendMsg(button, CTL_TEXT_BTN_MSG_SET_COLOR, (void*)&state.linkColor, nullptr);
        FrameSendMsg(button, CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, (void*)&state.linkHoverColor, nullptr);
        // The link value is the button's text style word.
        FrameSendMsg(button, CTL_TEXT_BTN_MSG_SET_TEXT_STYLE, (void*)&state.linkValue, nullptr);
        // Sized once here: its text stays, and a button of a set size moves with the text without being measured.
        FrameSetRect(button, {line.rect.x0, line.rect.y0}, FrameGetPreferredSizeWithin(button, FrameGetScreenSize()));
    }
}

// Handles one run of text in a single state. The frame call writes the number of characters it
// laid out into chars, which is the return value, and extends the bounds and pen supplied by the
// snippet.
unsigned LayoutSnippet(void* context, const CtlTextMlSnippet& snippet) {
    const Pass& pass = *(const Pass*)context;
    const CtlTextMlState& state = *snippet.state;
    unsigned chars = 0;
    TArray<FrameTextLine> lines;
    // Line records are requested only here, because PlaceLinks is their sole reader.
    bool place = pass.kind == PASS_PLACE && state.inLink;
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CONTINUATION |
                                  (place ? (unsigned)FRAME_TEXT_PARAM_LINE_DATA : 0u),
                              snippet.bounds, &chars, &lines, snippet.pen};
    unsigned layoutFlags = pass.style & CTLTEXTML_STYLE_SINGLE_LINE ? (unsigned)FRAME_TEXT_SINGLE_LINE : 0u;
    // A negative style means the markup chose none.
    unsigned style = state.textStyle < 0 ? FRAME_TEXT_STYLE_DEFAULT : (unsigned)state.textStyle;
    // Link buttons draw link text; with links collected the parent does.
    if (pass.kind == PASS_DRAW && !state.inLink)
        FrameAddText(pass.frameId, snippet.text, snippet.count, &snippet.area, layoutFlags, style, state.fontFlags,
                     ColorOf(state), &params, nullptr, LAYER_TEXT);
    else
        FrameMeasureText(pass.frameId, snippet.text, snippet.count, &snippet.area, layoutFlags, style, state.fontFlags,
                         &params);
    // Has to follow the measuring call, which fills in the lines.
    if (place) PlaceLinks(pass, snippet, lines);
    // A link made of several snippets gives several entries with the same id.
    if (pass.kind == PASS_COLLECT && state.inLink && chars) {
        // The snippet is counted, not terminated, so the piece copies the characters laid out and
        // adds its own terminator. The links array owns it until LinkArrayFreeStrings frees it.
        char16_t* piece = (char16_t*)ALLOC((chars + 1) * sizeof(char16_t));
        MemCopy(piece, snippet.text, chars * sizeof(char16_t));
        piece[chars] = 0;
        pass.text->links.Add({state.linkId, piece});
    }
    return chars;
}

// Takes the material from one of three places: the control's own list when the index is not
// negative, a file loaded for this image alone, or the one the markup supplies.
void PlaceImage(void* context, const CtlTextMlImage& image) {
    const Pass& pass = *(const Pass*)context;
    HGrMaterial material = image.material;
    HGrMaterial loaded = nullptr;
    if (image.index >= 0) {
        material = pass.text->images[(unsigned)image.index];
    } else if (image.fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(image.fileId, path);
        material = loaded = CtlTextMlLoadImage(path, IMAGE_TEX_FLAGS);
    }
    bool link = image.state->inLink;
    FrameId child = FrameCreate(pass.frameId, 0, link ? CTL_TEXTML_CHILD_IMAGE_LINK : CTL_TEXTML_CHILD_IMAGE,
                                CtlImgProc, 0, nullptr);
    if (link) {
        FrameSetMouseFlags(child, LINK_MOUSE_FLAGS, 0);
        // An image link stores the bare id, not an anchor pointer, so readers must look at the
        // child code before they use the user data.
        FrameSetUserData(child, (uintptr_t)(intptr_t)image.state->linkId);
    } else {
        FrameSetMouseFlags(child, 0, ~0u);
    }
    // The view is passed on as fractions of the artwork: a view 32 wide at x 64 in art 128 wide
    // gives extent 0.25 and origin 0.5.
    Vec2 extent = {image.viewSize.x / image.artSize.x, image.viewSize.y / image.artSize.y};
    Vec2 origin = {image.viewPos.x / image.artSize.x, image.viewPos.y / image.artSize.y};
    CtlImgSetImage(child, material, image.size, extent, origin);
    HandleCloseSafe(loaded); // the image control keeps its own reference
    FrameSetRect(child, image.position, image.size);
}

// Runs the markup once over the area and returns the bounds of what was laid out. Callers make
// sure the text is decoded first. Images are handed out in the placing pass only, so the other
// passes create no children.
MathRect Lay(FrameId frameId, unsigned style, TextMl* text, MathRect area, PassKind kind) {
    MathRect bounds = {0, 0, 0, 0};
    Pass pass = {frameId, style, kind, text};
    CtlTextMlLayout layout = {&text->base,
                              FrameGetTextHeight(frameId),
                              area,
                              &bounds,
                              Decoded(*text),
                              text->images.Count(),
                              kind == PASS_PLACE ? PlaceImage : nullptr,
                              LayoutSnippet,
                              &pass};
    CtlTextMlMarkup(layout);
    return bounds;
}

// The cached sizes are dropped before the rectangle is updated, otherwise a measure made during
// the update could return the old size.
void Changed(FrameId frameId, TextMl* text) {
    text->measured[0].valid = text->measured[1].valid = false;
    FrameInvalidate(frameId);
    FrameUpdateRect(frameId);
}

// Cached sizes can stay here: while textStart is -1 the measure answers zero without looking at
// them, and OnDecoded drops them.
void SetCoded(FrameId frameId, TextMl* text, const CodedString* coded) {
    Store(&text->text, coded, 0);
    text->textStart = -1;
    FrameDecodeText(frameId, text->text.Ptr(), 0);
}

void SetCodedImages(FrameId frameId, TextMl* text, const CtlTextMlCodedImages& msg) {
    if (!msg.codedText) FATAL("msg.codedText");
    if (msg.imageCount && !msg.imageFilenames) FATAL("!(msg.imageCount && !msg.imageFilenames)");
    ReleaseImages(text);
    // Loaded before the decode is requested, so the list is complete when markup that refers to it
    // by index is laid out.
    for (unsigned i = 0; i < msg.imageCount; ++i)
        text->images.Add(CtlTextMlLoadImage(msg.imageFilenames[i], IMAGE_TEX_FLAGS));
    SetCoded(frameId, text, msg.codedText);
}

// Setting the value already held costs nothing; any other value drops the cached sizes and causes
// a new layout, even for a colour.
void SetWord(const FrameMsgHdr& hdr, uint32_t CtlTextMlState::*field, uint32_t value) {
    TextMl* text = Get(hdr);
    if (text->base.*field == value) return;
    text->base.*field = value;
    Changed(hdr.frameId, text);
}

// Stores the arrived text behind the coded one, then tells the parent, then collects links if the
// style asks for it. textStart is set before the notification so that the parent can already read
// the text.
void OnDecoded(const FrameMsgHdr& hdr, const FrameMsgTextDecoded& decoded) {
    FrameId frameId = hdr.frameId;
    TextMl* text = Get(hdr);
    // An empty coded string is put in front, so the decoded text starts at 1 and the two-string
    // form holds.
    if (!text->text.Count()) Store(&text->text, u"", 0); // no coded text in front
    unsigned start = StrLen(text->text.Ptr()) + 1;
    if (text->filter) {
        TArray<char16_t> filtered;
        Store(&filtered, decoded.text, 0);
        FrameNotify(frameId, CTL_TEXTML_NOTIFY_FILTER, nullptr, &filtered);
        // The filter handler may have destroyed the frame, and the TextMl with it.
        if (!FrameIsValid(frameId)) return;
        if (!filtered.Count() || filtered.Top()) filtered.Add(0); // the parent may leave it unterminated
        Store(&text->text, filtered.Ptr(), start);
    } else {
        Store(&text->text, decoded.text, start);
    }
    text->textStart = (int)start;
    Changed(frameId, text);
    FrameNotify(frameId, CTL_TEXTML_NOTIFY_DECODED, (void*)(uintptr_t)decoded.code, nullptr);
    if (!FrameIsValid(frameId) || !(hdr.style & CTLTEXTML_STYLE_COLLECT_LINKS)) return;
    LinkArrayClear(&text->links);
    text->links.SetGrowthStep(32);
    // The frame may not be placed yet: a frame without a width collects from one endless column.
    Vec2 size;
    FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
    Lay(frameId, hdr.style, text, {0, 0, size.x > 0 ? size.x : COLLECT_EXTENT, COLLECT_EXTENT}, PASS_COLLECT);
    // The parent sees the control's own array; the strings are freed at the next collection or on
    // destroy, so it must copy what it wants to keep.
    CtlTextMlLinks links = {text->links.Ptr(), text->links.Count()};
    FrameNotify(frameId, CTL_TEXTML_NOTIFY_LINKS, &links, nullptr);
}

// The link buttons of a link id, in order; stops when the visitor answers false.
template <typename Visit> void ForLinkButtons(FrameId frameId, int linkId, Visit visit) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
        // Must come before the cast below, since the user data of an image link is a number.
        if (FrameGetChildCode(child) != CTL_TEXTML_CHILD_LINK) continue;
        const CtlTextMlAnchor* anchor = (const CtlTextMlAnchor*)FrameGetUserData(child);
        if (anchor->linkId == linkId && !visit(child, *anchor)) return;
    }
}

} // namespace

unsigned CtlTextMlProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        TextMl* text = Get(hdr);
        // Layer 6 is bit 64 of the mask. An undecoded text draws nothing.
        if ((build.invalid & 1u << LAYER_TEXT) && Decoded(*text))
            Lay(frameId, hdr.style, text, {0, 0, build.width, build.height}, PASS_DRAW);
        break;
    }
    case FRAME_MSG_CREATE: {
        TextMl* text = new TextMl;
        *hdr.param = text;
        text->frameId = frameId;
        text->text.SetGrowthStep(128);
        text->links.SetGrowthStep(32);
        text->anchors.SetGrowthStep(64);
        text->images.SetGrowthStep(64);
        // The data points to the create parameter, itself a pointer; null leaves the control
        // without text. The param is already set, so a message arriving from here on finds its
        // state.
        if (const CodedString* coded = *(const CodedString* const*)data) SetCoded(frameId, text, coded);
        FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
        FrameGamepadSetFlags(frameId, 0, GAMEPAD_FLAGS);
        break;
    }
    case FRAME_MSG_DESTROY: {
        TextMl* text = (TextMl*)*hdr.param;
        // Deleting the TextMl frees only its arrays, so the anchors, handles and strings they
        // refer to are released first.
        ReturnAnchors(text);
        ReleaseImages(text);
        LinkArrayClear(&text->links);
        delete text;
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        int linkId;
        // Image links answer the mouse press, while link buttons answer their own click
        // notification; anything else goes on to the default handler.
        if (notify.childCode == CTL_TEXTML_CHILD_IMAGE_LINK && notify.notifyId == CTL_IMG_NOTIFY_MOUSE_DOWN)
            linkId = (int)(intptr_t)FrameGetUserData(notify.childId);
        else if (notify.childCode == CTL_TEXTML_CHILD_LINK && notify.notifyId == CTL_TEXT_BTN_NOTIFY_CLICK)
            linkId = ((const CtlTextMlAnchor*)FrameGetUserData(notify.childId))->linkId;
        else
            break;
        FrameNotify(frameId, CTL_TEXTML_NOTIFY_LINK, (void*)(intptr_t)linkId, nullptr);
        if (!FrameIsValid(frameId)) return 0;
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        TextMl* text = Get(hdr);
        // Children are never moved or reused: each layout drops them all and creates new ones from
        // the markup.
        ReturnAnchors(text);
        FrameDestroyChildren(frameId);
        if (Decoded(*text)) Lay(frameId, hdr.style, text, {0, 0, layout.width, layout.height}, PASS_PLACE);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        TextMl* text = Get(hdr);
        measure.size[0] = measure.size[1] = 0;
        if (!Decoded(*text)) break;
        // Text height and pixel size are part of the key, so a change in either forces a fresh
        // layout even if Changed was not called.
        const float lineHeight = FrameGetTextHeight(frameId), pixel = FrameGetPixelSize();
        auto same = [&](const TextMl::Measured& m) {
            return m.valid && m.style == hdr.style && m.width == measure.width && m.height == measure.height &&
                   m.lineHeight == lineHeight && m.pixel == pixel;
        };
        // Example: a view asks for width 300, then 284, leaving 284 first and 300 second. When it
        // asks for 300 again the second entry matches, the two swap places and no layout runs.
        if (!same(text->measured[0])) {
            const TextMl::Measured older = text->measured[0];
            if (same(text->measured[1])) {
                text->measured[0] = text->measured[1];
            } else {
                MathRect bounds = Lay(frameId, hdr.style, text, {0, 0, measure.width, measure.height}, PASS_MEASURE);
                // Bounds that are empty or inverted count as size 0.
                const float width = bounds.x1 > bounds.x0 ? bounds.x1 - bounds.x0 : 0;
                const float height = bounds.y1 > bounds.y0 ? bounds.y1 - bounds.y0 : 0;
                text->measured[0] = {true,       hdr.style, measure.width,  measure.height,
                                     lineHeight, pixel,     {width, height}};
            }
            text->measured[1] = older;
        }
        const TextMl::Measured& last = text->measured[0];
        measure.size[0] = last.size[0];
        measure.size[1] = last.size[1];
        break;
    }
    case FRAME_MSG_TEXT_STYLE: Changed(frameId, Get(hdr)); break;
    case FRAME_MSG_TEXT_DECODED:
        OnDecoded(hdr, *(const FrameMsgTextDecoded*)data);
        if (!FrameIsValid(frameId)) return 0;
        break;
    case FRAME_MSG_LANGUAGE: {
        TextMl* text = Get(hdr);
        // Nothing to do while a decode is under way, or when there is no coded text to decode
        // again.
        if (text->textStart < 0 || !text->text[0]) break;
        // Keeps the coded text with its terminator and drops the decoded one, which counts as
        // missing until the answer comes.
        text->text.Trunc(StrLen(text->text.Ptr()) + 1);
        text->textStart = -1;
        FrameDecodeText(frameId, text->text.Ptr(), ((const FrameMsgLanguage*)data)->flag);
        break;
    }
    case CTL_TEXTML_MSG_REDECODE: {
        TextMl* text = Get(hdr);
        // Only a filtered text can come out differently when the same coded text is decoded again.
        if (!text->filter || text->textStart < 0) break;
        text->text.Trunc((unsigned)text->textStart);
        text->textStart = -1;
        FrameDecodeText(frameId, text->text.Ptr(), 0);
        break;
    }
    case CTL_TEXTML_MSG_GET_LINK_TEXT:
    case CTL_TEXTML_MSG_GET_LINK_PARAM: {
        // Both queries read the link buttons that exist now, so before a layout has placed them,
        // or for a link made only of images, the answer is empty.
        const CtlTextMlLinkQuery& query = *(const CtlTextMlLinkQuery*)data;
        char16_t* buffer = (char16_t*)result;
        if (!buffer || !query.length) break;
        buffer[0] = 0;
        if (hdr.msgId == CTL_TEXTML_MSG_GET_LINK_PARAM) {
            ForLinkButtons(frameId, query.linkId, [&](FrameId, const CtlTextMlAnchor& anchor) {
                StrCopy(buffer, anchor.linkText, query.length);
                return false;
            });
            break;
        }
        unsigned used = 0;
        // Joins the lines of a link. With length 8, "abc" uses 3, then "defgh" has room for 4
        // characters; used is 7, only the terminator fits, and the walk stops.
        ForLinkButtons(frameId, query.linkId, [&](FrameId button, const CtlTextMlAnchor&) {
            used += CtlTextBtnGetText(button, buffer + used, query.length - used);
            return used + 1 < query.length;
        });
        break;
    }
    case CTL_TEXTML_MSG_GET_DECODED:
        if (!result) FATAL("decodedText");
        Store((TArray<char16_t>*)result, Decoded(*Get(hdr)) ? Decoded(*Get(hdr)) : u"", 0);
        break;
    case CTL_TEXTML_MSG_GET_CODED: {
        if (!result) FATAL("codedText");
        const TextMl& text = *Get(hdr);
        TArray<char16_t>& out = *(TArray<char16_t>*)result;
        // Before the decode the whole array is the coded text; afterwards it ends where the
        // decoded text starts. The terminator is included either way.
        unsigned count = text.textStart < 0 ? text.text.Count() : (unsigned)text.textStart;
        out.SetCount(count);
        MemCopy(out.Ptr(), text.text.Ptr(), count * sizeof(char16_t));
        break;
    }
    // Colours arrive by pointer, whereas the link value and the font flags are the data word
    // itself.
    case CTL_TEXTML_MSG_SET_LINK_COLOR: SetWord(hdr, &CtlTextMlState::linkColor, *(const uint32_t*)data); break;
    case CTL_TEXTML_MSG_SET_LINK_VALUE: SetWord(hdr, &CtlTextMlState::linkValue, (uint32_t)(uintptr_t)data); break;
    case CTL_TEXTML_MSG_SET_LINK_HOVER_COLOR:
        SetWord(hdr, &CtlTextMlState::linkHoverColor, *(const uint32_t*)data);
        break;
    case CTL_TEXTML_MSG_SET_COLOR: SetWord(hdr, &CtlTextMlState::textColor, *(const uint32_t*)data); break;
    // Affects only texts decoded later; the redecode message applies it to the one already shown.
    case CTL_TEXTML_MSG_SET_FILTER: Get(hdr)->filter = (unsigned)(uintptr_t)data; break;
    case CTL_TEXTML_MSG_SET_FLAGS: SetWord(hdr, &CtlTextMlState::fontFlags, (uint32_t)(uintptr_t)data); break;
    case CTL_TEXTML_MSG_SET_CODED: {
        if (!data) FATAL("codedText");
        TextMl* text = Get(hdr);
        ReleaseImages(text);
        SetCoded(frameId, text, (const CodedString*)data);
        break;
    }
    case CTL_TEXTML_MSG_SET_CODED_IMAGES: SetCodedImages(frameId, Get(hdr), *(const CtlTextMlCodedImages*)data); break;
    }
    // Handled messages get here too; the early returns are for a frame that no longer exists.
    return FrameDefProc(header, data, result);
}

void CtlTextMlSetCodedText(FrameId frameId, const CodedString* codedText) {
    if (!codedText) FATAL("codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_CODED, (void*)codedText, nullptr);
}

// The message struct and the caller's strings need to last only for the send: the handler copies
// the text and loads the images at once.
void CtlTextMlSetCodedTextImages(FrameId frameId, const CodedString* codedText, unsigned imageCount,
                                 const char16_t* const* imageFilenames) {
    CtlTextMlCodedImages msg = {codedText, imageCount, imageFilenames};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_SET_CODED_IMAGES, &msg, nullptr);
}

void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText) {
    if (!decodedText) FATAL("decodedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_DECODED, nullptr, decodedText);
}

void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText) {
    if (!codedText) FATAL("codedText");
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_CODED, nullptr, codedText);
}

void CtlTextMlGetLinkText(FrameId frameId, int linkId, char16_t* buffer, unsigned length) {
    if (!buffer) FATAL("decodedText");
    CtlTextMlLinkQuery query = {linkId, length};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_LINK_TEXT, &query, buffer);
}

void CtlTextMlGetLinkParam(FrameId frameId, int linkId, char16_t* buffer, unsigned length) {
    if (!buffer) FATAL("decodedText");
    CtlTextMlLinkQuery query = {linkId, length};
    FrameSendMsg(frameId, CTL_TEXTML_MSG_GET_LINK_PARAM, &query, buffer);
}

// Sets each pointer to null after freeing it, so freeing the same records twice does no harm. The
// records themselves stay.
void LinkArrayFreeStrings(CtlTextMlLink* links, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (links[i].text) FREE(links[i].text);
        links[i].text = nullptr;
    }
}

void LinkArrayClear(TArray<CtlTextMlLink>* links) {
    for (unsigned i = links->Count(); i--;)
        LinkArrayFreeStrings(&(*links)[i], 1);
    links->Free();
}

// Resizes by building a new block. Going from 3 records to 5 with capacity 0 raises the capacity
// to 5, copies 3 and fills 2 with id 0 and no text; going from 5 to 2 first frees the last 3
// strings.
void LinkArraySetCount(TArray<CtlTextMlLink>* links, unsigned capacity, unsigned count) {
    if (capacity < count) capacity = count;
    unsigned old = links->Count();
    if (count < old) LinkArrayFreeStrings(links->Ptr() + count, old - count);
    // A new block of records, each kept string copied into a block of its size.
    CtlTextMlLink* moved = capacity ? (CtlTextMlLink*)ALLOC(capacity * sizeof(CtlTextMlLink)) : nullptr;
    for (unsigned i = 0; i < count; ++i) {
        moved[i] = i < old ? (*links)[i] : CtlTextMlLink{0, nullptr};
        if (moved[i].text) moved[i].text = StrDup(moved[i].text);
    }
    // The old strings can go only now, after the loop has duplicated them.
    LinkArrayFreeStrings(links->Ptr(), count < old ? count : old);
    links->Attach(moved, count);
}

#ifdef VANDREL_TEST_HOOKS
// Hands out pointers into the control's own array, good only until its text changes; returns false
// when the frame has no data of this class.
bool ICtl::TextMlLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded) {
    const TextMl* text = (const TextMl*)FrameClassDataForTest(frameId, CtlTextMlProc);
    if (!text) return false;
    *shown = Decoded(*text) ? Decoded(*text) : u"";
    *coded = text->textStart && text->text.Count() ? text->text.Ptr() : nullptr;
    return true;
}
#endif
