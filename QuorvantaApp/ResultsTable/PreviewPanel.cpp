/*
 * Implements the preview tool window, which has a title and counter row above a stacked widget
 * holding a picture label, a read-only text view and a facts card. showPlace() makes the file at a
 * place through items_.at. For non-folders it tries, in order, a decoded image, a PDF page (only
 * for a pdf extension) and text, and falls back to the card; folders go straight to the card. The
 * decoded picture is kept whole in picture_, and fitPicture() rescales it whenever the window
 * resizes. Left, Right, Space and Escape are handled here, and other keys are offered to table_
 * both as shortcut overrides and as key presses.
 */
#include "QuorvantaApp/ResultsTable/PreviewPanel.h"

#include "QuorvantaApp/ResultsTable/CellFormat.h"
#include "QuorvantaApp/ResultsTable/FileType.h"
#include "QuorvantaApp/ResultsTable/PdfPage.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaCore/json/UTF8Repair.h"
#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/Format.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringList>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

namespace quorvanta::app {
namespace {

// The longest side an image or page is decoded at: enough for a large window, bounded in memory.
constexpr int kPictureSide = 2048;
// Edge length, in pixels, of the card's icon.
constexpr int kIconSize = 128;

// Names and paths are raw bytes that may not be valid UTF-8, so they are repaired before
// conversion.
QString shownText(std::string_view bytes) {
    const std::string repaired = core::repairUTF8(bytes);
    return QString::fromUtf8(repaired.data(), static_cast<qsizetype>(repaired.size()));
}

// The file opened read-only by its raw path bytes (a QString path could not name every Linux
// name); none when it cannot be opened or is not a regular file.
std::unique_ptr<QFile> openRegular(const std::string& path) {
    // O_NONBLOCK keeps opening a FIFO or device from blocking the main thread before fstat rejects
    // it; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Directories, devices, FIFOs and sockets are refused here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    // On success, the QFile owns the descriptor and closes it when the QFile is destroyed; on
    // failure the descriptor is closed here instead.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool isPdf(const PreviewFile& file) {
    std::string ext = file.ext;
    // Lowercased, so "PDF" and "Pdf" also match; each byte goes through unsigned char because
    // tolower takes no negative char values.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "pdf";
}

bool hasTextType(const PreviewFile& file) {
    static const QMimeDatabase types;
    // The type comes from the name's extension only; no file content is read.
    const QMimeType type = types.mimeTypeForFile(shownText(file.name), QMimeDatabase::MatchExtension);
    // Types under text/ count, and so do other types that derive from text/plain.
    return type.name().startsWith(QStringLiteral("text/")) || type.inherits(QStringLiteral("text/plain"));
}

}  // namespace

PreviewPanel& PreviewPanel::shared() {
    // Made on first use and gone with the application object, before Qt's own teardown.
    static QPointer<PreviewPanel> panel;
    // The QPointer is null on the first call and again after the panel has been deleted.
    if (!panel) {
        panel = new PreviewPanel;
        // The panel is deleted when the application object is torn down, instead of being left to
        // Qt's later cleanup.
        qAddPostRoutine([] { delete panel.data(); });
    }
    return *panel;
}

// pictureView_, textView_ and card_ start without a parent and are reparented when added to
// pages_; the card's labels belong to card_.
PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool),
      title_(new QLabel(this)),
      counter_(new QLabel(this)),
      pages_(new QStackedWidget(this)),
      pictureView_(new QLabel),
      textView_(new QPlainTextEdit),
      card_(new QWidget),
      cardIcon_(new QLabel(card_)),
      cardName_(new QLabel(card_)),
      cardFacts_(new QLabel(card_)) {
    setWindowTitle(QString::fromStdString(core::tr("Preview")));
    resize(kWidth, kHeight);

    auto* top = new QHBoxLayout;
    title_->setFont(Fonts::system(13, QFont::DemiBold));
    // Plain text, so a name holding "<" or "&" is never read as rich text.
    title_->setTextFormat(Qt::PlainText);
    counter_->setTextFormat(Qt::PlainText);
    top->addWidget(title_, 1);
    top->addWidget(counter_);

    pictureView_->setAlignment(Qt::AlignCenter);
    // A 1×1 minimum keeps a large pixmap from forcing the label, and so the window, to grow;
    // fitPicture scales to the label's size instead.
    pictureView_->setMinimumSize(1, 1);
    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFont(Fonts::monospaced(11));
    // Without focus, the editor leaves arrow keys and Space to the panel's keyPressEvent.
    textView_->setFocusPolicy(Qt::NoFocus);

    auto* card = new QVBoxLayout(card_);
    // The stretches above and below centre the icon, name and facts vertically.
    card->addStretch(1);
    cardIcon_->setAlignment(Qt::AlignCenter);
    cardName_->setAlignment(Qt::AlignCenter);
    cardName_->setTextFormat(Qt::PlainText);
    cardName_->setWordWrap(true);
    cardName_->setFont(Fonts::system(15, QFont::DemiBold));
    cardFacts_->setAlignment(Qt::AlignCenter);
    cardFacts_->setTextFormat(Qt::PlainText);
    card->addWidget(cardIcon_);
    card->addWidget(cardName_);
    card->addWidget(cardFacts_);
    card->addStretch(1);

    pages_->addWidget(pictureView_);
    pages_->addWidget(textView_);
    pages_->addWidget(card_);

    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(pages_, 1);
    // Strong focus lets the panel receive the keys it handles or forwards.
    setFocusPolicy(Qt::StrongFocus);
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::show(PreviewItems items) {
    // Toggle: an open panel closes and the new items are ignored.
    if (isVisible()) {
        hide();
        return;
    }
    // An empty list leaves the panel hidden and keeps the previous list.
    if (items.count == 0) return;
    items_ = std::move(items);
    // The content is filled in before the window is shown, so its first paint already has it.
    showPlace(0);
    // Kept above the table's window, which the keys typed here may bring to the front.
    if (table_ && table_->window()->windowHandle()) {
        // create() makes sure windowHandle() exists before the transient parent is set on it.
        create();
        windowHandle()->setTransientParent(table_->window()->windowHandle());
    }
    // Qualified, because show(PreviewItems) hides the base class's show().
    QWidget::show();
    raise();
    activateWindow();
}

void PreviewPanel::refresh(PreviewItems items) {
    // A hidden panel keeps its old list; an empty list keeps the current file on screen.
    if (!isVisible() || items.count == 0) return;
    items_ = std::move(items);
    showPlace(0);
}

void PreviewPanel::step(int by) {
    if (items_.count == 0) return;
    const auto last = static_cast<long long>(items_.count) - 1;
    // Computed in long long so a negative step cannot wrap the unsigned place. With count 5: place
    // 4 plus 1 clamps to 4, and place 0 minus 1 clamps to 0.
    const auto to = std::clamp(static_cast<long long>(place_) + by, 0LL, last);
    // At either end nothing changes, and the file is not read again.
    if (static_cast<std::size_t>(to) != place_) showPlace(static_cast<std::size_t>(to));
}

bool PreviewPanel::ownKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Space || key == Qt::Key_Escape;
}

bool PreviewPanel::event(QEvent* event) {
    // A key that the table would take before the menus' shortcuts (Ctrl+C) is the table's here too.
    if (event->type() == QEvent::ShortcutOverride && table_) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!ownKey(key.key())) {
            // The copy starts ignored, so whether the table accepted it can be read afterwards.
            QKeyEvent asked(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                            static_cast<ushort>(key.count()));
            asked.ignore();
            QApplication::sendEvent(table_, &asked);
            // The table wants the key, so the menu shortcut does not fire; the key arrives in
            // keyPressEvent and is forwarded from there.
            if (asked.isAccepted()) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            step(-1);
            event->accept();
            return;
        case Qt::Key_Right:
            step(1);
            event->accept();
            return;
        case Qt::Key_Space:
        case Qt::Key_Escape:
            // Space and Escape only close the panel; they never reach the table.
            hide();
            event->accept();
            return;
        default:
            break;
    }
    // With no table set, or once it has been deleted, keys get the default handling.
    if (!table_) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Every other key goes to the table as if pressed there: Up and Down move its selection (and
    // the preview follows), letters and Backspace edit the query, Return opens, F2 renames.
    QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                        static_cast<ushort>(event->count()));
    // sendEvent delivers synchronously, so the table has handled the key by the next line.
    QApplication::sendEvent(table_, &forwarded);
    event->accept();
    // When the key took the search window's focus away from the table (to the query field, to a
    // rename field), that window becomes the active one, so the keys that follow go straight there.
    if (!table_) return;
    QWidget* const search = table_->window();
    // The search window is raised only when focus has left the table and that window is not
    // already active.
    if (search->focusWidget() != table_ && !search->isActiveWindow()) {
        search->raise();
        search->activateWindow();
    }
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The picture is rescaled to the label's new size.
    fitPicture();
}

void PreviewPanel::showPlace(std::size_t place) {
    place_ = place;
    // Each visit to a place makes its file anew through items_.at; filesMade_ counts these calls.
    file_ = items_.at(place);
    ++filesMade_;
    const PreviewFile& file = *file_;
    title_->setText(shownText(file.name));
    counter_->setVisible(items_.count > 1);
    // One-based for the reader: place 0 of 3 reads "1 of 3".
    counter_->setText(QString::fromStdString(core::tr("%lld of %lld", static_cast<long long>(place + 1),
                                                      static_cast<long long>(items_.count))));
    // Cleared so that text or a card never leaves an older picture behind.
    picture_ = QImage();
    // Short-circuit order: image, then PDF (only for a pdf extension), then text; each attempt
    // opens the file again, and the first success ends the chain.
    if (!file.folder && (showImage(file) || (isPdf(file) && showPdf(file)) || showText(file))) return;
    showCard(file);
}

bool PreviewPanel::showImage(const PreviewFile& file) {
    const auto device = openRegular(file.path);
    if (!device) return false;
    QImageReader reader(device.get());
    reader.setAutoTransform(true);  // the EXIF orientation
    if (!reader.canRead()) return false;
    QSize size = reader.size();
    // Example: a 4000×3000 image is decoded at 2048×1536. An image whose size the reader cannot
    // tell is decoded at full size.
    if (size.isValid() && std::max(size.width(), size.height()) > kPictureSide) {
        size.scale(kPictureSide, kPictureSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    // A failed read gives a null image, so showPicture returns false and the next kind is tried.
    return showPicture(reader.read(), Shows::image);
}

bool PreviewPanel::showPdf(const PreviewFile& file) {
    const auto device = openRegular(file.path);
    if (!device) return false;
    // Rendered at half the longest side an image is decoded at.
    return showPicture(firstPdfPage(device->handle(), static_cast<std::uint64_t>(device->size()), kPictureSide / 2),
                       Shows::pdf);
}

bool PreviewPanel::showPicture(QImage picture, Shows kind) {
    if (picture.isNull()) return false;
    picture_ = std::move(picture);
    shows_ = kind;
    pages_->setCurrentWidget(pictureView_);
    fitPicture();
    return true;
}

bool PreviewPanel::showText(const PreviewFile& file) {
    const bool typed = hasTextType(file);
    // An untyped file over 1 MiB is refused without being opened; a typed file of any size is
    // tried, and its read is capped below.
    if (!typed && file.size > kSmallFile) return false;
    const auto device = openRegular(file.path);
    if (!device) return false;
    // At most kTextBytes (256 KiB) are read, even when the file is longer.
    const QByteArray bytes = device->read(static_cast<qint64>(kTextBytes));
    QString text;
    if (typed) {
        // For a typed file, invalid bytes are replaced rather than rejected.
        text = QString::fromUtf8(bytes);
    } else {
        // Without a text type: text only when it reads as UTF-8 (a sequence cut at the end of
        // what was read is no error) and holds no NUL.
        if (bytes.isEmpty() || bytes.contains('\0')) return false;
        QStringDecoder decode(QStringDecoder::Utf8);
        text = decode(bytes);
        if (decode.hasError()) return false;
    }
    textView_->setPlainText(text);
    shows_ = Shows::text;
    pages_->setCurrentWidget(textView_);
    return true;
}

void PreviewPanel::drawCardIcon(const PreviewFile& file) {
    // A folder gets a default FileType, whose icon names are empty, so it always takes the folder
    // glyph.
    const FileType type = file.folder ? FileType{} : fileTypeOf(file.ext);
    // The theme's icon for the type, falling back to its generic icon.
    QIcon icon = QIcon::fromTheme(QString::fromStdString(type.icon), QIcon::fromTheme(QString::fromStdString(type.genericIcon)));
    const QColor tint = palette().color(QPalette::WindowText);
    // The glyph is used when the theme has neither icon or the type names no icon; it is drawn at
    // the screen's pixel ratio.
    QPixmap glyph = icon.isNull() || type.icon.empty()
                        ? Glyph::pixmap(file.folder ? "folder" : "doc.text", kIconSize, tint, devicePixelRatioF())
                        : icon.pixmap(kIconSize, kIconSize);
    cardIcon_->setPixmap(glyph);
}

void PreviewPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The card's own glyph is drawn in the text colour of the appearance it was shown in.
    if (event->type() == QEvent::PaletteChange && shows_ == Shows::card && file_) drawCardIcon(*file_);
}

void PreviewPanel::showCard(const PreviewFile& file) {
    const FileType type = file.folder ? FileType{} : fileTypeOf(file.ext);
    drawCardIcon(file);
    cardName_->setText(shownText(file.name));

    const core::Locale& locale = core::Lang::locale();
    QStringList facts;
    // A fact whose value is empty is left off the card.
    const auto fact = [&](std::string_view title, const std::string& value) {
        if (!value.empty()) facts << QString::fromStdString(core::tr(title) + ": " + value);
    };
    // Without a description, the kind is the upper-cased extension.
    fact(core::trNoop("Kind"), file.folder ? core::tr("Folder") : type.description.value_or(upperExtension(file.ext)));
    if (!file.folder) fact(core::trNoop("Size"), core::Format::size(file.size, locale));
    fact(core::trNoop("Modified"), core::Format::date(file.modified, locale, core::Calendar::current()));
    if (file.meta) {
        if (file.meta->duration) fact(core::trNoop("Duration"), CellFormat::hms(*file.meta->duration));
        // Dimensions appear only when both width and height are known.
        if (file.meta->w && file.meta->h)
            fact(core::trNoop("Dimensions"), std::to_string(*file.meta->w) + "×" + std::to_string(*file.meta->h));
        if (file.meta->pages) fact(core::trNoop("Pages"), std::to_string(*file.meta->pages));
    }
    // One fact per line.
    cardFacts_->setText(facts.join(QLatin1Char('\n')));
    shows_ = Shows::card;
    pages_->setCurrentWidget(card_);
}

QString PreviewPanel::cardFacts() const { return cardFacts_->text(); }

// isVisibleTo(this) ignores whether the panel itself is shown, so the text is returned exactly
// when the counter is enabled for several files.
QString PreviewPanel::counterText() const { return counter_->isVisibleTo(this) ? counter_->text() : QString(); }

void PreviewPanel::fitPicture() {
    // Text and card views have no picture to fit.
    if (picture_.isNull() || (shows_ != Shows::image && shows_ != Shows::pdf)) return;
    const QSize room = pictureView_->size();
    // Pictures are only ever shrunk: 2048×1536 in a 600×450 label becomes 600×450, while 300×200
    // is shown unscaled.
    const QImage shown = picture_.width() > room.width() || picture_.height() > room.height()
                             ? picture_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : picture_;
    pictureView_->setPixmap(QPixmap::fromImage(shown));
}

}  // namespace quorvanta::app
