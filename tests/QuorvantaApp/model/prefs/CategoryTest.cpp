/*
 * Checks Category: the built-in list and the "all" and "folders" entries, the query term each
 * category adds, the display name in the chosen language, and the JSON list form. The term is
 * checked by printing it as a one-term query. displayName() reads the process-wide Lang choice, so
 * that test switches the language and then restores it. The JSON test checks the encoded text, a
 * round trip, and how decoding treats an empty list and unknown members.
 */
#include "QuorvantaApp/model/prefs/Category.h"

#include "QuorvantaCore/lang/Lang.h"
#include "tests/QuorvantaApp/model/prefs/PrefsPrinters.h"
#include "tests/QuorvantaCore/query/QueryPrinter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

// The term as a one-term query: "[[ext(mp3,flac)]]"; "!" would mark a negated term, "^" a
// case-sensitive one; "none" when the category adds no term.
std::string printedTerm(const Category& category) {
    // term() gives an optional; when it holds a term, that term is ANDed onto an empty query so
    // the query printer can render it.
    const auto term = category.term();
    return term ? quorvanta::test::printed(core::Query{}.andTerm(*term)) : "none";
}

TEST(Category, DefaultsAndBuiltIns) {
    std::vector<std::string> shown;
    // Built-in categories carry an empty name, so each expected entry shows "||" between id and
    // symbol.
    for (const auto& c : Category::defaults()) shown.push_back(c.id + "|" + c.name + "|" + c.symbol);
    EXPECT_EQ(shown, (std::vector<std::string>{"audio||music.note", "video||film", "images||photo", "docs||doc.text",
                                               "archives||archivebox"}));
    EXPECT_EQ(Category::all(), (Category{"all", "", "square.grid.2x2", ""}));
    EXPECT_EQ(Category::folders(), (Category{"folders", "", "folder", ""}));
    // legacyNames pairs an id with a name it may be stored under; entry 2 links "images" to
    // "Bilder".
    EXPECT_EQ(Category::legacyNames[2], (std::pair<std::string_view, std::string_view>{"images", "Bilder"}));

    const Category a{"x", "n", "s", "*.a"};
    // Each other category differs from a in exactly one field, so equality must compare all four
    // fields.
    for (const Category& other : {Category{"y", "n", "s", "*.a"}, Category{"x", "m", "s", "*.a"},
                                  Category{"x", "n", "t", "*.a"}, Category{"x", "n", "s", "*.b"}})
        EXPECT_NE(a, other) << "every field counts: " << other.id << other.name << other.symbol << other.patterns;
}

TEST(Category, Term) {
    struct Case {
        Category category;
        std::string term;
    };
    // Each case pairs a category with its printed term; for "mine" only mp3 and flac survive the
    // mixed list, with case folded, the repeat of mp3 kept once, and the wildcard, slash and
    // question-mark entries left out; an empty pattern string still gives an ext term, not "none".
    const Case cases[] = {
        {Category::all(), "none"},
        {Category::folders(), "[[kind dir]]"},
        {Category::defaults()[0], "[[ext(mp3,flac,wav,aiff,aif,m4a,ogg,wma,aac,opus,alac,ape)]]"},
        {Category::defaults()[4], "[[ext(zip,rar,7z,tar,gz,tgz,bz2,xz,dmg,iso)]]"},
        {{"mine", "Mine", "star", "*.MP3; .flac,*.* ,a/b;mp3 *?x"}, "[[ext(mp3,flac)]]"},  // rejected dropped
        {{"empty", "", "star", ""}, "[[ext()]]"},
        {{"folders", "", "folder", "*.mp3"}, "[[kind dir]]"},  // the id decides, not the patterns
        {{"all", "", "star", "*.mp3"}, "none"},
    };
    // The message names the id and patterns so a failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(printedTerm(c.category), c.term) << c.category.id << " " << c.category.patterns;
}

TEST(Category, DisplayNameFollowsTheLanguage) {
    struct Case {
        std::string id;
        std::string name;
        std::string english;
        std::string german;
    };
    const Case cases[] = {
        {"all", "", "All", "Alle"},
        {"folders", "", "Folders", "Ordner"},
        {"audio", "", "Audio", "Audio"},
        {"video", "", "Video", "Video"},
        {"images", "", "Images", "Bilder"},
        {"docs", "", "Documents", "Dokumente"},
        {"archives", "", "Archives", "Archive"},
        {"mine", "", "New", "Neu"},
        {"images", "Photos", "Photos", "Photos"},  // the user's own name as it stands
    };
    // Lang::shared() is process-wide, so the current choice is saved and set back at the end; the
    // EXPECT checks do not stop the test, so the restore still runs when one fails.
    auto& lang = core::Lang::shared();
    const std::string before = lang.choice();
    lang.setChoice("en");
    // Only id and name matter here: an empty name falls back to the id's built-in name, and an
    // unknown id such as "mine" gets "New" or "Neu".
    for (const auto& c : cases) EXPECT_EQ((Category{c.id, c.name, "", ""}.displayName()), c.english) << c.id;
    lang.setChoice("de");
    for (const auto& c : cases) EXPECT_EQ((Category{c.id, c.name, "", ""}.displayName()), c.german) << c.id;
    lang.setChoice(before);
}

TEST(Category, JSONRoundTrip) {
    // The quoted name checks that quotes are escaped on encoding and restored on decoding.
    const std::vector<Category> list = {Category::defaults()[1], {"mine", "Mixes \"live\"", "star", "*.wav"}};
    const std::string json = encodeCategories(list);
    // Members come out in alphabetical order, so "patterns" comes before "symbol".
    EXPECT_EQ(json.substr(0, 70), R"([{"id":"video","name":"","patterns":"*.mp4;*.mov;*.mkv;*.avi;*.m4v;*.w)");
    EXPECT_EQ(decodeCategories(json), list);
    // An empty list encodes to text that decodes back to an empty list.
    EXPECT_EQ(decodeCategories(encodeCategories({})), std::vector<Category>{});
    EXPECT_EQ(decodeCategories(R"([{"id":"a","name":"","symbol":"s","patterns":"","extra":1}])"),
              (std::vector<Category>{{"a", "", "s", ""}}))
        << "other members are ignored";
}

}  // namespace
}  // namespace quorvanta::app
