// The vendor pages' texts for pictures under Xvfb: string files of the given texts, which the event context reads
// (Use, after StartFrames) and the picture waits for (Picture). Without them every coded text draws nothing.
#pragma once
#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Support/StringFile.h"
#include "Ui/Game/WindowProbeX11.h"

namespace VnTextsX11 {

constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496

inline CStringFiles* s_strings;
inline std::vector<TextStringId> s_fileTexts; // one text of each file in use
inline std::atomic<unsigned> s_filesRead;

using Texts = std::vector<std::pair<TextStringId, std::u16string>>;

// Writes the files; they live as long as *files.
inline void Write(CStringFiles* files, const Texts& texts) {
    std::set<unsigned> seen;
    for (const auto& [id, text] : texts) {
        files->Set(id, text);
        if (seen.insert(id / STRINGS_PER_FILE).second) s_fileTexts.push_back(id);
    }
    files->WriteAll();
    s_strings = files;
}

// On the event context: the language's files, a text of each asked for at once.
inline void Use() {
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    for (TextStringId id : s_fileTexts)
        TextDecode(
            TextEncodeId(id), [](void*, const char16_t*) { ++s_filesRead; }, nullptr);
}

// Once every file was read, a settled picture from a black window (earlier layouts leave pixels in the back buffer).
inline WindowProbeX11::Picture Picture() {
    WindowProbeX11::StepUntil([] { return s_filesRead == s_fileTexts.size(); });
    WindowProbeX11::Agreed(WindowProbeX11::Steady(), 10);
    return WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
}

} // namespace VnTextsX11
