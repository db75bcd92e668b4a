/*
 * Loads the Direct3D 9 library and keeps the one Direct3D object that its users share under a
 * reference count. The object is made on demand by Dx9GetDirect3D, and making it also enumerates
 * the adapters. The last release frees the adapter table, the object and the libraries.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

struct Bind {
    IDirect3D9* d3d;
    void* module;
    void* dxgiModule;
    bool dxgiUnavailable; // not tried again once it failed
    unsigned m_refCount;
};

Bind s_bind;

// The platform has no DXGI factory to offer: a DXGI library without one counts as unavailable, and the adapters
// are enumerated without it.
bool Dx9BindInit() {
    // Steps already done are skipped, so a call after a failed creation goes on with the library
    // that is still loaded.
    try {
        if (!s_bind.module) s_bind.module = D3d9LibraryLoad("d3d9.dll");
        if (!s_bind.module) return false;
        if (!s_bind.d3d) {
            auto create = (Direct3DCreate9Proc)D3d9LibraryGetProc(s_bind.module, "Direct3DCreate9");
            s_bind.d3d = create ? create(D3D_SDK_VERSION) : nullptr;
            if (!s_bind.d3d) return false;
            if (!s_bind.dxgiModule && !s_bind.dxgiUnavailable) {
                s_bind.dxgiModule = D3d9LibraryLoad("dxgi.dll");
                if (!s_bind.dxgiModule || !D3d9LibraryGetProc(s_bind.dxgiModule, "CreateDXGIFactory"))
                    s_bind.dxgiUnavailable = true;
            }
            Dx9EnumAdapters(s_bind.d3d);
        }
        return true;
    } catch (const D3d9Exception&) {
        LogMsgA(LOG_TYPE_ERROR, "Direct3D9 initialization exception caught");
        s_bind.d3d = nullptr;
        s_bind.module = nullptr;
        return false;
    }
}

void Dx9BindShutdown() {
    Dx9FreeAdapters();
    // The object must go before its library, which holds the code that Release runs.
    if (s_bind.d3d) s_bind.d3d->Release();
    s_bind.d3d = nullptr;
    if (s_bind.module) D3d9LibraryFree(s_bind.module);
    s_bind.module = nullptr;
    if (s_bind.dxgiModule) D3d9LibraryFree(s_bind.dxgiModule);
    s_bind.dxgiModule = nullptr;
}

} // namespace

// The reference is counted even when the result is false, so a failed acquire needs its release
// too.
bool Dx9BindAcquire() {
    ++s_bind.m_refCount;
    return Dx9GetDirect3D() != nullptr;
}

void Dx9BindRelease() {
    if (!s_bind.m_refCount) FATAL("m_refCount");
    if (!--s_bind.m_refCount) Dx9BindShutdown();
}

IDirect3D9* Dx9GetDirect3D() {
    // While there is no object, each call tries again.
    if (!s_bind.d3d) Dx9BindInit();
    return s_bind.d3d;
}

void Dx9CheckFailed(HRESULT result, const char* file, int line) {
    char text[64];
    StrPrintfA(text, sizeof text, "!FAILED(result), result = 0x%x", (uint32_t)result);
    ErrorAssert(text, file, line);
}
