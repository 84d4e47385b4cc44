#pragma once
// The game's own host functions for scripts: dialogs, comment windows, tooltips at the cursor,
// notifications of the fixed scene objects, and the player's settings. They act on the scene the
// engine built (scene()).
#include "Vector.h"

#include <cstdint>

class CWSettingsFile;
class GAME_OBJECT;

// The player character "brannoc", driven through its first controller when that is a walking
// character (anything else is logged and left alone); obj is the object it tells when the command
// is done. LookBrannoc turns it to face pos; GoBrannoc sends it to pos (facing rot at the end)
// by way of the named target object (null when the name is null or unknown).
void LookBrannoc(GAME_OBJECT* obj, vec3_t& pos);
void GoBrannoc(GAME_OBJECT* obj, const char* target, vec3_t& pos, vec3_t& rot, int32_t b1, int32_t b2);
// Turns the character named pers to face bone 0 of the object named obj (its position relative to
// its parent); msg is told when done.
void LookPersToObj(GAME_OBJECT* msg, const char* pers, const char* obj);

// A one-bone full-screen interface object running the script (named after it) at depth -90 in the
// interface list. A script that does not load leaves no object: without its script nothing would
// ever take the catcher of every click away again.
void Dialog(const char* scriptname);

// EM_NOTIFY with lparam n to "sound_back" (Sound) or to "brannoc" (VoiceBrannoc, which then shows
// comment n when n is above 0). A missing object leaves the target to the lookup by the (empty)
// target name.
void Sound(int32_t n);
void VoiceBrannoc(int32_t n);

// Deletes the open comment windows ("close_comment", at the next delivery); for n >= 1 opens a new
// one in the interface list: the frame from "items.tga" and the string table's "comment_<n>".
void Comment(int32_t n);

// Takes the tooltip off "cursor" (at once) and, for n >= 1, hangs a new one on it with the string
// table's "tip_<n>". The cursor object itself is never deleted.
void ToolTip(int32_t n);

// Each voice channel plays one recording at a time: the channel's stream is deleted (stopping it)
// and a new one opened on the file, played once. A file that does not open leaves the channel
// silent, its unopened stream kept until the next call. A null name reads as "".
void Voice1(const char* file);
void Voice2(const char* file);
// The channel's current stream (0 voice 1, 1 voice 2); null when it has none.
class STREAM;
STREAM* VoiceStream(int channel);

// The master volume as the settings see it, in percent 0..100.
class IMasterVolumeSetting {
  public:
    virtual ~IMasterVolumeSetting() = default;
    virtual bool IsAvailable() const = 0;
    virtual int32_t GetPercent() const = 0;
    virtual void SetPercent(int32_t percent) = 0;
};

// The game's values of the settings: "mastervolume" to the master volume, "musicvolume" and
// "enableshadows" into their script cells. A value that is missing, or of another type, leaves its
// setting as it is. volume may be null (no master volume).
void ReadGameSettings(const CWSettingsFile& file, IMasterVolumeSetting* volume);
// Sets "enableshadows", "mastervolume" (only while the master volume is available) and
// "musicvolume" on file, in that order; the caller saves it.
void WriteGameSettings(CWSettingsFile& file, const IMasterVolumeSetting* volume);

// The script functions over the settings file at its default place.
void GetSettings();
void SaveSettings();
