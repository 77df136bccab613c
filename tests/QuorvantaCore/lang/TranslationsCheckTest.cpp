// scripts/check-translations on the repository and on small fixture trees.
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quorvanta::test {
namespace {

// The source tree comes from a compile definition, so this test checks the repository it was built
// from.
const std::filesystem::path kTranslationsSourceDir = QUORVANTA_SOURCE_DIR;
const std::filesystem::path kTranslationsScript = kTranslationsSourceDir / "scripts" / "check-translations";
// The seven language files the check expects; a tree missing any of them fails (see the last
// test).
constexpr const char* kLanguages[] = {"de", "es", "fr", "it", "ja", "nl", "pt_BR"};

// Runs the script with the tree root as its only argument and returns its exit status and captured
// output.
RunResult checkTranslations(const std::filesystem::path& root) {
    return runProgram(kTranslationsScript, {root.string()});
}

// The real repository must pass with exit status 0; on failure both output streams are printed.
TEST(Translations, ShippedFilesTranslateEveryTextInTheCode) {
    const auto result = checkTranslations(kTranslationsSourceDir);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

// The complete case passes with only four entries in kPo, so the tr in a comment and the gettext
// call are not texts the check requires, while tr and trNoop are.
constexpr std::string_view kSource =
    "#include \"QuorvantaCore/lang/Tr.h\"\n"
    "// tr(\"Only in a comment\") is no text\n"
    "std::string a() { return tr(\"Open\"); }\n"
    "std::string b(std::string n, long long c) { return tr(\"%@ files in %lld folders\", n, c); }\n"
    "constexpr auto kName = trNoop(\"Folders\");\n"
    "std::string e(std::string d) { return tr(\"Search content:\\\"two words\\\", e.g. ext:pdf size:>1mb. Found in: "
    "%@\", d); }\n"
    "std::string c() { return gettext(\"Not marked for us\"); }\n";

// Translates exactly the four required texts. The German counted text splits msgstr over two lines
// and swaps the placeholders with %2$ and %1$.
constexpr std::string_view kPo =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\n"
    "msgid \"Open\"\n"
    "msgstr \"Öffnen\"\n"
    "\n"
    "msgid \"%@ files in %lld folders\"\n"
    "msgstr \"%2$lld Ordner mit \"\n"
    "\"%1$@ Dateien\"\n"
    "\n"
    "msgid \"Folders\"\n"
    "msgstr \"Ordner\"\n"
    "\n"
    // The examples stay as they are; the prose around them, "Found in:" among it, is translated.
    "msgid \"Search content:\\\"two words\\\", e.g. ext:pdf size:>1mb. Found in: %@\"\n"
    "msgstr \"Suche content:\\\"two words\\\", z. B. \"\n"
    "\"ext:pdf size:>1mb. Gefunden auf: %@\"\n";

// A tree with one source file, a test file whose texts need no translation, and all seven
// language files; `change` then alters lang/de.po.
std::filesystem::path fixture(const TempDir& dir, const std::function<std::string(std::string)>& change) {
    dir.write("QuorvantaCore/lang/Texts.cpp", kSource);
    // A tr under tests/ that no PO file translates; the complete case passing shows texts under
    // tests are not required.
    dir.write("tests/QuorvantaCore/TextsTest.cpp", "void t() { tr(\"Only in a test\"); }\n");
    for (const char* language : kLanguages) {
        const std::string po(kPo);
        // Only de.po goes through change, so every fault case is checked against otherwise
        // complete files.
        dir.write(std::string("lang/") + language + ".po", std::string(language) == "de" ? change(po) : po);
    }
    return dir.path();
}

// Replaces the first match only. A pattern that is not found fails the test instead of leaving the
// PO unchanged and letting a case pass for the wrong reason.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each case expects an exit status and a text in stderr; an empty message matches any output
// because find of an empty string returns 0. Broken syntax and the duplicate entry are both
// reported under msgfmt --check. The example query cases require content:"two words", ext:pdf and
// size:>1mb to stay byte for byte.
TEST(Translations, CheckFailsOnEachKindOfFault) {
    const struct {
        const char* name;
        std::function<std::string(std::string)> change;
        int status;
        const char* message;  // part of what the check reports
    } cases[] = {
        {"complete", [](std::string po) { return po; }, 0, ""},
        {"one translation deleted",
         [](std::string po) { return replaced(po, "msgid \"Folders\"\nmsgstr \"Ordner\"\n", ""); }, 1,
         "lacks translations"},
        {"one translation empty", [](std::string po) { return replaced(po, "\"Ordner\"", "\"\""); }, 1,
         "lacks translations"},
        {"fuzzy entry", [](std::string po) { return replaced(po, "msgid \"Open\"", "#, fuzzy\nmsgid \"Open\""); }, 1,
         "fuzzy"},
        {"placeholder kind changed", [](std::string po) { return replaced(po, "%2$lld Ordner", "%2$@ Ordner"); }, 1,
         "placeholders differ"},
        {"placeholder dropped", [](std::string po) { return replaced(po, "\"%1$@ Dateien\"", "\"Dateien\""); }, 1,
         "placeholders differ"},
        {"broken syntax", [](std::string po) { return replaced(po, "\"Öffnen\"", "\"Öffnen"); }, 1, "msgfmt --check"},
        {"example's quoted value translated",
         [](std::string po) { return replaced(po, "Suche content:\\\"two words", "Suche content:\\\"zwei Wörter"); }, 1,
         "the example query content:\"two words\" is changed"},
        {"example's filter name translated",
         [](std::string po) { return replaced(po, "z. B. \"\n\"ext:pdf", "z. B. \"\n\"erw:pdf"); }, 1,
         "the example query ext:pdf is changed"},
        {"example's value spaced",
         [](std::string po) { return replaced(po, "size:>1mb. Gefunden", "size: >1mb. Gefunden"); }, 1,
         "the example query size:>1mb is changed"},
        {"duplicate entry", [](std::string po) { return po + "\nmsgid \"Open\"\nmsgstr \"Auf\"\n"; }, 1,
         "msgfmt --check"},
        // German says "Sie"; the French of the same entries may say "du" ("of the") freely.
        {"German addressed formally",
         [](std::string po) { return replaced(po, "\"Öffnen\"", "\"Wählen Sie eine Datei zum Öffnen\""); }, 0, ""},
        {"German pronoun of du",
         [](std::string po) { return replaced(po, "\"Ordner\"\n\n", "\"Deine Ordner\"\n\n"); }, 1,
         "says \"Deine\" where German says \"Sie\""},
        {"German familiar imperative after a sentence",
         [](std::string po) { return replaced(po, "\"Öffnen\"", "\"Nicht lesbar. Wähle eine andere Datei.\""); }, 1,
         "says \"Wähle\" where German says \"Sie\""},
    };
    // A new TempDir for each case keeps one case's changed de.po out of the next.
    for (const auto& c : cases) {
        const TempDir dir;
        const auto result = checkTranslations(fixture(dir, c.change));
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << "\n" << result.err;
    }
}

TEST(Translations, CheckFailsWhenALanguageFileIsMissing) {
    const TempDir dir;
    const auto root = fixture(dir, [](std::string po) { return po; });
    // Only ja.po is removed and the rest of the tree is complete, so the missing file alone must
    // give status 1.
    std::filesystem::remove(root / "lang" / "ja.po");
    const auto result = checkTranslations(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("lang/ja.po is missing"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace quorvanta::test
