/*
 * Pins down the strict JSON reader, the two writers and the UTF-8 repair. The tests fix which
 * texts parse, which fault a refusal names and which fault wins when several apply. They also fix
 * the nesting bound, sorted-key output, and how each ill-formed byte sequence turns into
 * replacement characters. Most tests are case tables run in a loop, with each failed expectation
 * tagged by its input.
 */
#include "QuorvantaCore/json/JSONText.h"
#include "QuorvantaCore/json/UTF8Repair.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvanta::core {
namespace {

TEST(LocalAPIJSONText, StrictParsingAcceptsOnlyOneWellFormedValue) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // Refused texts include trailing commas, comments, NaN, single quotes, unquoted keys, a number
    // too large for a double, a lone surrogate escape, a raw line feed inside a string and a
    // missing closing brace.
    const std::vector<Case> cases = {
        {R"({"a":[1,2.5,true,null,"x"]})", true},
        {" \t\n{}\r\n", true},
        {"\"\\u00e9\\ud83d\\ude00\"", true},
        {"-0", true},
        {"", false},
        {"{} {}", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"/* c */ {}", false},
        {"{} // c", false},
        {"NaN", false},
        {"1e400", false},
        {"'a'", false},
        {"{a:1}", false},
        {"\"\xff\"", false},
        {"\"\xc3\"", false},
        {"\"\\ud800\"", false},
        {"\"a\nb\"", false},
        {"{\"a\":\"b\"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseJSONStrict(c.text).has_value(), c.accepted) << c.text;
    }
}

TEST(LocalAPIJSONText, NestingIsBounded) {
    // nested(n) gives depth n: kJSONMaxDepth passes, one more fails, and 100000 fails too.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJSONStrict(nested(kJSONMaxDepth)));
    EXPECT_FALSE(parseJSONStrict(nested(kJSONMaxDepth + 1)));
    EXPECT_FALSE(parseJSONStrict(nested(100000)));
    // The second argument sets the depth bound. Object, object, array is depth 3, so a bound of 3
    // passes and 2 fails.
    EXPECT_TRUE(parseJSONStrict(R"({"a":{"b":[1]}})", 3));
    EXPECT_FALSE(parseJSONStrict(R"({"a":{"b":[1]}})", 2));
    // Brackets inside strings, escaped quotes included, do not count.
    EXPECT_TRUE(parseJSONStrict(R"(["[[[[\"[[[[", "{{{{"])", 1));
}

TEST(LocalAPIJSONText, RefusalsNameTheirFault) {
    struct Case {
        std::string text;
        std::optional<JSONFault> fault;  // none: accepted
    };
    // One level past the limit.
    const std::string deep = std::string(kJSONMaxDepth + 1, '[') + std::string(kJSONMaxDepth + 1, ']');
    const std::vector<Case> cases = {
        {"{\"a\":\"caf\\u00e9 \xC3\xA9\"}", std::nullopt},
        {"", JSONFault::notJSON},
        {"{\"a\":1,}", JSONFault::notJSON},
        {"\"\\ud800\"", JSONFault::notJSON},
        {"\"\xff\"", JSONFault::notUTF8},
        {"{}\xC3", JSONFault::notUTF8},
        {"{\"a\":\"\xED\xA0\x80\"}", JSONFault::notUTF8},
        {deep, JSONFault::tooDeep},
        {std::string(kJSONMaxDepth + 1, '['), JSONFault::tooDeep},
        // Ill-formed UTF-8 is named first, whatever else is wrong.
        {deep + "\xff", JSONFault::notUTF8},
        {"[1,]\xff", JSONFault::notUTF8},
        // A NUL ends nothing: what follows it is part of the text, so the text is no JSON.
        {std::string("{\"op\":\"status\"}\0garbage", 23), JSONFault::notJSON},
        {std::string("{\"op\":\"status\"}\0", 16), JSONFault::notJSON},
        {std::string("{\"a\":\"x\0y\"}", 11), JSONFault::notJSON},
    };
    for (const Case& c : cases) {
        const auto parsed = parseJSONChecked(c.text);
        const auto* fault = std::get_if<JSONFault>(&parsed);
        // An accepted text has no JSONFault in the variant, so nullopt is compared. The message is
        // cut to 40 bytes to keep the deep cases readable.
        EXPECT_EQ(fault ? std::optional(*fault) : std::nullopt, c.fault) << c.text.substr(0, 40);
        // The strict parser must accept exactly the texts for which the checked parser names no
        // fault.
        EXPECT_EQ(parseJSONStrict(c.text).has_value(), !c.fault) << c.text.substr(0, 40);
    }
}

TEST(LocalAPIJSONText, WritersSortKeysAndKeepSlashes) {
    const nlohmann::json value = {
        {"zeta", 1}, {"alpha", {{"y", "/a/b"}, {"b", nlohmann::json::array()}}}, {"Mid", "caf\xC3\xA9 \"q\" \\ \x01"}};
    EXPECT_EQ(writeJSONCompact(value),
              "{\"Mid\":\"caf\xC3\xA9 \\\"q\\\" \\\\ \\u0001\",\"alpha\":{\"b\":[],\"y\":\"/a/b\"},\"zeta\":1}");
    // The pretty form indents by two spaces per level and keeps an empty array as [].
    EXPECT_EQ(writeJSONPretty(value),
              "{\n"
              "  \"Mid\": \"caf\xC3\xA9 \\\"q\\\" \\\\ \\u0001\",\n"
              "  \"alpha\": {\n"
              "    \"b\": [],\n"
              "    \"y\": \"/a/b\"\n"
              "  },\n"
              "  \"zeta\": 1\n"
              "}");
}

TEST(LocalAPIJSONText, WritersRepairInvalidUTF8InValuesAndKeys) {
    const nlohmann::json value = {{"k\xFF", "v\xC3"}};
    const std::string out = writeJSONCompact(value);
    // Both the key and the value have their bad byte replaced by one replacement sequence, so the
    // output then parses strictly.
    EXPECT_EQ(out, "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
    EXPECT_TRUE(parseJSONStrict(out));
}

TEST(LocalAPIUTF8Repair, IllFormedSequencesBecomeOneReplacementEach) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain/ascii", "plain/ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", r},
        {"a\x80"
         "b",
         "a" + r + "b"},
        {"\xC3", r},  // cut at the end
        {"\xE2\x82"
         "A",
         r + "A"},                            // truncated three-byte sequence: one U+FFFD
        {"\xF0\x9F\x98", r},                  // truncated four-byte sequence
        {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
        {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // Each input is checked three ways: the repaired text matches, the repaired text is valid, and
    // the input counts as valid exactly when repair leaves it unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(repairUTF8(c.in), c.out) << c.in;
        EXPECT_TRUE(isValidUTF8(repairUTF8(c.in))) << c.in;
        EXPECT_EQ(isValidUTF8(c.in), c.in == c.out) << c.in;
    }
}

}  // namespace
}  // namespace quorvanta::core
