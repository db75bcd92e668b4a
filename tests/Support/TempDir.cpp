/*
 * Makes a uniquely named folder, keeps its path in a narrow and a wide form, and on destruction
 * walks the tree twice: once to restore the owner's rights, once to delete it.
 */
#include "Support/TempDir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/Os/OsStr.h"

namespace {

std::u16string Widen(const std::string& text) {
    std::vector<char16_t> wide(text.size() + 1);
    StrAnsiToUnicode(wide.data(), text.c_str(), (unsigned)wide.size());
    return wide.data();
}

int RemoveEntry(const char* path, const struct stat*, int type, FTW*) {
    // A failure is printed but still gives 0, because a nonzero result would end the walk and
    // leave the remaining entries behind.
    if (type == FTW_DP) return rmdir(path) ? (perror(path), 0) : 0;
    if (unlink(path)) perror(path);
    return 0;
}

} // namespace

CTempDir::CTempDir() {
    const char* base = getenv(TEST_RUN_FOLDER);
    if (!base || !*base) base = getenv("TMPDIR");
    std::string pattern = base && *base ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "vdtest-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        abort();
    }
    m_path = pattern + "/";
    m_pathW = Widen(m_path);
}

CTempDir::~CTempDir() {
    // Folders a test made read-only are opened again first, so that their entries can go.
    nftw(
        m_path.c_str(),
        [](const char* path, const struct stat* st, int type, FTW*) {
            if (type == FTW_D || type == FTW_DNR) chmod(path, st->st_mode | S_IRWXU);
            return 0;
        },
        16, FTW_PHYS);
    // FTW_DEPTH reports a folder after its entries, so rmdir meets it empty. FTW_PHYS does not
    // follow symbolic links, so a link goes but its target stays.
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::u16string CTempDir::FileW(const char* name) const {
    return m_pathW + Widen(name);
}
