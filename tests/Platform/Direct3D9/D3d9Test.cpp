/*
 * Runs a Direct3D 9 device through the loader functions and checks its results, its call log and
 * the pixels its surfaces hold. The fixture resets the shared state, creates an 8 by 4 windowed
 * device and then starts the log. A test makes its calls and compares results, log lines or
 * surface memory. Objects that a test creates must be released before it ends, because the
 * destructor expects a live count of zero once the device and the interface are gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Direct3D9/D3d9Test.h"

namespace {

class D3d9Test : public testing::Test {
protected:
    D3d9Test() {
        D3d9ResetForTest();
        D3d9AdapterProfile profile = D3d9HardwareProfile();
        D3d9SetAdaptersForTest(&profile, 1);
        auto create = (Direct3DCreate9Proc)D3d9LibraryGetProc(D3d9LibraryLoad("d3d9.dll"), "Direct3DCreate9");
        m_d3d = create(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = 8;
        params.BackBufferHeight = 4;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.Windowed = 1;
        params.EnableAutoDepthStencil = 1;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &m_device),
                  D3D_OK);
        // Kept for the reset test, which passes the same parameters again.
        m_params = params;
        // The log starts after the device exists, so a test finds its own calls there and not
        // those of the set-up.
        D3d9RecordForTest(true);
    }
    ~D3d9Test() override {
        m_device->Release();
        m_d3d->Release();
        EXPECT_EQ(D3d9LiveObjectsForTest(), 0u);
        D3d9ResetForTest();
    }
    // The lines are copied before the log is cleared, so a second call returns what was logged
    // since the first.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (unsigned i = 0; i < D3d9LogCount(); ++i)
            lines.emplace_back(D3d9LogLine(i));
        D3d9LogClear();
        return lines;
    }
    // Reads four bytes at y * pitch + 4 * x, so the surface must have 32-bit pixels and contain
    // the point. With a pitch of 32, pixel (7, 3) starts at byte 124.
    static uint32_t Pixel(const IDirect3DSurface9* surface, unsigned x, unsigned y) {
        uint32_t value;
        memcpy(&value, surface->bits + (size_t)y * surface->pitch + 4 * x, 4);
        return value;
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_params = {};
};

} // namespace

TEST_F(D3d9Test, InjectedResultsMeetTheirCall) {
    // The number picks the call that fails: 2 hits the second BeginScene and leaves the first and
    // third alone, while 0 hits both EndScene calls below.
    D3d9InjectForTest("BeginScene", 2, D3DERR_DEVICELOST);
    D3d9InjectForTest("EndScene", 0, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->BeginScene(), D3DERR_DEVICELOST); // injected: nothing else happens
    EXPECT_TRUE(m_device->inScene);
    // This failure is the device's own: the first call opened the scene and it is still open.
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->EndScene(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(m_device->EndScene(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_TRUE(m_device->inScene);
    D3d9ThrowForTest("TestCooperativeLevel", 1);
    EXPECT_THROW(m_device->TestCooperativeLevel(), D3d9Exception);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    // A plain success is logged without a result, a failure with its code in hex, whether injected
    // or not, and an exception as "threw".
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "BeginScene()",
                           "BeginScene() = 0x88760868",
                           "BeginScene() = 0x8876086c",
                           "EndScene() = 0x88760827",
                           "EndScene() = 0x88760827",
                           "TestCooperativeLevel() threw",
                           "TestCooperativeLevel()",
                       }));
}

TEST_F(D3d9Test, SurfacesHoldWhatIsClearedAndCopied) {
    // The viewport is the right half of the target. Clear without rectangles stays inside it, so
    // column 3 keeps 0 and column 4 takes the colour.
    D3DVIEWPORT9 half = {4, 0, 4, 4, 0, 1};
    ASSERT_EQ(m_device->SetViewport(&half), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF112233, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(Pixel(back, 3, 0), 0u);
    EXPECT_EQ(Pixel(back, 4, 0), 0xFF112233u);
    // Depth 1.0 fills the upper 24 bits, and the stencil in the low eight is still 0.
    EXPECT_EQ(Pixel(m_device->autoDepth, 7, 3), 0xFFFFFF00u);
    // The viewport must lie inside the target.
    D3DVIEWPORT9 outside = {4, 0, 5, 4, 0, 1};
    // Columns 4 to 8 would be needed, but the target ends at column 7.
    EXPECT_EQ(m_device->SetViewport(&outside), D3DERR_INVALIDCALL);

    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
    EXPECT_EQ(Pixel(copy, 7, 3), 0xFF112233u);
    // StretchRect does not write to a system memory surface; GetRenderTargetData is the way there.
    EXPECT_EQ(m_device->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // Read-backs want the same shape.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
    EXPECT_EQ(m_device->GetRenderTargetData(back, small), D3DERR_INVALIDCALL);

    // A reset needs the back buffer given back.
    EXPECT_EQ(m_device->Reset(&m_params), D3DERR_INVALIDCALL);
    back->Release();
    // The two system memory surfaces are still alive here and do not stop the reset.
    EXPECT_EQ(m_device->Reset(&m_params), D3D_OK);
    EXPECT_EQ(Pixel(m_device->backBuffer, 4, 0), 0u);
    copy->Release();
    small->Release();
}

TEST_F(D3d9Test, MultisampledTargetsAreReadThroughAResolve) {
    IDirect3DSurface9 *samples = nullptr, *resolved = nullptr, *copy = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, (D3DMULTISAMPLE_TYPE)4, 0, 0, &samples, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &resolved, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, samples), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0), D3D_OK);
    // A multisampled surface cannot be read back directly. StretchRect first resolves it into a
    // plain target of the same size, and that one is copied.
    EXPECT_EQ(m_device->GetRenderTargetData(samples, copy), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->StretchRect(samples, nullptr, resolved, nullptr, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(resolved, copy), D3D_OK);
    EXPECT_EQ(Pixel(copy, 0, 0), 0xFF445566u);
    for (IDirect3DSurface9* surface : {samples, resolved, copy})
        surface->Release();
}

// Shaders are checked as a driver would check them, and keep their tokens; draws need a scene and a stream.
TEST_F(D3d9Test, ShadersAreCheckedAndDrawsNeedTheirState) {
    // Uses temporary 11, one below the number refused further down. The count of 12 includes the
    // version and end tokens.
    const uint32_t good[] = {0xFFFE0101, 31, 0x80000000, 0x900F0000, 1,          0x800F000B,
                             0x90E40000, 20, 0xC00F0000, 0x80E4000B, 0xA0E40000, 0xFFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(good, &shader), D3D_OK);
    EXPECT_EQ(shader->tokenCount, 12u);
    EXPECT_EQ(shader->tokens[7], 20u);
    shader->Release();
    // Temporary 12 is beyond vs_1_1, opcode 200 unknown, a pixel version is not a vertex shader, and a parameter
    // may not run past the end token.
    const uint32_t temp12[] = {0xFFFE0101, 1, 0x800F000C, 0x90E40000, 0xFFFF};
    const uint32_t unknown[] = {0xFFFE0101, 200, 0xFFFF};
    const uint32_t pixel[] = {0xFFFF0101, 0xFFFF};
    const uint32_t cut[] = {0xFFFE0101, 4, 0x800F0000, 0x90E40000, 0xFFFF};
    for (const uint32_t* tokens : {temp12, unknown, pixel, cut}) {
        EXPECT_EQ(m_device->CreateVertexShader(tokens, &shader), D3DERR_INVALIDCALL);
        // In the first round shader still holds the pointer released above, so this also shows
        // that a failed create clears it.
        EXPECT_FALSE(shader);
    }
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(pixel, &pixelShader), D3D_OK);
    m_device->SetPixelShader(pixelShader);
    pixelShader->Release();
    EXPECT_FALSE(m_device->pixelShader); // a released shader is no longer bound

    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* buffer = nullptr;
    // 36 bytes at a stride of 12 are three vertices, just enough for one triangle.
    ASSERT_EQ(m_device->CreateVertexBuffer(36, 0, 0x2, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
    m_device->SetStreamSource(0, buffer, 0, 12);
    m_device->BeginScene();
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // No index buffer is set, so the indexed draw is refused and drawCount stays at 1.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->drawCount, 1u);
    m_device->EndScene();
    m_device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}
