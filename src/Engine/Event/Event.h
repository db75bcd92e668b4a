// Event contexts: the client's main loop. The event system has no thread of its own: EventScheduler runs as an
// idle procedure of the executive's workers, and the interactive context is bound to the first worker that runs
// it, which is the UI thread from then on. Other threads reach a context only through EventPostMsg and
// EventQuit.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

enum : unsigned {
    EVENT_APP_ACTIVATE = 0,          // u32: 1 activated, 0 deactivated
    EVENT_UPDATE = 1,                // u32 elapsed ms
    EVENT_RENDER = 2,                // u32 elapsed ms; result: the 8-byte render result block
    EVENT_CHAR = 3,                  // u32 character, u32 repeat, u32 modifier bits
    EVENT_CREATE = 4,                // EVENT_CREATE_HEADER_BYTES, then the create data
    EVENT_MOUSE_CAPTURE = 5,         // u32: 0 relative capture began, 1 it ended
    EVENT_QUIT = 6,                  // none
    EVENT_PLAYBACK_MISMATCH = 7,     // recorded render result (8 bytes), live render result (8 bytes)
    EVENT_GR_DRIVER_ERROR = 8,       // none
    EVENT_GR_DEVICE_RESET = 9,       // none
    EVENT_DPI_CHANGED = 10,          // u32 horizontal, u32 vertical DPI
    EVENT_GAMEPAD_CONNECTED = 11,    // u32 gamepad index 0-3
    EVENT_GAMEPAD_DISCONNECTED = 12, // u32 gamepad index
    EVENT_GAMEPAD_AXIS = 13,         // u32 index, u32 axis, f32 x, f32 y
    EVENT_GAMEPAD_BUTTON_DOWN = 14,  // u32 index, u32 button bit number
    EVENT_GAMEPAD_BUTTON_UP = 15,    // u32 index, u32 button bit number
    EVENT_IME_CANDIDATE_OPEN = 16,   // eight u32 (word 7 = bytes that follow), then the candidate data
    EVENT_IME_CANDIDATE_CLOSE = 17,  // none
    EVENT_IME_CANDIDATE_CHANGE = 18, // as EVENT_IME_CANDIDATE_OPEN
    EVENT_IME_CHAR = 19,             // as EVENT_CHAR
    EVENT_IME_MODE = 20,             // three u32
    EVENT_IME_READING = 21,          // four u32 (word 3 = bytes that follow), then the reading string
    EVENT_IME_READING_CLOSE = 22,    // none
    EVENT_IME_CURSOR = 23,           // three u32
    EVENT_IME_COMPOSITION = 24,      // nine u32 (word 8 = bytes that follow), then text and attributes
    EVENT_KEY_DOWN = 26,             // u32 key code, u32 repeat, u32 modifier bits
    EVENT_KEY_UP = 27,               // u32 key code, u32 word from the OS layer, u32 modifier bits
    EVENT_FOCUS_LOST = 28,           // none
    EVENT_MOUSE_MOVE_RELATIVE = 29,  // u32 5, u32 0, f32 dx, f32 dy, u32 button bits, u32 modifier bits
    EVENT_MOUSE_DOWN = 30,           // u32 button, u32 double click, f32 x, f32 y, u32 buttons, u32 modifiers
    EVENT_MOUSE_LEAVE = 31,          // none
    EVENT_MOUSE_MOVE = 32,           // u32 5, u32 0, f32 x, f32 y, u32 button bits, u32 modifier bits
    EVENT_MOUSE_UP = 33,             // u32 button, u32 0, f32 x, f32 y, u32 buttons, u32 modifiers
    EVENT_MOUSE_WHEEL = 34,          // f32 delta, u32 0, f32 x, f32 y, u32 buttons, u32 modifiers
    EVENT_WINDOW_MOVE = 35,          // s32 x, s32 y
    EVENT_MSG = 36,                  // EVENT_MSG_HEADER_BYTES, then the data
    EVENT_PLATFORM_NOTICE = 37,      // none
    EVENT_FOCUS_GAINED = 38,         // none
    EVENT_WINDOW_SIZE = 39,          // u32 client width, u32 client height
    EVENT_STARTED = 40,              // none
    EVENT_TIMER = 41,                // EventTimerMsg; timer handlers only, never registered
    EVENT_TOUCH_DOWN = 43,           // u32 touch id, f32 x, f32 y, u32 OS word, u32 touch bits
    EVENT_TOUCH_MOVE = 44,           // u32 touch id, f32 x, f32 y, u32 0, u32 touch bits
    EVENT_TOUCH_UP = 45,             // u32 touch id, f32 x, f32 y, u32 0, u32 touch bits
    EVENTS = 46,                     // ids below can have handlers
    EVENT_SYNC_MARK = 46,            // u32 mark index; recorded only
    EVENT_RENDER_RESULT = 47,        // the render result block; recorded only
    EVENT_IDS = 48,
};

// {u64 FILETIME of the creation, u32 start time in ms, u32 create data bytes}
constexpr unsigned EVENT_CREATE_HEADER_BYTES = 16;
// {u32 message id, pointer-sized source object, u32 data bytes}, at payload offsets 0, 4 and 4 + pointer size.
// Payloads are only 4-byte aligned: read the source with MemCopy.
constexpr unsigned EVENT_MSG_HEADER_BYTES = 8 + sizeof(void*);
// A record's payload length is 16 bits.
constexpr unsigned EVENT_MSG_MAX_DATA = 0xFFFF - EVENT_MSG_HEADER_BYTES;
constexpr unsigned EVENT_RENDER_RESULT_BYTES = 8;

enum : unsigned {
    EVENT_HDR_REPLAYED = 0x1, // replayed from a record
    EVENT_HDR_SOURCE = 0x2,   // belongs to the recorded run
};

struct EventHdr {
    unsigned flags;
    unsigned id;
    unsigned bytes;
    int* handled; // a handler that stores a non-zero value stops the dispatch
    void* result; // EVENT_RENDER's result block, else null
};
// data may be null when bytes is 0.
using EventHandler = void (*)(const EventHdr* hdr, const void* data);

// What a timer handler receives behind the EVENT_TIMER header.
struct EventTimerMsg {
    uint32_t param;
    float elapsed; // game seconds since the timer was created
};
using EventTimerProc = EventHandler;

enum : unsigned {
    EVENT_CTX_INTERACTIVE = 0x1,  // pumps OS input, bound to one worker, paced by the frame-rate limit
    EVENT_CTX_PLAYBACK = 0x4,     // replays a record
    EVENT_CTX_QUIT_AT_END = 0x10, // quits when the replayed record is exhausted
    EVENT_CTX_CREATED = 0x40,     // EVENT_CREATE has been dispatched
    EVENT_CTX_QUITTING = 0x80,    // EVENT_QUIT has been dispatched: the context ends with this step
    EVENT_CTX_REPLAYED = 0x100,   // the event being dispatched was replayed
    EVENT_CTX_SOURCE = 0x200,     // the event being dispatched carries the source flag
};

// Names a context by an id, never its address: once the context ended, its id is refused even when a new context
// takes over its memory. The event system's own code reaches the record with IEvt::ContextFind.
struct EventContext;

// From a thread without a property context (the main thread at start-up). The context is scheduled on the
// workers unless the program is already quitting. recordFilename may be null or empty.
EventContext* EventContextCreate(EventHandler createHandler, unsigned createBytes, const void* createData,
                                 const char16_t* recordFilename);
// From a thread without a property context: a context that replays the record file; it quits once the record
// is exhausted. A file that cannot be opened, is no record or comes from another build ends the program.
void EventContextCreatePlayback(EventHandler createHandler, const char16_t* recordFilename);
// The calling thread's context; fatal when it has none.
EventContext* EventContextGetActive();
bool EventContextIsPlayback();
void EventContextSetMapId(unsigned mapId);
// Ends the calling thread's context: EVENT_QUIT is queued (closing its queue) and the context runs at once.
void EventContextQuit();
// Any thread: ends the program. Every context quits in its next step; with none left the executive quits.
// Does nothing on a replaying context's thread.
void EventQuit();
void EventSetMaxFrameRate(unsigned fps); // 0: no limit

// Keeps a reference on the device until the first interactive context ends, and sends its pending changes now:
// a device that refuses them ends the program.
void EventSetGrDevice(HGrDevice device);
// What that context's end runs: drops the reference.
void EventReleaseGrDevice();

// The executive's idle procedure: runs the context that is due. Returns the ms until the worker should call
// again (0xFFFFFFFF: no wish).
unsigned EventScheduler(unsigned now, unsigned workerId);
// One step of a context on the calling thread; false once the context has ended (and is freed).
bool EventContextStep(EventContext* context, unsigned now);

// On the context's thread. Handlers run from the highest order down, equal orders in registration order;
// the same handler may be registered more than once. Unregister removes the first registration.
void EventRegister(unsigned id, EventHandler handler, int order);
void EventUnregister(unsigned id, EventHandler handler);

// Any thread: queues EVENT_MSG for the context's thread. False when the context's queue is closed (it is
// quitting), when it has ended, or when the data is over EVENT_MSG_MAX_DATA bytes. A replaying context drops posts
// without a source (its record holds them) and answers true.
bool EventPostMsg(EventContext* context, void* source, unsigned msgId, const void* data, unsigned bytes);
// Any thread: a mark (a file-client task id) in the context's event stream, where a replay is to wait until
// the same work is done again; no handler sees it. In a replaying context it reports that work done, before or
// after the replay reaches the mark. Nothing when the context has ended or quits.
void EventPostSyncMark(EventContext* context, unsigned index);

// Any thread: appends the whole records of a record file's body to a replaying context's stream; *streamBytes
// becomes the bytes taken. False when the stream is closed or the context has ended.
bool EventContextPushStream(EventContext* context, const void* streamData, unsigned* streamBytes);

// Dispatch one record inside the context, on its thread, as the queue drain does.
void EventDispatchPost(EventContext* context, unsigned id, unsigned bytes, const void* data, bool replayed,
                       bool source);
void EventContextDispatchQueue(EventContext* context);

// Input as the events dispatched so far tell it, replayed ones included, so that a replay answers as the recorded
// run did. Key codes are the OS input layer's (below KEYS), buttons 0 left, 1 middle, 2 right, 3 and 4 extra.
int EventIsKeyDown(unsigned key);
int EventIsButtonDown(unsigned button);
// Caps, Num and Scroll Lock as the OS has them now.
int EventIsKeyToggled(unsigned key);
// 0, 0 until the first EVENT_DPI_CHANGED or EVENT_WINDOW_SIZE.
void EventGetDpi(unsigned pair[2]);
void EventGetWindowSize(unsigned pair[2]);
// The input method's open flag with its mode << 16, and its kind, as the last EVENT_IME_MODE gave them.
unsigned EventGetImeMode();
unsigned EventGetImeKind();
// Takes both from the words 1 and 2 of an EVENT_IME_MODE payload.
void EventSetImeMode(const void* record);
// From a handler of an event with a button down: while the button stays down the cursor hides and motion
// arrives as EVENT_MOUSE_MOVE_RELATIVE, with EVENT_MOUSE_CAPTURE 0 before and 1 after. Nothing in a replay.
void EventCaptureMouse(unsigned button);

// One-shot timers of the calling thread's context in game time; they fire at the start of EVENT_RENDER.
void EventTimerCreate(float seconds, EventTimerProc handler, unsigned param);
// Removes the first timer with this handler and param, without calling it; nothing when none matches.
void EventTimerDestroy(EventTimerProc handler, unsigned param);
