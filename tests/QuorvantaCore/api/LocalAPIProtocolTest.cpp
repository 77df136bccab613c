/*
 * Tests LocalAPI::handle, which maps one request text and a Backend to one reply text with no
 * socket involved. FakeBackend serves a fixed volume list and search result and records every
 * call. Each test can therefore check the exact reply bytes and whether the back-end was reached,
 * which refused requests must never do. Further tests cover the limit rules, record conversion to
 * and from JSON, the default socket path, and a mutation run that asks for one JSON object per
 * reply.
 */
#include "QuorvantaCore/api/LocalAPI.h"
#include "QuorvantaCore/json/JSONText.h"
#include "QuorvantaCore/query/Calendar.h"
#include "QuorvantaCore/query/QueryParser.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

using LocalAPI::Backend;
using LocalAPI::Row;
using LocalAPI::SearchResult;
using LocalAPI::Volume;

// A back-end that answers from fixed lists and records what it was asked.
struct FakeBackend {
    std::vector<Volume> volumeList;
    SearchResult result;
    int volumeCalls = 0;
    // Each search call appends the Query it was given and the limit, in call order.
    std::vector<std::pair<Query, std::int64_t>> searches;  // (query, limit)

    // The lambdas capture this, so the FakeBackend must outlive every Backend it returns. The
    // counters have no lock and are only touched from the test's own thread.
    Backend backend() {
        Backend b;
        b.volumes = [this] {
            ++volumeCalls;
            return volumeList;
        };
        b.search = [this](const Query& query, std::int64_t limit) {
            searches.emplace_back(query, limit);
            return result;
        };
        return b;
    }
};

// Builds the expected Query from plain text, using the current clock and calendar, to compare with
// what search received.
Query parsed(std::string_view text) {
    return QueryParser::parse(text, std::chrono::system_clock::now(), Calendar::current());
}

// queryJSON must already be JSON text with quotes and escapes. extra goes before the closing brace
// and starts with a comma, so search("\"a\"", ",\"limit\":0") yields
// {"op":"search","query":"a","limit":0}.
std::string search(std::string_view queryJSON, std::string_view extra = "") {
    return std::string(R"({"op":"search","query":)") + std::string(queryJSON) + std::string(extra) + "}";
}

TEST(LocalAPIProtocol, ErrorRepliesAreByteExact) {
    // 4097 bytes is one more than the 4096-byte request limit.
    const std::string tooLarge(4097, 'x');
    // 1025 bytes of query text, one past the 1024-byte query limit.
    const std::string longQuery = "\"" + std::string(1025, 'a') + "\"";
    struct Case {
        std::string request;
        std::string reply;
    };
    const std::string notObject = R"({"error":"expected a JSON object with \"op\"","ok":false})";
    const std::string unknownOp = R"J({"error":"unknown op (supported: status, search)","ok":false})J";
    const std::string queryType = R"({"error":"\"query\" must be a string","ok":false})";
    const std::string limitErr = R"({"error":"\"limit\" must be a positive integer","ok":false})";
    const std::string notUTF8 = R"({"error":"request is not valid UTF-8","ok":false})";
    const std::string tooDeep = R"({"error":"request nests deeper than 64 levels","ok":false})";
    const std::string notJSON = R"({"error":"request is not valid JSON","ok":false})";
    // The enclosing object, 64 arrays and the inner object make 66 levels, which is over 64.
    const std::string deepValue = std::string(64, '[') + "{}" + std::string(64, ']');
    // The case order shows the fault priority: ill-formed UTF-8 is reported before depth, and an
    // unclosed run of 100 braces is too deep rather than not JSON. Op names are case-sensitive.
    const std::vector<Case> cases = {
        {tooLarge, R"({"error":"request too large","ok":false})"},
        // Each fault of a request that is no object with "op" is named.
        {"", notObject},
        {" \t\r", notObject},
        {"[]", notObject},
        {"null", notObject},
        {"{}", notObject},
        {R"({"query":"a"})", notObject},
        {R"({"op":1})", notObject},
        {R"({"op":null,"query":"a"})", notObject},
        {"not json", notJSON},
        {R"({"op":"status")", notJSON},
        {R"({"op":"status",})", notJSON},
        {R"({"op":"status"} x)", notJSON},
        {R"({"op":"status","q":"\ud800"})", notJSON},
        {"{\"op\":\"status\",\"x\":\"\xff\"}", notUTF8},
        {"{\"op\":\"status\",\"x\":\"caf\xc3\"}", notUTF8},
        {"{\"op\":\"status\"}\xc0\xaf", notUTF8},
        {"\xed\xa0\x80", notUTF8},
        {std::string(100, '[') + std::string(100, ']'), tooDeep},
        {R"({"op":"status","x":)" + deepValue + "}", tooDeep},
        {std::string(100, '[') + "\xff", notUTF8},
        {std::string(100, '{'), tooDeep},
        {R"({"op":"STATUS"})", unknownOp},
        {R"({"op":""})", unknownOp},
        {R"({"op":"search"})", queryType},
        {R"({"op":"search","query":5})", queryType},
        {R"({"op":"search","query":null})", queryType},
        {R"({"op":"search","query":["a"]})", queryType},
        {search(longQuery), R"({"error":"query too long","ok":false})"},
        {search(R"("a")", R"(,"limit":0)"), limitErr},
        {search(R"("ext:")"), R"J({"error":"invalid(\"ext: needs a value\")","ok":false})J"},
        {search(R"("size:a\\b")"), R"J({"error":"invalid(\"size: a\\\\b\")","ok":false})J"},
        // A regular expression that does not compile is an error, never a search of everything.
        {search(R"("regex:(")"), R"J({"error":"invalid(\"regex: (: Unmatched ( or \\\\(\")","ok":false})J"},
        {search(R"("regex:[")"), R"J({"error":"invalid(\"regex: [: Invalid regular expression\")","ok":false})J"},
        {search(R"("regex:a{2")"), R"J({"error":"invalid(\"regex: a{2: Unmatched \\\\{\")","ok":false})J"},
        {search(R"("regex:(?<")"),
         R"J({"error":"invalid(\"regex: (?<: Invalid preceding regular expression\")","ok":false})J"},
        {search(R"("x regex:(a|")"), R"J({"error":"invalid(\"regex: (a: Unmatched ( or \\\\(\")","ok":false})J"},
        {search(R"("regex:a\u0000b")"),
         R"J({"error":"invalid(\"regex: a\\0b: NUL character in the expression\")","ok":false})J"},
    };
    // A fresh fake for each case lets the two checks below prove that no refused request reached
    // the back-end.
    for (const Case& c : cases) {
        FakeBackend fake;
        EXPECT_EQ(LocalAPI::handle(c.request, fake.backend()), c.reply) << "request: " << c.request.substr(0, 80);
        EXPECT_EQ(fake.volumeCalls, 0) << c.request.substr(0, 80);
        EXPECT_TRUE(fake.searches.empty()) << c.request.substr(0, 80);
    }
}

TEST(LocalAPIProtocol, RequestSizeLimitCountsBytesBeforeParsing) {
    const std::string head = R"({"op":"status"})";
    // The 15-byte head is padded with 4081 spaces to exactly 4096 bytes, which is still accepted,
    // so trailing whitespace counts toward the limit.
    std::string exact = head + std::string(LocalAPI::maxRequestBytes - head.size(), ' ');
    ASSERT_EQ(exact.size(), 4096u);
    FakeBackend fake;
    EXPECT_EQ(LocalAPI::handle(exact, fake.backend()), R"({"entries":0,"ok":true,"volumes":[]})");
    EXPECT_EQ(fake.volumeCalls, 1);

    // One more byte is refused before parsing, and volumeCalls stays at 1.
    exact += ' ';
    EXPECT_EQ(LocalAPI::handle(exact, fake.backend()), R"({"error":"request too large","ok":false})");
    EXPECT_EQ(fake.volumeCalls, 1);
}

TEST(LocalAPIProtocol, QueryLimitCountsUTF8Bytes) {
    std::string euros;
    // 341 three-byte sequences take 1023 bytes. Adding "a" makes 1024 and passes; adding a
    // two-byte sequence makes 1025 and fails, though that is only 342 characters.
    for (int i = 0; i < 341; ++i) euros += "\xE2\x82\xAC";  // 1023 bytes, 341 characters
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {euros + "a", true},          // 1024 bytes
        {euros + "\xC3\xA9", false},  // 1025 bytes, 342 characters
        {std::string(1024, 'a'), true},
        {std::string(1025, 'a'), false},
    };
    for (const Case& c : cases) {
        FakeBackend fake;
        const std::string reply = LocalAPI::handle(search("\"" + c.text + "\""), fake.backend());
        if (c.accepted) {
            ASSERT_EQ(fake.searches.size(), 1u) << reply;
            EXPECT_EQ(fake.searches[0].first, parsed(c.text));
        } else {
            EXPECT_EQ(reply, R"({"error":"query too long","ok":false})");
            EXPECT_TRUE(fake.searches.empty());
        }
    }
}

TEST(LocalAPIProtocol, LimitIsReadLikeAnInteger) {
    struct Case {
        std::string limit;      // the member's JSON, "" for none
        std::int64_t expected;  // 0: the limit error
    };
    // An absent limit means 50. Numbers are truncated toward zero and capped at 200, and true
    // counts as 1. Anything under 1 after truncation is refused, as are false, strings, null,
    // arrays and objects; 0.99, for instance, truncates to 0.
    const std::vector<Case> cases = {
        {"", 50},     {"2.5", 2},   {"true", 1},  {"1000", 200}, {"1e300", 200},
        {"200", 200}, {"201", 200}, {"1", 1},     {"1.999", 1},  {"18446744073709551615", 200},
        {"0", 0},     {"-3", 0},    {"false", 0}, {"\"5\"", 0},  {"null", 0},
        {"[]", 0},    {"{}", 0},    {"0.99", 0},  {"-1e300", 0}, {"-0.5", 0},
    };
    for (const Case& c : cases) {
        FakeBackend fake;
        const std::string extra = c.limit.empty() ? "" : ",\"limit\":" + c.limit;
        const std::string reply = LocalAPI::handle(search("\"a\"", extra), fake.backend());
        if (c.expected == 0) {
            EXPECT_EQ(reply, R"({"error":"\"limit\" must be a positive integer","ok":false})") << "limit " << c.limit;
            EXPECT_TRUE(fake.searches.empty()) << "limit " << c.limit;
        } else {
            ASSERT_EQ(fake.searches.size(), 1u) << "limit " << c.limit << ": " << reply;
            EXPECT_EQ(fake.searches[0].second, c.expected) << "limit " << c.limit;
        }
    }
}

TEST(LocalAPIProtocol, StatusListsVolumesInOrderWithTheirSum) {
    FakeBackend fake;
    // Status ignores every other member, even ones of the wrong type.
    EXPECT_EQ(LocalAPI::handle(R"({"op":"status","query":5,"limit":"x"})", fake.backend()),
              R"({"entries":0,"ok":true,"volumes":[]})");

    fake.volumeList = {{"Data", "/srv/data", 12, true, false}, {"Old \"disk\"", "/media/old", 30, false, true}};
    // entries is the sum 12 + 30 = 42. Volumes keep their order, and the quotes in a name are
    // escaped.
    EXPECT_EQ(LocalAPI::handle(R"({"op":"status"})", fake.backend()),
              R"({"entries":42,"ok":true,"volumes":[)"
              R"({"entries":12,"name":"Data","offline":false,"root":"/srv/data","scanning":true},)"
              R"({"entries":30,"name":"Old \"disk\"","offline":true,"root":"/media/old","scanning":false}]})");
    EXPECT_TRUE(fake.searches.empty());
}

TEST(LocalAPIProtocol, SearchReplyEchoesTheQueryAndCountsRows) {
    FakeBackend fake;
    fake.result.total = 1234;
    fake.result.rows = {{"/home/me/a.pdf", "a.pdf", "file", 1024, 1700000000},
                        {"/home/me/Docs", "Docs", "folder", 0, 4294967295u}};
    const std::string query = "  r\xC3\xA9sum\xC3\xA9 \\\"x\\\" /tmp  ";  // JSON text of the query
    // Member order in the request does not matter, and the unknown "other" member is ignored.
    const std::string reply =
        LocalAPI::handle(R"({"limit":7,"op":"search","other":[1],"query":")" + query + "\"}", fake.backend());
    // The query is echoed as JSON text with its spaces and escapes kept. shown counts the 2 rows,
    // while total comes from the back-end.
    EXPECT_EQ(reply, R"({"ok":true,"query":")" + query +
                         R"(","results":[)"
                         R"({"kind":"file","modified":1700000000,"name":"a.pdf","path":"/home/me/a.pdf","size":1024},)"
                         R"({"kind":"folder","modified":4294967295,"name":"Docs","path":"/home/me/Docs","size":0}],)"
                         R"("shown":2,"total":1234})");
    ASSERT_EQ(fake.searches.size(), 1u);
    // The back-end receives the unescaped query text.
    EXPECT_EQ(fake.searches[0].first, parsed("  r\xC3\xA9sum\xC3\xA9 \"x\" /tmp  "));
    EXPECT_EQ(fake.searches[0].second, 7);
    EXPECT_EQ(fake.volumeCalls, 0);

    fake.result = {};
    // An empty result gives an empty results array and zero counts.
    EXPECT_EQ(LocalAPI::handle(search("\"nothing\""), fake.backend()),
              R"({"ok":true,"query":"nothing","results":[],"shown":0,"total":0})");
}

TEST(LocalAPIProtocol, InvalidUTF8InRowsIsReplaced) {
    FakeBackend fake;
    fake.result.total = 1;
    fake.result.rows = {
        {"/data/bad\xFF"
         "name/x\xC3",
         "x\xC3", "file", 1, 2}};
    const std::string reply = LocalAPI::handle(search("\"x\""), fake.backend());
    // Each ill-formed byte in a row's path and name becomes one replacement sequence in the reply.
    EXPECT_EQ(reply, R"({"ok":true,"query":"x","results":[{"kind":"file","modified":2,)"
                     "\"name\":\"x\xEF\xBF\xBD\",\"path\":\"/data/bad\xEF\xBF\xBDname/x\xEF\xBF\xBD\","
                     R"("size":1}],"shown":1,"total":1})");
}

// A back-end that fails is answered with its failure's words, never with an error reply that
// says nothing.
TEST(LocalAPIProtocol, AFailingBackEndIsAnsweredWithItsFailure) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"a failure with words", [] { throw std::runtime_error("shutting down"); },
         R"({"error":"shutting down","ok":false})"},
        {"memory running out", [] { throw std::bad_alloc(); }, R"({"error":"out of memory","ok":false})"},
        {"a failure without words", [] { throw std::runtime_error(""); }, R"({"error":"internal error","ok":false})"},
        {"something that is no exception", [] { throw 7; }, R"({"error":"internal error","ok":false})"},
    };
    // Each failure is checked through both ops. An exception's message becomes the error,
    // bad_alloc becomes "out of memory", and an empty message or a non-exception throw becomes
    // "internal error".
    for (const Case& c : cases) {
        Backend backend;
        backend.volumes = [&]() -> std::vector<Volume> {
            c.fail();
            return {};
        };
        backend.search = [&](const Query&, std::int64_t) -> SearchResult {
            c.fail();
            return {};
        };
        EXPECT_EQ(LocalAPI::handle(R"({"op":"status"})", backend), c.reply) << c.what;
        EXPECT_EQ(LocalAPI::handle(search("\"a\""), backend), c.reply) << c.what;
    }
}

TEST(LocalAPIProtocol, RecordsRoundTripThroughJSON) {
    // The largest 64-bit size and the largest 32-bit modified time both survive the round trip.
    const Row row{"/a/b", "b", "file", 18446744073709551615ull, 4294967295u};
    const Volume volume{"V", "/", -5, true, false};
    EXPECT_EQ(LocalAPI::rowFromJSON(LocalAPI::toJSON(row)), row);
    EXPECT_EQ(LocalAPI::volumeFromJSON(LocalAPI::toJSON(volume)), volume);

    nlohmann::json bad = LocalAPI::toJSON(row);
    // 4294967296 is one past the 32-bit range, so the row is rejected.
    bad["modified"] = 4294967296ull;
    EXPECT_FALSE(LocalAPI::rowFromJSON(bad));
    bad = LocalAPI::toJSON(row);
    bad["size"] = -1;
    EXPECT_FALSE(LocalAPI::rowFromJSON(bad));
    // Dropping a required member, or giving an array instead of an object, makes volumeFromJSON
    // fail; a negative entries count round-trips unchanged.
    bad = LocalAPI::toJSON(volume);
    bad.erase("offline");
    EXPECT_FALSE(LocalAPI::volumeFromJSON(bad));
    EXPECT_FALSE(LocalAPI::volumeFromJSON(nlohmann::json::array()));
}

TEST(LocalAPIProtocol, DefaultSocketIsInTheDataDirectory) {
    const std::filesystem::path path = LocalAPI::defaultSocketPath();
    // The socket sits in an app folder under XDG_DATA_HOME, and that folder must exist after the
    // call.
    EXPECT_EQ(path, std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Quorvanta" / "api.sock");
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
}

// Mutations of valid requests (byte flips, cuts, insertions of JSON punctuation, splices) must
// never crash the handler, and every reply is one JSON object with a boolean "ok".
TEST(LocalAPIProtocol, MutatedRequestsAlwaysGetOneJSONObject) {
    // Four seeds are mutated over 10000 iterations.
    quorvanta::test::MutationPlan plan;
    plan.seeds = {
        R"({"op":"status"})",
        R"({"op":"search","query":"ext:pdf size:>1mb","limit":20})",
        R"({"op":"search","query":"a|b !c \"x y\"","limit":2.5})",
        R"({"op":"search","query":"\u00e9\ud83d\ude00","limit":true,"x":[{"y":null}]})",
    };
    plan.iterations = 10000;
    FakeBackend fake;
    fake.volumeList = {{"V", "/v", 3, false, false}};
    fake.result = {5, {{"/v/a", "a", "file", 1, 1}}};
    // The Backend is built once, and its lambdas still point at fake for every mutation.
    const Backend backend = fake.backend();
    quorvanta::test::forEachMutation(plan, [&](const std::string& request) {
        const std::string reply = LocalAPI::handle(request, backend);
        const auto parsed = parseJSONStrict(reply);
        ASSERT_TRUE(parsed && parsed->is_object() && (*parsed)["ok"].is_boolean())
            << "request: " << request << "\nreply: " << reply;
        // A failure reply must carry a non-empty error string.
        if (!(*parsed)["ok"].get<bool>()) {
            ASSERT_TRUE(parsed->contains("error") && (*parsed)["error"].is_string() &&
                        !(*parsed)["error"].get<std::string>().empty())
                << "request: " << request << "\nreply: " << reply;
        }
        // A reply holds no line feed, so the line feed that ends a reply on the wire stays
        // unambiguous.
        ASSERT_EQ(reply.find('\n'), std::string::npos) << reply;
    });
}

}  // namespace
}  // namespace quorvanta::core
