/*
 * Checks the quest record's byte layout, new-game defaults, save and load files, time text and
 * screen shot. A typical test fills a heap record, m_state, with a seeded byte pattern, calls one
 * method, and compares raw bytes in memory, on disk or in a GL texture, so a stray write shows as
 * well as a missing one. The global record is read by the first test alone. Disk failures and the
 * clock are injected through process-wide hooks, which the fixture's teardown takes out again.
 */
#include "Camera.h"
#include "QuestState.h"

#include "Clock.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "RenderFile.h"
#include "ResourceLocation.h"
#include "ScriptMemory.h"
#include "TextureHost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Ties a flag's printed name and its expected file offset to a pointer to member, so one loop can
// set, read and report a flag. The offset is a literal and not offsetof: if a field moves inside
// the struct, the table disagrees and the layout test fails.
struct FlagField {
    const char* name;
    size_t offset;
    int32_t QUEST_STATE::*member;
};

// The printed name and the member pointer come from the same token, so a failure message cannot
// name a different field from the one that was tested.
#define QS_FIELD(name, offset)                                                                               \
    { #name, offset, &QUEST_STATE::name }
// The offsets climb in steps of four from 65612 to 66060, which makes (66060 - 65612) / 4 + 1 =
// 113 rows. The last flag ends at 66064, the size of the whole record. A flag added to the struct
// needs a row here too, or the layout and new-game loops pass over it.
const FlagField kFlags[] = {
    QS_FIELD(item_mobile, 65612),
    QS_FIELD(item_pass_tamsin, 65616),
    QS_FIELD(item_paddle, 65620),
    QS_FIELD(item_sitting, 65624),
    QS_FIELD(quest_find_boat, 65628),
    QS_FIELD(quest_find_paddle, 65632),
    QS_FIELD(quest_find_sitting, 65636),
    QS_FIELD(state_examine_cabine, 65640),
    QS_FIELD(item_pass_castor, 65644),
    QS_FIELD(item_pass_full, 65648),
    QS_FIELD(item_bluebook, 65652),
    QS_FIELD(item_herring, 65656),
    QS_FIELD(item_pravda_paper, 65660),
    QS_FIELD(item_rope, 65664),
    QS_FIELD(item_socks, 65668),
    QS_FIELD(item_money, 65672),
    QS_FIELD(item_pencil, 65676),
    QS_FIELD(item_matches, 65680),
    QS_FIELD(item_knife, 65684),
    QS_FIELD(item_pole, 65688),
    QS_FIELD(quest_find_castor, 65692),
    QS_FIELD(quest_remove_spy, 65696),
    QS_FIELD(quest_find_bluebook, 65700),
    QS_FIELD(quest_fire, 65704),
    QS_FIELD(quest_go_swamp, 65708),
    QS_FIELD(first_visited_tent, 65712),
    QS_FIELD(item_right_paddle, 65716),
    QS_FIELD(item_tickets, 65720),
    QS_FIELD(item_key, 65724),
    QS_FIELD(item_cap, 65728),
    QS_FIELD(item_pasteboard_nose, 65732),
    QS_FIELD(item_big_shawl, 65736),
    QS_FIELD(item_dress, 65740),
    QS_FIELD(item_screw, 65744),
    QS_FIELD(item_paper, 65748),
    QS_FIELD(item_password_paper, 65752),
    QS_FIELD(quest_mask_castor, 65756),
    QS_FIELD(quest_open_boxes, 65760),
    QS_FIELD(quest_go_train, 65764),
    QS_FIELD(item_milk, 65768),
    QS_FIELD(item_dummy, 65772),
    QS_FIELD(item_patty, 65776),
    QS_FIELD(item_two_patties, 65780),
    QS_FIELD(item_spring, 65784),
    QS_FIELD(item_password_paper2, 65788),
    QS_FIELD(quest_feed_castor, 65792),
    QS_FIELD(look_dorrow, 65796),
    QS_FIELD(item_pouch, 65800),
    QS_FIELD(item_shelf, 65804),
    QS_FIELD(quest_secret_meeting, 65808),
    QS_FIELD(item_start_lever, 65812),
    QS_FIELD(quest_start_wagon, 65816),
    QS_FIELD(item_woodpile, 65820),
    QS_FIELD(quest_smolny, 65824),
    QS_FIELD(item_teapot, 65828),
    QS_FIELD(item_telegraph_book, 65832),
    QS_FIELD(item_lipstick, 65836),
    QS_FIELD(item_mirror, 65840),
    QS_FIELD(item_carafe, 65844),
    QS_FIELD(item_spy_album, 65848),
    QS_FIELD(item_mandate, 65852),
    QS_FIELD(item_nuts, 65856),
    QS_FIELD(item_revolver, 65860),
    QS_FIELD(item_decree_on_peace, 65864),
    QS_FIELD(item_pincers, 65868),
    QS_FIELD(quest_go_bridge, 65872),
    QS_FIELD(look_bridge, 65876),
    QS_FIELD(item_bayonet, 65880),
    QS_FIELD(item_clyster, 65884),
    QS_FIELD(item_clyster_with_paint, 65888),
    QS_FIELD(item_spanish_fly, 65892),
    QS_FIELD(item_alcohol_bottle, 65896),
    QS_FIELD(item_drowse_bottle, 65900),
    QS_FIELD(item_bridge_lever, 65904),
    QS_FIELD(item_prison_alphabet, 65908),
    QS_FIELD(item_bread, 65912),
    QS_FIELD(item_file, 65916),
    QS_FIELD(quest_go_prison, 65920),
    QS_FIELD(item_shawl, 65924),
    QS_FIELD(item_ring_buoy, 65928),
    QS_FIELD(item_deep_rope, 65932),
    QS_FIELD(item_plumb, 65936),
    QS_FIELD(item_buoy, 65940),
    QS_FIELD(item_morse_alphabet, 65944),
    QS_FIELD(item_shell, 65948),
    QS_FIELD(item_blank_shell, 65952),
    QS_FIELD(item_powder, 65956),
    QS_FIELD(item_sailor_cap, 65960),
    QS_FIELD(item_binoculars, 65964),
    QS_FIELD(quest_aurora, 65968),
    QS_FIELD(quest_prison_safe_shifr_1, 65972),
    QS_FIELD(quest_prison_safe_shifr_2, 65976),
    QS_FIELD(quest_prison_shelfes, 65980),
    QS_FIELD(item_gun, 65984),
    QS_FIELD(item_magnifier, 65988),
    QS_FIELD(item_two_head_eagle, 65992),
    QS_FIELD(item_dust, 65996),
    QS_FIELD(item_red_flag, 66000),
    QS_FIELD(item_broken_grenade, 66004),
    QS_FIELD(item_secret_note, 66008),
    QS_FIELD(item_heavy_wisp, 66012),
    QS_FIELD(item_shawl_with_a_fringe, 66016),
    QS_FIELD(red_shirt, 66020),
    QS_FIELD(quest_go_palace, 66024),
    QS_FIELD(item_old_shell, 66028),
    QS_FIELD(item_work_shell, 66032),
    QS_FIELD(item_bunch_of_keys, 66036),
    QS_FIELD(item_bucket, 66040),
    QS_FIELD(item_bucket_shit, 66044),
    QS_FIELD(quest_fortress, 66048),
    QS_FIELD(item_decree_text, 66052),
    QS_FIELD(item_full_teapot, 66056),
    QS_FIELD(item_lamp, 66060),
};
#undef QS_FIELD
// A row lost or added by an edit stops the build here, instead of quietly changing what the loops
// over the table cover.
static_assert(std::size(kFlags) == 113);

// A missing file gives an empty vector and no error, so a caller that compares size or content
// still fails cleanly.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Snapshots the object byte for byte. Comparing snapshots also works after Fill, which can leave
// NaN patterns in the float fields; a NaN compared as a float is unequal even to itself.
Bytes RecordBytes(const QUEST_STATE& state) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&state);
    return Bytes(p, p + sizeof(QUEST_STATE));
}

int32_t WordAt(const Bytes& bytes, size_t offset) {
    // Builds the word low byte first, whatever the host's byte order. The casts come before the
    // shifts because a uint8_t promotes to signed int, where a high byte shifted by 24 could
    // overflow. The caller must make sure that offset + 3 lies inside the buffer.
    return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
                   uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24);
}

// Every byte different from its neighbours, so a shifted or partial copy shows.
Bytes Pattern(size_t size, uint32_t seed) {
    // A byte depends on the seed and its position and not on the size, so a shorter pattern is a
    // prefix of a longer one with the same seed. With seed 1 the first step gives s = 1103527590,
    // s >> 16 is 16838, and the low byte is 198.
    Bytes bytes(size);
    uint32_t s = seed;
    for (uint8_t& b : bytes) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
    return bytes;
}

// Overwrites the whole record, text and floats included, so no field is meaningful afterwards
// until a test sets it. Tests take a new seed before a load, so that stale contents cannot pass
// for restored ones.
void Fill(QUEST_STATE& state, uint32_t seed) {
    Bytes bytes = Pattern(sizeof(QUEST_STATE), seed);
    std::memcpy(static_cast<void*>(&state), bytes.data(), bytes.size());
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a literal list. Subfolders are listed as well as files, which lets the tests notice
    // leftovers of either kind.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Each test runs in a scratch working folder with a GL context (the thumbnail is a texture).
class QuestStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_gl.Ok()) << SDL_GetError();
        // mkdtemp writes the unique suffix into this buffer, so it has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/wl-quest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The working folder is one level below the scratch folder. That gives the tests a private
        // parent in which to place files that "../" names would reach.
        m_dir = fs::path(pattern) / "game";
        fs::create_directories(m_dir);
        // The old folder is recorded before the change; teardown needs it in order to step out of
        // the scratch tree.
        m_previous = fs::current_path();
        fs::current_path(m_dir);
        ClearResourceLocations();
        AddPathLocation((m_dir.string() + "/").c_str());
    }
    void TearDown() override {
        // The hook and the time source outlive a test object. Resetting them here covers a test
        // that stopped at a failed assertion before its own reset.
        SetQuestWriteHook(nullptr);
        SetLocalTimeSource(nullptr);
        ClearResourceLocations();
        // Runs while the GL context still exists, because m_gl is a member and is destroyed after
        // TearDown. Emptying the host also stops one test from finding another's thumbnail.
        g_TextureHost.Clear();
        // The process leaves the scratch folder before the tree is deleted. The error_code
        // overload keeps a failed removal from throwing.
        fs::current_path(m_previous);
        std::error_code ec;
        fs::remove_all(m_dir.parent_path(), ec);
    }

    // The texture a script finds under name, read back from GL as RGBA bytes; empty when none.
    static Bytes TexturePixels(const char* name) {
        // RenderCacheKey maps a save name to the key under which its thumbnail is kept;
        // "saves\\slot1.sav" ends up as "slot1", as the save and load test shows.
        int id = g_TextureHost.FindTexture(RenderCacheKey(name).c_str());
        if (id <= 0) return {};
        Bytes pixels(size_t(kQuestPicturePixels) * 4);
        glBindTexture(GL_TEXTURE_2D, GLuint(id));
        // An alignment of 1 keeps rows free of padding, so the result can be compared directly
        // with the first 65536 bytes of a record.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Declared ahead of m_renderer so that the context exists before the renderer is built and is
    // still there when the renderer is destroyed.
    GLTestContext m_gl{64, 64};
    CAMERA m_renderer; // the shot reads the screen through it
    fs::path m_dir;
    fs::path m_previous;
    // Kept on the heap because the record is over 64 KB. It is separate from the global
    // queststate(), so filling it with noise does not disturb the scripts' copy.
    std::unique_ptr<QUEST_STATE> m_state = std::make_unique<QUEST_STATE>();
};

// Scripts reach the record by address, so the script-space address and the C++ reference must name
// the same bytes. The non-zero values show that new-game defaults are in place without a NewGame
// call in this test.
TEST_F(QuestStateTest, GlobalRecordLivesInScriptMemoryAsANewGame) {
    QUEST_STATE& state = queststate();
    uint32_t address = queststateAddress();
    ASSERT_NE(address, 0u);
    EXPECT_EQ(address % 8, 0u);
    EXPECT_EQ(scspacePtr(address, uint32_t(kQuestStateSize)), reinterpret_cast<uint8_t*>(&state));
    EXPECT_EQ(&queststate(), &state);
    EXPECT_EQ(state.item_mobile, 10);
    EXPECT_EQ(state.quest_prison_safe_shifr_2, 7997);
    EXPECT_EQ(state.typepr, 0);
    EXPECT_EQ(state.picture[0], 0);
}

TEST_F(QuestStateTest, SaveFileHoldsEveryFieldAtItsOffset) {
    Fill(*m_state, 1);
    // The values differ from flag to flag, so two swapped fields are caught as well as a lost one.
    // Row 2, item_paddle, gets 1002, and that number must turn up at byte 65620.
    for (size_t i = 0; i < std::size(kFlags); ++i)
        (*m_state).*kFlags[i].member = int32_t(1000 + i);
    // The count of 20 is the 19 characters plus the terminator; the other 12 bytes of the field
    // keep their pattern.
    std::memcpy(m_state->time, "07-03-2004 18:05:09", 20);
    m_state->uvposx = 1.5f;
    m_state->uvposy = -2.0f;
    m_state->typepr = 77;
    m_state->activelocation = 3;
    m_state->lastlocation = 4;
    m_state->hero_position = vec3_t(1, 2, 3);
    m_state->hero_rotation = vec3_t(4, 5, 6);
    ASSERT_EQ(m_state->SaveGame("layout.sav"), 1);

    Bytes file = ReadBytes("layout.sav");
    ASSERT_EQ(file.size(), kQuestStateSize);
    // The file is the record's memory image with no header, so the offset checks below hold for
    // the struct as much as for the file.
    EXPECT_EQ(file, RecordBytes(*m_state));
    for (size_t i = 0; i < std::size(kFlags); ++i)
        EXPECT_EQ(WordAt(file, kFlags[i].offset), int32_t(1000 + i)) << kFlags[i].name;
    EXPECT_EQ(0, std::memcmp(&file[65536], "07-03-2004 18:05:09", 20));
    auto floatAt = [&](size_t offset) {
        float f;
        std::memcpy(&f, &file[offset], 4);
        return f;
    };
    EXPECT_EQ(floatAt(65568), 1.5f);
    EXPECT_EQ(floatAt(65572), -2.0f);
    EXPECT_EQ(WordAt(file, 65576), 77);
    EXPECT_EQ(WordAt(file, 65580), 3);
    EXPECT_EQ(WordAt(file, 65584), 4);
    // Position and rotation lie back to back: three floats from 65588 and three from 65600, which
    // ends at 65612, where the flags begin. These small values are exact in a float, so plain
    // equality is enough.
    const float hero[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(floatAt(65588 + 4 * size_t(i)), hero[i]) << i;
    // The first picture byte is the pattern's first, 198 for seed 1, which shows that the image
    // starts at byte 0.
    EXPECT_EQ(file[0], Pattern(1, 1)[0]);
}

TEST_F(QuestStateTest, NewGameSetsTheFlagsAndKeepsTheRest) {
    // Starting from noise means that a flag NewGame forgets to write keeps a random value and
    // fails, instead of being zero by luck.
    Fill(*m_state, 2);
    const Bytes before = RecordBytes(*m_state);
    m_state->NewGame();
    for (const FlagField& flag : kFlags) {
        int32_t expected = 0;
        if (flag.member == &QUEST_STATE::item_mobile) expected = 10;
        if (flag.member == &QUEST_STATE::quest_find_boat) expected = 100;
        if (flag.member == &QUEST_STATE::quest_prison_safe_shifr_1) expected = 8969;
        if (flag.member == &QUEST_STATE::quest_prison_safe_shifr_2) expected = 7997;
        EXPECT_EQ((*m_state).*flag.member, expected) << flag.name;
    }
    const Bytes after = RecordBytes(*m_state);
    // Bytes below the first flag hold the picture, time, position and location fields. They belong
    // to the running session, and NewGame must leave them as they were.
    const size_t flags = offsetof(QUEST_STATE, item_mobile);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + flags, after.begin()));
}

TEST_F(QuestStateTest, SaveThenLoadRestoresTheRecordAndShowsTheThumbnail) {
    fs::create_directory("Saves");
    Fill(*m_state, 3);
    m_state->NewGame();
    m_state->GetTime();
    // Taken before the save, so the comparison with the file also shows that SaveGame does not
    // stamp the time itself. A caller that wants a current time must call GetTime first.
    const Bytes saved = RecordBytes(*m_state);
    // Names from scripts written for a case-blind file system: either separator, any case.
    ASSERT_EQ(m_state->SaveGame("saves\\Slot1.sav"), 1);
    EXPECT_EQ(ReadBytes("Saves/Slot1.sav"), saved);
    // One entry proves two things: the existing folder was matched in spite of its case, and no
    // temporary file was left beside the save.
    EXPECT_EQ(FolderEntries("Saves"), std::vector<std::string>{"Slot1.sav"});

    Fill(*m_state, 4);
    // Saving alone creates no texture; the thumbnail appears with the load below.
    EXPECT_TRUE(TexturePixels("slot1.sav").empty());
    ASSERT_EQ(m_state->LoadGame("SAVES\\slot1.SAV"), 1);
    EXPECT_EQ(RecordBytes(*m_state), saved);
    EXPECT_EQ(TexturePixels("SAVES\\slot1.SAV"), Bytes(saved.begin(), saved.begin() + 65536));

    // Saving again under another spelling replaces the same file; loading it replaces the
    // thumbnail's pixels in its texture.
    Fill(*m_state, 5);
    ASSERT_EQ(m_state->SaveGame("SAVES/SLOT1.SAV"), 1);
    EXPECT_EQ(FolderEntries("Saves"), std::vector<std::string>{"Slot1.sav"});
    const Bytes second = RecordBytes(*m_state);
    Fill(*m_state, 6);
    // The id is read before the second load, so that equality afterwards shows the texture was
    // reused. Whoever holds the old id then sees the new picture.
    const int texture = g_TextureHost.FindTexture("slot1");
    ASSERT_EQ(m_state->LoadGame("saves\\slot1.sav"), 1);
    EXPECT_EQ(RecordBytes(*m_state), second);
    EXPECT_EQ(g_TextureHost.FindTexture("slot1"), texture);
    EXPECT_EQ(TexturePixels("saves\\slot1.sav"), Bytes(second.begin(), second.begin() + 65536));
}

// The limit is 66064 bytes: 66063 is refused, and of 70000 the first 66064 are used and the rest
// ignored. A refused load must leave both the record and the textures alone, so the length has to
// be known good before anything is published.
TEST_F(QuestStateTest, LoadTakesOnlyAWholeRecord) {
    struct Case {
        const char* what;
        long size; // -1: no file
        int result;
    } cases[] = {
        {"missing", -1, 0},  {"empty", 0, 0},      {"one byte short", 66063, 0},
        {"exact", 66064, 1}, {"longer", 70000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rounds share one file name and hence one texture key, so a thumbnail from an
        // accepted round would otherwise show up in a later refused one.
        g_TextureHost.Clear();
        fs::remove("load.sav");
        // The test for a negative size comes first because -1 converted to size_t would ask for an
        // enormous buffer.
        const Bytes file = Pattern(c.size < 0 ? 0 : size_t(c.size), 7);
        if (c.size >= 0) WriteBytes("load.sav", file);
        Fill(*m_state, 8);
        const Bytes before = RecordBytes(*m_state);

        EXPECT_EQ(m_state->LoadGame("load.sav"), c.result);
        if (c.result) {
            EXPECT_EQ(RecordBytes(*m_state), Bytes(file.begin(), file.begin() + 66064));
            EXPECT_EQ(TexturePixels("load.sav"), Bytes(file.begin(), file.begin() + 65536));
        } else {
            EXPECT_EQ(RecordBytes(*m_state), before);
            EXPECT_TRUE(TexturePixels("load.sav").empty());
        }
    }
}

namespace {

// Running total across calls to HalfThenFull. It must be set to zero before the hook is installed,
// or the disk counts as full too early.
size_t g_nWritten = 0;

// Writes half the record, then the disk is full.
ssize_t HalfThenFull(int fd, const void* data, size_t size) {
    if (g_nWritten >= kQuestStateSize / 2) {
        errno = ENOSPC;
        return -1;
    }
    // The request is cut to what remains of the 33032 bytes, so the limit is met exactly however
    // the saver splits its writes. The next call then fails with ENOSPC.
    ssize_t n = ::write(fd, data, std::min(size, kQuestStateSize / 2 - g_nWritten));
    if (n > 0) g_nWritten += size_t(n);
    return n;
}

// Accepts at most 1000 bytes per call, as a pipe or a slow device may.
ssize_t Trickle(int fd, const void* data, size_t size) {
    // At 1000 bytes a call, a record of 66064 needs at least 67 calls, so the saver has to
    // continue from where the last write stopped.
    return ::write(fd, data, std::min<size_t>(size, 1000));
}

} // namespace

// A save must either replace the old file completely or leave it untouched. Half of the new record
// reaches the disk here, yet the old bytes survive under the real name and the partial file is
// gone from the folder.
TEST_F(QuestStateTest, FailedSaveLeavesThePreviousSave) {
    Fill(*m_state, 9);
    ASSERT_EQ(m_state->SaveGame("slot.sav"), 1);
    const Bytes previous = ReadBytes("slot.sav");

    LogCapture log;
    Fill(*m_state, 10);
    g_nWritten = 0;
    SetQuestWriteHook(HalfThenFull);
    EXPECT_EQ(m_state->SaveGame("slot.sav"), 0);
    // Reaching exactly half shows that the saver carried on after a short write and gave up at the
    // error.
    EXPECT_EQ(g_nWritten, kQuestStateSize / 2);
    EXPECT_EQ(ReadBytes("slot.sav"), previous);
    EXPECT_EQ(FolderEntries("."), std::vector<std::string>{"slot.sav"});
    EXPECT_TRUE(log.HasSubstring("No space left on device"));

    // Short writes are not failures.
    SetQuestWriteHook(Trickle);
    EXPECT_EQ(m_state->SaveGame("slot.sav"), 1);
    EXPECT_EQ(ReadBytes("slot.sav"), RecordBytes(*m_state));
    SetQuestWriteHook(nullptr);

    // The rename fails when a folder has the name; a missing folder is not created.
    fs::create_directory("taken.sav");
    EXPECT_EQ(m_state->SaveGame("taken.sav"), 0);
    EXPECT_TRUE(fs::is_empty("taken.sav"));
    EXPECT_EQ(m_state->SaveGame("nowhere/slot.sav"), 0);
    EXPECT_EQ(FolderEntries("."), (std::vector<std::string>{"slot.sav", "taken.sav"}));
}

TEST_F(QuestStateTest, NamesOutsideTheWorkingFolderAreRefused) {
    // The target is a valid, full-sized record. If a name slipped past the check, the load would
    // succeed and change m_state, so the test would notice.
    WriteBytes(m_dir.parent_path() / "outside.sav", RecordBytes(*m_state));
    const std::string absolute = (m_dir / "inside.sav").string();
    const char* names[] = {nullptr,
                           "",
                           "../outside.sav",
                           "..\\outside.sav",
                           "a/../../outside.sav",
                           absolute.c_str(),
                           "\\inside.sav",
                           "C:\\inside.sav",
                           "saves/",
                           "."};
    WriteBytes("inside.sav", RecordBytes(*m_state));
    // With "a" and "saves" present, "a/../../outside.sav" and "saves/" resolve on disk, so a
    // refusal cannot be put down to a missing folder.
    fs::create_directory("a");
    fs::create_directory("saves");
    const auto before = FolderEntries(m_dir.parent_path());
    Fill(*m_state, 11);
    const Bytes record = RecordBytes(*m_state);
    for (const char* name : names) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(m_state->SaveGame(name), 0);
        EXPECT_EQ(m_state->LoadGame(name), 0);
        EXPECT_EQ(RecordBytes(*m_state), record);
        m_state->GetTimeFromFile(name);
        EXPECT_STREQ(m_state->time, "empty");
        // GetTimeFromFile has just written "empty" into the time text. The 32 bytes are put back
        // so that the next round can compare the whole record again.
        std::memcpy(m_state->time, &record[65536], 32);
    }
    EXPECT_EQ(FolderEntries(m_dir.parent_path()), before);
    EXPECT_EQ(FolderEntries("."), (std::vector<std::string>{"a", "inside.sav", "saves"}));
    EXPECT_TRUE(fs::is_empty("saves"));
}

TEST_F(QuestStateTest, SymbolicLinksOutOfTheWorkingFolderAreNotFollowed) {
    // A location ships a link to a folder and a link to a file outside the game folder.
    const fs::path outside = m_dir.parent_path() / "outside";
    fs::create_directory(outside);
    WriteBytes(outside / "victim.sav", RecordBytes(*m_state));
    fs::create_directory_symlink(outside, "linked");
    fs::create_symlink(outside / "victim.sav", "alias.sav");
    // Links that stay inside are followed as before.
    fs::create_directory("saves");
    fs::create_directory_symlink(m_dir / "saves", "inner");

    Fill(*m_state, 11);
    const Bytes record = RecordBytes(*m_state);
    const auto before = FolderEntries(outside);
    const Bytes victim = ReadBytes(outside / "victim.sav");
    // The names cover a new file behind a folder link, an existing one, a link to a file, and the
    // route through case-blind matching, where the real spelling is found first.
    for (const char* name : {"linked/new.sav", "linked/victim.sav", "alias.sav", "LINKED/Victim.SAV"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_state->SaveGame(name), 0);
        EXPECT_EQ(m_state->LoadGame(name), 0);
        EXPECT_EQ(RecordBytes(*m_state), record);
        m_state->GetTimeFromFile(name);
        EXPECT_STREQ(m_state->time, "empty");
        std::memcpy(m_state->time, &record[65536], 32);
    }
    EXPECT_EQ(FolderEntries(outside), before);
    // A listing cannot show that a file was overwritten in place, so the contents are compared
    // too.
    EXPECT_EQ(ReadBytes(outside / "victim.sav"), victim);

    EXPECT_EQ(m_state->SaveGame("inner/slot.sav"), 1);
    EXPECT_TRUE(fs::exists(m_dir / "saves" / "slot.sav"));
    EXPECT_EQ(m_state->LoadGame("inner/slot.sav"), 1);
}

namespace {

std::tm g_Now;
void FixedNow(std::tm& out) {
    out = g_Now;
}

} // namespace

TEST_F(QuestStateTest, GetTimeWritesTheLocalTime) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* text;
    } cases[] = {
        {2004, 3, 7, 9, 5, 3, "07-03-2004 09:05:03"},
        {2004, 3, 7, 18, 5, 9, "07-03-2004 18:05:09"},
        {1999, 12, 31, 23, 59, 59, "31-12-1999 23:59:59"},
    };
    SetLocalTimeSource(FixedNow);
    for (const Case& c : cases) {
        g_Now = std::tm{};
        // std::tm counts years from 1900 and months from 0, so 7 March 2004 is stored as year 104,
        // month 2, day 7.
        g_Now.tm_year = c.year - 1900;
        g_Now.tm_mon = c.month - 1;
        g_Now.tm_mday = c.day;
        g_Now.tm_hour = c.hour;
        g_Now.tm_min = c.minute;
        g_Now.tm_sec = c.second;
        // The filler makes the tail check meaningful: after the 19 characters, bytes 19 to 31 must
        // have been cleared. uvposx lies directly behind the text and would change if the write
        // ran over.
        std::memset(m_state->time, 'x', sizeof(m_state->time));
        m_state->uvposx = 9.0f;
        m_state->GetTime();
        EXPECT_STREQ(m_state->time, c.text);
        for (size_t i = 19; i < sizeof(m_state->time); ++i)
            EXPECT_EQ(m_state->time[i], 0) << i;
        EXPECT_EQ(m_state->uvposx, 9.0f);
    }
}

TEST_F(QuestStateTest, GetTimeFromFileReadsOnlyTheTimeText) {
    Fill(*m_state, 12);
    std::memset(m_state->time, 0, sizeof(m_state->time));
    std::memcpy(m_state->time, "01-02-2003 04:05:06", 19);
    ASSERT_EQ(m_state->SaveGame("time.sav"), 1);
    WriteBytes("short.sav", Bytes(1000, 'A'));

    Fill(*m_state, 13);
    const Bytes before = RecordBytes(*m_state);
    m_state->GetTimeFromFile("TIME.SAV");
    EXPECT_STREQ(m_state->time, "01-02-2003 04:05:06");
    Bytes after = RecordBytes(*m_state);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 65536, after.begin()));
    // The 32 bytes from 65536 to 65567 are left out of both comparisons; they are the part that
    // GetTimeFromFile may change.
    EXPECT_TRUE(std::equal(before.begin() + 65568, before.end(), after.begin() + 65568));

    m_state->GetTimeFromFile("missing.sav");
    EXPECT_STREQ(m_state->time, "empty");
    // A file that ends before the time text opens, so the text is empty rather than "empty".
    m_state->GetTimeFromFile("short.sav");
    EXPECT_EQ(Bytes(m_state->time, m_state->time + 32), Bytes(32, 0));
}

namespace {

void FillRect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // glClear ignores geometry but obeys the scissor box, so a clear can paint one quadrant. The
    // test is switched off again so that later clears cover the full frame.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

::testing::AssertionResult PixelNear(const QUEST_STATE& state, int x, int y, int r, int g, int b) {
    // Rows count from the bottom and are 128 pixels wide, so (117, 10) starts at byte (10 * 128 +
    // 117) * 4 = 5588. The tolerance of 2 absorbs rounding when the frame is scaled.
    const uint8_t* p =
        reinterpret_cast<const uint8_t*>(state.picture) + (size_t(y) * kQuestPictureSize + x) * 4;
    if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]) << ")";
}

} // namespace

// The renderer keeps the alpha mask from its first use, so this is the program's only shot.
TEST_F(QuestStateTest, TakeShootCapturesTheFrameWithTheMaskAlpha) {
    // The mask values stay at 252 or below, while the frame is cleared with alpha 255, so alpha
    // taken from the screen cannot pass for the mask. The cycle of 253 does not divide the row
    // width, so a mask shifted by a row shows too.
    Bytes alpha(kQuestPicturePixels);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = uint8_t(i * 7 % 253);
    WriteBytes("alphasave.raw", alpha);
    // Red lower left, green lower right, blue upper left, white upper right.
    FillRect(0, 0, 32, 32, 255, 0, 0);
    FillRect(32, 0, 32, 32, 0, 255, 0);
    FillRect(0, 32, 32, 32, 0, 0, 255);
    FillRect(32, 32, 32, 32, 255, 255, 255);
    Fill(*m_state, 14);
    const Bytes before = RecordBytes(*m_state);

    LogCapture log;
    m_state->TakeShoot();
    EXPECT_FALSE(log.Has("Failed to read screen data"));
    // Bottom row first: row 10 is in the red and green half.
    EXPECT_TRUE(PixelNear(*m_state, 10, 10, 255, 0, 0));
    EXPECT_TRUE(PixelNear(*m_state, 117, 10, 0, 255, 0));
    EXPECT_TRUE(PixelNear(*m_state, 10, 117, 0, 0, 255));
    EXPECT_TRUE(PixelNear(*m_state, 117, 117, 255, 255, 255));
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(m_state->picture);
    for (size_t i = 0; i < alpha.size(); ++i)
        ASSERT_EQ(pixels[4 * i + 3], alpha[i]) << "pixel " << i;
    const Bytes after = RecordBytes(*m_state);
    EXPECT_TRUE(std::equal(before.begin() + 65536, before.end(), after.begin() + 65536));

    // Nothing to read: the log says so and the picture stays.
    glViewport(0, 0, 0, 0);
    log.Clear();
    m_state->TakeShoot();
    EXPECT_TRUE(log.Has("Failed to read screen data"));
    EXPECT_EQ(RecordBytes(*m_state), after);
    glViewport(0, 0, 64, 64);
}
