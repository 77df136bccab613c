/*
 * Checks AudioTable in memory, mostly by predicting the column snapshot and the pool size byte for
 * byte and then reading rows back through the public lookups. Upserted batches are sorted,
 * collapsed to one row per entry and either appended or merged into ascending entry columns, and
 * each batch that stores rows raises the version once. Each text is stored once in the pool with
 * its folded copy. Every text except titles is shared by offset, also across fields, and that
 * sharing survives serialization and remapping. fill turns a condition into bits of an entry mask.
 * Snapshots are immutable column sets that later upserts replace rather than change, which lets
 * readers on other threads see a consistent table while one thread writes.
 */
#include "QuorvantaCore/audio_table/AudioTable.h"

#include "QuorvantaCore/text/Fold.h"
#include "tests/QuorvantaCore/audio_table/AudioTableFixtures.h"
#include "tests/support/AudioCondBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::core {
namespace {

using quorvanta::test::audioCond;
using quorvanta::test::row;
using quorvanta::test::selected;
using quorvanta::test::song;
using Field = AudioCond::Field;

// Bytes a text takes in the pool: text, NUL, fold, NUL.
std::size_t stored(const std::string& text) { return text.size() + 1 + text::fold(text).size() + 1; }

TEST(AudioTable, AppendAndMergePathsEachRaiseVersionByOne) {
    AudioTable table;
    EXPECT_EQ(table.version(), 0u);
    table.upsert({});
    EXPECT_EQ(table.version(), 0u) << "an empty batch changes nothing";

    table.upsert({row(9, song("a", "x")), row(4, song("b", "y"))});  // append, out of order
    EXPECT_EQ(table.version(), 1u);
    // The rows are sorted on the way in, so the entry column is ascending whatever the batch
    // order.
    EXPECT_EQ(table.snapshot()->entry, (std::vector<std::uint32_t>{4, 9}));

    // Both new entries exceed the last stored one (9), so they take the append path even though
    // they arrive unsorted.
    table.upsert({row(12, song("c", "z")), row(10, song("d", "w"))});  // append after 9
    EXPECT_EQ(table.version(), 2u);

    table.upsert({row(7, song("e", "v")), row(20, song("f", "u"))});  // starts below 12: merge
    EXPECT_EQ(table.version(), 3u);
    // The merge interleaves 7 and 20 with the stored entries and keeps the column strictly
    // ascending.
    EXPECT_EQ(table.snapshot()->entry, (std::vector<std::uint32_t>{4, 7, 9, 10, 12, 20}));
    EXPECT_EQ(table.count(), 6u);
    // Each row's metadata must move with its entry, including row 12, which the merge shifted.
    EXPECT_EQ(table.meta(7)->artist, "e");
    EXPECT_EQ(table.meta(20)->artist, "f");
    EXPECT_EQ(table.meta(12)->artist, "c");

    // -1 and 2^32 lie outside the 32-bit entry range. A batch made only of such rows stores
    // nothing, so the version stays at 3 and neither row wraps onto entry 0 or 4294967295.
    table.upsert({row(-1, song("g", "t")), row(0x100000000LL, song("h", "s"))});
    EXPECT_EQ(table.version(), 3u) << "rows outside 0..4294967295 are dropped, never truncated";
    EXPECT_FALSE(table.meta(0).has_value());
    // The largest 32-bit entry itself is accepted.
    table.upsert({row(0xFFFFFFFFLL, song("i", "r"))});
    EXPECT_EQ(table.meta(0xFFFFFFFFLL)->artist, "i");
}

TEST(AudioTable, ReplacingRowKeepsOldTextsAndSharesOnlyRepeatableTexts) {
    AudioTable table;
    // Two rows with the same artist and title and different analyzed mtimes.
    table.upsert({row(1, song("Artist", "Same title"), 111), row(2, song("Artist", "Same title"), 222)});
    // One NUL, the artist once, the title twice.
    EXPECT_EQ(table.snapshot()->pool.size(), 1 + stored("Artist") + 2 * stored("Same title"));
    {
        const auto cols = table.snapshot();
        // Equal artist offsets show the artist is shared, while the repeated title gets a separate
        // copy per row.
        EXPECT_EQ(cols->artist[0], cols->artist[1]);
        EXPECT_NE(cols->title[0], cols->title[1]);
    }

    const std::size_t before = table.snapshot()->pool.size();
    AudioMeta replaced = song("Other", "New", 1280, AudioCodec::flac);
    replaced.album = "Artist";  // an album equal to a stored artist shares its copy
    // Row 1 now points at new texts. The bytes of its old artist and title are not reclaimed.
    table.upsert({row(1, replaced, 333)});
    EXPECT_EQ(table.meta(1), replaced);
    EXPECT_EQ(table.analyzedMTime(1), 333u);
    // Only the replaced row's mtime changes.
    EXPECT_EQ(table.analyzedMTime(2), 222u);
    EXPECT_EQ(table.snapshot()->pool.size(), before + stored("Other") + stored("New"))
        << "the pool only grows; old texts stay";
    // Row index 0 (entry 1) has an album whose offset is row index 1's artist offset (entry 2), so
    // sharing crosses fields.
    EXPECT_EQ(table.snapshot()->album[0], table.snapshot()->artist[1]);
}

TEST(AudioTable, RemappedKeepsTheRowsOfKeptEntriesInAPoolOfTheirTextsOnly) {
    AudioTable table;
    AudioMeta shared = song("Artist", "One");
    shared.album = "Album";
    AudioMeta other = song("Artist", "Two");
    other.genre = "Genre";
    // Rows 2 and 7 share an artist. Rows 5 and 9 carry texts that no row kept below uses.
    table.upsert({row(2, shared, 20), row(5, song("Gone", "Three"), 50), row(7, other, 70), row(9, song("Late", "x"))});
    table.upsert({row(2, song("Replaced", "Old"), 21)});  // leaves its old texts in the pool
    // After the replacement and the restore, the pool also holds Replaced and Old, which no row
    // uses any more.
    table.upsert({row(2, shared, 22)});

    // Entries 0..7 copied: 2 -> 1, 5 left out, 7 -> 4; entry 9 was not there at the copy.
    const std::uint32_t none = AudioTable::kNoEntry;
    // Indexed by old entry. remap[2] = 1 and remap[7] = 4 keep those rows, remap[5] drops row 5,
    // and row 9 has no slot at all. The slots of entries without rows (0, 3, 4) change nothing.
    const std::vector<std::uint32_t> remap = {0, none, 1, 2, 3, none, none, 4};
    const std::unique_ptr<AudioTable> moved = table.remapped(remap);
    // The remapped table starts its own version count at 0.
    EXPECT_EQ(moved->version(), 0u);
    EXPECT_EQ(moved->snapshot()->entry, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(moved->meta(1), shared);
    EXPECT_EQ(moved->meta(4), other);
    EXPECT_EQ(moved->analyzedMTime(1), 22u);
    EXPECT_EQ(moved->analyzedMTime(4), 70u);
    // The pool is rebuilt from the kept rows alone: one NUL plus five texts, the shared artist
    // once. None of Gone, Three, Late, x, Replaced or Old remain.
    EXPECT_EQ(moved->snapshot()->pool.size(),
              1 + stored("Artist") + stored("One") + stored("Album") + stored("Two") + stored("Genre"))
        << "only the texts of the rows kept, each once";
    EXPECT_EQ(moved->snapshot()->artist[0], moved->snapshot()->artist[1]);
    // Matching goes through the rebuilt folded copies, so lowercase artist finds Artist and GENRE
    // finds Genre.
    EXPECT_EQ(selected(*moved, audioCond(Field::artist, 0, 0, "artist")), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(selected(*moved, audioCond(Field::genre, 0, 0, "GENRE")), (std::vector<std::uint32_t>{4}));

    // Later rows share the kept texts, as in the table they came from.
    moved->upsert({row(6, song("Artist", "Five"))});
    // Row index 2 is entry 6. Its artist offset equals entry 1's, so the remapped table shares
    // texts it did not write itself.
    EXPECT_EQ(moved->snapshot()->artist[2], moved->snapshot()->artist[0]);
}

TEST(AudioTable, EntryGivenTwiceInOneBatchKeepsTheLastRow) {
    AudioTable table;
    // Entry 5 appears twice in one appended batch, and only the later row stays.
    table.upsert({row(5, song("first", "a")), row(3, song("x", "b")), row(5, song("last", "c"))});
    EXPECT_EQ(table.snapshot()->entry, (std::vector<std::uint32_t>{3, 5}));
    EXPECT_EQ(table.meta(5)->artist, "last");
    table.upsert({row(3, song("m1", "d")), row(3, song("m2", "e")), row(4, song("n", "f"))});  // merge
    // Duplicates inside a merged batch collapse too, leaving one row per entry.
    EXPECT_EQ(table.snapshot()->entry, (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(table.meta(3)->artist, "m2");

    const auto image = table.serialize(42);
    const auto loaded = AudioTable::deserialize(image, 42);
    // deserialize refuses repeated entries, so a successful load shows that entry 3 is in the
    // column only once.
    ASSERT_NE(loaded, nullptr) << "the image of a table fed a duplicate must load again";
    EXPECT_EQ(loaded->meta(3)->artist, "m2");
}

TEST(AudioTable, FillSelectsByEveryField) {
    AudioTable table;
    // Builds an AudioMeta with only the fields the lambda sets, every other field at its default.
    auto meta = [](auto set) {
        AudioMeta m;
        set(m);
        return m;
    };
    table.upsert({
        row(1, meta([](AudioMeta& m) {
                m.bpm10 = 1195;
                m.codec = AudioCodec::mp3;
                m.artist = "Beyoncé";
            })),
        row(2, meta([](AudioMeta& m) {
                m.bpm10 = 1205;
                m.codec = AudioCodec::aac;
                m.title = "Halo";
            })),
        row(3, meta([](AudioMeta& m) {
                m.bpm10 = 1206;
                m.codec = AudioCodec::unknown;
                m.album = "Ärger";
            })),
        row(4, meta([](AudioMeta& m) {
                m.bpm10 = 0;
                m.codec = AudioCodec::pcm;
                m.genre = "Pop";
            })),
        row(5, meta([](AudioMeta& m) {
                m.codec = AudioCodec::pcmFloat;
                m.key = "Am";
                m.year = 2001;
            })),
        row(6, meta([](AudioMeta& m) {
                m.codec = AudioCodec::alac;
                m.durationMs = 1;
                m.bits = 24;
            })),
        row(7, meta([](AudioMeta& m) {
                m.codec = AudioCodec::flac;
                m.sampleRate = 96000;
                m.channels = 2;
            })),
        row(8, meta([](AudioMeta& m) {
                m.codec = AudioCodec::aiff;
                m.bitrateKbps = 128;
            })),
        row(9, meta([](AudioMeta& m) { m.codec = AudioCodec::wma; })),
        row(10, meta([](AudioMeta& m) { m.codec = AudioCodec::vorbis; })),
        row(11, meta([](AudioMeta& m) { m.codec = AudioCodec::opus; })),
        row(12, meta([](AudioMeta& m) {
                m.codec = AudioCodec::other;
                m.artist = "beyonce live";
            })),
        row(2000, meta([](AudioMeta& m) {
                m.bpm10 = 1200;
                m.codec = AudioCodec::flac;
                m.artist = "Beyonce";
            })),
    });
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        AudioCond cond;
        std::vector<std::uint32_t> entries;
    };
    // bpm10 holds tenths, so 1195..1205 means 119.5 to 120.5 bpm, and a bpm of 0 never matches,
    // even when the range covers 0. Text conditions look for the folded needle inside the folded
    // text: BEYONCE and yoncé both find Beyoncé and beyonce live. An empty needle still skips rows
    // whose text is empty. For codecs the needle is matched against codec names, and unknown
    // counts as neither lossy nor lossless.
    const std::vector<Case> cases = {
        {"bpm 119.5-120.5; 0 never; entry 2000 is past entries", audioCond(Field::bpm, 1195, 1205), {1, 2}},
        {"bpm over the whole range still skips 0", audioCond(Field::bpm, kMin, kMax), {1, 2, 3}},
        {"bpm whose range holds 0", audioCond(Field::bpm, -5, 5), {}},
        {"year", audioCond(Field::year, 2000, 2010), {5}},
        {"dur", audioCond(Field::dur, 1, 1), {6}},
        {"bits", audioCond(Field::bits, 24, 24), {6}},
        {"rate", audioCond(Field::rate, 48000, kMax), {7}},
        {"channels", audioCond(Field::channels, 2, 2), {7}},
        {"bitrate", audioCond(Field::bitrate, kMin, 200), {8}},
        {"lossy: MP3, AAC, WMA, Vorbis, Opus, other; not unknown",
         audioCond(Field::lossless, kMin, kMax, "", false),
         {1, 2, 9, 10, 11, 12}},
        {"lossless", audioCond(Field::lossless, kMin, kMax, "", true), {4, 5, 6, 7, 8}},
        {"artist folded: BEYONCE finds Beyoncé", audioCond(Field::artist, kMin, kMax, "BEYONCE"), {1, 12}},
        {"artist needle with accent", audioCond(Field::artist, kMin, kMax, "yoncé"), {1, 12}},
        {"empty artist needle: every row with an artist", audioCond(Field::artist, kMin, kMax, ""), {1, 12}},
        {"title", audioCond(Field::title, kMin, kMax, "hal"), {2}},
        {"album", audioCond(Field::album, kMin, kMax, "arger"), {3}},
        {"genre", audioCond(Field::genre, kMin, kMax, "POP"), {4}},
        {"key", audioCond(Field::key, kMin, kMax, "am"), {5}},
        {"no match", audioCond(Field::title, kMin, kMax, "nothing"), {}},
        {"codec pcm: PCM and PCM float", audioCond(Field::codec, kMin, kMax, "Pcm"), {4, 5}},
        {"codec a: AAC ALAC FLAC PCM float AIFF WMA", audioCond(Field::codec, kMin, kMax, "a"), {2, 5, 6, 7, 8, 9}},
        {"codec empty: every codec, unknown too",
         audioCond(Field::codec, kMin, kMax, ""),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"codec ?", audioCond(Field::codec, kMin, kMax, "?"), {12}},
    };
    // The limit 100 covers entries 0 through 99 only.
    for (const auto& c : cases) EXPECT_EQ(selected(table, c.cond, 100), c.entries) << c.what;

    // Bits already set stay set; entries at or past `entries` are never touched.
    std::vector<std::uint8_t> mask(2, 0);
    mask[0] = 0x01;  // entry 0, which has no row
    mask[1] = 0x80;  // entry 15, past the 13 entries given
    // Entry e is bit e % 8 of mask[e / 8], low bit first. fill ORs matching rows into the mask and
    // stops at the count given, 13.
    table.fill(audioCond(Field::codec, kMin, kMax, ""), mask.data(), 13);
    EXPECT_EQ(mask[0], 0xFF);         // entries 0 (kept) and 1-7
    EXPECT_EQ(mask[1], 0x80 | 0x1F);  // 8-12 set, 13 and 14 untouched, 15 kept
}

TEST(AudioTable, SnapshotIsUnchangedByLaterUpserts) {
    AudioTable table;
    table.upsert({row(2, song("a", "x")), row(6, song("b", "y"))});
    // A snapshot is a shared pointer to one immutable set of columns.
    const auto before = table.snapshot();
    // A deep copy, kept to compare against after the upserts.
    const AudioTable::Cols copy = *before;

    table.upsert({row(8, song("c", "z"))});                                // append path
    table.upsert({row(2, song("changed", "w")), row(4, song("d", "v"))});  // merge path
    // Neither the append path nor the merge path touched the columns the old snapshot points to,
    // not even its pool.
    EXPECT_EQ(before->entry, copy.entry);
    EXPECT_EQ(before->artist, copy.artist);
    EXPECT_EQ(before->pool, copy.pool);
    // The static meta reads a row index from the given columns: row 0 of the old snapshot is still
    // entry 2 with its first artist.
    EXPECT_EQ(AudioTable::meta(*before, 0).artist, "a");
    EXPECT_EQ(table.meta(2)->artist, "changed");
    EXPECT_EQ(table.count(), 4u);
}

TEST(AudioTable, LookupsOnPresentAbsentAndEmpty) {
    AudioTable empty;
    // row maps an entry to its row index in the given columns, or to nothing if the entry is
    // absent.
    EXPECT_FALSE(AudioTable::row(0, *empty.snapshot()).has_value());
    EXPECT_FALSE(empty.meta(0).has_value());
    EXPECT_FALSE(empty.analyzedMTime(0).has_value());
    EXPECT_EQ(empty.count(), 0u);

    AudioTable table;
    AudioMeta full = song("Ártist", "Títle", 1285, AudioCodec::flac);
    full.vbr = true;
    full.bits = 24;
    full.channels = 2;
    full.year = 2024;
    full.album = "Album";
    full.genre = "Genre";
    full.key = "F#m";
    // Entry 20 gets a default-constructed record with its own mtime.
    table.upsert({row(10, full, 77), row(20, AudioMeta{}, 88)});
    EXPECT_EQ(table.meta(10), full);
    EXPECT_EQ(table.meta(20), AudioMeta{}) << "an empty record is stored so the file is not re-read";
    EXPECT_EQ(table.analyzedMTime(20), 88u);
    // Neighbours, zero, a negative entry and one beyond 32 bits are all absent.
    for (std::int64_t absent : {-1LL, 0LL, 11LL, 19LL, 21LL, 0x100000000LL})
        EXPECT_FALSE(table.meta(absent).has_value()) << absent;
    // Entry 20 is the second row, so its row index is 1.
    EXPECT_EQ(AudioTable::row(20, *table.snapshot()), 1u);
}

TEST(AudioTable, TextsWithNulAreCutAndFullPoolStoresNoText) {
    AudioTable table;
    table.upsert({row(1, song(std::string("Ab\0cd", 5), std::string("\0x", 2)))});
    // A NUL inside a text ends it: "Ab\0cd" keeps "Ab", and a leading NUL leaves an empty title.
    EXPECT_EQ(table.meta(1)->artist, "Ab");
    EXPECT_EQ(table.meta(1)->title, "");

    // With the limit lowered, texts that would start past it get offset 0 instead of an offset
    // that wraps around onto another text.
    AudioTable limited;
    // The limit is where the first title would start: offset 1 for the artist plus the artist's
    // stored bytes.
    limited.setPoolLimitForTesting(1 + stored("Artist"));
    limited.upsert({row(1, song("Artist", "T1"))});  // artist at 1, title at the limit
    limited.upsert({row(2, song("Artist", "T2"))});  // shared artist, title past the limit
    limited.upsert({row(3, song("Newcomer", "T3"))});
    EXPECT_EQ(limited.meta(1)->title, "T1");
    EXPECT_EQ(limited.meta(2)->artist, "Artist");
    EXPECT_EQ(limited.meta(2)->title, "");
    // "Newcomer" would start past the limit, so its artist reads as empty.
    EXPECT_EQ(limited.meta(3)->artist, "");
    // With no copy stored, a search for the text cannot find the row either.
    EXPECT_EQ(selected(limited,
                       [] {
                           AudioCond c(Field::artist);
                           c.text = "new";
                           return c;
                       }()),
              std::vector<std::uint32_t>{});
    // The image of a table whose texts were clipped still loads and gives the same rows.
    const auto loaded = AudioTable::deserialize(limited.serialize(5), 5);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->meta(2), limited.meta(2));
}

// Upserts on one thread while others fill, read rows and serialize; every reader must see a
// consistent table (run under ThreadSanitizer too).
TEST(AudioTable, ConcurrentUpsertsAndReaders) {
    AudioTable table;
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::atomic<int> problems{0};

    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::vector<AudioTable::Row> rows;
            for (int k = 0; k < 8; ++k) {
                // One round in three writes entries below 500, most of which land among stored
                // ones and take the merge path. The other rounds append 8 fresh entries above 500.
                // Within a batch, k * 13 keeps the 8 entries distinct.
                const std::int64_t entry = (i % 3 == 0) ? (i * 7 + k * 13) % 500 : 500 + i * 8 + k;
                rows.push_back(row(entry, song("Artist " + std::to_string(k), "Title", 1200), i));
            }
            table.upsert(std::move(rows));
        }
        // The readers poll this flag and stop once the writer finishes.
        done = true;
    });
    auto reader = [&](int kind) {
        while (!done) {
            if (kind == 0) {
                AudioCond c(Field::artist);
                c.text = "artist";
                const auto hits = selected(table, c, 4096);
                const auto cols = table.snapshot();
                // The snapshot is taken after the fill, and this test only adds rows, so the
                // snapshot holds at least as many rows as the fill saw. A hit count above this
                // bound means the fill read rows that no table state held.
                if (hits.size() > cols->count() + 8 * kRounds) ++problems;
            } else if (kind == 1) {
                const auto cols = table.snapshot();
                for (std::size_t r = 1; r < cols->count(); ++r)
                    if (cols->entry[r] <= cols->entry[r - 1]) ++problems;
                // The last entry of a snapshot must still be found by a later meta lookup, since
                // no rows are removed here.
                if (cols->count() && !table.meta(cols->entry.back())) ++problems;
            } else {
                const std::uint64_t version = table.version();
                const auto image = table.serialize(9);
                const auto loaded = AudioTable::deserialize(image, 9);
                if (!loaded) ++problems;
                // Every image a reader takes must load, and the version must never go back.
                if (table.version() < version) ++problems;
            }
        }
    };
    std::thread a(reader, 0), b(reader, 1), c(reader, 2);
    writer.join();
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(problems.load(), 0);
    // Each of the 300 batches is non-empty and within range, so each raises the version exactly
    // once.
    EXPECT_EQ(table.version(), static_cast<std::uint64_t>(kRounds));
}

}  // namespace
}  // namespace quorvanta::core
