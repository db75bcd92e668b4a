#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AgentView/AgentView.h"
#include "AgentView/AgentViewLocal.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

using namespace IAgentView;

namespace AvUtilTest {

TEST(AvUtil, AngleWrapTakesOneStep) {
    struct Case {
        float in, out;
    };
    const float pi2 = 2 * 3.1415927f;
    const Case cases[] = {{3.5f, 3.5f - pi2}, {7.0f, 7.0f - pi2}, {-3.5f, -3.5f + pi2}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        float angle = c.in;
        AvAngleWrap(&angle);
        EXPECT_FLOAT_EQ(angle, c.out) << c.in;
    }
}

// The saved log holds the views' own recent lines, oldest first, and only a written file is reported as saved.
TEST(AvUtil, SaveLogWritesTheViewsRecentLines) {
    CTempDir folder;
    CLogCapture log;
    AvLogf(LOG_TYPE_ERROR, "first view line %u", 1u);
    LogMsg(LOG_TYPE_ERROR, u"a line of another module");
    for (unsigned i = 0; i < 70; ++i)
        AvLogf(LOG_TYPE_ERROR, "filler %u", i);
    AvLogf(LOG_TYPE_ERROR, "last view line");
    log.Lines();
    AvSaveLog(folder.FileW("AvError.log").c_str());
    // Loose files are written in the background: the content arrives whole, a little later.
    std::string saved;
    EXPECT_TRUE(WaitUntil([&] {
        std::stringstream text;
        text << std::ifstream(folder.File("AvError.log")).rdbuf();
        saved = text.str();
        return !saved.empty();
    }));
    EXPECT_EQ(saved.find("another module"), std::string::npos);
    EXPECT_EQ(saved.find("first view line"), std::string::npos); // pushed out by newer lines
    EXPECT_NE(saved.find("filler 69\nlast view line\n"), std::string::npos);
    EXPECT_LT(saved.find("filler 68"), saved.find("filler 69"));
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:AgentView log saved to disk"});

    AvSaveLog(folder.FileW("missing/AvError.log").c_str());
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"cannot write"), std::u16string::npos);
}

} // namespace AvUtilTest
