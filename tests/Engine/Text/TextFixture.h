// Each test runs on a property context of its own, so its text state starts empty and goes with it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextLocal.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"

using Words = std::vector<CodedString>;

inline Words WordsOf(const CodedString* codedString) {
    Words words;
    do
        words.push_back(*codedString);
    while (*codedString++);
    return words;
}

// The decoded texts, in the order they arrived.
struct DecodeResults {
    std::vector<std::u16string> texts;
    static void Proc(void* param, const char16_t* text) { ((DecodeResults*)param)->texts.push_back(text); }
};

class TextTest : public testing::Test {
protected:
    TextTest() : m_context(PropContextCreate(0)) {
        PropContextSet(m_context);
        s_downloads.clear();
    }
    ~TextTest() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // The files of the language; the download function counts its calls by file id.
    void UseFiles(const CStringFiles& files, unsigned stringsPerFile, unsigned language = 0) {
        if (!m_downloadSet) TextSetDownloadFunc(CountDownload, stringsPerFile);
        m_downloadSet = true;
        TextSetLanguageFiles(language, files.FileCount(), files.Names());
    }

    // Updates the cache without moving its clock until the condition holds (files are read in the background).
    template <typename Cond> static bool Pump(Cond cond) {
        return WaitUntil([&] {
            TextCacheUpdate(0);
            return cond();
        });
    }

    std::u16string DecodeNow(const CodedString* codedString) {
        DecodeResults results;
        TextDecode(codedString, DecodeResults::Proc, &results);
        EXPECT_TRUE(Pump([&] { return !results.texts.empty(); }));
        TextDecodeCancel(DecodeResults::Proc, &results);
        return results.texts.empty() ? u"(pending)" : results.texts[0];
    }

    static void CountDownload(uint32_t fileId) { ++s_downloads[fileId]; }
    static inline std::map<uint32_t, unsigned> s_downloads;

    PropContext* m_context;
    bool m_downloadSet = false;
};
