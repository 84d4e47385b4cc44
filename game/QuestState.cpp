/*
 * Keeps the one game record and moves it between script memory, save files and the texture host.
 * The record is made on first use and then changed only in place, so its address stays the same
 * when a game is restarted or loaded. SaveGame writes the raw bytes through a temporary file, and
 * LoadGame reads them into a separate buffer before it touches the record. Saving stores picture
 * and time as they stand, so TakeShoot and GetTime must run before SaveGame if the file is to show
 * the present moment.
 */
#include "QuestState.h"

#include "Camera.h"
#include "Clock.h"
#include "DiskPath.h"
#include "Log.h"
#include "SavePath.h"
#include "ScriptMemory.h"
#include "TextureHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

// The record is the file format, so the host layout must be the little-endian one scripts see.
static_assert(std::endian::native == std::endian::little);
// Standard layout makes the offsetof checks below well defined, and trivial copying is what allows
// the record to be written to a file and restored with memcpy as plain bytes.
static_assert(std::is_standard_layout_v<QUEST_STATE> && std::is_trivially_copyable_v<QUEST_STATE>);
// The last field starts at 66060 and takes 4 bytes, which gives 66064 and leaves no padding at the
// end.
static_assert(sizeof(QUEST_STATE) == kQuestStateSize);
static_assert(offsetof(QUEST_STATE, picture) == 0);
// The picture is 128 * 128 pixels of 4 bytes, so the time text starts at 65536 and its 32 bytes
// end at 65568, where uvposx follows.
static_assert(offsetof(QUEST_STATE, time) == 65536);
static_assert(offsetof(QUEST_STATE, uvposx) == 65568);
static_assert(offsetof(QUEST_STATE, uvposy) == 65572);
static_assert(offsetof(QUEST_STATE, typepr) == 65576);
static_assert(offsetof(QUEST_STATE, activelocation) == 65580);
static_assert(offsetof(QUEST_STATE, lastlocation) == 65584);
static_assert(offsetof(QUEST_STATE, hero_position) == 65588);
static_assert(offsetof(QUEST_STATE, hero_rotation) == 65600);
// The flags begin here and run in 4-byte steps to the end of the record. NewGame clears from this
// offset on, so a field placed ahead of item_mobile would survive a new game, besides shifting
// every later offset in existing save files.
static_assert(offsetof(QUEST_STATE, item_mobile) == 65612);
static_assert(offsetof(QUEST_STATE, item_pass_tamsin) == 65616);
static_assert(offsetof(QUEST_STATE, item_paddle) == 65620);
static_assert(offsetof(QUEST_STATE, item_sitting) == 65624);
static_assert(offsetof(QUEST_STATE, quest_find_boat) == 65628);
static_assert(offsetof(QUEST_STATE, quest_find_paddle) == 65632);
static_assert(offsetof(QUEST_STATE, quest_find_sitting) == 65636);
static_assert(offsetof(QUEST_STATE, state_examine_cabine) == 65640);
static_assert(offsetof(QUEST_STATE, item_pass_castor) == 65644);
static_assert(offsetof(QUEST_STATE, item_pass_full) == 65648);
static_assert(offsetof(QUEST_STATE, item_bluebook) == 65652);
static_assert(offsetof(QUEST_STATE, item_herring) == 65656);
static_assert(offsetof(QUEST_STATE, item_pravda_paper) == 65660);
static_assert(offsetof(QUEST_STATE, item_rope) == 65664);
static_assert(offsetof(QUEST_STATE, item_socks) == 65668);
static_assert(offsetof(QUEST_STATE, item_money) == 65672);
static_assert(offsetof(QUEST_STATE, item_pencil) == 65676);
static_assert(offsetof(QUEST_STATE, item_matches) == 65680);
static_assert(offsetof(QUEST_STATE, item_knife) == 65684);
static_assert(offsetof(QUEST_STATE, item_pole) == 65688);
static_assert(offsetof(QUEST_STATE, quest_find_castor) == 65692);
static_assert(offsetof(QUEST_STATE, quest_remove_spy) == 65696);
static_assert(offsetof(QUEST_STATE, quest_find_bluebook) == 65700);
static_assert(offsetof(QUEST_STATE, quest_fire) == 65704);
static_assert(offsetof(QUEST_STATE, quest_go_swamp) == 65708);
static_assert(offsetof(QUEST_STATE, first_visited_tent) == 65712);
static_assert(offsetof(QUEST_STATE, item_right_paddle) == 65716);
static_assert(offsetof(QUEST_STATE, item_tickets) == 65720);
static_assert(offsetof(QUEST_STATE, item_key) == 65724);
static_assert(offsetof(QUEST_STATE, item_cap) == 65728);
static_assert(offsetof(QUEST_STATE, item_pasteboard_nose) == 65732);
static_assert(offsetof(QUEST_STATE, item_big_shawl) == 65736);
static_assert(offsetof(QUEST_STATE, item_dress) == 65740);
static_assert(offsetof(QUEST_STATE, item_screw) == 65744);
static_assert(offsetof(QUEST_STATE, item_paper) == 65748);
static_assert(offsetof(QUEST_STATE, item_password_paper) == 65752);
static_assert(offsetof(QUEST_STATE, quest_mask_castor) == 65756);
static_assert(offsetof(QUEST_STATE, quest_open_boxes) == 65760);
static_assert(offsetof(QUEST_STATE, quest_go_train) == 65764);
static_assert(offsetof(QUEST_STATE, item_milk) == 65768);
static_assert(offsetof(QUEST_STATE, item_dummy) == 65772);
static_assert(offsetof(QUEST_STATE, item_patty) == 65776);
static_assert(offsetof(QUEST_STATE, item_two_patties) == 65780);
static_assert(offsetof(QUEST_STATE, item_spring) == 65784);
static_assert(offsetof(QUEST_STATE, item_password_paper2) == 65788);
static_assert(offsetof(QUEST_STATE, quest_feed_castor) == 65792);
static_assert(offsetof(QUEST_STATE, look_dorrow) == 65796);
static_assert(offsetof(QUEST_STATE, item_pouch) == 65800);
static_assert(offsetof(QUEST_STATE, item_shelf) == 65804);
static_assert(offsetof(QUEST_STATE, quest_secret_meeting) == 65808);
static_assert(offsetof(QUEST_STATE, item_start_lever) == 65812);
static_assert(offsetof(QUEST_STATE, quest_start_wagon) == 65816);
static_assert(offsetof(QUEST_STATE, item_woodpile) == 65820);
static_assert(offsetof(QUEST_STATE, quest_smolny) == 65824);
static_assert(offsetof(QUEST_STATE, item_teapot) == 65828);
static_assert(offsetof(QUEST_STATE, item_telegraph_book) == 65832);
static_assert(offsetof(QUEST_STATE, item_lipstick) == 65836);
static_assert(offsetof(QUEST_STATE, item_mirror) == 65840);
static_assert(offsetof(QUEST_STATE, item_carafe) == 65844);
static_assert(offsetof(QUEST_STATE, item_spy_album) == 65848);
static_assert(offsetof(QUEST_STATE, item_mandate) == 65852);
static_assert(offsetof(QUEST_STATE, item_nuts) == 65856);
static_assert(offsetof(QUEST_STATE, item_revolver) == 65860);
static_assert(offsetof(QUEST_STATE, item_decree_on_peace) == 65864);
static_assert(offsetof(QUEST_STATE, item_pincers) == 65868);
static_assert(offsetof(QUEST_STATE, quest_go_bridge) == 65872);
static_assert(offsetof(QUEST_STATE, look_bridge) == 65876);
static_assert(offsetof(QUEST_STATE, item_bayonet) == 65880);
static_assert(offsetof(QUEST_STATE, item_clyster) == 65884);
static_assert(offsetof(QUEST_STATE, item_clyster_with_paint) == 65888);
static_assert(offsetof(QUEST_STATE, item_spanish_fly) == 65892);
static_assert(offsetof(QUEST_STATE, item_alcohol_bottle) == 65896);
static_assert(offsetof(QUEST_STATE, item_drowse_bottle) == 65900);
static_assert(offsetof(QUEST_STATE, item_bridge_lever) == 65904);
static_assert(offsetof(QUEST_STATE, item_prison_alphabet) == 65908);
static_assert(offsetof(QUEST_STATE, item_bread) == 65912);
static_assert(offsetof(QUEST_STATE, item_file) == 65916);
static_assert(offsetof(QUEST_STATE, quest_go_prison) == 65920);
static_assert(offsetof(QUEST_STATE, item_shawl) == 65924);
static_assert(offsetof(QUEST_STATE, item_ring_buoy) == 65928);
static_assert(offsetof(QUEST_STATE, item_deep_rope) == 65932);
static_assert(offsetof(QUEST_STATE, item_plumb) == 65936);
static_assert(offsetof(QUEST_STATE, item_buoy) == 65940);
static_assert(offsetof(QUEST_STATE, item_morse_alphabet) == 65944);
static_assert(offsetof(QUEST_STATE, item_shell) == 65948);
static_assert(offsetof(QUEST_STATE, item_blank_shell) == 65952);
static_assert(offsetof(QUEST_STATE, item_powder) == 65956);
static_assert(offsetof(QUEST_STATE, item_sailor_cap) == 65960);
static_assert(offsetof(QUEST_STATE, item_binoculars) == 65964);
static_assert(offsetof(QUEST_STATE, quest_aurora) == 65968);
static_assert(offsetof(QUEST_STATE, quest_prison_safe_shifr_1) == 65972);
static_assert(offsetof(QUEST_STATE, quest_prison_safe_shifr_2) == 65976);
static_assert(offsetof(QUEST_STATE, quest_prison_shelfes) == 65980);
static_assert(offsetof(QUEST_STATE, item_gun) == 65984);
static_assert(offsetof(QUEST_STATE, item_magnifier) == 65988);
static_assert(offsetof(QUEST_STATE, item_two_head_eagle) == 65992);
static_assert(offsetof(QUEST_STATE, item_dust) == 65996);
static_assert(offsetof(QUEST_STATE, item_red_flag) == 66000);
static_assert(offsetof(QUEST_STATE, item_broken_grenade) == 66004);
static_assert(offsetof(QUEST_STATE, item_secret_note) == 66008);
static_assert(offsetof(QUEST_STATE, item_heavy_wisp) == 66012);
static_assert(offsetof(QUEST_STATE, item_shawl_with_a_fringe) == 66016);
static_assert(offsetof(QUEST_STATE, red_shirt) == 66020);
static_assert(offsetof(QUEST_STATE, quest_go_palace) == 66024);
static_assert(offsetof(QUEST_STATE, item_old_shell) == 66028);
static_assert(offsetof(QUEST_STATE, item_work_shell) == 66032);
static_assert(offsetof(QUEST_STATE, item_bunch_of_keys) == 66036);
static_assert(offsetof(QUEST_STATE, item_bucket) == 66040);
static_assert(offsetof(QUEST_STATE, item_bucket_shit) == 66044);
static_assert(offsetof(QUEST_STATE, quest_fortress) == 66048);
static_assert(offsetof(QUEST_STATE, item_decree_text) == 66052);
static_assert(offsetof(QUEST_STATE, item_full_teapot) == 66056);
static_assert(offsetof(QUEST_STATE, item_lamp) == 66060);

namespace {

// GetTimeFromFile seeks to this offset to read the text without loading the 65536 bytes of picture
// before it.
constexpr size_t kTimeOffset = offsetof(QUEST_STATE, time);

// Null means the system's write; the setting holds for every later save until it is changed again.
QuestWriteFn g_pWriteHook = nullptr;

// Whole buffer or false; a short write is retried from where it stopped.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    // If 66064 bytes are asked for and the first call takes 4096, the next one starts 4096 bytes
    // further on with 61968 left. A size of zero succeeds without any write.
    while (size > 0) {
        ssize_t n = g_pWriteHook ? g_pWriteHook(fd, data, size) : ::write(fd, data, size);
        // An interrupted call has transferred nothing, so the same range is tried again with data
        // and size unchanged.
        if (n < 0 && errno == EINTR) continue;
        // SaveGame takes errno as its error value and reads 0 as success. Without a cause set
        // here, a stale errno of 0 would let it rename an incomplete file over the old save.
        if (n == 0) errno = EIO; // nothing written and no cause given
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Takes a block of script memory and builds the record in it. Both a zero address and a null
// pointer for the block lead to the static fallback, so the caller gets a usable record either
// way.
QUEST_STATE* CreateQuestState() {
    uint32_t address = scspaceAlloc(uint32_t(sizeof(QUEST_STATE)));
    void* where = address ? scspacePtr(address, uint32_t(sizeof(QUEST_STATE))) : nullptr;
    if (!where) {
        // Scripts cannot bind it then, but the host still has a record to work on.
        WriteLog("Quest state kept outside script memory: the address space is full");
        // Static storage keeps the fallback alive after this function returns, as queststate()
        // holds on to the pointer.
        static QUEST_STATE s_fallback;
        where = &s_fallback;
    }
    // The braces zero picture, time and the plain numbers ahead of the flags, which NewGame leaves
    // alone; NewGame then sets the flags that do not start at zero.
    QUEST_STATE* state = new (where) QUEST_STATE{};
    state->NewGame();
    return state;
}

} // namespace

// The local static runs CreateQuestState once, on the first call, and later calls return the same
// record. References to it therefore stay valid across NewGame and LoadGame.
QUEST_STATE& queststate() {
    static QUEST_STATE* const s_pState = CreateQuestState();
    return *s_pState;
}

// Goes through queststate(), so asking for the address first also creates the record.
uint32_t queststateAddress() {
    return scspaceAddressOf(&queststate());
}

void SetQuestWriteHook(QuestWriteFn hook) {
    g_pWriteHook = hook;
}

// Clears one byte range instead of naming each flag: from 65612 to 66064, which is 452 bytes or
// 113 flags. A flag added at the end of the record is cleared without a change here.
void QUEST_STATE::NewGame() {
    constexpr size_t first = offsetof(QUEST_STATE, item_mobile);
    std::memset(reinterpret_cast<uint8_t*>(this) + first, 0, sizeof(QUEST_STATE) - first);
    // The starting values must come after the memset, which would otherwise wipe them.
    item_mobile = 10;
    quest_find_boat = 100;
    quest_prison_safe_shifr_1 = 8969;
    quest_prison_safe_shifr_2 = 7997;
}

// Each step runs only if the ones before it succeeded, except close, which always runs once the
// file is open. The order is write, fsync, close, rename.
int QUEST_STATE::SaveGame(const char* name) {
    std::string target = ResolveSaveTarget(name);
    if (target.empty()) {
        WriteLogF("Game not saved: refused file name '%s'", name ? name : "");
        return 0;
    }
    // A new file in the same folder, renamed over the old one once all of it is on the disk: a
    // failure at any point leaves the previous save as it was.
    std::string temporary = target + ".tmp" + std::to_string(getpid());
    // The process id in the name keeps two running copies of the game from writing the same
    // temporary file, and O_TRUNC empties one left behind by an earlier process with the same id.
    // Sharing the target's folder lets rename replace the target in one step.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        WriteLogF("Game not saved: cannot create %s (%s)", temporary.c_str(), std::strerror(errno));
        return 0;
    }
    // The first failure's cause is what the log shows.
    int error = 0;
    // fsync is reached only after a complete write, and errno is copied at once because the close
    // below may change it.
    if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(this), sizeof(QUEST_STATE)) || ::fsync(fd) != 0)
        error = errno;
    // Closing can report a write error too, so it counts as a failure, but it does not replace an
    // earlier cause.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        WriteLogF("Game not saved: cannot write %s (%s)", target.c_str(), std::strerror(error));
        ::unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

int QUEST_STATE::LoadGame(const char* name) {
    // A refused name is logged, while a file that is merely absent returns 0 below without a
    // message.
    if (!IsContainedName(name)) {
        WriteLogF("Game not loaded: refused file name '%s'", name ? name : "");
        return 0;
    }
    const std::string source = ResolveSaveSource(name);
    FILE* file = source.empty() ? nullptr : std::fopen(source.c_str(), "rb");
    if (!file) return 0;
    // The file is read here first so that a short read cannot leave the record half replaced. If
    // the allocation fails, got stays 0 and the size check below rejects the load.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[sizeof(QUEST_STATE)]);
    size_t got = buffer ? std::fread(buffer.get(), 1, sizeof(QUEST_STATE), file) : 0;
    std::fclose(file);
    // Only a whole record replaces the game in progress.
    if (got != sizeof(QUEST_STATE)) {
        WriteLogF("Game not loaded: %s holds %zu of %zu bytes", name, got, sizeof(QUEST_STATE));
        return 0;
    }
    // Copying into the existing record keeps the address that scripts are bound to. It must come
    // before the texture is made, as that reads picture from this record.
    std::memcpy(static_cast<void*>(this), buffer.get(), sizeof(QUEST_STATE));
    // Scripts show the thumbnail by using the save file's name as a texture name.
    g_TextureHost.CreateTextureFromPixels(name, 0, kQuestPictureSize, kQuestPictureSize, 32,
                                          reinterpret_cast<const uint8_t*>(picture));
    return 1;
}

// The text lands in the live record's own time field, so a later SaveGame stores it unless GetTime
// is called in between.
void QUEST_STATE::GetTimeFromFile(const char* name) {
    std::memset(time, 0, sizeof(time));
    const std::string source = ResolveSaveSource(name);
    FILE* file = source.empty() ? nullptr : std::fopen(source.c_str(), "rb");
    if (!file) {
        // Six bytes are the five letters and their terminating NUL.
        std::memcpy(time, "empty", 6);
        return;
    }
    // Seeking beyond the end of a short file still succeeds and the read then yields nothing, so a
    // file of 60000 bytes gives a blank text, not "empty". One of 65546 bytes gives its last 10
    // characters.
    if (std::fseek(file, long(kTimeOffset), SEEK_SET) == 0) {
        size_t got = std::fread(time, 1, sizeof(time), file);
        (void)got; // a short file leaves the rest of the text zero
    }
    std::fclose(file);
}

void QUEST_STATE::GetTime() {
    std::memset(time, 0, sizeof(time));
    std::tm now{};
    GetLocalTimeNow(now);
    // Room for any field values a replaced clock may give; a real date is 19 characters.
    char text[80];
    // tm_mon counts from 0 and tm_year from 1900, so 2 is printed as 03 and 100 as 2000. The
    // precision is a minimum number of digits, so the year keeps all four.
    std::snprintf(text, sizeof(text), "%.2d-%.2d-%.2d %.2d:%.2d:%.2d", now.tm_mday, now.tm_mon + 1,
                  now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
    // At most 31 characters are copied, so the last byte stays zero from the memset and the text
    // is always terminated.
    std::memcpy(time, text, std::min(std::strlen(text), sizeof(time) - 1));
}

void QUEST_STATE::TakeShoot() {
    uint8_t* pixels = reinterpret_cast<uint8_t*>(picture);
    CAMERA& renderer = camera();
    // The 128 x 128 pixels of 4 bytes fill picture exactly. When the read fails, the alpha step is
    // skipped.
    if (!renderer.ReadScreen(kQuestPictureSize, kQuestPictureSize, pixels)) {
        WriteLog("Failed to read screen data");
        return;
    }
    // Works on the pixels just read, so it has to follow ReadScreen.
    renderer.ApplyShotAlpha(pixels);
}
