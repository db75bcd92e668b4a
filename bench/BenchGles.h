// The frame benchmarks on Mesa's OpenGL ES device, headless: the device, one frame of the frame system drawn and
// finished, and the drawn frame written beside the binary.
#pragma once
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Platform/Window/Wnd.h"

// A window of the size, made current; the process ends when none can be made.
inline HGrDevice BenchGlesDevice(unsigned width, unsigned height, const char* kernel) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20); // as the GL benchmarks: llvmpipe's frame memory stays mapped
    WndUseHeadless();
    IGr::g_ddiEntries[GR_INTERFACE_GLES3] = GlDdi;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (device) {
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, width);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, height);
    }
    if (!device || !GrDeviceValidate(device)) {
        std::fprintf(stderr, "%s: no device\n", kernel);
        std::exit(1);
    }
    GrDeviceSetCurrent(device);
    return device;
}

// The default archive, where a scene writes its content, unless one is set: a file in the temporary folder, closed and
// removed at exit. Made before the views' context, it closes after it (exit handlers run last first).
inline void BenchGlesArchive(const char* kernel) {
    if (FileHasDefaultArchive()) return;
    const char* temp = getenv("TMPDIR");
    static std::string s_path =
        std::string(temp && *temp ? temp : "/tmp") + "/vd-" + kernel + "-" + std::to_string(getpid()) + ".dat";
    std::u16string wide(s_path.begin(), s_path.end());
    static HArchive s_archive = FileOpenArchiveFile(wide.c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    if (!s_archive) {
        std::fprintf(stderr, "%s: no archive\n", kernel);
        std::exit(1);
    }
    FileSetDefaultArchive(s_archive);
    std::atexit([] {
        FileSetDefaultArchive(nullptr);
        HandleClose(s_archive);
        std::remove(s_path.c_str());
    });
}

// The frame system's root, which the frame benchmarks of a binary share: made on first use.
inline void BenchGlesRoot() {
    static bool s_made = (IFrame::CreateRoot(), true);
    (void)s_made;
}

// Waits for the GPU, so that a frame's time holds its drawing.
inline void BenchGlesFinish() {
    static auto s_glFinish = (PFNGLFINISHPROC)GlGetProc("glFinish");
    s_glFinish();
}

// One frame of the frame system as the event loop runs it: the prepare broadcast, the update, the render and the
// frame's end, after which the models the frame's draw commands held are closed (else every later content pass of
// the process keeps the ones it drops).
inline void BenchGlesFrame(float seconds) {
    FrameMsgPrepare prepare = {seconds};
    IFrame::Broadcast(FRAME_MSG_PREPARE, &prepare, nullptr);
    FrameContentUpdate(seconds);
    FrameRenderContent(seconds);
    GrDeviceFlush(nullptr);
    BenchGlesFinish();
    GrDeviceEndFrame(nullptr);
    IFrame::CacheFrameEnded();
}

// The back buffer (ARGB, top row first); the process ends when it cannot be read.
inline std::vector<uint32_t> BenchGlesPixels(HGrDevice device, unsigned width, unsigned height, const char* kernel) {
    std::vector<uint32_t> pixels((size_t)width * height);
    const unsigned size[2] = {width, height};
    if (!GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB8888, size, pixels.data())) {
        std::fprintf(stderr, "%s: no read-back\n", kernel);
        std::exit(1);
    }
    return pixels;
}

// The frame as drawn, written beside the binary under the name; the process ends when it is black.
inline void BenchGlesWriteShot(HGrDevice device, unsigned width, unsigned height, const char* kernel,
                               const char* name) {
    std::vector<uint32_t> pixels = BenchGlesPixels(device, width, height, kernel);
    unsigned lit = 0;
    for (uint32_t pixel : pixels)
        lit += (pixel & 0xFFFFFF) != 0;
    if (!lit) {
        std::fprintf(stderr, "%s: the frame is black\n", kernel);
        std::exit(1);
    }
    const uint8_t* levels[1] = {(const uint8_t*)pixels.data()};
    ImgFileBytes bmp;
    if (!ImgBmpWrite(levels, nullptr, GR_FORMAT_XRGB8888, {width, height}, 1, &bmp)) return;
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return;
    std::string path(exe);
    path = path.substr(0, path.rfind('/') + 1) + name;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bmp.Ptr(), 1, bmp.Count(), file);
        std::fclose(file);
    }
}
