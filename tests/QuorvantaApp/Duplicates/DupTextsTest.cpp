// The duplicate window's texts as pure functions: a member's audio line, the stage boxes (with and
// without the fingerprint program), the progress rows and the group labels.
#include "QuorvantaApp/Duplicates/DupTexts.h"

#include "tests/support/LanguageScope.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

using audio::DupStage;
using core::AudioCodec;
using core::AudioMeta;
using quorvanta::test::LanguageScope;

// Builds an AudioMeta in which only codec, depth, bit rate and duration vary; sample rate,
// channels and the VBR flag are fixed, so no case can hinge on them. The casts narrow bits to 8
// and kbps to 16 bits, and every value the tests pass fits.
AudioMeta meta(AudioCodec codec, int bits, int kbps, std::uint32_t ms) {
    AudioMeta m;
    m.codec = codec;
    m.bits = static_cast<std::uint8_t>(bits);
    m.bitrateKbps = static_cast<std::uint16_t>(kbps);
    m.durationMs = ms;
    m.sampleRate = 44100;
    m.channels = 2;
    m.vbr = true;
    return m;
}

// Durations are cut to whole seconds, not rounded. For example, 185'000 ms is 185 s, shown as
// 3:05. 4'503'000 ms is 4503 s, shown as 75:03 with no hour part. 999 ms still prints 0:00, while
// exactly 0 ms drops the duration part altogether.
TEST(MemberFormat, DescribesCodecDepthOrRateAndDuration) {
    const struct {
        std::optional<AudioMeta> meta;
        std::string expected;
    } cases[] = {
        {meta(AudioCodec::flac, 24, 0, 185'000), "FLAC 24 bit · 3:05"},
        {meta(AudioCodec::mp3, 0, 320, 4'503'000), "MP3 320 kbit/s · 75:03"},  // minutes not wrapped
        {meta(AudioCodec::alac, 0, 900, 61'999), "ALAC · 1:01"},               // lossless: no rate, no depth 0
        {meta(AudioCodec::aac, 16, 0, 9'000), "AAC · 0:09"},                   // lossy: no depth, no rate 0
        {meta(AudioCodec::mp3, 0, 128, 0), "MP3 128 kbit/s"},                  // no duration
        {meta(AudioCodec::pcm, 16, 1411, 999), "PCM 16 bit · 0:00"},
        {meta(AudioCodec::unknown, 24, 320, 185'000), ""},
        {std::nullopt, ""},
    };
    // Streaming the expected text names the failing case, since the cases have no other label.
    for (const auto& c : cases) EXPECT_EQ(dupes::format(c.meta), c.expected) << c.expected;
}

// A StageBox compares as title, checked, enabled. The third argument acts as whether the
// fingerprint program is present, and the fourth as whether a run is going.
TEST(DuplicatesViewTexts, StageBoxesFollowTheRulesOfEachStage) {
    LanguageScope english;
    const std::set<DupStage> enabled{DupStage::sameSong};
    for (const DupStage stage : {DupStage::size, DupStage::quickHash, DupStage::fullHash}) {
        // Always on and never changeable, whatever the set, the program or the run say.
        EXPECT_EQ(dupes::stageBox(stage, {}, false, false), (dupes::StageBox{audio::title(stage), true, false}));
        EXPECT_EQ(dupes::stageBox(stage, enabled, true, true), (dupes::StageBox{audio::title(stage), true, false}));
    }
    // The same-song box is ticked only when the set holds its stage. A run (true as the fourth
    // argument) takes away both its tick and its enabled state, even though the set still holds
    // that stage.
    EXPECT_EQ(dupes::stageBox(DupStage::sameSong, enabled, true, false),
              (dupes::StageBox{"Same song, different format", true, true}));
    EXPECT_EQ(dupes::stageBox(DupStage::sameSong, {}, true, true),
              (dupes::StageBox{"Same song, different format", false, false}));
    // With the program present and the stage in the set, the fingerprint box is ticked and
    // switchable. Without the program, its title gains the "not installed" suffix and it shows
    // neither.
    EXPECT_EQ(dupes::stageBox(DupStage::fingerprint, {DupStage::fingerprint}, true, false),
              (dupes::StageBox{"Acoustic fingerprint (fpcalc)", true, true}));
    EXPECT_EQ(dupes::stageBox(DupStage::fingerprint, {}, false, false),
              (dupes::StageBox{"Acoustic fingerprint (fpcalc) — fpcalc not installed", false, false}));

    // The three fixed stages lead in a fixed order whatever the set holds. An optional stage in
    // the set is appended after them.
    EXPECT_EQ(dupes::progressStages({}),
              (std::vector<DupStage>{DupStage::size, DupStage::quickHash, DupStage::fullHash}));
    EXPECT_EQ(dupes::progressStages({DupStage::fingerprint}),
              (std::vector<DupStage>{DupStage::size, DupStage::quickHash, DupStage::fullHash, DupStage::fingerprint}));
}

// A ProgressRow is the bar fraction plus the status text. Done and total get thousands separators,
// but the group count does not (1700, not 1,700).
TEST(DuplicatesViewTexts, ProgressRowsGroupDoneAndTotalButNotGroups) {
    LanguageScope english;
    using S = DupModel::StageState;
    const struct {
        std::optional<S> record;
        dupes::ProgressRow expected;
    } cases[] = {
        {std::nullopt, {0.0, "waiting"}},
        {S{1204, 3500, 1700, false}, {1204.0 / 3500.0, "1,204 / 3,500 · groups: 1700"}},
        {S{0, 0, 0, false}, {0.0, "0 / 0 · groups: 0"}},
        {S{0, 0, 0, true}, {1.0, "0 / 0 · groups: 0"}},
        {S{70, 70, 35, true}, {1.0, "70 / 70 · groups: 35"}},
    };
    for (const auto& c : cases) EXPECT_EQ(dupes::progressRow(c.record), c.expected) << c.expected.status;
    // 1'500'000 bytes shows as 1.5 MB, so sizes use steps of 1,000 bytes. The group count 1234
    // gets no separator here either.
    EXPECT_EQ(dupes::summary(1234, 5678, 1'500'000), "Groups: 1234 · surplus files: 5678 · surplus size: 1.5 MB");
    EXPECT_EQ(dupes::volumeLabel("Music", true), "Music (scanning …)");
    EXPECT_EQ(dupes::volumeLabel("Music", false), "Music");
}

// The part for names outside the searched folders counts links minus one minus the other names
// found. For example, 4 links with one other name leaves 2 outside ("2 of 4"). Two links with one
// other name leaves 0, so that part is omitted.
TEST(DuplicatesViewTexts, NamesLineSaysWhatElseNamesTheFile) {
    LanguageScope english;
    struct Case {
        const char* what;
        std::uint64_t links;
        std::vector<std::string> others;
        std::string text;
    };
    const Case cases[] = {
        {"one name", 1, {}, ""},
        {"a second name", 2, {"/m/a/x-hard.mp3"}, "Also named: a/x-hard.mp3"},
        {"two more names", 3, {"/m/a/x2.mp3", "/m/b/x3.mp3"}, "Also named: a/x2.mp3, b/x3.mp3"},
        {"a name outside only", 2, {}, "Names outside the searched folders: 1 of 2"},
        {"names inside and outside",
         4,
         {"/m/a/x2.mp3"},
         "Also named: a/x2.mp3 · Names outside the searched folders: 2 of 4"},
    };
    // Drops the first three characters, so "/m/a/x2.mp3" is shown as "a/x2.mp3". This mimics how a
    // volume presents its paths.
    const auto shown = [](const std::string& name) { return name.substr(3); };  // as a volume shows it
    for (const Case& c : cases) {
        audio::DupMember member{0, 1, "/m/x.mp3", 5000, 0, std::nullopt};
        member.links = c.links;
        member.otherNames = c.others;
        EXPECT_EQ(dupes::namesText(member, shown), c.text) << c.what;
    }
    // With an empty shown function, paths appear in full. With 3 links and one other name, one
    // name lies outside ("1 von 3").
    LanguageScope german("de");
    audio::DupMember member{0, 1, "/m/x.mp3", 5000, 0, std::nullopt};
    member.links = 3;
    member.otherNames = {"/m/y.mp3"};
    EXPECT_EQ(dupes::namesText(member, {}),
              "Weitere Namen: /m/y.mp3 · Namen außerhalb der durchsuchten Ordner: 1 von 3");
}

// With keep = 1, the keeper is the second member. The surplus is the other two sizes: 3'000'000 +
// 500'000 = 3.5 MB.
TEST(DuplicatesViewTexts, GroupLabelNamesKeeperKindAndSurplus) {
    LanguageScope english;
    audio::DupGroup group;
    group.kind = audio::DupKind::sameSong;
    group.members = {{0, 1, "/m/a/song.flac", 3'000'000, 0, std::nullopt},
                     {0, 2, "/m/b/song.mp3", 1'000'000, 0, std::nullopt},
                     {1, 3, "/n/song (1).mp3", 500'000, 0, std::nullopt}};
    group.keep = 1;
    EXPECT_EQ(dupes::keeperName(group), "song.mp3");
    EXPECT_EQ(dupes::groupSymbol(group), "music.note.list");
    EXPECT_EQ(dupes::countText(group), "3 files · 3.5 MB surplus");
    const struct {
        audio::DupKind kind;
        std::optional<bool> confirmed;
        std::string text;
    } kinds[] = {
        {audio::DupKind::sameSong, std::nullopt, "same song"},
        {audio::DupKind::sameSong, false, "same song"},
        {audio::DupKind::sameSong, true, "same song · confirmed"},
        {audio::DupKind::identical, std::nullopt, "identical"},
    };
    // The last case leaves the group as identical, which the symbol check after the loop depends
    // on. A confirmed flag of false reads the same as an absent one.
    for (const auto& k : kinds) {
        group.kind = k.kind;
        group.confirmed = k.confirmed;
        EXPECT_EQ(dupes::kindText(group), k.text);
    }
    EXPECT_EQ(dupes::groupSymbol(group), "doc.on.doc");
}

}  // namespace
}  // namespace quorvanta::app
