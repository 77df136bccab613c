/*
 * Builds a PDF as text: objects are gathered as strings in order, numbered by position from 1,
 * then written after the header while their byte offsets are recorded. Those offsets fill the
 * cross-reference table, and the trailer names the catalog and where that table starts.
 */
#include "tests/support/PdfBytes.h"

#include <cstdio>

namespace quorvanta::test {

std::string pdfWithPages(const std::vector<std::string>& pages, std::size_t padding) {
    std::vector<std::string> objects;
    std::string kids;
    const std::size_t firstPage = 4;  // 1 catalog, 2 pages, 3 font, then page and content pairs
    // Page i is object 4 + 2i and its content stream 4 + 2i + 1; two pages give kids "4 0 R 6 0 R
    // ".
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Sets font F1 at 18 points, moves to 72,700 and shows the text; an empty text gives an
        // empty stream.
        const std::string content = pages[i].empty() ? "" : "BT /F1 18 Tf 72 700 Td (" + pages[i] + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(firstPage + 2 * i + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    // A comment line that only makes the file longer.
    if (padding > 0) pdf += "%" + std::string(padding, 'x') + "\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the standard free head of the list, so the count is objects + 1.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // Each entry is 20 bytes: a ten-digit offset, generation 00000, n, a space and a line
        // feed.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace quorvanta::test
