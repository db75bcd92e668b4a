/*
 * Turns a list of nodes in prefix order into a wanted size and into placements for the children of
 * one frame. The builders append nodes, and both walks then go through the list recursively with a
 * shared index that a group leaves on its closing null entry. Arranging hands the parent's
 * remaining rectangle down by pointer, so a node placed earlier leaves less for those after it. A
 * group is measured again just before it is placed, because its content size decides where its
 * rectangle lies. The frame has to be bound and the root group closed before a filled list is
 * measured or arranged.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlLocal.h"

// State shared by the controls; the layout takes its nodes from the pool in it and gives them back
// in Clear.
ICtl::State ICtl::s_ctl;

using Ui::CLayout;

namespace {

// Bits of SizeNode::flags. SetDims clears the three dims bits before it sets one, so at most one
// kind holds; a gap node has none and is not limited by its dims.
enum : uint8_t {
    NODE_DIMS_MAXIMUM = 0x1,
    NODE_DIMS_MINIMUM = 0x2,
    NODE_DIMS_FIXED = 0x4,
    NODE_DIMS_MASK = 0x7,
    NODE_VISIBLE_WHEN_HIDDEN = 0x8,
};

// What an available extent of 0 stands for.
constexpr float UNBOUNDED = 100000;

// One placement flag per axis, so a node never lacks one or holds two.
unsigned PlaceFlags(unsigned hPlace, unsigned vPlace, int occupy) {
    // CENTER is one bit for both axes, so near and centre with occupy give LEFT | CENTER |
    // STACK_H: at the left, centred vertically, using up width. A centred axis gets no occupy bit,
    // since a centred node has no edge to take room from.
    unsigned flags = 0;
    switch (hPlace) {
    case CLayout::PLACE_NEAR: flags |= LEFT; break;
    case CLayout::PLACE_CENTER: flags |= CENTER; break;
    case CLayout::PLACE_FAR: flags |= RIGHT; break;
    case CLayout::PLACE_FILL: flags |= FILL_H; break;
    default: ASSERT_SWITCH(hPlace);
    }
    switch (vPlace) {
    case CLayout::PLACE_NEAR: flags |= TOP; break;
    case CLayout::PLACE_CENTER: flags |= CENTER; break;
    case CLayout::PLACE_FAR: flags |= BOTTOM; break;
    case CLayout::PLACE_FILL: flags |= FILL_V; break;
    // The same text for both codes.
    default: FATAL("No valid case for switch variable 'hPlace'");
    }
    if (occupy) {
        if (hPlace != CLayout::PLACE_CENTER) flags |= STACK_H;
        if (vPlace != CLayout::PLACE_CENTER) flags |= STACK_V;
    }
    return flags;
}

float Gap(const CLayout::SizeNode* node) {
    // Holds for CODE_SPACE nodes alone: in a frame node the same field is the child code.
    return std::bit_cast<float>(node->code);
}

} // namespace

// A zero component leaves a minimum or fixed axis free, while in a maximum it becomes a limit too
// large to matter for ordinary sizes. A second call replaces the earlier kind and keeps the
// visible-when-hidden bit.
void CLayout::SizeNode::SetDims(Vec2 size, unsigned dimsType) {
    uint8_t kind = 0;
    switch (dimsType) {
    case DIMS_MAXIMUM:
        kind = NODE_DIMS_MAXIMUM;
        if (size.x == 0) size.x = UNBOUNDED;
        if (size.y == 0) size.y = UNBOUNDED;
        break;
    case DIMS_MINIMUM: kind = NODE_DIMS_MINIMUM; break;
    case DIMS_FIXED: kind = NODE_DIMS_FIXED; break;
    default: ASSERT_SWITCH(dimsType);
    }
    dims = size;
    flags = (uint8_t)((flags & ~NODE_DIMS_MASK) | kind);
}

void CLayout::SizeNode::SetMargins(float left, float bottom, float right, float top) {
    // MathRect order is x0, y0, x1, y1: left and bottom are the low sides, as y grows upward here.
    margins = {left, bottom, right, top};
}

void CLayout::SizeNode::SetVisibleWhenHidden(bool flag) {
    flags = (uint8_t)(flag ? flags | NODE_VISIBLE_WHEN_HIDDEN : flags & ~NODE_VISIBLE_WHEN_HIDDEN);
}

CLayout::CLayout() {
    m_nodes.SetGrowthStep(64);
}

CLayout::~CLayout() {
    // The nodes belong to the shared pool, so they go back there before the array of pointers is
    // released.
    Clear();
    m_nodes.Free();
}

void CLayout::SetFrame(FrameId frameId) {
    m_frameId = frameId;
}

CLayout::SizeNode* CLayout::AddNode(unsigned nodeType, unsigned marginFlags, uint32_t code) {
    // The array holds a pointer into the pool, so the node handed to the caller stays put when the
    // array grows and lasts until Clear.
    SizeNode* node = (SizeNode*)ICtl::s_ctl.layoutNodes.Alloc(sizeof(SizeNode), "Ui::CLayout::SizeNode");
    new (node) SizeNode{code, {INFINITY, INFINITY}, 0, {0, 0, 0, 0}, marginFlags, nodeType};
    m_nodes.Add(node);
    if (nodeType != CODE_SPACE) node->SetDims({0, 0}, DIMS_MAXIMUM);
    return node;
}

CLayout::SizeNode* CLayout::BeginColumn(unsigned hPlace, unsigned vPlace, int occupy) {
    return AddNode(CODE_COLUMN, PlaceFlags(hPlace, vPlace, occupy), 0);
}

CLayout::SizeNode* CLayout::BeginRow(unsigned hPlace, unsigned vPlace, int occupy) {
    return AddNode(CODE_ROW, PlaceFlags(hPlace, vPlace, occupy), 0);
}

CLayout::SizeNode* CLayout::AddFrame(unsigned childCode, unsigned hPlace, unsigned vPlace, int occupy) {
    // A frame node needs a group before it: the walks start at the first entry and must finish on
    // a null one.
    ASSERT(m_nodes.Count() != 0);
    return AddNode(CODE_FRAME, PlaceFlags(hPlace, vPlace, occupy), childCode);
}

unsigned CLayout::AddSpace(float gap, unsigned hPlace, unsigned vPlace) {
    // Occupy is on, so the gap uses up room where it names an edge. Near and centre give LEFT |
    // CENTER | STACK_H: a horizontal gap that counts in a row and is empty in a column.
    unsigned marginFlags = PlaceFlags(hPlace, vPlace, 1);
    if (marginFlags & (LEFT | RIGHT)) marginFlags |= STACK_H;
    if (marginFlags & (BOTTOM | TOP)) marginFlags |= STACK_V;
    ASSERT(marginFlags);
    // A gap has an extent of its own, so a filling placement is refused.
    if (marginFlags & (FILL_H | FILL_V)) FATAL("!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    AddNode(CODE_SPACE, marginFlags, std::bit_cast<uint32_t>(gap));
    return m_nodes.Count() - 1;
}

unsigned CLayout::EndGroup() {
    ASSERT(m_nodes.Count());
    return m_nodes.Add(nullptr);
}

void CLayout::Clear() {
    for (unsigned index = 0; index < m_nodes.Count(); ++index) {
        // Null entries close groups and have no node to give back.
        if (m_nodes[index]) ICtl::s_ctl.layoutNodes.Free(m_nodes[index]);
    }
    m_nodes.Trunc(0);
}

unsigned CLayout::FilterMarginFlags(unsigned flags) {
    // CENTER lies in both masks, so it goes as soon as one occupy bit is missing: LEFT | CENTER |
    // STACK_H becomes LEFT | STACK_H.
    if (!(flags & STACK_H)) flags &= ~HORIZONTAL_MASK;
    if (!(flags & STACK_V)) flags &= ~VERTICAL_MASK;
    return flags;
}

bool CLayout::IsVisible(const SizeNode* node, FrameId* child) const {
    *child = 0;
    // Groups and gaps count as shown. A frame node whose child does not exist yields false before
    // the visible-when-hidden bit is looked at, so that bit matters just for children that exist
    // but are hidden.
    if (node->m_nodeType != CODE_FRAME) return true;
    FrameId frameId = m_frameId;
    ASSERT(frameId);
    *child = FrameGetChild(frameId, node->code);
    if (!*child) return false;
    return FrameIsShown(*child) || (node->flags & NODE_VISIBLE_WHEN_HIDDEN);
}

void CLayout::CheckEnd(unsigned index) const {
    // The walk has to stop on the last entry, and that entry must be null. A second root, or a
    // node added after the root group was closed, is caught here.
    ASSERT(index == m_nodes.Count() - 1);
    if (m_nodes[index]) FATAL("*m_nodes.Top() == NULL");
}

// index moves to the node's last entry: the closing null entry of a group.
Vec2 CLayout::MeasureNode(unsigned* index, Vec2 maxDims, unsigned axis) {
    // A maximum includes the margins, a fixed or minimum size excludes them. With margins of 5
    // left and right, a maximum of 100 offers the child 90, while a fixed 100 is reported as 110.
    const SizeNode* node = m_nodes[*index];
    float mH = node->margins.x0 + node->margins.x1;
    float mV = node->margins.y0 + node->margins.y1;
    unsigned kind = node->flags & NODE_DIMS_MASK;
    Vec2 local = maxDims;
    if (kind == NODE_DIMS_MAXIMUM) local = {std::min(local.x, node->dims.x), std::min(local.y, node->dims.y)};
    bool skipQuery = false;
    if (kind == NODE_DIMS_FIXED) {
        // With both components fixed the child need not be asked. With one fixed, that one bounds
        // the query, so the other can follow from it, as the height of wrapped text follows from
        // its width.
        skipQuery = node->dims.x != 0 && node->dims.y != 0;
        if (!skipQuery && node->dims.x != 0) local.x = node->dims.x;
        if (!skipQuery && node->dims.y != 0) local.y = node->dims.y;
    }
    local = {std::max(0.0f, local.x - mH), std::max(0.0f, local.y - mV)};
    Vec2 size = {0, 0};
    FrameId child;
    bool visible = IsVisible(node, &child);
    switch (node->m_nodeType) {
    case CODE_FRAME:
        if (visible && !skipQuery) size = FrameGetPreferredSizeWithin(child, local);
        break;
    case CODE_SPACE: {
        ASSERT(!skipQuery);
        // Keeps the occupy bit of the enclosing group's axis and drops the placement on the other
        // one, so a gap across the axis measures 0.
        unsigned f = FilterMarginFlags(node->m_marginFlags & (axis | ~(STACK_H | STACK_V)));
        if (f & (LEFT | RIGHT))
            size.x = Gap(node);
        else if (f & (BOTTOM | TOP))
            size.y = Gap(node);
        break;
    }
    case CODE_ROW:
    case CODE_COLUMN: {
        bool row = node->m_nodeType == CODE_ROW;
        Vec2 localMaxDims = local;
        for (;;) {
            // A nested group moves the index to its own closing entry, so this step lands on the
            // next sibling.
            ++*index;
            if (*index >= m_nodes.Count()) FATAL("node == NULL");
            const SizeNode* member = m_nodes[*index];
            if (!member) break;
            Vec2 measured = MeasureNode(index, localMaxDims, row ? STACK_H : STACK_V);
            // Caps the member at the room left, so the remainder cannot fall below zero: in a row
            // of 300, widths of 100 and 250 count as 100 and 200.
            measured = {std::min(measured.x, localMaxDims.x), std::min(measured.y, localMaxDims.y)};
            // A group of fixed size still walks its members, since the index has to reach the
            // closing entry.
            if (skipQuery) continue;
            bool stacks = member->m_marginFlags & (STACK_H | STACK_V);
            if (row) {
                if (!(member->m_marginFlags & HORIZONTAL_MASK)) FATAL("node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                if (stacks) {
                    size.x += measured.x;
                    localMaxDims.x -= measured.x;
                    ASSERT(localMaxDims.x >= 0.0f);
                }
                size.y = std::max(size.y, measured.y);
            } else {
                if (!(member->m_marginFlags & VERTICAL_MASK)) FATAL("node->m_marginFlags.TestBits(VERTICAL_MASK)");
                size.x = std::max(size.x, measured.x);
                if (stacks) {
                    size.y += measured.y;
                    localMaxDims.y -= measured.y;
                    ASSERT(localMaxDims.y >= 0.0f);
                }
            }
        }
        local = localMaxDims;
        break;
    }
    }
    // A hidden or missing child adds neither its dims nor its margins, so its siblings close up.
    if (visible) {
        if (kind == NODE_DIMS_FIXED) {
            if (node->dims.x != 0) size.x = node->dims.x;
            if (node->dims.y != 0) size.y = node->dims.y;
        } else if (kind == NODE_DIMS_MINIMUM) {
            if (node->dims.x != 0) size.x = std::max(size.x, node->dims.x);
            if (node->dims.y != 0) size.y = std::max(size.y, node->dims.y);
        }
        size.x += mH;
        size.y += mV;
    }
    // A node left with no room reports all it was given.
    if (local.x == 0) size.x = maxDims.x;
    if (local.y == 0) size.y = maxDims.y;
    return size;
}

Vec2 CLayout::Measure(Vec2 available) {
    if (!m_nodes.Count()) return {0, 0};
    ASSERT(m_frameId);
    if (available.x == 0) available.x = UNBOUNDED;
    if (available.y == 0) available.y = UNBOUNDED;
    unsigned index = 0;
    // The root counts as a member of a column, here and in Arrange.
    Vec2 size = MeasureNode(&index, available, STACK_V);
    CheckEnd(index);
    return size;
}

// margins is the parent's remaining rectangle: the node takes what it uses up off it.
void CLayout::ArrangeNode(unsigned* index, MathRect* margins, unsigned axis) {
    // Works on a copy r: inset the leading margins, place, take off the used extent and the
    // trailing margin, then write r back. In a column from y 0 to 100, an occupying group at the
    // top with content 30 and margins of 5 leaves 0 to 60: the upper end goes to 95, 65 and 60.
    const MathRect rect = *margins;
    ASSERT(MathRectIsValid(rect));
    const SizeNode* node = m_nodes[*index];
    unsigned kind = node->flags & NODE_DIMS_MASK;
    Vec2 available = {rect.x1 - rect.x0, rect.y1 - rect.y0};
    if (kind == NODE_DIMS_MAXIMUM)
        available = {std::min(available.x, node->dims.x), std::min(available.y, node->dims.y)};
    const MathRect& m = node->margins;
    float mH = m.x0 + m.x1;
    float mV = m.y0 + m.y1;
    // The placement flags: only the group axis's occupy bit counts, and a node centred on both axes takes no room.
    unsigned e = (node->m_marginFlags & ~(STACK_H | STACK_V)) == CENTER
                     ? (unsigned)CENTER
                     : node->m_marginFlags & ~(axis == STACK_H ? STACK_V : STACK_H);

    MathRect r = rect;
    FrameId child;
    bool visible = IsVisible(node, &child);
    if (visible) {
        // The edges are tested before CENTER because CENTER may belong to the other axis: LEFT |
        // CENTER is aligned left and gets just the left margin at this point.
        if (e & LEFT)
            FrameMarginsInset(m.x0, LEFT, &r);
        else if (e & RIGHT)
            FrameMarginsInset(m.x1, RIGHT, &r);
        else if (e & (CENTER | FILL_H)) {
            FrameMarginsInset(m.x0, LEFT, &r);
            FrameMarginsInset(m.x1, RIGHT, &r);
        }
        if (e & BOTTOM)
            FrameMarginsInset(m.y0, BOTTOM, &r);
        else if (e & TOP)
            FrameMarginsInset(m.y1, TOP, &r);
        else if (e & (CENTER | FILL_V)) {
            FrameMarginsInset(m.y0, BOTTOM, &r);
            FrameMarginsInset(m.y1, TOP, &r);
        }
    }

    switch (node->m_nodeType) {
    case CODE_ROW:
    case CODE_COLUMN: {
        bool row = node->m_nodeType == CODE_ROW;
        // Measuring advances a copy of the index, as the members are walked again below to be
        // placed. A nested group is therefore measured again at each level of the arranging.
        unsigned measured = *index;
        Vec2 size = MeasureNode(&measured, available, row ? STACK_H : STACK_V);
        Vec2 content = {std::max(0.0f, size.x - mH), std::max(0.0f, size.y - mV)};
        // The content is laid against the placed edge or centred; with a fill flag the whole of r
        // stays. Between x 0 and 200, a centred content width of 80 gives 60 to 140.
        MathRect fixedRect = r;
        if (e & BOTTOM)
            fixedRect.y1 = r.y0 + content.y;
        else if (e & TOP)
            fixedRect.y0 = r.y1 - content.y;
        else if ((e & VERTICAL_MASK) == CENTER) {
            fixedRect.y0 = (r.y0 + r.y1 - content.y) / 2;
            fixedRect.y1 = fixedRect.y0 + content.y;
        }
        if (e & LEFT)
            fixedRect.x1 = r.x0 + content.x;
        else if (e & RIGHT)
            fixedRect.x0 = r.x1 - content.x;
        else if ((e & CENTER) && !(e & FILL_H)) {
            fixedRect.x0 = (r.x0 + r.x1 - content.x) / 2;
            fixedRect.x1 = fixedRect.x0 + content.x;
        }
        ASSERT(MathRectIsValid(fixedRect));
        for (;;) {
            ++*index;
            if (*index >= m_nodes.Count()) FATAL("node == NULL");
            const SizeNode* member = m_nodes[*index];
            if (!member) break;
            if (row && !(member->m_marginFlags & HORIZONTAL_MASK))
                FATAL("thisNode->m_nodeType != CODE_ROW || IS_TRUE(node->m_marginFlags & HORIZONTAL_MASK)");
            if (!row && !(member->m_marginFlags & VERTICAL_MASK))
                FATAL("thisNode->m_nodeType != CODE_COLUMN || IS_TRUE(node->m_marginFlags & VERTICAL_MASK)");
            ArrangeNode(index, &fixedRect, row ? STACK_H : STACK_V);
        }
        // Whatever the members left in fixedRect is dropped; the group takes its full content
        // extent off the parent's remainder instead.
        if (e & STACK_V) {
            if (e & (BOTTOM | TOP)) FrameMarginsInset(content.y, e & (BOTTOM | TOP), &r);
        } else if (e & STACK_H) {
            if (e & (LEFT | RIGHT)) FrameMarginsInset(content.x, e & (LEFT | RIGHT), &r);
        }
        break;
    }
    case CODE_FRAME: {
        if (!visible) break;
        FrameMarginsParams request = {};
        // A zero component puts no request on its axis. A fixed size on a filled axis is passed as
        // a maximum. Maximums go on without the margins: 120 with margins of 10 and 10 becomes
        // 100.
        if (node->dims.x != 0) {
            if (kind == NODE_DIMS_FIXED && !(e & FILL_H)) {
                request.inputMask |= FrameMarginsParams::INPUT_WIDTH_EXACT;
                request.width = node->dims.x;
            } else if (kind == NODE_DIMS_MINIMUM) {
                request.inputMask |= FrameMarginsParams::INPUT_WIDTH_MIN;
                request.width = node->dims.x;
            } else {
                request.inputMask |= FrameMarginsParams::INPUT_WIDTH_MAX;
                request.width = std::max(0.0f, node->dims.x - mH);
            }
        }
        if (node->dims.y != 0) {
            if (kind == NODE_DIMS_FIXED && !(e & FILL_V)) {
                request.inputMask |= FrameMarginsParams::INPUT_HEIGHT_EXACT;
                request.height = node->dims.y;
            } else if (kind == NODE_DIMS_MINIMUM) {
                request.inputMask |= FrameMarginsParams::INPUT_HEIGHT_MIN;
                request.height = node->dims.y;
            } else {
                request.inputMask |= FrameMarginsParams::INPUT_HEIGHT_MAX;
                request.height = std::max(0.0f, node->dims.y - mV);
            }
        }
        FrameSetMargins(child, e, &r, &request);
        break;
    }
    case CODE_SPACE:
        e = FilterMarginFlags(e);
        // A gap across the group's axis takes no room, as in measuring.
        if (e & EDGE_FLAGS) FrameMarginsInset(Gap(node), e, &r);
        break;
    }

    if (visible) {
        // On the group's axis the trailing margin is taken off too; on the other axis the inset is
        // undone, so one member's margins do not narrow its siblings.
        if (e & STACK_H) {
            if (e & LEFT)
                FrameMarginsInset(m.x1, LEFT, &r);
            else if (e & RIGHT)
                FrameMarginsInset(m.x0, RIGHT, &r);
        } else if (mH != 0) {
            r.x0 = rect.x0;
            r.x1 = rect.x1;
        }
        if (e & STACK_V) {
            if (e & BOTTOM)
                FrameMarginsInset(m.y1, BOTTOM, &r);
            else if (e & TOP)
                FrameMarginsInset(m.y0, TOP, &r);
        } else if (mV != 0) {
            r.y0 = rect.y0;
            r.y1 = rect.y1;
        }
    }
    MathRect localMargins = r;
    ASSERT(MathRectIsValid(localMargins));
    *margins = localMargins;
}

void CLayout::Arrange(MathRect margins) {
    if (!m_nodes.Count()) return;
    ASSERT(m_frameId);
    unsigned index = 0;
    // margins is this function's own copy, so what remains after the root is dropped.
    ArrangeNode(&index, &margins, STACK_V);
    CheckEnd(index);
}
