/*
 * Turns a window's pixels into tightly packed RGB rows, from either the back buffer or the X
 * server, so that pictures of both origins and those read from BMP files compare directly. The
 * input half builds X events by hand and sends them to a given window with XSendEvent, so the
 * server's real pointer and keyboard state do not change. Each sender flushes the display before
 * it returns, but does not wait for the window to handle the event.
 */
#include "Support/X11Picture.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "Base/Os/Linux/OsWindowLocal.h"
#include "Platform/Window/Wnd.h"

TestPicture PictureFromBackBuffer(const COsWindow* window) {
    const IOsWindow::OsWindowSlot* slot = IOsWindow::Slot(window->GetSlot());
    TestPicture picture;
    WndGetClientSize(window->GetWindow(), &picture.width, &picture.height);
    picture.rgb.resize((size_t)picture.width * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Rows lie bitmapWidth pixels apart here, not the client width. With a bitmapWidth of
            // 800 and a client width of 640, pixel (2, 1) starts at byte (800 + 2) * 3 = 2406 here
            // and at (640 + 2) * 3 = 1926 in the picture.
            const uint8_t* in = slot->pixels + ((size_t)y * slot->bitmapWidth + x) * 3;
            uint8_t* out = &picture.rgb[((size_t)y * picture.width + x) * 3];
            // The back buffer stores blue first and the picture red first, so the outer two bytes
            // change places.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    return picture;
}

TestPicture PictureFromScreen(Display* display, ::Window window, int width, int height) {
    TestPicture picture;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    // The size is set only after this check, so a failed read gives a 0 by 0 picture.
    if (!image) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &picture.rgb[((size_t)y * width + x) * 3];
            // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: pixel
            // 0xFF8040 gives 255, 128, 64.
            out[0] = (uint8_t)(pixel >> 16);
            out[1] = (uint8_t)(pixel >> 8);
            out[2] = (uint8_t)pixel;
        }
    XDestroyImage(image);
    return picture;
}

void PictureWriteBmp(const TestPicture& picture, const char* name) {
    if (picture.rgb.empty()) return;
    stbi_write_bmp(BuildFolderFile(name).c_str(), picture.width, picture.height, 3, picture.rgb.data());
}

TestPicture PictureReadBmp(const char* name) {
    TestPicture picture;
    int channels = 0;
    // The last argument asks for three channels whatever the file holds, which keeps the size
    // computed below right; the file's own channel count is not used.
    uint8_t* rgb = stbi_load(BuildFolderFile(name).c_str(), &picture.width, &picture.height, &channels, 3);
    if (rgb) picture.rgb.assign(rgb, rgb + (size_t)picture.width * picture.height * 3);
    stbi_image_free(rgb);
    return picture;
}

::Window X11FindTitled(Display* display, const char* title) {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    // Searches only the root's direct children, not windows nested deeper.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        // A window without a name is passed over. Children come in stacking order from the bottom,
        // so of two windows with the same title the lower one is found.
        if (XFetchName(display, children[i], &name) && name) {
            if (!strcmp(name, title)) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void X11SendKeyEdge(Display* display, ::Window window, KeySym keysym, bool down, unsigned state) {
    XEvent event = {};
    event.type = down ? KeyPress : KeyRelease;
    event.xkey.state = state;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    // A keycode names the key, not the character: XK_a and XK_A usually share one, so a capital
    // also needs ShiftMask in the state.
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    event.xkey.same_screen = True;
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(display);
}

void X11SendKey(Display* display, ::Window window, KeySym keysym, unsigned state) {
    X11SendKeyEdge(display, window, keysym, true, state);
    X11SendKeyEdge(display, window, keysym, false, state);
}

// The fields a pointer event of either kind carries.
template <typename Event> static Event PointerEvent(Display* display, ::Window window, int type, int x, int y) {
    // Fields not set here stay zero, the root coordinates and the time among them, so only x and
    // y, relative to the window, tell the position.
    Event event = {};
    event.type = type;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.x = x;
    event.y = y;
    event.same_screen = True;
    return event;
}

void X11SendClick(Display* display, ::Window window, int x, int y) {
    XEvent event = {};
    event.xbutton = PointerEvent<XButtonEvent>(display, window, ButtonPress, x, y);
    event.xbutton.button = Button1;
    for (int type : {ButtonPress, ButtonRelease}) {
        // Every member of the XEvent union starts with the type, so this also changes xbutton.type
        // and the rest of the event serves for both edges.
        event.type = type;
        // X reports the buttons as they were just before the event: none held at the press, the
        // first one held at the release.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush(display);
}

void X11SendMotion(Display* display, ::Window window, int x, int y) {
    XEvent event = {};
    event.xmotion = PointerEvent<XMotionEvent>(display, window, MotionNotify, x, y);
    XSendEvent(display, window, True, PointerMotionMask, &event);
    XFlush(display);
}

void X11SendClose(Display* display, ::Window window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}
