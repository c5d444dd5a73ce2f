// The ~/.xscreensaver edits as text: adding our entry, removing it, and refusing files
// that cannot be parsed.
#include "hostconfig/XscreensaverConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace pyrelume::hostconfig;

namespace {

// The line an add appends, as xscreensaver-settings lays out its own entries.
const std::string kOurs = "  GL: \t\t\t\tpyrelume --root\t\t\t\t    \\n\\\n";

// Binary mode keeps every byte as stored, which the byte-for-byte comparisons rely on. A file that
// cannot be opened yields an empty string rather than an error, so the caller has to check the
// content.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(PYRELUME_SOURCE_DIR) + "/tests/hostconfig/fixtures/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Since an empty `output` stands for the unchanged input, a case cannot use it to expect a text
// that is really empty.
struct EditCase {
    const char* name;
    std::string input;
    EditOutcome outcome;
    std::string output; // expected text; empty: the input unchanged
};

std::ostream& operator<<(std::ostream& os, const EditCase& c) {
    return os << c.name;
}

void ExpectEdit(const EditCase& c, const EditResult& r) {
    // An ASSERT in a helper leaves only the helper: the calling test goes on with its second edit,
    // even after this one was refused.
    ASSERT_TRUE(r.ok) << "line " << r.errorLine << ": " << r.error;
    // The outcomes are compared as ints so that a failure prints plain numbers.
    EXPECT_EQ(int(c.outcome), int(r.outcome));
    EXPECT_EQ(c.output.empty() ? c.input : c.output, r.text);
}

class AddCases : public ::testing::TestWithParam<EditCase> {};

// The second add runs on the first one's result, so every case also proves that adding is
// idempotent, including those whose entry was already there or disabled.
TEST_P(AddCases, AddsOnceAtTheEndAndKeepsEveryOtherLine) {
    const EditCase& c = GetParam();
    const EditResult r = AddPyrelumeEntry(c.input);
    ExpectEdit(c, r);
    // A second add finds the entry and changes nothing.
    const EditResult again = AddPyrelumeEntry(r.text);
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.Changed());
    EXPECT_EQ(r.text, again.text);
}

// In the file's text a backslash before the line end continues the list, a literal `\n` ends an
// entry and a leading `-` disables one. The rubik line ends in a backslash, so it is the blank
// line after it that closes the list and keeps `mode:` a separate setting.
const std::string kList = "programs:\t\\\n"
                          "  maze --root \\n\\\n"
                          "- GL: rubik --root \\n\\\n"
                          "\n"
                          "mode:\tone\n";

// The cases pin what counts as ours: the command's file name must be exactly `pyrelume`, with or
// without a folder, options or a quoted name before it, so `pyrelumex` and `xpyrelume` do not
// match. An enabled entry outweighs a disabled one, as ThereTwiceOneEnabled has the disabled one
// first and still expects AlreadyPresent. In UsualList our line goes after rubik and before the
// closing blank line.
INSTANTIATE_TEST_SUITE_P(
    Text, AddCases,
    ::testing::Values(
        EditCase{"UsualList", kList, EditOutcome::Added,
                 "programs:\t\\\n  maze --root \\n\\\n- GL: rubik --root \\n\\\n" + kOurs +
                     "\nmode:\tone\n"},
        EditCase{"AlreadyThere", "programs: \\\n  GL: pyrelume --root \\n\\\n\n",
                 EditOutcome::AlreadyPresent, ""},
        // The settings dialog writes the user's options into the entry.
        EditCase{"ThereWithOptionsAndPath",
                 "programs: \\\n  GL: /usr/libexec/xscreensaver/pyrelume --root --seed 7 \\n\\\n\n",
                 EditOutcome::AlreadyPresent, ""},
        EditCase{"ThereWithPrettyName",
                 "programs: \\\n  GL: \"Fireworks\" pyrelume --root \\n\\\n\n",
                 EditOutcome::AlreadyPresent, ""},
        EditCase{"ThereDisabled", "programs: \\\n-  GL: pyrelume --root \\n\\\n\n",
                 EditOutcome::AlreadyDisabled, ""},
        EditCase{"ThereTwiceOneEnabled",
                 "programs: \\\n- pyrelume --root \\n\\\n GL: pyrelume --root --fps \\n\\\n\n",
                 EditOutcome::AlreadyPresent, ""},
        EditCase{"SimilarNamesAreNotOurs",
                 "programs: \\\n  pyrelumex --root \\n\\\n  GL: xpyrelume \\n\\\n\n",
                 EditOutcome::Added,
                 "programs: \\\n  pyrelumex --root \\n\\\n  GL: xpyrelume \\n\\\n" + kOurs + "\n"},
        EditCase{"CommentsAndBangComments",
                 "# mine\n! also mine: no colon here\nprograms: \\\n  maze \\n\\\n\n",
                 EditOutcome::Added,
                 "# mine\n! also mine: no colon here\nprograms: \\\n  maze \\n\\\n" + kOurs + "\n"},
        // No list: a list of ours alone; xscreensaver merges its own hacks into it.
        EditCase{"NoList", "mode:\tone\nselected:\t3\n", EditOutcome::Added,
                 "mode:\tone\nselected:\t3\n\nprograms:\t\t\t\t\t\t\t\t      \\\n" + kOurs + "\n"},
        EditCase{"NoListNoFinalNewline", "mode:\tone", EditOutcome::Added,
                 "mode:\tone\n\nprograms:\t\t\t\t\t\t\t\t      \\\n" + kOurs + "\n"},
        EditCase{"Empty", "", EditOutcome::Added,
                 "programs:\t\t\t\t\t\t\t\t      \\\n" + kOurs + "\n"},
        // The list's last line holds an entry: it is continued onto ours, which a blank
        // line then ends so that the next setting stays apart.
        EditCase{"LastLineHoldsAnEntry", "programs: \\\n  maze --root\nmode: one\n",
                 EditOutcome::Added,
                 "programs: \\\n  maze --root\\\n\\n" + kOurs + "\nmode: one\n"},
        EditCase{"OneLineList", "programs: maze --root \\n\nmode: one\n", EditOutcome::Added,
                 "programs: maze --root \\n\\\n" + kOurs + "\nmode: one\n"},
        EditCase{"ListContinuedToTheEnd", "programs: \\\n  maze --root \\n\\", EditOutcome::Added,
                 "programs: \\\n  maze --root \\n\\\n" + kOurs + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class RemoveCases : public ::testing::TestWithParam<EditCase> {};

// Removing again from the result must report NotPresent, which shows that the first pass took
// every entry, disabled ones included, and not just the first.
TEST_P(RemoveCases, RemovesEveryEntryOfOursAndKeepsEveryOtherLine) {
    const EditCase& c = GetParam();
    const EditResult r = RemovePyrelumeEntries(c.input);
    ExpectEdit(c, r);
    const EditResult again = RemovePyrelumeEntries(r.text);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(int(EditOutcome::NotPresent), int(again.outcome));
    EXPECT_EQ(r.text, again.text);
}

// An entry continued over two lines goes as a whole. `selected:` counts from 0 and drops by one
// for an entry of ours before the chosen one: in SelectedAfterOurs ours is 0, `a` is 1 and `b` is
// 2, so 2 becomes 1 and still means `b`. An entry of ours after the chosen one leaves the number
// alone, and so does -1, which chooses none.
INSTANTIATE_TEST_SUITE_P(
    Text, RemoveCases,
    ::testing::Values(
        EditCase{"InTheMiddle", "programs: \\\n  maze \\n\\\n" + kOurs + "  qix \\n\\\n\nmode: x\n",
                 EditOutcome::Removed, "programs: \\\n  maze \\n\\\n  qix \\n\\\n\nmode: x\n"},
        EditCase{"Disabled", "programs: \\\n  maze \\n\\\n-  GL: pyrelume --root \\n\\\n\n",
                 EditOutcome::Removed, "programs: \\\n  maze \\n\\\n\n"},
        EditCase{"EveryOneOfOurs",
                 "programs: \\\n" + kOurs + "  maze \\n\\\n- /opt/pyrelume --seed 3 \\n\\\n\n",
                 EditOutcome::Removed, "programs: \\\n  maze \\n\\\n\n"},
        EditCase{"OverTwoLines", "programs: \\\n  maze \\n\\\n  GL: pyrelume \\\n --root \\n\\\n\n",
                 EditOutcome::Removed, "programs: \\\n  maze \\n\\\n\n"},
        // The emptied last line still ends the list, so `mode:` stays a setting.
        EditCase{"OnTheListsLastLine",
                 "programs: \\\n  maze \\n\\\n  GL: pyrelume --root\nmode: x\n",
                 EditOutcome::Removed, "programs: \\\n  maze \\n\\\n\nmode: x\n"},
        EditCase{"NotThere", kList, EditOutcome::NotPresent, ""},
        EditCase{"NoList", "mode: one\n", EditOutcome::NotPresent, ""},
        // `selected:` counts entries: the chosen hack stays chosen.
        EditCase{"SelectedAfterOurs",
                 "selected:\t2\nprograms: \\\n" + kOurs + "  a \\n\\\n  b \\n\\\n\n",
                 EditOutcome::Removed, "selected:\t1\nprograms: \\\n  a \\n\\\n  b \\n\\\n\n"},
        EditCase{"SelectedBeforeOurs", "selected:\t0\nprograms: \\\n  a \\n\\\n" + kOurs + "\n",
                 EditOutcome::Removed, "selected:\t0\nprograms: \\\n  a \\n\\\n\n"},
        EditCase{"SelectedNone", "selected:\t-1\nprograms: \\\n  a \\n\\\n" + kOurs + "\n",
                 EditOutcome::Removed, "selected:\t-1\nprograms: \\\n  a \\n\\\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// `line` counts from 1 and `says` is only a part of the expected message, so the wording around it
// may change.
struct BadCase {
    const char* name;
    std::string input;
    int line;
    const char* says;
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) {
    return os << c.name;
}

class BadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, AreRefusedWithTheLineAndTheReason) {
    const BadCase& c = GetParam();
    // Both edits must refuse the same text at the same line, so a malformed file cannot pass
    // through one command and be rejected by the other.
    for (const EditResult& r : {AddPyrelumeEntry(c.input), RemovePyrelumeEntries(c.input)}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(c.line, r.errorLine);
        EXPECT_NE(std::string::npos, r.error.find(c.says)) << r.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Text, BadFiles,
    ::testing::Values(
        BadCase{"LineWithoutName", "mode: one\nthis is no setting\n", 2, "neither"},
        BadCase{"TwoLists", "programs: a \\n\n\nprograms: b \\n\n", 3, "first is on line 1"},
        BadCase{"UnclosedName", "programs: \\\n  a \\n\\\n  GL: \"Fire pyrelume \\n\\\n\n", 3,
                "closing quote"},
        BadCase{"EntryWithoutCommand", "programs: \\\n  a \\n\\\n  GL: \\n\\\n\n", 3, "no command"},
        BadCase{"NulByte", std::string("mode: one\nx\0y: 1\n", 16), 2, "NUL"}),
    [](const auto& info) { return std::string(info.param.name); });

// Removal works on whole lines, so it refuses when the line also holds something else: another
// entry in the first text, the `programs:` name in the second. Both texts are valid lists, and the
// message leaves the change to the user.
TEST(RemoveRefuses, AnEntrySharingItsLineWithAnother) {
    for (const std::string& text :
         {std::string("programs: \\\n  a \\n pyrelume --root \\n\\\n\n"),
          std::string("programs: pyrelume --root \\n\\\n  a \\n\\\n\n")}) {
        const EditResult r = RemovePyrelumeEntries(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(text.find("pyrelume") < text.find('\n') ? 1 : 2, r.errorLine);
        EXPECT_NE(std::string::npos, r.error.find("by hand"));
    }
}

// The file xscreensaver-settings 6.06 writes (its list shortened), as the user has it.
TEST(SettingsFile, AddAppendsTheLastEntryAndRemoveRestoresEveryByte) {
    const std::string original = Fixture("xscreensaver-settings.txt");
    // This stops the test when the fixture is missing or empty; an add to empty text succeeds, so
    // the test would otherwise go on without a real settings file.
    ASSERT_NE(std::string::npos, original.find("programs:"));

    const EditResult added = AddPyrelumeEntry(original);
    ASSERT_TRUE(added.ok) << added.error;
    ASSERT_EQ(int(EditOutcome::Added), int(added.outcome));
    // Our line follows the list's last entry; taking it out gives the original back.
    const std::string last = "  GL: \t\t\t\tsquirtorus --root\t\t\t    \\n\\\n";
    // The match covers the former last entry, our line and the closing blank line in one piece, so
    // nothing can have slipped in between. It also guarantees that the erase below finds `kOurs`;
    // with npos, erase would throw.
    ASSERT_NE(std::string::npos, added.text.find(last + kOurs + "\n"));
    std::string without = added.text;
    without.erase(without.find(kOurs), kOurs.size());
    EXPECT_EQ(original, without);

    const EditResult removed = RemovePyrelumeEntries(added.text);
    ASSERT_TRUE(removed.ok) << removed.error;
    EXPECT_EQ(original, removed.text);
}

// The minimal file has to agree with the parser and with the line an add writes: an add must
// recognise the entry as present, and the list must have the same text that the NoList case
// expects.
TEST(MinimalFile, HoldsOurEntryAsItsWholeList) {
    const std::string minimal = MinimalPreferencesFile();
    const EditResult r = AddPyrelumeEntry(minimal);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(int(EditOutcome::AlreadyPresent), int(r.outcome));
    EXPECT_NE(std::string::npos,
              minimal.find("programs:\t\t\t\t\t\t\t\t      \\\n" + kOurs + "\n"));
    // Only the absence of the command is checked here, not what the emptied file looks like
    // otherwise.
    const EditResult removed = RemovePyrelumeEntries(minimal);
    ASSERT_TRUE(removed.ok);
    EXPECT_EQ(std::string::npos, removed.text.find("pyrelume --root"));
}

} // namespace
