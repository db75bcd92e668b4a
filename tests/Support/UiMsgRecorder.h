// Records the UI messages that state modules broadcast: a frame registered for the given codes copies each
// payload (a run of 32-bit words) during the broadcast, since a payload is valid only while it lasts. A code of 0
// words carries its value as the payload itself, which is recorded as one word. The frame lies under a root of its
// own, or under the given parent where the frame system runs (the UI harness).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "Support/FrameRoot.h"

class UiMsgRecorder {
public:
    struct Record {
        unsigned code;
        std::vector<uint32_t> words;
        bool operator==(const Record& other) const { return code == other.code && words == other.words; }
    };

    // Each code with the number of payload words it carries.
    UiMsgRecorder(std::initializer_list<std::pair<unsigned, unsigned>> codes)
        : UiMsgRecorder(0, codes, std::make_unique<CFrameRoot>()) {}
    UiMsgRecorder(FrameId parent, std::initializer_list<std::pair<unsigned, unsigned>> codes)
        : UiMsgRecorder(parent, codes, nullptr) {}
    ~UiMsgRecorder() {
        s_current = nullptr;
        if (!m_root) FrameDestroy(m_frame);
    }
    void Listen(unsigned code, unsigned words) {
        m_words[code] = words;
        FrameRegisterMsg(m_frame, code);
    }
    std::vector<Record> Of(unsigned code) const {
        std::vector<Record> found;
        for (const Record& record : records)
            if (record.code == code) found.push_back(record);
        return found;
    }
    // For a test's own frames beside the recorder's.
    FrameId RootId() const { return m_root ? m_root->Id() : m_parent; }
    UiMsgRecorder(const UiMsgRecorder&) = delete;
    UiMsgRecorder& operator=(const UiMsgRecorder&) = delete;

    std::vector<Record> records;

private:
    UiMsgRecorder(FrameId parent, std::initializer_list<std::pair<unsigned, unsigned>> codes,
                  std::unique_ptr<CFrameRoot> root)
        : m_root(std::move(root)), m_parent(parent) {
        s_current = this;
        m_frame = FrameCreate(RootId(), 0, 0, Proc, 0, nullptr);
        for (const auto& [code, words] : codes) {
            m_words[code] = words;
            FrameRegisterMsg(m_frame, code);
        }
    }
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        UiMsgRecorder* recorder = s_current;
        if (!recorder || !recorder->m_words.count(hdr->msgId)) return 0;
        const uint32_t* words = (const uint32_t*)data;
        unsigned count = recorder->m_words[hdr->msgId];
        if (!count)
            recorder->records.push_back({hdr->msgId, {(uint32_t)(uintptr_t)data}});
        else
            recorder->records.push_back({hdr->msgId, std::vector<uint32_t>(words, words + count)});
        return 0;
    }

    static inline UiMsgRecorder* s_current = nullptr;
    std::unique_ptr<CFrameRoot> m_root;
    FrameId m_parent;
    FrameId m_frame;
    std::map<unsigned, unsigned> m_words;
};
