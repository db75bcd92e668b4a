// Form files: whatever a file holds, the loader logs and skips what it cannot use, and frames bound to the forms it
// keeps are laid out on two screen sizes into valid rectangles, with no fatal end. Input: the file's bytes.
#include <cstdio>
#include <cstdlib>

#include "Base/Services/Profile.h"
#include "Engine/Frame/FrameLocal.h"
#include "Support/FrameRoot.h"
#include "Support/TempDir.h"

namespace {

unsigned Proc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

void SetScreen(unsigned width, unsigned height) {
    const unsigned size[2] = {width, height};
    FrameSetScreenSize(size, 1);
}

// Every section becomes a window whose children carry the section's key names.
void BindForms(const char16_t* path, FrameId root, TArray<FrameId>* frames) {
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path)) abort();
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    for (unsigned s = 0; s < 8; ++s) {
        const char16_t* section = ProfileSectionEnumNext(sections);
        if (!section) break;
        FrameId window = FrameCreate(root, 0, s, Proc, 0, nullptr);
        FrameSetRect(window, {(float)(s * 37 % 200), (float)(s * 53 % 150)}, {500, 350});
        frames->Add(window);
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        for (unsigned k = 0; k < 16; ++k) {
            const char16_t* key = ProfileKeyEnumNext(keys);
            if (!key) break;
            frames->Add(FrameCreate(window, 0, k, Proc, 0, key));
        }
        HandleClose(keys);
        FrameSetForm(window, section);
    }
    HandleClose(sections);
    HandleClose(profile);
}

void CheckRects(const TArray<FrameId>& frames) {
    for (unsigned i = 0; i < frames.Count(); ++i) {
        const IFrame::RectPart& rect = IFrame::Lookup(frames[i])->rect;
        if (!MathRectIsValid(rect.frame) || !MathRectIsValid(rect.client) || !MathRectIsValid(rect.clip)) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CTempDir s_dir;
    static const std::string s_path = s_dir.File("forms.txt");
    static const std::u16string s_pathW = s_dir.FileW("forms.txt");
    if (size > (1u << 16)) return 0;
    FILE* file = fopen(s_path.c_str(), "wb");
    if (!file || fwrite(data, 1, size, file) != size) abort();
    fclose(file);

    IFrame::FormsFree();
    CFrameRoot root;
    SetScreen(1024, 768);
    FrameLoadForms(s_pathW.c_str());
    TArray<FrameId> frames;
    BindForms(s_pathW.c_str(), root.Id(), &frames);
    FrameLayoutPass();
    CheckRects(frames);
    SetScreen(640, 480);
    FrameRelayoutAll();
    FrameLayoutPass();
    CheckRects(frames);
    return 0;
}
