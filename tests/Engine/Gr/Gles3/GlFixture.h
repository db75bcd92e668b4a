// The OpenGL ES 3 back end on Mesa (llvmpipe), driven through the graphics core on a headless window: the
// surface is a pbuffer, and pixels are read back with DDI_CMD_READ_BACK. Each read-back is also written as a BMP
// into the folder "vandrel-gles3" of the temporary folder (TMPDIR, else /tmp), so a person can look at it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Engine/Gr/DdiTestRecord.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/Window/Wnd.h"
#include "Support/CallLog.h"

struct GlPixels {
    uint32_t format = GR_FORMATS;
    unsigned width = 0;
    unsigned height = 0;
    unsigned pitch = 0;
    std::vector<uint8_t> bytes; // as the back end handed them, rows top down

    // The four bytes of pixel (x, y) as one word, first byte lowest.
    uint32_t At(unsigned x, unsigned y) const { return ReadLe32(&bytes[(size_t)y * pitch + 4 * x]); }
};

// Writes RGBA rows, top down, as a 32-bit BMP of that name in the fixture's folder.
inline void GlWriteBmp(const std::string& name, const GlPixels& pixels) {
    std::vector<uint8_t> file(54 + (size_t)pixels.width * pixels.height * 4);
    file[0] = 'B';
    file[1] = 'M';
    WriteLe32(&file[2], (uint32_t)file.size());
    WriteLe32(&file[10], 54);
    WriteLe32(&file[14], 40);
    WriteLe32(&file[18], pixels.width);
    WriteLe32(&file[22], pixels.height);
    file[26] = 1;
    file[28] = 32;
    uint8_t* out = &file[54];
    for (unsigned y = pixels.height; y-- > 0;) {
        for (unsigned x = 0; x < pixels.width; ++x, out += 4) {
            const uint8_t* p = &pixels.bytes[(size_t)y * pixels.pitch + 4 * x];
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = p[3];
        }
    }
    const char* temp = getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(temp && *temp ? temp : "/tmp") / "vandrel-gles3";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (FILE* f = fopen((folder / name).c_str(), "wb")) {
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
}

class GlFixture : public testing::Test {
protected:
    // Without headless, the window system chooses (X11 when DISPLAY names a server).
    explicit GlFixture(bool headless = true) {
        if (headless) WndUseHeadless();
        DropMessages();
        CallLogClear();
    }
    ~GlFixture() override {
        if (m_device) HandleClose(m_device);
        // The last render window to go asks the program to quit: later tests must not hear it.
        DropMessages();
    }
    static void DropMessages() {
        OsInputMsg stale;
        while (WndGetMessage(&stale, false)) {
        }
        IOsInput::GetQueue()->Reset();
    }

    // A device with a window of the given client size, its changes applied.
    void Create(unsigned width = 64, unsigned height = 64) {
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        m_index = IGrDeviceResolve(m_device)->m_id;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        ASSERT_TRUE(Context()->devSurface);
    }
    GlContext* Context() const { return IGles3::Context(m_index); }

    unsigned Dispatch(const DdiTestRecord& record) {
        unsigned consumed = 0;
        return DdiDispatch(IGles3::Table(), m_index, Context(), record.bytes.data(), &consumed);
    }
    unsigned Clear(uint32_t flags, uint32_t color) {
        return Dispatch(DdiTestRecord(DDI_CMD_CLEAR).Word(flags).Word(color));
    }
    unsigned SetTarget(uint32_t textureId, uint32_t depth) {
        return Dispatch(DdiTestRecord(DDI_CMD_RENDER_TARGET).Word(textureId).Word(DDI_INVALID_ID).Word(depth));
    }

    static void Capture(void* dest, uint32_t, const unsigned*, const void* bits, uint32_t format,
                        const unsigned size[2], unsigned pitch) {
        GlPixels* pixels = (GlPixels*)dest;
        pixels->format = format;
        pixels->width = size[0];
        pixels->height = size[1];
        pixels->pitch = pitch;
        const uint8_t* p = (const uint8_t*)bits;
        pixels->bytes.assign(p, p + (size_t)pitch * size[1]);
    }
    // DDI_CMD_READ_BACK into a capture, saved as name.bmp.
    GlPixels ReadBack(const std::string& name) {
        GlPixels pixels;
        DdiReadBackProc proc = Capture;
        EXPECT_EQ(Dispatch(DdiTestRecord(DDI_CMD_READ_BACK)
                               .Address((const void*)proc)
                               .Word(GR_FORMAT_ABGR8888)
                               .Word(0)
                               .Word(0)
                               .Address(&pixels)),
                  DDI_RESULT_OK);
        GlWriteBmp(name + ".bmp", pixels);
        return pixels;
    }

    HGrDevice m_device = nullptr;
    unsigned m_index = 0;
};

// A GL entry point the back end does not load itself.
template <typename F> F GlTestProc(const char* name) {
    F proc = (F)GlGetProc(name);
    EXPECT_TRUE(proc) << name;
    return proc;
}
