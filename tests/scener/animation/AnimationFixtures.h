#pragma once
// Shared pieces of the animation tests: files written by the data tools' writers into a folder the
// resource locations see, objects with bones, and the scene's queue as the controllers fill it.
#include "AnimationWriter.h"
#include "Fixtures.h"
#include "GameObject.h"
#include "ResourceLocation.h"
#include "Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace animtest {

// A data folder registered as the only resource location while it lives.
class DataDir {
  public:
    DataDir() {
        ClearResourceLocations();
        AddPathLocation((m_dir.Path().string() + "/").c_str());
    }
    ~DataDir() { ClearResourceLocations(); }
    void Write(const std::string& name, const ToolBytes& bytes) const { WriteBytes(m_dir / name, bytes); }

  private:
    TempDir m_dir;
};

// One track on bone 0 with translation channels 0-2 and rotation channels 3-5; frames of six values.
inline CWJxaDesc SixChannels(float frameTime, std::vector<std::vector<float>> frames, int32_t bone = 0) {
    CWJxaDesc d;
    CWJxaTrackDesc t;
    t.bone = bone;
    t.name = "root";
    for (int i = 0; i < 6; ++i)
        t.channel[i] = i;
    d.tracks.push_back(t);
    d.channels = 6;
    d.frameTime = frameTime;
    d.frames = std::move(frames);
    return d;
}

// Three frames 0.5 s apart: x goes 0, 10, 20 and the turn about z 0, 90, 180.
inline CWJxaDesc ThreeFrames() {
    return SixChannels(0.5f, {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 90}, {20, 0, 0, 0, 0, 180}});
}

class BonyObject : public GAME_OBJECT {
  public:
    explicit BonyObject(const char* name = "obj", int32_t bones = 1) {
        SetName(name);
        SetBoneCount(bones);
    }
};

// q and -q are one rotation.
inline void ExpectSameRotation(const quat_t& q, const quat_t& e) {
    const float s = q.x * e.x + q.y * e.y + q.z * e.z + q.w * e.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x * s, e.x, 1e-5);
    EXPECT_NEAR(q.y * s, e.y, 1e-5);
    EXPECT_NEAR(q.z * s, e.z, 1e-5);
    EXPECT_NEAR(q.w * s, e.w, 1e-5);
}

// The messages the controllers posted, taken off the scene's queue.
inline std::vector<message> TakeMessages() {
    std::vector<message> out;
    SCENE& s = scene();
    for (int32_t i = 0; i < s.GetQueuedCount(); ++i)
        out.push_back(s.GetQueued(i).msg);
    s.DispatchMessages();
    return out;
}

// Runs one frame of a controller chain at time with the step the scene pass would set.
inline void Frame(CWBoneObject& obj, int32_t time, int32_t step) {
    g_nFrameStep = step;
    g_nSceneTime = time;
    obj.Update(time);
}

class AnimationTest : public ::testing::Test {
  protected:
    // A fresh scene for every test (it starts its clock at 0).
    void SetUp() override {
        m_pScene = std::make_unique<SCENE>();
        g_nFrameStep = 0;
    }
    void TearDown() override {
        TakeMessages();
        m_pScene.reset();
        g_nFrameStep = 0;
        g_nSceneTime = 0;
    }
    std::unique_ptr<SCENE> m_pScene;
};

} // namespace animtest
