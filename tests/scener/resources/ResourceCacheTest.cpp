/*
 * Checks a cache that finds records by a shortened, lower-cased name, counts their users and
 * reuses slots. A request first looks for the key; on a miss it picks a slot and runs the loader,
 * and on a hit it only raises the reference count. Released records keep their data until a later
 * miss needs the slot or Clear is called. The tests follow slot numbers exactly, so the order of
 * the Load and Release calls is part of what they check.
 */
#include "ResourceCache.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts FreeData calls that really had data to free. The destructor of TestRecord deletes without
// counting, so the number shows what was freed on purpose.
int g_freed = 0;

struct TestRecord : CWResource {
    std::vector<int>* pData = nullptr;
    void FreeData() {
        if (pData) ++g_freed;
        delete pData;
        pData = nullptr;
    }
    TestRecord() = default;
    // A move takes the vector and leaves null behind, so two records never delete the same one.
    // The base part is copied, as o is passed on as an lvalue.
    TestRecord(TestRecord&& o) noexcept : CWResource(o), pData(std::exchange(o.pData, nullptr)) {}
    TestRecord& operator=(TestRecord&& o) noexcept {
        static_cast<CWResource&>(*this) = o;
        delete pData;
        pData = std::exchange(o.pData, nullptr);
        return *this;
    }
    ~TestRecord() { delete pData; }
};

class ResourceCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { g_freed = 0; }

    // Loads name; the loader counts its calls and remembers the name it was given.
    int Load(const char* name, int priority = -1, bool succeed = true) {
        return cache.GetOrLoad(name, priority, [&](TestRecord& r, const CWString& lowerName) {
            ++loads;
            lastName = lowerName.c_str();
            // Failing before the allocation leaves the record without data.
            if (!succeed) return false;
            r.pData = new std::vector<int>{1, 2, 3};
            return true;
        });
    }

    CWResourceCache<TestRecord> cache;
    int loads = 0;
    std::string lastName;
};

} // namespace

TEST(ResourceKey, CutsFolderAndExtensionAndLowerCases) {
    // Only a backslash ends the folder part, so "meshes/box" keeps its slash. The extension starts
    // at the last dot of what remains, so "a.b.meat" gives "a.b" and the dot in "d.x\file" does
    // not count. Bytes above 0x7F are lower-cased too.
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {{"Data\\Box.MEAT", "box"},
                 {"box.meat", "box"},
                 {"BOX", "box"},
                 {"meshes/box.meat", "meshes/box"},
                 {"a.b.meat", "a.b"},
                 {"d.x\\file", "file"},
                 {".meat", ""},
                 {"dir\\", ""},
                 {"\xC0\xC1.tga", "\xE0\xE1"},
                 {nullptr, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ResourceKey(c.name), c.key) << (c.name ? c.name : "null");
    // The second argument keeps the extension in the key.
    EXPECT_EQ(ResourceKey("Sounds\\Step.WAV", true), "step.wav");
}

TEST_F(ResourceCacheTest, SlotsAreTakenFromTheTopDownAndTheLastRecordIsSkipped) {
    // When no slot is free the array grows by 5 and the first new slot, the old count, is used.
    // Otherwise the search runs from count - 2 down to 1. With 5 records this gives 0, then 3, 2,
    // 1; the next miss grows to 10 and takes 5, then 8, 7, 6 and the skipped 4.
    struct Step {
        int slot, count;
    } steps[] = {{0, 5},  {3, 5},  {2, 5},   {1, 5},   {5, 10},  {8, 10},  {7, 10},
                 {6, 10}, {4, 10}, {10, 15}, {13, 15}, {12, 15}, {11, 15}, {9, 15}};
    int n = 0;
    for (const Step& s : steps) {
        std::string name = "file" + std::to_string(n++) + ".dat";
        EXPECT_EQ(Load(name.c_str()), s.slot) << name;
        EXPECT_EQ(cache.m_nCount, s.count) << name;
        EXPECT_EQ(cache.m_pEntries[s.slot].m_nIndex, s.slot);
    }
    EXPECT_EQ(cache.m_nGrowBy, 5);
}

TEST_F(ResourceCacheTest, ASecondLoadIsAHitAndReleasedRecordsStayCached) {
    LogCapture log;
    int slot = Load("Meshes\\Box.MEAT");
    EXPECT_EQ(lastName, "meshes\\box.meat"); // the loader gets the whole lower-cased name
    EXPECT_TRUE(log.lines.empty());
    EXPECT_STREQ(cache.m_pEntries[slot].m_szName, "box");
    // Folder and extension are not part of the key, so this finds the same record.
    EXPECT_EQ(Load("box.meat"), slot);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Hit"});
    EXPECT_EQ(cache.m_pEntries[slot].m_nRefCount, 2);
    cache.Release(slot);
    cache.Release(slot);
    cache.Release(slot); // already 0: nothing
    cache.Release(-1);
    // The count is the first index past the end, and is ignored like -1.
    cache.Release(cache.m_nCount);
    EXPECT_EQ(cache.m_pEntries[slot].m_nRefCount, 0);
    // A record with no users is still found and needs no second load.
    EXPECT_EQ(Load("BOX"), slot);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(log.Count("Hit"), 2u);
}

TEST_F(ResourceCacheTest, UnreferencedRecordsAreEvictedUnlessTheirPriorityIsHigh) {
    // Fills slot 0, which the search for a free slot does not visit, so the loads below start at
    // slot 3.
    Load("zero");
    int kept = Load("kept", 1000);
    int dropped = Load("dropped", -1);
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(dropped, 2);
    cache.Release(kept);
    cache.Release(dropped);
    // Walk 1..3: 1 is never used, 2 is unreferenced with a low priority and is taken at once.
    int next = Load("next");
    EXPECT_EQ(next, dropped);
    // Taking over the slot freed the old record's data.
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(cache.Find("dropped"), -1);
    EXPECT_EQ(Load("another"), 1);
    // Records 1 to count - 2 are all held now, and 3 is protected: a miss grows the array.
    EXPECT_EQ(Load("grows"), 5);
    EXPECT_EQ(cache.m_nCount, 10);
    // Find does not take a reference: the count checked next is still 0. The record also kept its
    // slot when the array grew.
    EXPECT_EQ(cache.Find("KEPT"), kept);
    EXPECT_EQ(cache.m_pEntries[kept].m_nRefCount, 0);
}

TEST_F(ResourceCacheTest, AFailedLoadLeavesTheRecordForTheNextMiss) {
    Load("zero");
    // The failed load had picked slot 3. Its name must not stay findable, and the slot must be
    // free for the next miss.
    EXPECT_EQ(Load("broken", -1, false), -1);
    EXPECT_EQ(cache.m_pEntries[3].m_nIndex, 3);
    EXPECT_EQ(cache.m_pEntries[3].m_nRefCount, 0);
    EXPECT_EQ(cache.Find("broken"), -1);
    EXPECT_EQ(Load("works"), 3);
    EXPECT_EQ(cache.m_pEntries[3].m_nRefCount, 1);
}

TEST_F(ResourceCacheTest, AnEmptyKeyNeverMatches) {
    LogCapture log;
    // Both names are cut down to an empty key, yet they get separate slots and loads.
    int first = Load(".meat");
    int second = Load("folder\\.meat");
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(log.Has("Hit"));
    EXPECT_EQ(cache.Find(""), -1); // never-used records have empty names too
}

TEST_F(ResourceCacheTest, LongKeysCompareInFull) {
    // The two keys agree in their first 31 characters, which is all that m_szName holds, so only a
    // comparison of the full key can separate them.
    std::string stem(31, 'k');
    int a = Load((stem + "_one.meat").c_str());
    int b = Load((stem + "_two.meat").c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(std::string(cache.m_pEntries[a].m_szName), stem); // the field keeps 31 characters
    EXPECT_EQ(Load((stem + "_TWO.dat").c_str()), b);
    EXPECT_EQ(cache.GetKey(b), (stem + "_two").c_str());
    // Both records show exactly this text in m_szName, but neither has it as its full key.
    EXPECT_EQ(cache.Find(stem.c_str()), -1);
    EXPECT_EQ(loads, 2);
}

namespace {
// Caches are static data usable before any constructor runs.
constinit CWResourceCache<TestRecord> g_staticCache;
} // namespace

TEST_F(ResourceCacheTest, ClearFreesEverythingAndKeepsTheGrowthStep) {
    EXPECT_EQ(g_staticCache.m_nGrowBy, 5);
    EXPECT_EQ(g_staticCache.m_nCount, 0);

    cache.m_nGrowBy = 7;
    Load("a");
    Load("b");
    cache.Clear();
    // Both records were still referenced; Clear frees them regardless of their counts.
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(cache.m_nCount, 0);
    EXPECT_EQ(cache.m_pEntries, nullptr);
    // The array starts again from nothing, so this is a miss that takes slot 0 and allocates 7
    // records.
    EXPECT_EQ(Load("a"), 0);
    EXPECT_EQ(cache.m_nCount, 7);
    EXPECT_EQ(loads, 3);
}
