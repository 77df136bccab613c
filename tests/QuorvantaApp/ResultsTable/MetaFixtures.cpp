/*
 * Builds the metadata fixtures: a hand-assembled WAV, Qt-encoded images with an optional Exif
 * orientation segment, PDFs from pdfWithPages, and small text files, alongside files made by tool
 * commands through makeToolFiles. makeMetaFixtures runs the tool commands first and writes the
 * hand-made files into the same directory only if none of those commands failed. The qpdf step
 * runs last because locked.pdf is made from one.pdf. The returned failed field then holds only
 * that last step's failures.
 */
#include "tests/QuorvantaApp/ResultsTable/MetaFixtures.h"

#include "tests/support/PdfBytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <fstream>
#include <vector>

namespace quorvanta::app::test {

namespace {

// trunc means a rerun over an existing directory leaves no tail from an older, longer file.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Appends the low `bytes` bytes of value, least significant first, as RIFF and little-endian TIFF
// require; putLE(s, 0x0112, 2) appends 0x12 then 0x01.
void putLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void writeWav(const std::filesystem::path& path, int seconds) {
    constexpr std::uint32_t kRate = 44100;
    // Two bytes per 16-bit mono sample, so seconds = 1 gives 88200 data bytes.
    const std::uint32_t dataBytes = kRate * 2 * static_cast<std::uint32_t>(seconds);
    std::string b = "RIFF";
    // The RIFF size counts everything after this field: 4 for "WAVE", 24 for the fmt chunk and 8
    // for the data header, which gives 36 plus the data.
    putLE(b, 36 + dataBytes, 4);
    b += "WAVEfmt ";
    putLE(b, 16, 4);
    putLE(b, 1, 2);  // PCM
    putLE(b, 1, 2);  // mono
    putLE(b, kRate, 4);
    putLE(b, kRate * 2, 4);  // bytes per second
    putLE(b, 2, 2);          // block align
    putLE(b, 16, 2);         // bits per sample
    b += "data";
    putLE(b, dataBytes, 4);
    // Zero samples are silence in 16-bit PCM.
    b.append(dataBytes, '\0');
    writeBytes(path, b);
}

void writeImage(const std::filesystem::path& path, int w, int h, bool rotate90) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(0x336699);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // The format name is the extension without its dot, so "photo.jpg" gives "jpg"; the path must
    // have an extension or substr(1) throws.
    image.save(&buffer, path.extension().string().substr(1).c_str());
    std::string bytes(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (rotate90) {
        // An Exif segment right after the JPEG's start marker: one IFD entry, Orientation (0x0112)
        // = 6, "turn 90° clockwise to show". Qt's writer turns the pixels instead of tagging them.
        std::string tiff = "II*";
        // The zero is pushed separately because the literal stops at its terminator, which
        // completes the little-endian TIFF header "II*\0".
        tiff += '\0';
        putLE(tiff, 8, 4);       // offset of the first IFD
        putLE(tiff, 1, 2);       // one entry
        putLE(tiff, 0x0112, 2);  // Orientation
        putLE(tiff, 3, 2);       // SHORT
        putLE(tiff, 1, 4);       // one value
        putLE(tiff, 6, 4);       // the value, padded
        putLE(tiff, 0, 4);       // no next IFD
        // Building the string with an explicit length of 6 keeps the two zero bytes after "Exif"
        // that a plain literal would drop.
        const std::string body = std::string("Exif\0\0", 6) + tiff;
        std::string segment = "\xFF\xE1";
        // The APP1 length is big-endian and counts its own two bytes but not the marker: a 26-byte
        // TIFF block gives a 32-byte body, so the length bytes are 0x00 and 0x22.
        segment += static_cast<char>((body.size() + 2) >> 8);
        segment += static_cast<char>((body.size() + 2) & 0xFF);
        // Inserted at offset 2, just after the JPEG start-of-image marker.
        bytes.insert(2, segment + body);
    }
    writeBytes(path, bytes);
}

// Passes one empty string per page.
std::string pdfBytes(int pages) { return quorvanta::test::pdfWithPages(std::vector<std::string>(pages, "")); }

audio::test::ToolFileSet makeMetaFixtures(const std::string& suite) {
    using audio::test::FileNamer;
    const std::string ffmpeg = "ffmpeg -nostdin -y -v error ";
    auto files = audio::test::makeToolFiles(suite, kMetaTools, [&](const FileNamer& file) {
        return std::vector<std::string>{
            audio::test::ffmpegSine(10) + file("sine.wav"),
            "lame --quiet -b 128 --cbr " + file("sine.wav") + " " + file("tone.mp3"),
            "flac --silent -f -o " + file("tone.flac") + " " + file("sine.wav"),
            ffmpeg + "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 " + file("video.mp4"),
            ffmpeg + "-f lavfi -i color=c=red:size=32x32 -frames:v 1 " + file("cover.png"),
            ffmpeg + "-i " + file("sine.wav") + " -i " + file("cover.png") +
                " -map 0:a -map 1:v -c:a aac -c:v png -disposition:v:0 attached_pic " + file("cover.mp4"),
            ffmpeg + "-i " + file("video.mp4") + " -c copy -metadata:s:v:0 rotate=90 " + file("rotated.mp4"),
        };
    });
    // On a failed or missing tool step this returns before any hand-made file is written, so
    // callers must check failed and dir.
    if (!files.failed.empty() || files.dir.empty()) return files;
    const auto& dir = files.dir;
    writeWav(dir / "tone.wav", 1);
    writeImage(dir / "picture.png", 40, 30);
    writeImage(dir / "photo.jpg", 33, 17);
    writeImage(dir / "rotated.jpg", 33, 17, true);
    writeImage(dir / "scan.tiff", 41, 29);
    writeImage(dir / "photo.webp", 35, 21);
    writeBytes(dir / "drawing.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">"
               "<rect width=\"120\" height=\"80\" fill=\"teal\"/></svg>\n");
    writeBytes(dir / "one.pdf", pdfBytes(1));
    writeBytes(dir / "three.pdf", pdfBytes(3));
    writeBytes(dir / "empty.pdf", pdfBytes(0));
    // Integer halving, so a 601-byte document would keep 300 bytes and lose its cross-reference
    // table.
    const std::string whole = pdfBytes(1);
    writeBytes(dir / "truncated.pdf", whole.substr(0, whole.size() / 2));
    writeBytes(dir / "broken.mp4", "this is not a video, only some text with a video's name\n");
    writeBytes(dir / "notes.txt", "some words\n");
    writeBytes(dir / "data.qvzz", "bytes of no known kind\n");
    // Overwrites failed, which is empty here, with qpdf's result; it must run after one.pdf is
    // written above, since it encrypts that file with 256-bit AES into locked.pdf.
    files.failed = audio::test::runAll({"qpdf --encrypt secret owner 256 -- " + audio::test::quoted(dir / "one.pdf") +
                                        " " + audio::test::quoted(dir / "locked.pdf")});
    return files;
}

}  // namespace quorvanta::app::test
