/*
 * Checks how links form one flat chain through lptr while uptr records the owner, and what
 * attaching, detaching and deleting do to both. The named types count their destructions in a
 * global map, cleared before each test, and ChainOf turns a chain into a string of names for
 * comparison. Later tests follow a link's end: its proxy stops resolving, the destroyed hooks are
 * told once, and inside a script call the memory is held until the outermost call returns. Scene
 * frees nothing itself, so each test deletes the top object and whatever it has detached.
 */
#include "GameObject.h"
#include "Link.h"
#include "LogCapture.h"
#include "ObjectEvents.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A component that counts its destructions by name.
std::map<std::string, int> g_destroyed;

struct NamedLink : LINK {
    explicit NamedLink(std::string n) : name(std::move(n)) {}
    // Counted in the destructor's body, where the name member is still alive.
    ~NamedLink() override { ++g_destroyed[name]; }
    std::string name;
};

struct NamedObject : GAME_OBJECT {
    explicit NamedObject(const char* n) { SetName(n); }
    ~NamedObject() override { ++g_destroyed[GetName()]; }
};

// Tries the plain named link first, then objects with a name of their own; other links give "?".
std::string Name(const LINK* l) {
    if (auto* n = dynamic_cast<const NamedLink*>(l)) return n->name;
    if (auto* o = dynamic_cast<const CWBoneObject*>(l)) return o->GetName();
    return "?";
}

std::string ChainOf(const LINK* head) {
    std::string s;
    // Starts behind the head, so the head's own name is never part of the result.
    for (const LINK* l = head->lptr; l; l = l->lptr)
        s += Name(l);
    return s;
}

// O with components A and B, an attached object P, and P's component C: chain A B P C.
struct Scene {
    NamedObject* O = new NamedObject("O");
    NamedLink* A = new NamedLink("A");
    NamedLink* B = new NamedLink("B");
    NamedObject* P = new NamedObject("P");
    NamedLink* C = new NamedLink("C");
    // The order matters: P goes last, so that C, attached to P, lands behind it at the end of O's
    // chain too.
    Scene() {
        O->Attach(A);
        O->Attach(B);
        O->Attach(P);
        P->Attach(C);
    }
};

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override { g_destroyed.clear(); }
};

} // namespace

TEST_F(LinkTest, AttachBuildsOneFlatChainWithOwners) {
    Scene s;
    EXPECT_EQ(ChainOf(s.O), "ABPC");
    EXPECT_EQ(ChainOf(s.P), "C");
    EXPECT_EQ(s.A->uptr, s.O);
    EXPECT_EQ(s.P->uptr, s.O);
    EXPECT_EQ(s.C->uptr, s.P);
    EXPECT_EQ(s.O->uptr, nullptr);
    EXPECT_EQ(s.O->GetChild(), s.A);
    // LINK.Attach appends but leaves the owner alone.
    NamedLink* D = new NamedLink("D");
    // D goes to the end of the whole chain, behind C, and not directly behind B.
    s.B->Attach(D);
    EXPECT_EQ(ChainOf(s.O), "ABPCD");
    EXPECT_EQ(D->uptr, nullptr);
    delete s.O;
    // O, A, B, P, C and D. D has no owner but still goes, because destruction follows the chain.
    EXPECT_EQ(g_destroyed.size(), 6u);
}

TEST_F(LinkTest, DetachSplitsTheChainByOwnership) {
    struct Case {
        const char* what;
        const char* ownerAfter;
        const char* detachedAfter;
    } cases[] = {{"A", "BPC", ""}, {"P", "AB", "C"}, {"C", "ABP", ""}};
    for (const Case& c : cases) {
        Scene s;
        LINK* l = c.what[0] == 'A'   ? static_cast<LINK*>(s.A)
                  : c.what[0] == 'P' ? static_cast<LINK*>(s.P)
                                     : s.C;
        l->Detach();
        EXPECT_EQ(ChainOf(s.O), c.ownerAfter) << c.what;
        EXPECT_EQ(ChainOf(l), c.detachedAfter) << c.what;
        EXPECT_EQ(l->uptr, nullptr);
        // P still has C behind it here, so having a chain of its own does not count as being in
        // one.
        EXPECT_FALSE(l->IsInChain());
        // Without an owner a second Detach changes nothing.
        l->Detach();
        EXPECT_EQ(ChainOf(s.O), c.ownerAfter);
        delete s.O;
        // Once detached, l is out of reach of O's destruction and has to be deleted separately;
        // for P this frees C as well.
        delete l;
    }
}

TEST_F(LinkTest, DetachedLinkCanBeAttachedElsewhere) {
    Scene s;
    NamedObject* Q = new NamedObject("Q");
    s.P->Detach();
    Q->Attach(s.P);
    EXPECT_EQ(ChainOf(Q), "PC");
    EXPECT_EQ(s.P->uptr, Q);
    delete s.O;
    delete Q;
    // C moved to Q along with P, so deleting O leaves it alone and only Q's destruction counts it.
    EXPECT_EQ(g_destroyed["C"], 1);
}

TEST_F(LinkTest, AttachRefusesNullSelfDoubleLinksAndCycles) {
    LogCapture log;
    Scene s;
    s.O->Attach(nullptr);
    s.O->Attach(s.O);
    s.O->Attach(s.A); // already attached
    s.B->Attach(s.C); // already in a chain through LINK.Attach's check too
    NamedObject* Q = new NamedObject("Q");
    Q->Attach(s.O); // fine: O is top level
    // An object that already has a chain brings the whole of it along, in order.
    EXPECT_EQ(ChainOf(Q), "OABPC");
    s.C->Attach(Q); // Q's chain holds C: a cycle
    NamedObject* R = new NamedObject("R");
    R->Attach(s.O); // O now belongs to Q
    EXPECT_EQ(ChainOf(Q), "OABPC");
    EXPECT_EQ(ChainOf(R), "");
    EXPECT_EQ(s.A->uptr, s.O);
    // The six are null, self, A again, C again, Q under C, and O under R. The accepted
    // Q->Attach(s.O) logs nothing.
    EXPECT_EQ(log.lines.size(), 6u);
    EXPECT_TRUE(log.Has("GAME_OBJECT.Attach: refused a null link or the link itself"));
    EXPECT_TRUE(log.Has("LINK.Attach: refused a link that is already attached"));
    EXPECT_TRUE(log.Has("LINK.Attach: refused a link whose chain holds this link"));
    delete Q;
    delete R;
    EXPECT_EQ(g_destroyed.size(), 7u);
}

TEST_F(LinkTest, DeleteTakesOnlyWhatTheLinkOwns) {
    Scene s;
    s.P->Delete();
    EXPECT_EQ(ChainOf(s.O), "AB");
    EXPECT_EQ(g_destroyed["P"], 1);
    EXPECT_EQ(g_destroyed["C"], 1);
    // count() asks without inserting; operator[] would add an entry, and the tests take size() as
    // the number of names destroyed.
    EXPECT_EQ(g_destroyed.count("A"), 0u);
    s.A->Delete();
    EXPECT_EQ(ChainOf(s.O), "B");
    s.O->Delete(); // top level: no owner, so simply deleted with its chain
    EXPECT_EQ(g_destroyed["O"], 1);
    EXPECT_EQ(g_destroyed["B"], 1);
    EXPECT_EQ(g_destroyed.size(), 5u);
}

TEST_F(LinkTest, ProxyDiesWithTheLinkAndTheHookFiresOnce) {
    std::map<LINK*, int> told;
    // The map is keyed by address, so a link told twice would show up as a 2.
    int id = AddObjectDestroyedHook([&](LINK* l) { ++told[l]; });
    Scene s;
    uint32_t po = s.O->GetProxy(), pa = s.A->GetProxy(), pp = s.P->GetProxy();
    ASSERT_NE(po, 0u);
    EXPECT_NE(po, pa);
    EXPECT_EQ(scproxyGet(po, scProxyTraits<GAME_OBJECT>::Class()), s.O);
    EXPECT_EQ(scproxyGet(po, scProxyTraits<LINK>::Class()), static_cast<LINK*>(s.O));
    EXPECT_EQ(scproxyGet(pa, scProxyTraits<LINK>::Class()), static_cast<LINK*>(s.A));
    EXPECT_EQ(scproxyGet(pa, scProxyTraits<GAME_OBJECT>::Class()), nullptr); // a plain link
    EXPECT_EQ(scproxyFind(s.P), pp);
    // Copied as LINK pointers before the deletions, to match the hook's keys; afterwards they
    // serve only as values to look up and are never followed.
    LINK* o = s.O;
    LINK* p = s.P;
    s.P->Delete();
    // Passing no class drops the class check, so null here means the proxy itself is dead.
    EXPECT_EQ(scproxyGet(pp, nullptr), nullptr);
    EXPECT_EQ(scproxyFind(p), 0u);
    EXPECT_EQ(told[p], 1);
    EXPECT_EQ(told.size(), 2u); // P and C
    delete s.O;
    EXPECT_EQ(scproxyGet(po, nullptr), nullptr);
    EXPECT_EQ(scproxyGet(pa, nullptr), nullptr);
    EXPECT_EQ(told[o], 1);
    // P and C from before, plus O, A and B now.
    EXPECT_EQ(told.size(), 5u);
    for (auto& [l, n] : told)
        EXPECT_EQ(n, 1);
    RemoveObjectDestroyedHook(id);
    delete new LINK;
    EXPECT_EQ(told.size(), 5u);
}

TEST_F(LinkTest, HooksMayRemoveThemselvesWhileTold) {
    int first = 0, second = 0;
    int id1 = 0;
    // Captured by reference because id1 gets its value only after this call returns, while the
    // hook needs it when it fires.
    id1 = AddObjectDestroyedHook([&](LINK*) {
        ++first;
        RemoveObjectDestroyedHook(id1);
    });
    int id2 = AddObjectDestroyedHook([&](LINK*) { ++second; });
    delete new LINK;
    delete new LINK;
    EXPECT_EQ(first, 1);
    // The first hook's removal during the first round must not make the second miss its turn, so
    // it is told both times.
    EXPECT_EQ(second, 2);
    RemoveObjectDestroyedHook(id2);
}

TEST_F(LinkTest, DeleteDuringAScriptCallIsDeferredToTheOutermostReturn) {
    int told = 0;
    int id = AddObjectDestroyedHook([&](LINK*) { ++told; });
    Scene s;
    uint32_t pp = s.P->GetProxy();
    {
        CWScriptCallScope outer;
        {
            CWScriptCallScope inner;
            EXPECT_EQ(GetScriptCallDepth(), 2);
            s.P->Delete(); // as if P's own script deleted it
            // Unlinked and dead to scripts at once...
            EXPECT_EQ(ChainOf(s.O), "AB");
            EXPECT_EQ(scproxyGet(pp, nullptr), nullptr);
            EXPECT_TRUE(s.P->IsRetired());
            EXPECT_TRUE(s.C->IsRetired());
            // P and C are reported at the moment of Delete, not when their memory is freed.
            EXPECT_EQ(told, 2);
            // ...but its memory stays while code for it may still run.
            EXPECT_EQ(g_destroyed.count("P"), 0u);
            EXPECT_EQ(s.P->GetName(), std::string("P"));
            s.P->Delete(); // a second delete of the retired link does nothing
            // P counts as one deferred entry and carries C with it.
            EXPECT_EQ(GetDeferredLinkCount(), 1);
            FreeDeferredLinks(); // the scene pass: still inside a call, so nothing is freed
            EXPECT_EQ(GetDeferredLinkCount(), 1);
        }
        // The inner scope has ended but the outer call is still running, so nothing may be freed
        // yet.
        EXPECT_EQ(g_destroyed.count("P"), 0u);
    }
    EXPECT_EQ(GetScriptCallDepth(), 0);
    EXPECT_EQ(GetDeferredLinkCount(), 0);
    EXPECT_EQ(g_destroyed["P"], 1);
    EXPECT_EQ(g_destroyed["C"], 1);
    EXPECT_EQ(told, 2); // the free does not tell again
    delete s.O;
    RemoveObjectDestroyedHook(id);
}

TEST_F(LinkTest, DeletingTheOwnerOfTheRunningObjectIsDeferredToo) {
    Scene s;
    {
        CWScriptCallScope call; // P's script runs and deletes its owner
        s.O->Delete();
        // Reading P after its owner's Delete works only because the memory is held until the scope
        // ends.
        EXPECT_TRUE(s.P->IsRetired());
        EXPECT_EQ(g_destroyed.size(), 0u);
    }
    EXPECT_EQ(g_destroyed.size(), 5u);
}

TEST_F(LinkTest, LongChainsAreDestroyedWithoutDeepRecursion) {
    LINK* head = new LINK;
    LINK* last = head;
    for (int i = 0; i < 100000; ++i) {
        LINK* l = new LINK;
        // Attaching to the current last link leaves nothing to walk past; going through the head
        // could make building the chain quadratic.
        last->Attach(l);
        last = l;
    }
    // If each destructor deleted the next link, this would nest 100,000 calls and could exhaust
    // the stack. Getting past this line is the check.
    delete head;
}

TEST_F(LinkTest, BaseOperations) {
    LINK l;
    EXPECT_EQ(l.GetObjectClass(), OBJCLASS_LINK);
    EXPECT_TRUE(l.GetXML().IsEmpty());
    EXPECT_EQ(l.GetAniLink(), nullptr);
    LINK* c = l.Clone();
    EXPECT_EQ(c->GetObjectClass(), OBJCLASS_LINK);
    EXPECT_EQ(c->lptr, nullptr);
    // A clone is a link in its own right and gets its own proxy.
    EXPECT_NE(c->GetProxy(), l.GetProxy());
    delete c;
}
