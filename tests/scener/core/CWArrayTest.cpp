/*
 * Checks a growing array through its count, capacity and item pointer: how the block grows, how
 * gaps are filled and when elements are released. Element types run from int and a plain struct to
 * shared strings, whose reference counts show copies being made and dropped.
 */
#include "CWArray.h"
#include "CWString.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct StringPair {
    CWString strKey;
    CWString strValue;
};

struct Plain {
    int a;
    float b;
    char name[8];
};

} // namespace

TEST(CWArray, FirstAllocationIsExactThenGrowsByAnEighthClamped) {
    CWArray<int> a;
    a.Add(1);
    EXPECT_EQ(a.m_nCapacity, 1);
    a.Add(2);
    EXPECT_EQ(a.m_nCapacity, 5);

    // With no step given, the array grows by an eighth of its size, at least 4 and at most 1024:
    // 8000 + 1000, 16000 + 1024 instead of 2000, 8 + 4 instead of 1, 40 + 5.
    struct Case {
        int32_t count, capacity;
    } cases[] = {{8000, 9000}, {16000, 17024}, {8, 12}, {40, 45}};
    for (const Case& c : cases) {
        CWArray<int> b;
        b.Resize(c.count);
        EXPECT_EQ(b.m_nCapacity, c.count);
        b.Add(0);
        EXPECT_EQ(b.m_nCapacity, c.capacity) << c.count;
        EXPECT_EQ(b.m_nCount, c.count + 1);
    }

    CWArray<int> stepped(10);
    stepped.Resize(3);
    // 3 + 10 = 13, since a given step replaces the eighth.
    stepped.Resize(4);
    EXPECT_EQ(stepped.m_nCapacity, 13);
    stepped.Resize(40); // a jump past the step takes the requested size
    EXPECT_EQ(stepped.m_nCapacity, 40);
}

TEST(CWArray, PutAtBeyondTheEndConstructsEmptyElements) {
    CWArray<Plain> plain;
    plain.Resize(3);
    plain.m_pItems[0].a = 5;
    Plain x{7, 1.5f, "seven"};
    // Index 10 raises the count to 11, and items 3 to 9 must come out empty, not as leftover
    // memory.
    plain.PutAt(10, x);
    ASSERT_EQ(plain.m_nCount, 11);
    EXPECT_EQ(plain.m_pItems[0].a, 5);
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(plain.m_pItems[i].a, 0);
        EXPECT_EQ(plain.m_pItems[i].b, 0.0f);
        EXPECT_EQ(plain.m_pItems[i].name[0], 0);
    }
    EXPECT_STREQ(plain.m_pItems[10].name, "seven");

    CWArray<StringPair> pairs;
    pairs.Resize(3);
    pairs.PutAt(10, StringPair{"k", "v"});
    for (int i = 3; i < 10; ++i)
        EXPECT_TRUE(pairs.m_pItems[i].strKey.IsSharedEmpty());
    EXPECT_EQ(pairs.m_pItems[10].strValue, "v");
    plain.PutAt(-1, x);
    EXPECT_EQ(plain.m_nCount, 11);
}

TEST(CWArray, ShrinkingReleasesElementsAndKeepsTheBlock) {
    CWString shared("held");
    CWArray<StringPair> pairs;
    for (int i = 0; i < 5; ++i)
        pairs.Add(StringPair{shared, shared});
    // Five pairs of two strings plus the local one make 11; with two pairs left it is 2 * 2 + 1 =
    // 5.
    EXPECT_EQ(shared.GetRefCount(), 11);
    int32_t capacity = pairs.m_nCapacity;
    StringPair* block = pairs.m_pItems;
    pairs.Resize(2);
    EXPECT_EQ(shared.GetRefCount(), 5);
    EXPECT_EQ(pairs.m_nCapacity, capacity);
    EXPECT_EQ(pairs.m_pItems, block);
    pairs.Resize(0);
    EXPECT_EQ(shared.GetRefCount(), 1);
    EXPECT_EQ(pairs.m_pItems, nullptr);
    EXPECT_EQ(pairs.m_nCapacity, 0);
}

TEST(CWArray, NegativeResizeChangesNothing) {
    CWArray<int> a(7);
    a.Resize(3);
    // The refused call must not take over the step of 99 either, while a call with an unchanged
    // count does set the step.
    a.Resize(-1, 99);
    EXPECT_EQ(a.m_nCount, 3);
    EXPECT_EQ(a.m_nGrowStep, 7);
    a.Resize(3, 0);
    EXPECT_EQ(a.m_nGrowStep, 0);
}

TEST(CWArray, StringsSurviveGrowthAndAddingAnOwnElement) {
    CWArray<CWString> strings;
    strings.Add("first");
    for (int i = 0; i < 200; ++i)
        strings.Add(strings.m_pItems[0]); // the source moves while growing
    ASSERT_EQ(strings.m_nCount, 201);
    for (const CWString& s : strings)
        EXPECT_EQ(s, "first");
    // The copies share one text buffer, so its count equals the number of elements.
    EXPECT_EQ(strings.m_pItems[0].GetRefCount(), 201);
}

namespace {
// A static array with a preset step, usable before any constructor runs.
constinit CWArray<int> g_presetArray(5);
} // namespace

TEST(CWArray, StaticArraysAreConstantInitialised) {
    EXPECT_EQ(g_presetArray.m_nGrowStep, 5);
    // The first block is exactly 1, then the preset step gives 1 + 5 = 6.
    g_presetArray.Add(1);
    g_presetArray.Add(2);
    EXPECT_EQ(g_presetArray.m_nCapacity, 6);
    g_presetArray.Resize(0);
}
