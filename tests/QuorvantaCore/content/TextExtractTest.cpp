/*
 * Runs ContentIndex::extract on files written into temporary folders and checks which files give
 * text and how much of it. A table of plain-text cases checks several things: the cut to a
 * character count never splits a combining mark, an emoji sequence or a CR LF pair; NUL bytes and
 * malformed UTF-8 are refused; the byte limit includes its own value; and extensions match in any
 * case. Further tests show that FIFOs, folders, missing files and files over the size limit give
 * nothing. The size the caller passes is checked before the file is opened, and the file's real
 * size is checked as well. A fixture builds PDFs, and encrypted copies when qpdf is on PATH, and
 * checks page order, damaged documents, the limits and a silent stderr. extractFile passes the
 * file's own size, so tests that need a different recorded size call extract directly.
 */
#include "QuorvantaCore/content/ContentIndex.h"

#include "tests/support/PdfBytes.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using quorvanta::test::TempDir;

// Calls extract with the size that stat reports, standing in for the size an index would have
// recorded, so a plain test only has to name the file.
std::optional<std::string> extractFile(const fs::path& path, const std::string& ext,
                                       const ContentIndex::Limits& limits) {
    std::error_code ec;
    // The error_code overloads keep a missing or odd path from throwing. Anything that is not a
    // regular file is passed as size 0, which leaves the refusal to extract itself.
    const std::uint64_t size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
    return ContentIndex::extract(path.string(), ext, size, limits);
}

using quorvanta::test::pdfWithPages;

// Finds the first folder in PATH, in PATH order, that holds an executable named program, and
// returns the joined path.
std::optional<fs::path> onPath(const std::string& program) {
    // An unset PATH is read as an empty string, so the loop runs no search and the result is
    // nullopt.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return fs::path(folder) / program;
    // No PATH folder had an executable of that name. Callers treat this as "tool not installed".
    return std::nullopt;
}

// One row of the text table: the bytes written to disk, the extension passed to extract, and the
// expected result, where nullopt means extract refuses the file.
struct TextCase {
    const char* name;
    const char* ext;
    std::string bytes;
    std::optional<std::string> text;
};

// The limits are small so the cases can reach them. At most 64 bytes of a text file are read and
// at most 5 characters are kept. For example, 64 'a's give "aaaaa", but 65 'a's give nothing.
TEST(TextExtractText, TableOfCases) {
    ContentIndex::Limits limits;
    limits.textFileBytes = 64;
    limits.textPerFile = 5;
    // Three people joined by two zero-width joiners: five code points but a single character. In
    // the "abcd" + family case it is the fifth character, so it is kept in full.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster
    // Extensions match in any case ("TXT", "Json"). A text body under "pdf" goes through the PDF
    // path and fails there, and both unknown and empty extensions give nothing.
    const TextCase cases[] = {
        {"short text whole", "txt", "hello", "hello"},
        {"cut to five characters", "md", "hello world", "hello"},
        {"combining marks count with their letter", "txt", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
         "e\u0301e\u0301e\u0301e\u0301e\u0301"},
        {"a mark after the fifth letter stays with it", "txt", "abcde\u0301f", "abcde\u0301"},
        {"an emoji sequence at the boundary is kept whole", "txt", "abcd" + family + "x", "abcd" + family},
        {"CR LF is one character", "csv", "a,b\r\nc,d", "a,b\r\nc"},
        {"empty file gives the empty text", "txt", "", ""},
        {"a 0 byte is binary", "txt", std::string("ab\0cd", 5), std::nullopt},
        {"invalid UTF-8", "txt", "caf\xe9", std::nullopt},
        {"a sequence cut short", "txt", "ab\xc3", std::nullopt},
        {"an encoded surrogate", "txt", "\xed\xa0\x80", std::nullopt},
        {"exactly the byte limit is read", "log", std::string(64, 'a'), "aaaaa"},
        {"one byte more is not", "log", std::string(65, 'a'), std::nullopt},
        {"capital extension", "TXT", "upper", "upper"},
        {"mixed-case extension", "Json", "{}", "{}"},
        {"unknown extension", "png", "hello", std::nullopt},
        {"no extension", "", "hello", std::nullopt},
        {"text under the pdf extension", "pdf", "hello", std::nullopt},
    };
    // All cases share one folder. Each case gets its own file name, f0, f1 and so on, so no case
    // reads another's bytes.
    TempDir dir;
    int n = 0;
    for (const TextCase& c : cases) {
        const fs::path file = dir.write("f" + std::to_string(n++), c.bytes);
        // The case name printed on failure identifies the row, because every row runs in the same
        // test.
        EXPECT_EQ(extractFile(file, c.ext, limits), c.text) << c.name;
    }
}

// Every path here is given size 0 or a size that differs from the file's own. This shows that
// extract checks the file it opens, not only the number it is handed.
TEST(TextExtractText, FilesThatAreNotRegularOrTooLargeGiveNone) {
    ContentIndex::Limits limits;
    limits.textFileBytes = 64;
    TempDir dir;
    const fs::path fifo = dir / "notes.txt";
    // A FIFO with a text extension: it is not a regular file, so it must give none rather than
    // being read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ContentIndex::extract(fifo.string(), "txt", 0, limits), std::nullopt);
    fs::create_directory(dir / "folder.txt");
    EXPECT_EQ(ContentIndex::extract((dir / "folder.txt").string(), "txt", 0, limits), std::nullopt);
    EXPECT_EQ(ContentIndex::extract((dir / "missing.txt").string(), "txt", 0, limits), std::nullopt);
    // The size given (the index's) decides before the file is opened...
    const fs::path small = dir.write("small.txt", "small");
    // The index's size of 65 exceeds the 64-byte limit, so the 5-byte file is refused without
    // being read.
    EXPECT_EQ(ContentIndex::extract(small.string(), "txt", 65, limits), std::nullopt);
    // ...and a file larger than the size the index holds (a link's own size, a file that grew)
    // is refused by its real size.
    const fs::path big = dir.write("big.txt", std::string(100, 'b'));
    fs::create_symlink(big, dir / "link.txt");
    // The given size of 7 is under the limit, but the target holds 100 bytes. The size of the file
    // actually opened, through the link, decides.
    EXPECT_EQ(ContentIndex::extract((dir / "link.txt").string(), "txt", 7, limits), std::nullopt);
    fs::create_symlink(small, dir / "small-link.txt");
    // The link is followed to its 5-byte target, and the claimed size of 9 is still within the
    // limit, so the text is returned.
    EXPECT_EQ(ContentIndex::extract((dir / "small-link.txt").string(), "txt", 9, limits), "small");
}

// Each test gets a fresh temporary folder and default limits. Tests copy the limits before
// narrowing them.
class TextExtractPdf : public ::testing::Test {
protected:
    TempDir dir;
    ContentIndex::Limits limits;

    fs::path pdf(const std::string& name, const std::vector<std::string>& pages) {
        // pdfWithPages builds a document with one page per string, so the page text later read
        // back is known.
        return dir.write(name, pdfWithPages(pages));
    }
    // An encrypted copy of `plain` with the given user password; none without qpdf.
    std::optional<fs::path> encrypted(const fs::path& plain, const std::string& userPassword) {
        const auto qpdf = onPath("qpdf");
        if (!qpdf) return std::nullopt;
        // The output name includes the password, so the locked copy and the empty-password copy of
        // the same file do not overwrite each other.
        const fs::path out = dir / ("enc-" + userPassword + ".pdf");
        const auto result = quorvanta::test::runProgram(
            *qpdf, {"--encrypt", userPassword, "owner-secret", "256", "--", plain.string(), out.string()});
        // A failed run is reported here but the path is still returned, so the caller's later
        // checks fail visibly rather than skipping.
        EXPECT_EQ(result.status, 0) << result.err;
        return out;
    }
};

TEST_F(TextExtractPdf, TextPagesAndCases) {
    // Captured from the start so that the final check can show that no case, including the broken
    // PDFs, prints to stderr.
    testing::internal::CaptureStderr();
    const fs::path text = pdf("text.pdf", {"Hello PDF world", "Second page"});
    const auto got = extractFile(text, "pdf", limits);
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(got->find("Hello PDF world"), std::string::npos) << *got;
    EXPECT_NE(got->find("Second page"), std::string::npos) << *got;
    // Page one's text must come before page two's, so pages are read in document order.
    EXPECT_LT(got->find("Hello"), got->find("Second"));
    EXPECT_EQ(extractFile(text, "PDF", limits), got);

    // Text-less pages give only separators: no text.
    EXPECT_EQ(extractFile(pdf("blank.pdf", {"", "", ""}), "pdf", limits), std::nullopt);
    // Garbage named .pdf, a truncated PDF and an empty file.
    EXPECT_EQ(extractFile(dir.write("garbage.pdf", std::string(3000, '\x9c')), "pdf", limits), std::nullopt);
    const std::string whole = pdfWithPages({"Cut short"});
    // Half of a valid document, so its structure ends part-way through.
    EXPECT_EQ(extractFile(dir.write("cut.pdf", whole.substr(0, whole.size() / 2)), "pdf", limits), std::nullopt);
    EXPECT_EQ(extractFile(dir.write("empty.pdf", ""), "pdf", limits), std::nullopt);

    ContentIndex::Limits capped = limits;
    capped.textPerFile = 5;
    // The character cap applies to PDF text too. "Hello PDF world" is cut to its first five
    // characters.
    EXPECT_EQ(extractFile(text, "pdf", capped), "Hello");

    // Over the PDF limit: by the size given, and by the file's own size.
    ContentIndex::Limits small = limits;
    // One byte under the file's size, then exactly its size at 154: the PDF limit includes its own
    // value.
    small.pdfBytes = fs::file_size(text) - 1;
    EXPECT_EQ(extractFile(text, "pdf", small), std::nullopt);
    // The given size of 10 is under the limit, but the file on disk is larger, so it is still
    // refused.
    EXPECT_EQ(ContentIndex::extract(text.string(), "pdf", 10, small), std::nullopt);
    small.pdfBytes = fs::file_size(text);
    EXPECT_TRUE(extractFile(text, "pdf", small).has_value());
    // The text-file limit does not apply to PDFs.
    ContentIndex::Limits tinyText = limits;
    // A 1-byte text limit still lets the PDF through, so each kind of file is checked only against
    // its own limit.
    tinyText.textFileBytes = 1;
    EXPECT_TRUE(extractFile(text, "pdf", tinyText).has_value());
    // Empty only if nothing in this test wrote to stderr, including the PDF library when it parsed
    // the damaged files.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TextExtractPdf, EncryptedDocuments) {
    const fs::path plain = pdf("plain.pdf", {"Secret words inside"});
    const auto locked = encrypted(plain, "user-secret");
    // Skipped rather than failed when qpdf is missing, because the encrypted fixtures cannot be
    // built without it.
    if (!locked) GTEST_SKIP() << "qpdf is not installed (scripts/install-deps installs it)";
    // An empty user password: the document is encrypted but opens without a password.
    const auto open = encrypted(plain, "");
    ASSERT_TRUE(open.has_value());
    testing::internal::CaptureStderr();
    // Needs a password, so no text. The open copy must still give its text, and neither may print
    // anything.
    EXPECT_EQ(extractFile(*locked, "pdf", limits), std::nullopt);
    const auto text = extractFile(*open, "pdf", limits);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Secret words inside"), std::string::npos) << *text;
}

}  // namespace
}  // namespace quorvanta::core
