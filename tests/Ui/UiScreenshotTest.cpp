// Screenshots: the next free number among the files of the folder, the file the key saves with its chat notice,
// the BMP fallback, and the rendering quality raised for the shot and put back after it.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "GameState/CodedTree.h"
#include "Param/Param.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiScreenshot.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

namespace ui_screenshot_test {

constexpr unsigned KEY_SCREENSHOT = 174;

std::vector<std::string> s_chat;
unsigned ChatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT) {
        const CharChatText& text = *(const CharChatText*)data;
        s_chat.push_back(std::to_string(text.channel) + " " + CodedTree(text.text));
    }
    return FrameDefProc(hdr, data, result);
}

std::string Narrow(const char16_t* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

class UiScreenshotTest : public UiHarness {
protected:
    UiScreenshotTest() {
        const char* old = getenv("XDG_DOCUMENTS_DIR");
        if (old) m_oldDocuments = old;
        m_hadDocuments = old != nullptr;
        setenv("XDG_DOCUMENTS_DIR", m_documents.Path(), 1);
        s_chat.clear();
    }
    ~UiScreenshotTest() override {
        if (m_hadDocuments)
            setenv("XDG_DOCUMENTS_DIR", m_oldDocuments.c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
    }
    void SetUp() override {
        // The recording back end has no pixels of its own: it hands out a smooth picture of the window's size, so
        // that every shot is of the same known pixels (memory the read-back left unwritten differs between builds).
        m_backBuffer.resize((size_t)WINDOW_WIDTH * WINDOW_HEIGHT);
        for (int y = 0; y < WINDOW_HEIGHT; ++y)
            for (int x = 0; x < WINDOW_WIDTH; ++x)
                m_backBuffer[(size_t)y * WINDOW_WIDTH + x] = 0xFF000040u |
                                                             (uint32_t)(x * 255 / (WINDOW_WIDTH - 1)) << 16 |
                                                             (uint32_t)(y * 255 / (WINDOW_HEIGHT - 1)) << 8;
        m_recorder.On(DDI_CMD_READ_BACK, [this](const DdiRecord& record) {
            DdiCmdReadBack read = record.Read<DdiCmdReadBack>();
            const unsigned size[2] = {WINDOW_WIDTH, WINDOW_HEIGHT};
            read.proc(read.dest, read.format, read.size, m_backBuffer.data(), GR_FORMAT_ARGB8888, size,
                      WINDOW_WIDTH * 4);
            return DDI_RESULT_OK;
        });
        ASSERT_TRUE(Start());
        Inside([] {
            FrameId chat = FrameCreate(0, 0, 0, ChatProc, 0, nullptr);
            FrameRegisterMsg(chat, UI_MSG_CHAT_LOG_TEXT);
        });
        char16_t folder[MAX_PATH];
        InGetUserDataPath(folder, MAX_PATH);
        m_screens = Narrow(folder) + "/Screens/";
        ASSERT_EQ(PathCreateDirectory(folder, PATH_CREATE_PARENTS), 0u);
        ASSERT_EQ(mkdir(m_screens.c_str(), 0700), 0);
    }
    void Touch(const std::string& name) { std::ofstream(m_screens + name) << "x"; }
    std::string NextPath() {
        char16_t path[MAX_PATH] = {};
        bool made = false;
        Inside([&] { made = UiScreenshotMakePath(MAX_PATH, path); });
        return made ? Narrow(path) : "";
    }
    void Shoot(unsigned modifiers) {
        FrameId root = Find(u"Root");
        KeyAction(root, KEY_SCREENSHOT, modifiers);
        Step();
    }

    std::vector<uint32_t> m_backBuffer; // ARGB, top row first
    CTempDir m_documents;
    std::string m_oldDocuments;
    bool m_hadDocuments = false;
    std::string m_screens;
};

TEST_F(UiScreenshotTest, NextNumber) {
    struct Case {
        std::vector<std::string> files;
        const char* next; // nullptr: no number is free
    };
    std::vector<std::string> all;
    for (unsigned n = 1; n <= 999; ++n) {
        char name[16];
        snprintf(name, sizeof name, "vd%03u.jpg", n);
        all.push_back(name);
    }
    const Case cases[] = {
        {{}, "vd001.jpg"},
        {{"vd007.jpg", "vd012.bmp"}, "vd013.jpg"},
        {{"VD005.JPG"}, "vd006.jpg"},                           // ASCII case ignored
        {{"vd004.jpg", "vdabc.jpg", "vd1x9.jpg"}, "vd005.jpg"}, // non-digits ignored
        {{"vd999.jpg", "vd002.jpg"}, "vd001.jpg"},              // past 999: the smallest free
        {{"vd999.jpg", "vd001.jpg", "vd002.jpg"}, "vd003.jpg"},
        {{"vd020.jpeg", "vd021.jp"}, "vd001.jpg"}, // not "vd???.???"
        {all, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next ? c.next : "none");
        std::string clean = "rm -f " + m_screens + "*";
        ASSERT_EQ(system(clean.c_str()), 0);
        for (const std::string& file : c.files)
            Touch(file);
        EXPECT_EQ(NextPath(), c.next ? m_screens + c.next : "");
    }
}

// The shot is a JPEG file of the back buffer's size, or a BMP file with the switch or when the JPEG cannot be
// written; the chat names the file, or says that nothing could be saved: in the way of both names, or a disk that
// takes no more (a file size limit refuses the writes as a full disk would), and then no file is left.
TEST_F(UiScreenshotTest, SavesTheShot) {
    Shoot(0);
    std::string jpg = m_screens + "vd001.jpg";
    int width = 0, height = 0, components = 0;
    uint8_t* jpgRgb = nullptr;
    // Files are written behind the caller's back: wait until the whole file is there.
    ASSERT_TRUE(WaitUntil([&] { return (jpgRgb = stbi_load(jpg.c_str(), &width, &height, &components, 3)); }));
    EXPECT_EQ(width, WINDOW_WIDTH);
    EXPECT_EQ(height, WINDOW_HEIGHT);
    // The same screen as a BMP file, close to the JPEG file's pixels.
    auto expectSameShot = [&](const std::string& path) {
        std::u16string pathW(path.begin(), path.end());
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size = {};
        ASSERT_TRUE(WaitUntil([&] {
            return GrImageLoadFromFile(pathW.c_str(), &bits, nullptr, &format, &size, nullptr);
        })) << path;
        ASSERT_EQ(size.x, (unsigned)width);
        ASSERT_EQ(size.y, (unsigned)height);
        std::vector<uint32_t> argb(size.x * size.y);
        uint8_t* dest[] = {(uint8_t*)argb.data()};
        GrImageBlt(dest, nullptr, GR_FORMAT_ARGB8888, bits, nullptr, format, size, 1, 0);
        GrImageFree(bits);
        for (uint32_t& pixel : argb)
            pixel |= 0xFF000000;
        EXPECT_TRUE(argb == m_backBuffer) << path << " is not the back buffer";
        double squares = 0;
        for (size_t i = 0; i < argb.size(); ++i) {
            for (unsigned c = 0; c < 3; ++c) {
                double d = (double)((argb[i] >> (16 - 8 * c)) & 0xFF) - jpgRgb[i * 3 + c];
                squares += d * d;
            }
        }
        double mse = squares / (argb.size() * 3.0);
        EXPECT_TRUE(mse == 0 || 10 * std::log10(255.0 * 255.0 / mse) > 30) << path << " mse " << mse;
    };

    // A folder in the JPEG's way is not a taken number: its BMP takes the place.
    ASSERT_EQ(mkdir((m_screens + "vd002.jpg").c_str(), 0700), 0);
    Shoot(0);
    std::string fallback = m_screens + "vd002.bmp";
    expectSameShot(fallback);

    Inside([] { ParamSetFlag(PARAM_BMP, 1); });
    Shoot(0);
    Inside([] { ParamSetFlag(PARAM_BMP, 0); });
    std::string bmp = m_screens + "vd003.bmp";
    expectSameShot(bmp);
    EXPECT_NE(access((m_screens + "vd003.jpg").c_str(), F_OK), 0);

    ASSERT_EQ(mkdir((m_screens + "vd004.jpg").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_screens + "vd004.bmp").c_str(), 0700), 0);
    Shoot(0);

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit full = old;
    full.rlim_cur = 100;
    void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    Shoot(0);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, oldSignal);
    EXPECT_NE(access((m_screens + "vd005.jpg").c_str(), F_OK), 0);
    EXPECT_NE(access((m_screens + "vd005.bmp").c_str(), F_OK), 0);
    stbi_image_free(jpgRgb);

    EXPECT_EQ(s_chat, (std::vector<std::string>{"10 1862(7:'" + jpg + "')", "10 1862(7:'" + fallback + "')",
                                                "10 1862(7:'" + bmp + "')", "10 1863", "10 1863"}));
}

// Without a Documents folder there is no user folder: the shot fails with its notice and makes no "Screens" folder
// where the program runs.
TEST_F(UiScreenshotTest, NoDocumentsFolderFailsTheShot) {
    std::string file = std::string(m_documents.Path()) + "/plain-file";
    std::ofstream(file) << "x";
    setenv("XDG_DOCUMENTS_DIR", file.c_str(), 1);
    bool hadScreens = access("Screens", F_OK) == 0;
    EXPECT_EQ(NextPath(), "");
    Shoot(0);
    EXPECT_EQ(s_chat, std::vector<std::string>{"10 1863"});
    EXPECT_EQ(access("Screens", F_OK) == 0, hadScreens);
}

// Shadows below 3 rise to 3 for the shot, higher ones stay; everything, the interface and the cursor too, is back
// after it.
TEST_F(UiScreenshotTest, QualityIsRestored) {
    for (uint32_t shadows : {1u, 4u}) {
        SCOPED_TRACE(shadows);
        struct Settings {
            unsigned reflections, terrain, texture0, texture2;
            uint32_t shadows;
            bool ui;
            bool operator==(const Settings&) const = default;
        };
        auto read = [] {
            return Settings{MapGetPref(MAP_PREF_REFLECTIONS),
                            MapGetPref(MAP_PREF_TEX_QUALITY),
                            GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_SETTING),
                            GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_SETTING),
                            AvGetPref(0),
                            FrameIsUiShown() != 0};
        };
        Settings before;
        Inside([&] {
            MapSetPref(MAP_PREF_REFLECTIONS, 1);
            MapSetPref(MAP_PREF_TEX_QUALITY, 1);
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_SETTING, 2);
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_SETTING, 2);
            AvSetPref(0, shadows);
            before = read();
        });
        KeyAction(Find(u"Root"), KEY_SCREENSHOT, 0);
        Inside([&] { EXPECT_EQ(read(), (Settings{3, 3, 0, 0, shadows < 3 ? 3 : shadows, false})); });
        Step();
        Inside([&] { EXPECT_EQ(read(), before); });
    }
}

} // namespace ui_screenshot_test
