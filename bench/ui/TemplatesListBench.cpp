#include <benchmark/benchmark.h>
#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Path.h"
#include "Bench.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "UiRoot.h"

// The template list reading a tree of 2,000 skill templates in 50 folders from disk: one run is the list's reload,
// the store's walk of the whole tree and the entries of the folder shown. Beside it the limit: nftw over the same
// tree, counting the files. Units: templates.
namespace {

constexpr unsigned FOLDERS = 50, PER_FOLDER = 40, TEMPLATES = FOLDERS * PER_FOLDER;
constexpr unsigned LIST_CODE = 1003; // beside the other benchmarks' frames under the root
constexpr char DOCUMENTS[] = "/tmp/vandrel_bench_templates";

unsigned s_walked;

int CountFile(const char*, const struct stat*, int flag, struct FTW*) {
    if (flag == FTW_F) ++s_walked;
    return 0;
}

struct Scene {
    Scene() {
        std::filesystem::remove_all(DOCUMENTS);
        setenv("XDG_DOCUMENTS_DIR", DOCUMENTS, 1);
        UiBenchGameStage("templates/reload");
        char16_t folder[MAX_PATH];
        AccountCliTemplateGetFolderPath(ACCOUNT_TEMPLATE_TYPE_SKILL, folder, MAX_PATH);
        root = std::filesystem::path(std::u16string(folder));
        for (unsigned f = 0; f < FOLDERS; ++f) {
            std::filesystem::path dir = root / ("Folder " + std::to_string(f));
            std::filesystem::create_directories(dir);
            for (unsigned t = 0; t < PER_FOLDER; ++t)
                std::ofstream(dir / ("Build " + std::to_string(t) + ".txt")) << "OQAREZIAAAAAAAAAAA";
        }
        list = FrameCreate(0, 0, LIST_CODE, TemplatesListProc, 0, nullptr);
        FrameSetRect(list, {0, 0}, {300, 400});
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, (void*)(uintptr_t)ACCOUNT_TEMPLATE_TYPE_SKILL, nullptr);
    }
    void Reload() { FrameSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, nullptr, nullptr); }
    unsigned Listed() {
        unsigned count = 0;
        for (unsigned dir = 0; AccountCliTemplateDirEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &dir);) {
            char16_t path[MAX_PATH];
            StrPrintf(path, MAX_PATH, u"%s\\", AccountCliTemplateDirGetName(dir));
            for (unsigned id = 0; AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, path, &id);)
                ++count;
        }
        return count;
    }
    void Walk() {
        s_walked = 0;
        nftw(root.c_str(), CountFile, 16, FTW_PHYS);
    }
    FrameId list = 0;
    std::filesystem::path root;
};

// Made on first use; its frames go at exit, before the stage and the program's own checks, and the tree with them.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] {
            FrameDestroy(s_scene->list);
            std::filesystem::remove_all(DOCUMENTS);
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(TemplatesList) {
    BenchLimit(
        "templates/reload", "nftw", TEMPLATES, "templates",
        [] {
            static bool checked = [] {
                GetScene().Reload();
                GetScene().Walk();
                if (GetScene().Listed() != TEMPLATES || s_walked != TEMPLATES) {
                    std::fprintf(stderr, "templates: %u listed, %u walked\n", GetScene().Listed(), s_walked);
                    std::exit(1);
                }
                return true;
            }();
            (void)checked;
            GetScene().Reload();
        },
        [] { GetScene().Walk(); });
}
