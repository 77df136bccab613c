#include "QuorvantaApp/ResultsTable/FileMetaProbes.h"

#include "QuorvantaCore/content/PdfDocument.h"

#include <poppler/cpp/poppler-document.h>

namespace quorvanta::app::filemeta {

Facts pdfFacts(int fd, std::uint64_t fileSize) {
    Facts facts;
    // Read through fd, opened with O_NOATIME, unless the file is too large to hold in memory.
    if (const auto pdf = core::PdfDocument::open(fd, fileSize)) facts.pages = pdf->document().pages();
    return facts;
}

}  // namespace quorvanta::app::filemeta
