// The Help menu's problem report and support page: the mail link as exact text in two languages,
// with an unknown version and with texts that a mail client would misread unencoded; the system's
// name from the os-release files or uname; and the items, left out without an address or a page
// and opening their links through the desktop when given one.
#include "tests/QuorvantaApp/shell/ShellLaunch.h"

#include "QuorvantaApp/model/help/ProblemReport.h"
#include "QuorvantaApp/shell/AppMenus.h"
#include "QuorvantaApp/shell/DesktopServices.h"
#include "platform/system/SystemName.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/TempDir.h"

#include <sys/utsname.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvanta::app::test {
namespace {

TEST(ProblemReport, TheMailLinkIsFullyEncodedInTheInterfaceLanguage) {
    // The English body shared by the first case: it starts with an encoded newline, spaces become
    // %20 rather than "+", and ",", ":", "?", "/" and brackets are percent-encoded too.
    const std::string englishBody =
        "%0AWhat%20did%20you%20do%2C%20and%20what%20happened%20instead%3F%0A%0A--%0A"
        "Version%3A%201.2.3%0ASystem%3A%20Debian%20GNU%2FLinux%2012%20%28bookworm%29%0ALanguage%3A%20en";
    const struct {
        const char* name;
        const char* language;
        ProblemReport report;
        // The full expected link, compared as exact text.
        std::string url;
    } cases[] = {
        {"English",
         "en",
         {"help@example.org", "1.2.3", "Debian GNU/Linux 12 (bookworm)", "en"},
         "mailto:help@example.org?subject=Quorvanta%201.2.3%3A%20problem%20report&body=" + englishBody},
        {"German",
         "de",
         {"help@example.org", "1.2.3", "Debian GNU/Linux 12 (bookworm)", "de"},
         "mailto:help@example.org?subject=Quorvanta%201.2.3%3A%20Problembericht&body="
         "%0AWas%20haben%20Sie%20getan%2C%20und%20was%20ist%20stattdessen%20passiert%3F%0A%0A--%0A"
         "Version%3A%201.2.3%0ASystem%3A%20Debian%20GNU%2FLinux%2012%20%28bookworm%29%0ASprache%3A%20de"},
        {"no version",
         "en",
         {"help@example.org", "", "Linux 6.1.0", "en"},
         "mailto:help@example.org?subject=Quorvanta%20%3F%3A%20problem%20report&body="
         "%0AWhat%20did%20you%20do%2C%20and%20what%20happened%20instead%3F%0A%0A--%0A"
         "Version%3A%20%3F%0ASystem%3A%20Linux%206.1.0%0ALanguage%3A%20en"},
        {"\"&\", \"+\", \"=\", \"#\" and non-ASCII",
         "en",
         {"help+bugs@example.org", "2.0", "Q&A+Linux #1 = \xC3\xA9t\xC3\xA9", "en"},
         "mailto:help%2Bbugs@example.org?subject=Quorvanta%202.0%3A%20problem%20report&body="
         "%0AWhat%20did%20you%20do%2C%20and%20what%20happened%20instead%3F%0A%0A--%0A"
         "Version%3A%202.0%0ASystem%3A%20Q%26A%2BLinux%20%231%20%3D%20%C3%A9t%C3%A9%0ALanguage%3A%20en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The interface language is set per case, and the German case expects German text.
        quorvanta::test::LanguageScope language(c.language);
        EXPECT_EQ(problemReportURL(c.report), c.url);
    }
}

// The fallback the last case expects: the kernel's sysname and release, joined by one space.
std::string unameText() {
    utsname names{};
    EXPECT_EQ(uname(&names), 0);
    return std::string(names.sysname) + " " + names.release;
}

// The first file wins when it has a non-empty PRETTY_NAME; otherwise the second is read. Single or
// double quotes are stripped with inner spacing kept, backslash escapes are undone, and leading
// spaces and a trailing \r are ignored. A file with only NAME counts as none.
TEST(ProblemReport, TheSystemIsNamedByOsReleaseElseByUname) {
    quorvanta::test::TempDir dir;
    const std::string debian = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    const struct {
        const char* name;
        const char* etc;  // null: no such file
        const char* lib;
        std::string expected;
    } cases[] = {
        {"the first file", debian.c_str(), "PRETTY_NAME=Other\n", "Debian GNU/Linux 12 (bookworm)"},
        {"the second when the first is missing", nullptr, debian.c_str(), "Debian GNU/Linux 12 (bookworm)"},
        {"the second when the first has no name", "ID=x\nPRETTY_NAME=\"\"\n", "PRETTY_NAME='Plain  Linux'\n",
         "Plain  Linux"},
        {"escapes and a bare value", "  PRETTY_NAME=Tux\\ \\\"OS\\\"\\\\9\r\n", nullptr, "Tux \"OS\"\\9"},
        {"uname without either", nullptr, "NAME=Nothing\n", unameText()},
    };
    // Each case writes into its own folder, so a null path stays absent rather than holding an
    // earlier case's file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(n++);
        const std::string etc = (dir / folder / "etc-os-release").string();
        const std::string lib = (dir / folder / "lib-os-release").string();
        if (c.etc) dir.write(folder + "/etc-os-release", c.etc);
        if (c.lib) dir.write(folder + "/lib-os-release", c.lib);
        EXPECT_EQ(platform::systemName(etc, lib), c.expected);
    }
}

// The Help menu is the fourth item of the menu bar; this takes index 3 without checking the count.
QMenu* helpMenu(AppDelegate& delegate) { return delegate.menus()->mainMenu()->actions()[3]->menu(); }

std::vector<std::string> titles(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* action : menu->actions()) out.push_back(action->text().toStdString());
    return out;
}

TEST(ProblemReport, TheHelpItemsAreThereOnlyWithTheirLinksAndOpenThem) {
    {
        RecordingDesktopServices desktop;
        // No support address or page: only Search Syntax is listed, and running both actions
        // directly opens nothing.
        ShellLaunch l({.desktop = &desktop});
        l.delegate->launch();
        EXPECT_EQ(titles(helpMenu(*l.delegate)), std::vector<std::string>{"Search Syntax"});
        l.delegate->menus()->run(MenuAction::reportProblem, MenuTarget::delegate);
        l.delegate->menus()->run(MenuAction::openSupport, MenuTarget::delegate);
        EXPECT_TRUE(desktop.opened.empty());
    }
    RecordingDesktopServices desktop;
    // The page's "&" and "=" should reach the desktop unchanged.
    ShellLaunch l({.desktop = &desktop,
                   .supportAddress = "help@example.org",
                   .supportPage = "https://example.org/support?from=app&v=1"});
    l.delegate->launch();
    EXPECT_EQ(titles(helpMenu(*l.delegate)),
              (std::vector<std::string>{"Search Syntax", "Report a Problem …", "Quorvanta Support"}));

    // Triggers the items through the bar's fourth menu by their visible titles.
    l.barItem(3, "Report a Problem …")->trigger();
    l.barItem(3, "Quorvanta Support")->trigger();
    ASSERT_EQ(desktop.opened.size(), 2u);
    // The link is built from the build's version, the system name read from the default files and
    // English.
    EXPECT_EQ(desktop.opened[0],
              problemReportURL({"help@example.org", QUORVANTA_VERSION, platform::systemName(), "en"}));
    EXPECT_TRUE(desktop.opened[0].starts_with("mailto:help@example.org?subject=Quorvanta%20")) << desktop.opened[0];
    EXPECT_TRUE(desktop.opened[0].ends_with("%0ALanguage%3A%20en")) << desktop.opened[0];
    EXPECT_EQ(desktop.opened[1], "https://example.org/support?from=app&v=1");
}

}  // namespace
}  // namespace quorvanta::app::test
