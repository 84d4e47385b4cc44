// Runs the game without a display: offscreen video, dummy audio, a clock that advances a fixed
// step per frame and scripted input, so a run repeats byte for byte. The sound is mixed by the
// same clock: every frame pulls its frame time of samples (the dummy device would pace itself by
// the wall clock), so a stream ends, and notifies, on the same frame in every run.
#include "Clock.h"
#include "EndSignals.h"
#include "GameEngine.h"
#include "GameWindow.h"
#include "HeadlessInput.h"
#include "Log.h"
#include "PngWriter.h"
#include "Shell.h"
#include "Sound.h"
#include "SoundWriter.h"
#include "ToolUsage.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

constexpr uint32_t kClockStart = 0x00A00000u;
// Written only by beforeFrame, so all clock reads within one frame give the same value; reads
// before frame 0 get the start value.
uint32_t g_nNow = kClockStart;

uint32_t HeadlessClock() {
    return g_nNow;
}

// The weekday and the day of the year are set by hand to agree with the date, as no mktime call
// derives them: in a leap year 31 + 29 + 31 + 30 + 31 + 14 = 166, counted from 0.
void HeadlessLocalTime(std::tm& out) {
    out = std::tm{};
    out.tm_year = 2004 - 1900;
    out.tm_mon = 5;
    out.tm_mday = 15;
    out.tm_hour = 12;
    out.tm_wday = 2;
    out.tm_yday = 166;
}

const char kUsage[] = "wendloch-headless --data DIR --frames N [--input FILE] [--screenshot OUT.png] "
                      "[--frame-ms MS] [--audio-out OUT.wav] [--settings FILE] [--log] [--trace]";

const char kHelp[] =
    "Runs the game without a display or sound card on the location in DIR (its start.XML), for\n"
    "tests and for authors: the same frames and files every run.\n"
    "  --data DIR          the location's folder: the working folder and the first resource folder\n"
    "  --frames N          frames to run (N >= 1); the clock advances a fixed step per frame\n"
    "  --input FILE        scripted input, one event a line (FRAME is the frame it arrives in):\n"
    "                        FRAME mousemove X Y   (window pixel, origin top-left)\n"
    "                        FRAME lbutton down|up, FRAME rbutton down|up\n"
    "                        FRAME key DIK_NAME down|up\n"
    "  --screenshot OUT    the last frame's picture as a PNG\n"
    "  --frame-ms MS       the clock's step per frame (default 20)\n"
    "  --audio-out OUT     the sound of the run as a 16-bit stereo WAV, mixed by the frame clock\n"
    "  --settings FILE     the settings file the run reads and writes (default: a temporary file\n"
    "                      of its own, removed at the end; never the player's settings)\n"
    "  --log               the engine's log texts on stderr (scene loading, scripts, errors)\n"
    "  --trace             every message the scene delivers on stderr, with its frame\n";

int Usage(const std::string& problem) {
    return UsageError("wendloch-headless", problem, kUsage);
}

// The whole string has to be a number: *end catches a tail as in "20x", and !*s an empty string,
// which strtol turns into 0 and a min of 0 would let through. out is written only on success.
bool ParseCount(const char* s, int& out, int min) {
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (!*s || *end || v < min || v > INT_MAX) return false;
    out = int(v);
    return true;
}

// main changes into the data folder later, where a relative path would point elsewhere. Started in
// /work, "out.png" becomes "/work/out.png". An empty path stays empty, since it means that the
// option was not given.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return path;
    return path == "." ? std::string(buf) : std::string(buf) + "/" + path;
}

// Points the settings file at FILE, or at a temporary file of the run's own that goes with it.
class CWRunSettings {
  public:
    // The path travels in an environment variable, which main sets this way before it constructs
    // the engine. For a path given by the caller m_strFolder stays empty, and the destructor then
    // deletes nothing.
    explicit CWRunSettings(const std::string& path) {
        if (!path.empty()) {
            m_bOk = setenv("WENDLOCH_SETTINGS", path.c_str(), 1) == 0;
            return;
        }
        const char* tmp = getenv("TMPDIR");
        // A relative TMPDIR is passed over, because the working folder changes before the
        // destructor deletes by this path.
        std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/wendloch-settings-XXXXXX";
        // mkdtemp creates the folder and replaces the X characters in place, so the string holds
        // the real name only afterwards. On failure m_bOk stays false and there is no folder to
        // remove.
        if (!mkdtemp(folder.data())) return;
        m_strFolder = folder;
        m_bOk = setenv("WENDLOCH_SETTINGS", (m_strFolder + "/settings").c_str(), 1) == 0;
    }
    // The file goes first, since rmdir removes only an empty folder. If no settings were written,
    // unlink fails without effect.
    ~CWRunSettings() {
        if (m_strFolder.empty()) return;
        unlink((m_strFolder + "/settings").c_str());
        rmdir(m_strFolder.c_str());
    }
    // A copy would delete the folder while the other object still needs it.
    CWRunSettings(const CWRunSettings&) = delete;
    CWRunSettings& operator=(const CWRunSettings&) = delete;
    bool Ok() const { return m_bOk; }

  private:
    std::string m_strFolder;
    bool m_bOk = false;
};

} // namespace

// Bad arguments, an unreadable script and a missing folder end the run before the engine exists.
// After that the exit code is the game's own if it is not 0, else 1 when an output file could not
// be written.
int main(int argc, char** argv) {
    std::string data, input, screenshot, audioOut, settings;
    int frames = -1, frameMs = 20;
    bool bLog = false, bTrace = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that stands last without its value matches no branch below and ends in the
        // final one, hence the wording of that message.
        bool hasValue = i + 1 < argc;
        if (IsHelpArgument(argv[i]))
            return PrintHelp(kUsage, kHelp);
        else if (a == "--data" && hasValue)
            data = argv[++i];
        else if (a == "--frames" && hasValue) {
            if (!ParseCount(argv[++i], frames, 1)) return Usage("--frames needs a number of 1 or more");
        } else if (a == "--input" && hasValue)
            input = argv[++i];
        else if (a == "--screenshot" && hasValue)
            screenshot = argv[++i];
        else if (a == "--audio-out" && hasValue)
            audioOut = argv[++i];
        else if (a == "--settings" && hasValue)
            settings = argv[++i];
        else if (a == "--frame-ms" && hasValue) {
            if (!ParseCount(argv[++i], frameMs, 0)) return Usage("--frame-ms needs a number of 0 or more");
        } else if (a == "--log")
            bLog = true;
        else if (a == "--trace")
            bTrace = true;
        else
            return Usage(
                (a.rfind("--", 0) == 0 ? "unknown option or missing value: " : "unexpected argument: ") + a);
    }
    if (data.empty()) return Usage("--data is missing");
    if (frames < 1) return Usage("--frames is missing");

    // The script is read before the change of folder, so its path counts from the caller's folder.
    std::vector<CWHeadlessEvent> events;
    if (!input.empty()) {
        std::ifstream f(input, std::ios::binary);
        if (!f) {
            fprintf(stderr, "wendloch-headless: cannot read %s\n", input.c_str());
            return 2;
        }
        std::stringstream text;
        text << f.rdbuf();
        std::string error;
        if (!ParseHeadlessInput(text.str(), events, error)) {
            fprintf(stderr, "wendloch-headless: %s\n", error.c_str());
            return 2;
        }
    }
    screenshot = Absolute(screenshot);
    audioOut = Absolute(audioOut);
    // Declared before the engine and so destroyed after it: a temporary settings file lasts until
    // the engine is gone.
    CWRunSettings runSettings(Absolute(settings));
    if (!runSettings.Ok()) {
        fprintf(stderr, "wendloch-headless: no place for a settings file\n");
        return 2;
    }
    if (chdir(data.c_str()) != 0) {
        fprintf(stderr, "wendloch-headless: cannot enter %s\n", data.c_str());
        return 2;
    }

    InstallEndSignals();
    CWGameEngine engine(true);
    if (bLog) SetLogSink([](const char* text) { fprintf(stderr, "%s\n", text); });
    // The frame now running, for the trace lines.
    static int s_nFrame = 0;
    // s_nFrame is static, so this lambda can read it without a capture.
    if (bTrace)
        engine.m_Scene.SetMessageTrace(
            [](const char* text) { fprintf(stderr, "frame %d: %s\n", s_nFrame, text); });
    SetClockSource(HeadlessClock);
    SetLocalTimeSource(HeadlessLocalTime);

    // The frame callbacks hold these locals by reference, so they have to live until GameMain
    // returns.
    CWHeadlessInput replay(std::move(events));
    std::vector<uint8_t> pixels;
    bool bShot = false;
    CWStartOptions options;
    options.bHeadless = true;
    // After chdir this is the data folder.
    options.strDevFolder = Absolute(".");
    options.beforeFrame = [&](int frame) {
        s_nFrame = frame;
        // The clock is set before the frame's input is queued. Frame 3 at 20 ms runs at the start
        // value + 60; unsigned arithmetic wraps instead of overflowing.
        g_nNow = kClockStart + uint32_t(frame) * uint32_t(frameMs);
        replay.QueueFrame(frame);
    };
    // The frame's share of samples: frame k ends at k + 1 frame times.
    std::vector<int16_t> mixed;
    options.afterFrame = [&](int frame) {
        const int rate = engine.m_Sound.Mixer().GetRate();
        // Both ends are counted from the start of the run, so rounding errors do not add up. At
        // 44100 Hz and 1 ms a frame, frames 0 to 8 get 44 samples each and frame 9 gets 441 - 396
        // = 45. The 64-bit product keeps long runs from overflowing.
        const auto end = [&](int k) { return int64_t(k) * frameMs * rate / 1000; };
        const size_t at = mixed.size();
        const int64_t n = end(frame + 1) - end(frame);
        mixed.resize(at + size_t(n) * 2);
        // Mixed even without --audio-out, because this is what moves the sound forward. Each
        // sample is a left and right pair, hence the doubled size above.
        engine.m_Sound.Mixer().Mix(mixed.data() + at, int(n));
        // The last of N frames has the number N - 1. Its picture is read before the quit message
        // is posted.
        if (frame + 1 < frames) return;
        CWGameWindow* window = engine.m_Shell.pWindow.get();
        if (!screenshot.empty() && window) bShot = window->ReadPixelsRGB(pixels);
        if (window) window->PostQuitMessage();
    };
    int rc = GameMain(options, engine);
    const int rate = engine.m_Sound.Mixer().GetRate();
    if (rc != 0) return rc;
    if (!audioOut.empty()) {
        ToolWavFormat format;
        format.nRate = uint32_t(rate);
        std::string error;
        if (!WriteWholeFile(audioOut, MakeWav(format, PcmBytes16(mixed)), error)) {
            fprintf(stderr, "wendloch-headless: %s\n", error.c_str());
            return 1;
        }
    }
    if (!screenshot.empty()) {
        // bShot is still false if the run ended before its last frame, had no window or could not
        // read the pixels.
        if (!bShot ||
            !WritePngRGB(screenshot, engine.m_Shell.nScreenWidth, engine.m_Shell.nScreenHeight, pixels)) {
            fprintf(stderr, "wendloch-headless: no picture written to %s\n", screenshot.c_str());
            return 1;
        }
    }
    return 0;
}
