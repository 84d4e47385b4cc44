/*
 * Sorts objects into nested cubes and arranges their array so that a node's own objects, and those
 * of its whole subtree, form one unbroken run. Build measures the root cube, Subdivide pushes
 * boxes down and numbers the nodes, SortObjects reorders the array by those numbers, and
 * LinkFirstObjects points the nodes into it. The steps need that order and share nodeOf, which
 * names the deepest node reached by each object. Nodes keep raw pointers into m_Objects, so a
 * changed array needs a new Build.
 */
#include "Octree.h"

#include "GameObject.h"

#include <algorithm>
#include <numeric>

void CWOctreeBase::GetObjectBox(const GAME_OBJECT*, vec3_t&, vec3_t&) const {}

void CWOctree::GetObjectBox(const GAME_OBJECT* object, vec3_t& max, vec3_t& min) const {
    const CWBone* b = object ? object->GetBone(0) : nullptr;
    if (!b) return;
    const vec3_t c = TransformPoint(b->center, b->m_mWorld);
    const vec3_t& e = b->m_vBBoxExtent;
    max = vec3_t(c.x + e.x, c.y + e.y, c.z + e.z);
    min = vec3_t(c.x - e.x, c.y - e.y, c.z - e.z);
}

void CWOctreeBase::ClearNode(CWOctreeNode& node) {
    node.m_nCount = 0;
    node.m_ppFirst = nullptr;
    node.m_ppSubtree = nullptr;
    node.m_nSubtreeCount = 0;
    for (auto& child : node.m_pChildren) {
        if (child) ClearNode(*child);
        child.reset();
    }
    node.m_bHasChildren = false;
}

void CWOctreeBase::Clear() {
    m_Objects.Resize(0);
    ClearNode(m_Root);
    m_Root.m_vCenter = vec3_t();
    m_Root.m_fSize = 0;
}

bool CWOctreeBase::ForgetObject(const LINK* object) {
    bool bFound = false;
    // Entries are blanked instead of removed because removal would shift the runs the nodes point
    // to. The search goes on after a match, since an object may have been added twice.
    for (int32_t i = 0; i < m_Objects.GetCount(); ++i) {
        if (m_Objects.m_pItems[i] && static_cast<const LINK*>(m_Objects.m_pItems[i]) == object) {
            m_Objects.m_pItems[i] = nullptr;
            bFound = true;
        }
    }
    return bFound;
}

void CWOctreeBase::Build(int32_t depthLimit) {
    m_nMaxDepth = depthLimit;
    ClearNode(m_Root);
    const int32_t n = m_Objects.GetCount();
    std::vector<CWOctreeNode*> nodeOf(static_cast<size_t>(n), &m_Root);

    vec3_t lo(1000000, 1000000, 1000000), hi(-1000000, -1000000, -1000000);
    for (int32_t i = 0; i < n; ++i) {
        vec3_t max, min;
        GetObjectBox(m_Objects.m_pItems[i], max, min);
        lo = vec3_t(std::min(lo.x, min.x), std::min(lo.y, min.y), std::min(lo.z, min.z));
        hi = vec3_t(std::max(hi.x, max.x), std::max(hi.y, max.y), std::max(hi.z, max.z));
    }
    if (n == 0) {
        m_Root.m_vCenter = vec3_t();
        m_Root.m_fSize = 0;
    } else {
        m_Root.m_vCenter =
            vec3_t(lo.x + (hi.x - lo.x) * 0.5f, lo.y + (hi.y - lo.y) * 0.5f, lo.z + (hi.z - lo.z) * 0.5f);
        // The longest side makes the root a cube around everything: corners (0, 0, 0) and (10, 4,
        // 6) give centre (5, 2, 3) and edge 10.
        m_Root.m_fSize = std::max({0.0f, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    }
    m_Root.m_nCount = n;
    m_nNodeOrder = 0;
    m_Root.m_nOrder = m_nNodeOrder++;
    std::vector<int32_t> all(static_cast<size_t>(n));
    std::iota(all.begin(), all.end(), 0);
    Subdivide(m_Root, nodeOf, all, 0);
    SortObjects(nodeOf);
    LinkFirstObjects(m_Root, nodeOf);
}

void CWOctreeBase::Subdivide(CWOctreeNode& node, std::vector<CWOctreeNode*>& nodeOf,
                             const std::vector<int32_t>& mine, int32_t depth) {
    int32_t n = static_cast<int32_t>(mine.size());
    node.m_nCount = n;
    node.m_nOrderEnd = node.m_nOrder + 1;
    // With a split count of 6, five objects stay together and six are divided; a depth limit of 0
    // keeps everything in the root.
    if (n < m_nSplitCount || depth >= m_nMaxDepth) return;
    const float e = node.m_fSize * 0.5f;
    const vec3_t c = node.m_vCenter;
    std::vector<int32_t> moved[8];
    for (int32_t j : mine) {
        vec3_t max, min;
        GetObjectBox(m_Objects.m_pItems[j], max, min);
        bool ux;
        // A box must fit one half on each axis, otherwise it stays in this node. For centre 0 and
        // e 8, x from 1 to 5 is upper, -5 to -1 is lower, and -3 to 2 straddles the centre and
        // stays.
        if (min.x >= c.x && max.x <= c.x + e)
            ux = true;
        else if (max.x <= c.x && min.x >= c.x - e)
            ux = false;
        else
            continue;
        bool uy;
        if (min.y >= c.y && max.y <= c.y + e)
            uy = true;
        else if (max.y <= c.y && min.y > c.y - e)
            uy = false;
        else
            continue;
        // The octants of lower x and upper y take a box that touches the centre plane from above.
        const bool bUpperZ = (!ux && uy) ? min.z >= c.z && max.z <= c.z + e : min.z > c.z && max.z <= c.z + e;
        bool uz;
        if (bUpperZ)
            uz = true;
        else if (max.z <= c.z && min.z >= c.z - e)
            uz = false;
        else
            continue;
        // Upper x, lower y and lower z give 4 + 3 = 7.
        const int index = (uz ? 0 : 4) + (ux ? (uy ? 2 : 3) : (uy ? 1 : 0));
        std::unique_ptr<CWOctreeNode>& child = node.m_pChildren[index];
        if (!child) {
            child = std::make_unique<CWOctreeNode>();
            child->m_vCenter =
                vec3_t(c.x + (ux ? e : -e) * 0.5f, c.y + (uy ? e : -e) * 0.5f, c.z + (uz ? e : -e) * 0.5f);
            child->m_fSize = e;
            node.m_bHasChildren = true;
        }
        // Overwrites the parent's entry, and a deeper call may overwrite it again, so the deepest
        // node wins.
        nodeOf[static_cast<size_t>(j)] = child.get();
        moved[index].push_back(j);
        --n;
    }
    node.m_nCount = n;
    if (!node.m_bHasChildren) return;
    for (int index = 0; index < 8; ++index) {
        if (!node.m_pChildren[index]) continue;
        // Numbered just before its own subtree, which yields pre-order. If the root has children A
        // and B, and A has one child, the orders are root 0, A 1, A's child 2 and B 3; A's subtree
        // then ends at 3 and the root's at 4.
        node.m_pChildren[index]->m_nOrder = m_nNodeOrder++;
        Subdivide(*node.m_pChildren[index], nodeOf, moved[index], depth + 1);
    }
    node.m_nOrderEnd = m_nNodeOrder;
}

void CWOctreeBase::SortObjects(std::vector<CWOctreeNode*>& nodeOf) {
    // Stable by node order, so a build of the same objects always gives the same array.
    const int32_t n = m_Objects.GetCount();
    // Indices are sorted so that one permutation serves both arrays: node orders 2, 0, 1 give the
    // index list 1, 2, 0.
    std::vector<int32_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return nodeOf[static_cast<size_t>(a)]->m_nOrder < nodeOf[static_cast<size_t>(b)]->m_nOrder;
    });
    std::vector<GAME_OBJECT*> objects(static_cast<size_t>(n));
    std::vector<CWOctreeNode*> nodes(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        objects[static_cast<size_t>(i)] = m_Objects.m_pItems[order[static_cast<size_t>(i)]];
        nodes[static_cast<size_t>(i)] = nodeOf[static_cast<size_t>(order[static_cast<size_t>(i)])];
    }
    for (int32_t i = 0; i < n; ++i)
        m_Objects.m_pItems[i] = objects[static_cast<size_t>(i)];
    nodeOf.swap(nodes);
}

void CWOctreeBase::LinkFirstObjects(CWOctreeNode& node, const std::vector<CWOctreeNode*>& nodeOf) {
    // nodeOf is sorted by node order now.
    auto it = std::lower_bound(nodeOf.begin(), nodeOf.end(), node.m_nOrder,
                               [](const CWOctreeNode* p, int32_t order) { return p->m_nOrder < order; });
    node.m_ppFirst =
        it != nodeOf.end() && *it == &node ? m_Objects.m_pItems + (it - nodeOf.begin()) : nullptr;
    // With objects in node orders 0, 0, 2, 2, 3, a node of order 1 whose subtree ends at 3 has no
    // object of its own, so m_ppFirst is null, while its subtree run starts at item 2 and counts
    // 2.
    auto end = std::lower_bound(it, nodeOf.end(), node.m_nOrderEnd,
                                [](const CWOctreeNode* p, int32_t order) { return p->m_nOrder < order; });
    node.m_ppSubtree = m_Objects.m_pItems + (it - nodeOf.begin());
    node.m_nSubtreeCount = static_cast<int32_t>(end - it);
    for (auto& child : node.m_pChildren)
        if (child) LinkFirstObjects(*child, nodeOf);
}
