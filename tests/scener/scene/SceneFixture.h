#pragma once
// Shared pieces of the scene tests: a script binding that records deliveries, objects that record
// their updates and draws, and a scene on a real GL context with a settable clock.
#include "Camera.h"
#include "Clock.h"
#include "ElementFactories.h"
#include "GLTestContext.h"
#include "GameObject.h"
#include "MatrixStack.h"
#include "ObjectEvents.h"
#include "Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scenetest {

inline std::vector<std::string> g_events;
// Runs inside every delivery, after it was recorded.
inline std::function<void(GAME_OBJECT*, const message&)> g_onMessage;
inline uint32_t g_now = 0x12345678;
inline uint32_t FakeClock() {
    return g_now;
}

class RecordingScript : public IObjectScript {
  public:
    explicit RecordingScript(GAME_OBJECT* obj) : m_pObject(obj) {}
    bool Load(const CWString&) override { return true; }
    void SetSelf(uint32_t) override {}
    void Dispatch(const message& msg) override {
        // As the script host does around every call into script code.
        CWScriptCallScope scope;
        g_events.push_back(std::string(m_pObject->GetName()) + ":" + std::to_string(msg.message_id));
        if (g_onMessage) g_onMessage(m_pObject, msg);
    }

  private:
    GAME_OBJECT* m_pObject;
};

inline IObjectScript* MakeRecordingScript(GAME_OBJECT* obj) {
    return new RecordingScript(obj);
}

// One bone at position p with a box of half sizes h around it (centre 0) and the sphere around the box.
class TestObject : public GAME_OBJECT {
  public:
    explicit TestObject(const char* name, vec3_t p = vec3_t(), vec3_t h = vec3_t(1, 1, 1),
                        bool bBones = true) {
        SetName(name);
        if (!bBones) return;
        SetBoneCount(1);
        m_pBones[0].position = p;
        m_pBones[0].bbox = h;
        m_pBones[0].radius = h.Len();
    }
    void Update(int32_t time) override {
        ++nUpdates;
        if (bRecord) g_events.push_back(std::string("update ") + GetName());
        GAME_OBJECT::Update(time);
    }
    void Render(int32_t time) override {
        ++nRenders;
        if (bRecord)
            g_events.push_back(std::string("render ") + GetName() + (glIsEnabled(GL_LIGHTING) ? " lit" : "") +
                               (glIsEnabled(GL_FOG) ? " fog" : ""));
        GAME_OBJECT::Render(time);
    }
    int nUpdates = 0;
    int nRenders = 0;
    bool bRecord = false;
};

// The scene pass's services: each does what the test sets, else nothing (no input poll, no shadows).
struct TestPass : IScenePass {
    std::function<void()> pollInput, updateStreams;
    std::function<bool()> enableShadows;
    std::function<void(const CWString&)> loadSceneFile;
    void PollInput() override {
        if (pollInput) pollInput();
    }
    void UpdateStreams() override {
        if (updateStreams) updateStreams();
    }
    bool EnableShadows() override { return enableShadows && enableShadows(); }
    void LoadSceneFile(SCENE&, const CWString& name) override {
        if (loadSceneFile) loadSceneFile(name);
    }
};

inline message Msg(int32_t id, const GAME_OBJECT* target = nullptr, const char* name = "") {
    message m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.targetname, name, sizeof m.targetname);
    m.p_target = target ? target->GetProxy() : 0;
    m.message_id = id;
    return m;
}

class SceneFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_gl = std::make_unique<GLTestContext>(64, 64); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_gl->Ok());
        g_events.clear();
        g_onMessage = nullptr;
        g_now = 0x12345678;
        SetClockSource(FakeClock);
        m_Factories.SetObjectScript(MakeRecordingScript);
        MatrixStack().Reset();
        // Looking down -z from the origin.
        MatrixStack().MatrixMode(CWMatrixStack::PROJECTION);
        MatrixStack().Perspective(40, 4.0 / 3.0, 1, 20000);
        MatrixStack().MatrixMode(CWMatrixStack::MODELVIEW);
        m_pScene = std::make_unique<SCENE>(&m_Pass);
    }
    void TearDown() override {
        // The scene's own clear-up drops objects without deleting them; delete what is left.
        SCENE& s = *m_pScene;
        // Removed in one delivery, so the octree is rebuilt once, not once per static object.
        g_onMessage = nullptr;
        s.Delete(7);
        s.DispatchMessages();
        for (auto* list : {&s.m_StaticObjects, &s.m_DynamicObjects, &s.m_InterfaceObjects})
            while (list->GetCount() > 0)
                s.RemoveObject((*list)[0]);
        m_pScene.reset();
        g_onMessage = nullptr;
        SetClockSource(nullptr);
    }

    SCENE& Scene() { return *m_pScene; }
    TestObject* AddStatic(const char* name, vec3_t p = vec3_t(), vec3_t h = vec3_t(1, 1, 1)) {
        auto* o = new TestObject(name, p, h);
        Scene().Add(o, 0);
        return o;
    }
    TestObject* AddDynamic(const char* name, vec3_t p = vec3_t(), vec3_t h = vec3_t(1, 1, 1)) {
        auto* o = new TestObject(name, p, h);
        Scene().Add(o, 1);
        return o;
    }
    TestObject* AddInterface(const char* name, vec3_t p = vec3_t(), vec3_t h = vec3_t(1, 1, 1)) {
        auto* o = new TestObject(name, p, h);
        Scene().Add(o, 2);
        return o;
    }
    // The names of a list in order.
    static std::string Names(const CWArray<GAME_OBJECT*>& list) {
        std::string s;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            s += std::string(s.empty() ? "" : " ") + list[i]->GetName();
        return s;
    }

    static inline std::unique_ptr<GLTestContext> s_gl;
    // A fresh renderer, factory table and scene for every test.
    CAMERA m_Camera;
    CWElementFactories m_Factories;
    TestPass m_Pass;
    std::unique_ptr<SCENE> m_pScene;
};

} // namespace scenetest
