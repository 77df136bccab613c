// audio-info <file>...: what the tag readers find in each file.
// audio-check <dir> [--limit N] | --list <file>: the readers measured against libavformat over a
// sample of files, one report line per extension. A folder or list that cannot be read ends the
// command with its failure line.
#include "QuorvantaCore/text/Utf8.h"
#include "audio/parser/AudioParser.h"
#include "quorvanta_cli/AudioCheck.h"
#include "quorvanta_cli/AudioInfo.h"
#include "quorvanta_cli/Commands.h"
#include "quorvanta_cli/Options.h"
#include "quorvanta_cli/ReferenceAudioProbe.h"
#include "quorvanta_cli/Shared.h"
#include "quorvanta_cli/Tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace quorvanta::cli {
namespace {

std::optional<core::AudioMeta> parseFile(const std::string& path) {
    return audio::AudioParser::parse(path, lowerExtension(path));
}

// The whole contents of a file, read to its end; none, with errno set, when it cannot be read.
std::optional<std::string> readToEnd(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

// The non-empty lines of a UTF-8 text file, or why it cannot be read as such.
std::variant<std::vector<std::string>, std::string> listLines(const std::string& listFile) {
    const std::optional<std::string> text = readToEnd(listFile);
    if (!text) return std::generic_category().message(errno);
    if (!core::text::isValidUtf8(*text)) return std::string("not UTF-8 text");
    std::vector<std::string> lines;
    std::istringstream split(*text);
    for (std::string line; std::getline(split, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// 0 when the path names a file that can be opened for reading, else the reason's errno (a folder
// gives EISDIR). Opened without blocking, so a FIFO without a writer is no wait.
int unreadableFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd);
    return error;
}

}  // namespace

int audioInfoCommand(Cli& cli) {
    if (cli.args.size() < 2) usageExit(cli, "audio-info");
    // A file that is not audio is "not parsed"; one that cannot be opened is also a failure.
    int status = kSuccess;
    for (std::size_t i = 1; i < cli.args.size(); ++i) {
        const std::string path = *cli.args.at(i);
        if (const int error = unreadableFile(path)) {
            pathFailure(cli, "cannot open", path, error);
            status = kFailed;
        }
        printAudioInfo(cli.out, path, parseFile(path));
    }
    return status;
}

int audioCheckCommand(Cli& cli) {
    const auto first = cli.args.at(1);
    if (!first) usageExit(cli, "audio-check");
    std::vector<std::string> files;
    std::int64_t found = 0;
    if (*first == "--list" && cli.args.at(2)) {
        const std::string listFile = *cli.args.at(2);
        auto listed = listLines(listFile);
        if (const auto* reason = std::get_if<std::string>(&listed)) {
            pathFailure(cli, "cannot read", listFile, *reason);
            return kFailed;
        }
        files = std::move(std::get<std::vector<std::string>>(listed));
        found = static_cast<std::int64_t>(files.size());
    } else {
        AudioSampler sampler(cli.args.number(options::audioCheck::limit));
        if (const int error = sampleFolder(*first, sampler)) {
            pathFailure(cli, "cannot open", *first, error);
            return kFailed;
        }
        files = sampler.taken();
        found = sampler.found();
    }

    std::vector<std::optional<core::AudioMeta>> metas;
    metas.reserve(files.size());
    const double start = now();
    for (const std::string& f : files) metas.push_back(parseFile(f));
    const double parseMs = (now() - start) * 1000;

    const auto probe = libavReferenceProbe();
    std::map<std::string, AudioCheckRecord> records;
    for (std::size_t i = 0; i < files.size(); ++i)
        compareFile(records[lowerExtension(files[i])], files[i], metas[i], *probe);

    cli.out << "files compared: " << files.size() << " of " << found << " found, parsed in " << fmt(parseMs) << " ms ("
            << fmt(parseMs / static_cast<double>(std::max<std::size_t>(files.size(), 1))) << " ms/file)\n";
    printAudioCheckRecords(cli.out, records);
    return kSuccess;
}

}  // namespace quorvanta::cli
