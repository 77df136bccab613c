// Checks a set of pictures made by scripts/screenshots and prints what it found:
//   quorvanta-shot-check <folder> <name> <WxH or -> [<name> <WxH or -> ...]
// Each named file must be a PNG of the given size ("-": any), with at least 16 distinct colours
// (a blank or one-colour picture fails), and not byte for byte the same as another of the set.
// One line per picture: its name, size and number of colours, or why it fails. Status 0 when all
// pass, 1 when one fails, 2 for a wrong command line.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>

namespace {

constexpr int kMinColours = 16;

int distinctColours(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    std::unordered_set<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        colours.insert(line, line + argb.width());
    }
    return static_cast<int>(colours.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s <folder> <name> <WxH or -> [<name> <WxH or -> ...]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    std::map<QByteArray, std::string> seen;  // file bytes → the first picture with them
    int failures = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string expected = argv[i + 1];
        const auto fail = [&](const std::string& why) {
            std::printf("%-28s FAILED: %s\n", name.c_str(), why.c_str());
            ++failures;
        };
        QFile file(folder + "/" + QString::fromStdString(name));
        if (!file.open(QIODevice::ReadOnly)) {
            fail("cannot be read");
            continue;
        }
        const QByteArray bytes = file.readAll();
        QImage picture;
        if (!bytes.startsWith("\x89PNG\r\n\x1a\n") || !picture.loadFromData(bytes, "PNG")) {
            fail("not a PNG");
            continue;
        }
        const std::string size = std::to_string(picture.width()) + "x" + std::to_string(picture.height());
        const int colours = distinctColours(picture);
        if (expected != "-" && size != expected) {
            fail(size + ", expected " + expected);
            continue;
        }
        if (colours < kMinColours) {
            fail(size + ", only " + std::to_string(colours) + " colours");
            continue;
        }
        if (const auto same = seen.find(bytes); same != seen.end()) {
            fail("the same file as " + same->second);
            continue;
        }
        seen.emplace(bytes, name);
        std::printf("%-28s %-10s %7d colours\n", name.c_str(), size.c_str(), colours);
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
