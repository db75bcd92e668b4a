/*
 * Turns a window's input into flag changes on a list of controls and marks from which index on
 * they must be drawn again. A press only sets a flag; the command goes out on the release, after
 * the pressed flags are cleared, since OnCommand may replace the list. SetFocus settles the
 * focused control and the shown default button together, so code that sets the focused flag by
 * hand calls it afterwards. List order is drawing order, so point searches run backwards. Painting
 * waits for OnIdle or DnDlgRepaint.
 */
#include <cstdio>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Download/DnDlgLocal.h"
#include "Platform/Window/Wnd.h"

using namespace IDnDlg;

namespace {

constexpr unsigned DN_HOVER_MS = 500;
// Ordered by size: FontOf turns a style's height flag into an index here, so DN_TEXT_HEIGHT_22
// means index 2. Alert boxes use the first three only.
constexpr int FONT_HEIGHTS[] = {-15, -18, -22, -36};
constexpr unsigned ALERT_FONT_HEIGHTS = 3;
constexpr unsigned CONTROL_GROWTH = 64;

// The native window takes its title in UTF-8.
struct Utf8Title {
    // A UTF-16 unit needs at most three UTF-8 bytes, so 256 units with the terminator fit. The
    // dialog constructor uses a temporary, so text is valid only while the COsWindow constructor
    // runs.
    explicit Utf8Title(const char16_t* title) { StrToUtf8(text, sizeof text, title); }
    char text[256 * 3];
};

// Without a display nobody reads the window: each text it shows goes to standard error.
void EchoWithoutDisplay(const CDnCtl* control) {
    if (control->ShowsText() && WndIsHeadless()) DnDlgEcho(control->Text());
}

CDnCtl* FindPressed(CDnDlg* dialog, uint32_t mask) {
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i) {
        CDnCtl* control = dialog->m_controls[i];
        if ((control->m_flags & (DN_CTL_PRESSED | mask)) == (DN_CTL_PRESSED | mask)) return control;
    }
    return nullptr;
}

void ReleaseAll(CDnDlg* dialog) {
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i)
        dialog->m_controls[i]->m_flags &= ~DN_CTL_PRESSED;
}

// The id a release sends, 0 for none; every pressed bit goes, before the command may change the page.
unsigned Release(CDnDlg* dialog, CDnCtl* control) {
    unsigned id = 0;
    if (control) {
        control->OnRelease();
        id = control->m_id;
    }
    // Runs even for a null control: pressing one button and releasing over another sends nothing,
    // yet the first must not stay pressed.
    ReleaseAll(dialog);
    dialog->SetDirty();
    return id;
}

void Hover(CDnDlg* dialog, int x, int y) {
    CDnCtl* under = DnDlgFindAt(dialog, x, y);
    if (under && !(under->m_flags & DN_CTL_HOVERABLE)) under = nullptr;
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i) {
        CDnCtl* control = dialog->m_controls[i];
        uint32_t flags = control == under ? control->m_flags | DN_CTL_HOVERED : control->m_flags & ~DN_CTL_HOVERED;
        if (flags != control->m_flags) dialog->SetDirtyFrom(i);
        control->m_flags = flags;
    }
    if (under)
        dialog->SetTimer(DN_HOVER_MS);
    else
        dialog->KillTimer();
}

// The hovered control takes the focus after the hover time.
void HoverTimer(CDnDlg* dialog) {
    dialog->KillTimer();
    CDnCtl* hovered = DnDlgFindByFlags(dialog, DN_CTL_HOVERED);
    if (!hovered || (hovered->m_flags & DN_CTL_FOCUSED)) return;
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i)
        dialog->m_controls[i]->m_flags &= ~DN_CTL_FOCUSED;
    hovered->m_flags |= DN_CTL_FOCUSED;
    dialog->SetDirty();
    // Direction 0 keeps the hovered control if it is focusable, else the focus goes to the first
    // focusable one; the shown default button follows.
    SetFocus(dialog, 0);
}

void KeyDown(CDnDlg* dialog, unsigned key) {
    if (CDnCtl* owner = DnDlgFindByFlags(dialog, DN_CTL_FOCUSED); owner && owner->OnKey(key)) {
        dialog->SetDirty();
        return;
    }
    CDnCtl* focused = DnDlgFindByFlags(dialog, DN_CTL_FOCUSED | DN_CTL_CLICKABLE);
    switch (key) {
    case OS_KEY_ENTER:
        if (CDnCtl* typing = DnDlgFindByFlags(dialog, DN_CTL_FOCUSED); typing && typing->TakesEnter()) {
            typing->OnType({OS_INPUT_CHAR, 0, 0, '\n', 0, nullptr});
            dialog->SetDirty();
            break;
        }
        // Enter without a focused clickable control, say in a one-line edit box, presses the shown
        // default button. Space has no such fallback. Either key only sets the pressed flag here;
        // the command follows on key up.
        if (!focused) focused = DnDlgFindByFlags(dialog, DN_CTL_DEFAULT_SHOWN | DN_CTL_CLICKABLE);
        [[fallthrough]];
    case OS_KEY_SPACE:
        if (focused) {
            focused->m_flags |= DN_CTL_PRESSED;
            dialog->SetDirty();
        }
        break;
    case OS_KEY_TAB:
    case OS_KEY_LEFT:
    case OS_KEY_RIGHT:
    case OS_KEY_UP:
    case OS_KEY_DOWN:
        if (DnDlgFindByFlags(dialog, DN_CTL_PRESSED)) break;
        if (key == OS_KEY_TAB)
            SetFocus(dialog, OsInputIsKeyDown(OS_KEY_SHIFT) ? -1 : 1);
        else
            SetFocus(dialog, key == OS_KEY_LEFT || key == OS_KEY_UP ? -1 : 1);
        break;
    case OS_KEY_BACKSPACE:
        if (CDnCtl* typing = DnDlgFindByFlags(dialog, DN_CTL_FOCUSED)) {
            typing->OnType({OS_INPUT_KEY_DOWN, 0, 0, key, 0, nullptr});
            dialog->SetDirty();
        }
        break;
    default: break;
    }
}

} // namespace

CDnCtl::~CDnCtl() {
    MemFree(m_data);
}

uint32_t CDnCtl::Value() const {
    uint32_t value = 0;
    // The lowest byte is stored first, so the loop runs from the top byte down: bytes 00 10 give
    // 0x10, then 0x1000 = 4096. Bytes past the fourth are ignored.
    for (unsigned i = m_bytes < 4 ? m_bytes : 4; i-- > 0;)
        value = value << 8 | m_data[i];
    return value;
}

const char16_t* CDnCtl::Text() const {
    if (m_bytes < sizeof(char16_t)) return u"";
    // The data was set with its terminator; a text cut short still ends inside the buffer.
    ASSERT(((const char16_t*)m_data)[m_bytes / sizeof(char16_t) - 1] == 0);
    return (const char16_t*)m_data;
}

CDnDlg::CDnDlg(const char16_t* title, int width, int height, bool visible, bool alertFonts)
    : COsWindow(Utf8Title(title).text, width, height, true), m_width(width), m_height(height),
      m_fontHeights(alertFonts ? ALERT_FONT_HEIGHTS : arrsize(FONT_HEIGHTS)) {
    m_controls.SetGrowthStep(CONTROL_GROWTH);
    // Three fonts per height, in the order normal, bold, underlined, from which FontOf computes
    // positions: 12 fonts, or 9 in an alert box. No other font may be added before them.
    for (unsigned i = 0; i < m_fontHeights; ++i) {
        unsigned normal = AddFont(FONT_HEIGHTS[i], false, false);
        // Styles pick fonts by position.
        ASSERT(normal == i * 3);
        AddFont(FONT_HEIGHTS[i], true, false);
        AddFont(FONT_HEIGHTS[i], false, true);
    }
    if (!visible) OsWindowShow(GetWindow(), false);
}

CDnDlg::~CDnDlg() {
    DnDlgRemoveControls(this);
    MemFree(m_cache);
}

// The largest height flag wins, and bold wins over underlined. DN_TEXT_HEIGHT_36 | DN_TEXT_BOLD
// gives 3 * 3 + 1 = 10; an alert box has no height index 3, so the index is held at 2 and the
// result is 7.
unsigned IDnDlg::FontOf(const CDnDlg* dialog, unsigned style) {
    unsigned height = (style & DN_TEXT_HEIGHT_36)   ? 3
                      : (style & DN_TEXT_HEIGHT_22) ? 2
                      : (style & DN_TEXT_HEIGHT_18) ? 1
                                                    : 0;
    if (height >= dialog->m_fontHeights) height = dialog->m_fontHeights - 1;
    unsigned variant = (style & DN_TEXT_BOLD) ? 1 : (style & DN_TEXT_UNDERLINE) ? 2 : 0;
    return height * 3 + variant;
}

void CDnDlg::OnIdle() {
    DnDlgRepaint(this);
}

void CDnDlg::OnPaint(uint8_t* pixels, unsigned width, unsigned height) {
    DnCanvas canvas = {this, pixels, width, height, OsWindowGetDpi(this)};
    unsigned count = m_controls.Count();
    unsigned changed = m_firstChanged < count ? m_firstChanged : count;
    size_t bytes = (size_t)width * height * 3;
    unsigned first = 0;
    // The cached picture is used only when it ends at or before the first changed control and has
    // the same size and DPI. Drawing then starts after the controls it holds.
    if (m_cached && m_cached <= changed && width == m_cacheWidth && height == m_cacheHeight &&
        canvas.dpi == m_cacheDpi) {
        MemCopy(pixels, m_cache, bytes);
        first = m_cached;
    }
    for (unsigned i = first; i < count; ++i) {
        m_controls[i]->Draw(canvas);
        // The buffer is saved just before the first changed control is drawn. With 10 controls, no
        // cache and index 7 changed, a paint draws all and saves after index 6; the next change of
        // 7 copies that and draws 7 to 9 only. When drawing starts at the changed control there is
        // nothing new to save.
        if (i + 1 != changed || changed == first) continue;
        if (width != m_cacheWidth || height != m_cacheHeight) {
            MemFree(m_cache);
            m_cache = (uint8_t*)ALLOC(bytes);
            m_cacheWidth = width;
            m_cacheHeight = height;
        }
        MemCopy(m_cache, pixels, bytes);
        m_cacheDpi = canvas.dpi;
        m_cached = changed;
    }
    m_dirty = false;
    m_firstChanged = count;
}

void CDnDlg::OnInput(const OsInputEvent& event) {
    switch (event.type) {
    case OS_INPUT_KEY_DOWN: KeyDown(this, event.code); break;
    case OS_INPUT_KEY_UP:
        if (event.code == OS_KEY_ENTER || event.code == OS_KEY_SPACE) {
            if (unsigned id = Release(this, FindPressed(this, DN_CTL_CLICKABLE))) OnCommand(id);
        }
        break;
    case OS_INPUT_BUTTON_DOWN:
        if (CDnCtl* control = DnDlgFindAt(this, event.x, event.y)) {
            control->m_flags |= DN_CTL_PRESSED;
            control->OnPress(event.x, event.y);
            SetDirty();
        }
        break;
    case OS_INPUT_WHEEL:
        if (CDnCtl* control = DnDlgFindAt(this, event.x, event.y)) {
            control->OnWheel((int32_t)event.code);
            SetDirty();
        }
        break;
    case OS_INPUT_BUTTON_UP: {
        CDnCtl* control = DnDlgFindAt(this, event.x, event.y);
        if (control && !(control->m_flags & DN_CTL_PRESSED)) control = nullptr;
        if (unsigned id = Release(this, control)) OnCommand(id);
        break;
    }
    case OS_INPUT_CHAR:
        if (CDnCtl* typing = DnDlgFindByFlags(this, DN_CTL_FOCUSED)) {
            typing->OnType(event);
            SetDirty();
        }
        break;
    case OS_INPUT_MOUSE_MOVE: Hover(this, event.x, event.y); break;
    case OS_INPUT_TIMER: HoverTimer(this); break;
    case OS_INPUT_DEVICE_CHANGE:
        if (event.code) OnDeviceNotice();
        break;
    case OS_INPUT_DPI_CHANGED: SetDirty(); break;
    default: break;
    }
}

// The next focusable control in the direction wins, wrapping at the ends. With a text, an edit
// box, OK and Cancel, all but the text focusable, going forward from Cancel (3) finds nothing
// after it, and the scan from 0 stops at the edit box (1); going back from 1 wraps to 3. When no
// control is focusable, none keeps the focus.
void IDnDlg::SetFocus(CDnDlg* dialog, int direction) {
    TArray<CDnCtl*>& controls = dialog->m_controls;
    int focused = -1;
    CDnCtl* defaultControl = nullptr;
    for (unsigned i = 0; i < controls.Count(); ++i) {
        CDnCtl* control = controls[i];
        if (focused < 0 && (control->m_flags & DN_CTL_FOCUSED)) focused = (int)i;
        if (!defaultControl && (control->m_flags & DN_CTL_DEFAULT)) defaultControl = control;
    }
    auto focusable = [&](int i) { return (controls[(unsigned)i]->m_flags & DN_CTL_FOCUSABLE) != 0; };
    int count = (int)controls.Count();
    int target = -1;
    if (focused >= 0) {
        if (direction == 0 && focusable(focused)) target = focused;
        for (int i = focused + 1; direction > 0 && i < count && target < 0; ++i)
            if (focusable(i)) target = i;
        for (int i = focused - 1; direction < 0 && i >= 0 && target < 0; --i)
            if (focusable(i)) target = i;
    }
    for (int i = 0; direction >= 0 && i < count && target < 0; ++i)
        if (focusable(i)) target = i;
    for (int i = count - 1; direction < 0 && i >= 0 && target < 0; --i)
        if (focusable(i)) target = i;

    // A focused button takes Enter itself, so it is drawn as the default instead of the
    // DN_CTL_DEFAULT control; with the focus in an edit box the latter is shown again.
    if (target >= 0 && (controls[(unsigned)target]->m_flags & DN_CTL_CLICKABLE))
        defaultControl = controls[(unsigned)target];
    for (unsigned i = 0; i < controls.Count(); ++i) {
        CDnCtl* control = controls[i];
        uint32_t flags = control->m_flags & ~(DN_CTL_FOCUSED | DN_CTL_DEFAULT_SHOWN);
        if ((int)i == target) flags |= DN_CTL_FOCUSED;
        if (control == defaultControl) flags |= DN_CTL_DEFAULT_SHOWN;
        if (flags != control->m_flags) dialog->SetDirtyFrom(i);
        control->m_flags = flags;
    }
}

void DnDlgEcho(const char16_t* text) {
    if (!text[0]) return;
    TArray<char> line;
    // Three bytes per unit, then the terminator and the newline. The text is squeezed in place
    // below, which works because out never passes in: "full.  \r\n Retry" becomes "full. Retry".
    line.SetCount(StrLen(text) * 3 + 2);
    StrToUtf8(line.Ptr(), line.Count(), text);
    char* out = line.Ptr();
    for (const char* in = line.Ptr(); *in;) {
        if (*in != '\r' && *in != '\n') {
            *out++ = *in++;
            continue;
        }
        while (out > line.Ptr() && out[-1] == ' ')
            --out;
        while (*in == '\r' || *in == '\n' || *in == ' ')
            ++in;
        if (out > line.Ptr() && *in) *out++ = ' ';
    }
    *out++ = '\n';
    fwrite(line.Ptr(), 1, (size_t)(out - line.Ptr()), stderr);
}

void DnDlgAddControls(CDnDlg* dialog, std::initializer_list<CDnCtl*> controls) {
    dialog->SetDirtyFrom(dialog->m_controls.Count());
    for (CDnCtl* control : controls) {
        ASSERT(control);
        dialog->m_controls.Add(control);
        EchoWithoutDisplay(control);
    }
    SetFocus(dialog, 0);
}

void DnDlgSetFocus(CDnDlg* dialog, unsigned id) {
    CDnCtl* target = DnDlgFind(dialog, id);
    ASSERT(target && (target->m_flags & DN_CTL_FOCUSABLE));
    // SetFocus keeps the first focused flag it meets, so an old one earlier in the list would win.
    // It also cannot see the flags cleared here as changes, hence the SetDirty below.
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i)
        dialog->m_controls[i]->m_flags &= ~DN_CTL_FOCUSED;
    target->m_flags |= DN_CTL_FOCUSED;
    dialog->SetDirty();
    SetFocus(dialog, 0);
}

void DnDlgRemoveControls(CDnDlg* dialog) {
    for (unsigned i = dialog->m_controls.Count(); i-- > 0;)
        delete dialog->m_controls[i];
    dialog->m_controls.Trunc(0);
    // The cached picture shows the old page; 0 keeps OnPaint from starting with it.
    dialog->m_cached = 0;
    dialog->SetDirty();
}

CDnCtl* DnDlgFind(CDnDlg* dialog, unsigned id) {
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i)
        if (dialog->m_controls[i]->m_id == id) return dialog->m_controls[i];
    return nullptr;
}

void DnDlgSetData(CDnDlg* dialog, unsigned id, const void* bytes, unsigned count) {
    unsigned index = 0;
    while (index < dialog->m_controls.Count() && dialog->m_controls[index]->m_id != id)
        ++index;
    ASSERT(index < dialog->m_controls.Count());
    CDnCtl* control = dialog->m_controls[index];
    // Equal data causes neither a redraw nor a second echo. A count of 0 is settled first, as
    // m_data is null then.
    if (count == control->m_bytes && (!count || MemCmp(control->m_data, bytes, count) == 0)) return;
    DnCtlSetData(control, bytes, count);
    dialog->SetDirtyFrom(index);
    EchoWithoutDisplay(control);
}

void DnDlgRepaint(CDnDlg* dialog) {
    if (dialog->m_dirty && OsWindowIsSeen(dialog)) OsWindowPaint(dialog);
}

void DnDlgSetText(CDnDlg* dialog, unsigned id, const char16_t* text) {
    // The terminator is part of the data, as Text() asserts; an empty text holds two bytes.
    DnDlgSetData(dialog, id, text, (StrLen(text) + 1) * sizeof(char16_t));
}

void DnDlgSetValue(CDnDlg* dialog, unsigned id, uint32_t value) {
    // Lowest byte first, the order Value() reads, whatever the machine's own order.
    const uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    DnDlgSetData(dialog, id, bytes, sizeof bytes);
}

CDnCtl* DnDlgFindByFlags(CDnDlg* dialog, uint32_t mask) {
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i)
        if ((dialog->m_controls[i]->m_flags & mask) == mask) return dialog->m_controls[i];
    return nullptr;
}

CDnCtl* DnDlgFindAt(CDnDlg* dialog, int x, int y) {
    // No flag is tested: a control that does nothing with the mouse still hides those under it.
    for (unsigned i = dialog->m_controls.Count(); i-- > 0;) {
        const DnRect& rect = dialog->m_controls[i]->m_rect;
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) return dialog->m_controls[i];
    }
    return nullptr;
}

// The right and bottom edges come from left and top before these are clipped at 0. In a 400 wide
// window, width 500 centred in 300..400 starts at 100, moves back to -100 and yields 0..400, the
// window's full width.
DnRect DnFitRect(const DnRect& area, int width, int height, int windowWidth, int windowHeight) {
    int left = (area.left + area.right - width) / 2;
    int top = (area.top + area.bottom - height) / 2;
    if (left + width > windowWidth) left = windowWidth - width;
    if (top + height > windowHeight) top = windowHeight - height;
    return {left < 0 ? 0 : left, top < 0 ? 0 : top, left + width, top + height};
}

unsigned DnCtlGetId(const CDnCtl* control) {
    return control->m_id;
}

uint32_t DnCtlGetFlags(const CDnCtl* control) {
    return control->m_flags;
}

const char16_t* DnCtlGetText(const CDnCtl* control) {
    return control->Text();
}

bool DnCtlIsChecked(const CDnCtl* control) {
    return control->IsChecked();
}

// Marks nothing dirty; DnDlgSetData does that. On a size change the old block is freed before the
// copy, so bytes must not point into it, and a count of 0 leaves m_data null.
void DnCtlSetData(CDnCtl* control, const void* bytes, unsigned count) {
    if (count != control->m_bytes) {
        MemFree(control->m_data);
        control->m_data = count ? (uint8_t*)ALLOC(count) : nullptr;
        control->m_bytes = count;
    }
    if (count) MemCopy(control->m_data, bytes, count);
}
