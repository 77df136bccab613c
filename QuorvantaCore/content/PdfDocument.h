// A PDF document opened with poppler, together with the bytes it reads from: the content index's
// text, the results table's page counts and the preview's first page all open PDFs through it.
//
// A user's file is never mapped into memory: a file that shrinks under a mapping (a PDF rewritten
// in place while it is read) faults the reader with SIGBUS, which ends the whole process. Either
// the bytes are read into memory first, and a file whose length is no longer the size taken is
// one that cannot be read; or, for a file too large to hold, poppler reads it itself with
// positional reads, which only come back short when the file shrinks.
//
// Threads: one thread uses a document at a time; separate documents are independent. Opening
// silences poppler's messages (PopplerQuiet.h).
// Errors: none are reported. A file that cannot be read, is no PDF, or is locked by a password
// (an empty user password is tried) gives none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace poppler {
class document;
}

namespace quorvanta::core {

class PdfDocument {
public:
    // The largest file open() reads into memory; poppler reads a larger one itself.
    static constexpr std::uint64_t kMaxBytesInMemory = 52428800;  // 50 MiB

    // The document in `bytes`, a whole file's.
    static std::optional<PdfDocument> fromBytes(std::string bytes);
    // The document in the regular file open on fd, whose size was `size` when the caller took
    // it: up to maxBytesInMemory it is read whole into memory (none when its length changed
    // meanwhile); beyond that poppler reads the file itself, through the descriptor's /proc/self/fd
    // entry, so it is the same file even when its path was replaced. Those reads are poppler's
    // own, without the descriptor's flags: they may move the file's access time. fd stays the
    // caller's.
    static std::optional<PdfDocument> open(int fd, std::uint64_t size,
                                           std::uint64_t maxBytesInMemory = kMaxBytesInMemory);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) = delete;
    ~PdfDocument();

    poppler::document& document() const { return *document_; }

private:
    PdfDocument(std::unique_ptr<std::string> bytes, std::unique_ptr<poppler::document> document);
    static std::optional<PdfDocument> unlocked(std::unique_ptr<std::string> bytes,
                                               std::unique_ptr<poppler::document> document);

    // Held apart so that a move keeps the address poppler reads from; declared first, so it is
    // released after the document.
    std::unique_ptr<std::string> bytes_;
    std::unique_ptr<poppler::document> document_;
};

}  // namespace quorvanta::core
