// The frame system inside the interactive event context: start-up and shutdown, the smoothed frame time, the
// passes of one rendered frame, and the window, DPI, input-method and cross-thread events that reach frames.
#include <algorithm>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrImage.h"

using namespace IFrame;

namespace {

constexpr float SHORT_FRAME_SECONDS = 0.25f; // shorter frame times are smoothed
constexpr float SMOOTHING = 0.125f;
constexpr float START_AVERAGE = 0.03f;
constexpr float MAX_RENDER_ELAPSED = 1.0f;
constexpr unsigned CLEAR_FLAGS = GR_CLEAR_DEPTH;
constexpr unsigned CAPTURE_MODE = GR_MODE_HIDDEN;
constexpr ImgDims CAPTURE_SIZE = {640, 480};
constexpr unsigned IME_KIND_OWN_WINDOWS = 3;

bool s_initialized;
float s_rawElapsed;      // seconds
float s_smoothedElapsed; // 0 or less skips the update broadcast and the whole render
float s_average;         // of short frame times
float s_carry;           // owed by the smoothing
bool s_screenKnown;      // the window has a usable client size
float s_pendingRender;   // smoothed time that passed while the size was unknown
bool s_clearPending;     // after a size or DPI change the next render clears first
// While a record is replayed into a "Capture" folder every rendered frame is written there as a bitmap.
uint8_t** s_captureBits;
uint8_t** s_bufferBits;
unsigned s_captureCounter;

// Payloads of the window size and DPI events.
struct EventPair {
    uint32_t first;
    uint32_t second;
};

void ReadPair(const void* data, unsigned pair[2]) {
    pair[0] = ReadLe32(data);
    pair[1] = ReadLe32((const uint8_t*)data + 4);
}

void ScreenChanged(const unsigned size[2], float dpiScale) {
    FrameSetScreenSize(size, dpiScale);
    FrameRelayoutAll();
    CursorScreenChanged();
    s_clearPending = true;
}

void OnUpdate(const EventHdr* header, const void* payload) {
    const EventHdr& hdr = *header;
    const uint32_t* data = (const uint32_t*)payload;
    ASSERT(hdr.bytes == sizeof(*data));
    s_rawElapsed = (float)ReadLe32(data) / 1000;
    // Short times become a running average whose difference is paid back later; long ones go through with
    // the debt.
    if (s_rawElapsed < SHORT_FRAME_SECONDS) {
        s_average = s_average + (s_rawElapsed - s_average) * SMOOTHING;
        s_smoothedElapsed = s_average + s_carry * SMOOTHING;
        s_carry = s_carry + (s_rawElapsed - s_smoothedElapsed);
    } else {
        s_smoothedElapsed = s_rawElapsed + s_carry;
        s_carry = 0;
    }
    if (s_smoothedElapsed <= 0) return;
    FrameMsgUpdate update = {s_smoothedElapsed, s_rawElapsed};
    Broadcast(FRAME_MSG_UPDATE, &update, nullptr);
}

void Capture() {
    char16_t name[16];
    StrPrintf(name, arrsize(name), u"%08u.bmp", s_captureCounter++);
    char16_t path[MAX_PATH];
    PathAddFilename(path, arrsize(path), u"Capture", name);
    const unsigned size[2] = {CAPTURE_SIZE.x, CAPTURE_SIZE.y};
    GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, size, s_captureBits[0]);
    GrImageBlt(s_bufferBits, nullptr, GR_FORMAT_RGB888, s_captureBits, nullptr, GR_FORMAT_ARGB8888, CAPTURE_SIZE, 1, 0);
    GrImageSaveToFile(path, s_bufferBits, nullptr, GR_FORMAT_RGB888, CAPTURE_SIZE, 1);
}

void OnRender(const EventHdr* hdr, const void* data) {
    if (s_smoothedElapsed <= 0) return;
    void* param = hdr->result;
    ASSERT(param);
    FrameMsgTick tick = {s_smoothedElapsed, s_rawElapsed, param};
    Broadcast(FRAME_MSG_TICK, &tick, nullptr);
    FrameRunTimers(s_rawElapsed);
    if (!s_screenKnown) {
        s_pendingRender += s_smoothedElapsed;
        return;
    }
    float renderElapsed = s_pendingRender != 0 ? s_pendingRender : s_smoothedElapsed;
    s_pendingRender = 0;
    ASSERT(renderElapsed >= 0);
    float clamped = std::min(renderElapsed, MAX_RENDER_ELAPSED);

    FrameLayoutPass();
    MouseHoverRefresh();
    GamepadTick(ReadLe32(data));
    GrDeviceValidate(nullptr);
    FrameMsgPrepare prepare = {clamped};
    Broadcast(FRAME_MSG_PREPARE, &prepare, nullptr);
    FrameContentUpdate(clamped);
    CursorUpload();
    if (s_clearPending) {
        uint32_t color = 0;
        GrDeviceClear(nullptr, CLEAR_FLAGS, &color);
        s_clearPending = false;
    }
    FrameRenderContent(clamped);
    CursorDraw();
    if (s_captureBits) Capture();
    Broadcast(FRAME_MSG_RENDER_DONE, nullptr, nullptr);
    GrDeviceEndFrame(nullptr);
    CacheFrameEnded();
}

// Relative mouse capture hides the cursor (0) and shows it again when it ends (1).
void OnMouseCapture(const EventHdr*, const void* data) {
    FrameShowCursor((int)ReadLe32(data));
}

void OnDpiChanged(const EventHdr* header, const void* payload) {
    const EventHdr& hdr = *header;
    const EventPair* data = (const EventPair*)payload;
    ASSERT(hdr.bytes == sizeof(*data));
    if (!s_screenKnown) return;
    unsigned dpi[2];
    ReadPair(data, dpi);
    unsigned size[2];
    EventGetWindowSize(size);
    ScreenChanged(size, DpiScale(dpi));
}

// A minimised window (size 0) stops all drawing until a usable size arrives.
void OnWindowSize(const EventHdr* header, const void* payload) {
    const EventHdr& hdr = *header;
    const EventPair* data = (const EventPair*)payload;
    ASSERT(hdr.bytes == sizeof(*data));
    unsigned size[2];
    ReadPair(data, size);
    bool usable = size[0] && size[1] && (float)size[0] / (float)size[1] > 0;
    if (s_screenKnown && !usable) {
        s_pendingRender = 0;
        s_screenKnown = false;
        return;
    }
    s_screenKnown = usable;
    if (!usable) return;
    unsigned dpi[2];
    EventGetDpi(dpi);
    ScreenChanged(size, DpiScale(dpi));
}

void OnImeMode(const EventHdr*, const void* data) {
    uint32_t words[3];
    for (unsigned i = 0; i < 3; ++i)
        words[i] = ReadLe32((const uint8_t*)data + 4 * i);
    // Input methods of that kind open their own windows over a full-screen device: it takes GR_METRIC_DIALOG_MODE and
    // drops multisampling, once.
    if (words[2] == IME_KIND_OWN_WINDOWS && words[0] == 0 &&
        GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) == 0) {
        GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, 1);
        GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 0);
    }
    unsigned previous = FrameGetImeMode();
    KeysOnImeMode(words);
    if (words[2] == previous) return;
    FrameMsgImeModeChanged changed = {previous, words[2]};
    Broadcast(FRAME_MSG_IME_MODE_CHANGED, &changed, nullptr);
}

void OnMsg(const EventHdr* hdr, const void* data) {
    ASSERT(hdr->bytes >= EVENT_MSG_HEADER_BYTES);
    const uint8_t* bytes = (const uint8_t*)data;
    FrameMsgPosted posted;
    posted.msgId = ReadLe32(bytes);
    MemCopy(&posted.source, bytes + 4, sizeof posted.source);
    posted.bytes = ReadLe32(bytes + 4 + sizeof(void*));
    posted.data = bytes + EVENT_MSG_HEADER_BYTES;
    Broadcast(FRAME_MSG_POSTED, &posted, nullptr);
}

void OnPlatformNotice(const EventHdr*, const void*) {
    Broadcast(FRAME_MSG_PLATFORM_NOTICE, nullptr, nullptr);
}

struct HandlerEntry {
    unsigned id;
    EventHandler handler;
};
// In this order, all with order 0. Event 42 is the touch cancel, which nothing posts.
const HandlerEntry s_handlers[] = {
    {EVENT_UPDATE, OnUpdate},
    {EVENT_RENDER, OnRender},
    {EVENT_CHAR, KeysOnEvent},
    {EVENT_MOUSE_CAPTURE, OnMouseCapture},
    {EVENT_DPI_CHANGED, OnDpiChanged},
    {EVENT_IME_CANDIDATE_CLOSE, KeysOnEvent},
    {EVENT_IME_CANDIDATE_OPEN, KeysOnEvent},
    {EVENT_IME_CANDIDATE_CHANGE, KeysOnEvent},
    {EVENT_IME_CHAR, KeysOnEvent},
    {EVENT_IME_MODE, OnImeMode},
    {EVENT_IME_READING, KeysOnEvent},
    {EVENT_IME_READING_CLOSE, KeysOnEvent},
    {EVENT_IME_CURSOR, KeysOnEvent},
    {EVENT_IME_COMPOSITION, KeysOnEvent},
    {EVENT_KEY_DOWN, KeysOnEvent},
    {EVENT_KEY_UP, KeysOnEvent},
    {EVENT_MOUSE_DOWN, MouseOnEvent},
    {EVENT_MOUSE_LEAVE, MouseOnEvent},
    {EVENT_MOUSE_MOVE, MouseOnEvent},
    {EVENT_MOUSE_MOVE_RELATIVE, MouseOnEvent},
    {EVENT_MOUSE_UP, MouseOnEvent},
    {EVENT_MOUSE_WHEEL, MouseOnEvent},
    {EVENT_MSG, OnMsg},
    {EVENT_PLATFORM_NOTICE, OnPlatformNotice},
    {EVENT_WINDOW_SIZE, OnWindowSize},
    {EVENT_GAMEPAD_CONNECTED, GamepadOnEvent},
    {EVENT_GAMEPAD_DISCONNECTED, GamepadOnEvent},
    {EVENT_GAMEPAD_AXIS, GamepadOnEvent},
    {EVENT_GAMEPAD_BUTTON_DOWN, GamepadOnEvent},
    {EVENT_GAMEPAD_BUTTON_UP, GamepadOnEvent},
    {42, TouchOnEvent},
    {EVENT_TOUCH_DOWN, TouchOnEvent},
    {EVENT_TOUCH_MOVE, TouchOnEvent},
    {EVENT_TOUCH_UP, TouchOnEvent},
};

bool HasCaptureFolder() {
    TArray<PathFindEntry> found;
    PathFindFiles(&found, u"Capture", PATH_FIND_DIRECTORIES);
    return found.Count() != 0;
}

} // namespace

void FrameInitialize(HGrDevice device) {
    ASSERT(!s_initialized);
    ASSERT(device);
    s_rawElapsed = s_smoothedElapsed = s_carry = s_pendingRender = 0;
    s_average = START_AVERAGE;
    s_clearPending = false;
    s_captureCounter = 0;

    if (EventContextIsPlayback()) {
        FrameShowCursor(0);
        if (HasCaptureFolder()) {
            GrDeviceSetModeMetric(device, CAPTURE_MODE, GR_METRIC_WIDTH, CAPTURE_SIZE.x);
            GrDeviceSetModeMetric(device, CAPTURE_MODE, GR_METRIC_HEIGHT, CAPTURE_SIZE.y);
            GrDeviceSetMode(device, CAPTURE_MODE);
            ASSERT(!s_captureBits);
            s_captureBits = GrImageAlloc(GR_FORMAT_ARGB8888, CAPTURE_SIZE, 1, nullptr);
            ASSERT(!s_bufferBits);
            s_bufferBits = GrImageAlloc(GR_FORMAT_RGB888, CAPTURE_SIZE, 1, nullptr);
        }
    }
    EventSetGrDevice(device);
    for (const HandlerEntry& entry : s_handlers)
        EventRegister(entry.id, entry.handler, 0);

    unsigned size[2];
    unsigned dpi[2];
    EventGetWindowSize(size);
    EventGetDpi(dpi);
    s_screenKnown = size[0] && size[1] && dpi[0] && dpi[1];
    if (s_screenKnown) {
        FrameSetScreenSize(size, DpiScale(dpi));
    } else {
        const unsigned fallback[2] = {1024, 768};
        FrameSetScreenSize(fallback, 1.0f);
    }
    CreateRoot();
    CursorStart();
    s_initialized = true;
}

void FrameShutdown() {
    if (!s_initialized) return;
    FrameDestroyRecord(GetRoot());
    if (s_captureBits) {
        ASSERT(s_bufferBits);
        GrImageFree(s_captureBits);
        GrImageFree(s_bufferBits);
        s_captureBits = s_bufferBits = nullptr;
    }
    GamepadRemoveCursor();
    FrameFlushArtCache();
    IFrame::FontsFree(); // each start registers its fonts anew
    GamepadShutdown();
    MouseShutdown();
    s_initialized = false;
}

int FrameIsButtonDown(unsigned button) {
    return EventIsButtonDown(button);
}

int FrameIsKeyDown(unsigned key) {
    return EventIsKeyDown(key);
}

int FrameIsKeyToggled(unsigned key) {
    return EventIsKeyToggled(key);
}
