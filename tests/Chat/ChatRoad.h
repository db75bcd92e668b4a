// The chat road on an event context that only the test's thread steps: the character client's contexts made with it,
// the authentication connection's events dispatched to the registered handlers as the network client posts them, the
// chat log's lines read back as coded-text trees, a fake clock and a temporary user folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Chat/ChatLocal.h"
#include "Comm/CommCli.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/CodedTree.h"
#include "GameState/GameStateHandOvers.h"
#include "Support/FakeClock.h"
#include "Support/TempDir.h"
#include "Support/UiMsgRecorder.h"

class CChatRoad {
public:
    CChatRoad() {
        // The user folder is this test's own: the process may name one documents folder for every test.
        Keep("HOME", m_dir.Path());
        Keep("XDG_DOCUMENTS_DIR", m_dir.File("Documents").c_str());
        CharCliRegister();
        m_context = IEvt::ContextCreateBoundForTest([](const EventHdr*, const void*) {}, CHAT_TEST_WORKER);
        EventScheduler(TimeGetMsReal(), CHAT_TEST_WORKER);
        Enter();
        recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<std::pair<unsigned, unsigned>>{});
        s_current = this;
        m_frame = FrameCreate(recorder->RootId(), 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_CHAT_LOG_TEXT);
    }
    ~CChatRoad() {
        s_current = nullptr;
        recorder.reset();
        CommCliClear();
        ChatFilterFree();
        PropContextSet(nullptr);
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), CHAT_TEST_WORKER) != 0xFFFFFFFF; ++i) {
        }
        IEvt::ResetForTest();
        for (const auto& [name, value] : m_kept)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    CChatRoad(const CChatRoad&) = delete;
    CChatRoad& operator=(const CChatRoad&) = delete;

    // An event of the network client, as EventPostMsg queues it: the header, then the record's bytes.
    void Post(unsigned kind, const void* record, unsigned bytes) {
        std::vector<uint8_t> payload(EVENT_MSG_HEADER_BYTES + bytes);
        uint32_t words[2] = {kind, bytes};
        memcpy(payload.data(), &words[0], 4);
        memcpy(payload.data() + 4 + sizeof(void*), &words[1], 4);
        if (bytes) memcpy(payload.data() + EVENT_MSG_HEADER_BYTES, record, bytes);
        EventDispatchPost(m_context, EVENT_MSG, (unsigned)payload.size(), payload.data(), false, false);
    }
    template <typename T> void Post(unsigned kind, const T& record) { Post(kind, &record, sizeof record); }

    // The context's clock and the process's move on together.
    static void Advance(unsigned ms) {
        FakeClock::Advance(ms);
        TimeContextAdvance(ms);
    }

    // The chat-log lines shown since the last call, as "channel:tree".
    std::vector<std::string> Shown() {
        std::vector<std::string> lines;
        lines.swap(m_shown);
        return lines;
    }
    std::u16string UserPath(const char16_t* name) {
        char16_t path[MAX_PATH];
        EXPECT_TRUE(ChatUserPath(name, path, MAX_PATH));
        return path;
    }

    FakeClock clock;
    // Other UI messages: Listen for them.
    std::unique_ptr<UiMsgRecorder> recorder;

private:
    static constexpr unsigned CHAT_TEST_WORKER = 0x10001; // steps the context; no executive worker does
    void Enter() { PropContextSet(IEvt::ContextFind(m_context)->property); }
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (s_current && hdr->msgId == UI_MSG_CHAT_LOG_TEXT) {
            const CharChatText* msg = (const CharChatText*)data;
            s_current->m_shown.push_back(std::to_string(msg->channel) + ":" + CodedTree(msg->text));
        }
        return 0;
    }

    static inline CChatRoad* s_current = nullptr;
    CTempDir m_dir;
    void Keep(const char* name, const char* value) {
        const char* old = getenv(name);
        m_kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value, 1);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> m_kept;
    EventContext* m_context;
    FrameId m_frame = 0;
    std::vector<std::string> m_shown;
};
