/*
 * Tests names and paths for the scan, byte by byte: whether a name is system junk, whether a
 * file's extension is on an include list, whether a folder would extend a six-fold repeat of its
 * own path, and how an exclusion path is stored. The case-free helpers compare ASCII letters only.
 * isJunkName sends dot-names to the exact list and the Trash rule, and other names to the
 * case-free list and the FOUND./FILE….CHK patterns. keptOutAsLoop splits a full path into parent
 * and last name for repeatsSixTimes. No function keeps state.
 */
#include "QuorvantaCore/index_engine/ScanRules.h"

#include <algorithm>
#include <cctype>

namespace quorvanta::index_engine {
namespace {

// The length check comes first so the loop index is in range for both views; the unsigned char
// cast keeps tolower defined for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// With k at most 3, six repetitions need 6 × 3 = 18 components, which is the size of the parts
// array.
constexpr size_t kGuardComponents = 18;  // six repetitions of a block of three names

}  // namespace

bool isDriveTrashName(std::string_view name) {
    constexpr std::string_view shared = ".Trash";
    if (!name.starts_with(shared)) return false;
    if (name.size() == shared.size()) return true;
    // The name is longer than ".Trash" here, so this offset is at most its size; ".Trash-" alone
    // leaves an empty user and is refused.
    const std::string_view user = name.substr(shared.size() + 1);
    return name[shared.size()] == '-' && !user.empty() &&
           std::all_of(user.begin(), user.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isJunkName(std::string_view name, bool isFolder) {
    if (!name.empty() && name[0] == '.') {
        if (name.size() >= 2 && name[1] == '_') return true;
        for (std::string_view j : kDotJunkNames)
            if (name == j) return true;
        return isDriveTrashName(name);
    }
    if (name == "Icon\r") return true;
    for (std::string_view j : kJunkNamesAnyCase)
        if (equalsIgnoringCase(name, j)) return true;
    // The size check guarantees that name[6], the byte after "FOUND.", exists; "FOUND.000" as a
    // folder matches.
    if (isFolder && name.size() > 6 && startsWithIgnoringCase(name, "FOUND.") &&
        std::isdigit(static_cast<unsigned char>(name[6])))
        return true;
    // Twelve bytes are "FILE", four unchecked bytes and ".CHK", as in "FILE0001.CHK".
    return name.size() == 12 && startsWithIgnoringCase(name, "FILE") && endsWithIgnoringCase(name, ".CHK");
}

bool includedByExtension(std::string_view name, const std::vector<std::string>& exts) {
    const size_t dot = name.rfind('.');
    // A name whose only dot leads, such as ".profile", has no extension; "a.TXT" yields "TXT".
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    for (const std::string& e : exts)
        if (equalsIgnoringCase(ext, e)) return true;
    return false;
}

bool repeatsSixTimes(std::string_view folderPath, std::string_view child) {
    std::array<std::string_view, kGuardComponents> parts;
    size_t n = 0;
    // parts[0] is the child, followed by the folder's components from last to first.
    parts[n++] = child;
    size_t end = folderPath.size();
    while (n < kGuardComponents && end > 0) {
        const size_t slash = folderPath.rfind('/', end - 1);
        const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (start == end) break;  // an empty component ("a//b", a trailing "/") ends the path
        parts[n++] = folderPath.substr(start, end - start);
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    for (size_t k = 1; k <= 3; ++k) {
        if (n < 6 * k) continue;
        bool repeated = true;
        // For k = 1, parts[0..4] must equal parts[1..5], meaning six equal names; for k = 2,
        // twelve components must alternate a/b.
        for (size_t i = 0; i < 5 * k && repeated; ++i) repeated = parts[i] == parts[i + k];
        if (repeated) return true;
    }
    return false;
}

bool keptOutAsLoop(std::string_view folderPath) {
    const size_t slash = folderPath.rfind('/');
    if (slash == std::string_view::npos) return false;
    return repeatsSixTimes(folderPath.substr(0, slash), folderPath.substr(slash + 1));
}

std::string normalisedExclusion(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

}  // namespace quorvanta::index_engine
