// Row and column layout: the children of one frame arranged in nested rows and columns, described once as a list
// of nodes in prefix order (a group node, its members, then a null entry that closes it). It answers the frame's
// measuring and places the children with the frame system's margin placement, so it speaks its margin flags;
// STACK_H and STACK_V mark a node that uses up its extent in its parent's remaining rectangle. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

namespace Ui {

class CLayout {
public:
    enum : unsigned {
        HORIZONTAL_MASK = CENTER | LEFT | RIGHT | FILL_H,
        VERTICAL_MASK = BOTTOM | CENTER | TOP | FILL_V,
    };
    enum : unsigned {
        CODE_COLUMN = 0,
        CODE_FRAME = 1,
        CODE_SPACE = 2,
        CODE_ROW = 3,
    };
    // Placement codes of the builders: horizontally left, centre, right, fill; vertically top, centre, bottom, fill.
    enum : unsigned {
        PLACE_NEAR = 0,
        PLACE_CENTER = 1,
        PLACE_FAR = 2,
        PLACE_FILL = 3,
    };
    // SizeNode::SetDims kinds.
    enum : unsigned {
        DIMS_MAXIMUM = 0, // a zero component means 100000
        DIMS_MINIMUM = 1,
        DIMS_FIXED = 2,
    };

    struct SizeNode {
        void SetDims(Vec2 dims, unsigned dimsType);
        void SetMargins(float left, float bottom, float right, float top);
        // The node counts as shown even while its frame is hidden.
        void SetVisibleWhenHidden(bool flag);

        uint32_t code; // the child code, or the gap's float bits
        Vec2 dims;
        uint8_t flags; // the dims kind's bit (maximum, minimum, fixed) and the visible-when-hidden bit
        MathRect margins;
        unsigned m_marginFlags;
        unsigned m_nodeType;
    };

    CLayout();
    ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    void SetFrame(FrameId frameId);
    SizeNode* BeginColumn(unsigned hPlace, unsigned vPlace, int occupy);
    SizeNode* BeginRow(unsigned hPlace, unsigned vPlace, int occupy);
    // The child of the bound frame with the code.
    SizeNode* AddFrame(unsigned childCode, unsigned hPlace, unsigned vPlace, int occupy);
    // A gap along the axis its edge flags name; returns its entry's index.
    unsigned AddSpace(float gap, unsigned hPlace, unsigned vPlace);
    unsigned EndGroup();
    // The frame binding stays.
    void Clear();

    // The size the children want within the available size (0: no limit); (0, 0) when empty.
    Vec2 Measure(Vec2 available);
    // Places the children inside the rectangle of the bound frame's client area.
    void Arrange(MathRect margins);
    // The flags without the horizontal placement unless STACK_H is set, and without the vertical one unless STACK_V.
    static unsigned FilterMarginFlags(unsigned flags);

private:
    // Groups and frame nodes start with no size limit, as a maximum.
    SizeNode* AddNode(unsigned nodeType, unsigned marginFlags, uint32_t code);
    // child: the frame node's frame, or 0.
    bool IsVisible(const SizeNode* node, FrameId* child) const;
    Vec2 MeasureNode(unsigned* index, Vec2 maxDims, unsigned axis);
    void ArrangeNode(unsigned* index, MathRect* margins, unsigned axis);
    void CheckEnd(unsigned index) const;

    FrameId m_frameId = 0;
    TArray<SizeNode*> m_nodes;
};

} // namespace Ui
