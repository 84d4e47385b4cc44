/*
 * Drives the sound system without an audio device: each test opens small files from a temporary
 * directory, mixes into a plain buffer, and checks the samples, the messages queued on a scene and
 * the per-stream slots. Time passes only when a test calls Frame, which runs the stream check and
 * then mixes 20 ms, so results are exact counts of frames. Stream tests cover end notification,
 * freezing, group volume, reopening and shutdown. Others cover sample handles, the master volume's
 * percent conversion, and the same stream calls made from a compiled script, where objects and
 * streams travel as integer proxies.
 */
#include "Sound.h"

#include "Engine.h"
#include "GameObject.h"
#include "LogCapture.h"
#include "ResourceLocation.h"
#include "Scene.h"
#include "ScriptApi.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kFrame = 882; // 20 ms at 44100 Hz

// Owns the temporary directory and the scene that a test works with. Both are fixture members, so
// they outlive the sound systems, streams and objects created as locals in a test body.
class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/wl_sound_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        // The resource locations are set by free functions and shared between tests, so they are
        // emptied first. Otherwise a name could resolve to a file in another test's directory.
        ClearResourceLocations();
        AddPathLocation(m_strDir.c_str());
        // 0.1 s of a constant level, stereo at the output rate.
        Write("short.wav", ConstantWav16(4410, 2, 44100, 16384));
        // 44100 frames make one second, which is 50 calls of Frame. A test that needs a stream
        // still playing after a few frames uses this file.
        Write("long.wav", ConstantWav16(44100, 2, 44100, 8000));
        Write("tone.ogg", ToneOgg(22050, 22050));
        // Two files that exist but can't be decoded, one with no bytes and one with 100 equal
        // bytes and no valid header. They exercise failures after the lookup, unlike a name that
        // isn't there.
        Write("empty.wav", {});
        Write("garbage.wav", ToolBytes(100, 0x33));
    }
    void TearDown() override {
        // The location is dropped before its directory is deleted, so no lookup is left pointing
        // at a removed path.
        ClearResourceLocations();
        std::filesystem::remove_all(m_strDir);
    }
    void Write(const std::string& name, const ToolBytes& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be opened by the sound system straight away.
        std::ofstream(m_strDir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // One frame of the game: the streams' check, then a frame's time of mixing.
    std::vector<int16_t> Frame(CWSoundSystem& sys) {
        // The check comes before the mix, so a stream whose last samples are mixed by this call
        // still counts as playing here, and its end is noticed only by the next call.
        sys.UpdateStreams(m_Scene);
        // Stereo output is interleaved, so 882 frames need 1764 samples: even indexes are one
        // channel, odd indexes the other.
        std::vector<int16_t> out(kFrame * 2);
        sys.Mixer().Mix(out.data(), kFrame);
        return out;
    }
    // The EM_NOTIFY messages queued so far, as (target, lparam).
    std::vector<std::pair<uint32_t, int32_t>> Notifies() const {
        std::vector<std::pair<uint32_t, int32_t>> out;
        // The queue is read and not drained, so the result accumulates over a test. An expected
        // size that stays the same after more frames means that nothing new was sent.
        for (int32_t i = 0; i < m_Scene.GetQueuedCount(); ++i) {
            const message& m = m_Scene.GetQueued(i).msg;
            if (m.message_id == EM_NOTIFY) out.emplace_back(m.p_target, m.lparam);
        }
        return out;
    }

    std::string m_strDir;
    SCENE m_Scene;
};

using Notes = std::vector<std::pair<uint32_t, int32_t>>;

} // namespace

// Follows SetSync as a one-shot request: the first check that finds the stream not playing sends
// EM_NOTIFY and uses the request up, and a further message needs another SetSync.
TEST_F(SoundTest, AStreamThatEndsNotifiesOncePerSetSync) {
    CWSoundSystem sys(false);
    GAME_OBJECT obj;
    STREAM* s = sys.NewStream("short.wav");
    ASSERT_TRUE(s->IsOpened());
    s->Play(false);
    s->SetSync(0, &obj);
    // Playing at once: the check before any mixing sends nothing.
    sys.UpdateStreams(m_Scene);
    EXPECT_TRUE(Notifies().empty());
    int frames = 0;
    // The bound of 50 keeps a stream that never stops from hanging the test; the count check below
    // then fails instead.
    while (s->GetOutput()->IsPlaying() && frames < 50) {
        Frame(sys);
        ++frames;
    }
    EXPECT_EQ(frames, 5); // 4410 frames end within the fifth 882
    // The fifth frame's check ran before the mix that used up the last samples, so the message can
    // only come from the sixth frame.
    EXPECT_TRUE(Notifies().empty());
    Frame(sys);
    EXPECT_EQ(Notifies(), (Notes{{obj.GetProxy(), int32_t(s->GetProxy())}}));
    for (int i = 0; i < 5; ++i)
        Frame(sys);
    EXPECT_EQ(Notifies().size(), 1u);
    // A stream that never started, and a paused one, notify at the next check.
    STREAM* idle = sys.NewStream("long.wav");
    // This request is served by the first Frame below, before the paused stream's own request is
    // made, which fixes the order of the expected list.
    idle->SetSync(1, &obj);
    STREAM* paused = sys.NewStream("long.wav");
    paused->Play(true);
    Frame(sys);
    paused->Pause();
    paused->SetSync(0, &obj);
    Frame(sys);
    EXPECT_EQ(Notifies(), (Notes{{obj.GetProxy(), int32_t(s->GetProxy())},
                                 {obj.GetProxy(), int32_t(idle->GetProxy())},
                                 {obj.GetProxy(), int32_t(paused->GetProxy())}}));
    // A looping stream never runs out.
    paused->Resume();
    paused->SetSync(0, &obj);
    // 60 frames are 52920 samples per channel, past the 44100 of the file, so the stream wraps at
    // least once while its request is pending.
    for (int i = 0; i < 60; ++i)
        Frame(sys);
    EXPECT_EQ(Notifies().size(), 3u);
}

// The slot keeps the receiver's proxy, not its address, so deleting the object before the check
// leaves nothing dangling. The check still uses up the request and resets m_nNotify to 0, so an
// object created later can't receive it.
TEST_F(SoundTest, ADeadReceiverGetsNothing) {
    CWSoundSystem sys(false);
    auto* obj = new GAME_OBJECT;
    STREAM* s = sys.NewStream("short.wav");
    s->SetSync(0, obj);
    delete obj;
    Frame(sys);
    EXPECT_TRUE(Notifies().empty());
    // The receiver was forgotten with the one notification it would have had.
    GAME_OBJECT later;
    Frame(sys);
    EXPECT_TRUE(Notifies().empty());
    EXPECT_EQ(sys.FindSlot(s)->m_nNotify, 0u);
}

// A freeze pauses the playing streams and counts in each slot how often it was frozen. Only the
// thaw that brings the count back to 0 resumes playback, and a stream that wasn't playing at the
// first freeze keeps a count of 0 and is not started by the thaw.
TEST_F(SoundTest, FreezeCountsAndResumePosition) {
    CWSoundSystem sys(false);
    GAME_OBJECT obj;
    STREAM* a = sys.NewStream("long.wav");
    STREAM* b = sys.NewStream("tone.ogg");
    STREAM* c = sys.NewStream("long.wav");
    a->Play(false);
    b->Play(true);
    // The pending request matters here: a merely paused stream would notify at the next check, so
    // the silence below shows that the frozen count suppresses it.
    a->SetSync(0, &obj);
    Frame(sys);
    const int64_t at = a->GetOutput()->GetPosition();
    sys.FreezeSounds();
    EXPECT_EQ(sys.FindSlot(a)->m_nFreeze, 1);
    EXPECT_EQ(sys.FindSlot(b)->m_nFreeze, 1);
    EXPECT_EQ(sys.FindSlot(c)->m_nFreeze, 0);
    // Frozen streams are not playing, yet send nothing.
    for (int i = 0; i < 3; ++i)
        for (int16_t v : Frame(sys))
            ASSERT_EQ(v, 0);
    EXPECT_TRUE(Notifies().empty());
    // Frozen twice, thawed twice; a script's Stop while frozen is undone by the thaw.
    sys.FreezeSounds();
    // The second freeze raises the count although the stream no longer plays, because it is
    // already frozen. The first thaw then goes from 2 to 1 and the second from 1 to 0.
    EXPECT_EQ(sys.FindSlot(a)->m_nFreeze, 2);
    b->Stop();
    sys.UnFreezeSounds();
    EXPECT_FALSE(a->GetOutput()->IsPlaying());
    sys.UnFreezeSounds();
    EXPECT_TRUE(a->GetOutput()->IsPlaying());
    EXPECT_TRUE(b->GetOutput()->IsPlaying());
    EXPECT_FALSE(c->GetOutput()->IsPlaying());
    EXPECT_EQ(sys.FindSlot(c)->m_nFreeze, 0);
    EXPECT_EQ(a->GetOutput()->GetPosition(), at);
    // Muting the tone leaves only the constant file in the mix, so the first sample must be
    // exactly its level, 8000.
    b->SetVolume(0);
    EXPECT_EQ(Frame(sys)[0], 8000);
    EXPECT_TRUE(Notifies().empty());
    // Through the script functions: a thaw with nothing frozen does nothing.
    sys.UnFreezeSounds();
    EXPECT_TRUE(a->GetOutput()->IsPlaying());
}

namespace {

// One row of the percent-to-gain table. The volume is limited to 0..100 and divided by 100, so 50
// gives 0.5, while -5 gives 0.0 and 150 gives 1.0.
struct VolumeCase {
    const char* name;
    int32_t volume;
    float gain;
};
class StreamVolume : public ::testing::TestWithParam<VolumeCase> {};

} // namespace

TEST_P(StreamVolume, IsClampedPercent) {
    // This suite derives from TestWithParam and not from SoundTest, so it sets up and removes its
    // own directory and location.
    ClearResourceLocations();
    char tmpl[] = "/tmp/wl_volume_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const ToolBytes wav = ConstantWav16(100, 1, 44100, 1);
    std::ofstream(std::string(tmpl) + "/v.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    AddPathLocation(tmpl);
    CWSoundSystem sys(false);
    STREAM* s = sys.NewStream("v.wav");
    STREAM* grouped = sys.NewStream("v.wav");
    // The group is stored in the slot and SetGroupVolume selects streams by it, so it has to be
    // set before the group call below.
    grouped->SetGroup(3);
    s->SetVolume(GetParam().volume);
    EXPECT_FLOAT_EQ(s->GetOutput()->GetVolume(), GetParam().gain);
    // Group 0 is every stream without a group.
    sys.SetGroupVolume(0, 100 - GetParam().volume);
    sys.SetGroupVolume(3, GetParam().volume);
    EXPECT_FLOAT_EQ(grouped->GetOutput()->GetVolume(), GetParam().gain);
    EXPECT_EQ(sys.FindSlot(grouped)->m_nGroup, 3);
    EXPECT_EQ(sys.FindSlot(s)->m_nGroup, 0);
    ClearResourceLocations();
    std::filesystem::remove_all(tmpl);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamVolume,
                         ::testing::Values(VolumeCase{"Negative", -5, 0.0f}, VolumeCase{"Zero", 0, 0.0f},
                                           VolumeCase{"Half", 50, 0.5f}, VolumeCase{"Full", 100, 1.0f},
                                           VolumeCase{"AboveFull", 150, 1.0f}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SoundTest, GroupVolumeReachesItsGroupOnly) {
    CWSoundSystem sys(false);
    STREAM* music = sys.NewStream("long.wav"); // no group
    STREAM* g2a = sys.NewStream("long.wav");
    STREAM* g2b = sys.NewStream("tone.ogg");
    STREAM* g5 = sys.NewStream("long.wav");
    g2a->SetGroup(2);
    g2b->SetGroup(2);
    g5->SetGroup(5);
    // A common start of 10, a gain of 0.1, makes it visible which streams a group call reached:
    // those it passes over still read 0.1.
    for (STREAM* s : {music, g2a, g2b, g5})
        s->SetVolume(10);
    sys.SetGroupVolume(2, 150);
    EXPECT_FLOAT_EQ(g2a->GetOutput()->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(g2b->GetOutput()->GetVolume(), 1.0f);
    EXPECT_FLOAT_EQ(g5->GetOutput()->GetVolume(), 0.1f);
    EXPECT_FLOAT_EQ(music->GetOutput()->GetVolume(), 0.1f);
    sys.SetGroupVolume(0, 40);
    EXPECT_FLOAT_EQ(music->GetOutput()->GetVolume(), 0.4f);
    EXPECT_FLOAT_EQ(g5->GetOutput()->GetVolume(), 0.1f);
    EXPECT_EQ(sys.FindSlot(g2b)->m_nGroup, 2);
}

// NewStream returns a usable handle even when the file can't be opened. Such a stream has no slot,
// so the periodic check never sees it and its setters and playback calls have no effect, but the
// handle still has to be deleted.
TEST_F(SoundTest, AFailedStreamDoesNothing) {
    CWSoundSystem sys(false);
    GAME_OBJECT obj;
    for (const char* name : {"missing.ogg", "empty.wav", "garbage.wav", ""}) {
        LogCapture log;
        STREAM* s = sys.NewStream(name);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->IsOpened()) << name;
        EXPECT_TRUE(log.Has(std::string("ERROR: Can't create stream with file '") + name + "'")) << name;
        EXPECT_EQ(sys.FindSlot(s), nullptr);
        s->Play(true);
        s->SetSync(0, &obj);
        s->SetGroup(4);
        s->SetVolume(50);
        s->Stop();
        s->Resume();
        s->Pause();
        sys.DeleteHandle(s);
    }
    Frame(sys);
    EXPECT_TRUE(sys.StreamSlots().empty());
    EXPECT_TRUE(Notifies().empty());
    // The garbage file got as far as the decoder.
    LogCapture log;
    sys.DeleteHandle(sys.NewStream("garbage.wav"));
    EXPECT_TRUE(log.Has("Start opening sound 'garbage.wav'"));
    EXPECT_FALSE(log.Has("Start opening sound 'garbage.wav' ...DONE"));
}

// The slot belongs to the stream and not to the file. A successful reopen keeps its position in
// the list, its group and its pending receiver, while a failed decode removes the slot together
// with all of these.
TEST_F(SoundTest, AReopenedStreamKeepsItsOneSlot) {
    CWSoundSystem sys(false);
    GAME_OBJECT obj;
    STREAM* s = sys.NewStream("long.wav");
    STREAM* other = sys.NewStream("long.wav");
    s->SetGroup(7);
    s->SetSync(0, &obj);
    LogCapture log;
    ASSERT_TRUE(s->OpenFile("tone.ogg"));
    EXPECT_TRUE(log.Has("Start opening sound 'tone.ogg' ...DONE"));
    ASSERT_EQ(sys.StreamSlots().size(), 2u);
    EXPECT_EQ(sys.StreamSlots()[0].m_pStream, s);
    EXPECT_EQ(sys.StreamSlots()[0].m_nGroup, 7);
    // No Frame may run before this point: the stream isn't playing, so a check would send the
    // message and clear the receiver.
    EXPECT_EQ(sys.StreamSlots()[0].m_nNotify, obj.GetProxy());
    // A missing file changes nothing; an undecodable one leaves the stream unopened and unlisted.
    EXPECT_FALSE(s->OpenFile("missing.wav"));
    EXPECT_TRUE(s->IsOpened());
    EXPECT_FALSE(s->OpenFile("garbage.wav"));
    EXPECT_FALSE(s->IsOpened());
    ASSERT_EQ(sys.StreamSlots().size(), 1u);
    EXPECT_EQ(sys.StreamSlots()[0].m_pStream, other);
    // The dropped slot took the pending request with it, and the other stream never had one. The
    // freeze, thaw and group calls that follow must also cope with group 7 having no members.
    Frame(sys);
    sys.FreezeSounds();
    sys.UnFreezeSounds();
    sys.SetGroupVolume(7, 10);
    EXPECT_TRUE(Notifies().empty());
    // Opened again, it is listed again; deleted, it leaves the list.
    ASSERT_TRUE(s->OpenFile("short.wav"));
    EXPECT_EQ(sys.StreamSlots().size(), 2u);
    sys.DeleteHandle(s);
    ASSERT_EQ(sys.StreamSlots().size(), 1u);
    // The stream is deleted while it plays, and the last Frame then mixes once more to show that
    // the mixer no longer reaches it.
    other->Play(true);
    Frame(sys);
    sys.DeleteHandle(other);
    EXPECT_TRUE(sys.StreamSlots().empty());
    Frame(sys);
}

// Shutdown closes the streams but doesn't destroy their handles: the owners can still query them,
// opening a file fails from then on, and mixing yields silence.
TEST_F(SoundTest, ShutdownReleasesEveryStreamAndTheSystemDeletesWhatScriptsLeft) {
    auto sys = std::make_unique<CWSoundSystem>(false);
    // The music is built on a reference to the system, so it has to be destroyed first, as the
    // resets at the end do explicitly.
    auto music = std::make_unique<CWSceneMusic>(*sys);
    ASSERT_TRUE(music->OpenFile("long.wav"));
    music->PlayLooping();
    STREAM* left = sys->NewStream("tone.ogg");
    left->Play(true);
    sys->NewSound("door.wav");
    Frame(*sys);
    sys->Shutdown();
    EXPECT_TRUE(sys->StreamSlots().empty());
    EXPECT_FALSE(music->IsOpened());
    EXPECT_FALSE(left->IsOpened());
    EXPECT_FALSE(music->OpenFile("long.wav"));
    for (int16_t v : Frame(*sys))
        ASSERT_EQ(v, 0);
    // Not script-owned: DeleteStream on the music is refused.
    sys->DeleteHandle(&music->Stream());
    EXPECT_FALSE(music->IsOpened());
    // The scene's music goes with the scene, before the sound system; the system then deletes
    // the stream and the sound that scripts left behind (ASan checks).
    music.reset();
    sys.reset();
}

// A sample handle stores its parameters without playing anything: m_bNoSample is set, and Play
// leaves the mix silent. Free may be called twice, and the handle still has to be deleted
// afterwards.
TEST_F(SoundTest, SampleHandlesKeepTheirSettingsAndStaySilent) {
    CWSoundSystem sys(false);
    SOUND* snd = sys.NewSound("Sfx\\Door.WAV");
    EXPECT_EQ(snd->m_nRate, -1);
    EXPECT_EQ(snd->m_nVolume, -1);
    EXPECT_EQ(snd->m_nPan, -101);
    EXPECT_FALSE(snd->m_bLoop);
    EXPECT_TRUE(snd->m_bNoSample);
    snd->SetParam(22050, 50, 0, true);
    EXPECT_EQ(snd->m_nRate, 22050);
    EXPECT_EQ(snd->m_nVolume, 50);
    EXPECT_EQ(snd->m_nPan, 0);
    EXPECT_TRUE(snd->m_bLoop);
    snd->SetRate(11025);
    snd->SetVolume(7);
    snd->SetPanning(-30);
    snd->SetLoop(false);
    EXPECT_EQ(snd->m_nRate, 11025);
    EXPECT_EQ(snd->m_nVolume, 7);
    EXPECT_EQ(snd->m_nPan, -30);
    EXPECT_FALSE(snd->m_bLoop);
    snd->Play();
    for (int16_t v : Frame(sys))
        ASSERT_EQ(v, 0);
    snd->Free();
    snd->Free();
    sys.DeleteHandle(snd);
    // The key keeps the extension and drops the folder.
    EXPECT_EQ(std::string(SampleKey("Sfx\\Door.WAV").c_str()), "door.wav");
}

namespace {

// A row sets a percent on a control that ranges from 0 to maximum, then gives the control's raw
// value and the percent read back, which can differ through rounding.
struct PercentCase {
    const char* name;
    int32_t maximum;
    int32_t set;
    int32_t control; // the control's value afterwards
    int32_t percent; // GetMasterVolume afterwards
};
class MasterVolumePercent : public ::testing::TestWithParam<PercentCase> {};

} // namespace

TEST_P(MasterVolumePercent, SetAndGet) {
    const PercentCase& c = GetParam();
    CWAudioMixer mixer;
    CWMasterVolume volume(&mixer, 0, c.maximum);
    // A quarter of the maximum is 25 for 100 and 16383 for 65535. The second reads back as 24,
    // since 16383 * 100 / 65535 is just under 25 and is cut off.
    volume.SetVolume(uint32_t(c.maximum) / 4); // a start value the failed cases keep
    LogCapture log;
    SetMasterVolumePercent(volume, c.set);
    // The requested value is logged even when it is out of range and the control stays as it was.
    EXPECT_TRUE(log.Has("Volume = " + std::to_string(c.set)));
    EXPECT_EQ(volume.GetVolume(), c.control);
    EXPECT_EQ(GetMasterVolumePercent(volume), c.percent);
}

// Percents outside 0..100 are refused, not clamped, so those rows keep the start value. WideHalf
// loses a step twice: 65535 * 50 / 100 is cut to 32767, and 32767 * 100 / 65535 is cut to 49. The
// two extreme rows would overflow 32 bits if multiplied by the maximum. The lowest int is written
// as a subtraction because its positive counterpart doesn't fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Table, MasterVolumePercent,
    ::testing::Values(PercentCase{"Half", 100, 50, 50, 50}, PercentCase{"Off", 100, 0, 0, 0},
                      PercentCase{"Full", 100, 100, 100, 100}, PercentCase{"AboveFull", 100, 101, 25, 25},
                      PercentCase{"Negative", 100, -1, 25, 25},
                      // The wide control of the original mixer truncates on the way back.
                      PercentCase{"WideHalf", 65535, 50, 32767, 49},
                      PercentCase{"WideAboveFull", 65535, 101, 16383, 24},
                      PercentCase{"WideHuge", 65535, 2147483647, 16383, 24},
                      PercentCase{"WideMostNegative", 65535, -2147483647 - 1, 16383, 24}),
    [](const auto& p) { return std::string(p.param.name); });

// With the default range, no percent is lost to truncation, unlike the wide control in the table
// above.
TEST(MasterVolumeRoundTrip, EveryPercentComesBack) {
    CWAudioMixer mixer;
    CWMasterVolume volume(&mixer);
    for (int32_t p = 0; p <= 100; ++p) {
        SetMasterVolumePercent(volume, p);
        ASSERT_EQ(GetMasterVolumePercent(volume), p);
    }
    // Both ends of the range are 3, so it has no width to take a proportion of, and the percent
    // reads as 0.
    CWMasterVolume unavailable(&mixer, 3, 3);
    EXPECT_EQ(GetMasterVolumePercent(unavailable), 0);
}

TEST_F(SoundTest, TheMasterVolumeScalesTheMix) {
    CWSoundSystem sys(false);
    STREAM* s = sys.NewStream("long.wav"); // 8000
    s->Play(true);
    SetMasterVolumePercent(sys.MasterVolume(), 50);
    // The file holds one constant level, so any index inside the frame would do: 8000 at 50
    // percent gives 4000.
    EXPECT_EQ(Frame(sys)[100], 4000);
    SetMasterVolumePercent(sys.MasterVolume(), 0);
    EXPECT_EQ(Frame(sys)[100], 0);
}

// Through the script API: the handle CreateStream returns is the lparam of its EM_NOTIFY, and a
// forged or foreign handle deletes nothing.
TEST_F(SoundTest, ScriptsHoldStreamsByTheirProxies) {
    // The script functions have to be registered before the text is compiled, since it calls
    // CreateStream and the others by name.
    RegisterScriptApi();
    CWSoundSystem current(false); // the one the script functions act on
    GAME_OBJECT obj;
    const std::string text = "#include scener\n"
                             "export make; export drop; export vol;\n"
                             "STREAM* st;\n"
                             "int make(GAME_OBJECT* o) {\n"
                             "  st = CreateStream(\"short.wav\");\n"
                             "  st->SetSync(0, o);\n"
                             "  st->Play(false);\n"
                             "  st->SetVolume(150);\n"
                             "  return (int)st;\n"
                             "}\n"
                             "void drop(int h) { DeleteStream((STREAM*)h); }\n"
                             "int vol(int v) { SetMasterVolume(v); return GetMasterVolume(); }\n";
    scScript* script = scCompile_Text(text.c_str());
    ASSERT_NE(script, nullptr) << scErrorMsg;
    scInstance* inst = scCreate_Instance(script);
    ASSERT_NE(inst, nullptr) << scErrorMsg;
    // The script receives the object as its proxy and returns the stream the same way, so both fit
    // in the script's integers, and the result can be compared with GetProxy below.
    const uint32_t handle = uint32_t(scCall_Instance(inst, scGet_Symbol(inst, "make"), {obj.GetProxy()}));
    ASSERT_NE(handle, 0u);
    CWSoundSystem& sys = sound();
    EXPECT_EQ(&sys, &current);
    ASSERT_EQ(sys.StreamSlots().size(), 1u);
    STREAM* s = sys.StreamSlots()[0].m_pStream;
    EXPECT_EQ(s->GetProxy(), handle);
    EXPECT_FLOAT_EQ(s->GetOutput()->GetVolume(), 1.0f);
    // Five frames play the file, the sixth sends the message, and the seventh shows that it isn't
    // repeated.
    for (int i = 0; i < 7; ++i)
        Frame(sys);
    EXPECT_EQ(Notifies(), (Notes{{obj.GetProxy(), int32_t(handle)}}));
    // A forged handle and a foreign one are not deleted.
    {
        CWSceneMusic music(sys);
        scCall_Instance(inst, scGet_Symbol(inst, "drop"), {12345});
        // This proxy names a live stream, but one owned by the scene music and not by a script, so
        // DeleteStream has to refuse it. The music has opened no file and has no slot, which is
        // why the count stays at 1.
        scCall_Instance(inst, scGet_Symbol(inst, "drop"), {music.Stream().GetProxy()});
        EXPECT_EQ(sys.StreamSlots().size(), 1u);
    }
    scCall_Instance(inst, scGet_Symbol(inst, "drop"), {handle});
    EXPECT_TRUE(sys.StreamSlots().empty());
    // The dead handle is now null to the script: deleting it again does nothing.
    scCall_Instance(inst, scGet_Symbol(inst, "drop"), {handle});
    EXPECT_EQ(scCall_Instance(inst, scGet_Symbol(inst, "vol"), {30}), 30);
    // 130 is out of range and is refused, so the 30 from the previous call is read back.
    EXPECT_EQ(scCall_Instance(inst, scGet_Symbol(inst, "vol"), {130}), 30);
    // The instance was created from the script, so it is released first.
    scFree_Instance(inst);
    scFree_Script(script);
}
