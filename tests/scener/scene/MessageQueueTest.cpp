/*
 * Checks the scene's message queue from posting to delivery. PostMessage resolves the target and
 * appends, and DispatchMessages later hands the waiting batch to the objects, whose handlers are
 * played by g_onMessage and recorded in g_events as "name:id". A handler may post, remove objects
 * or empty the scene in the middle of a pass, so many tests do just that and then check the
 * events, the object lists and the queue count. Messages refer to their target by proxy and not by
 * address, which lets a target die while messages for it are still waiting.
 */
#include "LogCapture.h"
#include "SceneFixture.h"

using namespace scenetest;

namespace {

class MessageQueueTest : public SceneFixture {};

// The name is resolved when the message is posted, and the caller's own message receives the
// target's proxy. A failed lookup returns false, leaves the target at 0 and does not lengthen the
// queue.
TEST_F(MessageQueueTest, PostingByNameWritesTheTargetBackAndUnknownNamesQueueNothing) {
    TestObject* a = AddDynamic("a");
    message m = Msg(EM_NOTIFY, nullptr, "a");
    EXPECT_TRUE(Scene().PostMessage(m));
    EXPECT_EQ(m.p_target, a->GetProxy());
    EXPECT_EQ(Scene().GetQueuedCount(), 1);

    message unknown = Msg(EM_NOTIFY, nullptr, "nobody");
    EXPECT_FALSE(Scene().PostMessage(unknown));
    EXPECT_EQ(unknown.p_target, 0u);
    EXPECT_EQ(Scene().GetQueuedCount(), 1);

    // A name of 32 bytes without its terminator is compared within the field only.
    message full = Msg(EM_NOTIFY);
    // The whole field is filled, so there is no terminating zero to stop a comparison that does
    // not also respect the size of the field.
    std::memset(full.targetname, 'x', sizeof full.targetname);
    EXPECT_FALSE(Scene().PostMessage(full));
    // Posting never delivers.
    EXPECT_TRUE(g_events.empty());
}

// A pass delivers what was waiting when it began. Without that rule, two objects answering each
// other could keep one call of DispatchMessages running without end.
TEST_F(MessageQueueTest, MessagesPostedDuringDeliveryWaitForTheNextPass) {
    TestObject* a = AddDynamic("a");
    TestObject* b = AddDynamic("b");
    g_onMessage = [&](GAME_OBJECT* obj, const message& m) {
        if (obj == a && m.message_id == EM_CREATE) {
            message n = Msg(EM_NOTIFY, b);
            Scene().PostMessage(n);
        }
    };
    message m = Msg(EM_CREATE, a);
    Scene().PostMessage(m);
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:3"}));
    EXPECT_EQ(Scene().GetQueuedCount(), 1);
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:3", "b:12"}));
    EXPECT_EQ(Scene().GetQueuedCount(), 0);
}

// The 2500 posts make the queue grow while its batch is still being worked through. The message
// for b must come out intact, so delivery must not hold on to storage that growth can move.
TEST_F(MessageQueueTest, AHandlerThatFloodsTheQueueDoesNotDisturbTheRestOfTheBatch) {
    TestObject* a = AddDynamic("a");
    AddDynamic("b");
    g_onMessage = [&](GAME_OBJECT* obj, const message& m) {
        if (obj != a || m.message_id != EM_CREATE) return;
        for (int i = 0; i < 2500; ++i) {
            message n = Msg(EM_TIME, a);
            Scene().PostMessage(n);
        }
    };
    message m1 = Msg(EM_CREATE, a);
    message m2 = Msg(EM_NOTIFY, nullptr, "b");
    Scene().PostMessage(m1);
    Scene().PostMessage(m2);
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:3", "b:12"}));
    // Both messages of the batch are gone, and what waits is exactly what the handler posted.
    EXPECT_EQ(Scene().GetQueuedCount(), 2500);
}

// Pass n would leave 2^n messages: 65536 after the 16th, but 131072 after the 17th, which is past
// the bound of 100000. Nineteen passes therefore reach the bound and then run against it twice
// more.
TEST_F(MessageQueueTest, AHandlerDoublingTheQueueEachPassIsStoppedAtTheBoundWithALogText) {
    TestObject* a = AddDynamic("a");
    // Two messages back to itself for every one delivered: the queue would double every frame.
    g_onMessage = [&](GAME_OBJECT* obj, const message& m) {
        for (int i = 0; i < 2; ++i) {
            message n = Msg(EM_NOTIFY, a);
            Scene().PostMessage(n);
        }
    };
    message m = Msg(EM_NOTIFY, a);
    Scene().PostMessage(m);
    LogCapture log;
    for (int frame = 0; frame < 19; ++frame) {
        Scene().DispatchMessages();
        ASSERT_LE(size_t(Scene().GetQueuedCount()), SCENE::kMaxQueuedMessages) << frame;
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Message queue full (100000 messages): further messages are dropped");
    // The handler has to go before the queue can drain, because each delivery would otherwise
    // refill it.
    g_onMessage = nullptr;
    Scene().DispatchMessages();
    ASSERT_EQ(Scene().GetQueuedCount(), 0);

    // Filled by hand: the first message past the bound is refused, with one text however many follow.
    log.lines.clear();
    for (size_t i = 0; i < SCENE::kMaxQueuedMessages; ++i)
        ASSERT_TRUE(Scene().PostMessage(m));
    EXPECT_FALSE(Scene().PostMessage(m));
    // A scene load goes through the same bounded queue and can be refused as well. Both refusals
    // share one log line, and that line appears again here because the queue was drained after the
    // first overflow.
    EXPECT_FALSE(Scene().PostLoadScene("x.xml"));
    EXPECT_EQ(log.lines.size(), 1u);
    g_events.clear();
    // Everything accepted up to the bound is delivered, and the emptied queue takes messages
    // again.
    Scene().DispatchMessages();
    EXPECT_EQ(g_events.size(), SCENE::kMaxQueuedMessages);
    EXPECT_TRUE(Scene().PostMessage(m));
}

// DeleteObject posts a destroy message (id 4) and leaves the object in place until delivery. The
// first one runs the handler and removes the object; the second one and the later notification
// then find no target and are dropped without an event.
TEST_F(MessageQueueTest, DestroyRunsTheScriptOnceThenRemovesTheObject) {
    TestObject* a = AddDynamic("a");
    AddDynamic("b");
    Scene().DeleteObject(a);
    Scene().DeleteObject(a);
    message later = Msg(EM_NOTIFY, a);
    Scene().PostMessage(later);
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:4"}));
    EXPECT_EQ(Names(Scene().m_DynamicObjects), "b");
    EXPECT_EQ(Scene().FindObjectByName("a"), nullptr);
    EXPECT_EQ(Scene().GetQueuedCount(), 0);
}

// Each way of dying has to unhook the object from its list and the octree by itself, since the
// test does not call BuildOctree again after the kill.
TEST_F(MessageQueueTest, TargetsThatDieBeforeDeliveryAreDropped) {
    // Table: how the target goes away between posting and delivery.
    const std::vector<std::pair<const char*, std::function<void(SCENE&, GAME_OBJECT*)>>> ways = {
        {"RemoveObject", [](SCENE& s, GAME_OBJECT* o) { s.RemoveObject(o); }},
        {"LINK.Delete", [](SCENE&, GAME_OBJECT* o) { o->Delete(); }},
        {"delete", [](SCENE&, GAME_OBJECT* o) { delete o; }},
    };
    for (const auto& [how, kill] : ways) {
        SCOPED_TRACE(how);
        g_events.clear();
        TestObject* a = AddStatic("a");
        TestObject* b = AddStatic("b");
        Scene().BuildOctree(false);
        message m = Msg(EM_NOTIFY, a);
        Scene().PostMessage(m);
        // This leaves a destroy message in the queue too, so the pass meets two messages for an
        // object that no longer exists.
        Scene().DeleteObject(a);
        kill(Scene(), a);
        // Gone from its list and from the octree, which was rebuilt from what is left.
        EXPECT_EQ(Names(Scene().m_StaticObjects), "b");
        ASSERT_EQ(Scene().m_Octree.m_Objects.GetCount(), 1);
        EXPECT_EQ(Scene().m_Octree.m_Objects[0], b);
        Scene().DispatchMessages();
        EXPECT_TRUE(g_events.empty());
        // Each round starts from empty lists, so b has to go as well.
        Scene().RemoveObject(b);
    }
}

// All three messages are resolved while their targets are alive. Handling the first one removes b
// and, with it, the attached child, so delivery has to check each target at its turn and not once
// at the start of the pass.
TEST_F(MessageQueueTest, RemovalDuringDeliverySkipsTheRemovedObjectsLaterMessages) {
    TestObject* a = AddDynamic("a");
    TestObject* b = AddDynamic("b");
    // An object hanging on b: found by name through b's chain, and dies with b.
    auto* child = new TestObject("child");
    b->Attach(child);
    ASSERT_EQ(Scene().FindObjectByName("child"), child);
    g_onMessage = [&](GAME_OBJECT* obj, const message&) {
        if (obj == a) Scene().RemoveObject(b);
    };
    message m1 = Msg(EM_NOTIFY, a), m2 = Msg(EM_NOTIFY, b), m3 = Msg(EM_NOTIFY, nullptr, "child");
    Scene().PostMessage(m1);
    Scene().PostMessage(m2);
    Scene().PostMessage(m3);
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:12"}));
    EXPECT_EQ(Names(Scene().m_DynamicObjects), "a");
}

// The handler deletes the object whose own code is still running, and the scene removes a
// destroyed object after its handler anyway. The memory may be released once, and not before the
// handler has returned; a deferred count of 0 shows that nothing is left waiting after the pass.
TEST_F(MessageQueueTest, AnObjectDeletingItselfInItsDestroyHandlerIsFreedOnce) {
    TestObject* a = AddStatic("a");
    AddStatic("b");
    Scene().BuildOctree(false);
    g_onMessage = [&](GAME_OBJECT* obj, const message& m) {
        if (m.message_id == EM_DESTROY) obj->Delete();
    };
    Scene().DeleteObject(a);
    Scene().DispatchMessages();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:4"}));
    EXPECT_EQ(Names(Scene().m_StaticObjects), "b");
    EXPECT_EQ(Scene().m_Octree.m_Objects.GetCount(), 1);
    EXPECT_EQ(GetDeferredLinkCount(), 0);
}

// Delete without an argument empties the lists and the queue at once, in the middle of the pass.
// The running batch must stop there, while a load posted after the call belongs to the new queue
// and is carried out by the next pass.
TEST_F(MessageQueueTest, DeleteWithTheFullMaskInsideDeliveryStopsIt) {
    TestObject* a = AddDynamic("a");
    TestObject* b = AddDynamic("b");
    std::vector<std::string> loads;
    m_Pass.loadSceneFile = [&](const CWString& name) { loads.emplace_back(name.c_str()); };
    g_onMessage = [&](GAME_OBJECT* obj, const message&) {
        if (obj != a) return;
        Scene().Delete();
        Scene().PostLoadScene("next.XML");
    };
    message m1 = Msg(EM_NOTIFY, a), m2 = Msg(EM_NOTIFY, nullptr, "b");
    Scene().PostMessage(m1);
    Scene().PostMessage(m2);
    Scene().DispatchMessages();
    // b's message went with the queue; the load posted afterwards waits.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:12"}));
    EXPECT_EQ(Scene().m_DynamicObjects.GetCount(), 0);
    ASSERT_EQ(Scene().GetQueuedCount(), 1);
    EXPECT_TRUE(loads.empty());
    Scene().DispatchMessages();
    EXPECT_EQ(loads, (std::vector<std::string>{"next.XML"}));
    // The objects were dropped, not deleted: still alive, no script saw anything.
    EXPECT_FALSE(a->IsRetired());
    // The scene let go of both objects without freeing them, so they are handed back to it and do
    // not stay without an owner.
    Scene().Add(a, 1);
    Scene().Add(b, 1);
}

// Bit 1 selects the dynamic, 2 the static and 4 the interface objects. Further bits change nothing
// here, so 0x1FF acts like 7. The destroy messages go out in the order static, dynamic, interface,
// whatever the order of the bits.
TEST_F(MessageQueueTest, DeleteMasksChooseTheLists) {
    struct Case {
        int32_t mask;
        const char* destroyed;
    };
    const Case cases[] = {{1, "d"}, {2, "s"}, {4, "i"}, {7, "s d i"}, {0x1FF, "s d i"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        g_events.clear();
        AddStatic("s");
        AddDynamic("d");
        AddInterface("i");
        Scene().BuildOctree(false);
        Scene().Delete(c.mask);
        // The static bit takes the static objects off the screen at once.
        EXPECT_EQ(Scene().m_Octree.m_Objects.GetCount(), (c.mask & 2) ? 0 : 1);
        // The object is still in its list, because it is the destroy message that removes it, and
        // that has not been delivered yet.
        EXPECT_EQ(Scene().m_StaticObjects.GetCount(), 1);
        Scene().DispatchMessages();
        std::string destroyed;
        for (const std::string& e : g_events)
            destroyed += (destroyed.empty() ? "" : " ") + e.substr(0, e.find(':'));
        EXPECT_EQ(destroyed, c.destroyed);
        // Objects the mask spared are still there. Taking the first element until the list is
        // empty avoids stepping an index through a list that shrinks.
        for (auto* list : {&Scene().m_StaticObjects, &Scene().m_DynamicObjects, &Scene().m_InterfaceObjects})
            while (list->GetCount() > 0)
                Scene().RemoveObject((*list)[0]);
    }
}

// Ids with bit 0x800 are reserved for the engine. Posting one reports success, yet it has no
// effect: 0x800 | EM_NOTIFY must not arrive as a plain EM_NOTIFY with the bit stripped.
TEST_F(MessageQueueTest, EngineIdsNeverReachScripts) {
    TestObject* a = AddDynamic("a");
    std::vector<std::string> loads;
    m_Pass.loadSceneFile = [&](const CWString& name) { loads.emplace_back(name.c_str()); };
    // Values that a real scene load resets, set beforehand so that a forged load would show itself
    // by changing them.
    Scene().m_pPicked = a;
    Scene().m_nSkipFrames = 3;
    Scene().SetCursorType(CUR_TALK);
    // A script's own scene load and any other id with the engine bit are dropped.
    message forged = Msg(EM_LOAD_SCENE, a), other = Msg(2049, a), odd = Msg(0x800 | EM_NOTIFY, a);
    EXPECT_TRUE(Scene().PostMessage(forged));
    EXPECT_TRUE(Scene().PostMessage(other));
    EXPECT_TRUE(Scene().PostMessage(odd));
    Scene().DispatchMessages();
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(Scene().m_pPicked, a);
    EXPECT_EQ(Scene().m_nSkipFrames, 3);

    // The engine's own call does load: it clears the picked object and the skipped frames and
    // brings back the arrow cursor, without an event for any object.
    Scene().PostLoadScene("room.XML");
    Scene().DispatchMessages();
    EXPECT_EQ(loads, (std::vector<std::string>{"room.XML"}));
    EXPECT_EQ(Scene().m_pPicked, nullptr);
    EXPECT_EQ(Scene().m_nSkipFrames, 0);
    EXPECT_EQ(Scene().GetCursorType(), CUR_ARROW);
    EXPECT_TRUE(g_events.empty());
}

// The line holds the id, the target's name and both parameters. The destroy message is traced as
// well, with the name of the object it is about to remove.
TEST_F(MessageQueueTest, TheTraceGetsALinePerDeliveredMessage) {
    TestObject* a = AddDynamic("a");
    std::vector<std::string> lines;
    Scene().SetMessageTrace([&](const char* text) { lines.emplace_back(text); });
    message m = Msg(EM_TIME, a);
    m.rparam = 7;
    Scene().PostMessage(m);
    Scene().DeleteObject(a);
    Scene().DispatchMessages();
    EXPECT_EQ(lines, (std::vector<std::string>{"message 5 to 'a' lparam 0 rparam 7",
                                               "message 4 to 'a' lparam 0 rparam 0"}));
}

} // namespace
