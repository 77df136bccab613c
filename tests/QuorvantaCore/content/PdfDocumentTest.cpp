// PdfDocument over open files: read into memory, or read by poppler itself beyond the bound, and
// files whose length changed after the caller took their size.
#include "QuorvantaCore/content/PdfDocument.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/PdfBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::pdfWithPages;

// The page count PdfDocument::open gives for the file open on fd, or -1 for none.
int pdfPagesOf(int fd, std::uint64_t size, std::uint64_t maxBytesInMemory) {
    const auto pdf = PdfDocument::open(fd, size, maxBytesInMemory);
    return pdf ? pdf->document().pages() : -1;
}

class OpenedPdf {
public:
    explicit OpenedPdf(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenedPdf() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenedPdf(const OpenedPdf&) = delete;
    OpenedPdf& operator=(const OpenedPdf&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

constexpr std::uint64_t kPdfInMemory = PdfDocument::kMaxBytesInMemory;
constexpr std::uint64_t kPdfByPoppler = 100;  // a bound below every file here: poppler reads them

TEST(PdfDocument, OpensInMemoryOrThroughPoppler) {
    const quorvanta::test::TempDir dir;
    const std::string three = pdfWithPages({"a", "b", "c"}, 64 * 1024);
    const fs::path file = dir.write("three.pdf", three);
    const fs::path grown = dir.write("grown.pdf", three);
    const fs::path replaced = dir.write("replaced.pdf", three);
    const OpenedPdf whole(file), growing(grown), renamed(replaced);
    ASSERT_GE(whole.fd(), 0);
    // The path now names another document; the descriptor still the first one.
    ASSERT_EQ(std::rename(dir.write("one.pdf", pdfWithPages({"x"})).c_str(), replaced.c_str()), 0);
    {
        std::FILE* out = std::fopen(grown.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fputs("% written after the size was taken\n", out);
        std::fclose(out);
    }
    const auto size = static_cast<std::uint64_t>(three.size());
    const struct {
        const char* what;
        int fd;
        std::uint64_t size;
        std::uint64_t maxBytesInMemory;
        int pages;
    } cases[] = {
        {"in memory", whole.fd(), size, kPdfInMemory, 3},
        {"in memory at exactly the bound", whole.fd(), size, size, 3},
        {"read by poppler", whole.fd(), size, kPdfByPoppler, 3},
        {"a size of 0", whole.fd(), 0, kPdfInMemory, -1},
        {"grew after its size was taken, in memory", growing.fd(), size, kPdfInMemory, -1},
        {"path replaced, in memory", renamed.fd(), size, kPdfInMemory, 3},
        {"path replaced, read by poppler", renamed.fd(), size, kPdfByPoppler, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(pdfPagesOf(c.fd, c.size, c.maxBytesInMemory), c.pages) << c.what;

    EXPECT_TRUE(PdfDocument::fromBytes(pdfWithPages({}))) << "a document of 0 pages";
    EXPECT_FALSE(PdfDocument::fromBytes("")) << "no bytes";
    EXPECT_FALSE(PdfDocument::fromBytes(std::string(3000, '\x9c'))) << "no PDF";
}

TEST(PdfDocument, AFileCutShortAfterItsSizeWasTakenGivesNone) {
    // A build rewrites the PDF in place. The reads run in a child: a reader that mapped the file
    // would die of SIGBUS there.
    const quorvanta::test::TempDir dir;
    const std::string three = pdfWithPages({"a", "b", "c"}, 64 * 1024);
    const fs::path file = dir.write("cut.pdf", three);
    const OpenedPdf cut(file);
    ASSERT_GE(cut.fd(), 0);
    fs::resize_file(file, 1000);
    const quorvanta::test::ChildOutcome outcome = quorvanta::test::runInChild([&] {
        return std::to_string(pdfPagesOf(cut.fd(), three.size(), kPdfInMemory)) + " " +
               std::to_string(pdfPagesOf(cut.fd(), three.size(), kPdfByPoppler));
    });
    EXPECT_TRUE(outcome.succeeded) << "the reader ended the process: " << outcome.output;
    EXPECT_EQ(outcome.output, "-1 -1") << "in memory, then read by poppler";
}

}  // namespace
}  // namespace quorvanta::core
