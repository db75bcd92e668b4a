/*
 * Puts the test add-on in place for one test and takes it away again. The constructor saves the
 * environment, moves the registry stores into a temporary folder, names the add-on's folder there
 * and opens the library for its controls. The destructor undoes this, so the object must outlive
 * all use of the add-on's controls.
 */
#include "Engine/Sound/AddOn/SndTestAddOn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsReg.h"
#include "Platform/Registry/Reg.h"

namespace {

// The leading '=' tells a variable set to nothing ("=") from one that is not set ("").
std::string Keep(const char* name) {
    const char* set = getenv(name);
    return set ? std::string(1, '=') + set : "";
}

void Restore(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str() + 1, 1);
}

} // namespace

CSndTestAddOn::CSndTestAddOn(bool install) : m_home(Keep("HOME")), m_config(Keep("XDG_CONFIG_HOME")) {
    std::filesystem::create_directories(m_dir.File("machine"));
    std::filesystem::create_directories(m_dir.File("home"));
    setenv("HOME", m_dir.File("home").c_str(), 1);
    // Left set, it would take precedence over HOME as the place for configuration.
    unsetenv("XDG_CONFIG_HOME");
    RegSetMachineFolderForTest(m_dir.FileW("machine/").c_str());
    // Must follow the change of HOME, or the path would go into the user's own registry store.
    if (install) SetMusicPath(Folder());
    std::string path = std::string(SND_TEST_ADD_ON_DIR) + "/ds_Vandrel.so";
    m_library = OsLibraryLoad(path.c_str(), 0);
    if (!m_library) {
        ADD_FAILURE() << "no test add-on at " << path;
        abort(); // every later step would need it
    }
    m_setScript = (SndTestAddOnSetScriptProc)OsLibraryGetProc(m_library, "SndTestAddOnSetScript");
    m_callCount = (SndTestAddOnCallCountProc)OsLibraryGetProc(m_library, "SndTestAddOnCallCount");
    m_call = (SndTestAddOnCallProc)OsLibraryGetProc(m_library, "SndTestAddOnCall");
    // The library's state is global to the process, so a script or calls from an earlier load are
    // cleared here.
    SetScript({});
}

CSndTestAddOn::~CSndTestAddOn() {
    OsLibraryFree(m_library);
    RegSetMachineFolderForTest(nullptr);
    Restore("HOME", m_home);
    Restore("XDG_CONFIG_HOME", m_config);
}

// Widens char by char, which suits an ASCII path.
std::u16string CSndTestAddOn::Folder() {
    std::string folder = SND_TEST_ADD_ON_DIR;
    return std::u16string(folder.begin(), folder.end());
}

void CSndTestAddOn::SetMusicPath(const std::u16string& folder) {
    HOsRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, u"Software\\Dedezide", OS_REG_ACCESS_ALL);
    OsRegWriteString(key, u"MusicPath", folder.c_str());
    OsRegClose(key);
}

void CSndTestAddOn::SetScript(const SndTestAddOnScript& script) {
    m_setScript(&script);
}

std::vector<std::string> CSndTestAddOn::Calls() const {
    std::vector<std::string> calls;
    char line[128];
    // The count is taken once, so calls recorded during the loop are left out.
    for (unsigned i = 0, count = m_callCount(); i < count; ++i) {
        m_call(i, line, sizeof line);
        calls.push_back(line);
    }
    return calls;
}
