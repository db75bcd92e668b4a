// The speech bubble: what an agent says, cleaned of link codes and paragraph tags and filtered, in a panel whose
// tail points down at the agent; it fades out when its time or the reading time is up.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Pref/Pref.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/Game/Common/GmApi.h"

namespace {

// Shows a speech text in a panel over an agent until a timer fades it out. Create leaves the
// bubble hidden, with a child text control that only decodes; when the child reports, Decoded
// copies the text to m_raw, Clean derives m_text from it, and the bubble is shown. Measuring and
// drawing use m_text, while a change of the chat filter derives it again from m_raw. The fade
// timer starts at creation if a duration was given, otherwise after decoding, and the fade
// destroys the frame.
constexpr unsigned CONTROL_TEXT = 3;
constexpr unsigned STYLE_TEXT = (unsigned)CTLTEXT_STYLE_MODEL | FRAME_STYLE_HIDDEN; // only decodes
constexpr unsigned TIMER_FADE = 0;
constexpr float FADE_SECONDS = 1;
constexpr unsigned SHORT_MAX = 31, SHORT_KEEP = 28;
constexpr float MAX_WIDTH = 256;
constexpr float PAD_SIDE = 4, PAD_BOTTOM = 10, PAD_TOP = 4;
constexpr unsigned LAYER_BUBBLE = 0, LAYER_TEXT = 6;
constexpr uint32_t ART_BUBBLE = 144538, TEXTURE_FLAGS = 0x30;
constexpr uint32_t TEX_OP = 7, TEX_OP_FLAGS = 0x192, MATERIAL_FLAGS = 0x20003e0;
constexpr float CORNER = 4, TAIL_WIDTH = 8;

class CAtMonolog : public CAtAvoid {
public:
    explicit CAtMonolog(FrameId frame) : CAtAvoid(frame) {}
    TArray<char16_t> m_text; // shown, terminated
    TArray<char16_t> m_raw;  // as decoded, for a new filter level
};

unsigned Length(const TArray<char16_t>& text) {
    return text.Count() ? text.Count() - 1 : 0;
}

void Terminate(TArray<char16_t>* text, unsigned length) {
    text->SetCount(length + 1);
    (*text)[length] = 0;
}

// "[label;code]" keeps "[label]"; the scan ends at the first "[" that starts no such group.
void StripLinkCodes(TArray<char16_t>* text) {
    // Works in place, which holds because write never passes read. "see [Sword;12] now" becomes
    // "see [Sword] now".
    char16_t* s = text->Ptr();
    const unsigned n = Length(*text);
    unsigned read = 0, write = 0;
    for (;;) {
        while (read < n && s[read] != u'[')
            s[write++] = s[read++];
        if (read == n) break;
        unsigned semi = read + 1;
        while (semi < n && s[semi] != u';')
            ++semi;
        unsigned close = semi + 1;
        while (close < n && s[close] != u']')
            ++close;
        // A missing closing bracket, an empty label or an empty code ends the scan, and the rest
        // is copied as it is. Without a semicolon semi is n and close is n + 1, so the first test
        // catches that too.
        if (close >= n || semi == read + 1 || close == semi + 1) break;
        while (read < semi)
            s[write++] = s[read++];
        read = close;
        s[write++] = s[read++];
    }
    while (read < n)
        s[write++] = s[read++];
    Terminate(text, write);
}

// Every "<p>" goes; the scan ends at the first "<" that begins another tag.
void StripParagraphs(TArray<char16_t>* text) {
    char16_t* s = text->Ptr();
    const unsigned n = Length(*text);
    unsigned read = 0, write = 0;
    for (;;) {
        while (read < n && s[read] != u'<')
            s[write++] = s[read++];
        // The length test comes first, so that the two reads stay inside the text; it also ends
        // the loop when no "<" is left. "a<p>b<i>c<p>" becomes "ab<i>c<p>".
        if (read + 3 > n || s[read + 1] != u'p' || s[read + 2] != u'>') break;
        read += 3;
    }
    while (read < n)
        s[write++] = s[read++];
    Terminate(text, write);
}

void Draw(const CAtMonolog* bubble, const FrameMsgBuildLayers& build) {
    const MathRect& r = build.frame;
    // Place moves a bubble back inside the view, so the anchor can lie to the side of it;
    // AtMonologTailX clamps such an anchor.
    const float t =
        AtMonologTailX(bubble->m_anchor.x - bubble->m_position.x, bubble->m_box.x1 - bubble->m_box.x0, r.x1 - r.x0);
    // Six columns and four rows of vertices make 15 cells. The third cell of the bottom row, 8
    // wide, holds the tail and slides with t; the outer columns keep their width of 4 while the
    // cells between stretch.
    const float xs[6] = {r.x0, r.x0 + CORNER, r.x0 + t, r.x0 + t + TAIL_WIDTH, r.x1 - CORNER, r.x1};
    const float us[6] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    const float ys[4] = {r.y1, r.y1 - CORNER, r.y0 + PAD_BOTTOM, r.y0};
    const float vs[4] = {0, 0.0625f, 0.84375f, 1};
    float vertices[24][5];
    for (unsigned c = 0; c < 6; ++c) {
        for (unsigned row = 0; row < 4; ++row) {
            float* v = vertices[c * 4 + row];
            v[0] = xs[c], v[1] = ys[row], v[2] = 0, v[3] = us[c], v[4] = vs[row];
        }
    }
    uint16_t indices[90];
    unsigned count = 0;
    for (unsigned c = 0; c < 5; ++c) {
        for (unsigned row = 0; row < 3; ++row) {
            // Vertices are stored column by column, so n + 4 is the same row in the next column;
            // 15 cells of 6 indices fill the 90.
            const uint16_t n = (uint16_t)(c * 4 + row);
            const uint16_t cell[6] = {n, (uint16_t)(n + 4), (uint16_t)(n + 5), n, (uint16_t)(n + 5), (uint16_t)(n + 1)};
            for (uint16_t index : cell)
                indices[count++] = index;
        }
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_BUBBLE, path);
    HGrTexture texture = GrTextureLoad(path, TEXTURE_FLAGS);
    const int32_t transform = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &TEX_OP, &TEX_OP_FLAGS, nullptr, &transform, MATERIAL_FLAGS, 0);
    HGrGeoset geoset = GrGeosetCreate(24, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, count, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The opacity goes into the top byte, so the panel fades with its frame: 0.5 gives 127 and the
    // colour 0x7fffffff.
    const uint32_t color = 0x00ffffff | ((uint32_t)(FrameGetOpacity(bubble->m_frame) * 255) << 24);
    GrModelSetColor(model, &color);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    FrameAddModels(bubble->m_frame, 1, &model, LAYER_BUBBLE);
    HandleClose(model);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
}

void Clean(CAtMonolog* bubble, unsigned level) {
    // Starts from the raw text each time, because cleaning overwrites the copy; this way a looser
    // level can bring words back.
    bubble->m_text.SetCount(0);
    AtAppend(&bubble->m_text, bubble->m_raw.Ptr(), bubble->m_raw.Count());
    AtMonologClean(&bubble->m_text, level, bubble->m_flags & AT_FLAG_SHORTEN);
}

void Decoded(CAtMonolog* bubble) {
    CtlTextGetDecodedText(FrameGetChild(bubble->m_frame, CONTROL_TEXT), &bubble->m_raw);
    if (!bubble->m_raw.Count()) Terminate(&bubble->m_raw, 0);
    const unsigned length = Length(bubble->m_raw);
    if (length > AT_MONOLOG_MAX_CHARS) {
        LogMsgA(LOG_TYPE_ERROR, "AtMonolog: speech of %u characters cut to %u", length, AT_MONOLOG_MAX_CHARS);
        // Cuts m_raw itself, so that later cleanings keep the limit as well.
        Terminate(&bubble->m_raw, AT_MONOLOG_MAX_CHARS);
    }
    Clean(bubble, PrefGetChatFilterLevel());
    // The reading time is taken from the cleaned text. With a given duration the timer set in
    // Create must stay as it is.
    if (!(bubble->m_flags & AT_FLAG_SPECIAL))
        FrameSetTimer(bubble->m_frame, TIMER_FADE, GmApiTextReadTime(bubble->m_text.Ptr()));
    bubble->Show();
    FrameInvalidateLayers(bubble->m_frame, ~0u);
}

void Create(const FrameMsgHdr* hdr, const CharSpeechBubble* msg) {
    ASSERT_TEXT(msg, "msg.createParam");
    const FrameId frame = hdr->frameId;
    CAtMonolog* bubble = new CAtMonolog(frame);
    *hdr->param = bubble;
    bubble->m_agent = msg->agent;
    // zero[0] is the duration in milliseconds, 2500 for 2.5 s, and 0 for none; it counts from
    // creation and not from the moment the text appears. zero[1] asks for long texts to be cut.
    const uint32_t milliseconds = msg->zero[0];
    if (msg->zero[1]) bubble->m_flags |= AT_FLAG_SHORTEN;
    if (milliseconds) {
        FrameSetTimer(frame, TIMER_FADE, milliseconds / 1000.0f);
        bubble->m_flags |= AT_FLAG_SPECIAL;
    }
    const FrameId text = FrameCreate(frame, STYLE_TEXT, CONTROL_TEXT, CtlTextProc, (uintptr_t)msg->text, nullptr);
    const uint32_t white = 0xffffffff;
    FrameSendMsg(text, CTL_TEXT_MSG_SET_TINT, (void*)&white, nullptr);
    FrameRegisterMsg(frame, UI_MSG_CHAT_FILTER_CHANGED);
    FrameEnable(frame, 0);
    bubble->Hide();
    bubble->m_flags |= AT_FLAG_ANCHOR_HEAD;
}

} // namespace

float AtMonologTailX(float anchorX, float boxWidth, float width) {
    // The tail is 8 wide, so m - 4 puts its middle under the anchor: anchor 100 in a bubble of 200
    // gives 96. Anchor 0 gives 4, and anchor 200 gives 188, the last place before the right
    // corner.
    const float m = std::fmin(std::fmax(anchorX, 0.0f), boxWidth);
    return std::fmax(std::fmin(m - CORNER, width - CORNER - TAIL_WIDTH), CORNER);
}

void AtMonologClean(TArray<char16_t>* text, unsigned filterLevel, bool shorten) {
    if (!text->Count()) Terminate(text, 0);
    const unsigned before = text->Count();
    StripLinkCodes(text);
    StripParagraphs(text);
    ASSERT_TEXT(before >= text->Count(), "text->Count() >= newText.Count()");
    // Filtering follows the stripping, so it sees the words as shown, "wo<p>rd" as "word". It
    // works on the array's own characters, and the next line sets the count by where the text now
    // ends.
    ChatFilterText(text->Ptr(), filterLevel);
    Terminate(text, StrLen(text->Ptr()));
    // 31 characters stay whole. From 32 on, 28 are kept and three dots and the terminator are
    // added, so a cut text shows 31 characters too.
    if (shorten && Length(*text) > SHORT_MAX) {
        text->SetCount(SHORT_KEEP);
        AtAppend(text, u"...", 4);
    }
}

unsigned AtMonologProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(hdr, (const CharSpeechBubble*)*(const uintptr_t*)data); return 0;
    case FRAME_MSG_DESTROY:
        delete AtGet<CAtMonolog>(hdr);
        *hdr->param = nullptr;
        return 0;
    }
    CAtMonolog* bubble = AtGet<CAtMonolog>(hdr);
    if (!bubble) return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CONTROL_TEXT && notify.notifyId == CTL_TEXT_NOTIFY_DECODED) Decoded(bubble);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        // The 10 at the bottom keeps the text clear of the strip in which Draw puts the tail.
        padding[0] = PAD_SIDE, padding[1] = PAD_BOTTOM, padding[2] = PAD_SIDE, padding[3] = PAD_TOP;
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        if (Length(bubble->m_text)) {
            // A width or height of 0 or less sets no limit here, so 256 and a very large height
            // are used instead.
            const float width = measure.width > 0 ? std::fmin(measure.width, MAX_WIDTH) : MAX_WIDTH;
            const MathRect room = {0, 0, width, measure.height > 0 ? measure.height : 1e6f};
            size = FrameMeasureText(frame, bubble->m_text.Ptr(), (unsigned)-1, &room, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                                    nullptr);
        }
        measure.size[0] = size.x + 2;
        measure.size[1] = size.y + 2;
        return 1;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 0 decides for the panel and the text alike, so a new text must invalidate layer 0 as
        // well, although it is drawn in layer 6.
        if (!(build.invalid & 1)) return 0;
        Draw(bubble, build);
        if (Length(bubble->m_text)) {
            const MathRect rect = {0, 0, build.width, build.height};
            FrameAddText(frame, bubble->m_text.Ptr(), (unsigned)-1, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr,
                         nullptr, LAYER_TEXT);
        }
        return 0;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == TIMER_FADE)
            FrameFadeOpacity(frame, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        return 0;
    case UI_MSG_CHAT_FILTER_CHANGED:
        // Before decoding both are empty and nothing needs cleaning; Decoded reads the level in
        // force at that time.
        if (Length(bubble->m_text) && Length(bubble->m_raw)) {
            Clean(bubble, PrefGetChatFilterLevel());
            FrameInvalidate(frame);
        }
        return 0;
    }
    return AtBaseProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
const char16_t* AtMonologTextForTest(FrameId frame) {
    // The cast gives null for a member that is no bubble, and for no member at all.
    const CAtMonolog* bubble = dynamic_cast<const CAtMonolog*>(AtPlacedForTest(frame));
    return bubble && bubble->m_text.Count() ? bubble->m_text.Ptr() : nullptr;
}
#endif
