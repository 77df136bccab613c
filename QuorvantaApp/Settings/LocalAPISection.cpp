/*
 * Builds the local API section as a column of header, switch, explanation and error caption, and
 * keeps the switch and the error in step with the host. A user toggle goes to the host and is then
 * redrawn from it. The host's objectWillChange reaches the same refresh through refresh_.
 */
#include "QuorvantaApp/Settings/LocalAPISection.h"

#include "QuorvantaApp/Settings/SettingsToggle.h"
#include "QuorvantaApp/Widgets/Fonts.h"
#include "QuorvantaApp/Widgets/QtText.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "QuorvantaCore/lang/Tr.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quorvanta::app {

namespace {

constexpr qreal kHeaderSize = 13;
constexpr qreal kSwitchSize = 13;
constexpr qreal kCaptionSize = 11;
constexpr int kRowSpacing = 6;
constexpr int kCaptionIndent = 4;

// Shared look of the explanation and the error: small wrapped text shifted right by kCaptionIndent
// pixels.
ToneLabel* caption(TextTone tone) {
    auto* label = new ToneLabel(tone);
    label->setFont(Fonts::system(kCaptionSize));
    label->setWordWrap(true);
    label->setContentsMargins(kCaptionIndent, 0, 0, 0);
    return label;
}

}  // namespace

LocalAPISection::LocalAPISection(LocalAPIHost& host, QWidget* parent)
    : QWidget(parent),
      host_(host),
      header_(new QLabel(qs(core::tr("Automation")))),
      toggle_(new SettingsToggle(qs(core::tr("Local API for scripts and AI assistants")))),
      explanation_(caption(TextTone::secondary)),
      error_(caption(TextTone::red)) {
    header_->setTextFormat(Qt::PlainText);
    header_->setFont(Fonts::system(kHeaderSize, QFont::Bold));
    toggle_->setFont(Fonts::system(kSwitchSize));
    explanation_->setText(
        qs(core::tr("Read-only search over a private socket in your data folder (only your account can use it). "
                    "Nothing is ever changed and nothing leaves this computer. Used by “quorvanta-cli api” and "
                    "“quorvanta-cli mcp”.")));
    // Selectable so the failure text can be copied.
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);
    column->addWidget(header_);
    column->addWidget(toggle_);
    column->addWidget(explanation_);
    column->addWidget(error_);
    // Taller than its rows: the room goes below them.
    column->addStretch(1);

    // The user's click only; the refresh sets the box without a signal.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        host_.setEnabled(on);
        // Redrawn at once, so the switch shows the host's state even when the host did not take
        // the change.
        refresh();
    });
    refresh_.follow(host_.objectWillChange);
    // Sets the switch and the error before the section is first shown.
    refresh();
}

void LocalAPISection::refresh() {
    {
        // Without the blocker, setChecked would emit toggled and write the host's own value back
        // into the host.
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(host_.enabled());
    }
    const auto& failure = host_.error.get();
    // No failure gives an empty text and a hidden label, so the row takes no room.
    error_->setText(failure ? qs(*failure) : QString());
    error_->setVisible(failure.has_value());
}

}  // namespace quorvanta::app
