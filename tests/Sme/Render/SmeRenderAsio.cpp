#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

#include "SmeMemory.h"
#include "SmeRenderAsio.h"

SmeRenderAsio::SmeRenderAsio() {
    AsioStandInReset();
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/sme_asio_XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    system = new (SME_MEM_ALLOC(sizeof(SmeSystem))) SmeSystem;
    EXPECT_EQ(system->Register(), SME_OK);
    EXPECT_EQ(system->SetOutput(SME_OUTPUT_ASIO), SME_OK);
}

SmeRenderAsio::~SmeRenderAsio() {
    if (system->initialised) {
        EXPECT_EQ(system->Close(), SME_OK);
    }
    // Pairs with the placement new in the constructor: the destructor runs by hand, then the
    // memory returns to the engine's heap.
    system->~SmeSystem();
    SME_MEM_FREE(system);
    EXPECT_EQ(AsioStandInGet().liveDrivers, 0) << "drivers left";
    EXPECT_EQ(AsioStandInGet().comInits, 0);
    AsioStandInReset();
    std::filesystem::remove_all(m_folder);
}

void SmeRenderAsio::Register(const std::string& key, const std::string& description, const AsioScriptedDriver& settings,
                             bool serverOnDisk) {
    char clsid[40];
    // The driver index fills the first and last groups, so ids stay distinct: index 1 gives
    // 5A510001 and 000000000001. The text takes 38 characters plus the terminator.
    std::snprintf(clsid, sizeof(clsid), "{%08X-0000-4000-8000-%012X}", 0x5A510000 + m_drivers, m_drivers);
    ++m_drivers;
    const std::string server = m_folder + "/" + key + ".so";
    if (serverOnDisk) std::ofstream(server) << "driver";
    AsioStandInRegisterDriver(key, clsid, description, server);
    AsioGuid guid = {};
    EXPECT_TRUE(AsioGuidFromString(clsid, &guid));
    auto previous = AsioStandInGet().create;
    AsioScriptedDriver copy = settings;
    copy.refs = 1;
    // Captures by value, since the locals are gone when the hook runs. With A and then B
    // registered, a request for A fails B's comparison and passes to A's hook.
    AsioStandInGet().create = [previous, guid, copy](const AsioGuid& wanted) -> AsioDriver* {
        if (!AsioGuidEqual(wanted, guid)) return previous ? previous(wanted) : nullptr;
        return new AsioScriptedDriver(copy);
    };
}

AsioScriptedDriver* SmeRenderAsio::Driver() {
    const std::vector<AsioScriptedDriver*>& live = AsioStandInGet().scripted;
    return live.empty() ? nullptr : live.back();
}
