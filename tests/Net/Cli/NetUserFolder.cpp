// Every test of the network executable runs with a user folder of its own, whose "hosts" file names the
// authentication server, the twelve file servers and the lookup blocker, and with the installation's registry
// folder named (the network client's start reads the territory there) under a configuration folder of its own,
// and a documents folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/OsApp.h"
#include "Support/TempDir.h"

namespace {

class CNetUserFolder : public testing::Environment {
public:
    void SetUp() override {
        OsSetUserFolder(m_dir.PathW());
        setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", m_dir.File("Documents").c_str(), 1); // chat logs and screenshots
        SetInstallTexts();
        std::ofstream hosts(m_dir.File("hosts"));
        hosts << "# test servers\n"
                 "::1 Auth1.vandrel.example\n"
                 "127.0.0.1 auth1.VANDREL.example other # any case\n"
                 "127.0.0.1 blocker\n";
        for (int i = 1; i <= 12; ++i)
            hosts << "127.0.0.1 File" << i << ".vandrel.example\n";
    }

private:
    CTempDir m_dir;
};
[[maybe_unused]] testing::Environment* const s_userFolder = testing::AddGlobalTestEnvironment(new CNetUserFolder);

} // namespace
