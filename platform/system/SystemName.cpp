#include "platform/system/SystemName.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>

namespace quorvanta::platform {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shell-style value as os-release writes it: in double or single quotes, or bare; inside double
// quotes and bare, a backslash takes the next character as it is.
std::string unquoted(std::string_view value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
        } else if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
        } else if (c == '"' || (c == '\'' && quote == 0)) {
            quote = quote == c ? 0 : c;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string prettyName(std::string_view text) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    std::string found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // A later assignment wins, as it does when the shell reads the file.
        if (line.starts_with(kKey)) found = unquoted(line.substr(kKey.size()));
    }
    return found;
}

std::string systemName(const std::string& osRelease, const std::string& fallbackRelease) {
    for (const std::string* path : {&osRelease, &fallbackRelease}) {
        std::string name = prettyName(readFile(*path));
        if (!name.empty()) return name;
    }
    utsname names{};
    if (uname(&names) != 0) return "?";
    return std::string(names.sysname) + " " + names.release;
}

}  // namespace quorvanta::platform
