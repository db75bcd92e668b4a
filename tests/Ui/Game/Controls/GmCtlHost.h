// The controls that read game state under test: the skinned controls' host whose property context holds the item
// and mission state, with the shell's answers (district counts, preference values, the composite geometry) from
// the test, which also keeps the district counts and the item tooltips asked for, and archive files written by id.
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharHandOvers.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiSkinHost.h"
#include "Ui/Game/Controls/GmCtlShellDouble.h"

namespace GmCtlTest {

using namespace UiSkinTest;

// Contexts made later get the module's state: registered before the host makes its context.
struct GameContexts {
    GameContexts() {
        ItemCliRegisterContext();
        MissionCliRegisterContext();
    }
};

struct Shell {
    std::map<std::pair<unsigned, int>, unsigned> status;
    std::map<std::vector<int>, unsigned> counts;
    std::vector<std::pair<unsigned, int>> queries; // district counts asked for
    std::map<unsigned, uint32_t> prefs;
    std::map<uint32_t, uint32_t> geometry; // composite id -> geometry file
    std::vector<uint32_t> geometryAsked;
    // The item tooltips asked of the in-game view: {image, flags, item, kind, bag slot}.
    std::vector<std::vector<int64_t>> itemTips;
};

// The shell's answers from the test's Shell.
class ShellDouble : public CGmCtlShellDouble {
public:
    explicit ShellDouble(Shell* shell) : m_shell(*shell) {}
    unsigned GetDistrictCountsStatus(unsigned mission, int territory) override {
        auto it = m_shell.status.find({mission, territory});
        return it == m_shell.status.end() ? 0u : it->second;
    }
    unsigned GetDistrictCounts(unsigned mission, int territory, int language) override {
        auto it = m_shell.counts.find({(int)mission, territory, language});
        return it == m_shell.counts.end() ? 0u : it->second;
    }
    void QueryDistrictCounts(unsigned mission, int territory) override {
        m_shell.queries.push_back({mission, territory});
    }
    uint32_t GetPrefValue(unsigned pref) override { return m_shell.prefs.count(pref) ? m_shell.prefs[pref] : 0u; }
    uint32_t GetItemGeometry(uint32_t compositeId) override {
        m_shell.geometryAsked.push_back(compositeId);
        return m_shell.geometry.count(compositeId) ? m_shell.geometry[compositeId] : 0u;
    }
    void ItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot) override {
        m_shell.itemTips.push_back({image, flags, itemId, kind, bagSlot});
    }

private:
    Shell& m_shell;
};

class GmCtlHost : private GameContexts, public UiSkinHost {
protected:
    GmCtlHost() {
        s_shell = &m_shell;
        GmCtlShellSet(&m_shellDouble);
    }
    ~GmCtlHost() override {
        GmCtlShellLendNeutral();
        s_shell = nullptr;
    }

    // A file of the archive, as a download lands it.
    static void WriteFile(uint32_t fileId) {
        HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        const uint8_t byte = 0;
        FileWrite(file, &byte, 1);
        HandleClose(file);
    }
    // The answer of a control message sent to the frame's top class.
    template <class T> T Ask(FrameId frame, unsigned msgId, void* data = nullptr, T preset = T{}) {
        Inside([&] { FrameSendMsg(frame, msgId, data, &preset); });
        return preset;
    }
    void Send(FrameId frame, unsigned msgId, const void* data) {
        Inside([&] { FrameSendMsg(frame, msgId, (void*)data, nullptr); });
    }

    Shell m_shell;
    ShellDouble m_shellDouble{&m_shell};
    static inline Shell* s_shell;
};

} // namespace GmCtlTest
