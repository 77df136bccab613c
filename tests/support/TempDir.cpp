/*
 * TempDir makes a uniquely named folder under $TMPDIR, or /tmp when that is unset or empty, and
 * removes its whole tree when destroyed. The free functions read the results back, each turning a
 * failure into an empty or zero result rather than an error.
 */
#include "tests/support/TempDir.h"

#include "tests/support/DeepTree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvanta::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place with a unique name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/t-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    // When removing by path fails, the tree is removed through descriptors instead.
    if (ec) removeByDescriptors(path_);  // a tree nested deeper than PATH_MAX, for one
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after writing, so a file that failed to open is reported here too.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

unsigned fileMode(const std::filesystem::path& path) {
    struct stat st {};
    // lstat reports a link itself; any failure gives 0.
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, an unlistable folder simply gives no names; the listing order is
    // unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorvanta::test
