// The local API's settings section over a real host serving from the temporary data folder: the
// switch turns the API on and off (the socket appears and goes), follows a change made elsewhere,
// and a failed start shows its text in red until the next start succeeds.
#include "tests/QuorvantaApp/support/ViewWorld.h"

#include "QuorvantaApp/Settings/LocalAPISection.h"
#include "QuorvantaApp/Widgets/ToneLabel.h"
#include "tests/support/qt/SaveShot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <fstream>

namespace quorvanta::app::test {
namespace {

using quorvanta::test::runPostedEvents;

struct SectionWorld {
    SectionWorld() { host.model = model; }
    ~SectionWorld() { host.stop(); }

    bool socketExists() const { return fs::exists(fs::symlink_status(host.socketPath())); }
    std::optional<bool> stored() const { return world.settings.boolean(LocalAPIHost::kLocalAPIKey); }

    ModelWorld world;
    std::shared_ptr<AppModel> model = makeModel(world, {});
    LocalAPIHost host{world.settings, (world.data() / "api.sock").string()};
};

TEST(LocalAPISection, TheSwitchTurnsTheAPIOnAndOffThroughTheHost) {
    SectionWorld w;
    auto* section = new LocalAPISection(w.host);
    Host window(section, 460, 200);
    EXPECT_EQ(section->header()->text().toStdString(), "Automation");
    EXPECT_EQ(section->toggle()->text().toStdString(), "Local API for scripts and AI assistants");
    EXPECT_TRUE(section->explanation()->text().contains("private socket in your data folder"));
    EXPECT_EQ(section->explanation()->tone(), TextTone::secondary);
    EXPECT_FALSE(section->toggle()->isChecked());
    EXPECT_FALSE(section->error()->isVisibleTo(section));

    section->toggle()->click();
    EXPECT_EQ(w.stored(), true);
    ASSERT_NE(w.host.server(), nullptr);
    EXPECT_TRUE(fs::is_socket(w.host.socketPath()));
    showChanges();
    EXPECT_TRUE(section->toggle()->isChecked());
    EXPECT_FALSE(section->error()->isVisibleTo(section));

    section->toggle()->click();
    EXPECT_EQ(w.stored(), false);
    EXPECT_EQ(w.host.server(), nullptr);
    EXPECT_FALSE(w.socketExists());
    showChanges();
    EXPECT_FALSE(section->toggle()->isChecked());

    // Turned on elsewhere (another section of the same host): the switch follows.
    w.host.setEnabled(true);
    showChanges();
    EXPECT_TRUE(section->toggle()->isChecked());
    EXPECT_TRUE(fs::is_socket(w.host.socketPath()));
}

TEST(LocalAPISection, AStartErrorShowsInRedUntilTheNextSuccess) {
    SectionWorld w;
    std::ofstream(w.host.socketPath()) << "not a socket";
    auto* section = new LocalAPISection(w.host);
    Host window(section, 460, 200);

    section->toggle()->click();
    showChanges();
    EXPECT_EQ(w.host.server(), nullptr);
    EXPECT_TRUE(section->toggle()->isChecked()) << "the switch keeps the user's choice";
    ASSERT_TRUE(section->error()->isVisibleTo(section));
    EXPECT_EQ(section->error()->text().toStdString(), "The Local API could not be started: " + w.host.socketPath() +
                                                          " exists and is not this user’s socket; remove it or move "
                                                          "it away");
    EXPECT_EQ(section->error()->tone(), TextTone::red);
    EXPECT_EQ(section->error()->colour(), TextTones::colour(TextTone::red, section->palette()));
    EXPECT_NE(section->error()->colour(), section->explanation()->colour());
    window.window.layout()->setContentsMargins(20, 16, 20, 16);
    showChanges();
    quorvanta::test::saveShot(window.window, "localapi-section-error");

    // The foreign file goes; off and on again: the start succeeds and the text is gone.
    fs::remove(w.host.socketPath());
    section->toggle()->click();
    showChanges();
    EXPECT_FALSE(section->error()->isVisibleTo(section)) << "turning off clears the failure";
    section->toggle()->click();
    showChanges();
    ASSERT_NE(w.host.server(), nullptr);
    EXPECT_TRUE(fs::is_socket(w.host.socketPath()));
    EXPECT_FALSE(section->error()->isVisibleTo(section));
    EXPECT_TRUE(section->error()->text().isEmpty());
}

}  // namespace
}  // namespace quorvanta::app::test
