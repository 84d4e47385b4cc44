/*
 * Keeps one linked chain of OpenGL display lists per kind and draws spheres through it. DrawSphere
 * looks its radius up and replays the list on a hit; on a miss it registers a new list and records
 * the sphere while drawing it. The chains are static and outlive a GL context, so
 * ForgetDisplayLists has to run when the context is lost, or later lookups return stale names.
 */
#include "Sphere.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <memory>
#include <vector>

namespace {

constexpr int kKinds = 16;

struct DisplayListNode {
    GLuint nList = 0;
    std::vector<double> params;
    std::unique_ptr<DisplayListNode> pNext;
};

// Indexes without a range check; callers test ValidKind first or loop below kKinds.
std::unique_ptr<DisplayListNode>& Head(int kind) {
    static std::unique_ptr<DisplayListNode> heads[kKinds];
    return heads[kind];
}

bool ValidKind(int kind) {
    return kind >= 0 && kind < kKinds;
}

} // namespace

// A NaN differs even from itself, so a set that contains one never matches.
bool SameParams(const double* a, const double* b, int count) {
    for (int i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

unsigned FindDisplayList(int kind, const double* params, int count) {
    if (!ValidKind(kind)) return 0;
    // The stored size is compared before the values, so SameParams never reads past the end of
    // params.
    for (const DisplayListNode* node = Head(kind).get(); node; node = node->pNext.get())
        if (int(node->params.size()) == count && SameParams(node->params.data(), params, count))
            return node->nList;
    return 0;
}

unsigned AddDisplayList(int kind, const double* params, int count) {
    if (!ValidKind(kind) || count < 0) return 0;
    const GLuint list = glGenLists(1);
    if (list == 0) return 0;
    auto node = std::make_unique<DisplayListNode>();
    node->nList = list;
    node->params.assign(params, params + count);
    node->pNext = std::move(Head(kind));
    Head(kind) = std::move(node);
    return list;
}

int DisplayListCount(int kind) {
    if (!ValidKind(kind)) return 0;
    int count = 0;
    for (const DisplayListNode* node = Head(kind).get(); node; node = node->pNext.get())
        ++count;
    return count;
}

void ForgetDisplayLists() {
    for (int kind = 0; kind < kKinds; ++kind) {
        // unlink one by one: a long chain must not recurse in the destructor
        std::unique_ptr<DisplayListNode> node = std::move(Head(kind));
        while (node)
            node = std::move(node->pNext);
    }
}

void DrawSphere(double radius) {
    const double params[1] = {radius};
    if (const unsigned list = FindDisplayList(kDisplayListSphere, params, 1)) {
        glCallList(list);
        return;
    }
    const unsigned list = AddDisplayList(kDisplayListSphere, params, 1);
    // Without a list name the sphere is still drawn, just not recorded, and the next call tries
    // again.
    if (list) glNewList(list, GL_COMPILE_AND_EXECUTE);
    GLUquadric* quadric = gluNewQuadric();
    if (quadric) {
        gluQuadricDrawStyle(quadric, GLU_FILL);
        gluQuadricNormals(quadric, GLU_SMOOTH);
        gluSphere(quadric, radius, 16, 16);
        gluDeleteQuadric(quadric);
    }
    if (list) glEndList();
}
