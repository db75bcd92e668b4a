// The credits: the chapter walk of the test table library's credits table, a category's names in centred lines and
// two columns, the dialog's chapters, and the rolling credits on the injected clock.
#include "Ui/Game/Credits/Credits.h"

#include "Const/ConstMission.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Game/WindowProbe.h"

namespace credits_test {

// Chapters 2, 3 and 4 hold 41, 85 and 83 rows in order; a walk stops at the next chapter and stays there.
TEST(ConstCredits, ChapterWalk) {
    struct Case {
        unsigned chapter, rows;
        TextStringId first, last;
    };
    for (const Case& c : {Case{2, 41, 52000, 52010}, Case{3, 85, 53000, 53010}, Case{4, 83, 54000, 54900},
                          Case{1, 0, 0, 0}, Case{5, 0, 0, 0}, Case{9, 0, 0, 0}}) {
        SCOPED_TRACE(c.chapter);
        unsigned cursor = 0, rows = 0;
        TextStringId first = 0, last = 0;
        while (const ConstCreditsRow* row = ConstCreditsGetNext(c.chapter, &cursor)) {
            EXPECT_EQ(row->chapter, c.chapter);
            if (!rows++) first = row->titleTextId;
            last = row->titleTextId;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        unsigned stayed = cursor;
        EXPECT_FALSE(ConstCreditsGetNext(c.chapter, &cursor));
        EXPECT_EQ(cursor, stayed);
    }
}

class CreditsTest : public WindowProbe {
protected:
    // A category without texts to decode, then the names texts the test hands it as decoded.
    FrameId Category() {
        m_row = {2, 100298, 100298, 100298, 100298};
        return Open(CreditsCategoryProc, (uintptr_t)&m_row, {100, 100}, {400, 300});
    }
    void Decoded(FrameId category, unsigned code, const char16_t* text) {
        FrameMsgTextDecoded decoded = {code, text};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(category), FRAME_MSG_TEXT_DECODED, &decoded, nullptr); });
        Step();
    }
    FrameId Create(unsigned style, unsigned chapter, Vec2 size) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, style, 3, CreditsProc, 0, nullptr);
            FrameSetRect(window, {100, 100}, size);
        });
        Send(window, CREDITS_MSG_FILL, (const void*)(uintptr_t)chapter);
        Step();
        return window;
    }
    unsigned Items(FrameId list) {
        unsigned count = 0;
        Inside([&] {
            TArray<FrameId> children;
            FrameGetChildren(list, &children);
            count = children.Count();
        });
        return count;
    }

    ConstCreditsRow m_row = {};
};

// Five second names: the 1st, 3rd and 5th in the left half against its right edge, the 2nd and 4th in the right
// half against its left edge; a shorter text later drops the surplus; a single name without a first names text
// is centred.
TEST_F(CreditsTest, Names) {
    FrameId category = Category();
    Decoded(category, CREDITS_CHILD_NAMES2, u"Ann;Bo;Cy;Di;Ed");
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ChildState name = Child(category, CREDITS_CHILD_NAMES2 + i);
        ASSERT_TRUE(name.id);
        if (i % 2 == 0)
            EXPECT_EQ(name.position.x + name.size.x, 200);
        else
            EXPECT_EQ(name.position.x, 200);
    }
    EXPECT_EQ(Child(category, CREDITS_CHILD_NAMES2 + 2).position.y,
              Child(category, CREDITS_CHILD_NAMES2).position.y - Child(category, CREDITS_CHILD_NAMES2).size.y);
    Decoded(category, CREDITS_CHILD_NAMES2, u"Ann;;Bo");
    EXPECT_TRUE(Child(category, CREDITS_CHILD_NAMES2 + 1).id);
    EXPECT_FALSE(Child(category, CREDITS_CHILD_NAMES2 + 2).id);

    FrameId single = Category();
    Decoded(single, CREDITS_CHILD_NAMES2, u"Solo");
    EXPECT_FALSE(Child(single, CREDITS_CHILD_NAMES2).id);
    ChildState solo = Child(single, CREDITS_CHILD_NAMES1);
    ASSERT_TRUE(solo.id);
    EXPECT_NEAR(solo.position.x + solo.size.x / 2, 200, 0.5f);
    std::vector<std::u16string> text;
    Inside([&] {
        TArray<char16_t> decoded;
        CtlTextGetDecodedText(solo.id, &decoded);
        text.push_back(decoded.Ptr());
    });
    EXPECT_EQ(text[0], u"Solo");
}

// The dialog opens on chapter 5, which has no rows; choosing chapter 3 lists its 85 categories.
TEST_F(CreditsTest, Dialog) {
    FrameId dialog = Create(CREDITS_STYLE_DIALOG | FRAME_STYLE_FILL_PARENT, 5, {300, 300});
    FrameId chapters = Child(dialog, 1).id;
    FrameId list = 0;
    unsigned selection = 0, count = 0;
    Inside([&] {
        selection = CtlDropListGetSelection(chapters);
        count = CtlDropListGetCount(chapters);
        list = CtlViewGetContent(FrameGetChild(dialog, 0));
    });
    EXPECT_EQ(selection, 4u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(Items(list), 0u);
    Inside([&] { FrameNotify(chapters, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)2, nullptr); });
    Step();
    EXPECT_EQ(Items(list), 85u);
}

// Rolling credits move 16 units a second: a 16-unit window of a chapter outside 1 to 5 (an empty list) is gone
// once a second has passed, and not before.
TEST_F(CreditsTest, Rolling) {
    FrameId rolling = Create(0, 7, {300, 16});
    for (unsigned i = 0; i < 60; ++i)
        Step(); // 0.96 s
    EXPECT_TRUE(Child(m_owner, 3).id == rolling);
    for (unsigned i = 0; i < 5; ++i)
        Step();
    EXPECT_FALSE(Child(m_owner, 3).id);
}

} // namespace credits_test
