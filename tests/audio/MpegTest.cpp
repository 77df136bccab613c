/*
 * Checks MPEG audio handling at three levels. MP3::header decodes a single 4-byte frame header
 * into version, layer, rate and frame length. The whole parser works on hand-built frame streams
 * with Xing, Info or VBRI headers and ID3v1/v2 tags. Generated encoder output is compared against
 * ffprobe. The hand-built cases also fix how the parser behaves near its 16384-byte search window.
 * ADTS AAC data, which shares the MPEG sync bits, must yield no facts at all.
 */
#include "audio/formats/MP3.h"
#include "audio/parser/AudioParser.h"
#include "tests/audio/AudioBytes.h"
#include "tests/audio/ToolFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvanta::audio {
namespace {

using namespace test;

// Always called here with the default "mp3" extension, so acceptance depends on the bytes and not
// on the name.
std::optional<core::AudioMeta> parseMpegBytes(const Bytes& bytes, std::string_view ext = "mp3") {
    MemFile file(bytes);
    return AudioParser::parse(file.fd(), ext);
}

TEST(MpegHeader, VersionsLayersAndLengths) {
    // MpegHeader fields here are the version index (0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5), the layer,
    // the bit-rate index, the sample-rate index, padding and mono. Worked lengths: for layer III,
    // 144 × 128000 / 44100 = 417.96 gives 417, or 418 with padding. For MPEG-2 layer III, 72 ×
    // 64000 / 22050 gives 208. For layer I, (12 × 128000 / 32000 + 1) × 4 = 196.
    const struct {
        MpegHeader h;
        int version, layer;
        std::uint32_t bitrate, rate, length, samples;
        std::uint8_t channels;
    } cases[] = {
        {{0, 3, 9, 0, false, false}, 0, 3, 128000, 44100, 417, 1152, 2},
        {{0, 3, 9, 0, true, false}, 0, 3, 128000, 44100, 418, 1152, 2},
        {{0, 2, 10, 1, false, true}, 0, 2, 192000, 48000, 576, 1152, 1},
        {{0, 1, 4, 2, true, false}, 0, 1, 128000, 32000, 196, 384, 2},
        {{1, 3, 8, 0, false, true}, 1, 3, 64000, 22050, 208, 576, 1},
        {{1, 2, 8, 1, false, false}, 1, 2, 64000, 24000, 384, 1152, 2},
        {{1, 1, 7, 2, false, false}, 1, 1, 112000, 16000, 336, 384, 2},
        {{2, 3, 4, 2, false, false}, 2, 3, 32000, 8000, 288, 576, 2},
        {{2, 2, 1, 0, true, false}, 2, 2, 8000, 11025, 105, 1152, 2},
        {{2, 1, 14, 1, false, false}, 2, 1, 256000, 12000, 1024, 384, 2},
    };
    for (const auto& c : cases) {
        const auto f = MP3::header(mpegHeaderBytes(c.h), 0);
        ASSERT_TRUE(f) << c.version << "/" << c.layer;
        EXPECT_EQ(f->version, c.version);
        EXPECT_EQ(f->layer, c.layer);
        EXPECT_EQ(f->bitrate, c.bitrate);
        EXPECT_EQ(f->sampleRate, c.rate);
        EXPECT_EQ(f->length, c.length) << c.version << "/" << c.layer;
        EXPECT_EQ(f->samples, c.samples);
        EXPECT_EQ(f->channels, c.channels);
        EXPECT_EQ(f->padding, c.h.padding ? 1 : 0);
    }
}

TEST(MpegHeader, InvalidFields) {
    // The default header is asserted valid first, so each failure below comes only from the one
    // byte changed by with.
    const Bytes good = mpegHeaderBytes(MpegHeader{});
    ASSERT_TRUE(MP3::header(good, 0));
    auto with = [&](int index, std::uint8_t value) {
        Bytes b = good;
        b[index] = value;
        return b;
    };
    // Besides the one-byte changes, the last three cases cover truncated input. Three bytes are
    // fewer than a header. Offset 1 leaves only 3 bytes. A maximal offset must be rejected without
    // wrapping when the header's 4 bytes are added.
    const struct {
        const char* what;
        Bytes b;
        std::uint64_t at;
    } cases[] = {
        {"first byte", with(0, 0xFE), 0},
        {"sync bits", with(1, 0xDB), 0},
        {"version 1 is reserved", with(1, 0xEB), 0},
        {"layer 0 is reserved", with(1, 0xF9), 0},
        {"free-format bit rate", with(2, 0x00), 0},
        {"bit-rate index 15", with(2, 0xF0), 0},
        {"sample-rate index 3", with(2, 0x9C), 0},
        {"3 bytes", Bytes(good.begin(), good.begin() + 3), 0},
        {"offset past the end", good, 1},
        {"huge offset", good, ~std::uint64_t{0}},
    };
    for (const auto& c : cases) EXPECT_FALSE(MP3::header(c.b, c.at)) << c.what;
}

TEST(MpegStream, HandBuiltEdgeCases) {
    // The default header yields 417-byte frames at 128 kbps, 44100 Hz and stereo, as the CBR
    // expectations below show.
    const MpegHeader cbr{};
    const MpegHeader mono2{1, 3, 8, 0, false, true};
    // A Xing header with 1000 frames and no byte count: 1000 × 1152 / 44100 s is 26122 ms, and the
    // bit rate is left unchecked.
    Bytes xing = mpegVbrFrame(cbr, "Xing", 1000, 0);
    put(xing, mpegFrames(cbr, 30));
    // An Info header with a byte count: 417000 × 8 / 26122 ms ≈ 127.7, which is expected as 128
    // kbps and not VBR.
    Bytes info = mpegVbrFrame(cbr, "Info", 1000, 417 * 1000);
    put(info, mpegFrames(cbr, 30));
    // On MPEG-2 mono the tag sits 9 bytes in, after the shorter side information. 500 × 576 /
    // 22050 s is 13061 ms.
    Bytes monoXing = mpegVbrFrame(mono2, "Xing", 500, 0);
    put(monoXing, mpegFrames(mono2, 30));
    // With VBRI, 2000 × 1152 / 44100 s is 52244 ms, and 500000 × 8 / 52244 ≈ 76.6 is expected as
    // 77 kbps.
    Bytes vbri = mpegVbrFrame(cbr, "VBRI", 2000, 500000);
    put(vbri, mpegFrames(cbr, 30));
    // A first 0xFF that starts a header whose successor has another sample rate.
    Bytes mismatch = mpegFrame(MpegHeader{0, 3, 9, 1, false, false});
    put(mismatch, mpegFrames(cbr, 20));
    // A valid header with nothing behind it inside the window is accepted as it stands.
    Bytes pastWindow(16384 - 100, 0);
    put(pastWindow, mpegHeaderBytes(cbr));
    pastWindow.resize(20000, 0);
    // Sync bits that start no valid header (ADTS AAC's layer 00, a reserved bit-rate or sample-rate
    // index), with a valid header past the window in what follows: the stream is not MPEG audio.
    const auto startsInvalid = [&](Bytes head) {
        // The valid header is placed at the same byte 16284 as in pastWindow. The only difference
        // from that accepted case is the invalid sync at the start.
        head.resize(16384 - 100, 0);
        put(head, mpegHeaderBytes(cbr));
        head.resize(20000, 0);
        return head;
    };
    const Bytes adts = startsInvalid(bytesOf({0xFF, 0xF1, 0x50, 0x80, 0x17, 0x1F, 0xFC}));
    Bytes taggedAdts = Id3Builder(4).text("TIT2", "t").build();
    put(taggedAdts, adts);
    const Bytes layer1 = mpegFrames(MpegHeader{0, 1, 4, 0, false, false}, 40);
    // The second half uses bit-rate index 11. The case expects VBR and 160 kbps.
    Bytes mixed = mpegFrames(cbr, 10);
    put(mixed, mpegFrames(MpegHeader{0, 3, 11, 0, false, false}, 10));
    // ID3v1 genre 255 means no genre, so the v2 TCON "Jazz" stays. The v1 title still fills the
    // empty v2 title.
    Bytes v1Genre255 = Id3Builder(3).text("TCON", "Jazz").build();
    put(v1Genre255, mpegFrames(cbr, 10));
    put(v1Genre255, id3v1("V1 title", "V1 artist", "V1 album", "1984", 255));
    // ID3v1 genre 8 is "Jazz" in the standard genre list, and is expected as such.
    Bytes v1Only = mpegFrames(cbr, 10);
    put(v1Only, id3v1("V1 title", "V1 artist", "V1 album", "1984", 8));
    // Once the v2 tag supplies a title, the v1 trailer's artist and year are not used at all.
    Bytes v2Wins = Id3Builder(4).text("TIT2", "V2 title").build();
    put(v2Wins, mpegFrames(cbr, 10));
    put(v2Wins, id3v1("V1 title", "V1 artist", "", "1984", 8));

    // A durationMs or bitrate of 0 means the field is not compared, though a positive duration is
    // still required.
    const struct {
        const char* what;
        Bytes bytes;
        bool ok;
        std::uint32_t durationMs, sampleRate;
        std::uint16_t bitrate;
        bool vbr;
        std::uint8_t channels;
    } cases[] = {
        {"Xing with 1000 frames", xing, true, 26122, 44100, 0, true, 2},
        {"Info is not VBR", info, true, 26122, 44100, 128, false, 2},
        {"mono MPEG-2 Xing at +9", monoXing, true, 13061, 22050, 0, true, 1},
        {"VBRI", vbri, true, 52244, 44100, 77, true, 2},
        {"CBR walk", mpegFrames(cbr, 30), true, 781, 44100, 128, false, 2},
        {"mismatched successor", mismatch, true, 0, 44100, 128, false, 2},
        {"frame past the window", pastWindow, true, 0, 44100, 128, false, 2},
        {"layer I", layer1, true, 0, 44100, 128, false, 2},
        {"differing frames are VBR", mixed, true, 0, 44100, 160, true, 2},
        {"no frames", Bytes(4096, 0), false, 0, 0, 0, false, 0},
        {"ID3 tag without frames", Id3Builder(4).text("TIT2", "t").padding(100).build(), false, 0, 0, 0, false, 0},
        {"ADTS header first", adts, false, 0, 0, 0, false, 0},
        {"ADTS header behind an ID3 tag", taggedAdts, false, 0, 0, 0, false, 0},
        {"bit-rate index 15 first", startsInvalid(bytesOf({0xFF, 0xFB, 0xF0, 0})), false, 0, 0, 0, false, 0},
        {"sample-rate index 3 first", startsInvalid(bytesOf({0xFF, 0xFB, 0x9C, 0})), false, 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        const auto m = parseMpegBytes(c.bytes);
        ASSERT_EQ(m.has_value(), c.ok) << c.what;
        if (!m) continue;
        EXPECT_EQ(m->codec, core::AudioCodec::mp3) << c.what;
        if (c.durationMs) {
            EXPECT_EQ(m->durationMs, c.durationMs) << c.what;
        }
        EXPECT_GT(m->durationMs, 0u) << c.what;
        EXPECT_EQ(m->sampleRate, c.sampleRate) << c.what;
        if (c.bitrate) {
            EXPECT_EQ(m->bitrateKbps, c.bitrate) << c.what;
        }
        EXPECT_EQ(m->vbr, c.vbr) << c.what;
        EXPECT_EQ(m->channels, c.channels) << c.what;
        // MPEG audio carries no bit depth, so bits stays 0.
        EXPECT_EQ(m->bits, 0) << c.what;
    }
    // CBR without a header: duration = audio bytes × 8 / 128000 × 1000.
    EXPECT_EQ(parseMpegBytes(mpegFrames(cbr, 30))->durationMs, static_cast<std::uint32_t>(30 * 417 * 8 / 128.0));
    EXPECT_EQ(parseMpegBytes(mismatch)->durationMs, static_cast<std::uint32_t>(20 * 417 * 8 / 128.0));

    const auto g255 = parseMpegBytes(v1Genre255);
    ASSERT_TRUE(g255);
    EXPECT_EQ(g255->genre, "Jazz");
    EXPECT_EQ(g255->title, "V1 title");  // no v2 title or artist, so the trailer's texts count
    const auto v1 = parseMpegBytes(v1Only);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->title, "V1 title");
    EXPECT_EQ(v1->artist, "V1 artist");
    EXPECT_EQ(v1->album, "V1 album");
    EXPECT_EQ(v1->year, 1984);
    EXPECT_EQ(v1->genre, "Jazz");
    // The 128-byte trailer is excluded from the audio bytes: 10 × 417 × 8 / 128 gives 260 ms.
    EXPECT_EQ(v1->durationMs, static_cast<std::uint32_t>(10 * 417 * 8 / 128.0));  // trailer not counted
    const auto v2 = parseMpegBytes(v2Wins);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->title, "V2 title");
    EXPECT_EQ(v2->artist, "");
    EXPECT_EQ(v2->year, 0);
}

TEST(MpegStream, HostileCounts) {
    // Frame and byte counts at their limits: clamped, never undefined.
    Bytes huge = mpegVbrFrame(MpegHeader{}, "Xing", 0xFFFFFFFF, 1);
    put(huge, mpegFrames(MpegHeader{}, 2));
    const auto m = parseMpegBytes(huge);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->durationMs, 4294967295u);
    EXPECT_EQ(m->bitrateKbps, 0);
    // MPEG-2.5 layer III at 8 kbps and 8000 Hz: one frame is 576 / 8000 s = 72 ms. 0xFFFFFFFF × 8
    // / 72 ms far exceeds 65535, so the bit rate is clamped to the uint16 maximum.
    Bytes tiny = mpegVbrFrame(MpegHeader{2, 3, 1, 2, false, false}, "Xing", 1, 0xFFFFFFFF);
    const auto t = parseMpegBytes(tiny);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->bitrateKbps, 65535);
}

// Files made by lame and ffmpeg from a 3-second stereo sine, checked against ffprobe.
class MpegTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The commands run in order. Every encode reads src.wav from the first command, and
        // id3v2tool.mp3 copies info.mp3, so info.mp3 must be made before it.
        files_ = makeToolFiles("mpeg", {"sox", "lame", "ffmpeg", "ffprobe", "id3v2"}, [](const FileNamer& d) {
            const std::string src = d("src.wav");
            const std::string ff = "ffmpeg -nostdin -y -v error -i " + src + " ";
            const std::string artist = "Sigur R\xC3\xB3s", title = "\xC3\x81g\xC3\xA6tis byrjun \xE2\x99\xAA";
            return std::vector<std::string>{
                "sox -D -n -r 44100 -c 2 -b 16 " + src + " synth 3 sine 440",
                "lame --quiet -t -b 128 " + src + " " + d("cbr.mp3"),
                "lame --quiet -b 128 " + src + " " + d("info.mp3"),
                "lame --quiet -V 2 " + src + " " + d("xing.mp3"),
                "lame --quiet --resample 22.05 " + src + " " + d("mpeg2.mp3"),
                "lame --quiet --resample 8 " + src + " " + d("mpeg25.mp3"),
                ff + "-c:a mp2 " + d("layer2.mp2"),
                ff + "-c:a libmp3lame -q:a 2 -write_xing 0 " + d("walk.mp3"),
                ff + "-c:a libmp3lame -b:a 128k -metadata artist='" + artist + "' -metadata title='" + title + "' " +
                    d("v24.mp3"),
                ff + "-c:a libmp3lame -b:a 128k -id3v2_version 3 -metadata artist='" + artist + "' -metadata title='" +
                    title + "' " + d("v23.mp3"),
                "cp " + d("info.mp3") + " " + d("id3v2tool.mp3") +
                    " && id3v2 -a 'Bj\xC3\xB6rk' -t 'J\xC3\xB3ga' -y 1997 " + d("id3v2tool.mp3"),
                "lame --quiet -b 128 --id3v1-only --ta 'Bj\xC3\xB6rk' --tt 'J\xC3\xB3ga' --ty 1997 " + src + " " +
                    d("v1only.mp3"),
                ff + "-ac 1 -c:a aac -b:a 64k " + d("mono.aac"),
                ff + "-c:a aac -b:a 72k " + d("stereo.aac"),
                ff + "-c:a aac -f adts -write_id3v2 1 -metadata title=Tagged " + d("tagged.aac"),
            };
        });
    }

    static inline ToolFileSet files_;
};

TEST_F(MpegTools, StreamFactsMatchFfprobe) {
    AUDIO_REQUIRE_TOOL_FILES(files_);
    const struct {
        const char* file;
        bool vbr;
        // The expected kbps is compared with a tolerance of 1.
        int cbrKbps;            // 0: not a constant bit rate
        bool exactFromPackets;  // compare with packets × samples / rate, not ffprobe's estimate
    } cases[] = {
        {"cbr.mp3", false, 128, false}, {"info.mp3", false, 128, false}, {"xing.mp3", true, 0, false},
        {"mpeg2.mp3", false, 0, false}, {"mpeg25.mp3", false, 0, false}, {"layer2.mp2", false, 0, false},
        {"walk.mp3", true, 0, true},
    };
    for (const auto& c : cases) {
        const auto path = files_ / c.file;
        const auto p = probe(path);
        ASSERT_TRUE(p) << c.file;
        // extension() includes the leading dot, which substr(1) removes before the parser sees it.
        const auto m = AudioParser::parse(path.string(), path.extension().string().substr(1));
        ASSERT_TRUE(m) << c.file;
        EXPECT_EQ(m->sampleRate, p->sampleRate) << c.file;
        EXPECT_EQ(m->channels, p->channels) << c.file;
        EXPECT_EQ(m->vbr, c.vbr) << c.file;
        EXPECT_EQ(m->codec, core::AudioCodec::mp3) << c.file;
        double want = p->seconds * 1000;
        double tolerance = 0.01;
        if (c.exactFromPackets) {
            // walk.mp3 is written without a Xing header. Its expected duration is packets × 1152 /
            // rate, checked to 2% instead of 1%.
            want = static_cast<double>(p->packets) * 1152 / p->sampleRate * 1000;
            tolerance = 0.02;
        }
        EXPECT_NEAR(m->durationMs, want, want * tolerance) << c.file;
        if (c.cbrKbps) {
            EXPECT_NEAR(m->bitrateKbps, c.cbrKbps, 1) << c.file;
        }
    }
    // The resampled files must report the MPEG-2 and MPEG-2.5 rates, not the 44100 Hz source.
    EXPECT_EQ(AudioParser::parse((files_ / "mpeg2.mp3").string(), "mp3")->sampleRate, 22050u);
    EXPECT_EQ(AudioParser::parse((files_ / "mpeg25.mp3").string(), "mp3")->sampleRate, 8000u);
}

TEST_F(MpegTools, AdtsAacGivesNoFacts) {
    // ADTS frames start with the sync bits of MPEG audio: whatever the name, no MPEG facts come of them.
    AUDIO_REQUIRE_TOOL_FILES(files_);
    for (const char* file : {"mono.aac", "stereo.aac", "tagged.aac"}) {
        const auto path = (files_ / file).string();
        ASSERT_TRUE(probe(files_ / file)) << file << " is audio to ffprobe";
        // Each ADTS file is tried under its own extension, under "mp3" and under none.
        for (const char* ext : {"aac", "mp3", ""}) {
            const auto m = AudioParser::parse(path, ext);
            // The message dereferences m, but gtest builds it only when the expectation fails,
            // which is exactly when m holds a value.
            EXPECT_FALSE(m) << file << " as \"" << ext << "\": " << m->sampleRate << " Hz, " << m->durationMs << " ms";
        }
    }
}

TEST_F(MpegTools, TagsMatchWhatWasWritten) {
    AUDIO_REQUIRE_TOOL_FILES(files_);
    const struct {
        const char* file;
        std::string artist, title;
        // A year of 0 means no year was written, as with the two encoder-tagged files.
        std::uint16_t year;
    } cases[] = {
        {"v24.mp3", "Sigur R\xC3\xB3s", "\xC3\x81g\xC3\xA6tis byrjun \xE2\x99\xAA", 0},
        {"v23.mp3", "Sigur R\xC3\xB3s", "\xC3\x81g\xC3\xA6tis byrjun \xE2\x99\xAA", 0},
        {"id3v2tool.mp3", "Bj\xC3\xB6rk", "J\xC3\xB3ga", 1997},
        {"v1only.mp3", "Bj\xC3\xB6rk", "J\xC3\xB3ga", 1997},
    };
    for (const auto& c : cases) {
        const auto m = AudioParser::parse((files_ / c.file).string(), "mp3");
        ASSERT_TRUE(m) << c.file;
        EXPECT_EQ(m->artist, c.artist) << c.file;
        EXPECT_EQ(m->title, c.title) << c.file;
        EXPECT_EQ(m->year, c.year) << c.file;
    }
}

}  // namespace
}  // namespace quorvanta::audio
