// The sample client as the README's run command starts it, on a real X server (Xvfb) and Mesa: an empty archive in
// a fresh folder, vdpeer serving the kit's archive and playing its account. The archive comes down from vdpeer's
// file servers; the login screen shows its words in the sample's fonts (compared with its golden image); the sample
// account and password typed there and Enter show character selection with Rowan's card and Rowan standing in the
// pregame's scene (compared with its golden image); Enter plays him, which vdpeer's game server hears as the entry of
// that character; the loading screen gives way to the game view with the map loaded whole, Rowan standing at the
// landing in it with the hills and trees behind him and the sky above (compared with their golden images); W held
// walks him inland, which vdpeer hears as a walk from the landing and a stop further on; a click on the ground walks
// him to a point. Closing the window ends the client with code 0 and no fatal report.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "ContentKit/SampleTourSupport.h"
#include "ContentKit/SampleWorld.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Net/Peer/PeerProcess.h"
#include "Support/ArchiveClose.h"
#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace sample_window_x11_test {

namespace {

using sample_tour::CARD_COLOR;
using sample_tour::CClientReaper;
using sample_tour::Count;
using sample_tour::DIALOG_COLOR;
using sample_tour::END_TIME;
using sample_tour::Failure;
using sample_tour::LOADING_COLOR;
using sample_tour::PORTAL_PORT;
using sample_tour::START_TIME;
using sample_tour::STEP_TIME;
using sample_tour::TITLE;
constexpr long LANDING_X = 700, LANDING_Y = 3072; // the kit's landing, where Rowan faces inland along x
// The pixels a scene's picture may differ by at its edges, which a busy machine may draw a pixel apart.
constexpr unsigned EDGE_PIXELS = 200;

struct Box {
    int x, y, width, height; // from the window's top left
};

// The part of the picture as the golden images hold it.
std::vector<uint32_t> Argb(const TestPicture& picture, const Box& box) {
    std::vector<uint32_t> pixels;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            const uint8_t* p = &picture.rgb[3 * ((size_t)y * picture.width + x)];
            pixels.push_back(0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]);
        }
    return pixels;
}

// The run; code 0 when it passed, else the failed step's code and text.
Failure RunSample(const std::string& display) {
    const std::vector<std::string> options = SamplePeerOptions();
    if (options.size() != 2) return {2, "vdpeer.args holds no account and world"};
    const std::string account = options[0].substr(options[0].find('=') + 1);
    const std::string name = account.substr(0, account.find(':'));
    const std::string password = account.substr(name.size() + 1, account.rfind(':') - name.size() - 1);
    const std::string character = account.substr(account.rfind(':') + 1);

    CTempDir home;
    ClientRunInstall(home, VANDREL_SAMPLE);
    const std::string peerLog = home.File("vdpeer.log");
    CPeerProcess peer(VDPEER, {SAMPLE_ARCHIVE, "0", PORTAL_PORT, options[0], options[1], "-log=" + peerLog});
    if (!peer.Port()) return {3, "vdpeer did not start (is the portal port taken?)"};
    ClientRunSaveServerPort(home, peer.Port());

    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {4, "no display"};
    pid_t client = ClientRunStart(home, display);
    if (!client) return {5, "the client did not start"};
    CClientReaper reaper{client};
    auto stop = [&] {
        kill(client, SIGKILL);
        waitpid(client, nullptr, 0);
        reaper.ended = true;
    };
    // vdpeer's lines that begin with the prefix, in order.
    auto peerLines = [&](const std::string& prefix) {
        std::ifstream file(peerLog);
        std::vector<std::string> lines;
        for (std::string said; std::getline(file, said);)
            if (said.rfind(prefix, 0) == 0) lines.push_back(said.substr(prefix.size()));
        return lines;
    };
    auto peerSaid = [&](const std::string& prefix) { return !peerLines(prefix).empty(); };

    ::Window window = 0;
    TestPicture picture;
    std::vector<uint32_t> part, lastPart;
    // Waits until the picture shows what the step expects and the part stays so over two captures (the pregame's
    // and the map's scenes move on behind it).
    auto await = [&](const char* step, const Box& stillPart, auto until) -> Failure {
        auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(x, TITLE)))
                XSetInputFocus(x, window, RevertToParent, CurrentTime); // as a window manager gives it the keyboard
            XWindowAttributes attributes = {};
            if (window && XGetWindowAttributes(x, window, &attributes)) {
                picture = PictureFromScreen(x, window, attributes.width, attributes.height);
                lastPart = std::move(part);
                if (picture.width >= stillPart.x + stillPart.width && picture.height >= stillPart.y + stillPart.height)
                    part = Argb(picture, stillPart);
                if (until() && (!stillPart.width || (!part.empty() && part == lastPart))) return {0, ""};
            }
            if (ClientRunEnded(client) >= 0 && (reaper.ended = true))
                return {6, std::string("the client ended: ") + step + "\n" + ClientRunLog(home)};
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, "SampleWindowX11Failed.bmp");
                stop();
                return {7, std::string("timed out: ") + step + "\n" + ClientRunLog(home)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    // allowedPixels: the focused edit box's caret blinks.
    auto golden = [&](const char* goldenName, const Box& box, unsigned allowedPixels) {
        GrTestExpectGolden(SAMPLE_GOLDEN_DIR, goldenName, Argb(picture, box), box.width, box.height, allowedPixels);
        return ::testing::Test::HasFailure();
    };
    // Whether the part of the picture shows as its golden image, for a scene that is still on its way there.
    auto shows = [&](const char* goldenName, const Box& box) {
        long wrong = GrTestGoldenDiffers(std::string(SAMPLE_GOLDEN_DIR) + "/" + goldenName + ".bmp", Argb(picture, box),
                                         box.width, box.height);
        return wrong >= 0 && wrong <= (long)EDGE_PIXELS;
    };

    // The login screen: the dialog with its words in the sample's fonts.
    const Box dialog = {310, 229, 404, 275};
    if (Failure f = await("the login screen", dialog, [&] { return Count(picture, DIALOG_COLOR) >= 50000; }); f.code)
        return f;
    if (golden("SampleLogin", dialog, 40)) return {8, "the login screen differs from its golden image"};

    for (char c : name)
        X11SendKey(x, window, (KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    // The password box below the account's (the kit's forms place them).
    X11SendClick(x, window, 512, 376);
    for (char c : password)
        X11SendKey(x, window, (KeySym)(unsigned char)c);
    X11SendKey(x, window, XK_Return);

    // Character selection: the sample's one character on his card, standing in the pregame's scene.
    if (Failure f = await("character selection", {0, 0, 0, 0},
                          [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, CARD_COLOR) >= 2000; });
        f.code)
        return f;
    // Rowan standing on the pregame's ground above the cards, once the camera has glided from the login's view to him.
    const Box standing = {300, 60, 424, 520};
    Failure settled =
        await("the character in the selection scene", {0, 0, 0, 0}, [&] { return shows("SampleSelection", standing); });
    PictureWriteBmp(picture, "SampleSelectionWindow.bmp");
    if (golden("SampleSelection", standing, EDGE_PIXELS) || settled.code)
        return settled.code ? settled : Failure{17, "the selection scene differs from its golden image"};

    // Enter plays him: vdpeer's game server hears that character enter.
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("the entry", {0, 0, 0, 0}, [&] { return peerSaid("enter " + character); }); f.code) return f;

    // The map: the loading screen gives way to the game view, and the client found the map whole.
    if (Failure f = await("the map", {0, 0, 0, 0}, [&] { return Count(picture, LOADING_COLOR) < 1000; }); f.code)
        return f;
    // Rowan standing on the path at the landing under the camera that follows him, with the road, the trees and the
    // hills behind him, as soon as he has faded in and the map's name, shown over him at first, has faded out: the
    // picture is taken once it shows that, within its edges' allowance.
    const Box scene = {200, 110, 620, 400};
    Failure atRest = await("the map at rest", {0, 0, 0, 0}, [&] { return shows("SampleMap", scene); });
    PictureWriteBmp(picture, "SampleMapWindow.bmp");
    if (golden("SampleMap", scene, EDGE_PIXELS) || atRest.code)
        return atRest.code ? atRest : Failure{15, "the landing differs from its golden image"};
    for (const char* fault : {"failed to load", "Creating default map", "Shadow decompression failure",
                              "format unrecognized", "texture transform indices"})
        if (ClientRunLog(home).find(fault) != std::string::npos)
            return {9, std::string("the map's load logged \"") + fault + "\"\n" + ClientRunLog(home)};
    // The sky above the hills, taken in the same capture. Its clouds drift with the time the map has run, which
    // differs from run to run by the frames a busy machine draws; the sample's clouds drift slowly enough for that
    // to stay within the golden image's tolerance.
    const Box sky = {200, 0, 600, 110}; // short of the compass beside the map
    GrTestExpectGolden(SAMPLE_GOLDEN_DIR, "SampleSky", Argb(picture, sky), sky.width, sky.height);
    if (::testing::Test::HasFailure()) return {16, "the sky differs from its golden image"};

    // Walking: W held walks Rowan inland; vdpeer hears the walk begin at the landing, and where he stopped once W
    // is let go.
    X11SendKeyEdge(x, window, XK_w, true);
    if (Failure f = await("the walk", {0, 0, 0, 0}, [&] { return peerSaid("move "); }); f.code) return f;
    const std::string landing = std::to_string(LANDING_X) + " " + std::to_string(LANDING_Y);
    if (peerLines("move ")[0] != landing) return {10, "the walk began at " + peerLines("move ")[0]};
    // Held for one more capture of the window, so that he has walked some way.
    bool captured = false;
    if (Failure f = await("the walk on", {0, 0, 0, 0}, [&] { return std::exchange(captured, true); }); f.code) return f;
    X11SendKeyEdge(x, window, XK_w, false);
    if (Failure f = await("the stop", {0, 0, 0, 0}, [&] { return peerSaid("position "); }); f.code) return f;
    long stopX = 0, stopY = 0;
    const std::string stopped = peerLines("position ").back();
    // Along x, give or take the units the points are cut to.
    if (std::sscanf(stopped.c_str(), "%ld %ld", &stopX, &stopY) != 2 || stopX <= LANDING_X ||
        std::labs(stopY - LANDING_Y) * 10 >= stopX - LANDING_X)
        return {11, "Rowan stopped at " + stopped + ", not inland of " + landing};

    // A click on the ground ahead and to the right walks him there: vdpeer hears a walk to a point away from where he
    // stopped.
    const size_t walks = peerLines("walk ").size();
    X11SendClick(x, window, picture.width * 7 / 10, picture.height * 6 / 10);
    if (Failure f = await("the click's walk", {0, 0, 0, 0}, [&] { return peerLines("walk ").size() > walks; }); f.code)
        return f;
    if (const std::string to = peerLines("walk ").back(); to == stopped)
        return {15, "the click walked him to where he stood, " + to};

    // Closed as a window manager closes it.
    X11SendClose(x, window);
    XCloseDisplay(x);
    int code = -1;
    auto deadline = std::chrono::steady_clock::now() + END_TIME;
    while ((code = ClientRunEnded(client)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reaper.ended = code >= 0;
    if (code < 0) {
        stop();
        return {12, "closing the window did not end the client\n" + ClientRunLog(home)};
    }
    if (code) return {13, "exit code " + std::to_string(code) + "\n" + ClientRunLog(home)};
    const std::string log = ClientRunLog(home);
    if (log.find("\nFatal:") != std::string::npos) return {14, "a fatal report in the log\n" + log};
    return {0, ""};
}

// The account vdpeer plays, from its option "-account=<name>:<password>:<character>".
struct SampleAccount {
    std::string name, password, character;
};
SampleAccount AccountFromOption(const std::string& option) {
    const std::string account = option.substr(option.find('=') + 1);
    const std::string name = account.substr(0, account.find(':'));
    return {name, account.substr(name.size() + 1, account.rfind(':') - name.size() - 1),
            account.substr(account.rfind(':') + 1)};
}

// Every stored stream of an archive file: (highest id, stream) -> (lowest id, bytes).
using ArchiveEntries = std::map<std::pair<uint32_t, unsigned>, std::pair<uint32_t, std::vector<uint8_t>>>;

ArchiveEntries ReadArchiveEntries(const std::string& path) {
    const std::string whole = std::filesystem::absolute(path).string(); // the archive code takes whole paths only
    const std::u16string wide(whole.begin(), whole.end());
    unsigned error = 0;
    ExeFileArchive* archive = ExeFileOpenArchive(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_READONLY, &error, nullptr);
    ArchiveEntries entries;
    if (!archive) return entries;
    TArray<FileRecord> records;
    ExeFileEnumIds(archive, &records);
    for (unsigned i = 0; i < records.Count(); ++i) {
        const FileRecord& record = records[i];
        std::vector<uint8_t> copy;
        unsigned opened = 0;
        if (ExeFileOpen(archive, record.highestId, record.stream, FILE_OPEN_READ, &opened) && opened) {
            while (!ExeFileIsReady(archive, record.highestId, record.stream))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            unsigned bytes = 0;
            const uint8_t* data = (const uint8_t*)ExeFileRead(archive, record.highestId, record.stream, &bytes);
            if (data) copy.assign(data, data + bytes);
            if (data) ExeFileBufferRelease(data);
            ExeFileClose(archive, record.highestId, record.stream, &opened);
        }
        entries[{record.highestId, record.stream}] = {record.lowestId, std::move(copy)};
    }
    ExeFileArchiveRelease(archive);
    return entries;
}

// The whole client on the sample world with three damages in its own archive (a glyph file cut short, the map's
// environment chunk damaged, an English string file missing) while vdpeer serves the good world: the start-up
// download asks the file servers for the missing file; the login screen comes up with the cut glyph range logged,
// and Play's map load logs the damaged chunk, after which the game view comes up.
// Closing the window ends the client with code 0 and no fatal report, and the archive then differs from the damaged
// one only in files the file server sent, each as it sent it. It runs in a network of its own, so vdpeer's portal
// takes the port "-portal" reaches without clashing with another run.
Failure RunDamaged(const std::string& display) {
    if (!OwnNetworkEnter()) return {2, "no network of its own"};
    const std::vector<std::string> options = SamplePeerOptions();
    if (options.size() != 2) return {3, "vdpeer.args holds no account and world"};
    const SampleAccount account = AccountFromOption(options[0]);

    CTempDir home;
    ClientRunInstall(home, VANDREL_SAMPLE);
    SampleDamages damages;
    {
        // The world as a client that fetched all of it holds it, damaged.
        SampleWorld& world = SampleWorldGet();
        if (world.m_files.empty()) return {4, "the sample world did not come down"};
        const std::u16string fetched = world.Archive();
        std::filesystem::copy_file(std::string(fetched.begin(), fetched.end()), home.File("Vd.dat"));
        unsigned error = 0;
        HArchive archive = FileOpenArchiveFile(home.FileW("Vd.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
        if (!archive) return {4, "the copy does not open"};
        FileSetDefaultArchive(archive);
        PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        const bool damaged = SampleDamageArchive(&damages);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(archive);
        if (!damaged) return {4, "the damages could not be made"};
    }
    const std::string peerLog = home.File("vdpeer.log");
    CPeerProcess peer(VDPEER, {SAMPLE_ARCHIVE, "0", PORTAL_PORT, options[0], options[1], "-log=" + peerLog});
    if (!peer.Port()) return {5, "vdpeer did not start"};
    ClientRunSaveServerPort(home, peer.Port());
    const ArchiveEntries damaged = ReadArchiveEntries(home.File("Vd.dat"));

    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {6, "no display"};
    pid_t client = ClientRunStart(home, display);
    if (!client) return {7, "the client did not start"};
    CClientReaper reaper{client};
    auto peerSaid = [&](const std::string& line) {
        std::ifstream file(peerLog);
        for (std::string said; std::getline(file, said);)
            if (said == line) return true;
        return false;
    };
    ::Window window = 0;
    TestPicture picture;
    auto await = [&](const char* step, auto until) -> Failure {
        auto deadline = std::chrono::steady_clock::now() + (window ? STEP_TIME : START_TIME);
        for (;;) {
            if (!window && (window = X11FindTitled(x, TITLE))) XSetInputFocus(x, window, RevertToParent, CurrentTime);
            XWindowAttributes attributes = {};
            if (window && XGetWindowAttributes(x, window, &attributes)) {
                picture = PictureFromScreen(x, window, attributes.width, attributes.height);
                if (until()) return {0, ""};
            }
            if (ClientRunEnded(client) >= 0 && (reaper.ended = true))
                return {8, std::string("the client ended: ") + step + "\n" + ClientRunLog(home)};
            if (std::chrono::steady_clock::now() > deadline) {
                PictureWriteBmp(picture, "SampleDamageX11Failed.bmp");
                return {9, std::string("timed out: ") + step + "\n" + ClientRunLog(home)};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };

    if (Failure f = await("the login screen", [&] { return Count(picture, DIALOG_COLOR) >= 50000; }); f.code) return f;
    for (char c : account.name)
        X11SendKey(x, window, (KeySym)(unsigned char)c, c == '@' ? ShiftMask : 0);
    X11SendClick(x, window, 512, 376);
    for (char c : account.password)
        X11SendKey(x, window, (KeySym)(unsigned char)c);
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("character selection",
                          [&] { return !Count(picture, DIALOG_COLOR) && Count(picture, CARD_COLOR) >= 2000; });
        f.code)
        return f;
    X11SendKey(x, window, XK_Return);
    if (Failure f = await("the entry", [&] { return peerSaid("enter " + account.character); }); f.code) return f;
    // The map's load meets the damaged chunk while the loading screen shows, and the game view follows.
    auto logged = [&](const char* line) { return ClientRunLog(home).find(line) != std::string::npos; };
    if (Failure f = await("the map's load", [&] { return logged("corrupt chunk 'Environment"); }); f.code) return f;
    if (Failure f = await("the game view", [&] { return Count(picture, LOADING_COLOR) < 1000; }); f.code) return f;

    // The cut glyphs logged when the interface loaded its fonts. The missing file's fetch shows in the archive below:
    // on a busy machine the start-up download may land it between two of its progress lines.
    if (!logged("Font range 0x21 - 0x7f")) return {10, "no line \"Font range 0x21 - 0x7f\"\n" + ClientRunLog(home)};

    X11SendClose(x, window);
    XCloseDisplay(x);
    int code = -1;
    auto deadline = std::chrono::steady_clock::now() + END_TIME;
    while ((code = ClientRunEnded(client)) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (code < 0) return {11, "closing the window did not end the client\n" + ClientRunLog(home)};
    reaper.ended = true;
    if (code) return {12, "exit code " + std::to_string(code) + "\n" + ClientRunLog(home)};
    if (ClientRunLog(home).find("\nFatal:") != std::string::npos) return {13, "a fatal report\n" + ClientRunLog(home)};

    // Content the client changed is the file server's copy of that file. Below lie the client's own settings, and
    // the other streams hold what the client expands from a file's content (a map that fails to load is expanded
    // again).
    const ArchiveEntries after = ReadArchiveEntries(home.File("Vd.dat"));
    const ArchiveEntries served = ReadArchiveEntries(SAMPLE_ARCHIVE);
    std::set<uint32_t> sent;
    for (const auto& [key, entry] : after) {
        auto was = damaged.find(key), copy = served.find(key);
        if (!key.second && (was == damaged.end() || was->second != entry) && copy != served.end() &&
            copy->second.second == entry.second)
            sent.insert(key.first);
    }
    if (!sent.count(damages.strings)) return {14, "the missing string file did not come from the file server"};
    std::string changed;
    ArchiveEntries all = damaged;
    all.insert(after.begin(), after.end());
    for (const auto& [key, entry] : all) {
        auto was = damaged.find(key), now = after.find(key);
        bool same = was != damaged.end() && now != after.end() && was->second == now->second;
        if (key.first >= SAMPLE_FIRST_CONTENT_ID && !key.second && !same && !sent.count(key.first))
            changed += " " + std::to_string(key.first) + ":" + std::to_string(key.second);
    }
    if (!changed.empty()) return {15, "the client changed files the file server did not send:" + changed};
    return {0, ""};
}

// The processes of a group still in the process table, as " <pid> <name>".
std::string GroupMembers(pid_t group) {
    std::string members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat) || stat.rfind(')') == std::string::npos) continue;
        // "pid (name) state parent group ...": the name may hold spaces and brackets.
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        std::string state;
        long parent = 0, itsGroup = 0;
        if (rest >> state >> parent >> itsGroup && itsGroup == group) {
            size_t open = stat.find('(');
            members += " " + stat.substr(0, open - 1) + " " + stat.substr(open + 1, stat.rfind(')') - open - 1);
        }
    }
    return members;
}

// The run script as a user starts it from a terminal, in a process group of its own on the display, in a network of
// its own (its ports are fixed): once vdpeer serves and the client's window is up, Ctrl+C (SIGINT to the group, as
// the terminal sends it) ends the script with status 130, and the client and vdpeer with it, leaving no process.
Failure RunScriptInterrupted(const std::string& display) {
    if (!OwnNetworkEnter()) return {2, "no network of its own"};
    // Whatever the group leaves behind comes to this process, so that nothing escapes the count.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1)) return {2, "no subreaper"};
    CTempDir home;
    int out[2];
    if (pipe2(out, O_CLOEXEC)) return {3, "no pipe"};
    std::vector<std::string> env = ClientRunEnvironment(home, display);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string sample = std::filesystem::path(SAMPLE_ARCHIVE).parent_path().string();
    const std::string run = home.File("run");
    const char* argv[] = {"/bin/bash", SAMPLE_RUN_SCRIPT, VANDREL_SAMPLE, VDPEER, sample.c_str(), run.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    pid_t script = 0;
    int failed = posix_spawn(&script, argv[0], &actions, &attributes, (char* const*)argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed) {
        close(out[0]);
        return {3, "the script did not start"};
    }
    // Every way out ends the group and collects it.
    struct Reaper {
        pid_t group;
        int out;
        ~Reaper() {
            close(out);
            kill(-group, SIGKILL);
            while (waitpid(-1, nullptr, 0) > 0) {
            }
        }
    } reaper{script, out[0]};

    // vdpeer serves: the script says so.
    std::string said;
    pollfd wait = {out[0], POLLIN, 0};
    char ch;
    while (said.find("Sample world served") == std::string::npos && poll(&wait, 1, 30000) > 0 &&
           read(out[0], &ch, 1) == 1)
        said += ch;
    if (said.find("Sample world served") == std::string::npos) return {4, "vdpeer did not start: " + said};
    // The client's window is up.
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {5, "no display"};
    auto deadline = std::chrono::steady_clock::now() + START_TIME;
    while (!X11FindTitled(x, TITLE) && waitpid(script, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool shown = X11FindTitled(x, TITLE);
    XCloseDisplay(x);
    if (!shown) return {6, "no window of the client; the group:" + GroupMembers(script)};
    const std::string members = GroupMembers(script);
    if (members.find(" vdpeer") == std::string::npos || members.find(" vandrel") == std::string::npos)
        return {7, "the group lacks the client or vdpeer:" + members};

    kill(-script, SIGINT);
    int status = -1, scriptStatus = -1;
    deadline = std::chrono::steady_clock::now() + END_TIME;
    for (pid_t ended; (ended = waitpid(-1, &status, WNOHANG)) >= 0;) {
        if (ended == script) scriptStatus = status;
        if (!ended && std::chrono::steady_clock::now() > deadline)
            return {8, "Ctrl+C left processes running:" + GroupMembers(script)};
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!WIFEXITED(scriptStatus) || WEXITSTATUS(scriptStatus) != 130)
        return {9, "the script ended with status " + std::to_string(scriptStatus)};
    return {0, ""};
}

} // namespace

TEST(SampleWindowX11, LogInSelectAndPlay) {
    PlayInXvfbChild("VANDREL_TEST_XVFB_SAMPLE", 900, RunSample);
}

TEST(SampleDamageX11, EachDamageIsLoggedAndOnlyServedFilesAreWritten) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_DAMAGE", 900, RunDamaged);
}

TEST(SampleRunScriptX11, CtrlCEndsTheClientAndThePeer) {
    if (!OwnNetworkAvailable()) GTEST_SKIP() << "no network namespace can be made here";
    PlayInXvfbChild("VANDREL_TEST_XVFB_RUN_SCRIPT", 600, RunScriptInterrupted);
}

} // namespace sample_window_x11_test
