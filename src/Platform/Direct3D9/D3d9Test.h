// Tests' hold on the Direct3D 9 stand-in: the log of calls, injected results and the adapter profiles.
//
// Every call adds one line "Method(arguments)", then " = 0x%08x" when it fails and " -> S<n>" or " -> D<n>" for
// the surface or device it hands out; objects are named by serial numbers, a format by its name, a device type
// as HAL, REF or SW. Lines are kept only while recording is on.
#pragma once
#include "Platform/Direct3D9/D3d9.h"

// One adapter as GetDeviceCaps, GetAdapterIdentifier and CheckDeviceMultiSampleType describe it.
struct D3d9AdapterProfile {
    D3DCAPS9 caps;
    uint32_t vendorId;
    uint32_t deviceId;
    uint64_t driverVersion;
    char description[128];
    uint32_t sampleCounts;       // bit n: n samples supported (2 to 16)
    uint32_t nonMaskableQuality; // quality levels of non-maskable multisampling, 0: not supported
};

// A hardware adapter: shader model 3.0, 8 stages, anisotropy 16, 256 vertex constants, 2 to 8 samples, vendor 0.
D3d9AdapterProfile D3d9HardwareProfile();
// The default: the hardware profile as a reference device.
D3d9AdapterProfile D3d9ReferenceProfile();

#ifdef VANDREL_TEST_HOOKS
// Back to one reference adapter on Windows 10.0, d3d9.dll present, no injections, recording off and cleared.
// Objects that are still alive stay valid.
void D3d9ResetForTest();
void D3d9SetAdaptersForTest(const D3d9AdapterProfile* profiles, unsigned count);
void D3d9SetVersionForTest(unsigned major, unsigned minor);
void D3d9SetLibraryForTest(const char* name, bool present);

void D3d9RecordForTest(bool on);
#endif
unsigned D3d9LogCount();
const char* D3d9LogLine(unsigned index);
void D3d9LogClear();

// A user-pointer draw made while recording, with a copy of its vertices and what it drew with; cleared with the
// log.
struct D3d9UpDraw {
    D3DPRIMITIVETYPE type;
    uint32_t primitiveCount;
    uint32_t stride;
    uint32_t vertexCount;
    uint32_t fvf;
    IDirect3DBaseTexture9* texture; // stage 0 at the draw; only a name once the texture is gone
    const uint8_t* vertices;        // valid until the next draw or clear
};
unsigned D3d9UpDrawCount();
D3d9UpDraw D3d9UpDrawGet(unsigned index);

#ifdef VANDREL_TEST_HOOKS
// The call-th next call of the method (1: the next one; 0: every one from now on) fails with the result and
// does nothing else. A method that hands out no result ignores the injection.
void D3d9InjectForTest(const char* method, unsigned call, HRESULT result);
// The same call throws a D3d9Exception instead.
void D3d9ThrowForTest(const char* method, unsigned call);
void D3d9ClearInjectionsForTest();

// The device made last and not yet released, else null.
IDirect3DDevice9* D3d9LastDeviceForTest();
// Objects of the stand-in alive now.
unsigned D3d9LiveObjectsForTest();
#endif
