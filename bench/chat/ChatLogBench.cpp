#include <benchmark/benchmark.h>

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
// Units: lines. The binary is the chat's own: its string files (the texts a line is made of) would change what the ui
// binary's benchmarks decode.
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
    float LayoutAlone() {
        CtlTextMlState base = CtlTextMlBaseState();
        const float lineHeight = FrameGetTextHeight(log);
        float lines = 0;
        for (const std::u16string& text : laidOut) {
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
    std::vector<std::u16string> said, laidOut, paths;
    std::vector<std::string> pangoLines;
    CMarkupPango* pango = nullptr; // lives as long as the process
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::log>();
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
}
