/*
 * Turns a press or touch inside a region into a steering deflection. The region creates a knob
 * frame centred on the point, remembers which button or touch owns it, and sends it movements; the
 * knob adds them up, computes deflection and output, redraws its square and notifies the region,
 * which passes the notification on to its own parent. When the owner lets go, the knob is
 * destroyed and its offset goes with it, so the next press starts from the centre. Mouse and touch
 * share the one knob and the same movement message.
 */
#include "Ui/Game/Hud/GmCtlVirtualJoystick.h"

#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr unsigned CHILD_KNOB = 1;
constexpr float KNOB_SIZE = 60, FULL_DEFLECTION = 30, SQUARE_SIZE = 26;
// Compared with a squared length: the zone's radius is about 0.0032 of full deflection, or about
// 0.095 units of offset.
constexpr float DEAD_ZONE_SQ = 0.00001f;
constexpr uint32_t DEFAULT_MODE = 1, MODE_CURVED = 1;
constexpr float DEFAULT_EXPONENT = 3;
constexpr uint32_t FILL_COLOR = 0x80202020, SQUARE_COLOR = 0xFFFFFFFF;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned FILL_LAYER = 0, SQUARE_LAYER = 5;
constexpr unsigned REGION_MOUSE_FLAGS = FRAME_MOUSE_LEFT | FRAME_MOUSE_RIGHT | FRAME_MOUSE_MIDDLE;
// The same number as GM_CTL_VIRTUAL_JOYSTICK_MSG_ENABLE; they do not clash because the knob and
// the region have separate frame procedures.
constexpr unsigned KNOB_MSG_MOVE = FRAME_MSG_EX; // Vec2 movement
constexpr int NO_OWNER = -1;

// Shared by the knobs: created once when the knob class is initialised and closed when it is
// terminated.
HGrMaterial s_joystickRectMaterial;

struct KnobCreate {
    uint32_t mode;
    float exponent;
};

struct Knob : CtlInstance {
    Vec2 m_offset = {};     // not clamped: coming back from far outside takes as long as going out
    Vec2 m_deflection = {}; // m_offset in units of full deflection, within the unit circle
    // What steering uses: m_deflection after the dead zone and, in mode 1, the curve.
    Vec2 m_output = {};
    uint32_t m_mode = DEFAULT_MODE;
    float m_exponent = DEFAULT_EXPONENT;

    void OnCreate(uintptr_t param) {
        const KnobCreate& create = *(const KnobCreate*)param;
        m_mode = create.mode;
        m_exponent = create.exponent;
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_LEFT, 0);
    }
    void OnMeasure(void* data, void*) {
        float* size = ((const FrameMsgMeasure*)data)->size;
        size[0] = size[1] = KNOB_SIZE;
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Each layer is rebuilt only when its bit is set. Moving invalidates just the square's
        // layer, so the fill stays as built.
        if (build.invalid & 1u << FILL_LAYER) {
            const MathRect whole = {0, 0, KNOB_SIZE, KNOB_SIZE};
            HGrMaterial fill = GrMaterialCreateSolid(&FILL_COLOR, MATERIAL_FLAGS, 0);
            FrameAddMaterial(m_frameId, &whole, fill, {1, 1}, {0, 0}, FILL_LAYER, nullptr);
            HandleClose(fill);
        }
        if (build.invalid & 1u << SQUARE_LAYER) {
            // Maps -1..1 onto 0..60: deflection 0 puts the square's centre at 30, and 1 puts it at
            // 60, where the square spans 47 to 73 and sticks out of the knob by 13.
            float x = (m_deflection.x + 1) * 0.5f * KNOB_SIZE, y = (m_deflection.y + 1) * 0.5f * KNOB_SIZE;
            const MathRect square = {x - SQUARE_SIZE / 2, y - SQUARE_SIZE / 2, x + SQUARE_SIZE / 2,
                                     y + SQUARE_SIZE / 2};
            FrameAddMaterial(m_frameId, &square, s_joystickRectMaterial, {1, 1}, {0, 0}, SQUARE_LAYER, nullptr);
        }
    }
    void Move(Vec2 movement) {
        // A move along one axis is as real as any other; only a move of nothing changes nothing.
        if (movement.x == 0 && movement.y == 0) return;
        m_offset = {m_offset.x + movement.x, m_offset.y + movement.y};
        m_deflection = {m_offset.x / FULL_DEFLECTION, m_offset.y / FULL_DEFLECTION};
        float lengthSq = m_deflection.x * m_deflection.x + m_deflection.y * m_deflection.y;
        if (lengthSq > DEAD_ZONE_SQ) {
            float length = std::sqrt(lengthSq);
            // Limits the vector to the unit circle and keeps its direction: an offset of (60, 0)
            // gives a deflection of 2, which becomes 1. m_offset keeps the full 60.
            if (length > 1) {
                m_deflection = {m_deflection.x / length, m_deflection.y / length};
                length = 1;
            }
            // The curve is a factor on the deflection vector: with exponent 3 a deflection of 0.5
            // gets the factor 0.125 and gives an output of 0.0625, while full deflection stays 1.
            float scale = m_mode == MODE_CURVED ? std::pow(length, m_exponent) : 1;
            m_output = {m_deflection.x * scale, m_deflection.y * scale};
        } else {
            m_output = {0, 0};
        }
        FrameInvalidateLayers(m_frameId, 1u << SQUARE_LAYER);
        // A local, so receivers must copy the values while the notification runs.
        GmCtlVirtualJoystickDeflection deflection = {m_deflection.x, m_deflection.y, m_output.x, m_output.y};
        FrameNotify(m_frameId, GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_DEFLECTION, &deflection, nullptr);
    }
};

unsigned KnobProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CLASS_INIT:
        // A second initialisation without a termination would lose the open handle.
        ASSERT(!s_joystickRectMaterial);
        s_joystickRectMaterial = GrMaterialCreateSolid(&SQUARE_COLOR, MATERIAL_FLAGS, 0);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_joystickRectMaterial);
        s_joystickRectMaterial = nullptr;
        break;
    case KNOB_MSG_MOVE: static_cast<Knob*>(CtlInstanceGet(*hdr))->Move(*(const Vec2*)data); return 0;
    }
    return CtlInstanceProc<Knob>(hdr, data, result);
}

struct Region : CtlInstance {
    uint32_t m_mode = DEFAULT_MODE;
    float m_exponent = DEFAULT_EXPONENT;
    // Button numbers and touch ids can coincide, so this is compared only together with
    // m_ownedByMouse.
    int m_owner = NO_OWNER; // the button or the touch id that holds the knob
    bool m_ownedByMouse = false;
    Vec2 m_lastTouch = {};
    bool m_enabled = false;

    FrameId Knob() const { return FrameGetChild(m_frameId, CHILD_KNOB); }

    void OnCreate(uintptr_t param) {
        if (param) {
            const GmCtlVirtualJoystickCreate& create = *(const GmCtlVirtualJoystickCreate*)param;
            m_mode = create.mode;
            m_exponent = create.exponent;
        }
        // Mouse input starts off, matching m_enabled, and waits for the enable message. Touch is
        // on from the start and Enable does not change it.
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameSetTouchFlags(m_frameId, FRAME_TOUCH_ENABLE, 0);
    }
    void Enable(bool enabled) {
        if (enabled == m_enabled) return;
        m_enabled = enabled;
        FrameSetMouseFlags(m_frameId, enabled ? REGION_MOUSE_FLAGS : 0, enabled ? 0 : ~0u);
    }
    void NotifyKnob(uint32_t shown) { FrameNotify(m_frameId, GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_KNOB, &shown, nullptr); }
    void Grab(int owner, bool mouse, Vec2 point) {
        m_owner = owner;
        m_ownedByMouse = mouse;
        // A local is enough, since Knob::OnCreate copies both values.
        const KnobCreate create = {m_mode, m_exponent};
        FrameId knob = FrameCreate(m_frameId, 0, CHILD_KNOB, KnobProc, (uintptr_t)&create, nullptr);
        // The knob is centred on the press.
        FrameSetRect(knob, {point.x - KNOB_SIZE / 2, point.y - KNOB_SIZE / 2}, {KNOB_SIZE, KNOB_SIZE});
        // Sent last, so the parent hears of the knob once it exists and has its place.
        NotifyKnob(1);
    }
    void Release() {
        if (FrameId knob = Knob()) FrameDestroy(knob);
        m_owner = NO_OWNER;
        NotifyKnob(0);
    }
    void OnMouseDown(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.value && !Knob()) Grab((int)mouse.button, true, {mouse.x, mouse.y});
    }
    // For a relative move the message's x and y are already the movement, so no previous point is
    // needed as with touch.
    void OnMouseMotion(const FrameMouseMsg& mouse) {
        if (FrameId knob = Knob()) {
            Vec2 movement = {mouse.x, mouse.y};
            FrameSendMsg(knob, KNOB_MSG_MOVE, &movement, nullptr);
        }
    }
    void OnMouseUp(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // Only the button that brought the knob up may end it; releasing another one during the
        // drag does nothing.
        if (!m_ownedByMouse || m_owner != (int)mouse.button) return;
        Release();
        m_ownedByMouse = false;
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The knob can reach only its parent, the region, so its deflection is sent on from here
        // with the same data.
        if (notify.childCode == CHILD_KNOB && notify.notifyId == GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_DEFLECTION)
            FrameNotify(m_frameId, GM_CTL_VIRTUAL_JOYSTICK_NOTIFY_DEFLECTION, notify.data, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
    }
    bool Owns(const FrameTouchMsg& touch) const { return !m_ownedByMouse && m_owner == (int)touch.index; }
    void OnTouchDown(void* data, void*) {
        const FrameTouchMsg& touch = *(const FrameTouchMsg*)data;
        // Finite comes last because it logs: only a touch that would otherwise have taken the knob
        // is reported.
        if (!touch.value || Knob() || !Finite(touch)) return;
        Grab((int)touch.index, false, {touch.x, touch.y});
        m_lastTouch = {touch.x, touch.y};
    }
    void OnTouchMove(void* data, void*) {
        const FrameTouchMsg& touch = *(const FrameTouchMsg*)data;
        // A dropped point leaves m_lastTouch alone, so the next good one covers the whole gap: 10,
        // a bad point, then 16 still moves the knob by 6.
        if (!Owns(touch) || !Finite(touch)) return;
        Vec2 movement = {touch.x - m_lastTouch.x, touch.y - m_lastTouch.y};
        m_lastTouch = {touch.x, touch.y};
        if (FrameId knob = Knob()) FrameSendMsg(knob, KNOB_MSG_MOVE, &movement, nullptr);
    }
    // Does not look at the point, so a touch that ends with unusable coordinates still releases
    // the knob.
    void OnTouchEnd(const FrameTouchMsg& touch) {
        if (Owns(touch)) Release();
    }
    void OnTouchUp(void* data, void*) { OnTouchEnd(*(const FrameTouchMsg*)data); }
    void OnTouchCancel(void* data, void*) { OnTouchEnd(*(const FrameTouchMsg*)data); }
    // A touch that arrived without a usable point would poison the knob's offset for good.
    static bool Finite(const FrameTouchMsg& touch) {
        if (std::isfinite(touch.x) && std::isfinite(touch.y)) return true;
        LogMsgA(LOG_TYPE_ERROR, "GmCtlVirtualJoystick: touch %u without a finite point dropped", touch.index);
        return false;
    }
};

} // namespace

unsigned GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // The message word arrives as a pointer and converts to bool, so any nonzero word enables.
    case GM_CTL_VIRTUAL_JOYSTICK_MSG_ENABLE: static_cast<Region*>(CtlInstanceGet(*hdr))->Enable(data); return 0;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        static_cast<Region*>(CtlInstanceGet(*hdr))->OnMouseMotion(*(const FrameMouseMsg*)data);
        break;
    }
    return CtlInstanceProc<Region>(hdr, data, result);
}

void GmCtlVirtualJoystickEnable(FrameId region, bool enabled) {
    FrameSendMsg(region, GM_CTL_VIRTUAL_JOYSTICK_MSG_ENABLE, (void*)(uintptr_t)enabled, nullptr);
}
