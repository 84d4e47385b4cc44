/*
 * Checks how objects are sorted into the nodes of an octree and how a frustum then picks out what
 * gets drawn. The structural tests add objects to a CWOctree by raw pointer, call Build with a
 * depth limit and read back which node holds what. The plane tests give CWFrustum known or random
 * planes and compare its three answers with worked or brute-force results. The remaining tests go
 * through Scene(), where the octree and the frustum must both be ready before the tree is walked.
 */
#include "SceneFixture.h"

#include <algorithm>
#include <random>
#include <set>

using namespace scenetest;

namespace {

// Objects made and updated once (so their world matrices exist), owned by the test.
class OctreeTest : public SceneFixture {
  protected:
    // p is the centre of the box and h its half-extents, so h = (1, 1, 1) gives an edge of 2. The
    // tree's nodes refer to objects by raw pointer; holding each one through a unique_ptr keeps
    // its address the same when m_Owned grows.
    TestObject* Make(vec3_t p, vec3_t h) {
        m_Owned.push_back(std::make_unique<TestObject>("o", p, h));
        m_Owned.back()->Update(0);
        return m_Owned.back().get();
    }
    // Collects the node's own objects, not those of its children. A set hides duplicates, so a
    // test for an object listed twice has to check a count as well.
    std::set<const GAME_OBJECT*> NodeObjects(const CWOctreeNode& node) {
        std::set<const GAME_OBJECT*> s;
        for (int32_t i = 0; i < node.m_nCount; ++i)
            s.insert(node.m_ppFirst[i]);
        return s;
    }
    // The child index that holds obj, -1 for the root itself, -2 when it is nowhere at depth 1.
    int WhereIs(const CWOctree& tree, const GAME_OBJECT* obj) {
        if (NodeObjects(tree.m_Root).count(obj)) return -1;
        for (int i = 0; i < 8; ++i)
            if (tree.m_Root.m_pChildren[i] && NodeObjects(*tree.m_Root.m_pChildren[i]).count(obj)) return i;
        return -2;
    }
    std::vector<std::unique_ptr<TestObject>> m_Owned;
};

TEST_F(OctreeTest, ANodeSplitsFromSixObjectsAndKeepsWhatStraddlesItsCentre) {
    TestObject* inUpper[] = {Make(vec3_t(10, 10, 10), vec3_t(1, 1, 1)),
                             Make(vec3_t(5, 5, 5), vec3_t(1, 1, 1)), Make(vec3_t(3, 3, 3), vec3_t(1, 1, 1))};
    // Each box crosses a centre plane of a root centred on 0: the first on all axes, the second in
    // x from -1 to 1, the third from -11 to 1 on each axis.
    TestObject* straddling[] = {Make(vec3_t(0, 0, 0), vec3_t(1, 1, 1)),
                                Make(vec3_t(0, 5, 5), vec3_t(1, 1, 1)),
                                Make(vec3_t(-5, -5, -5), vec3_t(6, 6, 6))};
    {
        // Five: no split.
        CWOctree tree;
        for (TestObject* o : {inUpper[0], inUpper[1], straddling[0], straddling[1], straddling[2]})
            tree.AddObject(o);
        tree.Build(10);
        EXPECT_EQ(tree.m_Root.m_nCount, 5);
        EXPECT_FALSE(tree.m_Root.m_bHasChildren);
    }
    CWOctree tree;
    for (auto& o : m_Owned)
        tree.AddObject(o.get());
    tree.Build(10);
    // The outermost faces lie at 11 (10 + 1) and -11 (-5 - 6), so the root spans 22 around 0.
    // Halving gives the child an edge of 11 and a centre at 5.5.
    EXPECT_FLOAT_EQ(tree.m_Root.m_fSize, 22);
    EXPECT_EQ(tree.m_Root.m_vCenter.x, 0);
    ASSERT_TRUE(tree.m_Root.m_bHasChildren);
    ASSERT_TRUE(tree.m_Root.m_pChildren[2]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tree.m_Root.m_pChildren[i] != nullptr, i == 2) << i;
    const CWOctreeNode& child = *tree.m_Root.m_pChildren[2];
    EXPECT_EQ(NodeObjects(child), (std::set<const GAME_OBJECT*>(std::begin(inUpper), std::end(inUpper))));
    EXPECT_EQ(NodeObjects(tree.m_Root),
              (std::set<const GAME_OBJECT*>(std::begin(straddling), std::end(straddling))));
    EXPECT_FLOAT_EQ(child.m_vCenter.x, 5.5f);
    EXPECT_FLOAT_EQ(child.m_fSize, 11);
    EXPECT_FALSE(child.m_bHasChildren);
    // A subtree's objects lie together: the root's are all six, the child's its own three.
    EXPECT_EQ(tree.m_Root.m_nSubtreeCount, 6);
    // Nodes point into the tree's one array, m_Objects. The root's subtree starts at the first
    // item, and in a node without children the subtree is the same run as its own objects.
    EXPECT_EQ(tree.m_Root.m_ppSubtree, tree.m_Objects.m_pItems);
    EXPECT_EQ(child.m_nSubtreeCount, 3);
    EXPECT_EQ(child.m_ppSubtree, child.m_ppFirst);

    tree.Clear();
    EXPECT_EQ(tree.m_Objects.GetCount(), 0);
    EXPECT_FALSE(tree.m_Root.m_bHasChildren);
    EXPECT_EQ(tree.m_Root.m_ppFirst, nullptr);
}

TEST_F(OctreeTest, BoxesOnTheCentrePlanesGoWhereTheTableSays) {
    // Five fillers straddle the centre and fix the root: centre 0, size 20, octant edge 10.
    struct Case {
        const char* what;
        vec3_t p;
        int where;
    };
    // With half-extent 1, x = 1 spans 0 to 2 and goes down, while x = 0.5 spans -0.5 to 1.5 and
    // stays at the root. y = -9 reaches -10, the edge itself, and stays; y = -8.5 ends at -9.5 and
    // goes down. Touching z = 0 is not treated alike everywhere: the box stays at the root with
    // upper x but enters child 1 with lower x and upper y.
    const Case cases[] = {
        {"touches x = 0 from above", vec3_t(1, 5, 5), 2},
        {"crosses x = 0", vec3_t(0.5f, 5, 5), -1},
        {"lower y reaching the node's edge", vec3_t(5, -9, 5), -1},
        {"lower y inside", vec3_t(5, -8.5f, 5), 3},
        {"touches z = 0 from above, upper x", vec3_t(5, 5, 1), -1},
        {"touches z = 0 from above, lower x upper y", vec3_t(-5, 5, 1), 1},
        {"lower z", vec3_t(-5, -5, -5), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Owned.clear();
        CWOctree tree;
        // Five fillers make the probe the sixth object, the one that lets the root split.
        for (int i = 0; i < 5; ++i)
            tree.AddObject(Make(vec3_t(), vec3_t(10, 10, 10)));
        TestObject* probe = Make(c.p, vec3_t(1, 1, 1));
        tree.AddObject(probe);
        tree.Build(10);
        EXPECT_EQ(WhereIs(tree, probe), c.where);
    }
}

TEST_F(OctreeTest, TheDepthLimitEndsTheSplitting) {
    CWOctree tree;
    // Boxes of no size at one point cannot be separated, so each level hands on all 20, still
    // enough to split again. Only the limit given to Build ends this.
    for (int i = 0; i < 20; ++i)
        tree.AddObject(Make(vec3_t(1, 1, 1), vec3_t()));
    tree.Build(10);
    int depth = 0;
    const CWOctreeNode* node = &tree.m_Root;
    while (node->m_bHasChildren) {
        EXPECT_EQ(node->m_nCount, 0);
        // All in one octant: the one of upper x and y and lower z (a box on the centre is not above it).
        node = node->m_pChildren[6].get();
        ASSERT_NE(node, nullptr);
        ++depth;
    }
    EXPECT_EQ(depth, 10);
    EXPECT_EQ(node->m_nCount, 20);
    EXPECT_EQ(node->m_ppFirst, tree.m_Objects.m_pItems);
}

TEST_F(OctreeTest, AnEmptySceneHasARootOfSizeZeroAtTheOrigin) {
    Scene().BuildOctree(true);
    EXPECT_EQ(Scene().m_Octree.m_Root.m_fSize, 0);
    EXPECT_EQ(Scene().m_Octree.m_Root.m_vCenter.x, 0);
    EXPECT_EQ(Scene().m_Octree.m_Root.m_nCount, 0);
    Scene().RunFrame();
}

TEST_F(OctreeTest, SphereAndBoxTestsAtThePlanes) {
    // The cube |x|, |y|, |z| < 10.
    CWFrustum f;
    // Each row is a, b, c, d, with a*x + b*y + c*z + d positive on the inner side; the first gives
    // 10 - x. A sphere of radius 2 is thus at -2 for x = 12, but at -1.9 for x = 11.9, where it
    // still reaches in.
    const float planes[6][4] = {{-1, 0, 0, 10}, {1, 0, 0, 10},  {0, -1, 0, 10},
                                {0, 1, 0, 10},  {0, 0, -1, 10}, {0, 0, 1, 10}};
    std::memcpy(f.m_Planes, planes, sizeof planes);
    EXPECT_EQ(f.SphereInFrustum(vec3_t(12, 0, 0), 2), FRUSTUM_OUTSIDE); // exactly -r
    EXPECT_EQ(f.SphereInFrustum(vec3_t(11.9f, 0, 0), 2), FRUSTUM_PARTLY);
    EXPECT_EQ(f.SphereInFrustum(vec3_t(), 10), FRUSTUM_INSIDE); // exactly r from every plane
    EXPECT_EQ(f.SphereInFrustum(vec3_t(), 10.5f), FRUSTUM_PARTLY);
    EXPECT_EQ(f.BoxInFrustum(vec3_t(), 9, 9, 9), FRUSTUM_INSIDE);
    // A corner at distance 0 does not count as inside: the box from x = 0 to 10 is partly in, and
    // the one from 10 to 20 has no corner in.
    EXPECT_EQ(f.BoxInFrustum(vec3_t(5, 0, 0), 5, 1, 1), FRUSTUM_PARTLY);   // a corner on x = 10
    EXPECT_EQ(f.BoxInFrustum(vec3_t(15, 0, 0), 5, 1, 1), FRUSTUM_OUTSIDE); // only touching
    EXPECT_EQ(f.BoxInFrustum(vec3_t(0, 0, -30), 1, 1, 1), FRUSTUM_OUTSIDE);
}

TEST_F(OctreeTest, BoxTestsAgreeWithTestingEveryCorner) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1), h(0, 0.6f);
    for (int round = 0; round < 2000; ++round) {
        CWFrustum f;
        for (auto& p : f.m_Planes) {
            for (float& v : p)
                v = u(rng);
            NormalizePlane(p);
        }
        const vec3_t c(u(rng), u(rng), u(rng));
        const float hx = h(rng), hy = h(rng), hz = h(rng);
        int expected = FRUSTUM_INSIDE;
        for (const float* p : f.m_Planes) {
            int in = 0;
            // The three bits of i choose the lower or upper face on x, y and z, which gives all
            // eight corners.
            for (int i = 0; i < 8; ++i) {
                const float x = (i & 1) ? c.x + hx : c.x - hx, y = (i & 2) ? c.y + hy : c.y - hy,
                            z = (i & 4) ? c.z + hz : c.z - hz;
                in += p[0] * x + p[1] * y + p[2] * z + p[3] > 0;
            }
            // A plane with no corner in front decides OUTSIDE whatever earlier planes gave, and
            // the next line cannot undo it, as it changes INSIDE alone.
            if (in == 0) expected = FRUSTUM_OUTSIDE;
            if (in < 8 && expected == FRUSTUM_INSIDE) expected = FRUSTUM_PARTLY;
        }
        ASSERT_EQ(f.BoxInFrustum(c, hx, hy, hz), expected) << round;
        // The mask starts with six bits set, as many as there are planes, and must come back as 0
        // exactly when the box is inside them all.
        uint32_t mask = 0x3F;
        ASSERT_EQ(f.BoxInFrustumMasked(c, hx, hy, hz, mask), expected) << round;
        EXPECT_EQ(mask == 0, expected == FRUSTUM_INSIDE);
    }
}

TEST_F(OctreeTest, TheFrustumOfAPerspectiveLooksDownMinusZ) {
    Scene().CalcFrustum();
    const float(*p)[4] = Scene().m_Planes.m_Planes;
    // near: z < -1; far: z > -20000.
    EXPECT_NEAR(p[5][2], -1, 1e-5);
    EXPECT_NEAR(p[5][3], -1, 1e-3);
    EXPECT_NEAR(p[4][2], 1, 1e-5);
    EXPECT_NEAR(p[4][3], 20000, 5);
    // Right and left planes meet the x axis symmetrically and are unit length.
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(std::sqrt(p[k][0] * p[k][0] + p[k][1] * p[k][1] + p[k][2] * p[k][2]), 1, 1e-5);
    EXPECT_NEAR(p[0][0], -p[1][0], 1e-6);
    EXPECT_EQ(Scene().m_Planes.SphereInFrustum(vec3_t(0, 0, -10), 1), FRUSTUM_INSIDE);
    EXPECT_EQ(Scene().m_Planes.SphereInFrustum(vec3_t(0, 0, 10), 1), FRUSTUM_OUTSIDE);
}

TEST_F(OctreeTest, TheWalkUpdatesExactlyWhatBruteForceFindsVisible) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-400, 400), size(0.5f, 40), angle(-180, 180);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::vector<TestObject*> objects;
        for (int i = 0; i < 300; ++i) {
            TestObject* o = AddStatic("s", vec3_t(pos(rng), pos(rng), pos(rng) - 300),
                                      vec3_t(size(rng), size(rng), size(rng)));
            if (i % 3 == 0) o->GetBone(0)->SetRotationEuler(angle(rng), angle(rng), angle(rng));
            // Some spheres smaller than their boxes.
            if (i % 5 == 0) o->GetBone(0)->radius *= 0.5f;
            objects.push_back(o);
        }
        MatrixStack().LoadIdentity();
        MatrixStack().Rotate(angle(rng) * 0.2f, 0, 1, 0);
        MatrixStack().Translate(pos(rng) * 0.2f, pos(rng) * 0.2f, pos(rng) * 0.2f);
        Scene().BuildOctree(true);
        Scene().CalcFrustum();
        // Cleared just before the walk, so that the counts cover the walk alone.
        for (TestObject* o : objects)
            o->nUpdates = o->nRenders = 0;
        Scene().RenderOctreeNode(Scene().m_Octree.m_Root, false);
        int visible = 0;
        for (TestObject* o : objects) {
            // The brute-force answer asks about each object without the tree. An expected count of
            // exactly 1 also catches an object visited twice.
            const bool bVisible = Scene().IsObjectVisible(o) != FRUSTUM_OUTSIDE;
            visible += bVisible;
            EXPECT_EQ(o->nUpdates, bVisible ? 1 : 0);
            EXPECT_EQ(o->nRenders, bVisible ? 1 : 0);
        }
        // A view that showed nothing or everything would prove little about culling, so each round
        // must have both kinds.
        EXPECT_GT(visible, 0);
        EXPECT_LT(visible, 300);
        // Every object is in the octree once.
        EXPECT_EQ(Scene().m_Octree.m_Objects.GetCount(), 300);
        // The scene is emptied for the next round, whose count of 300 would otherwise include
        // these objects. The list is checked after the messages have been dispatched.
        Scene().Delete(2);
        Scene().DispatchMessages();
        EXPECT_EQ(Scene().m_StaticObjects.GetCount(), 0);
    }
}

TEST_F(OctreeTest, BuildingAgainKeepsEveryStaticObjectOnce) {
    for (int i = 0; i < 40; ++i)
        AddStatic("s", vec3_t(float(i * 3), 0, -50));
    Scene().BuildOctree(true);
    Scene().BuildOctree(true);
    // The count and the set work together: items appended twice would give a count of 80, while
    // one object repeated in place of another would keep 40 but shrink the set.
    std::set<GAME_OBJECT*> seen(Scene().m_Octree.m_Objects.m_pItems,
                                Scene().m_Octree.m_Objects.m_pItems + Scene().m_Octree.m_Objects.GetCount());
    EXPECT_EQ(Scene().m_Octree.m_Objects.GetCount(), 40);
    EXPECT_EQ(seen.size(), 40u);
}

} // namespace
