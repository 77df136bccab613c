// The picture sheet of the theme: the six colours, every glyph at 16 and 34 px in the text colour
// and the accent, both spinners and capsule buttons in both looks, once light (theme-light.png)
// and once dark (theme-dark.png), saved for looking at by eye. The test checks the colours it can
// read back from the picture.
#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/Theme/Theme.h"
#include "QuorvantaApp/Widgets/CapsuleButton.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/Glyph.h"
#include "QuorvantaApp/Widgets/Spinner.h"
#include "tests/support/qt/SaveShot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quorvanta::app {
namespace {

// The name labels the swatch in the picture and in failure messages.
struct Swatch {
    const char* name;
    DynamicColour colour;
};

// swatchCentre(i) depends on this order, since index i places swatch i.
constexpr std::array kSwatches{
    Swatch{"accent", Theme::accent}, Swatch{"fill", Theme::fill},   Swatch{"base", Theme::base},
    Swatch{"bar", Theme::bar},       Swatch{"field", Theme::field}, Swatch{"badge", Theme::badge},
};

// Swatch boxes are spaced kSwatchWidth + 12 apart. Six swatches end at 16 + 5 × 122 + 110 = 736
// px, inside the 2 × 16 + 4 × 190 = 792 px canvas width.
constexpr int kSwatchWidth = 110;
constexpr int kSwatchHeight = 44;
constexpr int kMargin = 16;
constexpr int kColumns = 4;
constexpr int kCellWidth = 190;
constexpr int kCellHeight = 64;

// The swatches and the glyph table, painted at paint time from the widget's palette.
class SheetCanvas final : public QWidget {
public:
    SheetCanvas() {
        // Rounds up, so a partial last row still gets a row; for example, 10 glyphs need (10 + 3)
        // / 4 = 3 rows.
        const int rows = static_cast<int>((Glyph::names().size() + kColumns - 1) / kColumns);
        // The height is the top margin, the swatch row, a 24 px band for the swatch labels, and
        // the glyph rows.
        setFixedSize(2 * kMargin + kColumns * kCellWidth, kMargin + kSwatchHeight + 24 + rows * kCellHeight);
    }

    // Where a swatch's colour can be read back.
    static QPoint swatchCentre(std::size_t index) {
        // This must match the boxes drawn in paintEvent. Index 2 gives x = 16 + 2 × 122 + 55 = 315
        // and y = 16 + 22 = 38.
        return {kMargin + static_cast<int>(index) * (kSwatchWidth + 12) + kSwatchWidth / 2,
                kMargin + kSwatchHeight / 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Colours are taken from the widget's palette at paint time, so the picture shows
        // whichever appearance was applied before the grab.
        const QColor text = palette().color(QPalette::WindowText);
        painter.setFont(Fonts::system(11));
        for (std::size_t i = 0; i < kSwatches.size(); ++i) {
            const QRect box(kMargin + static_cast<int>(i) * (kSwatchWidth + 12), kMargin, kSwatchWidth, kSwatchHeight);
            painter.fillRect(box, kSwatches[i].colour.in(palette()));
            // The grey outline sits on the box's edge, away from the centre pixel that the test
            // reads back.
            painter.setPen(QColor(128, 128, 128));
            painter.drawRect(box.adjusted(0, 0, -1, -1));
            painter.setPen(text);
            // The label rectangle starts 2 px below the box and is 16 px tall (44 - 46 + 18),
            // which fits inside the 24 px band.
            painter.drawText(box.adjusted(0, kSwatchHeight + 2, 0, 18), Qt::AlignLeft,
                             QString::fromUtf8(kSwatches[i].name) + QStringLiteral("  ") +
                                 kSwatches[i].colour.in(palette()).name().toUpper());
        }
        const QColor accent = Theme::accent.in(palette());
        const int top = kMargin + kSwatchHeight + 24;
        painter.setFont(Fonts::system(9));
        for (std::size_t i = 0; i < Glyph::names().size(); ++i) {
            const auto name = Glyph::names()[i];
            // Glyphs fill the rows left to right; i = 5 lands in column 1 of row 1.
            const int x = kMargin + static_cast<int>(i % kColumns) * kCellWidth;
            const int y = top + static_cast<int>(i / kColumns) * kCellHeight;
            // The 16 px glyphs are drawn at y + 9 so they are centred on the 34 px ones: (34 - 16)
            // / 2 = 9.
            Glyph::paint(painter, QRectF(x, y + 9, 16, 16), name, text);
            Glyph::paint(painter, QRectF(x + 22, y + 9, 16, 16), name, accent);
            Glyph::paint(painter, QRectF(x + 46, y, 34, 34), name, text);
            Glyph::paint(painter, QRectF(x + 86, y, 34, 34), name, accent);
            painter.setPen(text);
            // The glyph's name goes below the 34 px glyphs, starting at y + 38.
            painter.drawText(QRect(x, y + 38, kCellWidth - 6, 20), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromUtf8(name.data(), static_cast<int>(name.size())));
        }
    }
};

// The whole sheet: the canvas, then a row of live widgets.
std::unique_ptr<QWidget> makeSheet(SheetCanvas*& canvas) {
    auto sheet = std::make_unique<QWidget>();
    // The background fill is what the pixel check at (2, 2) reads as the base colour.
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet.get());
    column->setContentsMargins(0, 0, 0, kMargin);
    canvas = new SheetCanvas;
    column->addWidget(canvas);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kMargin, 0, kMargin, 0);
    row->setSpacing(10);
    auto* regular = new Spinner(Spinner::Size::regular);
    auto* mini = new Spinner(Spinner::Size::mini);
    // The mini spinner is stepped three times before the picture is taken.
    for (int i = 0; i < 3; ++i) mini->advance();
    row->addWidget(regular);
    row->addWidget(mini);
    const struct {
        const char* text;
        const char* glyph;
        bool selected;
        bool monospaced;
    } chips[] = {
        {"All", "square.grid.2x2", true, false}, {"Audio", "music.note", false, false},
        {"Documents", "doc.text", false, false}, {"Code", "chevron.left.forwardslash.chevron.right", true, false},
        {"ext:flac", "", false, true},           {"remix | bootleg", "", false, true},
    };
    // The monospaced chips have an empty glyph and get the monospaced font instead.
    for (const auto& chip : chips) {
        auto* button = new CapsuleButton(QString::fromUtf8(chip.text));
        button->setGlyph(chip.glyph);
        button->setSelected(chip.selected);
        if (chip.monospaced) button->setFont(Fonts::monospaced(12));
        row->addWidget(button);
    }
    row->addStretch();
    column->addLayout(row);
    return sheet;
}

TEST(ThemeSheet, LightAndDarkPictures) {
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        const char* name = appearance == Appearance::dark ? "theme-dark" : "theme-light";
        platform::MemorySettings settings;
        settings.setText(AppearanceSetting::defaultsKey, appearance == Appearance::dark ? "dark" : "light");
        // There is no colour-scheme source and no platform palette, so only the stored text
        // decides the appearance.
        AppearanceSetting setting({settings, nullptr, std::nullopt});
        setting.applyStored();

        SheetCanvas* canvas = nullptr;
        auto sheet = makeSheet(canvas);
        sheet->show();
        // grab() renders the sheet, including its children, into an image.
        const QImage picture = sheet->grab().toImage();
        for (std::size_t i = 0; i < kSwatches.size(); ++i)
            EXPECT_EQ(picture.pixel(SheetCanvas::swatchCentre(i)) & 0xFFFFFF,
                      appearance == Appearance::dark ? kSwatches[i].colour.dark : kSwatches[i].colour.light)
                << name << " " << kSwatches[i].name;
        // (2, 2) is in the margin where the canvas draws nothing, so the sheet's own background
        // shows there.
        EXPECT_EQ(picture.pixel(2, 2) & 0xFFFFFF, appearance == Appearance::dark ? 0x1C1E23u : 0xF5F5F7u)
            << name << ": the sheet's background is the base colour";
        // The saved file path is printed along with the picture size.
        const auto file = quorvanta::test::saveShot(*sheet, name);
        std::printf("%s: %s (%d x %d)\n", name, file.c_str(), picture.width(), picture.height());
    }
}

}  // namespace
}  // namespace quorvanta::app
