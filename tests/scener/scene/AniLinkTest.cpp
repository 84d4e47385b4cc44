#include "AniLink.h"
#include "GameObject.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct FakeController;
} // namespace

template <> struct scProxyTraits<FakeController> { static const scProxyClass* Class(); };

namespace {

std::string g_trace;
int g_destroyed = 0;

// Records its Animate and Render calls; finishes (unlinks and deletes itself) when told to.
struct FakeController : ANILINK {
    FakeController(char n, CWBoneObject* owner = nullptr, int finishAt = -1)
        : ANILINK(owner, NoProxy{}), name(n), finish(finishAt) {
        MakeProxy(this);
    }
    ~FakeController() override {
        Retire();
        ++g_destroyed;
    }
    void Animate(int32_t time) override {
        g_trace += name;
        ANILINK::Animate(time); // pass the call on first
        if (time == finish) Delete();
    }
    void Render(int32_t time) override {
        g_trace += static_cast<char>(name - 'A' + 'a');
        ANILINK::Render(time);
    }
    CWString GetXML() override { return CWString("<fake />\n\r"); }
    char name;
    int finish;
};

} // namespace

const scProxyClass* scProxyTraits<FakeController>::Class() {
    static const scProxyClass cls = {"FakeController", scProxyTraits<ANILINK>::Class(),
                                     &scProxyUpcast<FakeController, ANILINK>};
    return &cls;
}

namespace {

std::string Chain(const LINK* l) {
    std::string s;
    for (const ANILINK* a = l->gptr; a; a = a->m_pNext)
        s += static_cast<const FakeController*>(a)->name;
    return s;
}

class AniLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_trace.clear();
        g_destroyed = 0;
    }
};

} // namespace

TEST_F(AniLinkTest, AttachAppendsAtTheEndAndDetachUnlinks) {
    GAME_OBJECT o;
    FakeController *a = new FakeController('A'), *b = new FakeController('B'), *c = new FakeController('C');
    o.AttachAnimation(a);
    o.AttachAnimation(b);
    EXPECT_EQ(a->m_pOwner, &o);
    EXPECT_EQ(o.GetAniLink(), a);
    b->Attach(c); // on the second of the chain: after the last
    EXPECT_EQ(Chain(&o), "ABC");
    EXPECT_EQ(c->m_pOwner, nullptr); // ANILINK.Attach leaves the owner
    EXPECT_EQ(c->GetChainLink(), &o);

    a->Detach(); // the head: the second becomes the head
    EXPECT_EQ(Chain(&o), "BC");
    EXPECT_EQ(a->m_pOwner, &o);
    EXPECT_EQ(a->m_pNext, nullptr); // takes nothing with it
    EXPECT_FALSE(a->IsInChain());
    a->Detach(); // not in a chain: nothing
    EXPECT_EQ(Chain(&o), "BC");
    c->Detach();
    EXPECT_EQ(Chain(&o), "B");
    o.AttachAnimation(a);
    o.AttachAnimation(c);
    EXPECT_EQ(Chain(&o), "BAC");
    b->Delete();
    EXPECT_EQ(Chain(&o), "AC");
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(AniLinkTest, RefusesNullSelfDoubleLinksAndCycles) {
    LogCapture log;
    GAME_OBJECT o, p;
    FakeController *a = new FakeController('A'), *b = new FakeController('B');
    o.AttachAnimation(a);
    o.AttachAnimation(b);
    p.AttachAnimation(b); // already in o's chain
    a->Attach(b);
    a->Attach(a);
    a->Attach(nullptr);
    o.AttachAnimation(nullptr);
    EXPECT_EQ(Chain(&o), "AB");
    EXPECT_EQ(Chain(&p), "");
    EXPECT_EQ(b->m_pOwner, &o);
    // A free chain X -> Y: appending its head behind Y would close a loop.
    FakeController *x = new FakeController('X'), *y = new FakeController('Y');
    x->Attach(y);
    y->Attach(x);
    EXPECT_EQ(x->m_pNext, y);
    EXPECT_EQ(y->m_pNext, nullptr);
    EXPECT_EQ(log.lines.size(), 6u);
    EXPECT_TRUE(log.Has("ANILINK.Attach: refused a controller whose chain holds this controller"));
    p.AttachAnimation(x); // the free chain comes along whole
    EXPECT_EQ(Chain(&p), "XY");
}

TEST_F(AniLinkTest, UpdateAnimatesEveryControllerThenTheChain) {
    GAME_OBJECT o;
    LINK* comp = new LINK;
    o.Attach(comp);
    o.AttachAnimation(new FakeController('A'));
    o.AttachAnimation(new FakeController('B'));
    comp->AddController(new FakeController('C'));
    o.Update(0);
    EXPECT_EQ(g_trace, "ABC");
    g_trace.clear();
    // A bone object's own controllers get no render call; a plain link's do.
    o.Render(0);
    EXPECT_EQ(g_trace, "c");
}

TEST_F(AniLinkTest, FinishedControllerRemovesItselfWhileTheChainRuns) {
    struct Case {
        int finish[3]; // the frame at which A, B, C finish
        const char* after;
    } cases[] = {{{1, -1, -1}, "BC"}, {{-1, 1, -1}, "AC"}, {{-1, -1, 1}, "AB"}, {{1, 1, 1}, ""}};
    for (const Case& c : cases) {
        g_destroyed = 0;
        GAME_OBJECT o;
        o.SetBoneCount(1);
        for (int i = 0; i < 3; ++i)
            o.AttachAnimation(new FakeController(char('A' + i), nullptr, c.finish[i]));
        g_trace.clear();
        o.Update(1);
        EXPECT_EQ(g_trace, "ABC") << c.after; // everyone ran once
        EXPECT_EQ(Chain(&o), c.after);
        EXPECT_EQ(g_destroyed, 3 - int(std::string(c.after).size()));
        g_trace.clear();
        o.Update(2);
        EXPECT_EQ(g_trace, c.after);
    }
}

TEST_F(AniLinkTest, ControllerLeavesTheChainItIsReallyIn) {
    // Moved by a script into another object's chain, it still has its first owner; finishing
    // must unlink it from where it is, not leave a dangling pointer there.
    GAME_OBJECT o, p;
    FakeController* a = new FakeController('A', nullptr, 5);
    FakeController* b = new FakeController('B');
    o.AttachAnimation(a);
    p.AttachAnimation(b);
    a->Detach();
    b->Attach(a);
    EXPECT_EQ(a->m_pOwner, &o);
    EXPECT_EQ(Chain(&p), "BA");
    p.Update(5);
    EXPECT_EQ(Chain(&p), "B");
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(AniLinkTest, OwnerDeletesItsControllersAndDetachedOnesForgetIt) {
    GAME_OBJECT* o = new GAME_OBJECT;
    FakeController* kept = new FakeController('K');
    o->AttachAnimation(new FakeController('A'));
    o->AttachAnimation(new FakeController('B'));
    o->AttachAnimation(kept);
    o->AttachAnimation(new FakeController('C'));
    kept->Detach();
    uint32_t proxy = o->GetAniLink()->GetProxy();
    ASSERT_NE(proxy, 0u);
    EXPECT_NE(scproxyGet(proxy, scProxyTraits<ANILINK>::Class()), nullptr);
    delete o;
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(scproxyGet(proxy, nullptr), nullptr);
    EXPECT_EQ(kept->m_pOwner, nullptr);
    uint32_t kp = kept->GetProxy();
    EXPECT_EQ(scproxyGet(kp, scProxyTraits<ANILINK>::Class()), static_cast<ANILINK*>(kept));
    kept->Delete();
    EXPECT_EQ(scproxyGet(kp, nullptr), nullptr);
    EXPECT_EQ(g_destroyed, 4);
}

TEST_F(AniLinkTest, BaseOperations) {
    ANILINK a;
    EXPECT_EQ(a.GetAnimClass(), 0);
    EXPECT_TRUE(a.GetXML().IsEmpty());
    a.Animate(0); // no successor: nothing to pass on
    a.Render(0);
    EXPECT_EQ(a.GetChainLink(), nullptr);
}
