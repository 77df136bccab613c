/*
 * Builds PdfDocument values from a byte string or from an open descriptor. Both factories end in
 * unlocked(), which drops a document poppler could not load or that stays locked, and only then
 * hands ownership to the private constructor. fromBytes moves the bytes into a heap string before
 * poppler sees them, so the address poppler reads from does not change when the PdfDocument moves.
 * open either reads the file into memory or lets poppler read it through /proc/self/fd, in which
 * case no bytes are held.
 */
#include "QuorvantaCore/content/PdfDocument.h"

#include "QuorvantaCore/content/PopplerQuiet.h"
#include "platform/fs/ReadWholeFile.h"

#include <poppler/cpp/poppler-document.h>

#include <climits>
#include <string>

namespace quorvanta::core {

PdfDocument::PdfDocument(std::unique_ptr<std::string> bytes, std::unique_ptr<poppler::document> document)
    : bytes_(std::move(bytes)), document_(std::move(document)) {}

PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;

PdfDocument::~PdfDocument() = default;

std::optional<PdfDocument> PdfDocument::unlocked(std::unique_ptr<std::string> bytes,
                                                 std::unique_ptr<poppler::document> document) {
    // A null document means poppler could not load the data as a PDF.
    if (!document || document->is_locked()) return std::nullopt;
    return PdfDocument(std::move(bytes), std::move(document));
}

std::optional<PdfDocument> PdfDocument::fromBytes(std::string bytes) {
    // Poppler takes the length as an int.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    auto held = std::make_unique<std::string>(std::move(bytes));
    silencePoppler();
    // An empty user password is tried by loading without one.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(held->data(), static_cast<int>(held->size())));
    return unlocked(std::move(held), std::move(document));
}

std::optional<PdfDocument> PdfDocument::open(int fd, std::uint64_t size, std::uint64_t maxBytesInMemory) {
    if (size == 0) return std::nullopt;
    // A size equal to the limit is still read into memory; one byte more and poppler reads the
    // file itself.
    if (size <= maxBytesInMemory) {
        std::optional<std::string> bytes = platform::readOpenFile(fd, size);
        if (!bytes) return std::nullopt;
        return fromBytes(std::move(*bytes));
    }
    silencePoppler();
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file("/proc/self/fd/" + std::to_string(fd)));
    // No bytes are kept here: poppler reads the file itself, so bytes_ stays null.
    return unlocked(nullptr, std::move(document));
}

}  // namespace quorvanta::core
