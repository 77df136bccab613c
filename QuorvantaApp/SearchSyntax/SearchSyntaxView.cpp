/*
 * Builds the fixed-size syntax help panel: a title, a secondary sentence, a scroll area with one
 * heading and rounded card per section from syntaxSections, and, when a web page is given, a link
 * at the bottom. Each card is a two-column grid of a selectable monospaced example and its wrapped
 * explanation, with the explanation column taking the spare width. The heading, example and
 * explanation labels are also kept in headings_, examples_ and explanations_. Activating the link
 * calls the setup's open callback instead of letting the label open the page.
 */
#include "QuorvantaApp/SearchSyntax/SearchSyntaxView.h"

#include "QuorvantaApp/SearchSyntax/SyntaxRows.h"
#include "QuorvantaApp/Theme/Theme.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace quorvanta::app {

namespace {

constexpr int kPadding = 20;
constexpr int kSpacing = 10;
constexpr int kRowSpacing = 12;  // between an example and its explanation
constexpr int kRowGap = 8;       // between rows
constexpr int kCardPadding = 10;
constexpr qreal kCardRadius = 8;
constexpr qreal kTitleSize = 17;
constexpr qreal kTextSize = 12;

// Passes the length explicitly, so the view needs no terminating zero.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The rounded panel a section's rows sit on, as an inset list draws them.
class SectionCard final : public QFrame {
public:
    // The styled background is off; the only fill is the rounded path in paintEvent.
    SectionCard() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
        // The colour is resolved against this widget's palette, so the card follows the window's
        // light or dark look.
        painter.fillPath(path, Theme::bar.in(palette()));
    }
};

// An example as typed: plain text that the mouse and the keyboard can select. Ctrl+C copies the
// selection here; without this, the menus' application-wide Copy would take the key first.
class ExampleLabel final : public QLabel {
public:
    explicit ExampleLabel(const QString& text) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(Fonts::monospaced(kTextSize));
        setWordWrap(true);
        // Each card has its own grid, so a fixed width is what lines up the example column across
        // all cards.
        setFixedWidth(SearchSyntaxView::kExampleWidth);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    bool event(QEvent* event) override {
        // Accepting ShortcutOverride delivers Ctrl+C to the label as a key press. Without selected
        // text it falls through, and the application-wide Copy still fires.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy) && hasSelectedText()) {
                event->accept();
                return true;
            }
        }
        return QLabel::event(event);
    }
};

// A link in the palette's link colour. Rich text takes the application's link colour when the
// text is set, which need not be this window's (a dark card under a light application would show
// dark blue on dark grey), so the colour is written into the text and again on a palette change.
class LinkLabel final : public QLabel {
public:
    LinkLabel(QString url, QString title) : url_(std::move(url)), title_(std::move(title)) {
        setTextFormat(Qt::RichText);
        applyColour();
    }

    QColor colour() const { return palette().color(QPalette::Link); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) applyColour();
    }

private:
    void applyColour() {
        // The URL and title are HTML-escaped so quotes or angle brackets cannot break the markup;
        // the colour is written as its #rrggbb name.
        setText(QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                    .arg(url_.toHtmlEscaped(), colour().name(), title_.toHtmlEscaped()));
    }

    const QString url_;
    const QString title_;
};

}  // namespace

SearchSyntaxView::SearchSyntaxView(Setup setup, QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    title_ = new QLabel(qs(core::tr("Search Syntax")));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Fonts::system(kTitleSize, QFont::Bold));
    column->addWidget(title_);

    sentence_ = new ToneLabel(TextTone::secondary,
                              qs(core::tr("Combine as many as you like, for example ext:mp3 size:>5mb !live")));
    sentence_->setFont(Fonts::system(kTextSize));
    sentence_->setWordWrap(true);
    column->addWidget(sentence_);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with no horizontal scroll bar makes the list take the viewport's width,
    // so long explanations wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildSections());
    // Left unfilled so the window's background shows behind the cards.
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // With an empty web page there is no link row at all.
    if (!setup.webPage.empty()) {
        const QString url = QString::fromStdString(setup.webPage);
        link_ = new LinkLabel(url, qs(core::tr("Search syntax on the web")));
        link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Opening is routed through setup.open; an empty callback makes the link do nothing.
        link_->setOpenExternalLinks(false);
        link_->setFont(Fonts::system(kTextSize));
        // Copies of the page and callback are captured, so the slot does not depend on setup after
        // the constructor returns.
        connect(link_, &QLabel::linkActivated, this, [page = setup.webPage, open = setup.open](const QString&) {
            if (open) open(page);
        });
        column->addWidget(link_);
    }
}

QWidget* SearchSyntaxView::buildSections() {
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(kSpacing);
    for (const auto& section : syntaxSections()) {
        auto* heading = new ToneLabel(TextTone::secondary, qs(core::tr(section.title)));
        heading->setFont(Fonts::system(kTextSize, QFont::DemiBold));
        headings_.push_back(heading);
        sections->addWidget(heading);

        auto* card = new SectionCard;
        auto* rows = new QGridLayout(card);
        rows->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        rows->setHorizontalSpacing(kRowSpacing);
        rows->setVerticalSpacing(kRowGap);
        // Only the explanation column stretches; examples keep their fixed width.
        rows->setColumnStretch(1, 1);
        int at = 0;
        for (const auto& row : section.rows) {
            // Examples are shown as typed, while titles and explanations go through core::tr.
            auto* example = new ExampleLabel(qs(row.example));
            auto* explanation = new ToneLabel(TextTone::secondary, qs(core::tr(row.explanation)));
            explanation->setFont(Fonts::system(kTextSize));
            explanation->setWordWrap(true);
            explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            rows->addWidget(example, at, 0, Qt::AlignTop);
            rows->addWidget(explanation, at, 1, Qt::AlignTop);
            examples_.push_back(example);
            explanations_.push_back(explanation);
            ++at;
        }
        sections->addWidget(card);
    }
    // The trailing stretch keeps the sections at the top when they are shorter than the viewport.
    sections->addStretch(1);
    return list;
}

}  // namespace quorvanta::app
