// The chat filter over a line against 2,500 censored words, beside RE2::Set: the same words as one set of
// case-insensitive literal patterns, matched against the line in UTF-8 (the conversion is the peer's).
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <re2/set.h>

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

std::string Utf8(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t ch : text)
        bytes += (char)ch; // the lines and words are ASCII
    return bytes;
}

RE2::Set& TheSet() {
    static RE2::Set* set = [] {
        RE2::Options options;
        options.set_case_sensitive(false);
        options.set_literal(true);
        auto* made = new RE2::Set(options, RE2::UNANCHORED);
        for (const std::u16string& word : MakeInput().words)
            made->Add(Utf8(word), nullptr);
        if (!made->Compile()) {
            std::fprintf(stderr, "chat filter: RE2 refused the set\n");
            std::exit(1);
        }
        return made;
    }();
    return *set;
}

bool SetMatches(const std::u16string& text) {
    std::vector<int> hits;
    return TheSet().Match(Utf8(text), &hits);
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
    f->user.suppress.SetCount(0);
    ChatFilterEndLists(&f->user);
    f->userLoaded = true;
    f->userFileBytes = ~0ull; // no file on disk replaces them
}

// The lists live in the filter's state, which static initialisation may not have made yet: set up on first use.
int64_t SetUp() {
    const Input& in = MakeInput();
    LoadLists(in);
    std::u16string line = in.text;
    ChatFilterText(line.data(), 0);
    // And a line that holds one of the words: both sides find it.
    std::u16string hit = in.text.substr(0, 40) + in.words[1234] + in.text.substr(40);
    std::u16string censored = hit;
    ChatFilterText(censored.data(), 0);
    if (line != in.text || SetMatches(in.text) || censored == hit || !SetMatches(hit)) {
        std::fprintf(stderr, "chat filter: results differ\n");
        std::exit(1);
    }
    return 1;
}

} // namespace

BENCH_REGISTER(ChatFilter) {
    static std::u16string line;
    const Input& in = MakeInput();
    BenchPair(
        "chat_filter", "re2_set", SetUp, "texts",
        [&] {
            line = in.text;
            ChatFilterText(line.data(), 0);
            benchmark::DoNotOptimize(line.data());
        },
        [&] {
            line = in.text;
            benchmark::DoNotOptimize(SetMatches(line));
        });
}
