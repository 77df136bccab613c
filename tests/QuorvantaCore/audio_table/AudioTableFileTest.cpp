/*
 * Pins the byte layout of an AudioTable image and checks that the reader refuses every damaged
 * image it is given. An image is a 32-byte header, then the per-row columns, then the text pool.
 * The header holds the magic in the bytes before the store id at offset 8, the row count R at 16
 * and the pool size P at 24, the last three as little-endian 64-bit words. The columns take 46
 * bytes per row: the 4-byte entry column comes first, and five 4-byte text offset columns start
 * 26R bytes into the columns. The tests build images with serialize and patch them with putU64 and
 * putU32 at those offsets. They then expect deserialize, given the store id the image must carry,
 * to return a table or null and never a partial load.
 */
#include "QuorvantaCore/audio_table/AudioFileFormat.h"
#include "QuorvantaCore/audio_table/AudioTable.h"

#include "tests/QuorvantaCore/audio_table/AudioTableFixtures.h"
#include "tests/fuzz/AudioTableOracle.h"
#include "tests/support/Hex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

using quorvanta::test::row;
using quorvanta::test::song;
using Bytes = std::vector<std::uint8_t>;
using quorvanta::test::fromHex;
using quorvanta::test::hex;

// Writes the value little-endian, least significant byte first, into the eight bytes at `at`.
// There is no bounds check, so each caller picks offsets that lie inside the image.
void putU64(Bytes& image, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes the low four bytes of the value at `at` in the same little-endian order, again without a
// bounds check.
void putU32(Bytes& image, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The store id that every image below is written with and must be loaded with. Its bytes appear in
// the golden image right after the magic, least significant byte first.
constexpr std::uint64_t kStore = 0x1122334455667788;

// Two rows that share an artist and a genre, repeat a title, and leave album and key empty once.
std::unique_ptr<AudioTable> twoRowTable() {
    auto table = std::make_unique<AudioTable>();
    // Row a sets every numeric field and every text except key. Row b leaves duration, bitrate,
    // bpm, year and album at their defaults.
    AudioMeta a;
    a.durationMs = 215000;
    a.sampleRate = 44100;
    a.bitrateKbps = 320;
    a.bpm10 = 1280;
    a.year = 2021;
    a.bits = 16;
    a.channels = 2;
    a.codec = AudioCodec::mp3;
    a.vbr = true;
    a.artist = "Beyoncé";
    a.title = "Halo";
    a.album = "I Am";
    a.genre = "Pop";
    AudioMeta b;
    b.sampleRate = 48000;
    b.bits = 24;
    b.channels = 2;
    b.codec = AudioCodec::flac;
    b.artist = "Beyoncé";
    b.title = "Halo";
    b.genre = "Pop";
    b.key = "Am";
    // The rows are given out of entry order. The table stores them sorted, so entry 3 comes first
    // in every column of the image.
    table->upsert({row(7, b, 0x64000001), row(3, a, 0x64000000)});
    return table;
}

// The layout pinned byte by byte: header, sixteen columns without padding, pool.
const char* const kTwoRowImage =
    "5152565441554432887766554433221102000000000000003e00000000000000"
    "03000000070000000000006401000064d84703000000000044ac000080bb0000"
    "4001000000050000e50700001018020201040100010000000100000012000000"
    "2e0000001c000000000000002600000026000000000000003800000000426579"
    "6f6e63c3a9006265796f6e63650048616c6f0068616c6f004920416d00692061"
    "6d00506f7000706f700048616c6f0068616c6f00416d00616d00";

TEST(AudioFile, GoldenImageOfTwoRows) {
    const auto table = twoRowTable();
    // Serializing under kStore must reproduce the pinned bytes exactly, so any change to field
    // order, field width or pool layout fails here.
    const Bytes image = table->serialize(kStore);
    EXPECT_EQ(hex(image), kTwoRowImage);
    // 62 is the pool length P recorded in the header. The image is therefore exactly the header,
    // two 46-byte rows and the pool, with no padding or trailer.
    EXPECT_EQ(image.size(), audio_file::kHeaderBytes + 2 * audio_file::kRowBytes + 62);

    // Loading the pinned bytes rather than `image` checks the reader against the fixed layout, not
    // merely against whatever the writer produces.
    const auto loaded = AudioTable::deserialize(fromHex(kTwoRowImage), kStore);
    ASSERT_NE(loaded, nullptr);
    // A loaded table starts at version 0, even though the table that wrote it had reached version
    // 1 after its one upsert.
    EXPECT_EQ(loaded->version(), 0u);
    for (std::int64_t entry : {3, 7}) EXPECT_EQ(loaded->meta(entry), table->meta(entry)) << entry;
    // The analyzed mtime travels in the image along with the metadata.
    EXPECT_EQ(loaded->analyzedMTime(7), 0x64000001u);
}

TEST(AudioFile, EmptyTableIs33Bytes) {
    AudioTable empty;
    const Bytes image = empty.serialize(9);
    // An empty table's image is the 32-byte header plus a pool holding only its leading NUL, so P
    // is 1 and the last byte is that NUL.
    EXPECT_EQ(image.size(), 33u);
    EXPECT_EQ(image.back(), 0);
    const auto loaded = AudioTable::deserialize(image, 9);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->count(), 0u);
    // Reserializing under the same store id gives identical bytes.
    EXPECT_EQ(loaded->serialize(9), image);
}

TEST(AudioFile, RejectsDamagedImages) {
    const Bytes good = fromHex(kTwoRowImage);
    ASSERT_NE(AudioTable::deserialize(good, kStore), nullptr);
    const std::size_t columns = audio_file::kHeaderBytes;
    // With R = 2, the artist offsets sit 26R = 52 bytes into the columns and the title offsets 4R
    // later; the pool starts at 46R = 92.
    const std::size_t artistColumn = columns + 26 * 2;
    const std::size_t titleColumn = columns + 30 * 2;
    const std::size_t pool = columns + 46 * 2;
    // 62 here. The last text in the pool takes 6 bytes: 2 text bytes, NUL, 2 folded bytes, NUL. So
    // poolSize - 6 is its start and poolSize - 3 is its folded copy, the two offsets that the last
    // checks try.
    const std::size_t poolSize = good.size() - pool;

    struct Case {
        std::string what;
        Bytes image;
        std::uint64_t store = kStore;
    };
    // Each case edits its own copy of the valid image and leaves `good` intact.
    auto edited = [&](auto edit) {
        Bytes image = good;
        edit(image);
        return image;
    };
    std::vector<Case> cases = {
        {"31 bytes", Bytes(good.begin(), good.begin() + 31)},
        {"another store id", good, kStore + 1},
        {"one byte more", edited([](Bytes& b) { b.push_back(0); })},
        {"one byte less", edited([](Bytes& b) { b.pop_back(); })},
        {"P = 0", edited([&](Bytes& b) {
             // The image size still matches 32 + 46R + P. This image is refused only because a
             // pool must hold at least its leading NUL.
             putU64(b, 24, 0);
             b.resize(pool);
         })},
        {"pool not ending in NUL", edited([](Bytes& b) { b.back() = 'x'; })},
        {"pool not starting with NUL", edited([&](Bytes& b) { b[pool] = 'x'; })},
        {"an entry repeated", edited([&](Bytes& b) { putU32(b, columns + 4, 3); })},
        {"a decreasing entry", edited([&](Bytes& b) { putU32(b, columns + 4, 2); })},
        {"R so large that 46R overflows", edited([](Bytes& b) { putU64(b, 16, 0x0590000000000000ULL); })},
        {"R and P whose sum overflows", edited([](Bytes& b) {
             // R = 1 and P = 2^64 - 41. Then 32 + 46 + P wraps to 37, so an unchecked sum would
             // ask for a 37-byte image instead of refusing.
             putU64(b, 16, 1);
             putU64(b, 24, ~0ULL - 40);
         })},
        {"an offset equal to P",
         edited([&](Bytes& b) { putU32(b, artistColumn, static_cast<std::uint32_t>(poolSize)); })},
        {"an offset far past P", edited([&](Bytes& b) { putU32(b, titleColumn + 4, 0xFFFFFFF0u); })},
        {"a text missing its second NUL: offset of the last text's folded copy",
         edited([&](Bytes& b) { putU32(b, artistColumn, static_cast<std::uint32_t>(poolSize - 3)); })},
    };
    // One case per magic byte. XOR with 0x20 changes that byte while leaving every other byte
    // valid.
    for (std::size_t i = 0; i < audio_file::kMagic.size(); ++i)
        cases.push_back({"magic byte " + std::to_string(i) + " changed", edited([i](Bytes& b) { b[i] ^= 0x20; })});
    // Each case must yield null; no case may yield a partly loaded table.
    for (const auto& c : cases) EXPECT_EQ(AudioTable::deserialize(c.image, c.store), nullptr) << c.what;

    // The last whole text may be named: only its folded copy lacks a second NUL.
    EXPECT_NE(AudioTable::deserialize(
                  edited([&](Bytes& b) { putU32(b, artistColumn, static_cast<std::uint32_t>(poolSize - 6)); }), kStore),
              nullptr);
}

TEST(AudioFile, RoundTripKeepsRowsAndSharesStoredTexts) {
    AudioTable table;
    std::vector<AudioTable::Row> rows;
    // 200 rows at entries 0, 3, …, 597, with analyzed mtime i. Artists repeat every 7 rows, so
    // most artist texts are shared copies.
    for (int i = 0; i < 200; ++i) {
        AudioMeta m = song("Artist " + std::to_string(i % 7), "Title " + std::to_string(i),
                           static_cast<std::uint16_t>(1000 + i), static_cast<AudioCodec>(i % 12));
        // Some albums are left empty, and the key alternates between empty and one shared text.
        m.album = i % 3 ? "Album " + std::to_string(i % 5) : "";
        m.genre = "Artist " + std::to_string(i % 4);  // genres that equal artists share copies
        m.key = i % 2 ? "Cm" : "";
        m.vbr = i % 5 == 0;
        rows.push_back(row(i * 3, m, static_cast<std::uint32_t>(i)));
    }
    table.upsert(rows);
    const auto loaded = AudioTable::deserialize(table.serialize(77), 77);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->count(), table.count());
    // Entries -1 through 609 cover every stored entry, the gaps between them, and values below
    // zero and past the end. At each of these the two tables must agree, absence included.
    for (int e = -1; e < 610; ++e) {
        ASSERT_EQ(loaded->meta(e), table.meta(e)) << "entry " << e;
        ASSERT_EQ(loaded->analyzedMTime(e), table.analyzedMTime(e)) << "entry " << e;
    }

    // The pool size right after loading, before any new text is added.
    const std::size_t poolBefore = loaded->snapshot()->pool.size();
    // Every text of `again` is already in the loaded pool: row 3's artist, row 4's album, row 0's
    // genre and the odd rows' key. The title stays empty.
    AudioMeta again;
    again.artist = "Artist 3";
    again.album = "Album 4";
    again.genre = "Artist 0";
    again.key = "Cm";
    loaded->upsert({row(1000, again)});
    const auto cols = loaded->snapshot();
    EXPECT_EQ(cols->pool.size(), poolBefore) << "stored artist, album, genre and key are shared";
    // artist[3] is row index 3, entry 9, whose artist is "Artist 3". An equal offset shows both
    // that the loaded table rebuilt its map of shareable texts and that deserialize kept the pool
    // offsets unchanged.
    EXPECT_EQ(cols->artist.back(), table.snapshot()->artist[3]) << "the first stored copy is reused";
}

// Bit flips, truncations, header and offset edits of valid images, all through the fuzz
// harness's checks: the reader must reject or accept soundly and never read outside the image.
TEST(AudioFile, SurvivesSeededMutations) {
    // The seeds are the empty image, the golden image and a 40-row image with multi-byte UTF-8
    // artists under another store id.
    std::vector<Bytes> seeds = {AudioTable().serialize(1), fromHex(kTwoRowImage)};
    {
        AudioTable table;
        std::vector<AudioTable::Row> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(row(i * 2 + 1, song(i % 3 ? "Árvíztűrő" : "Z", "T" + std::to_string(i), 1200)));
        table.upsert(rows);
        seeds.push_back(table.serialize(0xFEEDFACECAFEBEEFULL));
    }
    // An empty string from the oracle means it found nothing wrong in how the reader handled the
    // image.
    for (const auto& seed : seeds) ASSERT_EQ(quorvanta::test::audioImageProblem(seed), "") << "seed must load";

    // A fixed seed, so a failing mutation index repeats on every run.
    std::mt19937_64 rng(2026);
    // pick(0) returns 0 instead of taking a remainder by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    constexpr int kInputs = 100000;
    int accepted = 0;
    for (int i = 0; i < kInputs; ++i) {
        Bytes image = seeds[pick(seeds.size())];
        // The row count is read from the two low bytes of R in the seed before any edit; all seeds
        // stay under 65536 rows. Once a later edit rewrites R, this value is the seed's count, not
        // the image's.
        const std::uint64_t rows = image.size() >= 24 ? (image[16] | (std::uint64_t{image[17]} << 8)) : 0;
        const int edits = 1 + static_cast<int>(pick(3));
        // Stops once a truncation has emptied the image, because the edits below index into it.
        for (int k = 0; k < edits && !image.empty(); ++k) {
            switch (pick(7)) {
                case 0:  // bit flips
                    for (int f = 0, n = 1 + static_cast<int>(pick(4)); f < n; ++f)
                        image[pick(image.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
                    break;
                case 1:  // truncation
                    // The new length is anything from 0 up to the full length.
                    image.resize(pick(image.size() + 1));
                    break;
                case 2:  // random bytes appended
                    for (std::size_t n = 1 + pick(50); n > 0; --n) image.push_back(static_cast<std::uint8_t>(rng()));
                    break;
                case 3: {  // R or P rewritten, sometimes with the image resized to match
                    // R and P sit at offsets 16 and 24, so images too short to hold both are left
                    // alone.
                    if (image.size() < 32) break;
                    // Values aimed at limits: zero, one off the seed's count, all ones, the top
                    // bit, a value that times 46 lands near the top of 64 bits, and a small random
                    // one.
                    const std::uint64_t values[] = {
                        0, 1, rows + 1, rows - 1, ~0ULL, 1ULL << 63, 0x0590000000000000ULL, rng() % 4096};
                    putU64(image, pick(2) ? 16 : 24, values[pick(std::size(values))]);
                    if (pick(2)) {
                        std::uint64_t r = 0, p = 0;
                        for (int b = 0; b < 8; ++b) {
                            r |= std::uint64_t{image[16 + b]} << (8 * b);
                            p |= std::uint64_t{image[24 + b]} << (8 * b);
                        }
                        // Half the time the image is resized to the 32 + 46R + P the header now
                        // claims. The reader then gets past its size check and must catch the
                        // fault deeper; the bounds keep that resize small.
                        if (r < 256 && p < 4096) image.resize(32 + 46 * r + p, 0);
                    }
                    break;
                }
                case 4: {  // an offset column entry set to a boundary value
                    // This needs rows in the seed and enough bytes for all of their columns.
                    if (rows == 0 || image.size() < 32 + 46 * rows) break;
                    // Picks one of the 5R offset cells, which begin 26R bytes into the columns.
                    const std::size_t slot = 32 + 26 * rows + 4 * pick(5 * rows);
                    // The pool length as the current image gives it, after any earlier edits.
                    const std::size_t pool = image.size() - (32 + 46 * rows);
                    // Boundary offsets: the pool's start, its end, just inside the end, one past
                    // it, a random spot and the largest 32-bit value. For pools under 3 bytes,
                    // pool - k wraps, and the cast keeps the result as a large offset.
                    const std::uint64_t values[] = {0,        pool,     pool - 1,       pool - 2,
                                                    pool - 3, pool + 1, pick(pool + 1), 0xFFFFFFFFu};
                    putU32(image, slot, static_cast<std::uint32_t>(values[pick(std::size(values))]));
                    break;
                }
                case 5: {  // an entry edited
                    if (rows == 0 || image.size() < 32 + 4 * rows) break;
                    // Entries below 100 collide with the seeds' small entries often enough to
                    // produce repeated and decreasing entry columns.
                    putU32(image, 32 + 4 * pick(rows), static_cast<std::uint32_t>(pick(100)));
                    break;
                }
                default: {  // pool bytes set to NUL or not
                    if (image.size() <= 33) break;
                    // Any byte after the header, whichever column or pool it lands in.
                    image[32 + pick(image.size() - 32)] = pick(2) ? 0 : static_cast<std::uint8_t>(rng());
                    break;
                }
            }
        }
        const std::string problem = quorvanta::test::audioImageProblem(image);
        ASSERT_EQ(problem, "") << "mutation " << i << ": " << hex(image);
        // The store id is read back from the image itself, so the id check passes and the load
        // tests everything else. Images under 16 bytes get 0.
        accepted += AudioTable::deserialize(image, image.size() >= 16 ? [&] {
            std::uint64_t id = 0;
            for (int b = 0; b < 8; ++b) id |= std::uint64_t{image[8 + b]} << (8 * b);
            return id;
        }() : 0) != nullptr;
    }
    // Both outcomes must be exercised, or the mutations test nothing.
    EXPECT_GT(accepted, kInputs / 50);
    // Acceptances must stay between 2000 and 98000 of the 100000 inputs.
    EXPECT_LT(accepted, kInputs - kInputs / 50);
}

}  // namespace
}  // namespace quorvanta::core
