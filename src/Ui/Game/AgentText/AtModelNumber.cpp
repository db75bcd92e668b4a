// The floating number: a signed number of digit glyphs in the colour its kind and the related agent choose,
// optionally with the icon of the skill that caused it after it or the skill's name under it.
#include <algorithm>
#include <cstdlib>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/UiIcon.h"

namespace {

// Builds a model of textured quads for a signed number and floats it. OnCreate copies the payload,
// picks the spline by sign, lets Build make the digits and the optional icon, adds the optional
// label, and only then calls Start, which needs the final width and height. Later messages go to
// AtModelFloatProc. The digit materials and the icon list are shared; the object owns its model
// and its one icon index.
constexpr unsigned CONTROL_LABEL = 2;
constexpr unsigned STYLE_LABEL = 0x184200, LAYOUT_FLAGS = 16;
constexpr uint32_t LABEL_OTHER_SIDE = 0xffffff00, LABEL_OWN_SIDE = 0xffff8080;
constexpr unsigned ICON_AFTER = 1, NAME_UNDER = 2;
constexpr uint32_t ALLEGIANCE_OWN = 3;
constexpr unsigned GLYPH_MINUS = 10, GLYPH_PLUS = 11, MAX_DIGITS = 5;
constexpr float GLYPH_ADVANCE = 16, GLYPH_SIZE = 32, MODEL_HEIGHT = 52, ICON_GAP = 10, ICON_WIDTH = 42;
constexpr float START_Y = -20;

// The agent view's ten words: agent, kind, text, 3 and 5 unused, style, skill, icon mode, related agent, value.
struct Payload {
    AgentId agent;
    uint32_t kind;
    const char16_t* text;
    uint32_t word3, style, word5, skill, iconMode;
    AgentId related;
    int32_t value;
};

class CAtModelNumber : public CAtModelFloat {
public:
    explicit CAtModelNumber(FrameId frame) : CAtModelFloat(frame) {}
    ~CAtModelNumber() override {
        if (m_skillImage != (unsigned)-1) FrameImageListFreeIndex(AtModelSkillIcons(), m_skillImage);
    }
    void OnCreate(const void* payload) override;

    uint32_t m_skill = 0;
    unsigned m_skillImage = (unsigned)-1;
    unsigned m_iconMode = 0;

private:
    void Build();
};

// Agent 0 and an agent that is not valid count as the own side, both for the digit material and
// for the label's colour.
bool OtherSide(AgentId agent) {
    return agent && AvValidate(agent) && AvGetAllegiance(agent) != ALLEGIANCE_OWN;
}

// Returns an index into the digit materials. Only kind 0 looks at the value and the related agent,
// and there 0 counts with the negative numbers.
unsigned Material(uint32_t kind, int32_t value, AgentId related) {
    if (kind == 2) return 1;
    if (kind != 0) return 2;
    if (value > 0) return 0;
    return OtherSide(related) ? 4 : 3;
}

void Quad(float (*v)[5], float x0, float x1, float u0, float v0, float u1, float v1) {
    const float quad[4][5] = {
        {x0, 0, 0, u0, v1}, {x1, 0, 0, u1, v1}, {x0, GLYPH_SIZE, 0, u0, v0}, {x1, GLYPH_SIZE, 0, u1, v0}};
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 5; ++j)
            v[i][j] = quad[i][j];
}

// The magnitude in 64 bits: the lowest value has no 32-bit opposite.
void CAtModelNumber::Build() {
    const int64_t magnitude = std::llabs((int64_t)m_value);
    unsigned digits = 1;
    // The count stops at five, the room in the glyph array; 123456 is shown as +23456.
    for (int64_t rest = magnitude / 10; rest && digits < MAX_DIGITS; rest /= 10)
        ++digits;
    const unsigned count = m_value ? digits + 1 : 1;
    unsigned glyphs[MAX_DIGITS + 1];
    unsigned k = 0;
    if (m_value) glyphs[k++] = m_value < 0 ? GLYPH_MINUS : GLYPH_PLUS;
    int64_t rest = magnitude;
    // Fills from the right: -120 has 3 digits and gives the glyphs 10, 1, 2, 0. Zero gets no sign
    // and is the single glyph 0.
    for (unsigned d = digits; d-- > 0; rest /= 10)
        glyphs[k + d] = (unsigned)(rest % 10);
    m_width = GLYPH_ADVANCE * count;
    m_height = MODEL_HEIGHT;
    // The row is centred on 0: four glyphs advance 64 in all and start at -32. Each quad is 32
    // wide at a step of 16, so neighbours overlap.
    const float left = -GLYPH_ADVANCE / 2 * count;
    float vertices[(MAX_DIGITS + 1) * 4][5];
    uint16_t indices[(MAX_DIGITS + 1) * 6];
    for (unsigned g = 0; g < count; ++g) {
        // The texture is a grid of 4 by 4 cells: glyph 10, the minus, lies at u 0.5 and v 0.5.
        const float u = 0.25f * (glyphs[g] % 4), v = 0.25f * (glyphs[g] / 4);
        const float x = left + GLYPH_ADVANCE * g;
        Quad(vertices + 4 * g, x, x + GLYPH_SIZE, u, v, u + 0.25f, v + 0.25f);
        const uint16_t n = (uint16_t)(4 * g);
        const uint16_t quad[6] = {
            n, (uint16_t)(n + 1), (uint16_t)(n + 2), (uint16_t)(n + 2), (uint16_t)(n + 1), (uint16_t)(n + 3)};
        for (unsigned i = 0; i < 6; ++i)
            indices[6 * g + i] = quad[i];
    }
    HGrGeoset geosets[2] = {
        GrGeosetCreate(4 * count, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6 * count, indices, 0)};
    HGrMaterial materials[2] = {AtModelDigitMaterial(Material(m_kind, m_value, m_related)), nullptr};
    unsigned parts = 1;
    if (m_skill && m_iconMode == ICON_AFTER) {
        // The destructor frees just one index, so a second allocation would lose the first.
        ASSERT(m_skillImage == (unsigned)-1);
        const HFrameImageList icons = AtModelSkillIcons();
        m_skillImage = FrameImageListAllocIndex(icons);
        UiIconSetSkill(icons, m_skillImage, m_skill, 0);
        Vec2 texSize, texPos;
        materials[1] = FrameImageListGetImage(icons, m_skillImage, &texSize, &texPos);
        // Starts past the digits' right end by the gap; the width then grows by 42, which is the
        // gap of 10 and the icon's 32.
        const float x = m_width + left + ICON_GAP;
        float icon[4][5];
        Quad(icon, x, x + GLYPH_SIZE, texPos.x, texPos.y, texPos.x + texSize.x, texPos.y + texSize.y);
        const uint16_t order[6] = {0, 2, 1, 1, 2, 3};
        geosets[1] = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, icon, 6, order, 0);
        m_width += ICON_WIDTH;
        parts = 2;
    }
    m_model = GrModelCreate(parts, geosets, materials, nullptr, nullptr);
    // Only the handles obtained here are closed. The digit material is shared with other numbers
    // and stays open; the icon's is null when there is no icon.
    for (unsigned i = 0; i < parts; ++i)
        HandleClose(geosets[i]);
    HandleCloseSafe(materials[1]);
}

void CAtModelNumber::OnCreate(const void* data) {
    const Payload* msg = (const Payload*)data;
    ASSERT_TEXT(msg, "msg.createParam");
    m_offset.y = START_Y;
    m_agent = msg->agent;
    m_skill = msg->skill;
    m_iconMode = msg->iconMode;
    m_related = msg->related;
    m_kind = msg->kind;
    m_value = msg->value;
    // Zero takes the same spline as the negative numbers.
    m_spline = m_value > 0 ? 0 : 1;
    Build();
    if (m_skill && m_iconMode == NAME_UNDER) {
        const FrameId label =
            FrameCreate(m_frame, STYLE_LABEL, CONTROL_LABEL, CtlTextProc, (uintptr_t)msg->text, nullptr);
        const uint32_t color = OtherSide(m_related) ? LABEL_OTHER_SIDE : LABEL_OWN_SIDE;
        FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        CtlSendValue89(label, LAYOUT_FLAGS);
        FrameSetTextStyle(label, msg->style);
        const Vec2 size = FrameGetPreferredSizeWithin(label, {0, 0});
        // m_width is still the digits' width here: with 64 and a label 100 wide, x is -18, so the
        // label's middle lies at 32. The width is raised to the label's only afterwards.
        FrameSetRect(label, {-(size.x - m_width) * 0.5f, START_Y}, size);
        m_width = std::max(m_width, size.x);
        m_height += size.y;
    }
    Start();
}

} // namespace

static_assert(sizeof(Payload) == sizeof(AvFloatNumberMsg), "the agent view's record");

unsigned AtModelNumberProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CREATE) return AtModelFloatProc(hdr, data, result);
    // Stored in the slot before OnCreate runs, so that a message reaching the frame while the
    // label is made or the floater starts finds the object.
    CAtModelNumber* number = new CAtModelNumber(hdr->frameId);
    *hdr->param = number;
    number->OnCreate((const void*)*(const uintptr_t*)data);
    return 0;
}
