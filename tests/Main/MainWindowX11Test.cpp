// The client as a user starts it (built, as a deployment builds it, over content tables: the main road's string files
// and skills), on a real X server (Xvfb): the executable in a fresh folder whose "hosts" file names the servers, its
// archive's file servers, portal and account played by vdpeer, "-nopatchui -portal=127.0.0.1", its archive holding the
// interface's forms and skin art in solid colours. It shows one window with the login screen over the pregame's
// scene (its picture goes into the build folder as a BMP); keys typed there fill the account box and the masked
// password box, Enter logs in through vdpeer and the login dialog gives way to character selection with vdpeer's
// characters as cards; the right arrow and Enter play the second one, which vdpeer's log shows selected; the loading
// screen shows its region's art, and the game view the world of vdpeer's map, the empty default map: its lit ground
// fading into the haze, with the player's figure in the middle and the start menu button in its art at the lower left;
// a click on the ground walks there, which vdpeer hears; the inventory's key opens the inventory, whose bag bar shows
// the two bags vdpeer gave the character, and pressed again closes it; the world map's key opens the world map screen
// over the map, hiding the HUD, and Escape closes it; the attributes window's key opens that window with the
// character's portrait and its factions page, beside the HUD's task tracker with the quest vdpeer gave, the skill bar
// with vdpeer's skills in their icons, the weapon bar and the compass's ground in their art; Enter, a line and Enter
// send the line through the chat, which vdpeer hears and hands back into the chat's log. Closing the window then leaves
// the game (its sound asked for), which stores the character's summary with vdpeer, and ends the run with exit code 0
// and no error line in its log. An account without characters goes from the log-in straight to the PvP/PvE choice, and
// its Next to character creation, whose first step shows its step indicator.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Const/Const.h"
#include "Engine/Text/StringFileWriter.h"
#include "Net/Peer/PeerProcess.h"
#include "Net/Peer/PeerWorld.h"
#include "Support/ArchiveClose.h"
#include "Support/ArchiveTga.h"
#include "Support/ClientRun.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"
#include "Ui/UiForms.h"

// MainTest.cpp: the served content of the start-up's manifest, and the archive's file-server port.
void WriteServedArchive(const std::u16string& path, uint32_t programFileId);

namespace main_window_x11_test {

namespace {

constexpr const char* TITLE = "Vandrel Ostrel";
constexpr const char* PORTAL_PORT = "6601";            // what "-portal" reaches
constexpr auto START_TIME = std::chrono::seconds(120); // the sanitizer build under a loaded machine
constexpr auto END_TIME = std::chrono::seconds(60);
constexpr auto STEP_TIME = std::chrono::seconds(60); // for each reaction to input
constexpr const char* ACCOUNT = "player@example.org";
constexpr const char* PASSWORD = "secret";

// The login screen's content: the interface's forms, as the sample world holds them (the login dialog in the
// middle with its host of the account control, the control's two edit boxes one above the other); the dialog's frame
// art and the edit box's art (the focused one apart) in solid colours. Character selection's cards show their
// picture in a solid colour too.
constexpr uint32_t ART_DIALOG = 134710, ART_EDIT = 134716, ART_EDIT_FOCUSED = 134717;
constexpr uint32_t ART_CARD = 198422;
// The picture behind the cards' portraits of characters in region 0.
constexpr uint32_t ART_PORTRAIT_BACK = 1200070;
constexpr uint32_t DIALOG_COLOR = 0xFF2060C0, EDIT_COLOR = 0xFF40A040, EDIT_FOCUSED_COLOR = 0xFFC0A020;
constexpr uint32_t CARD_COLOR = 0xFFC03080;
// The PvP/PvE choice's cards.
constexpr uint32_t ART_PVE = 164471, ART_PVP = 164473, CHOICE_COLOR = 0xFF50D0A0;
// The step indicator's buttons, four images in one picture, and the current step's band.
constexpr uint32_t ART_STEPS = 144533, ART_STEP_BAND = 164424, STEPS_COLOR = 0xFFE08030;
// The loading screen's art of the mission's region (every mission of the product's table lies in region 0).
constexpr uint32_t ART_REGION = 134761, REGION_COLOR = 0xFF30B0E0;
// The empty default map: untextured ground lit almost white, fading into the default haze at the horizon, the
// player's figure (a placeholder shape without art) in full white, the sky black.
constexpr uint32_t GROUND_COLOR = 0xFFFFFFFB, HAZE_COLOR = 0xFF608080, FIGURE_COLOR = 0xFFFFFFFF;
// The inventory's art: the item slots' backgrounds, and the pictures of vdpeer's two bag items.
constexpr uint32_t ART_SLOTS = 157728, SLOT_COLOR = 0xFFE040E0;
constexpr uint32_t BACKPACK_COLOR = 0xFF20E0E0, POUCH_COLOR = 0xFFE0E020;
constexpr unsigned MODEL_UI_PICTURE = 1; // the stream of a model file's interface picture
// The start menu button's art: its four states, one above the other, in one colour. Its form places it at the lower
// left (StartMenuBar, 8, 728, 200 x 32).
constexpr uint32_t ART_START_MENU = 143780, START_MENU_COLOR = 0xFFD06020;
// The attributes window's art: the icon of the faction every character has, on the page the window first shows.
constexpr uint32_t ART_FACTION_ICON = 191412, FACTION_ICON_COLOR = 0xFF9020F0;
// The task tracker's icon beside the active quest vdpeer gives the character.
constexpr uint32_t ART_TRACKER_ICON = 164483, TRACKER_ICON_COLOR = 0xFFC08030;
// The HUD's frames in their art at their form rectangles (UI_FORM_HUD_CONTROLS): the skill bar's border (locked and
// unlocked, horizontal and vertical) and the icon of its empty slots, and the weapon bar's background.
constexpr uint32_t ART_BAR_BORDERS[] = {0x10231AC, 0x10231AD, 0x10231AE, 0x10231AF}, BAR_BORDER_COLOR = 0xFF80F040;
constexpr uint32_t ART_EMPTY_SLOT = 265559, EMPTY_SLOT_COLOR = 0xFF4040F0;
// The slots' icon frames: a border in each 56-texel cell of the sheet, clear inside.
constexpr uint32_t ART_SLOT_FRAMES = 265556, SLOT_FRAME_COLOR = 0xFFA0A0A0;
constexpr uint32_t ART_WEAPON_BAR = 0x1023875, WEAPON_BAR_COLOR = 0xFFF08080;
// The icons of the skills vdpeer puts on the bar, as the main road's skill table names them, and the ready mark a
// filled slot draws over its icon on a game map (grey: the icon times twice the mark stays the icon).
constexpr uint32_t ART_SKILLS[] = {1300201, 1300202, 1300203};
constexpr uint32_t SKILL_COLORS[] = {0xFFF0D000, 0xFF00B0B0, 0xFFB00060};
constexpr uint32_t ART_READY_MARK = 143776, READY_MARK_COLOR = 0xFF808080;
// The compass's ground where no map image lies under it (the empty default map has none), seen through the three
// layers of its face in half-transparent white: a quarter of the ground over three quarters of white. Without the
// face's art its last layer, which multiplies what lies under it, blacks the ground out.
constexpr uint32_t ART_COMPASS_FILL = 9153, COMPASS_FILL_COLOR = 0xFF30A050, COMPASS_GROUND_COLOR = 0xFFCCE8D4;
constexpr uint32_t ART_COMPASS_FACE[] = {143015, 143016, 143017}, COMPASS_FACE_COLOR = 0x80FFFFFF;
// The main road's string files (MainRoadConstData.txt names them): the texts a chat line and its speaker's name are
// made of; every other text reads as empty.
constexpr uint32_t STRING_FILE_FIRST = 1300000;
const std::pair<uint32_t, const char16_t*> CHAT_TEXTS[] = {
    {1, u""}, {8, u"%str1%"}, {1643, u"<a=1>%str1%</a>: <quote>%str2%"}, {2729, u"%str1%"}, // a player's name
};
// The sound of leaving the game: the archive lacks it, so the log names it once it is asked for.
constexpr const char* LEAVE_SOUND = "Error: Sound '0x040d9a' not found";
// vdpeer's account: the first character is the current one after the log-in, and the second comes after it in
// the cards' name order. Their summaries name a map of the constant tables.
constexpr const char* CHARACTERS = "Ayla,Hero";
constexpr const char* SUMMARY = "-summary=8:0:20";
// The map the game server enters: map file 0, the empty default map, which the product's mission table names.
constexpr const char* WORLD = "-world=8:0:0:0:0:0";

// Into the program's archive, as the game's content would have brought them.
void WriteLoginContent(const CTempDir& home) {
    HArchive archive = FileOpenArchiveFile(home.FileW("Vd.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    FileSetDefaultArchive(archive);
    HFile forms = FileOpenArchive(nullptr, UI_FORMS_FILE, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(forms);
    FileWrite(forms, UI_FORMS, (unsigned)strlen(UI_FORMS));
    HandleClose(forms);
    ArchiveWriteTga(ART_DIALOG, {128, 128}, [](unsigned, unsigned) { return DIALOG_COLOR; });
    ArchiveWriteTga(ART_EDIT, {32, 16}, [](unsigned, unsigned) { return EDIT_COLOR; });
    ArchiveWriteTga(ART_EDIT_FOCUSED, {32, 16}, [](unsigned, unsigned) { return EDIT_FOCUSED_COLOR; });
    ArchiveWriteTga(ART_CARD, {64, 64}, [](unsigned, unsigned) { return CARD_COLOR; });
    ArchiveWriteTga(ART_PORTRAIT_BACK, {64, 64}, [](unsigned, unsigned) { return CARD_COLOR; });
    ArchiveWriteTga(ART_REGION, {64, 64}, [](unsigned, unsigned) { return REGION_COLOR; });
    ArchiveWriteTga(ART_PVE, {64, 64}, [](unsigned, unsigned) { return CHOICE_COLOR; });
    ArchiveWriteTga(ART_PVP, {64, 64}, [](unsigned, unsigned) { return CHOICE_COLOR; });
    ArchiveWriteTga(ART_STEPS, {64, 64}, [](unsigned, unsigned) { return STEPS_COLOR; });
    ArchiveWriteTga(ART_STEP_BAND, {64, 64}, [](unsigned, unsigned) { return STEPS_COLOR; });
    ArchiveWriteTga(ART_SLOTS, {512, 256}, [](unsigned, unsigned) { return SLOT_COLOR; });
    ArchiveWriteTga(
        PEER_WORLD_BACKPACK_MODEL, {64, 64}, [](unsigned, unsigned) { return BACKPACK_COLOR; }, MODEL_UI_PICTURE);
    ArchiveWriteTga(
        PEER_WORLD_POUCH_MODEL, {64, 64}, [](unsigned, unsigned) { return POUCH_COLOR; }, MODEL_UI_PICTURE);
    ArchiveWriteTga(ART_FACTION_ICON, {32, 32}, [](unsigned, unsigned) { return FACTION_ICON_COLOR; });
    ArchiveWriteTga(ART_START_MENU, {128, 128}, [](unsigned, unsigned) { return START_MENU_COLOR; });
    ArchiveWriteTga(ART_TRACKER_ICON, {64, 64}, [](unsigned, unsigned) { return TRACKER_ICON_COLOR; });
    for (uint32_t border : ART_BAR_BORDERS)
        ArchiveWriteTga(border, {64, 64}, [](unsigned, unsigned) { return BAR_BORDER_COLOR; });
    ArchiveWriteTga(ART_EMPTY_SLOT, {64, 64}, [](unsigned, unsigned) { return EMPTY_SLOT_COLOR; });
    ArchiveWriteTga(ART_SLOT_FRAMES, {256, 256}, [](unsigned x, unsigned y) {
        bool border = x % 56 < 4 || y % 56 < 4 || x % 56 >= 52 || y % 56 >= 52;
        return border && x < 224 && y < 224 ? SLOT_FRAME_COLOR : 0u;
    });
    ArchiveWriteTga(ART_WEAPON_BAR, {128, 64}, [](unsigned, unsigned) { return WEAPON_BAR_COLOR; });
    for (size_t i = 0; i < std::size(ART_SKILLS); ++i)
        ArchiveWriteTga(ART_SKILLS[i], {64, 64}, [i](unsigned, unsigned) { return SKILL_COLORS[i]; });
    ArchiveWriteTga(ART_READY_MARK, {64, 64}, [](unsigned, unsigned) { return READY_MARK_COLOR; });
    ArchiveWriteTga(ART_COMPASS_FILL, {64, 64}, [](unsigned, unsigned) { return COMPASS_FILL_COLOR; });
    for (uint32_t face : ART_COMPASS_FACE)
        ArchiveWriteTga(face, {64, 64}, [](unsigned, unsigned) { return COMPASS_FACE_COLOR; });
    for (unsigned file = 0; file < CONST_TEXT_LANGUAGE_FILES; ++file) {
        StringRecord bytes;
        for (uint32_t id = file * CONST_TEXT_STRINGS_PER_FILE; id < (file + 1) * CONST_TEXT_STRINGS_PER_FILE; ++id) {
            auto given = std::find_if(std::begin(CHAT_TEXTS), std::end(CHAT_TEXTS),
                                      [id](const auto& text) { return text.first == id; });
            StringRecord record = StringRecordPlain(given != std::end(CHAT_TEXTS) ? given->second : u"");
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        HFile strings = FileOpenArchive(nullptr, STRING_FILE_FIRST + file, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(strings);
        FileWrite(strings, bytes.data(), (unsigned)bytes.size());
        HandleClose(strings);
    }
    FileSetDefaultArchive(nullptr);
    CloseArchiveIdle(archive);
}

// The share of the picture's pixels that are neither the screen's white nor the root's clear black: the pregame's
// scene drawn over them.
double Drawn(const TestPicture& picture) {
    size_t pixels = picture.rgb.size() / 3, drawn = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &picture.rgb[3 * i];
        drawn += (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) && (p[0] || p[1] || p[2]);
    }
    return pixels ? (double)drawn / (double)pixels : 0;
}

bool Near(const uint8_t* p, uint32_t argb) {
    auto close = [](int a, int b) { return a - b <= 12 && b - a <= 12; };
    return close(p[0], argb >> 16 & 0xFF) && close(p[1], argb >> 8 & 0xFF) && close(p[2], argb & 0xFF);
}

size_t Count(const TestPicture& picture, uint32_t argb) {
    size_t count = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        count += Near(&picture.rgb[i], argb);
    return count;
}

struct Box {
    int x0, y0, x1, y1; // x1 and y1 past the box
};

// The edit boxes from the top down: runs of rows that show the edit box's art, from their leftmost pixel of it to
// their rightmost.
std::vector<Box> EditBoxes(const TestPicture& picture) {
    std::vector<Box> boxes;
    bool inside = false;
    for (int y = 0; y < picture.height; ++y) {
        int x0 = picture.width, x1 = 0;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            if (Near(p, EDIT_COLOR) || Near(p, EDIT_FOCUSED_COLOR)) {
                x0 = std::min(x0, x);
                x1 = x + 1;
            }
        }
        bool row = x1 - x0 >= 20;
        if (row && !inside) boxes.push_back({x0, y, x1, y + 1});
        if (row) boxes.back() = {std::min(boxes.back().x0, x0), boxes.back().y0, std::max(boxes.back().x1, x1), y + 1};
        inside = row;
    }
    return boxes;
}

std::vector<uint8_t> Crop(const TestPicture& picture, const Box& box) {
    std::vector<uint8_t> pixels;
    for (int y = box.y0; y < box.y1 && y < picture.height; ++y) {
        const uint8_t* row = &picture.rgb[3 * ((size_t)y * picture.width)];
        pixels.insert(pixels.end(), row + 3 * box.x0, row + 3 * std::min(box.x1, picture.width));
    }
    return pixels;
}

// Characters typed as keys, with Shift where the US keyboard needs it.
void Type(Display* x, ::Window window, const char* text) {
    for (const char* c = text; *c; ++c)
        X11SendKey(x, window, (KeySym)(unsigned char)*c, *c == '@' ? ShiftMask : 0);
}

std::vector<std::string> ErrorLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Error:", 0) == 0 || line.rfind("Fatal:", 0) == 0) lines.push_back(line);
    return lines;
}

// The served archive holds no game content, so the start-up names what it misses (forms, cursors, the effects, the
// sound set-up files, the composite data and so the characters' figures, the pregame's sound, the screens' texts, the
// item images' frames); the OpenAL library offers no EAX entry point, which the sound device reports; and a log-in
// that does not save its password deletes the saved one, which a fresh user folder lacks, so that the deletion fails.
// Nothing else may be an error.
bool MissingContent(const std::string& line) {
    static const char* const kMissing[] = {
        "Error: Failed to open composite data file",
        "Error: Failed to find any composite assets",
        "Error: ModelEffectsInitialize() failed on file",
        "Error: Frame: Failed to load form file",
        "Error: Text: no string files for languages",
        "Error: Text: String ",
        "Error: Frame: Form '",
        "Error: Frame: cursor file '",
        "Error: Sound: Failed to load",
        "Error: Sound '",
        "Error: GmCtlItemImage: art ",
        "Error: OpenAL: failed to bind EFX function EAXSetDirect",
        "Error: OpenAL: EFX not supported on this device",
        "Error: Failed to load message of the day file.",
    };
    for (const char* missing : kMissing)
        if (line.rfind(missing, 0) == 0) return true;
    return false;
}

// The run, with the failure's text in *why: 0 when it passed. A first character is created rather than played.
int Run(const std::string& display, bool firstCharacter, std::string* why) {
    CTempDir home;
    ClientRunInstall(home, VANDREL); // the program's folder is the user's home too
    WriteServedArchive(home.FileW("served.dat"), ConstGetProgramFileId());
    const std::string peerLog = home.File("vdpeer.log");
    const std::string characters = firstCharacter ? "" : CHARACTERS;
    CPeerProcess peer(VDPEER, {home.File("served.dat"), "0", PORTAL_PORT,
                               "-account=" + std::string(ACCOUNT) + ":" + PASSWORD + ":" + characters, SUMMARY, WORLD,
                               "-log=" + peerLog});
    if (!peer.Port()) return *why = "vdpeer did not start (is the portal port taken?)", 3;
    ClientRunSaveServerPort(home, peer.Port());
    WriteLoginContent(home);

    // The bare screen white, so that the client's frame shows against it.
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return *why = "no display", 4;
    ::Window screen = DefaultRootWindow(x);
    XSetWindowBackground(x, screen, WhitePixel(x, DefaultScreen(x)));
    XClearWindow(x, screen);
    XSync(x, False);

    pid_t client = ClientRunStart(home, display);
    if (!client) return *why = "the client did not start", 5;
    auto log = [&] { return ClientRunLog(home); };
    auto stop = [&] {
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
    };
    // Its window, once it draws the login screen: the scene, the dialog and its two edit boxes.
    ::Window window = 0;
    TestPicture picture;
    auto capture = [&] {
        XWindowAttributes attributes = {};
        if (window && XGetWindowAttributes(x, window, &attributes))
            picture = PictureFromScreen(x, window, attributes.width, attributes.height);
    };
    // Waits for the picture to show what the step expects; false, with the reason, when the client ended or the
    // time ran out.
    auto await = [&](const char* step, auto until) {
        auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(x, TITLE)))
                XSetInputFocus(x, window, RevertToParent, CurrentTime); // as a window manager gives it the keyboard
            capture();
            if (until()) return true;
            if (ClientRunEnded(client) >= 0)
                return *why = std::string("the client ended: ") + step + "\n" + log(), false;
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, "MainWindowX11Failed.bmp");
                stop();
                return *why = std::string("timed out: ") + step + "\n" + log(), false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    if (!await("the login screen",
               [&] { return Drawn(picture) >= 0.5 && Count(picture, DIALOG_COLOR) && EditBoxes(picture).size() == 2; }))
        return 6;
    PictureWriteBmp(picture, "MainWindowX11.bmp");
    const std::vector<Box> boxes = EditBoxes(picture);
    const Box account = boxes[0], password = boxes[1];

    // A picture that shows the change and stays so over two captures: the typed keys all arrived.
    std::vector<uint8_t> last;
    auto settled = [&](const Box& box, const std::vector<uint8_t>& before) {
        std::vector<uint8_t> now = Crop(picture, box);
        bool same = now == last;
        last = now;
        return now != before && same;
    };
    std::vector<uint8_t> empty = Crop(picture, account);
    Type(x, window, ACCOUNT);
    if (!await("the typed account name", [&] { return settled(account, empty); })) return 7;

    // The password box with six other characters shows what it shows with the password: only its mask.
    X11SendClick(x, window, (password.x0 + password.x1) / 2, (password.y0 + password.y1) / 2);
    empty = Crop(picture, password);
    Type(x, window, "abcdef");
    if (!await("the typed password", [&] { return settled(password, empty); })) return 8;
    const std::vector<uint8_t> masked = last;

    // That wrong password is refused (the login dialog hears the failed result), Escape closes the refusal's box, and
    // the same dialog takes the right one.
    X11SendKey(x, window, XK_Return);
    if (!await("the refusal", [&] { return log().find("OnAccountLogin err=") != std::string::npos; })) return 15;
    X11SendKey(x, window, XK_Escape);
    for (int i = 0; i < 6; ++i)
        X11SendKey(x, window, XK_BackSpace);
    Type(x, window, PASSWORD);
    if (!await("the password's mask", [&] { return Crop(picture, password) == masked; })) return 9;

    // Closed as a window manager closes it, the client ends with exit code 0 and no error line but missing content.
    auto close = [&]() -> int {
        X11SendClose(x, window);
        XCloseDisplay(x);
        int code = -1;
        auto deadline = std::chrono::steady_clock::now() + END_TIME;
        while ((code = ClientRunEnded(client)) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (code < 0) {
            stop();
            return *why = "closing the window did not end the client\n" + log(), 11;
        }
        if (code) return *why = "exit code " + std::to_string(code) + "\n" + log(), 12;
        std::string text = log();
        for (const std::string& line : ErrorLines(text))
            if (!MissingContent(line)) return *why = "error lines in the log\n" + text, 13;
        if (text.find(PASSWORD) != std::string::npos) return *why = "the password in the log\n" + text, 14;
        return 0;
    };

    // Enter logs in. Without characters, selection hands over to creation at once: the PvP/PvE choice shows its
    // cards, and on its Next (at the lower right) the game server lets the client in and creation shows its first
    // step, the step indicator across the top.
    X11SendKey(x, window, XK_Return);
    if (firstCharacter) {
        if (!await("the PvP/PvE choice",
                   [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, CHOICE_COLOR) >= 2000; }))
            return 23;
        X11SendClick(x, window, picture.width - 76, picture.height - 32);
        if (!await("creation's first step",
                   [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, STEPS_COLOR) >= 3000; }))
            return 22;
        PictureWriteBmp(picture, "MainWindowX11Creation.bmp");
        return close();
    }

    // The login dialog gives way to character selection: the characters' cards.
    if (!await("character selection",
               [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, CARD_COLOR) >= 2000; }))
        return 10;
    PictureWriteBmp(picture, "MainWindowX11Selection.bmp");

    // The right arrow moves on to the second character, and Enter plays it: vdpeer hears the select of that name.
    auto peerSaid = [&](const char* line) {
        std::ifstream file(peerLog);
        for (std::string said; std::getline(file, said);)
            if (said == line) return true;
        return false;
    };
    X11SendKey(x, window, XK_Right);
    X11SendKey(x, window, XK_Return);
    if (!await("the select of the second character", [&] { return peerSaid("select Hero"); })) return 16;

    // Play goes on to the game: the play flow requests it, connects to vdpeer's game server and shows the loading
    // screen over the region's art while it loads the map the server names.
    const size_t pixels = (size_t)picture.width * picture.height;
    if (!await("the loading screen", [&] { return Count(picture, REGION_COLOR) >= pixels / 2; })) return 18;
    PictureWriteBmp(picture, "MainWindowX11Loading.bmp");

    // The game server enters the map and gives the client its player; the loading screen fades out over the game
    // view, which draws the map's ground each frame with the camera on the player's figure in the middle, and the
    // HUD's start menu button at the lower left.
    const Box lowerLeft = {0, picture.height * 3 / 4, picture.width / 4, picture.height};
    auto startMenu = [&] {
        std::vector<uint8_t> pixels = Crop(picture, lowerLeft);
        size_t button = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            button += Near(&pixels[i], START_MENU_COLOR);
        return button >= 2000 && button == Count(picture, START_MENU_COLOR);
    };
    auto standing = [&] {
        const uint8_t* middle = &picture.rgb[3 * ((size_t)picture.height / 2 * picture.width + picture.width / 2)];
        return Count(picture, GROUND_COLOR) >= pixels / 2 && Count(picture, HAZE_COLOR) >= 1000 &&
               !Count(picture, REGION_COLOR) && middle[0] == 0xFF && middle[1] == 0xFF && middle[2] == 0xFF &&
               startMenu();
    };
    if (!await("the player standing in the map", [&] { return peerSaid("enter Hero") && standing(); })) return 17;
    // The HUD's task tracker shows the quest vdpeer made the active one: its icon beside the quest's name.
    if (!await("the task tracker's quest", [&] { return Count(picture, TRACKER_ICON_COLOR) >= 400; })) return 29;
    // The HUD's frames in their art at their places: the skill bar's border around its eight slots, the first three
    // in the icons of the skills vdpeer put on the bar and the others in the empty icon, the weapon bar beside it, and
    // the compass's ground at the upper right.
    auto within = [&](uint32_t argb, const Box& box, size_t least) {
        std::vector<uint8_t> pixels = Crop(picture, box);
        size_t inside = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            inside += Near(&pixels[i], argb);
        return inside >= least && inside == Count(picture, argb);
    };
    const Box skillBar = {280, 660, 744, 760}, weaponBar = {216, 672, 288, 744}, compass = {824, 8, 1016, 200};
    auto hudArt = [&] {
        for (uint32_t skill : SKILL_COLORS)
            if (!within(skill, skillBar, 1000)) return false;
        return within(BAR_BORDER_COLOR, skillBar, 5000) && within(EMPTY_SLOT_COLOR, skillBar, 5 * 1500) &&
               within(WEAPON_BAR_COLOR, weaponBar, 1500) && within(COMPASS_GROUND_COLOR, compass, 5000);
    };
    if (!await("the HUD's art at its places", hudArt)) return 36;
    PictureWriteBmp(picture, "MainWindowX11Game.bmp");
    if (log().find(LEAVE_SOUND) != std::string::npos) return *why = "the leave sound before leaving\n" + log(), 19;

    // A click on the ground below the figure is a walk order: vdpeer hears the walk to a point of the map.
    auto peerWalked = [&] {
        std::ifstream file(peerLog);
        for (std::string said; std::getline(file, said);)
            if (said.rfind("walk ", 0) == 0) return true;
        return false;
    };
    X11SendClick(x, window, picture.width / 2, picture.height * 4 / 5);
    if (!await("the walk to the clicked ground", peerWalked)) {
        std::ifstream file(peerLog);
        return *why += "\nvdpeer's log:\n" + std::string(std::istreambuf_iterator<char>(file), {}), 21;
    }

    // The key bound to the inventory, "I", opens the inventory window: the equipment pane's and the bag bar's item
    // slots, the bar's first two buttons showing the pictures of the backpack and the belt pouch vdpeer gave.
    if (Count(picture, SLOT_COLOR)) return *why = "item slots before the inventory opened", 25;
    X11SendKey(x, window, XK_i);
    if (!await("the inventory's bags", [&] {
            return Count(picture, SLOT_COLOR) >= 10000 && Count(picture, BACKPACK_COLOR) >= 500 &&
                   Count(picture, POUCH_COLOR) >= 500;
        }))
        return 24;
    PictureWriteBmp(picture, "MainWindowX11Inventory.bmp");

    // "I" again closes the inventory, and the key bound to the attributes window, "H", opens it at the top left of
    // the screen: the character's portrait (the figure's white stand-in) above the factions page, whose one row shows
    // the faction's icon.
    X11SendKey(x, window, XK_i);
    if (!await("the inventory closed", [&] { return !Count(picture, SLOT_COLOR); })) return 27;

    // The key bound to the world map, "M", opens the world map screen over the map, which hides the HUD; Escape
    // closes it and the HUD comes back.
    X11SendKey(x, window, XK_m);
    if (!await("the world map screen", [&] { return !Count(picture, TRACKER_ICON_COLOR); })) return 31;
    PictureWriteBmp(picture, "MainWindowX11WorldMap.bmp");
    X11SendKey(x, window, XK_Escape);
    if (!await("the world map screen closed", [&] { return Count(picture, TRACKER_ICON_COLOR) >= 400; })) return 32;
    const Box topLeft = {0, 0, picture.width / 4, picture.height / 4};
    auto portrait = [&] {
        std::vector<uint8_t> pixels = Crop(picture, topLeft);
        size_t white = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            white += Near(&pixels[i], FIGURE_COLOR);
        return white;
    };
    if (Count(picture, FACTION_ICON_COLOR) || portrait())
        return *why = "the attributes window's icon or portrait before it opened", 28;
    X11SendKey(x, window, XK_h);
    if (!await("the attributes window's portrait and factions page",
               [&] { return portrait() >= 1500 && Count(picture, FACTION_ICON_COLOR) >= 500 && startMenu(); }))
        return 26;
    PictureWriteBmp(picture, "MainWindowX11Attributes.bmp");
    if (Count(picture, TRACKER_ICON_COLOR) < 400) return *why = "the task tracker left the HUD", 30;

    // Enter opens the chat's input on its first tab, "hello" and Enter send the line with the tab's "!": vdpeer
    // hears it and hands it back as the player's own line, which shows at the foot of the chat's log, where the lit
    // ground was bare: the text's glyphs with their dark edges.
    const Box logFoot = {8, 660, 216, 720};
    auto glyphs = [&] {
        std::vector<uint8_t> pixels = Crop(picture, logFoot);
        size_t dark = 0;
        for (size_t i = 0; i < pixels.size(); i += 3)
            dark += std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) < 160;
        return dark;
    };
    if (glyphs()) return *why = "text at the foot of the chat's log before the line", 37;
    X11SendKey(x, window, XK_Return);
    Type(x, window, "hello");
    X11SendKey(x, window, XK_Return);
    if (!await("vdpeer hearing the chat line", [&] { return peerSaid("say !hello"); })) return 34;
    if (!await("the chat line in the log", [&] { return glyphs() >= 20; })) return 35;
    PictureWriteBmp(picture, "MainWindowX11Chat.bmp");

    if (int code = close()) return code;
    if (log().find(LEAVE_SOUND) == std::string::npos) return *why = "no leave sound\n" + log(), 20;
    // Leaving stores the character's summary only when the game changed it: here the game gave him the level and
    // look his summary holds, so nothing reaches vdpeer.
    if (peerSaid("summary Hero")) {
        std::ifstream file(peerLog);
        return *why = "an unchanged summary stored\nvdpeer's log:\n" +
                      std::string(std::istreambuf_iterator<char>(file), {}),
               29;
    }
    return 0;
}

void RunUnderX11(const std::string& display, bool firstCharacter) {
    alarm(300); // a hang ends the child instead of the test run
    std::string why;
    int code = Run(display, firstCharacter, &why);
    fprintf(stderr, "%s\n", why.c_str());
    fflush(stderr);
    _exit(code);
}

} // namespace

TEST(MainWindowX11, ClientLogsInThroughItsWindowAndEndsWhenClosed) {
    XvfbRunChild("VANDREL_TEST_XVFB_WINDOW", [](const std::string& display) { RunUnderX11(display, false); });
}

TEST(MainWindowX11, ANewAccountStartsWithCharacterCreation) {
    XvfbRunChild("VANDREL_TEST_XVFB_CREATION", [](const std::string& display) { RunUnderX11(display, true); });
}

} // namespace main_window_x11_test
