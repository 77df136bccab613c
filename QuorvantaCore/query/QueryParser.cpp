// The token dispatch of the search language: plain words, negation, OR groups, the case and
// regex modes, and the filter keys with their aliases. Filter values are read by the value
// syntaxes (SizeValue.cpp, DateValue.cpp, AudioNumberValue.cpp).
#include "QuorvantaCore/query/QueryParser.h"
#include "QuorvantaCore/query/ValueSyntax.h"

#include "QuorvantaCore/search/PosixRegex.h"
#include "QuorvantaCore/text/Case.h"
#include "QuorvantaCore/text/Grapheme.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace quorvanta::core {
namespace {

using Field = AudioCond::Field;

// The kind of filter a key word names; Parse::filter dispatches on it, one case per enumerator.
enum class Key {
    caseOn,
    caseOff,
    regex,
    ext,
    size,
    date,
    path,
    folder,
    file,
    junk,
    content,
    audioNumber,
    lossless,
    audioText,
};

// A table entry: the filter kind, plus the audio field for the audioNumber, lossless and audioText
// keys. The other keys ignore the field.
struct Keyword {
    Key key;
    Field field = Field::bitrate;  // audio keys only
};

// Keys are compared lower-cased; several aliases name one filter.
const std::unordered_map<std::string_view, Keyword>& keywords() {
    // Built once, on first use, as a function-local static. The keys are views of string literals,
    // so they stay valid for the whole process.
    static const std::unordered_map<std::string_view, Keyword> table = {
        {"case", {Key::caseOn}},
        {"nocase", {Key::caseOff}},
        {"regex", {Key::regex}},
        {"ext", {Key::ext}},
        {"size", {Key::size}},
        {"dm", {Key::date}},
        {"datemodified", {Key::date}},
        {"path", {Key::path}},
        {"in", {Key::path}},
        {"folder", {Key::folder}},
        {"file", {Key::file}},
        {"junk", {Key::junk}},
        {"content", {Key::content}},
        {"bitrate", {Key::audioNumber, Field::bitrate}},
        {"br", {Key::audioNumber, Field::bitrate}},
        {"bpm", {Key::audioNumber, Field::bpm}},
        {"dur", {Key::audioNumber, Field::dur}},
        {"duration", {Key::audioNumber, Field::dur}},
        {"length", {Key::audioNumber, Field::dur}},
        {"year", {Key::audioNumber, Field::year}},
        {"samplerate", {Key::audioNumber, Field::rate}},
        {"rate", {Key::audioNumber, Field::rate}},
        {"sr", {Key::audioNumber, Field::rate}},
        {"bits", {Key::audioNumber, Field::bits}},
        {"bitdepth", {Key::audioNumber, Field::bits}},
        {"depth", {Key::audioNumber, Field::bits}},
        {"channels", {Key::audioNumber, Field::channels}},
        {"ch", {Key::audioNumber, Field::channels}},
        {"lossless", {Key::lossless, Field::lossless}},
        {"artist", {Key::audioText, Field::artist}},
        {"title", {Key::audioText, Field::title}},
        {"album", {Key::audioText, Field::album}},
        {"genre", {Key::audioText, Field::genre}},
        {"key", {Key::audioText, Field::key}},
        {"codec", {Key::audioText, Field::codec}},
    };
    return table;
}

// Throws "<word>: needs a value". The word is the filter's name as the caller passes it; for audio
// text filters that is the matched table key.
[[noreturn]] void needsValue(std::string_view word) {
    throw QueryError::invalid(std::string(word) + ": needs a value");
}

// The ext: filter's own list rule: pieces between ";" and ",", lower-cased, dots stripped at
// both ends (a piece of dots alone stays as an empty extension).
std::vector<std::string> extList(std::string_view value) {
    // Each piece is lower-cased and trimmed of dots at both ends. For example, ".MP3." gives first
    // = 1 and last = 3, so it becomes substr(1, 3) = "mp3". A piece of dots only, such as "..",
    // becomes "".
    std::vector<std::string> exts;
    for (const std::string_view piece : value_syntax::pieces(value, ";,")) {
        std::string ext = text::lowercased(piece);
        const auto first = ext.find_first_not_of('.');
        ext = first == std::string::npos ? std::string() : ext.substr(first, ext.find_last_not_of('.') + 1 - first);
        exts.push_back(std::move(ext));
    }
    // A value that yields no piece at all fails as "ext: needs a value", so an Ext term never has
    // an empty list.
    if (exts.empty()) needsValue("ext");
    return exts;
}

bool losslessFlag(std::string_view value) {
    const std::string word = text::lowercased(value);
    // A bare "lossless:" counts as yes. The error below quotes the value as typed, not
    // lower-cased.
    if (word.empty() || word == "yes" || word == "true" || word == "1" || word == "ja") return true;
    if (word == "no" || word == "false" || word == "0" || word == "nein") return false;
    throw QueryError::invalid("lossless: " + std::string(value));
}

// Where the first ":" that is a character of its own starts; npos without one.
std::size_t keySeparator(std::string_view text) {
    // Walks grapheme clusters, so a ":" fused with a following combining mark is not a separator.
    // In "a:b" the colon at 1 is its own cluster, so 1 is returned.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text::graphemeEnd(text, at);
        if (end == at + 1 && text[at] == ':') return at;
        at = end;
    }
    return std::string_view::npos;
}

}  // namespace

// One parse: the groups so far and the modes in force.
class QueryParser::Parse {
public:
    // The calendar is held by reference; a Parse lives only inside QueryParser::parse, which owns
    // the calendar for that time.
    Parse(std::chrono::system_clock::time_point now, const Calendar& calendar) : now_(now), calendar_(calendar) {}

    void orSeparator() {
        // Only opens a new group when the current one has terms, so "a || b" or a leading "|" adds
        // no extra empty group. back() is valid because groups_ starts with one group.
        if (!groups_.back().empty()) groups_.emplace_back();
    }

    void token(const Token& token) {
        // A quoted token is always a plain name: no negation, no key, no wildcard and no regex
        // mode. It still takes the current case mode.
        if (token.quoted) return add(false, namePred(token.text, false));
        std::string_view body = token.text;
        bool neg = false;
        // "!" negates only as a character of its own with more text after it; a lone "!" is
        // searched as a name.
        if (body.size() > 1 && body[0] == '!' && text::graphemeEnd(body, 0) == 1) {
            neg = true;
            body.remove_prefix(1);
        }
        const std::size_t colon = keySeparator(body);
        const auto keyword = colon == std::string_view::npos ? keywords().end()
                                                             : keywords().find(text::lowercased(body.substr(0, colon)));
        // With no separator, or an unknown key such as "foo:bar", the whole body (after any "!")
        // becomes a word, so "foo:bar" is searched as a name.
        if (keyword == keywords().end()) return add(neg, namePred(body, regexMode_));
        // The value is everything after the first separator, and it may be empty.
        filter(keyword->second, keyword->first, body.substr(colon + 1), neg);
    }

    Query finish() {
        // Drops groups left empty, for example by a trailing "|". A blank text therefore gives a
        // query with no groups.
        std::erase_if(groups_, [](const auto& group) { return group.empty(); });
        return Query{std::move(groups_)};
    }

private:
    // Each term records the case mode in force when it is added, so a case key affects only the
    // words after it.
    void add(bool neg, Pred pred) { groups_.back().push_back(Term{neg, std::move(pred), caseMode_}); }

    void filter(const Keyword& keyword, std::string_view word, std::string_view value, bool neg) {
        switch (keyword.key) {
            case Key::caseOn:
            case Key::caseOff:
                // The mode stays switched for the rest of the text, across OR groups. A value is
                // added after the switch, as a literal name that is never a wildcard or regex.
                caseMode_ = keyword.key == Key::caseOn;
                if (!value.empty()) add(neg, Pred::Name{std::string(value)});
                return;
            case Key::regex:
                // A bare "regex:" turns on regex mode for every later plain word. "regex:pat" adds
                // just that one regex term.
                if (value.empty())
                    regexMode_ = true;
                else
                    add(neg, regexPred(value));
                return;
            case Key::ext:
                return add(neg, Pred::Ext{extList(value)});
            case Key::size:
                return add(neg, Pred::Size{parseSize(value)});
            case Key::date:
                return add(neg, Pred::Date{parseDate(value, now_, calendar_)});
            case Key::path:
                if (value.empty()) needsValue("path");
                return add(neg, Pred::Path{std::string(value)});
            case Key::folder:
            case Key::file:
                // Adds the kind term, then an optional name term, both with the same negation. So
                // "!folder:x" means "not a folder AND not named x".
                add(neg, Pred::Kind{keyword.key == Key::folder});
                if (!value.empty()) add(neg, Pred::Name{std::string(value)});
                return;
            case Key::junk:
                return add(neg, Pred::Junk{});
            case Key::content:
                if (value.empty()) needsValue("content");
                return add(neg, Pred::Content{std::string(value)});
            case Key::audioNumber:
                return add(neg, Pred::Audio{audioNumber(keyword.field, value)});
            case Key::lossless: {
                // An empty value reads as yes (see losslessFlag).
                AudioCond cond(Field::lossless);
                cond.flag = losslessFlag(value);
                return add(neg, Pred::Audio{std::move(cond)});
            }
            case Key::audioText: {
                // An empty value here fails with the typed key, for example "artist: needs a
                // value".
                if (value.empty()) needsValue(word);
                AudioCond cond(keyword.field);
                cond.text = std::string(value);
                return add(neg, Pred::Audio{std::move(cond)});
            }
        }
    }

    std::chrono::system_clock::time_point now_;
    const Calendar& calendar_;
    // Starts with one empty group, so add and orSeparator can always use back().
    std::vector<std::vector<Term>> groups_ = std::vector<std::vector<Term>>(1);  // one empty group
    bool caseMode_ = false;
    // Once set, it stays on until the parse ends; no key here turns it off.
    bool regexMode_ = false;
};

Pred QueryParser::namePred(std::string_view text, bool regex) {
    // Regex mode is checked first, so in that mode "*" and "?" are regex characters, not
    // wildcards.
    if (regex) return regexPred(text);
    if (text.find_first_of("*?") != std::string_view::npos) return Pred::Glob{std::string(text)};
    return Pred::Name{std::string(text)};
}

Pred QueryParser::regexPred(std::string_view pattern) {
    std::string text(pattern);
    // Checked with case-sensitive flags only. A bad pattern "a(" fails as "regex: a(: <reason>",
    // and nothing is kept from the trial compile.
    if (const auto reason = PosixRegex::syntaxError(text)) throw QueryError::invalid("regex: " + text + ": " + *reason);
    return Pred::Regex{std::move(text)};
}

Query QueryParser::parse(std::string_view text, std::chrono::system_clock::time_point now, const Calendar& calendar) {
    // A fresh Parse for each call, so case and regex modes never carry over from one search text
    // to the next.
    Parse parse(now, calendar);
    for (const Token& token : tokenize(text)) {
        if (token.isOr)
            parse.orSeparator();
        else
            parse.token(token);
    }
    return parse.finish();
}

}  // namespace quorvanta::core
