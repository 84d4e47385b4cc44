/*
 * Turns line-based text into descriptions of keyframe animations and splines, and turns those
 * descriptions into the bytes of the two file formats. Both parsers reset their description, run a
 * statement handler over the lines through a shared line reader, and then check what can only be
 * judged once the whole text is read. The writers are separate from the parsers and take any
 * filled description, replacing missing values with defaults instead of reporting them. Nothing is
 * kept between calls; the description carries all the data from one step to the next.
 */
#include "AnimationWriter.h"

#include "TextWords.h"

#include <cmath>
#include <sstream>

namespace {

// Writes exactly three floats whatever the length of v, so a short vector cannot shift the fields
// after it; missing components become 0 and extra ones are dropped.
void PutVec(ToolBytes& b, const std::vector<float>& v) {
    for (size_t i = 0; i < 3; ++i)
        PutF32(b, i < v.size() ? v[i] : 0.0f);
}

// Reads the words from index from to the end, which must be exactly count of them: "point 1 2 3"
// is four words and passes with from 1 and count 3. Infinities and NaN are refused. On failure out
// may hold the numbers before the bad one.
bool Numbers(const std::vector<std::string>& words, size_t from, size_t count, std::vector<float>& out) {
    if (words.size() != from + count) return false;
    out.clear();
    for (size_t i = from; i < words.size(); ++i) {
        float f;
        if (!ParseWholeNumber(words[i], f) || !std::isfinite(f)) return false;
        out.push_back(f);
    }
    return true;
}

std::string At(int line, const std::string& reason) {
    return "line " + std::to_string(line) + ": " + reason;
}

// Calls take(line number, words) for every line that is not blank or a comment.
template <class F> bool EachLine(const std::string& text, std::string& error, F take) {
    // Stops at the first line that take refuses and leaves error untouched when all lines pass.
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in a message is the line's place
        // in the text.
        ++n;
        const size_t hash = line.find('#');
        // A # cuts the line wherever it stands, so a name in these texts cannot contain one.
        if (hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> words = SplitWords(line);
        // Handlers may read w[0] without a check because a line without words never reaches them.
        if (words.empty()) continue;
        std::string reason;
        if (!take(words, reason)) {
            error = At(n, reason);
            return false;
        }
    }
    return true;
}

} // namespace

const char* const kJxaTextHelp =
    "Text: one statement a line, # starts a comment.\n"
    "  channels C             values per frame\n"
    "  frametime T            seconds per frame (above 0)\n"
    "  track BONE NAME TX TY TZ RX RY RZ   channel numbers (0 .. C-1, -1 none), rotations in degrees\n"
    "  frame V1 .. VC         one frame's values, in order\n";

const char* const kSplineTextHelp =
    "Text: one statement a line, # starts a comment.\n"
    "  point X Y Z            an end point (its handle is the point itself)\n"
    "  segment P0 P1 C0X C0Y C0Z C1X C1Y C1Z   a Bezier segment between two points with its two\n"
    "                         inner control points; segments chain in the order given\n"
    "  closed                 the last segment leads back to the first\n";

// Lays out the magic, the track records, the channel and frame counts, the frame time and then the
// values frame by frame. The counts of tracks and frames come from the vectors, but channels is
// taken as given and sets how many values each frame gets.
ToolBytes MakeJxaFile(const CWJxaDesc& desc) {
    ToolBytes b;
    // The terminating zero is part of the magic, which makes it nine bytes.
    const char magic[9] = {'J', 'X', 'A', '!', '_', '1', '.', '0', 0};
    b.insert(b.end(), magic, magic + 9);
    PutI32(b, int32_t(desc.tracks.size()));
    for (const CWJxaTrackDesc& t : desc.tracks) {
        for (int i = 0; i < 3; ++i)
            PutI32(b, 0);
        // Cuts a name that is too long; ParseJxaText refuses such a name, but a description filled
        // by other code may hold one.
        PutName(b, t.name.substr(0, kMaxFieldName));
        PutI32(b, t.bone);
        PutI32(b, 0);
        for (int32_t c : t.channel)
            PutI32(b, c);
    }
    PutI32(b, desc.channels);
    PutI32(b, int32_t(desc.frames.size()));
    PutF32(b, desc.frameTime);
    // Each frame is brought to exactly channels values, by adding zeros or dropping the surplus,
    // so the block's size always agrees with the counts above it. With 3 channels, a frame of {1,
    // 2} is written as 1, 2, 0.
    for (const std::vector<float>& f : desc.frames)
        for (int32_t c = 0; c < desc.channels; ++c)
            PutF32(b, size_t(c) < f.size() ? f[size_t(c)] : 0.0f);
    return b;
}

// Writes the point and segment counts, all points, all handles, the current value and then the
// segment records. Indices are written as given, without a range check.
ToolBytes MakeSplineFile(const CWSplineDesc& desc) {
    ToolBytes b;
    PutName(b, "SPLN", 4);
    PutI32(b, 1);
    PutI32(b, int32_t(desc.points.size()));
    PutI32(b, int32_t(desc.segments.size()));
    for (const auto& p : desc.points)
        PutVec(b, p);
    // The header has no count of its own for handles, so there must be one for each point; a point
    // without a handle supplies its own position.
    for (size_t i = 0; i < desc.points.size(); ++i)
        PutVec(b, i < desc.handles.size() ? desc.handles[i] : desc.points[i]);
    PutI32(b, desc.current);
    for (const CWSplineSegmentDesc& s : desc.segments) {
        PutI32(b, s.value1);
        PutVec(b, {s.c0[0], s.c0[1], s.c0[2]});
        PutVec(b, {s.c1[0], s.c1[1], s.c1[2]});
        PutI32(b, s.value2);
        PutI32(b, s.p0);
        PutI32(b, s.p1);
        PutI32(b, s.next);
        PutI32(b, s.prev);
        // Handles run parallel to points, so a point's index also finds its handle. A segment from
        // point 2 to point 5 with both h0 and h1 at -1 gets handles 2 and 5.
        PutI32(b, s.h0 < 0 ? s.p0 : s.h0);
        PutI32(b, s.h1 < 0 ? s.p1 : s.h1);
    }
    return b;
}

// On failure desc may hold the statements accepted before the bad line, so use it only when the
// result is true.
bool ParseJxaText(const std::string& text, CWJxaDesc& desc, std::string& error) {
    desc = CWJxaDesc();
    bool haveChannels = false, haveTime = false;
    const bool ok = EachLine(text, error, [&](const std::vector<std::string>& w, std::string& reason) {
        std::vector<float> v;
        if (w[0] == "channels") {
            if (haveChannels || !desc.frames.empty() || w.size() != 2 ||
                !ParseWholeNumber(w[1], desc.channels) || desc.channels < 0) {
                reason = "channels takes one count (0 or more), once, before the frames";
                return false;
            }
            haveChannels = true;
            return true;
        }
        if (w[0] == "frametime") {
            // The negated test comes after Numbers, which guarantees that v[0] exists.
            if (haveTime || !Numbers(w, 1, 1, v) || !(v[0] > 0)) {
                reason = "frametime takes one number above 0, once";
                return false;
            }
            desc.frameTime = v[0];
            haveTime = true;
            return true;
        }
        if (w[0] == "track") {
            CWJxaTrackDesc t;
            // The word count is tested first because the indices up to w[8] below depend on it.
            // "track 2 arm 0 1 2 -1 -1 -1" moves bone 2 by channels 0 to 2 and has no rotation
            // channels.
            bool good = w.size() == 9 && ParseWholeNumber(w[1], t.bone) && w[2].size() <= kMaxFieldName;
            for (int i = 0; good && i < 6; ++i)
                good = ParseWholeNumber(w[3 + size_t(i)], t.channel[i]) && t.channel[i] >= -1 &&
                       (!haveChannels || t.channel[i] < desc.channels);
            if (!good) {
                reason = "track takes a bone index, a name of at most 31 characters and six channel numbers "
                         "(-1 or below the channel count)";
                return false;
            }
            t.name = w[2];
            desc.tracks.push_back(t);
            return true;
        }
        if (w[0] == "frame") {
            // The channel count must be known to judge the length of a frame: after "channels 2",
            // a frame line has three words. With 0 channels the word frame stands alone.
            if (!haveChannels || !Numbers(w, 1, size_t(desc.channels), v)) {
                reason = "frame takes exactly as many numbers as channels says (channels first)";
                return false;
            }
            desc.frames.push_back(v);
            return true;
        }
        reason = "unknown statement " + w[0];
        return false;
    });
    if (!ok) return false;
    // A missing channels needs no test here, since no frame is accepted without it. The message
    // has no line number because the fault belongs to the text as a whole.
    if (!haveTime || desc.frames.empty()) {
        error = "the text needs a frametime and at least one frame";
        return false;
    }
    return true;
}

// Handles are left empty, so MakeSplineFile uses the points themselves. As with ParseJxaText, desc
// is complete only when the result is true.
bool ParseSplineText(const std::string& text, CWSplineDesc& desc, std::string& error) {
    desc = CWSplineDesc();
    bool closed = false;
    const bool ok = EachLine(text, error, [&](const std::vector<std::string>& w, std::string& reason) {
        std::vector<float> v;
        if (w[0] == "point") {
            if (!Numbers(w, 1, 3, v) || desc.points.size() >= 1000) {
                reason = "point takes three numbers (1000 points at most)";
                return false;
            }
            desc.points.push_back(v);
            return true;
        }
        if (w[0] == "segment") {
            CWSplineSegmentDesc s;
            const bool good = w.size() == 9 && ParseWholeNumber(w[1], s.p0) && ParseWholeNumber(w[2], s.p1);
            std::vector<std::string> rest(w.begin() + 3, w.end());
            rest.insert(rest.begin(), "");
            // The indices are checked against the points read so far, so a segment cannot refer to
            // a point that follows it.
            if (!good || !Numbers(rest, 1, 6, v) || s.p0 < 0 || s.p1 < 0 ||
                size_t(s.p0) >= desc.points.size() || size_t(s.p1) >= desc.points.size() ||
                desc.segments.size() >= 1000) {
                reason = "segment takes two indices of points given before and six numbers (1000 segments at "
                         "most)";
                return false;
            }
            // v holds the first control point in 0..2 and the second in 3..5.
            for (int i = 0; i < 3; ++i) {
                s.c0[i] = v[size_t(i)];
                s.c1[i] = v[size_t(3 + i)];
            }
            desc.segments.push_back(s);
            return true;
        }
        if (w[0] == "closed" && w.size() == 1) {
            // Only noted here, so the statement may stand on any line; the links are made when the
            // number of segments is known.
            closed = true;
            return true;
        }
        reason = "unknown statement " + w[0];
        return false;
    });
    if (!ok) return false;
    if (desc.segments.empty()) {
        error = "the text needs at least one segment";
        return false;
    }
    const int32_t n = int32_t(desc.segments.size());
    // Links follow the order of the statements alone; the end points are not compared. Three
    // segments get next 1, 2, -1 and prev -1, 0, 1; when closed, next is 1, 2, 0 and prev is 2, 0,
    // 1. A single closed segment links to itself.
    for (int32_t i = 0; i < n; ++i) {
        desc.segments[size_t(i)].next = i + 1 < n ? i + 1 : (closed ? 0 : -1);
        desc.segments[size_t(i)].prev = i > 0 ? i - 1 : (closed ? n - 1 : -1);
    }
    return true;
}
