/*
 * Checks QueryParser against fixed search texts by turning each parse into the compact text of
 * test::printed, or into "error: " plus the QueryError message, and comparing strings. Every parse
 * runs at the fixed instant kNow in the UTC calendar, so relative dates such as "today" give the
 * same bounds on every run. The cases cover groups, quotes, negation, modes, keys and values,
 * expressions that fail to compile, the raw tokens from QueryParser::tokenize, and whether equal
 * texts give equal queries.
 */
#include "QuorvantaCore/query/QueryParser.h"

#include "tests/QuorvantaCore/query/QueryPrinter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

using namespace std::chrono;

// Noon keeps the instant away from either edge of the UTC day; with it "dm:today" reads
// [1715731200, 1715817599], which is 1715817599 - 1715731200 + 1 = 86400 seconds.
const system_clock::time_point kNow = sys_days{2024y / May / 15} + 12h;

// A function-local static, so the UTC calendar is looked up once, on first use, and shared by
// every parse here.
const Calendar& utc() {
    // Calendar::named gives an empty optional for an unknown or empty name (see CalendarZones), so
    // this dereference depends on "UTC" being found.
    static const Calendar calendar = *Calendar::named("UTC");
    return calendar;
}

// The printed query of a search text, or "error: " and the message.
std::string parsed(const std::string& text) {
    // Catching QueryError lets one table mix parse results and failures; any other exception still
    // leaves the call and fails the test.
    try {
        return test::printed(QueryParser::parse(text, kNow, utc()));
    } catch (const QueryError& e) {
        // On failure only the message is kept, so "a ext:" and "ext:" expect the same text.
        return "error: " + e.message();
    }
}

// U+0301 COMBINING ACUTE ACCENT: it joins the character before it into one cluster.
const std::string kAcute = "\xCC\x81";

// In the printed form the outer brackets list the OR groups split by "|", and each inner bracket
// lists the terms of one group. "!" marks a negated term, "^" a term under case:, and numeric
// filters print their inclusive [lo,hi] bounds.
TEST(QueryParser, Grammar) {
    // Worked values in the table: "dm:2024" spans 1735689599 - 1704067200 + 1 = 31622400 seconds,
    // the 366 days of a leap year; "bpm:128" is 1280 tenths with 4 either side; "size:1.5 gb"
    // stops at the space, reads 1.5 bytes as [1,1] and leaves "gb" as a name.
    struct Case {
        std::string text;
        std::string expected;
    };
    // A key standing alone, such as "case:" or "regex:", switches the mode for the words after it,
    // and a "!" on it is dropped, while "!case:foo" negates foo. "case:" with a value still holds
    // for later words, but "regex:" with a value covers only that value. Unknown keys and a
    // leading ":" leave the word a plain name. A quoted token is never a key and never negated.
    // Errors name the canonical key, so "in:" reports "path:".
    const Case cases[] = {
        // Empty queries.
        {"", "[]"},
        {"   ", "[]"},
        {"\t", "[]"},
        {"|", "[]"},
        {"case:", "[]"},
        {"regex:", "[]"},
        // Words, wildcards, OR.
        {"report", "[[name report]]"},
        {"*.txt", "[[glob *.txt]]"},
        {"re?d", "[[glob re?d]]"},
        {"a b | c", "[[name a, name b], [name c]]"},
        {"a|b", "[[name a], [name b]]"},
        {"| a |", "[[name a]]"},
        {"a | | b", "[[name a], [name b]]"},
        {"a\tb", "[[name a, name b]]"},
        {"a\nb", "[[name a\nb]]"},
        // Quotes.
        {"\"abc\"", "[[name abc]]"},
        {"\"\"abc", "[[name abc]]"},
        {"\"\"!abc", "[[name !abc]]"},      // quoted: never negated
        {"!ab\"c d\"", "[[!name abc d]]"},  // not quoted: one token, negated
        {"\"\"", "[[name ]]"},
        {"\"my file", "[[name my file]]"},
        {"\"a|b\"", "[[name a|b]]"},
        {"\"ext:mp3\"", "[[name ext:mp3]]"},
        {"\"!a\"", "[[name !a]]"},
        {"\"*.txt\"", "[[glob *.txt]]"},
        {"path:\"My Documents\"", "[[path My Documents]]"},
        // Negation.
        {"!", "[[name !]]"},
        {"!!a", "[[!name !a]]"},
        {"!ext:mp3", "[[!ext(mp3)]]"},
        {"!folder:tmp", "[[!kind dir, !name tmp]]"},
        {"!case:", "[]"},
        {"!case: foo", "[[^name foo]]"},
        {"!case:foo bar", "[[!^name foo, ^name bar]]"},
        {"!regex:", "[]"},
        {"!regex: a", "[[regex a]]"},
        {"!regex:a", "[[!regex a]]"},
        // Modes.
        {"case:Foo bar", "[[^name Foo, ^name bar]]"},
        {"case:*.TXT", "[[^name *.TXT]]"},
        {"regex: a.b c", "[[regex a.b, regex c]]"},
        {"regex:a.b c", "[[regex a.b, name c]]"},
        {"regex: .*txt \"x*\"", "[[regex .*txt, glob x*]]"},
        {"regex:[", "error: regex: [: Invalid regular expression"},
        {"case: a | b", "[[^name a], [^name b]]"},
        {"regex: a | b", "[[regex a], [regex b]]"},
        {"case: a nocase: b", "[[^name a, name b]]"},
        {"case: a nocase:B c", "[[^name a, name B, name c]]"},
        {"case: ext:MP3 \"Q\"", "[[^ext(mp3), ^name Q]]"},
        // Keys, aliases and values.
        {"EXT:MP3,.Flac;;", "[[ext(mp3,flac)]]"},
        {"ext:..tar.gz..", "[[ext(tar.gz)]]"},
        {"ext:.", "[[ext('')]]"},
        {"ext:.;mp3", "[[ext('',mp3)]]"},
        {"ext:", "error: ext: needs a value"},
        {"ext:;,", "error: ext: needs a value"},
        {"foo:bar", "[[name foo:bar]]"},
        {"foo:*.txt", "[[glob foo:*.txt]]"},
        {"10:30", "[[name 10:30]]"},
        {":x", "[[name :x]]"},
        {"!:x", "[[!name :x]]"},
        {"path:a:b", "[[path a:b]]"},
        {"in:Music", "[[path Music]]"},
        {"path:", "error: path: needs a value"},
        {"in:", "error: path: needs a value"},
        {"folder:", "[[kind dir]]"},
        {"folder:*.txt", "[[kind dir, name *.txt]]"},
        {"file:x", "[[kind file, name x]]"},
        {"file:", "[[kind file]]"},
        {"junk:", "[[junk]]"},
        {"junk:whatever", "[[junk]]"},
        {"content:invoice", "[[content invoice]]"},
        {"content:", "error: content: needs a value"},
        {"size:>1k", "[[size[1025,18446744073709551615]]]"},
        {"Size:1..2", "[[size[1,2]]]"},
        {"size:", "error: size: "},
        {"size:1.5 gb", "[[size[1,1], name gb]]"},
        {"size:\"1.5 gb\"", "error: size: 1.5 gb"},
        {"dm:2024", "[[date[1704067200,1735689599]]]"},
        {"datemodified:2024", "[[date[1704067200,1735689599]]]"},
        {"dm:today", "[[date[1715731200,1715817599]]]"},
        {"dm:", "error: dm: "},
        {"dm:2023-02-29", "error: dm: 2023-02-29"},
        {"bitrate:320", "[[bitrate[320,320]]]"},
        {"br:320", "[[bitrate[320,320]]]"},
        {"br:", "error: bitrate: "},
        {"bpm:128", "[[bpm[1276,1284]]]"},
        {"bpm:", "error: bpm: "},
        {"dur:3:30", "[[dur[210000,210999]]]"},
        {"duration:90", "[[dur[90000,90999]]]"},
        {"length:90", "[[dur[90000,90999]]]"},
        {"length:", "error: dur: "},
        {"year:2020", "[[year[2020,2020]]]"},
        {"year:", "error: year: "},
        {"samplerate:44.1", "[[rate[44100,44100]]]"},
        {"rate:48k", "[[rate[48000,48000]]]"},
        {"sr:48k", "[[rate[48000,48000]]]"},
        {"sr:", "error: samplerate: "},
        {"bits:24", "[[bits[24,24]]]"},
        {"bitdepth:24-bit", "[[bits[24,24]]]"},
        {"depth:24x", "error: bits: 24x"},
        {"bits:", "error: bits: "},
        {"channels:stereo", "[[channels[2,2]]]"},
        {"ch:x", "error: channels: x"},
        {"ch:", "error: channels: "},
        {"lossless:", "[[lossless=true]]"},
        {"lossless:Nein", "[[lossless=false]]"},
        {"lossless:ja", "[[lossless=true]]"},
        {"lossless:0", "[[lossless=false]]"},
        {"lossless:maybe", "error: lossless: maybe"},
        {"lossless:MAYBE", "error: lossless: MAYBE"},
        {"artist:\"Daft Punk\"", "[[artist=Daft Punk]]"},
        {"Title:One", "[[title=One]]"},
        {"album:x genre:y key:Am codec:FLAC", "[[album=x, genre=y, key=Am, codec=FLAC]]"},
        {"Genre:", "error: genre: needs a value"},
        {"KEY:", "error: key: needs a value"},
        {"codec:", "error: codec: needs a value"},
        {"artist:", "error: artist: needs a value"},
        {"title:", "error: title: needs a value"},
        {"album:", "error: album: needs a value"},
        {"junk:whatever x", "[[junk, name x]]"},
        // Grapheme clusters: a special character followed by a combining mark is a letter.
        {"\"" + kAcute + "abc", "[[name \"" + kAcute + "abc]]"},
        {"a|" + kAcute + "b", "[[name a|" + kAcute + "b]]"},
        {"!" + kAcute + "x", "[[name !" + kAcute + "x]]"},
        {"ext:" + kAcute, "[[name ext:" + kAcute + "]]"},
        {"a " + kAcute + "b", "[[name a " + kAcute + "b]]"},
        // Invalid UTF-8 passes into the term unchanged.
        {"\xFF\xFE|\xC3", "[[name \xFF\xFE], [name \xC3]]"},
        {"!\x80:x", "[[!name \x80:x]]"},
        // Errors abort the whole parse.
        {"a ext:", "error: ext: needs a value"},
        {"size:1 | dm:x", "error: dm: x"},
        // Groups with their values.
        {"size:>1k ext:mp3 | dm:2024", "[[size[1025,18446744073709551615], ext(mp3)], [date[1704067200,1735689599]]]"},
    };
    // The search text goes into the failure message so a failing row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << "search text: " << c.text;
}

// An expression that does not compile fails the whole parse, naming the expression and the C
// library's reason, wherever it stands; one that compiles is kept as typed, in the POSIX extended
// dialect ("\d" is a plain "d" there, "(?i)" is no flag).
TEST(QueryParser, RegularExpressionsThatDoNotCompileAreErrors) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // An unquoted "|" ends the token, so "regex:(a|" compiles only "(a", while quoting keeps "(a|"
    // whole. The NUL case builds its strings with explicit lengths, so the zero byte stays inside
    // the text instead of ending it.
    const Case cases[] = {
        {"regex:(", "error: regex: (: Unmatched ( or \\("},
        {"regex:[", "error: regex: [: Invalid regular expression"},
        {"regex:a{2", "error: regex: a{2: Unmatched \\{"},
        {"regex:(?<", "error: regex: (?<: Invalid preceding regular expression"},
        {"regex:(a|", "error: regex: (a: Unmatched ( or \\("},  // "|" outside quotes starts a group
        {"regex:\"(a|\"", "error: regex: (a|: Unmatched ( or \\("},
        {"regex: *.txt", "error: regex: *.txt: Invalid preceding regular expression"},
        {"regex:(?i)abc", "error: regex: (?i)abc: Invalid preceding regular expression"},
        {"regex:a{2,1}", "error: regex: a{2,1}: Invalid content of \\{\\}"},
        {"regex:[[:nope:]]", "error: regex: [[:nope:]]: Invalid character class name"},
        {"regex:x\\", "error: regex: x\\: Trailing backslash"},
        {std::string("regex:a\0b", 9), "error: regex: " + std::string("a\0b", 3) + ": NUL character in the expression"},
        // Negated, in regex mode, after other terms, in a later group, under case mode.
        {"!regex:(", "error: regex: (: Unmatched ( or \\("},
        {"regex: ok (bad", "error: regex: (bad: Unmatched ( or \\("},
        {"report regex:(", "error: regex: (: Unmatched ( or \\("},
        {"a | regex:(", "error: regex: (: Unmatched ( or \\("},
        {"case: regex:(", "error: regex: (: Unmatched ( or \\("},
        // Expressions that compile.
        {"regex:\"(a|b)\"", "[[regex (a|b)]]"},
        {"regex:\"^(a|b) c\"", "[[regex ^(a|b) c]]"},
        {"regex:a{2}", "[[regex a{2}]]"},
        {"regex:\\d", "[[regex \\d]]"},
        {"regex:^plan-[0-9]{4}\\.md$", "[[regex ^plan-[0-9]{4}\\.md$]]"},
        {"regex: \"(\"", "[[name (]]"},  // quoted: a literal name in any mode
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << "search text: " << c.text;
}

// Tokens compare as three-field aggregates {text, second, third}: in these cases the second is
// true when the token opened with a quote, and the third only for the "|" token.
TEST(QueryParser, Tokens) {
    using T = QueryParser::Token;
    struct Case {
        std::string text;
        std::vector<T> tokens;
    };
    // Quotes vanish from the text, join spaces into the token and do not end it, so "x \"a b\"y"
    // gives "a by". A quote left open runs to the end, and an empty pair alone gives an empty
    // token. "|" outside quotes is a token of its own. Spaces and tabs separate tokens, newlines
    // do not, and blank text gives no tokens.
    const Case cases[] = {
        {"\"abc\"", {{"abc", true, false}}},
        {"\"\"abc", {{"abc", true, false}}},
        {"ab\"c d\"", {{"abc d", false, false}}},
        {"\"\"", {{"", true, false}}},
        {"a\"\" b", {{"a", false, false}, {"b", false, false}}},
        {"\"my file", {{"my file", true, false}}},
        {"\"a|b\"", {{"a|b", true, false}}},
        {"x \"a b\"y", {{"x", false, false}, {"a by", true, false}}},
        {"\" \"", {{" ", true, false}}},
        {"a|b", {{"a", false, false}, {"|", false, true}, {"b", false, false}}},
        {"\"a\"|", {{"a", true, false}, {"|", false, true}}},
        {" | ", {{"|", false, true}}},
        {"a\nb\r\nc", {{"a\nb\r\nc", false, false}}},
        {"  \t ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryParser::tokenize(c.text), c.tokens) << "text: " << c.text;
}

// Parsing twice at the same instant and calendar must give equal queries, so the query type
// compares by value.
TEST(QueryParser, SameTextSameQuery) {
    const std::string text = "size:>1k case: Foo | !ext:mp3 dm:yesterday bpm:120..130";
    EXPECT_EQ(QueryParser::parse(text, kNow, utc()), QueryParser::parse(text, kNow, utc()));
    // Swapping the two words gives a different query: terms keep the order in which they were
    // typed, and equality takes that order into account.
    EXPECT_NE(QueryParser::parse("a b", kNow, utc()), QueryParser::parse("b a", kNow, utc()));
}

}  // namespace
}  // namespace quorvanta::core
