// Forms: named layouts of controls from profile files or tables in code, and the sizes and positions a bound
// frame takes from its control.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/FrameForTest.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// Owns the run of ctlCount entries in s_ctlSpecs that starts at firstCtl. The default size is the
// size the controls were laid out against.
struct dlgSpec {
    unsigned nameHash;
    uint16_t defWidth, defHeight;
    uint16_t firstCtl, ctlCount;
};

// width and height are the size in the form's layout, which FormCtlSize may stretch. defWidth and
// defHeight are separate values that only FormCtlDefSize hands out.
struct CtlSpec {
    unsigned key; // name hash, or child code with FORM_CTL_BY_CODE
    unsigned formHash;
    unsigned flags;
    int16_t x, y; // y from the form's top edge down to the control's top edge
    uint16_t width, height;
    uint16_t defWidth, defHeight;
};

// Control indexes are 16-bit in the form records.
constexpr unsigned FORM_MAX_CONTROLS = 0xFFFF;

TArray<dlgSpec> s_dlgSpecs; // sorted by name hash
TArray<CtlSpec> s_ctlSpecs; // each form's controls together

// The index where the hash is or would go.
unsigned FindSlot(unsigned hash) {
    unsigned low = 0;
    unsigned high = s_dlgSpecs.Count();
    // Hashes before low are smaller than the one sought, those from high on are not, so the loop
    // ends on the first that is not smaller. An empty table gives 0.
    while (low < high) {
        unsigned mid = low + (high - low) / 2;
        if (s_dlgSpecs[mid].nameHash < hash)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

const dlgSpec* FindForm(unsigned hash) {
    unsigned slot = FindSlot(hash);
    return slot < s_dlgSpecs.Count() && s_dlgSpecs[slot].nameHash == hash ? &s_dlgSpecs[slot] : nullptr;
}

// The hash must not be in the table yet. Inserting shifts the forms behind it, so frames remember
// a form by hash and not by index. The new form starts at the current end of s_ctlSpecs, so its
// controls must be added before another form's.
dlgSpec* AddForm(unsigned hash) {
    dlgSpec* form = s_dlgSpecs.InsertAt(FindSlot(hash));
    *form = {hash, 0, 0, (uint16_t)s_ctlSpecs.Count(), 0};
    return form;
}

// Letter i of "BLRTSHV" in either case is bit 1 << i; other characters carry no meaning.
unsigned ParseLetters(const char16_t* letters) {
    static const char16_t kLetters[] = u"BLRTSHV";
    unsigned flags = 0;
    // "LRt" gives bits 1, 2 and 3, which is 14.
    for (; *letters; ++letters) {
        char16_t letter = *letters >= u'a' && *letters <= u'z' ? *letters - (u'a' - u'A') : *letters;
        for (unsigned bit = 0; kLetters[bit]; ++bit) {
            if (letter == kLetters[bit]) flags |= 1u << bit;
        }
    }
    return flags;
}

// Null for a frame bound to no control; the size functions then answer 0.
const CtlSpec* BoundCtl(const Frame* frame) {
    if (frame->form.m_ctlSpec < 0) return nullptr;
    ASSERT((unsigned)frame->form.m_ctlSpec < s_ctlSpecs.Count());
    return &s_ctlSpecs[(unsigned)frame->form.m_ctlSpec];
}

// The form a control belongs to; its default size stands in for the size the control was drawn in.
void FormDefSize(const CtlSpec& ctl, int* width, int* height) {
    const dlgSpec* form = FindForm(ctl.formHash);
    *width = form ? form->defWidth : 0;
    *height = form ? form->defHeight : 0;
}

void ScreenSize(int* width, int* height) {
    Vec2 screen = FrameGetScreenSize();
    *width = MathRound(screen.x);
    *height = MathRound(screen.y);
}

bool SectionHasKey(const TArray<unsigned>& keys, unsigned hash) {
    for (unsigned i = 0; i < keys.Count(); ++i) {
        if (keys[i] == hash) return true;
    }
    return false;
}

// Each key is one control. Fields 0 to 3 of its value are x, y, width and height, field 4 holds
// the letters, and fields 5 and 6 are the control's default size.
void LoadControls(HProfile profile, const char16_t* section, dlgSpec* form) {
    TArray<unsigned> keys; // this section's key hashes
    HProfKeyEnum keyEnum = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keyEnum)) {
        // The form's own size, read by FrameLoadForms, and not a control.
        if (!StrCmpI(key, u"DefSize")) continue;
        unsigned hash = StrHashI(key);
        // Children are looked up by this hash alone, so two equal ones could not be told apart.
        // The first key wins.
        if (SectionHasKey(keys, hash)) {
            LogMsg(LOG_TYPE_ERROR,
                   u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                   key, section);
            continue;
        }
        keys.Add(hash);
        if (s_ctlSpecs.Count() >= FORM_MAX_CONTROLS) {
            LogMsg(LOG_TYPE_ERROR, u"Frame: Form '%s' has too many controls; control '%s' is skipped.", section, key);
            continue;
        }
        unsigned flags = ParseLetters(ProfileGetString(profile, section, key, u"", 4));
        if (!(flags & FORM_CTL_SCREEN)) {
            // A control held only at the left keeps its x whatever the form's width, and one held
            // only at the top keeps its y, so neither needs that default size. A missing size is
            // logged, but the control is still added.
            bool leftOnly = (flags & (FORM_CTL_LEFT | FORM_CTL_RIGHT)) == FORM_CTL_LEFT;
            bool topOnly = (flags & (FORM_CTL_TOP | FORM_CTL_BOTTOM)) == FORM_CTL_TOP;
            if (!leftOnly && !form->defWidth)
                LogMsg(LOG_TYPE_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key,
                       section);
            if (!topOnly && !form->defHeight)
                LogMsg(LOG_TYPE_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key,
                       section);
        }
        CtlSpec ctl = {hash,
                       form->nameHash,
                       flags,
                       (int16_t)ProfileGetInt(profile, section, key, 0, 0),
                       (int16_t)ProfileGetInt(profile, section, key, 0, 1),
                       (uint16_t)ProfileGetUnsigned(profile, section, key, 0, 2),
                       (uint16_t)ProfileGetUnsigned(profile, section, key, 0, 3),
                       (uint16_t)ProfileGetUnsigned(profile, section, key, 0, 5),
                       (uint16_t)ProfileGetUnsigned(profile, section, key, 0, 6)};
        s_ctlSpecs.Add(ctl);
    }
    HandleClose(keyEnum);
}

} // namespace

void IFrame::FormConstruct(Frame* frame) {
    // -1 is no control and 0xFFFFFFFF no form, the values BoundCtl and FrameFormHashForTest test
    // for.
    frame->form = {-1, 0xFFFFFFFF};
}

void IFrame::FormCtlDefSize(const Frame* frame, int* width, int* height) {
    const CtlSpec* ctl = BoundCtl(frame);
    *width = ctl ? ctl->defWidth : 0;
    *height = ctl ? ctl->defHeight : 0;
}

// A control held at both sides grows by as much as the parent exceeds the form: width 100 in a
// form of 300 becomes 200 in a parent of 400, and never drops below 1. A width or height of 0 is
// left at 0, and an unbound frame gets 0 for both.
void IFrame::FormCtlSize(const Frame* frame, int parentWidth, int parentHeight, int* width, int* height) {
    *width = *height = 0;
    const CtlSpec* ctl = BoundCtl(frame);
    if (!ctl) return;
    if (ctl->flags & FORM_CTL_SCREEN) ScreenSize(&parentWidth, &parentHeight);
    int formWidth, formHeight;
    FormDefSize(*ctl, &formWidth, &formHeight);
    *width = ctl->width;
    if (*width && (ctl->flags & FORM_CTL_LEFT) && (ctl->flags & FORM_CTL_RIGHT))
        *width = std::max(*width + parentWidth - formWidth, 1);
    *height = ctl->height;
    if (*height && (ctl->flags & FORM_CTL_BOTTOM) && (ctl->flags & FORM_CTL_TOP))
        *height = std::max(*height + parentHeight - formHeight, 1);
}

void IFrame::FormCtlSizeInParent(const Frame* frame, int* width, int* height) {
    MathRect client = ParentClient(frame);
    FormCtlSize(frame, MathRound(client.x1 - client.x0), MathRound(client.y1 - client.y0), width, height);
}

// Works out the top-left corner, with y running down from the top edge. The width and height
// passed in are the frame's actual ones and may differ from the control's. The frame must be
// bound.
void IFrame::FormCtlPosition(const Frame* frame, int parentLeft, int parentTopDistance, int parentWidth,
                             int parentHeight, int width, int height, int* x, int* y) {
    const CtlSpec* ctl = BoundCtl(frame);
    ASSERT(ctl);
    unsigned flags = ctl->flags;
    int W = parentWidth;
    int H = parentHeight;
    if (flags & FORM_CTL_SCREEN) ScreenSize(&W, &H);
    int formWidth, formHeight;
    FormDefSize(*ctl, &formWidth, &formHeight);
    // Left wins over right, so a control with both starts at its x and only its width stretches.
    if (flags & FORM_CTL_LEFT)
        *x = ctl->x;
    else if (flags & FORM_CTL_RIGHT)
        *x = W + ctl->x + ctl->width - formWidth - width;
    else if (flags & FORM_CTL_HCENTER)
        *x = W / 2 + ctl->x - width / 2;
    else
        *x = W / 2 + ctl->width / 2 - formWidth / 2 - width / 2 + ctl->x;
    // The same choices down the other axis, with top in the place of left and bottom in that of
    // right.
    if (flags & FORM_CTL_TOP)
        *y = ctl->y;
    else if (flags & FORM_CTL_BOTTOM)
        *y = H + ctl->y + ctl->height - formHeight - height;
    else if (flags & FORM_CTL_VCENTER)
        *y = H / 2 + ctl->y - height / 2;
    else
        *y = H / 2 + ctl->height / 2 - formHeight / 2 - height / 2 + ctl->y;
    // So far the position counts from the screen's corner; taking off the parent's own place makes
    // it relative to the parent.
    if (flags & FORM_CTL_SCREEN) {
        *x -= parentLeft;
        *y -= parentTopDistance;
    }
}

void IFrame::FormsFree() {
    s_dlgSpecs.Free();
    s_ctlSpecs.Free();
}

// Adds to the forms already present. A section whose name hashes like an existing form is logged
// and skipped, so the first one loaded stays.
void FrameLoadForms(const char16_t* filename) {
    ASSERT(filename);
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, filename)) {
        if (uint32_t fileId = FileIdFromPath(filename)) {
            char16_t name[16];
            StrPrintf(name, sizeof name / sizeof *name, u"%#08x", fileId);
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %s", name);
        } else {
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %s", filename);
        }
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sectionEnum = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sectionEnum)) {
        unsigned hash = StrHashI(section);
        if (FindForm(hash)) {
            LogMsg(LOG_TYPE_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        unsigned slot = FindSlot(hash);
        AddForm(hash);
        // Stays valid through LoadControls, which adds to s_ctlSpecs only; the next AddForm may
        // move it.
        dlgSpec* form = &s_dlgSpecs[slot];
        // Must be read before the controls, because LoadControls checks them against the default
        // size.
        form->defWidth = (uint16_t)ProfileGetUnsigned(profile, section, u"DefSize", 0, 0);
        form->defHeight = (uint16_t)ProfileGetUnsigned(profile, section, u"DefSize", 0, 1);
        LoadControls(profile, section, form);
        // Known only now, as LoadControls may have skipped keys.
        form->ctlCount = (uint16_t)(s_ctlSpecs.Count() - form->firstCtl);
    }
    HandleClose(sectionEnum);
    HandleClose(profile);
}

// The table is taken over on the first call for a name. Later calls leave the stored form as it is
// and only bind the frame, so one table can serve many frames.
void FrameRegisterForm(FrameId frameId, const char16_t* formName, unsigned defWidth, unsigned defHeight,
                       unsigned formControlCount, const FrameFormControl* formControls) {
    ASSERT(formName);
    ASSERT(formControlCount);
    ASSERT(formControls);
    unsigned hash = StrHashI(formName);
    if (!FindForm(hash)) {
        // The program's own tables: running out of 16-bit control indexes is a fault of the program.
        ASSERT(s_ctlSpecs.Count() + formControlCount <= FORM_MAX_CONTROLS);
        dlgSpec* form = AddForm(hash);
        form->defWidth = (uint16_t)defWidth;
        form->defHeight = (uint16_t)defHeight;
        form->ctlCount = (uint16_t)formControlCount;
        for (unsigned i = 0; i < formControlCount; ++i) {
            const FrameFormControl& c = formControls[i];
            // The flag makes FrameSetForm look the child up by its code instead of by a name hash.
            s_ctlSpecs.Add({c.childCode, hash, c.flags | FORM_CTL_BY_CODE, (int16_t)c.x, (int16_t)c.y,
                            (uint16_t)c.width, (uint16_t)c.height, (uint16_t)c.defWidth, (uint16_t)c.defHeight});
        }
    }
    FrameSetForm(frameId, formName);
}

// Binds the children that exist at the time of the call, so they have to be created first. Frame
// id 0 means the root frame, and controls without a matching child are passed over.
void FrameSetForm(FrameId frameId, const char16_t* formName) {
    ASSERT(formName);
    Frame* frame = frameId ? Lookup(frameId) : GetRoot();
    const dlgSpec* form = FindForm(StrHashI(formName));
    if (!form) {
        // Which forms exist is up to the form file.
        LogMsg(LOG_TYPE_ERROR, u"Frame: Form '%s' is not loaded.", formName);
        return;
    }
    frame->form.form = form->nameHash;
    for (unsigned i = form->firstCtl; i < (unsigned)form->firstCtl + form->ctlCount; ++i) {
        const CtlSpec& ctl = s_ctlSpecs[i];
        Frame* child = nullptr;
        if (ctl.flags & FORM_CTL_BY_CODE) {
            FrameId childId = FrameGetChild(frame->msg.frameId, ctl.key);
            child = childId ? Lookup(childId) : nullptr;
        } else {
            child = FrameFindNamedChild(frame, ctl.key);
        }
        if (!child) continue;
        child->form.m_ctlSpec = (int)i;
        // The child's size and position now come from another control, so it has to be laid out
        // again.
        QueueLayout(child, false);
    }
}

// Zero for a frame that has no form.
Vec2 FrameGetFormSize(FrameId frameId) {
    const dlgSpec* form = FindForm(Lookup(frameId)->form.form);
    return form ? Vec2{(float)form->defWidth, (float)form->defHeight} : Vec2{0, 0};
}

#ifdef VANDREL_TEST_HOOKS
unsigned FrameFormHashForTest(FrameId frameId) {
    unsigned form = Lookup(frameId)->form.form;
    return form == 0xFFFFFFFF ? 0 : form;
}
#endif
