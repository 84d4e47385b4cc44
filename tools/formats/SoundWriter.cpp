/*
 * Builds sound data in memory: a WAV container around finished sample bytes, an Ogg Vorbis stream
 * from float samples, and float samples from a small tune language. PcmBytes16 makes the bytes
 * that MakeWav wraps for 16-bit sound, and SynthesizeTune's samples suit EncodeOggVorbis with one
 * channel and the rate it returns. The calls share no changing state, so they can come in any
 * order.
 */
#include "SoundWriter.h"

#include "TextWords.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vorbis/vorbisenc.h>

namespace {

void PutTag(ToolBytes& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

void Append(ToolBytes& out, const unsigned char* p, long n) {
    out.insert(out.end(), p, p + n);
}

} // namespace

ToolBytes MakeWav(const ToolWavFormat& f, const ToolBytes& data) {
    ToolBytes b;
    PutTag(b, "RIFF");
    // The RIFF size covers everything after this field: "WAVE", the fmt chunk, the data header,
    // the data and its pad byte. Five data bytes give 36 + 5 + 1 = 42.
    PutI32(b, int32_t(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutI32(b, 16);
    PutU16(b, f.nFormatTag);
    PutU16(b, f.nChannels);
    PutI32(b, int32_t(f.nRate));
    // Bytes per frame over all channels: 16-bit stereo gives 2 * 2 = 4, and at 44100 Hz a byte
    // rate of 176400.
    const uint16_t align = uint16_t(f.nChannels * (f.nBits / 8));
    PutI32(b, int32_t(f.nRate * align));
    PutU16(b, align);
    PutU16(b, f.nBits);
    PutTag(b, "data");
    PutI32(b, int32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets. The pad byte counts in the RIFF size but not in the data
    // chunk's own size.
    if (data.size() & 1) b.push_back(0);
    return b;
}

ToolBytes PcmBytes16(const std::vector<int16_t>& samples) {
    ToolBytes b;
    b.reserve(samples.size() * 2);
    for (int16_t s : samples)
        PutU16(b, uint16_t(s));
    return b;
}

bool EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality, ToolBytes& out,
                     std::string& error) {
    out.clear();
    if (channels < 1 || channels > 2 || rate < 1) {
        error = "unsupported channel count or rate";
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        // The info struct has to be cleared even after a refused setup.
        vorbis_info_clear(&vi);
        error = "the encoder refuses the format";
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x57454E44); // a fixed serial number: the same input gives the same bytes

    ogg_packet header, comments, codebooks;
    // A Vorbis stream must begin with these three packets in this order.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing, rather than waiting for full pages, ends the header pages here so that the audio
    // starts on a fresh page, as the format demands.
    while (ogg_stream_flush(&os, &page) != 0) {
        Append(out, page.header, page.header_len);
        Append(out, page.body, page.body_len);
    }

    // Counts whole frames, so a trailing sample that does not fill one is left out.
    const size_t frames = samples.size() / size_t(channels);
    const size_t kChunk = 1024;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // 2500 frames go in as 1024, 1024 and 452; the next pass gets n = 0, which ends the input.
        const size_t n = std::min(kChunk, frames - done);
        if (n == 0) {
            // Zero samples tell the encoder that the stream ends, so that it releases what it
            // still holds and marks the last packet.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // The encoder wants one array per channel, so the interleaved samples are pulled apart
            // here.
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        // The encoder gives out a block only when it has enough samples, so a pass may yield none
        // or several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    Append(out, page.header, page.header_len);
                    Append(out, page.body, page.body_len);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // Also makes sure that the loop ends if no page carried the end mark.
        if (n == 0 && !eos) {
            // Everything is out once the last packet was paged.
            while (ogg_stream_flush(&os, &page) != 0) {
                Append(out, page.header, page.header_len);
                Append(out, page.body, page.body_len);
            }
            eos = true;
        }
    }
    // Block and DSP state go before the info they were set up from.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

namespace {

// Semitones from A4 of a note name such as C4, F#3 or Bb5; false when it does not read.
bool NoteOffset(const std::string& name, int& semitones) {
    static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int step = kSteps[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++step;
        ++i;
    } else if (name[i] == 'b') {
        --step;
        ++i;
    }
    // Exactly one octave digit must remain; for "C#" the length test fails before name[i] is read.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '8') return false;
    const int octave = name[i] - '0';
    // C counts as 0 within its octave and A as 9. C4 gives 0 + 0 - 9 = -9, and Bb5 gives 12 + 10 -
    // 9 = 13.
    semitones = (octave - 4) * 12 + step - 9;
    return true;
}

bool ReadBeats(const std::string& word, double& beats) {
    double v = 0;
    // Written as !(v > 0) so that a NaN, which from_chars can read, is refused too.
    if (!ParseWholeNumber(word, v) || !(v > 0) || v > 64) return false;
    beats = v;
    return true;
}

} // namespace

const char* const kTuneTextHelp =
    "A tune, one command a line ('#' starts a comment):\n"
    "  rate HZ           sample rate, before the first note (default 22050)\n"
    "  tempo BPM         beats per minute (default 120)\n"
    "  volume V          0..1 (default 0.5)\n"
    "  note NAME BEATS   a sine tone, NAME as C4, F#3 or Bb5 (A4 is 440 Hz), faded in and out\n"
    "  rest BEATS        silence\n";

bool SynthesizeTune(const std::string& text, std::vector<float>& samples, int& rate, std::string& error) {
    samples.clear();
    rate = 22050;
    double tempo = 120, volume = 0.5;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    const double kPi = 3.14159265358979323846;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<std::string> w = SplitWords(line);
        if (w.empty() || w[0][0] == '#') continue;
        double v = 0, beats = 0;
        int semitones = 0;
        bool ok = true;
        // A value out of range fails the condition and ends in the final else as a bad line. The
        // rate is fixed once samples exist, because their lengths and pitches were computed with
        // it.
        if (w[0] == "rate" && w.size() == 2 && ParseWholeNumber(w[1], v) && v >= 8000 && v <= 96000 &&
            samples.empty()) {
            rate = int(v);
        } else if (w[0] == "tempo" && w.size() == 2 && ParseWholeNumber(w[1], v) && v >= 10 && v <= 1000) {
            tempo = v;
        } else if (w[0] == "volume" && w.size() == 2 && ParseWholeNumber(w[1], v) && v >= 0 && v <= 1) {
            volume = v;
        } else if (w[0] == "rest" && w.size() == 2 && ReadBeats(w[1], beats)) {
            // Two beats at tempo 120 and 22050 Hz last one second, 22050 samples; fractions of a
            // sample are cut off.
            samples.resize(samples.size() + size_t(beats * 60.0 / tempo * rate), 0.0f);
        } else if (w[0] == "note" && w.size() == 3 && NoteOffset(w[1], semitones) && ReadBeats(w[2], beats)) {
            const double freq = 440.0 * std::pow(2.0, semitones / 12.0);
            const size_t n = size_t(beats * 60.0 / tempo * rate);
            // At most 10 ms, and no more than a quarter of the note, so the two ramps cannot meet.
            // Below 4 samples fade is 0 and neither division is reached.
            const size_t fade = std::min(n / 4, size_t(rate / 100));
            for (size_t i = 0; i < n; ++i) {
                double env = 1.0;
                if (i < fade) env = double(i) / double(fade);
                if (n - i <= fade) env = double(n - i) / double(fade);
                // The phase starts at zero for each note; the ramps keep the joins between notes
                // from clicking.
                samples.push_back(float(volume * env * std::sin(2.0 * kPi * freq * double(i) / rate)));
            }
        } else {
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": " + line;
            return false;
        }
    }
    // Reached with settings only, or with notes too short to give one sample.
    if (samples.empty()) {
        error = "the tune has no length";
        return false;
    }
    return true;
}
