// Controls under test in the running frame system: the input fixture's interactive context on a recorder device
// with a 1000 x 500 headless window, stepped by hand on the injected clock, fed real keys and mouse input, plus a
// dialog under the root, controls made on the default procs, the input-method messages a control receives, and
// WriteShot, which draws the frame tree's rectangles into a BMP in the pixel fixture's temporary folder so a
// person can look at a layout. Frames made here are named; they keep what they hear as lines
// "<name> <message> <words>" (focus, key presses, mouse presses).
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/InputFixture.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

namespace CtlTest {

using Lines = FrameInput::Lines;

// Set-1 scan code of Tab.
constexpr uint32_t SCAN_TAB = 0x0F;

// A quad of a content layer as the device got it: client-local rectangle, texture window, material flags and the
// colour of its texture's first texel.
struct Quad {
    MathRect rect;
    Vec2 uv0, uv1;
    uint32_t materialFlags;
    uint32_t color;
};

class CtlTestHost : public FrameInput::InputFixture {
protected:
    CtlTestHost() { s_host = this; }
    ~CtlTestHost() override {
        s_action = nullptr;
        s_host = nullptr;
    }

    FrameId Root() {
        FrameId root = 0;
        Inside([&] { root = IFrame::GetRoot()->msg.frameId; });
        return root;
    }

    // A frame over the dialog's default proc.
    FrameId Dialog(const char* name, Vec2 position, Vec2 size, unsigned style = 0) {
        return MakeFrame(name, Root(), position, size, style, CtlDefDlgProc);
    }
    // A frame over the control's default proc.
    FrameId Control(const char* name, FrameId parent, Vec2 position, Vec2 size, unsigned style = 0) {
        return MakeFrame(name, parent, position, size, style, CtlDefProc);
    }
    // A frame without a default proc of the controls.
    FrameId Plain(const char* name, FrameId parent, Vec2 position, Vec2 size, unsigned style = 0) {
        return MakeFrame(name, parent, position, size, style, nullptr);
    }

    // A control made by its proc, under the recording proc of the frames made here, which hears its messages first.
    FrameId Over(const char* name, FrameId parent, Vec2 position, Vec2 size, unsigned style, FrameProc proc,
                 uintptr_t createParam = 0, unsigned classFlags = 0) {
        return MakeFrame(name, parent, position, size, style, proc, createParam, classFlags);
    }
    // The keys registered for the frame, as "key flags".
    Lines Registered(FrameId frame) {
        Lines keys;
        Inside([&] {
            IFrame::KeysPart& part = IFrame::Lookup(frame)->keys;
            for (IFrame::KeyNode* node = part.registerList.Head(); node; node = part.registerList.Next(node))
                keys.push_back(std::to_string(node->key) + " " + std::to_string(node->flags & ~FRAME_KEY_REGISTERED));
        });
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // A control alone on its frame.
    FrameId Make(FrameId parent, Vec2 position, Vec2 size, unsigned style, FrameProc proc, uintptr_t createParam = 0) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(parent, style, 0, proc, createParam, nullptr);
            if (size.x || size.y) FrameSetRect(frame, position, size);
        });
        return frame;
    }
    // Steps for that many seconds of user-interface time.
    void Run(float seconds) {
        for (float t = 0; t < seconds - 0.001f; t += 0.016f)
            Step();
    }
    // A mouse message at a point of the frame.
    void MouseIn(FrameId frame, uint32_t message, Vec2 point) {
        Vec2 screen = {};
        Inside([&] { screen = FrameMapPoint(frame, point, 0); });
        Mouse(message, screen);
    }

    // The quads of a content layer of the frame, in order.
    std::vector<Quad> Quads(FrameId frame, unsigned layer) {
        std::vector<Quad> quads;
        Inside([&] {
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(frame)->content.layers;
            if (layer >= layers.Count()) return;
            const TArray<HGrModel>& models = layers[layer];
            for (unsigned i = 0; i < models.Count(); ++i) {
                const GrSubmodel& submodel = IGrModelResolve(models[i])->m_submodel[0];
                unsigned count;
                const void* vertices;
                uint32_t fvf;
                GrDdiGeosetGetData(submodel.geosetId, &count, &vertices, &fvf);
                const float* v = (const float*)vertices;
                if (count != 4) continue; // text and nine-part art
                Quad quad = {{v[0], v[1], v[15], v[16]}, {v[3], v[19]}, {v[18], v[4]}, submodel.materialFlags, 0};
                unsigned textureCount;
                const uint32_t* textures;
                GrDdiGetMaterial(submodel.textureSetId, &textureCount, &textures);
                unsigned dims[2], levels;
                uint32_t flags;
                GrDdiTextureGetInfo(textures[0], dims, &levels, &flags);
                std::vector<uint32_t> texels((size_t)dims[0] * dims[1]);
                DdiTextureBlt(textures[0], texels.data(), GR_FORMAT_ARGB8888, dims[0] * 4, 0);
                quad.color = texels[0];
                quads.push_back(quad);
            }
        });
        return quads;
    }
    // Colours equal within the rounding of the device's texture formats.
    static bool SameColor(uint32_t a, uint32_t b) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 2) return false;
        }
        return true;
    }
    static Quad Find(const std::vector<Quad>& quads, uint32_t color) {
        for (const Quad& quad : quads)
            if (SameColor(quad.color, color)) return quad;
        return {};
    }

    // A key press and release, with Shift held when asked; then a step, so the frames hear it.
    void Press(uint32_t scan, bool shift = false) {
        if (shift) KeyDown(FrameInput::SCAN_SHIFT);
        KeyDown(scan);
        KeyUp(scan);
        if (shift) KeyUp(FrameInput::SCAN_SHIFT);
        Step();
    }
    // A press and release of the button (0 left, 1 middle, 2 right) at the centre of the frame.
    void Click(FrameId frame, unsigned button = 0) {
        Vec2 centre = {};
        Inside([&] {
            Vec2 size;
            FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
            centre = FrameMapPoint(frame, {size.x / 2, size.y / 2}, 0);
        });
        static const uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        Mouse(WM_MOUSEMOVE, centre);
        Mouse(kDown[button], centre);
        Mouse(kDown[button] + 1, centre);
        Step();
    }
    // Wheel notches at a point of the screen (positive: away from the user).
    void Wheel(Vec2 point, int notches) {
        Mouse(WM_MOUSEWHEEL, point, WinMakeLong(0, notches * 120));
        Step();
    }
    // An input-method message (FRAME_MSG_IME_CANDIDATE_OPEN to FRAME_MSG_IME_COMPOSITION) to the focus frame, as
    // the frame system delivers it.
    void SendIme(unsigned msgId, void* data) {
        Inside([&] {
            if (FrameId focus = FrameGetFocus()) IFrame::SendTop(IFrame::Lookup(focus), msgId, data, nullptr);
        });
    }
    FrameId Focus() {
        FrameId focus = 0;
        Inside([&] { focus = FrameGetFocus(); });
        return focus;
    }

    // The visible frames' rectangles, each filled in a shade by its depth and outlined, as name.bmp.
    void WriteShot(const std::string& name) {
        GlPixels pixels;
        pixels.format = GR_FORMAT_ABGR8888;
        pixels.width = FrameInput::WINDOW_WIDTH;
        pixels.height = FrameInput::WINDOW_HEIGHT;
        pixels.pitch = pixels.width * 4;
        pixels.bytes.assign((size_t)pixels.pitch * pixels.height, 0x20);
        Inside([&] { Draw(&pixels, IFrame::GetRoot()->msg.frameId, 0); });
        GlWriteBmp(name + ".bmp", pixels);
    }

    // Runs after a frame made here kept a message, before the default procs; nonzero answers it without them.
    static inline std::function<unsigned(const FrameMsgHdr* hdr, void* data, void* result)> s_action;

private:
    FrameId MakeFrame(const char* name, FrameId parent, Vec2 position, Vec2 size, unsigned style, FrameProc base,
                      uintptr_t createParam = 0, unsigned baseFlags = 0) {
        FrameId frame = 0;
        Inside([&] {
            s_base = base;
            s_baseFlags = baseFlags;
            frame = FrameCreate(parent, style, 0, Heard, createParam, nullptr);
            s_base = nullptr;
            if (size.x || size.y) FrameSetRect(frame, position, size);
        });
        m_names[frame] = name;
        return frame;
    }

    void Draw(GlPixels* pixels, FrameId frame, unsigned depth) {
        if (!FrameIsVisible(frame)) return;
        Vec2 size;
        FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
        Vec2 low = FrameMapPoint(frame, {0, 0}, 0);
        Vec2 high = FrameMapPoint(frame, size, 0);
        float unit = 1 / FrameGetPixelSize();
        int x0 = (int)(low.x * unit), x1 = (int)(high.x * unit);
        int y0 = pixels->height - (int)(high.y * unit), y1 = pixels->height - (int)(low.y * unit);
        uint8_t shade = (uint8_t)std::min(255u, 0x40 + depth * 0x30);
        for (int y = std::max(y0, 0); y < std::min(y1, (int)pixels->height); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, (int)pixels->width); ++x) {
                bool edge = x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1;
                uint8_t* p = &pixels->bytes[(size_t)y * pixels->pitch + 4 * x];
                p[0] = edge ? 0xFF : (uint8_t)(shade / 2);
                p[1] = edge ? 0xFF : (uint8_t)(shade / 2);
                p[2] = edge ? 0xFF : shade;
                p[3] = 0xFF;
            }
        }
        for (FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child))
            Draw(pixels, child, depth + 1);
    }

    static void Keep(const FrameMsgHdr* hdr, const char* what, std::string words) {
        s_host->m_heard.push_back(s_host->Name(hdr->frameId) + " " + what + words);
    }
    // The recording proc of the frames made here: it names the default proc of the frame's kind as its base.
    static unsigned Heard(const FrameMsgHdr* hdr, void* data, void* result) {
        switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *((FrameMsgClassCreate*)data)->baseProc = s_base;
            *((FrameMsgClassCreate*)data)->baseFlags = s_baseFlags;
            break;
        case FRAME_MSG_FOCUS: Keep(hdr, "FOCUS", " " + std::to_string((uintptr_t)data)); break;
        case FRAME_MSG_KEY_DOWN: {
            const FrameMsgKey& key = *(const FrameMsgKey*)data;
            Keep(hdr, "KEY_DOWN", " " + std::to_string(key.key) + " " + std::to_string(key.modifiers));
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            Keep(hdr, "MOUSE_DOWN", " " + std::to_string(((const FrameMouseMsg*)data)->button));
            break;
        }
        if (s_action) {
            if (unsigned answer = s_action(hdr, data, result)) return answer;
        }
        return FrameDefProc(hdr, data, result);
    }

    static inline CtlTestHost* s_host;
    static inline FrameProc s_base; // while a frame made here is created
    static inline unsigned s_baseFlags;
};

} // namespace CtlTest
