// The game-side frame class of windows and skinned controls: UiCtlInstanceProc<T> makes a T (derived from
// CUiCtlFrame) on FRAME_MSG_CREATE, keeps it in the class slot, hands every message to CUiCtlFrame::Dispatch
// and deletes it after FRAME_MSG_DESTROY. Dispatch calls the operation of the message before FrameDefProc passes
// it on. Without an object (before create, after destroy) a message is dropped: it reaches no lower class. A
// class with messages of its own puts its own proc in front and hands the rest to the template's. UI thread only.
#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

class CUiCtlFrame {
public:
    // In the order of the game's handler table; 7, 13 and 14 keep their places and are never called.
    virtual void OnFrameTick(void*) {}
    virtual void OnFrameUpdate(void*) {}
    virtual void OnFrameBuildContent(void*) {}
    virtual void OnFrameKey(void*) {}                   // characters
    virtual void OnFrameQueryClose(void* /*result*/) {} // nonzero keeps the frame
    virtual void OnFrameBuildLayers(void*) {}
    virtual void OnFrameCreate(void*) {}
    virtual void OnFrameUnused7() {}
    virtual void OnFrameDestroy() {}
    virtual void OnFrameEnable(void*) {}
    virtual void OnFrameGamepadAction(void*, void*) {}
    virtual void OnFrameGamepad19(void*, void*) {}
    virtual void OnFrameGetPadding(void* /*result*/) {}
    virtual void OnFrameUnused13(void*) {}
    virtual void OnFrameUnused14(void*) {}
    virtual void OnFrameAction(void*) {} // key presses
    virtual void OnFrameKeyRemap() {}
    virtual void OnFrameLanguageChanged(void*) {}
    virtual void OnFrameMouseDown(void*) {}
    virtual void OnFrameMouseHover(void*) {}
    virtual void OnFrameMouse44(void*) {}
    virtual void OnFrameMouse46(void*) {}
    virtual void OnFrameMouse47(void*) {}
    virtual void OnFrameMouse48(void*) {}
    virtual void OnFrameNet(void*) {}
    virtual void OnFrameChildNotify(void*) {}
    virtual void OnFrameMsg50(void*, void*) {}
    virtual void OnFrameMsg52(void*) {}
    virtual void OnFramePrepare(void*) {}
    virtual void OnFrameRender3d(void*) {}
    virtual void OnFrameShow(void*) {}
    virtual void OnFrameLayout(void*) {}
    virtual void OnFrameMeasure(void*) {}
    virtual void OnFrameTextDecoded(void*) {}
    virtual void OnFrameTimer(void*) {}

    // The operation of the message, if any, then FrameDefProc's answer.
    unsigned Dispatch(const FrameMsgHdr* hdr, void* data, void* result);

    FrameId m_frameId = 0; // set once the object is in its slot

protected:
    // The template destroys the object as the concrete class it made.
    ~CUiCtlFrame() = default;
};

// A frame whose parts one procedure places: Place(margins, nullptr) sets them within the margins, Place(margins,
// &occupied) only measures what they take. Layout places them in the frame's rectangle; measure answers what they
// take within the asked width and height.
class CUiCtlPlacedFrame : public CUiCtlFrame {
public:
    void OnFrameLayout(void* data) override;
    void OnFrameMeasure(void* data) override;

protected:
    ~CUiCtlPlacedFrame() = default;
    virtual void Place(MathRect* margins, Vec2* occupied) = 0;
    // What the parts take in a room of width by height.
    Vec2 Occupied(float width, float height);
};

// The object in the class slot; asserts that there is one.
CUiCtlFrame* UiCtlInstanceGet(const FrameMsgHdr& hdr);

template <class T> unsigned UiCtlInstanceProc(const FrameMsgHdr* header, void* data, void* result) {
    static_assert(std::is_base_of_v<CUiCtlFrame, T>);
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        ASSERT(!*hdr.param);
        T* object = new (ALLOC(sizeof(T))) T();
        *hdr.param = static_cast<CUiCtlFrame*>(object);
        object->m_frameId = hdr.frameId;
    }
    unsigned answer = 0;
    if (hdr.param && *hdr.param) answer = static_cast<CUiCtlFrame*>(*hdr.param)->Dispatch(header, data, result);
    if (hdr.msgId == FRAME_MSG_DESTROY) {
        T* object = static_cast<T*>(UiCtlInstanceGet(hdr));
        object->T::~T(); // the object is a T exactly, so no virtual destructor is needed
        MemFree(object);
        *hdr.param = nullptr;
    }
    return answer;
}
