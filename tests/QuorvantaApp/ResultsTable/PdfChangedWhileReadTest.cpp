// The readers of a PDF in the results table (the page count, the preview's first page) over a file
// that a build rewrites in place: it shrinks between the size the reader was given and the read.
// The cut-short reads run in a child, where a reader that mapped the file would die of SIGBUS.
#include "QuorvantaApp/ResultsTable/FileMetaProbes.h"
#include "QuorvantaApp/ResultsTable/PdfPage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PdfBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quorvanta::app {
namespace {

namespace fs = std::filesystem;

struct PdfReader {
    const char* what;
    // What the reader made of the file open on fd at the size given; "" for nothing.
    std::function<std::string(int fd, std::uint64_t size)> read;
};

const PdfReader kPdfReaders[] = {
    {"page count",
     [](int fd, std::uint64_t size) {
         const filemeta::Facts facts = filemeta::pdfFacts(fd, size);
         return facts == filemeta::Facts{} ? std::string() : "pages " + std::to_string(facts.pages.value_or(-1));
     }},
    {"preview's first page",
     [](int fd, std::uint64_t size) {
         const QImage page = firstPdfPage(fd, size, 100);
         return page.isNull() ? std::string()
                              : "page of " + std::to_string(page.width()) + "x" + std::to_string(page.height());
     }},
};

TEST(PdfChangedWhileRead, AFileCutShortAfterItsSizeWasTakenGivesNothing) {
    const quorvanta::test::TempDir dir;
    // Many memory pages long, so that most of the size given lies past the cut.
    const std::string whole = quorvanta::test::pdfWithPages({"First", "Second", "Third"}, 64 * 1024);
    for (const PdfReader& reader : kPdfReaders) {
        const fs::path file = dir.write("report.pdf", whole);
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::uint64_t size = whole.size();
        EXPECT_NE(reader.read(fd, size), "") << reader.what << " of the whole file";
        fs::resize_file(file, 1000);
        const quorvanta::test::ChildOutcome outcome =
            quorvanta::test::runInChild([&] { return "read: " + reader.read(fd, size); });
        close(fd);
        EXPECT_TRUE(outcome.succeeded) << reader.what << " ended the process: " << outcome.output;
        EXPECT_EQ(outcome.output, "read: ") << reader.what;
    }
}

}  // namespace
}  // namespace quorvanta::app
