// The model text: a coded text decoded, laid out once into a text model and floated like a number.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Ui/Game/AgentText/AtLocal.h"

namespace {

// Turns a coded text into one model and floats it. Creation copies the text and asks the frame to
// decode it; the floater starts only when the decoded text arrives, since its size and its model
// come from that text. Ticks, drawing and the remaining messages are passed on to
// AtModelFloatProc.
constexpr unsigned TEXT_SPLINE = 2;
constexpr float GLYPH_ROOM = 32;
constexpr unsigned LAYOUT_FLAGS = 1;
constexpr uint32_t FONT_FLAGS = 64;

// The agent view's ten words as the model text reads them.
struct Payload {
    AgentId agent;
    uint32_t kind;
    const char16_t* text;
    uint32_t color, style, word5, word6, word7;
    AgentId related;
    int32_t value;
};
static_assert(sizeof(Payload) == sizeof(AvFloatNumberMsg), "the agent view's record");

class CAtModelText : public CAtModelFloat {
public:
    explicit CAtModelText(FrameId frame) : CAtModelFloat(frame) {}
    void OnCreate(const void* payload) override;
    void OnTextDecoded(const FrameMsgTextDecoded& decoded);

    uint32_t m_textColor = 0;
    TArray<char16_t> m_text; // the coded text with its terminator, then the decoded one
    int m_decoded = -1;
};

void CAtModelText::OnCreate(const void* data) {
    const Payload* msg = (const Payload*)data;
    ASSERT_TEXT(msg, "msg.createParam");
    ASSERT_TEXT(msg->text, "msg.text");
    m_agent = msg->agent;
    m_textColor = msg->color;
    m_related = msg->related;
    m_kind = msg->kind;
    FrameSetTextStyle(m_frame, msg->style);
    m_spline = TEXT_SPLINE;
    AtAppend(&m_text, msg->text, StrLen(msg->text) + 1);
    FrameDecodeText(m_frame, m_text.Ptr(), 0);
}

void CAtModelText::OnTextDecoded(const FrameMsgTextDecoded& decoded) {
    if (m_decoded >= 0) m_text.Trunc((unsigned)m_decoded);
    m_decoded = -1;
    if (!decoded.text || m_model) return; // laid out once
    // Marks where the decoded text begins: a coded text of 5 characters takes 6 places with its
    // terminator, so m_decoded is 6. The next decoded message cuts the array back to there.
    m_decoded = (int)m_text.Count();
    const unsigned length = StrLen(decoded.text);
    AtAppend(&m_text, decoded.text, length + 1);
    // Taken after the append, which can move the array's storage.
    const char16_t* text = m_text.Ptr() + m_decoded;
    // This room is for measuring only: 10 characters get 320 by 32, and the measured size then
    // becomes the box of the models.
    const MathRect room = {0, 0, GLYPH_ROOM * length, GLYPH_ROOM};
    const Vec2 size =
        FrameMeasureText(m_frame, text, length, &room, LAYOUT_FLAGS, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    m_width = size.x;
    m_height = size.y;
    m_centerX = m_width / 2;
    TArray<HGrModel> models;
    const MathRect box = {0, 0, m_width, m_height};
    FrameCreateTextModels(m_frame, text, length, &box, LAYOUT_FLAGS, FRAME_TEXT_STYLE_DEFAULT, FONT_FLAGS, m_textColor,
                          nullptr, &models);
    // Without a model OnTick returns before it counts any time, so the frame would not end by
    // itself.
    if (!models.Count()) {
        LogMsgA(LOG_TYPE_ERROR, "AtModelText: a text of %u characters made no model", length);
        FrameDestroy(m_frame);
        return;
    }
    m_model = models[0];
    // Only the first model is kept, and the base class's destructor closes it; the others have to
    // be closed here.
    for (unsigned i = 1; i < models.Count(); ++i)
        HandleClose(models[i]);
    Start();
}

} // namespace

unsigned AtModelTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        CAtModelText* text = new CAtModelText(hdr->frameId);
        *hdr->param = text;
        text->OnCreate((const void*)*(const uintptr_t*)data);
        return 0;
    }
    case FRAME_MSG_TEXT_DECODED:
        if (AtGet<CAtModelText>(hdr)) AtGet<CAtModelText>(hdr)->OnTextDecoded(*(const FrameMsgTextDecoded*)data);
        return 0;
    }
    return AtModelFloatProc(hdr, data, result);
}
