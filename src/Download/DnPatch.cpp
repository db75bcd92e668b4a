#include <atomic>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"

namespace {

std::atomic<DownloadPatchInstallForTest> s_install{OsPatchInstall};

} // namespace

void DnHeadlessPatch(bool image) {
    uint32_t programFileId = 0;
    FileCliGetManifestState(&programFileId);
    // The file client reported the program file downloaded: its absence is a broken invariant.
    HFile file = FileOpenId(programFileId, FILE_OPEN_READ, nullptr);
    if (!file) FATAL("file");
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    char16_t name[MAX_PATH];
    PathAddFilename(name, MAX_PATH, IInStrGetLocalizedGameName(), ProductGetAbbrev());
    char16_t target[MAX_PATH];
    PathSetExtension(target, MAX_PATH, name, u".exe");
    s_install.load()(data, bytes, target, image);
    FileUnlock(file, data);
    HandleClose(file);
}

#ifdef VANDREL_TEST_HOOKS
void DownloadSetPatchInstallForTest(DownloadPatchInstallForTest install) {
    s_install = install ? install : OsPatchInstall;
}
#endif
