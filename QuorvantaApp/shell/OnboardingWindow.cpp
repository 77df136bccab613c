/*
 * Shows the first-run window that lists the folders the application cannot read and walks the user
 * through granting access. OnboardingView lays out a fixed-width column of a glyph, a bold
 * headline, an explanation, a list of the closed folders, three numbered steps and a row of Open
 * folder, Restart and Later buttons, each button calling its action from Actions. OnboardingWindow
 * hands a LangRoot a factory that owns copies of the folders and the actions, so every view it
 * asks for is built from the same data. present() sizes the window, centres it on the primary
 * screen and shows it on top.
 */
#include "QuorvantaApp/shell/OnboardingWindow.h"

#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneWidgets.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvanta::app {
namespace {

// The design's text styles: the title, the body and the callout of the steps.
constexpr qreal kTitleSize = 17;
constexpr qreal kCalloutSize = 12;
constexpr qreal kSymbolSize = 34;

// Builds one numbered step: a glyph beside a wrapping paragraph. The paragraph gets the line width
// less the glyph's width and the 8-pixel spacing, so the whole row fits the line; a 24-pixel glyph
// on a 320-pixel line leaves 288.
QWidget* step(const char* glyph, const QString& line, int lineWidth, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setFont(Fonts::system(kCalloutSize));
    auto* symbol = new ToneGlyph(glyph, TextTone::primary, row);
    auto* words = new ToneParagraph(TextTone::primary, lineWidth - symbol->sizeHint().width() - 8, row);
    words->setText(line);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(words, 1);
    return row;
}

}  // namespace

// Copies nothing from `actions` into members; each button's lambda keeps its own copy of its
// action.
OnboardingView::OnboardingView(const std::vector<std::string>& closed, const Actions& actions, QWidget* parent)
    : QWidget(parent),
      folders_(new QListWidget(this)),
      open_(new QPushButton(qs(core::tr("Open folder")), this)),
      restart_(new QPushButton(qs(core::tr("Restart %@", core::AppInfo::name())), this)),
      later_(new QPushButton(qs(core::tr("Later")), this)) {
    const std::string name = core::AppInfo::name();
    // The width every paragraph wraps at: the window's width less the padding on both sides, which
    // matches the margins the stack sets below.
    const int lineWidth = kWidth - 2 * kPadding;
    setFixedWidth(kWidth);
    setFont(Fonts::system(Fonts::kDesignBodySize));

    auto* symbol = new ToneGlyph("externaldrive.badge.checkmark", TextTone::accent, this);
    symbol->setFont(Fonts::system(kSymbolSize));
    auto* headline = new ToneParagraph(TextTone::primary, lineWidth, this);
    headline->setFont(Fonts::system(kTitleSize, QFont::Bold));
    headline->setText(qs(core::tr("%@ cannot read some of your folders", name)));
    auto* explanation = new ToneParagraph(TextTone::secondary, lineWidth, this);
    explanation->setText(
        qs(core::tr("%@ indexes only what your user account may read, and the folders below are closed to it. %@ "
                    "only reads file names and metadata and never changes anything.",
                    name, name)));

    // The paths as they are, one a line; selectable so they can be copied. It takes the focus
    // only when clicked, so the window opens with it on the default button.
    folders_->setFont(Fonts::system(kCalloutSize));
    folders_->setFocusPolicy(Qt::ClickFocus);
    folders_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    folders_->setTextElideMode(Qt::ElideNone);
    for (const std::string& folder : closed) folders_->addItem(qs(folder));
    // The list is at least one row tall even when `closed` is empty, and at most kVisibleFolders
    // rows; any further folders scroll.
    const int shown = std::clamp(static_cast<int>(closed.size()), 1, kVisibleFolders);
    // The font's line height is the floor for the row height, which also covers a list with no
    // rows to measure.
    const int rowHeight = std::max(folders_->sizeHintForRow(0), QFontMetrics(folders_->font()).height());
    // The rows plus the frame on both sides plus 2 pixels; three 18-pixel rows in a 1-pixel frame
    // give 54 + 2 + 2 = 58.
    folders_->setFixedHeight(shown * rowHeight + 2 * folders_->frameWidth() + 2);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(kStepSpacing);
    steps->addWidget(step("1.circle", qs(core::tr("Click “Open folder”")), lineWidth, this));
    steps->addWidget(
        step("2.circle",
             qs(core::tr("Give your user read access to the folder, or leave it out of the sources in Settings")),
             lineWidth, this));
    steps->addWidget(step("3.circle", qs(core::tr("Restart %@", name)), lineWidth, this));

    open_->setDefault(true);
    // With auto-default off, focusing Restart or Later does not make it take Return away from Open
    // folder.
    for (QPushButton* button : {restart_, later_}) button->setAutoDefault(false);
    QObject::connect(open_, &QPushButton::clicked, this, [openFolder = actions.openFolder] {
        // An unset action leaves the click doing nothing.
        if (openFolder) openFolder();
    });
    QObject::connect(restart_, &QPushButton::clicked, this, [restart = actions.restart] {
        if (restart) restart();
    });
    QObject::connect(later_, &QPushButton::clicked, this, [later = actions.later] {
        if (later) later();
    });
    // Return and the keypad's Enter press the default button wherever the focus is in the window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // WindowShortcut lets the key work while the focus is on the list or on another button.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, open_, &QPushButton::click);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(open_);
    buttons->addWidget(restart_);
    // The stretch pushes Later to the right edge, away from the two actions.
    buttons->addStretch(1);
    buttons->addWidget(later_);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);
    stack->addWidget(symbol, 0, Qt::AlignLeft);
    stack->addWidget(headline);
    stack->addWidget(explanation);
    stack->addWidget(folders_);
    stack->addLayout(steps);
    stack->addLayout(buttons);
}

// A top-level window with only a title and a close button, kept above other windows.
OnboardingWindow::OnboardingWindow(Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      root_(new LangRoot(setup.lang, [closed = std::move(setup.closed), actions = std::move(setup.actions)] {
          return std::make_unique<OnboardingView>(closed, actions);
      })) {
    // Showing the window does not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    retitle();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the size of its content, also when a language change makes it taller.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(root_);
}

QString OnboardingWindow::title() { return qs(core::tr("Welcome to %@", core::AppInfo::name())); }

void OnboardingWindow::retitle() { setWindowTitle(title()); }

void OnboardingWindow::present() {
    // Polished and laid out first, so the size it is centred by is the size it is shown at.
    ensurePolished();
    layout()->activate();
    adjustSize();
    // Without a primary screen the window keeps the position the window system gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        // The available geometry leaves out the desktop's panels, so the window is centred in the
        // usable area.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
}

// Null when the root's content is not an OnboardingView.
OnboardingView* OnboardingWindow::view() const { return dynamic_cast<OnboardingView*>(root_->content()); }

}  // namespace quorvanta::app
