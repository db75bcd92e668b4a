// The engine-side frame class of controls and windows: CtlInstanceProc<T> makes a T per frame on
// FRAME_MSG_CREATE, keeps it in the class slot, hands the messages of its set to T's handlers and frees it on
// FRAME_MSG_DESTROY. T derives from CtlInstance and hides the handlers it needs with its own of the same name and
// signature (bound at compile time); BuildLayout describes the children's arrangement once, after OnCreate. Every
// message then goes on to FrameDefProc, whose answer the proc returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"

// The handled set apart from the life cycle, FRAME_MSG_LAYOUT and FRAME_MSG_MEASURE: (message, handler).
#define CTL_INSTANCE_HANDLERS(X)                                                                                       \
    X(FRAME_MSG_BUILD_CONTENT, OnBuildContent)                                                                         \
    X(FRAME_MSG_CHAR, OnChar)                                                                                          \
    X(FRAME_MSG_QUERY_CLOSE, OnQueryClose)                                                                             \
    X(FRAME_MSG_BUILD_LAYERS, OnBuildLayers)                                                                           \
    X(FRAME_MSG_ENABLE, OnEnable)                                                                                      \
    X(FRAME_MSG_GAMEPAD_ACTION, OnGamepadAction)                                                                       \
    X(FRAME_MSG_GAMEPAD_LANDING, OnGamepadLanding)                                                                     \
    X(FRAME_MSG_GET_PADDING, OnGetPadding)                                                                             \
    X(FRAME_MSG_KEY_DOWN, OnKeyDown)                                                                                   \
    X(FRAME_MSG_MOUSE_DOWN, OnMouseDown)                                                                               \
    X(FRAME_MSG_MOUSE_OVER, OnMouseOver)                                                                               \
    X(FRAME_MSG_DRAG_END, OnDragEnd)                                                                                   \
    X(FRAME_MSG_DRAG_MOVE, OnDragMove)                                                                                 \
    X(FRAME_MSG_DROP, OnDrop)                                                                                          \
    X(FRAME_MSG_DRAG_OVER, OnDragOver)                                                                                 \
    X(FRAME_MSG_DRAG_QUERY, OnDragQuery)                                                                               \
    X(FRAME_MSG_MOUSE_MOVE, OnMouseMove)                                                                               \
    X(FRAME_MSG_MOUSE_UP, OnMouseUp)                                                                                   \
    X(FRAME_MSG_CHILD_NOTIFY, OnChildNotify)                                                                           \
    X(FRAME_MSG_NOTIFY_SELF, OnNotifySelf)                                                                             \
    X(FRAME_MSG_RECT, OnRect)                                                                                          \
    X(FRAME_MSG_RENDER_3D, OnRender3d)                                                                                 \
    X(FRAME_MSG_SHOW, OnShow)                                                                                          \
    X(FRAME_MSG_TEXT_DECODED, OnTextDecoded)                                                                           \
    X(FRAME_MSG_TIMER, OnTimer)                                                                                        \
    X(FRAME_MSG_TOUCH_CANCEL, OnTouchCancel)                                                                           \
    X(FRAME_MSG_TOUCH_DOWN, OnTouchDown)                                                                               \
    X(FRAME_MSG_TOUCH_MOVE, OnTouchMove)                                                                               \
    X(FRAME_MSG_TOUCH_UP, OnTouchUp)                                                                                   \
    X(FRAME_MSG_TICK, OnTick)                                                                                          \
    X(FRAME_MSG_UPDATE, OnUpdate)                                                                                      \
    X(FRAME_MSG_GAMEPAD_ACTIVE, OnGamepadActive)                                                                       \
    X(FRAME_MSG_KEY_REMAP, OnKeyRemap)                                                                                 \
    X(FRAME_MSG_LANGUAGE, OnLanguage)                                                                                  \
    X(FRAME_MSG_MOUSE_OVER_CHANGED, OnMouseOverChanged)                                                                \
    X(FRAME_MSG_POSTED, OnPosted)                                                                                      \
    X(FRAME_MSG_PREPARE, OnPrepare)

// It has no virtual functions of its own: a handler called through a CtlInstance pointer runs the
// empty default here, not T's version. Calls and destruction therefore have to go through T, as
// CtlInstanceProc does.
class CtlInstance {
public:
    // Still 0 while T's constructor runs, so work that needs the frame belongs in OnCreate.
    FrameId m_frameId = 0; // set once the object is in its slot
    // Without a description from BuildLayout it is still arranged and measured.
    Ui::CLayout m_layout;  // bound to m_frameId

    // Receives the create parameter as a plain integer; T casts it back to whatever its creator
    // passed.
    void OnCreate(uintptr_t) {}
    // Called while the object is still in its slot and all its members are alive, so it may still
    // use the frame id and the layout.
    void OnDestroy() {}
    void BuildLayout(Ui::CLayout&) {}
    // Arranges m_layout in the client area.
    void OnLayout(void* data, void* result);
    // Runs after FrameDefProc: a layout that measures (0, 0) leaves its answer.
    void OnMeasure(void* data, void* result);
// Expands each pair of the list into an empty member; for example, OnChar becomes void
// OnChar(void*, void*) {}. The message id is not used in this expansion.
#define CTL_INSTANCE_DEFAULT(msgId, handler)                                                                           \
    void handler(void*, void*) {}
    // The same list produces the switch cases in CtlInstanceProc, so one new entry adds both the
    // default and its dispatch. Listing a message twice, or one the switch already names, fails to
    // compile as a duplicate case.
    CTL_INSTANCE_HANDLERS(CTL_INSTANCE_DEFAULT)
#undef CTL_INSTANCE_DEFAULT
};

// The object in the class slot; asserts that there is one.
CtlInstance* CtlInstanceGet(const FrameMsgHdr& hdr);

// The handlers are called from this free function, so T must keep those it declares accessible.
// Their return values are not used, and a handler cannot stop its message from reaching
// FrameDefProc.
template <class T> unsigned CtlInstanceProc(const FrameMsgHdr* header, void* data, void* result) {
    static_assert(std::is_base_of_v<CtlInstance, T>);
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // These concern the class and not one frame's object, so the slot is not touched.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        // Allocation and construction are separate steps here, matched on destroy by an explicit
        // destructor call and MemFree.
        T* ptr = new (ALLOC(sizeof(T))) T();
        *hdr.param = static_cast<CtlInstance*>(ptr);
        // The order matters: the slot, frame id and layout binding are all in place before
        // OnCreate, so messages the frame receives during it find a usable object. BuildLayout
        // comes last and can depend on what OnCreate set up.
        ptr->m_frameId = hdr.frameId;
        ptr->m_layout.SetFrame(hdr.frameId);
        // The data points to the parameter, so it is read through once; OnCreate gets the value
        // and not its address.
        ptr->OnCreate(*(const uintptr_t*)data);
        ptr->BuildLayout(ptr->m_layout);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // Cast back to T first, so that the right destructor runs and MemFree gets the address
        // ALLOC returned.
        T* object = static_cast<T*>(CtlInstanceGet(hdr));
        object->OnDestroy();
        object->~T();
        MemFree(object);
        *hdr.param = nullptr;
        break;
    }
    // The children are arranged before FrameDefProc gets the message, the reverse of measuring.
    case FRAME_MSG_LAYOUT: static_cast<T*>(CtlInstanceGet(hdr))->OnLayout(data, result); break;
    case FRAME_MSG_MEASURE: {
        // The default runs first because OnMeasure overwrites its size. A layout measuring (120,
        // 0) replaces both values, since only (0, 0) leaves them alone. The default's return value
        // is kept and returned, and returning here avoids calling it twice.
        unsigned answer = FrameDefProc(header, data, result);
        static_cast<T*>(CtlInstanceGet(hdr))->OnMeasure(data, result);
        return answer;
    }
// The cast to T makes the compiler pick T's handler if it declares one, and otherwise the
// inherited empty one. Either way the object must exist, as CtlInstanceGet asserts.
#define CTL_INSTANCE_CASE(msgId, handler)                                                                              \
    case msgId: static_cast<T*>(CtlInstanceGet(hdr))->handler(data, result); break;
        CTL_INSTANCE_HANDLERS(CTL_INSTANCE_CASE)
#undef CTL_INSTANCE_CASE
    default: ASSERT(hdr.param == NULL || *hdr.param != NULL); break;
    }
    // Reached by everything except measuring, after T's handler has run. On destroy the object is
    // already gone by now.
    return FrameDefProc(header, data, result);
}
