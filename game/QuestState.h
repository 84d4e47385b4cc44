#pragma once
// The quest state: the whole progress of a game in one record that scripts read and write in place
// and that a save game stores byte for byte.
#include "Vector.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr int kQuestPictureSize = 128;
constexpr int kQuestPicturePixels = kQuestPictureSize * kQuestPictureSize;
constexpr int32_t QUEST_NOT_GET = 0;
constexpr int32_t QUEST_GET = 1;
constexpr int32_t QUEST_DONE = 128;

// Scripts see this exact layout (66064 bytes, little-endian, no padding), and a save file is the
// same bytes. The flags after hero_rotation mean whatever the scripts make them mean.
struct QUEST_STATE {
    int32_t picture[kQuestPicturePixels]; // thumbnail, RGBA bytes per pixel, bottom row first
    char time[32];                        // "dd-mm-yyyy hh:mm:ss", NUL-terminated
    float uvposx;
    float uvposy;
    int32_t typepr; // item held on the cursor, 0 = none
    int32_t activelocation;
    int32_t lastlocation;
    vec3_t hero_position;
    vec3_t hero_rotation;
    int32_t item_mobile;
    int32_t item_pass_tamsin;
    int32_t item_paddle;
    int32_t item_sitting;
    int32_t quest_find_boat;
    int32_t quest_find_paddle;
    int32_t quest_find_sitting;
    int32_t state_examine_cabine;
    int32_t item_pass_castor;
    int32_t item_pass_full;
    int32_t item_bluebook;
    int32_t item_herring;
    int32_t item_pravda_paper;
    int32_t item_rope;
    int32_t item_socks;
    int32_t item_money;
    int32_t item_pencil;
    int32_t item_matches;
    int32_t item_knife;
    int32_t item_pole;
    int32_t quest_find_castor;
    int32_t quest_remove_spy;
    int32_t quest_find_bluebook;
    int32_t quest_fire;
    int32_t quest_go_swamp;
    int32_t first_visited_tent;
    int32_t item_right_paddle;
    int32_t item_tickets;
    int32_t item_key;
    int32_t item_cap;
    int32_t item_pasteboard_nose;
    int32_t item_big_shawl;
    int32_t item_dress;
    int32_t item_screw;
    int32_t item_paper;
    int32_t item_password_paper;
    int32_t quest_mask_castor;
    int32_t quest_open_boxes;
    int32_t quest_go_train;
    int32_t item_milk;
    int32_t item_dummy;
    int32_t item_patty;
    int32_t item_two_patties;
    int32_t item_spring;
    int32_t item_password_paper2;
    int32_t quest_feed_castor;
    int32_t look_dorrow;
    int32_t item_pouch;
    int32_t item_shelf;
    int32_t quest_secret_meeting;
    int32_t item_start_lever;
    int32_t quest_start_wagon;
    int32_t item_woodpile;
    int32_t quest_smolny;
    int32_t item_teapot;
    int32_t item_telegraph_book;
    int32_t item_lipstick;
    int32_t item_mirror;
    int32_t item_carafe;
    int32_t item_spy_album;
    int32_t item_mandate;
    int32_t item_nuts;
    int32_t item_revolver;
    int32_t item_decree_on_peace;
    int32_t item_pincers;
    int32_t quest_go_bridge;
    int32_t look_bridge;
    int32_t item_bayonet;
    int32_t item_clyster;
    int32_t item_clyster_with_paint;
    int32_t item_spanish_fly;
    int32_t item_alcohol_bottle;
    int32_t item_drowse_bottle;
    int32_t item_bridge_lever;
    int32_t item_prison_alphabet;
    int32_t item_bread;
    int32_t item_file;
    int32_t quest_go_prison;
    int32_t item_shawl;
    int32_t item_ring_buoy;
    int32_t item_deep_rope;
    int32_t item_plumb;
    int32_t item_buoy;
    int32_t item_morse_alphabet;
    int32_t item_shell;
    int32_t item_blank_shell;
    int32_t item_powder;
    int32_t item_sailor_cap;
    int32_t item_binoculars;
    int32_t quest_aurora;
    int32_t quest_prison_safe_shifr_1;
    int32_t quest_prison_safe_shifr_2;
    int32_t quest_prison_shelfes;
    int32_t item_gun;
    int32_t item_magnifier;
    int32_t item_two_head_eagle;
    int32_t item_dust;
    int32_t item_red_flag;
    int32_t item_broken_grenade;
    int32_t item_secret_note;
    int32_t item_heavy_wisp;
    int32_t item_shawl_with_a_fringe;
    int32_t red_shirt;
    int32_t quest_go_palace;
    int32_t item_old_shell;
    int32_t item_work_shell;
    int32_t item_bunch_of_keys;
    int32_t item_bucket;
    int32_t item_bucket_shit;
    int32_t quest_fortress;
    int32_t item_decree_text;
    int32_t item_full_teapot;
    int32_t item_lamp;

    // Script methods. A file name is a path relative to the working folder that stays inside it;
    // absolute names and ".." are refused like a file that cannot be opened.

    // 1 when the whole record reached the disk under the name; 0 otherwise, and then an earlier
    // save of that name is left as it was.
    int SaveGame(const char* name);
    // 1 when the file holds a whole record (a longer file gives its first 66064 bytes): the
    // record is replaced and its picture becomes the texture of the file's name. 0 otherwise,
    // with the record unchanged.
    int LoadGame(const char* name);
    // The flags of a fresh game; everything before the flags keeps its value.
    void NewGame();
    // time = the time text of a save file, "empty" when it cannot be opened.
    void GetTimeFromFile(const char* name);
    // time = the local date and time now.
    void GetTime();
    // picture = the current frame scaled to 128 x 128, its alpha from the save-picture mask.
    void TakeShoot();
};

constexpr size_t kQuestStateSize = 66064;

// The one record, in the script address space: made zeroed on first use, then NewGame.
QUEST_STATE& queststate();
// Its script address (what the script variable queststate binds to); 0 only when the address
// space could not hold it and the record lives outside it.
uint32_t queststateAddress();

// Test seam for SaveGame's writes: same contract as write(2); null restores write(2).
using QuestWriteFn = ssize_t (*)(int fd, const void* data, size_t size);
void SetQuestWriteHook(QuestWriteFn hook);
