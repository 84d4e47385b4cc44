#pragma once
#include "CWArray.h"
#include "Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class GAME_OBJECT;
class LINK;

// One octree node: a cube with the objects that lie wholly in it but in none of its octants.
struct CWOctreeNode {
    int32_t m_nCount = 0;
    // The first of the node's objects in the octree's array; the others follow it.
    GAME_OBJECT** m_ppFirst = nullptr;
    bool m_bHasChildren = false;
    // Index 4 for the lower half in z, plus 0 (lower x, lower y), 1 (lower x, upper y), 2 (upper x,
    // upper y), 3 (upper x, lower y).
    std::unique_ptr<CWOctreeNode> m_pChildren[8];
    vec3_t m_vCenter;
    float m_fSize = 0;       // edge length
    int32_t m_nOrder = 0;    // place in the build's pre-order, which groups the objects
    int32_t m_nOrderEnd = 0; // one past the last order in this node's subtree
    // The objects are sorted in pre-order, so a whole subtree's objects are contiguous too, and in
    // the order a walk of the subtree visits them.
    GAME_OBJECT** m_ppSubtree = nullptr;
    int32_t m_nSubtreeCount = 0;
};

// The octree of a set of objects, built once and walked every frame. It does not follow objects
// that move; the owner rebuilds it.
class CWOctreeBase {
  public:
    static constexpr int32_t kSplitCount = 6;

    CWOctreeBase() = default;
    virtual ~CWOctreeBase() = default;
    CWOctreeBase(const CWOctreeBase&) = delete;
    CWOctreeBase& operator=(const CWOctreeBase&) = delete;

    // The object's bounding box; the base leaves both corners as the caller set them.
    virtual void GetObjectBox(const GAME_OBJECT* object, vec3_t& max, vec3_t& min) const;

    void Build(int32_t depthLimit);
    // Frees the node's children, leaves it without objects.
    static void ClearNode(CWOctreeNode& node);
    // Objects and nodes gone; the root at the origin with size 0.
    void Clear();
    void AddObject(GAME_OBJECT* object) { m_Objects.Add(object); }
    // Blanks every entry of the object (it died); the walk skips blank entries until the next build.
    bool ForgetObject(const LINK* object);

    int32_t m_nMaxDepth = 0;
    int32_t m_nSplitCount = kSplitCount;
    CWArray<GAME_OBJECT*> m_Objects;
    CWOctreeNode m_Root;

  private:
    void Subdivide(CWOctreeNode& node, std::vector<CWOctreeNode*>& nodeOf, const std::vector<int32_t>& mine,
                   int32_t depth);
    void SortObjects(std::vector<CWOctreeNode*>& nodeOf);
    void LinkFirstObjects(CWOctreeNode& node, const std::vector<CWOctreeNode*>& nodeOf);
    int32_t m_nNodeOrder = 0;
};

// The scene's octree: boxes from bone 0 of each object.
class CWOctree : public CWOctreeBase {
  public:
    // Bone 0's centre in world space with its world-space extent; objects without bones leave the
    // corners unchanged.
    void GetObjectBox(const GAME_OBJECT* object, vec3_t& max, vec3_t& min) const override;
};
