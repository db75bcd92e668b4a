// Xlib's macros (None, Bool) come after nothing of ours that could clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/OsClipboardLocal.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr int CLIPBOARD_WAIT_MS = 200;
constexpr int CLIPBOARD_TAKE_LIMIT_S = 5;

// One connection to the X server with its own window and atoms. The asking and the answering side
// each have one, so neither takes events from the other's queue.
struct Connection {
    Display* display;
    Window window;
    Atom clipboard;
    Atom utf8;
    Atom targets;
    Atom property;
};

bool s_tried;
bool s_available;
Connection s_asker; // the UI thread's: asks other owners for their text
Connection s_owner; // the selection thread's: owns the selection and answers requests
// A pipe that wakes the selection thread from poll: X11Own writes to [1], the thread reads [0].
// Both ends are non-blocking, so draining stops when the pipe is empty and a full pipe cannot
// stall the writer.
int s_wake[2] = {-1, -1};
// Requests to take the selection, and the last one the thread has served.
std::mutex s_takeLock;
std::condition_variable s_takeSignal;
// Both counters are guarded by s_takeLock. A request is done once the served count has reached its
// number.
unsigned s_takeRequested;
unsigned s_takeServed;

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0; // a requestor that went away meanwhile is no fault of ours
}

bool Connect(Connection* connection) {
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display) return false;
    Display* display = connection->display;
    // The window is never mapped; it exists because a selection needs a window as its owner and as
    // its requestor.
    connection->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    connection->clipboard = XInternAtom(display, "CLIPBOARD", False);
    connection->utf8 = XInternAtom(display, "UTF8_STRING", False);
    connection->targets = XInternAtom(display, "TARGETS", False);
    connection->property = XInternAtom(display, "VANDREL_CLIPBOARD", False);
    return true;
}

// Puts the data into the requestor's property first and sends the notice afterwards, since the
// notice tells the client to read it. A target other than TARGETS or UTF8_STRING is refused by
// leaving the reply's property at None.
void Answer(const XSelectionRequestEvent& request) {
    Display* display = s_owner.display;
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients of the old protocol name no property: the target serves as one.
    Atom property = request.property != None ? request.property : request.target;
    if (request.target == s_owner.targets) {
        Atom targets[] = {s_owner.targets, s_owner.utf8};
        // Format 32 makes Xlib read an array of longs, which is what Atom values are, even where a
        // long has 64 bits.
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char*)targets, 2);
        reply.property = property;
    } else if (request.target == s_owner.utf8) {
        // The text is fetched anew for each request, so a client gets what is stored at that
        // moment. With no text stored, the answer is an empty string.
        char16_t* text = IOsClipboard::CopyText();
        unsigned bytes = text ? StrUtf8Bytes(text) : 1;
        char* utf8 = (char*)ALLOC(bytes);
        utf8[0] = 0;
        if (text) StrToUtf8(utf8, bytes, text);
        XChangeProperty(display, request.requestor, property, s_owner.utf8, 8, PropModeReplace, (unsigned char*)utf8,
                        (int)StrLenA(utf8));
        MemFree(utf8);
        MemFree(text);
        reply.property = property;
    }
    XSendEvent(display, request.requestor, False, 0, (XEvent*)&reply);
    // The thread goes back to poll after this, so an unflushed reply could stay in Xlib's buffer.
    XFlush(display);
}

unsigned SelectionThread(ExeThread*) {
    pollfd fds[2] = {{ConnectionNumber(s_owner.display), POLLIN, 0}, {s_wake[0], POLLIN, 0}};
    for (;;) {
        // Xlib may already have read events into its own queue, where poll on the socket cannot
        // see them, so the queue is emptied before each wait.
        while (XPending(s_owner.display)) {
            XEvent event;
            XNextEvent(s_owner.display, &event);
            if (event.type == SelectionRequest) Answer(event.xselectionrequest);
        }
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return 1;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // Draining comes before reading the counter: a wake written later stays in the pipe
            // and causes another round.
            while (read(s_wake[0], drain, sizeof drain) > 0) {
            }
            unsigned request;
            {
                std::lock_guard<std::mutex> hold(s_takeLock);
                // The number is taken before the selection is claimed. A request made during the
                // claim is therefore not counted as served and gets a claim of its own.
                request = s_takeRequested;
            }
            XSetSelectionOwner(s_owner.display, s_owner.clipboard, s_owner.window, CurrentTime);
            // Waits until the server has processed the claim; only then may the waiting callers go
            // on.
            XSync(s_owner.display, False);
            std::lock_guard<std::mutex> hold(s_takeLock);
            s_takeServed = request;
            s_takeSignal.notify_all();
        }
    }
}

// Uses the monotonic clock so that a change of the system time cannot stretch or shorten a wait.
int64_t NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

} // namespace

bool IOsClipboard::X11Available() {
    // The set-up is tried once, and its outcome, good or bad, holds for the rest of the run.
    if (s_tried) return s_available;
    s_tried = true;
    const char* name = getenv("DISPLAY");
    if (!name || !name[0]) return false;
    // Must come before the first connection is opened, because two threads use Xlib.
    XInitThreads();
    // Xlib's default handler ends the program on a protocol error, such as a write to a window
    // that has just vanished.
    XSetErrorHandler(IgnoreErrors);
    if (!Connect(&s_asker)) return false;
    if (!Connect(&s_owner) || pipe2(s_wake, O_CLOEXEC | O_NONBLOCK)) {
        LogMsgA(LOG_TYPE_ERROR, "Clipboard: no selection service on display %s", name);
        return false;
    }
    ExeThreadClose(ExeThreadCreate(SelectionThread, nullptr, u"OsClipboard"));
    s_available = true;
    return true;
}

void IOsClipboard::X11Own() {
    // wait_for releases this lock while it waits; otherwise the thread could not record the
    // request as served.
    std::unique_lock<std::mutex> hold(s_takeLock);
    unsigned request = ++s_takeRequested;
    char wake = 1;
    // A full pipe already holds a wake that the thread has not read.
    if (write(s_wake[1], &wake, 1) < 0 && errno != EAGAIN) {
        LogMsgA(LOG_TYPE_ERROR, "Clipboard: cannot wake the selection thread");
        return;
    }
    // Return once the server has made the selection ours, so that a read right after this sees the new text.
    // The limit only guards against a selection thread that is gone.
    if (!s_takeSignal.wait_for(hold, std::chrono::seconds(CLIPBOARD_TAKE_LIMIT_S),
                               [request] { return (int)(s_takeServed - request) >= 0; }))
        LogMsgA(LOG_TYPE_ERROR, "Clipboard: the selection was not taken");
}

char* IOsClipboard::X11GetForeignText(bool* foreign) {
    Display* display = s_asker.display;
    // Window ids are valid across the whole server, so the owner found through one connection can
    // be compared with the window of the other.
    Window owner = XGetSelectionOwner(display, s_asker.clipboard);
    *foreign = owner != None && owner != s_owner.window;
    if (!*foreign) return nullptr;

    // A late answer to an earlier request must not pass for this one.
    XSync(display, False);
    while (XPending(display)) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    XDeleteProperty(display, s_asker.window, s_asker.property);
    XConvertSelection(display, s_asker.clipboard, s_asker.utf8, s_asker.property, s_asker.window, CurrentTime);
    XFlush(display);

    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    // The deadline is fixed once, so unrelated events do not extend the wait: after 50 ms the next
    // poll gets at most 150.
    for (int64_t deadline = NowMs() + CLIPBOARD_WAIT_MS;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify || event.xselection.requestor != s_asker.window) continue;
            // None means that the owner refused the conversion. *foreign stays true, so the caller
            // does not fall back to its own text.
            if (event.xselection.property == None) return nullptr;
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            char* text = nullptr;
            // The length is given in 32-bit units, so this asks for the whole property. True
            // deletes it once it has been read completely.
            if (XGetWindowProperty(display, s_asker.window, s_asker.property, 0, LONG_MAX / 4, True, AnyPropertyType,
                                   &type, &format, &items, &after, &data) == Success &&
                type == s_asker.utf8 && format == 8 && items < MAX_ALLOC) {
                // The bound on items leaves room for the terminator. The text is copied because
                // Xlib's memory must go back through XFree, while the caller frees the result with
                // MemFree.
                text = (char*)ALLOC((unsigned)items + 1);
                MemCopy(text, data, items);
                text[items] = 0;
            }
            if (data) XFree(data);
            return text;
        }
        int64_t left = deadline - NowMs();
        if (left <= 0) return nullptr;
        poll(&fd, 1, (int)left);
    }
}
