#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/StringFileWriter.h"
#include "Engine/Text/Text.h"
#include "Pref/Pref.h"
#include "Ui/Game/Chat/GmChat.h"
#include "markup/MarkupPeer.h"
#include "ui/UiRoot.h"

// chat-log/add: 2,000 chat lines of every channel, as the game state broadcasts a named speaker's line, into a chat
// log that already holds its 512 lines, each line followed by a frame's layout pass: the log decodes the line from
// its template, rewrites what the speaker wrote, reuses its oldest line frame and lays the list out again. No library
// keeps such a log: beside it the limit, the same lines' texts laid out once each with the mark-up layout alone
// (CtlTextMlMarkup measuring with FrameMeasureText) in the log's column. That per-line layout is itself a pair,
// chat-log/line-layout, beside Pango laying out each line in its own mark-up (the speaker's link as a coloured span,
// the words escaped) in a column as many pixels wide, both in DejaVu Sans at the same size (markup/MarkupPeer.h).
// chat-log/rotate-64, -512 and -1536: the log's own work at a length of its own: a view of a list that keeps its
// rows' sizes, as the log's, of as many lines of mark-up text, its first line moved to the end with the next text
// and the view kept at the newest line, each followed by a layout pass (the log itself stops at 512 lines, and a
// view scrolls 32,767 units at most: some 2,000 lines of one row each). The texts are the lines' first three words, so
// that each takes one row; beside the same texts laid out alone. Units: lines. The binary is the chat's own: its string
// files (the texts a line is made of) would change what the ui binary's benchmarks decode.
namespace {

const unsigned LINES = BenchSize(2000, 100);
constexpr unsigned LOG_LINES = 512, LOG_CODE = 1100;
constexpr float WIDTH = 300, HEIGHT = 200, COLUMN = 288; // the log's list leaves 12 units of padding on the left
constexpr unsigned STRINGS_PER_FILE = 1024, STRING_FILES = 2;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_LINE = 1643;
// Every channel the log shows (7, the errors', never reaches it).
constexpr unsigned CHANNELS[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};

std::string StringFilePath(unsigned file) {
    return "/tmp/vandrel_bench_chat_" + std::to_string(getpid()) + "_" + std::to_string(file) + ".dat";
}

// What players write: words of varying length, a sentence or two.
std::u16string Said(unsigned i) {
    static const char* const kWords[] = {"hello", "anyone", "for",   "the",  "mission", "need", "a",  "healer",
                                         "LFG",   "thanks", "ready", "wait", "north",   "gate", "ok", "brb"};
    std::u16string text;
    unsigned seed = i * 2654435761u + 1;
    for (unsigned words = 3 + i % 17; words; --words) {
        seed = seed * 1103515245u + 12345u;
        if (!text.empty()) text += u' ';
        for (const char* c = kWords[(seed >> 16) % std::size(kWords)]; *c; ++c)
            text += (char16_t)*c;
    }
    return text;
}

struct Scene {
    Scene() {
        UiBenchGameStage("chat-log/add");
        MarkupPeerFonts();
        WriteStrings();
        ChatSetPrefs(PrefLendChat());
        CtChatInit();
        CtChatLogSetReady();
        log = FrameCreate(0, 0, LOG_CODE, GmChatLogProc, 0, nullptr);
        FrameSetRect(log, {0, 0}, {WIDTH, HEIGHT});
        for (unsigned i = 0; i < LINES; ++i) {
            said.push_back(Said(i));
            const size_t three = said.back().find(u' ', said.back().find(u' ', said.back().find(u' ') + 1) + 1);
            shortLines.push_back(u"<a=1>Speaker</a>: " + said.back().substr(0, three));
            laidOut.push_back(u"<a=1>Speaker</a>: <quote=" + Number((unsigned)said.back().size()) + u">" + said.back());
            gchar* escaped = g_markup_escape_text(std::string(said.back().begin(), said.back().end()).c_str(), -1);
            pangoLines.push_back(std::string("<span foreground=\"#4FA0FF\">Speaker</span>: ") + escaped);
            g_free(escaped);
        }
        pango = new CMarkupPango(COLUMN / FrameGetPixelSize());
        for (unsigned i = 0; i < LOG_LINES; ++i)
            Say(i % LINES);
        FrameLayoutPass();
    }
    void WriteStrings() {
        const std::pair<TextStringId, std::u16string> kTexts[] = {
            {1, u""}, {TEXT_LITERAL, u"%str1%"}, {TEXT_LINE, u"<a=1>%str1%</a>: <quote>%str2%"}};
        for (unsigned file = 0; file < STRING_FILES; ++file) {
            StringRecord bytes;
            for (TextStringId id = file * STRINGS_PER_FILE; id < (file + 1) * STRINGS_PER_FILE; ++id) {
                std::u16string text;
                for (const auto& [given, words] : kTexts)
                    if (given == id) text = words;
                StringRecord record = StringRecordPlain(text);
                bytes.insert(bytes.end(), record.begin(), record.end());
            }
            const std::string path = StringFilePath(file);
            std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
            paths.emplace_back(path.begin(), path.end());
        }
        std::atexit([] {
            for (unsigned file = 0; file < STRING_FILES; ++file)
                std::remove(StringFilePath(file).c_str());
        });
        const char16_t* names[STRING_FILES];
        for (unsigned file = 0; file < STRING_FILES; ++file)
            names[file] = paths[file].c_str();
        TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
        TextSetLanguageFiles(0, STRING_FILES, names);
    }
    static std::u16string Number(unsigned n) {
        std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    }
    void Say(unsigned i) {
        const CharChatServerText msg = {CHANNELS[i % std::size(CHANNELS)],
                                        TextEncode(TEXT_LITERAL, 7u, said[i].c_str(), 0u), u"Speaker", nullptr};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_SERVER_TEXT, &msg, nullptr);
    }
    void Add() {
        for (unsigned i = 0; i < LINES; ++i) {
            Say(i);
            FrameLayoutPass();
        }
    }
    static unsigned Measure(void* context, const CtlTextMlSnippet& snippet) {
        unsigned chars = 0;
        FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CONTINUATION,
                                  snippet.bounds, &chars, nullptr, snippet.pen};
        unsigned style = snippet.state->textStyle < 0 ? FRAME_TEXT_STYLE_DEFAULT : (unsigned)snippet.state->textStyle;
        FrameMeasureText(*(const FrameId*)context, snippet.text, snippet.count, &snippet.area, 0, style,
                         snippet.state->fontFlags, &params);
        return chars;
    }
    // The lines all the texts take.
    float LayoutAlone() { return LayoutAlone(laidOut); }
    float LayoutAlone(const std::vector<std::u16string>& texts) {
        CtlTextMlState base = CtlTextMlBaseState();
        const float lineHeight = FrameGetTextHeight(log);
        float lines = 0;
        for (const std::u16string& text : texts) {
            MathRect bounds = {0, 0, 0, 0};
            CtlTextMlLayout layout = {&base,   lineHeight, {0, -1e9f, COLUMN, 0}, &bounds, text.c_str(), 0, nullptr,
                                      Measure, &log};
            CtlTextMlMarkup(layout);
            lines += std::round((2 - bounds.y0) / (lineHeight + 2));
        }
        return lines;
    }
    int LayoutPango() {
        int lines = 0;
        for (const std::string& text : pangoLines)
            lines += pango->Lines(text);
        return lines;
    }
    // The log shows the newest line's words, behind the speaker's name.
    void Check() {
        Add();
        FrameId list = CtlViewGetContent(FrameGetChild(log, 0)), item = 0;
        unsigned code = 0, count = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        FrameId newest = 0;
        for (; item; CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code), ++count)
            newest = item;
        TArray<char16_t> decoded;
        if (newest) CtlTextMlGetDecodedText(FrameGetChild(newest, 0), &decoded);
        const std::u16string shown = decoded.Count() ? decoded.Ptr() : u"";
        if (count != LOG_LINES || shown.find(u"Speaker") == std::u16string::npos ||
            shown.find(said[LINES - 1]) == std::u16string::npos) {
            std::fprintf(stderr, "chat-log/add: %u lines, the newest not showing its words\n", count);
            std::exit(1);
        }
    }
    // Both wrap the texts into about as many lines (not exactly: ours places glyphs as close as their ink allows,
    // Pango by the face's advances), Pango in the same face.
    void CheckLines() {
        const float ours = LayoutAlone();
        const int theirs = LayoutPango();
        const std::string family = pango->Family();
        if (std::fabs(ours - (float)theirs) > 0.1f * (float)theirs || family != "DejaVu Sans") {
            std::fprintf(stderr, "chat-log/line-layout: %g lines, Pango %d in %s\n", ours, theirs, family.c_str());
            std::exit(1);
        }
        BenchNote("chat-log/line-layout", "lines_ours_per_pango", ours / (float)theirs);
    }

    FrameId log = 0;
    std::vector<std::u16string> said, laidOut, shortLines, paths;
    std::vector<std::string> pangoLines;
    CMarkupPango* pango = nullptr; // lives as long as the process
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::log>();
}

constexpr unsigned ROTATIONS = 256, VIEW_STYLE = CTL_VIEW_STYLE_SCROLL_ON_RIGHT, TEXT_STYLE = 0x8200;

// A log line: its mark-up text fills it, and tells the list when its size changed.
unsigned RowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const FrameId text = FrameCreate(hdr->frameId, TEXT_STYLE, 0, CtlTextMlProc, 0, nullptr);
        const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0,
                                     0, 0, 0};
        FrameSetPlacement(text, &fill);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const Vec2 size = FrameGetPreferredSizeWithin(FrameGetChild(hdr->frameId, 0), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY:
        if (((const FrameMsgNotify*)data)->notifyId == FRAME_NOTIFY_RECT_CHANGED) FrameUpdateRect(hdr->frameId);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

struct Rotating {
    explicit Rotating(unsigned lines) : lines(lines) {
        Scene& scene = GetScene();
        const CtlViewFrame content = {CTL_FRAME_LIST_STYLE_KEEP_SIZES, CtlFrameListProc, 0};
        view = FrameCreate(0, VIEW_STYLE, 0, CtlViewProc, (uintptr_t)&content, nullptr);
        FrameSetRect(view, {0, 0}, {WIDTH, HEIGHT});
        list = CtlViewGetContent(view);
        for (unsigned i = 0; i < lines; ++i) {
            CtlFrameListAddItem(list, 0, i, RowProc, 0);
            Write(i, i % LINES);
        }
        FollowNewest();
        FrameLayoutPass();
        // Its frames go at exit before the scene's.
        static std::vector<FrameId> s_views;
        if (s_views.empty())
            std::atexit([] {
                for (FrameId made : s_views)
                    FrameDestroy(made);
            });
        s_views.push_back(view);
        (void)scene;
    }
    void Write(unsigned code, unsigned line) {
        const std::u16string& text = GetScene().shortLines[line];
        CtlTextMlSetCodedText(FrameGetChild(CtlFrameListGetItemFrameId(list, code), 0),
                              TextEncode(TEXT_LITERAL, 7u, text.c_str(), 0u));
    }
    void FollowNewest() {
        CtlViewScrollData scroll;
        CtlViewGetVertScroll(view, &scroll);
        CtlViewSetVertScrollPos(view, (unsigned)(scroll.max > 0 ? scroll.max : 0));
    }
    void Rotate() {
        for (unsigned i = 0; i < ROTATIONS; ++i) {
            FrameId first = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &first, &code);
            CtlFrameListMoveItem(list, code, CTL_FRAME_LIST_LAST, 0);
            Write(code, next++ % LINES);
            FollowNewest();
            FrameLayoutPass();
        }
    }
    // The newest line shows at the view's bottom, its text the last written.
    void Check(const char* kernel) {
        Rotate();
        FrameId last = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_LAST, 0, &last, &code);
        MathRect rect;
        CtlFrameListGetItemRect(list, code, &rect);
        const MathRect page = FrameGetClipRect(list);
        TArray<char16_t> decoded;
        CtlTextMlGetDecodedText(FrameGetChild(last, 0), &decoded);
        const std::u16string shown = decoded.Count() ? decoded.Ptr() : u"";
        const std::u16string& written = GetScene().shortLines[(next - 1) % LINES];
        if (std::fabs(rect.y0 - page.y0) > 1 ||
            shown.find(written.substr(written.find(u": ") + 2)) == std::u16string::npos) {
            std::fprintf(stderr, "%s: the newest line at %g, the view's bottom at %g\n", kernel, rect.y0, page.y0);
            std::exit(1);
        }
    }

    unsigned lines, next = 0;
    FrameId view = 0, list = 0;
};

void RegisterRotate(const char* kernel, unsigned lines) {
    Rotating** rotating = new Rotating*(nullptr); // lives as long as the process
    BenchLimit(
        kernel, "mark-up layout alone", ROTATIONS, "lines",
        [kernel, lines, rotating] {
            if (!*rotating) {
                *rotating = new Rotating(lines);
                (*rotating)->Check(kernel);
            }
            (*rotating)->Rotate();
        },
        [] {
            const std::vector<std::u16string>& lines = GetScene().shortLines;
            static const std::vector<std::u16string> texts(lines.begin(),
                                                           lines.begin() + std::min<size_t>(ROTATIONS, lines.size()));
            benchmark::DoNotOptimize(GetScene().LayoutAlone(texts));
        });
}

} // namespace

BENCH_REGISTER(ChatLog) {
    BenchLimit(
        "chat-log/add", "mark-up layout alone", LINES, "lines",
        [] {
            static bool checked = (GetScene().Check(), true);
            (void)checked;
            GetScene().Add();
        },
        [] { benchmark::DoNotOptimize(GetScene().LayoutAlone()); });
    BenchPair(
        "chat-log/line-layout", "pango", LINES, "lines",
        [] {
            static bool checked = (GetScene().CheckLines(), true);
            (void)checked;
            benchmark::DoNotOptimize(GetScene().LayoutAlone());
        },
        [] { benchmark::DoNotOptimize(GetScene().LayoutPango()); });
    RegisterRotate("chat-log/rotate-64", 64);
    RegisterRotate("chat-log/rotate-512", 512);
    RegisterRotate("chat-log/rotate-1536", BenchSize(1536, 600));
}
