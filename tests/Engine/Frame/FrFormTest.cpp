#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/LayoutFixture.h"
#include "Support/ArchiveClose.h"
#include "Support/FileBytes.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

using namespace FrameTest;
using IFrame::Lookup;
using Logged = std::vector<std::u16string>;

namespace {

// Two names with one hash: the loader tells sections and keys apart only by hash.
const char16_t* const kSameHashA = u"CtlPLLNUK";
const char16_t* const kSameHashB = u"CtlIHXRVQ";

// A 500 x 350 parent at (50, 40); no forms at the start.
class FrameFormTest : public LayoutFixture {
protected:
    FrameFormTest() : m_parent(Placed(m_root.Id(), {50, 40}, {500, 350})) {
        IFrame::FormsFree();
        FrameLayoutPass();
    }
    ~FrameFormTest() override { FrameDestroy(m_parent); }

    std::u16string Load(const char* name, const std::u16string& text) {
        WriteUtf16File(m_dir.File(name), text);
        std::u16string path = m_dir.FileW(name);
        FrameLoadForms(path.c_str());
        return path;
    }
    FrameId Named(const char16_t* name, FrameId parent = 0) {
        return FrameCreate(parent ? parent : m_parent, 0, 0, Proc<1>, 0, name);
    }
    // The frame rectangle from the parent's client bottom-left.
    static MathRect Local(FrameId f) {
        MathRect r = Rect(f);
        MathRect c = Client(FrameGetParent(f));
        return {r.x0 - c.x0, r.y0 - c.y0, r.x1 - c.x0, r.y1 - c.y0};
    }

    FrameId m_parent;
    CTempDir m_dir;
};

TEST_F(FrameFormTest, ControlsFollowTheirAnchorLetters) {
    CLogCapture log;
    Load("forms.txt", u"[Inventory]\r\n"
                      u"DefSize=400,300\r\n"
                      u"Close=300,20,80,24,RB\r\n"
                      u"Grid=0,0,100,50,lrbt\r\n"
                      u"Title=10,5,120,20,LT\r\n"
                      u"Middle=0,0,100,40\r\n"
                      u"Offset=5,0,60,20,HT\r\n"
                      u"Corner=10,10,50,20,LTS\r\n"
                      u"Sized=0,0,0,0,LT,70,30\r\n"
                      u"[Screen]\r\n"
                      u"Anywhere=0,0,10,10,S\r\n");
    EXPECT_EQ(log.Lines(), Logged{}); // S needs no DefSize
    FrameId close = Named(u"close");
    FrameId grid = Named(u"Grid");
    FrameId title = Named(u"Title");
    FrameId middle = Named(u"Middle");
    FrameId offset = Named(u"Offset");
    FrameId corner = Named(u"Corner");
    FrameId sized = Named(u"Sized");
    FrameId placed = Named(u"Title");     // a second frame of a name is not found by name
    FrameSetForm(m_parent, u"INVENTORY"); // names ignore ASCII case
    FrameId late = Named(u"Close");       // made after the form was set
    FrameLayoutPass();

    // Right and bottom keep their distances to the form's edges: 20 from the right, 256 above the bottom.
    EXPECT_EQ(Local(close), (MathRect{400, 256, 480, 280}));
    EXPECT_EQ(Local(grid), (MathRect{0, 250, 200, 350})); // stretched by the parent's 100 x 50 more
    EXPECT_EQ(Local(title), (MathRect{10, 325, 130, 345}));
    EXPECT_EQ(Local(middle), (MathRect{50, 285, 150, 325}));
    EXPECT_EQ(Local(offset), (MathRect{225, 330, 285, 350}));
    EXPECT_EQ(Rect(corner), (MathRect{10, 768 - 30, 60, 768 - 10})); // on the screen, wherever the parent is
    int width, height;
    FrameGetDefSize(sized, &width, &height);
    EXPECT_EQ(width, 70);
    EXPECT_EQ(Local(sized), (MathRect{0, 320, 70, 350}));
    EXPECT_EQ(Lookup(placed)->form.m_ctlSpec, -1);
    EXPECT_EQ(Lookup(late)->form.m_ctlSpec, -1);

    // Halves are whole numbers: in a 501 x 351 parent the centred control keeps x 50 and its distance from the top.
    FrameSetRect(m_parent, {50, 40}, {501, 351});
    FrameLayoutPass();
    EXPECT_EQ(Local(middle), (MathRect{50, 286, 150, 326}));

    // A placement of the frame's own takes over from the form.
    FrameSetRect(title, {1, 2}, {3, 4});
    FrameLayoutPass();
    EXPECT_EQ(Local(title), (MathRect{1, 2, 4, 6}));
}

TEST_F(FrameFormTest, FormsFromCodeBindChildrenByCode) {
    FrameId a = FrameCreate(m_parent, 0, 11, Proc<1>, 0, nullptr);
    FrameId b = FrameCreate(m_parent, 0, 12, Proc<1>, 0, nullptr);
    const FrameFormControl controls[] = {
        {11, 10, 20, 100, 30, FORM_CTL_LEFT | FORM_CTL_TOP, 0, 0},
        {12, 10, 20, 100, 30, FORM_CTL_RIGHT | FORM_CTL_BOTTOM, 0, 0},
    };
    FrameRegisterForm(m_parent, u"Dialog", 400, 300, 2, controls);
    // A second registration of the name keeps the first.
    const FrameFormControl other = {11, 0, 0, 1, 1, FORM_CTL_LEFT | FORM_CTL_TOP, 0, 0};
    FrameRegisterForm(m_parent, u"dialog", 1, 1, 1, &other);
    FrameLayoutPass();
    EXPECT_EQ(Local(a), (MathRect{10, 300, 110, 330}));
    EXPECT_EQ(Local(b), (MathRect{110, 250, 210, 280}));
    EXPECT_DEATH(FrameRegisterForm(m_parent, u"Empty", 1, 1, 0, controls), "formControlCount");
    EXPECT_DEATH(FrameSetForm(m_parent, nullptr), "formName");
}

TEST_F(FrameFormTest, DamagedFormFilesAreLoggedAndSkipped) {
    struct Case {
        const char* name;
        std::u16string text;
        Logged logged;
        MathRect frame; // of a frame named "Ctl" under the parent after FrameSetForm(parent, "Form")
    };
    const std::u16string same = std::u16string(kSameHashA) + u"=0,0,10,10,LT\r\n" + kSameHashB + u"=0,0,20,20,LT\r\n";
    const Case cases[] = {
        // Without its form the named child keeps no form size: it stays at the parent's corner, unsized.
        {"empty file", u"", {u"2:Frame: Form 'Form' is not loaded."}, {0, 0, 0, 0}},
        {"truncated", u"[Form]\r\nDefSize=400,300\r\nCtl=10,20,8", {}, {60, 305, 68, 305}},
        {"unknown letters",
         u"[Form]\r\nCtl=0,0,10,10,XY!Z?",
         {u"2:Control 'Ctl' in form 'Form' requires a non-zero 'DefSize' width value",
          u"2:Control 'Ctl' in form 'Form' requires a non-zero 'DefSize' height value"},
         {250, 165, 260, 175}},
        // Numbers are kept in 16 bits: x -31073, y 31073, 10240 x 4464 before the stretch.
        {"huge sizes",
         u"[Form]\r\nDefSize=400,300\r\nCtl=99999,-99999,4000000000,70000,LRBT",
         {},
         {-31073, -35237, -20733, -30723}},
        {"missing values", u"[Form]\r\nCtl=,,,,LT", {}, {0, 350, 0, 350}},
        {"keys of one hash",
         u"[Form]\r\n" + same,
         {u"2:Frame: Control key 'CtlIHXRVQ' in form 'Form' hashes to the same value as another key in the same "
          u"section."},
         {0, 0, 0, 0}},
        {"sections of one hash",
         u"[CtlPLLNUK]\r\n[CtlIHXRVQ]\r\n[Form]\r\nCtl=0,0,5,5,LT",
         {u"2:Frame: Form 'CtlIHXRVQ' hashes to same value as an existing form."},
         {0, 345, 5, 350}},
    };
    ASSERT_EQ(StrHashI(kSameHashA), StrHashI(kSameHashB));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IFrame::FormsFree();
        FrameId f = Named(u"Ctl");
        m_measure[f] = {0, 0};
        CLogCapture log;
        Load("damaged.txt", c.text);
        FrameSetForm(m_parent, u"Form");
        FrameLayoutPass();
        EXPECT_EQ(log.Lines(), c.logged);
        EXPECT_EQ(Local(f), c.frame);
        FrameDestroy(f);
    }
}

TEST_F(FrameFormTest, MissingFilesAndFormsAreLoggedAndBindNothing) {
    CLogCapture log;
    std::u16string missing = m_dir.FileW("missing.txt");
    FrameLoadForms(missing.c_str());
    Load("first.txt", u"[Shared]\r\nDefSize=10,10\r\n");
    Load("second.txt", u"[shared]\r\nDefSize=20,20\r\n");
    EXPECT_EQ(log.Lines(), (Logged{u"2:Frame: Failed to load form file " + missing,
                                   u"2:Frame: Form 'shared' hashes to same value as an existing form."}));

    // A form missing from the file binds nothing: named children take their measured sizes, with no form to place
    // them, and frames placed by their own code stay where they are.
    FrameId a = Named(u"A");
    FrameId own = Named(u"Own");
    m_measure[a] = {80, 20};
    FrameSetRect(own, {5, 5}, {10, 10});
    FrameSetForm(m_parent, u"Unknown");
    EXPECT_EQ(log.Lines(), (Logged{u"2:Frame: Form 'Unknown' is not loaded."}));
    FrameLayoutPass();
    EXPECT_EQ(Lookup(a)->form.m_ctlSpec, -1);
    EXPECT_EQ(Local(a), (MathRect{0, 0, 80, 20}));
    EXPECT_EQ(Local(own), (MathRect{5, 5, 15, 15}));

    // Forms kept in the archive are named by their file id.
    HArchive archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    FileSetDefaultArchive(archive);
    const char16_t text[] = u"\xFEFF[Archived]\r\nX=1,2,3,4,LT\r\n";
    HFile file = FileOpenArchive(archive, 0x1234, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, text, sizeof text - sizeof(char16_t));
    HandleClose(file);
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, name);
    FrameLoadForms(name);
    FileIdToPath(0x1235, name);
    FrameLoadForms(name);
    EXPECT_EQ(log.Lines(), (Logged{u"2:Frame: Failed to load form file 0x001235"}));
    FrameId x = Named(u"X");
    FrameSetForm(m_parent, u"Archived");
    FrameLayoutPass();
    EXPECT_EQ(Local(x), (MathRect{1, 344, 4, 348}));
    CloseArchiveIdle(archive);
}

} // namespace
