/*
 * Owns the table of native windows and runs their message loop. A window object holds just the
 * index of its slot, because the table can move when it grows; the slot keeps the handle, fonts,
 * back buffer and owner. Closed slots go on a free list for reuse, and the storage goes when the
 * last window does. A quit signal is stored by the handler, ends the pump with 0 and stays pending
 * until it is taken.
 */
#include <csignal>

#include <atomic>
#include <new>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/OsWindowLocal.h"
#include "Base/Rtl/Str.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"

using namespace IOsWindow;

// Pointers into this array hold until a window is added or the last one goes; keep the index
// across calls that may do either.
static TArray<OsWindowSlot> s_table;
static TArray<unsigned> s_freeSlots;
// The signal that asked for a quit, 0 when none is pending. Lock-free, so the handler may store it.
static std::atomic<int> s_quitSignal;
static_assert(std::atomic<int>::is_always_lock_free);

TArray<OsWindowSlot>* IOsWindow::Table() {
    return &s_table;
}

TArray<unsigned>* IOsWindow::FreeSlots() {
    return &s_freeSlots;
}

OsWindowSlot* IOsWindow::Slot(unsigned index) {
    return &s_table[index];
}

OsWindowSlot* IOsWindow::SlotOfWindow(uint32_t window) {
    // Closed slots hold 0, so a zero handle would match one of them.
    if (!window) return nullptr;
    for (unsigned i = 0; i < s_table.Count(); ++i)
        if (s_table[i].window == window) return &s_table[i];
    return nullptr;
}

int IOsWindow::Scale(int value, unsigned dpi) {
    // From 96-DPI units to pixels, cut toward zero: 13 at 120 DPI is 16.
    return value * (int)dpi / 96;
}

unsigned OsWindowSlotAdd() {
    unsigned index = s_table.Count();
    OsWindowSlot* slot = s_table.Push();
    MemZero(slot, sizeof *slot);
    new (&slot->fonts) TArray<FontEntry>();
    return index;
}

COsWindow::COsWindow(const char* title, int width, int height, bool systemMenu) {
    unsigned dpi = WndGetDpi();
    int pixelWidth = Scale(width, dpi);
    int pixelHeight = Scale(height, dpi);

    unsigned index;
    if (s_freeSlots.Count()) {
        index = s_freeSlots.Top();
        s_freeSlots.Trunc(s_freeSlots.Count() - 1);
    } else {
        index = OsWindowSlotAdd();
    }
    // A reused slot still has its emptied font array; the other fields are set before WndCreate,
    // whose first messages already look the slot up.
    OsWindowSlot* slot = &s_table[index];
    slot->bitmap = nullptr;
    slot->bitmapWidth = 0;
    slot->bitmapHeight = 0;
    slot->pixels = nullptr;
    slot->memDc = false;
    slot->owner = this;
    slot->width = width;
    slot->height = height;
    slot->dpi = dpi;
    slot->style = systemMenu ? OS_WINDOW_STYLE_SYSMENU : OS_WINDOW_STYLE_PLAIN;
    m_slot = index;

    int screenWidth, screenHeight;
    WndGetScreenSize(&screenWidth, &screenHeight);
    int left = (screenWidth - pixelWidth) >> 1;
    int top = (screenHeight - pixelHeight) >> 1;
    char16_t title16[256];
    StrFromUtf8(title16, arrsize(title16), title);
    // The procedure stores the window in the slot while it is created.
    WndCreate(title16, slot->style, left, top, pixelWidth, pixelHeight, OsWindowProc, index);
}

COsWindow::~COsWindow() {
    OsWindowSlot* data = &s_table[m_slot];
    MemFree(data->bitmap);
    data->bitmap = nullptr;
    data->pixels = nullptr;
    for (unsigned i = data->fonts.Count(); i-- > 0;)
        OsWindowDeleteFont(data->fonts[i].font);
    data->fonts.Trunc(0);
    ASSERT(!data->memDc);
    // The slot is still in the table here, so that the destroy message can find it.
    if (data->window) WndDestroy(data->window);
    // The destroy message cleared the handle; the owner goes here.
    data = &s_table[m_slot];
    data->owner = nullptr;
    data->window = 0;
    s_freeSlots.Add(m_slot);
    // As many free slots as slots means that no window object is left.
    if (s_freeSlots.Count() == s_table.Count()) {
        for (unsigned i = 0; i < s_table.Count(); ++i)
            s_table[i].fonts.Free();
        s_table.Free();
        s_freeSlots.Free();
    }
}

uint32_t COsWindow::GetWindow() const {
    return s_table[m_slot].window;
}

unsigned COsWindow::AddFont(int height, bool bold, bool underline) {
    OsWindowSlot* slot = &s_table[m_slot];
    HOsFont font = OsWindowCreateFont(Scale(height, slot->dpi), bold, underline);
    // The height is kept unscaled, so that a DPI change can make the font again from it.
    return slot->fonts.Add({font, height, bold, underline, nullptr});
}

unsigned COsWindow::AddNamedFont(const char16_t* family, int height) {
    OsWindowSlot* slot = &s_table[m_slot];
    HOsFont font = OsWindowCreateNamedFont(family, Scale(height, slot->dpi));
    // The family is kept as a pointer and read again on a DPI change, so the string must outlive
    // the window's use of the font.
    return slot->fonts.Add({font, height, false, false, family});
}

void COsWindow::SetTimer(unsigned ms) {
    WndSetTimer(s_table[m_slot].window, ms);
}

void COsWindow::KillTimer() {
    WndKillTimer(s_table[m_slot].window);
}

// Closes the native window but keeps the slot, which the destructor gives back. A second call
// returns 0.
int COsWindow::Destroy() {
    uint32_t window = s_table[m_slot].window;
    if (!window) return 0;
    int result = WndDestroy(window) ? 1 : 0;
    s_table[m_slot].window = 0;
    return result;
}

static void OnQuitSignal(int signal) {
    s_quitSignal.store(signal, std::memory_order_relaxed);
    ExeWake(); // a loop that sleeps until woken looks at its window now
}

void OsWindowQuitSignalsInstall() {
    // Cleared before the handlers are in place, or a signal arriving in between would be lost.
    s_quitSignal.store(0, std::memory_order_relaxed);
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    // The handler serves one signal; a second of the same kind takes the default action and ends a
    // program whose loop is stuck.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int OsWindowQuitSignalTake() {
    // Read and cleared in one step, so a signal arriving meanwhile is not wiped out.
    return s_quitSignal.exchange(0, std::memory_order_relaxed);
}

int OsWindowPumpMessage(bool wait) {
    if (s_quitSignal.load(std::memory_order_relaxed)) return 0;
    bool any = false;
    for (unsigned i = 0; i < s_table.Count() && !any; ++i)
        any = s_table[i].window != 0;
    if (!any) return 0;
    if (!WndPeekMessage()) {
        // An idle call may destroy windows, which frees the table at the last one.
        for (unsigned i = 0; i < s_table.Count(); ++i) {
            // Fetched anew in each turn, as the idle call before may have moved the table.
            OsWindowSlot* slot = &s_table[i];
            if (slot->owner && slot->window) slot->owner->OnIdle();
        }
        if (!wait) return 1;
    }
    OsInputMsg msg;
    // Without wait this is reached just when a message is there, so it does not block.
    if (WndGetMessage(&msg, true)) WndDispatchMessage(msg);
    return 1;
}

unsigned OsGetWindowText(uint32_t window, char16_t* dst, unsigned chars) {
    ASSERT(chars);
    const char16_t* text;
    if (!WndGetTitle(window, &text)) text = u"";
    StrCopy(dst, text, chars);
    return StrLen(dst);
}

unsigned OsSetWindowText(uint32_t window, const char16_t* text) {
    return WndSetTitle(window, text) ? 1 : 0;
}
