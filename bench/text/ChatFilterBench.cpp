#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "Chat/ChatLocal.h"

namespace {

constexpr unsigned TEXT_CHARS = 120;
constexpr unsigned ENTRIES = 2500;

struct Input {
    std::u16string text;
    std::vector<std::u16string> words;
};

// A chat line of lower-case words and 2,500 words of 5 to 9 letters, none of them in the line: the common case,
// where every entry is searched to the end.
const Input& MakeInput() {
    static Input input = [] {
        Input in;
        std::mt19937 random(99);
        while (in.text.size() < TEXT_CHARS) {
            for (unsigned n = 2 + random() % 6; n--;)
                in.text += (char16_t)(u'a' + random() % 26);
            in.text += u' ';
        }
        in.text.resize(TEXT_CHARS);
        while (in.words.size() < ENTRIES) {
            std::u16string word;
            for (unsigned n = 5 + random() % 5; n--;)
                word += (char16_t)(u'A' + random() % 26);
            std::u16string lower = word;
            for (char16_t& ch : lower)
                ch = (char16_t)(ch - u'A' + u'a');
            if (in.text.find(lower) == std::u16string::npos) in.words.push_back(word);
        }
        return in;
    }();
    return input;
}

bool SameIgnoringCase(char16_t a, char16_t b) {
    auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + 32) : ch; };
    return lower(a) == lower(b);
}

// The player's lists as the loader leaves them: every word a match-anywhere censor entry.
void LoadLists(const Input& in) {
    ChatFilterState* f = ChatFilterGet();
    f->user.censor.SetCount(0);
    for (const std::u16string& word : in.words) {
        f->user.censor.Add(u'a');
        for (char16_t ch : word)
            f->user.censor.Add(ch);
        f->user.censor.Add(0);
    }
    f->user.censor.Add(0);
    f->user.suppress.SetCount(0);
    f->user.suppress.Add(0);
    f->userLoaded = true;
    f->userFileBytes = ~0ull; // no file on disk replaces them
}

// The lists live in the filter's state, which static initialisation may not have made yet: set up on first use.
int64_t SetUp() {
    const Input& in = MakeInput();
    LoadLists(in);
    std::u16string line = in.text;
    ChatFilterText(line.data(), 0);
    unsigned found = 0;
    for (const std::u16string& word : in.words)
        found +=
            std::search(in.text.begin(), in.text.end(), word.begin(), word.end(), SameIgnoringCase) != in.text.end();
    if (line != in.text || found) {
        std::fprintf(stderr, "chat filter: results differ\n");
        std::exit(1);
    }
    return 1;
}

} // namespace

BENCH_REGISTER(ChatFilter) {
    static std::u16string line;
    const Input& in = MakeInput();
    BenchLimit(
        "chat_filter", "search", SetUp, "texts",
        [&] {
            line = in.text;
            ChatFilterText(line.data(), 0);
            benchmark::DoNotOptimize(line.data());
        },
        [&] {
            line = in.text;
            unsigned hits = 0;
            for (const std::u16string& word : in.words)
                hits += std::search(line.begin(), line.end(), word.begin(), word.end(), SameIgnoringCase) != line.end();
            benchmark::DoNotOptimize(hits);
        });
}
