// The appearance chosen in the settings reaches every window, as the application shows them: the
// application in that appearance through AppearanceSetting, windows without a palette of their
// own. The message boxes (the updates text, a destructive confirmation) and the save chooser take
// the dark palette, and the settings window's radio buttons and check boxes stand out from their
// ground, on or off, in both appearances. Pictures of each are saved for looking at by eye.
#include "tests/QuorvantaApp/support/WholeSettingsForm.h"

#include "QuorvantaApp/Theme/AppearanceSetting.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaApp/shell/Updates.h"
#include "platform/settings/Settings.h"
#include "tests/QuorvantaApp/support/Contrast.h"
#include "tests/support/qt/SaveShot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvanta::app {
namespace {

const char* nameOf(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

// The whole application in `appearance`, chosen as the settings choose it; light again after.
struct WholeAppearance {
    explicit WholeAppearance(Appearance appearance) {
        settings.setText(AppearanceSetting::defaultsKey, nameOf(appearance));
        setting.applyStored();
    }
    ~WholeAppearance() {
        settings.setText(AppearanceSetting::defaultsKey, "light");
        setting.applyStored();
    }

    platform::MemorySettings settings;
    AppearanceSetting setting{{settings, nullptr, Appearance::light}};
};

// What a modal dialog showed of its colours, read once it was on screen.
struct DialogColours {
    QColor window;       // the dialog's ground
    QColor windowText;   // its text
    QColor shownGround;  // a pixel of its picture near its top left corner
    QColor labelText;    // the first label's text
    QColor button;       // a push button's face
    QColor buttonText;
    bool seen = false;
};

// Hands the next modal `Dialog` to `read` once it is on screen, then closes it; `retry` is kept by
// the caller until the dialog has returned.
template <class Dialog>
void readModalColours(std::function<void()>& retry, DialogColours& colours, const std::string& shot) {
    retry = [&retry, &colours, shot] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(1, retry);
            return;
        }
        const QPalette palette = dialog->palette();
        colours.window = palette.color(QPalette::Window);
        colours.windowText = palette.color(QPalette::WindowText);
        quorvanta::test::saveShot(*dialog, shot);
        colours.shownGround = dialog->grab().toImage().pixelColor(4, 4);
        if (const auto labels = dialog->template findChildren<QLabel*>(); !labels.isEmpty())
            colours.labelText = labels.front()->palette().color(QPalette::WindowText);
        if (const auto buttons = dialog->template findChildren<QPushButton*>(); !buttons.isEmpty()) {
            colours.button = buttons.front()->palette().color(QPalette::Button);
            colours.buttonText = buttons.front()->palette().color(QPalette::ButtonText);
        }
        colours.seen = true;
        dialog->reject();
    };
    QTimer::singleShot(0, retry);
}

TEST(WholeAppearance, MessageBoxesAndTheSaveChooserTakeTheChosenAppearance) {
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        SCOPED_TRACE(nameOf(appearance));
        const WholeAppearance app(appearance);
        const QPalette chosen = Theme::palette(appearance);
        QtDialogs dialogs;
        std::function<void()> retry;
        std::map<std::string, DialogColours> seen;
        const std::string suffix = std::string("-") + nameOf(appearance);

        readModalColours<QMessageBox>(retry, seen["updates"], "alert-updates" + suffix);
        dialogs.alert(Updates::notSetUpAlert());
        readModalColours<QMessageBox>(retry, seen["confirmation"], "alert-confirmation" + suffix);
        dialogs.confirmDestructive({"Delete the catalog of “Stick”?", "Only the copy of the index is deleted.",
                                    "Delete catalog"});
        readModalColours<QFileDialog>(retry, seen["save chooser"], "save-chooser" + suffix);
        dialogs.chooseSaveFile({"Quorvanta-junk-report.csv", "CSV (*.csv)", "The export only writes a list.",
                                "Export CSV"});

        for (const auto& [what, colours] : seen) {
            SCOPED_TRACE(what);
            ASSERT_TRUE(colours.seen);
            EXPECT_EQ(colours.window, chosen.color(QPalette::Window));
            EXPECT_EQ(colours.windowText, chosen.color(QPalette::WindowText));
            EXPECT_EQ(colours.shownGround, Theme::base.resolved(appearance)) << "as it is drawn";
            EXPECT_EQ(colours.labelText, chosen.color(QPalette::WindowText));
            EXPECT_EQ(colours.button, chosen.color(QPalette::Button));
            EXPECT_EQ(colours.buttonText, chosen.color(QPalette::ButtonText));
            EXPECT_GE(test::contrastRatio(colours.labelText, colours.shownGround), 4.5);
        }
    }
}

// How a radio button's or check box's indicator reads: the share of its square drawn in colours
// that stand out from the ground around it (a contrast of 3 at least, what the parts of a control
// need), in a picture of the whole window.
double standingOut(QWidget& window, QAbstractButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    const bool radio = qobject_cast<QRadioButton*>(&button) != nullptr;
    const QRect inButton = button.style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, &button);
    const QRect indicator = inButton.translated(button.mapTo(&window, QPoint(0, 0)));
    const QImage picture = window.grab().toImage();
    // The ground: the commonest colour of the band just around the indicator.
    std::map<QRgb, int> band;
    const QRect outer = indicator.adjusted(-3, -3, 3, 3);
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!indicator.contains(x, y) && picture.rect().contains(x, y)) ++band[picture.pixel(x, y)];
    QRgb ground = 0;
    int most = 0;
    for (const auto& [colour, count] : band)
        if (count > most) {
            ground = colour;
            most = count;
        }
    int standing = 0;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y)
        for (int x = indicator.left(); x <= indicator.right(); ++x)
            standing += test::contrastRatio(picture.pixelColor(x, y), QColor(ground)) >= 3.0;
    return static_cast<double>(standing) / (indicator.width() * indicator.height());
}

TEST(WholeAppearance, TheSettingsControlsTakeItAndTheirIndicatorsStandOut) {
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        SCOPED_TRACE(nameOf(appearance));
        const WholeAppearance app(appearance);
        test::WholeSettingsForm settings("en", std::nullopt);
        quorvanta::test::saveShot(settings.host->window, std::string("settings-app-") + nameOf(appearance));
        // The whole form, also what lies below the window's scrolled view.
        auto* scroll = settings.host->window.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QWidget& form = *scroll->widget();
        const QPalette chosen = Theme::palette(appearance);

        std::vector<QAbstractButton*> indicators;
        for (auto* radio : form.findChildren<QRadioButton*>())
            if (radio->isVisibleTo(&form) && radio->isEnabled()) indicators.push_back(radio);
        const auto radios = indicators.size();
        for (auto* box : form.findChildren<QCheckBox*>())
            if (box->isVisibleTo(&form) && box->isEnabled()) indicators.push_back(box);
        ASSERT_GE(radios, 2u) << "the system disk's choice of folders or the whole disk";
        ASSERT_GT(indicators.size(), radios);

        bool sawOn = false, sawOff = false;
        for (QAbstractButton* button : indicators) {
            SCOPED_TRACE(button->text().toStdString());
            for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Text, QPalette::WindowText})
                EXPECT_EQ(button->palette().color(QPalette::Active, role), chosen.color(QPalette::Active, role))
                    << role;
            const double share = standingOut(form, *button);
            if (button->isChecked()) {
                sawOn = true;
                EXPECT_GE(share, 0.45) << "on: most of it stands out";
            } else {
                sawOff = true;
                EXPECT_GE(share, 0.05) << "off: its outline stands out";
                EXPECT_LE(share, 0.4) << "off: it does not look on";
            }
        }
        EXPECT_TRUE(sawOn);
        EXPECT_TRUE(sawOff);
    }
}

}  // namespace
}  // namespace quorvanta::app
