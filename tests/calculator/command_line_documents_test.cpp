// The options, the media, the size units, the formats, the containers, the codecs and their
// presets are each one table of the program; `--help`, the manual page and the bash
// completion name exactly what the tables hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calculator/answer_formats.h"
#include "calculator/command_line.h"
#include "calculator/container_overhead.h"
#include "calculator/encode_plan.h"
#include "calculator/film_values.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // Reading through rdbuf leaves the stream's state as opening set it, so this reports a file
    // that did not open. The caller then gets an empty text and goes on.
    EXPECT_TRUE(file.good() || file.eof()) << path;
    return text.str();
}

// The text with every run of blanks and line ends made one blank.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank) line += c;
        // Adds a blank only where the line does not end in one, so a list that --help wraps and
        // indents reads as if written on one line: "a,\n      b" becomes "a, b".
        if (blank && !line.ends_with(' ')) line += ' ';
    }
    return line;
}

// Whether `word` stands in `text` between one of `before` and one of `after`.
bool hasWord(const std::string& text, const std::string& word, std::string_view before,
             std::string_view after) {
    // Goes on after a hit with the wrong neighbours, since a short name can first occur inside a
    // longer one: with blanks and commas as borders, "MB" is not found in "MBit" but is in ",
    // MB,". A word at the very start or end of the text has no neighbour and does not count.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (at > 0 && before.find(text[at - 1]) != std::string_view::npos && end < text.size() &&
            after.find(text[end]) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string helpText() {
    FakeSystem fake;
    const int output = fake.addDescriptor();
    const char* const argv[] = {"bitrate", "--help", nullptr};
    // The same descriptor is passed twice, so the text is caught whichever of the two it is
    // written to.
    readCommandLine(2, argv, fake.calls(), output, output);
    return fake.descriptor(output).output;
}

std::string joined(const std::vector<std::string>& names, std::string_view comma,
                   std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last separator stands before the last name only: three names give "a, b or c", two
        // give "a or b", and one name gets none.
        if (i > 0) text += i + 1 == names.size() ? last : comma;
        text += names[i];
    }
    return text;
}

// Keeps the table's order, as the four functions after it do. The help test relies on it, because
// it searches for the names joined into one phrase; the completion test compares sets, where order
// does not count.
std::vector<std::string> namesOf(std::span<const SizeUnit> table) {
    std::vector<std::string> names;
    for (const SizeUnit& entry : table) names.emplace_back(entry.name);
    return names;
}

std::vector<std::string> containerNames() {
    std::vector<std::string> names;
    for (const ContainerName& entry : containerNamesTable()) names.emplace_back(entry.name);
    return names;
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const AnswerFormatEntry& entry : answerFormats()) names.emplace_back(entry.name);
    return names;
}

std::vector<std::string> codecNames() {
    std::vector<std::string> names;
    for (const VideoCodec codec : videoCodecs) names.emplace_back(videoCodecName(codec));
    return names;
}

std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    for (const EncodePreset preset : encodePresets) names.emplace_back(presetName(preset));
    return names;
}

// Arguments as the manual page writes them, in quotes, each minus escaped: "\-preset fast".
std::string manualArguments(std::span<const std::string_view> arguments) {
    std::string text = "\"";
    for (const std::string_view argument : arguments) {
        // The opening quote is already there, so a size of 1 means no argument has been written
        // yet.
        if (text.size() > 1) text += ' ';
        for (const char c : argument) text += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return text + "\"";
}

// 4707319808 as 4,707,319,808.
std::string withCommas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so that an inserted comma does not shift the places still to come. For
    // 4707319808 commas go in at 7, 4 and 1; stopping at 3 keeps 700 from becoming ",700".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The words between `opening` and the next quote of the completion, after `where`.
std::set<std::string> completionWords(const std::string& completion, const std::string& where,
                                      const std::string& opening) {
    const std::size_t place = completion.find(where);
    // Searched from the place found, so the list is the first one after `where`. If `where` is
    // missing, this search starts at npos and finds nothing either.
    const std::size_t start = completion.find(opening, place);
    EXPECT_NE(place, std::string::npos) << where;
    EXPECT_NE(start, std::string::npos) << opening;
    std::set<std::string> words;
    if (place == std::string::npos || start == std::string::npos) return words;
    const std::size_t first = start + opening.size();
    // The list ends at the next single quote and is split at white space, so it may run over
    // several lines.
    std::istringstream list(completion.substr(first, completion.find('\'', first) - first));
    for (std::string word; list >> word;) words.insert(word);
    return words;
}

template <typename Names>
std::set<std::string> asSet(const Names& names) {
    return {names.begin(), names.end()};
}

// BITRATE_SOURCE_DIR must be a string literal, since it is joined to the path by writing the two
// side by side.
const std::string manualPage = BITRATE_SOURCE_DIR "/doc/bitrate.1";
const std::string completionFile = BITRATE_SOURCE_DIR "/doc/bitrate.bash-completion";

TEST(CommandLineDocuments, HelpNamesTheMediaUnitsFormatsAndContainersOfTheTables) {
    const std::string help = oneLine(helpText());
    // The media are joined by commas throughout, while the lists below have "or" before their last
    // name. The wording and the order in --help must follow the table.
    const std::string media = "a medium: " + joined(namesOf(mediaPresets()), ", ", ", ");
    EXPECT_NE(help.find(media), std::string::npos) << media;
    const std::string formats = joined(formatNames(), ", ", " or ");
    EXPECT_NE(help.find("--format=FORMAT " + formats), std::string::npos) << formats;
    const std::string containers = joined(containerNames(), ", ", " or ");
    EXPECT_NE(help.find(containers), std::string::npos) << containers;
    const std::string codecs = joined(codecNames(), ", ", " or ");
    EXPECT_NE(help.find("--codec=CODEC " + codecs), std::string::npos) << codecs;
    const std::string presets = joined(presetNames(), ", ", " or ");
    EXPECT_NE(help.find("--preset=PRESET " + presets), std::string::npos) << presets;
    // Units are looked up one by one, so --help may group and order them freely.
    for (const SizeUnit& unit : sizeUnits()) {
        EXPECT_TRUE(hasWord(help, std::string(unit.name), " ,", " ,)")) << unit.name;
    }
}

TEST(CommandLineDocuments, TheManualPageNamesEachMediumWithItsBytesAndEveryUnitFormatAndContainer) {
    const std::string page = fileText(manualPage);
    for (const SizeUnit& medium : mediaPresets()) {
        // The number stays open at its end, so the page may say more within the parentheses after
        // the bytes.
        const std::string entry =
            ".B " + std::string(medium.name) + "\n(" + withCommas(medium.bytes);
        EXPECT_NE(page.find(entry), std::string::npos) << entry;
    }
    for (const SizeUnit& unit : sizeUnits()) {
        const std::string name(unit.name);
        // A unit may stand alone or be followed by a comma in roman type, which needs .BR. The
        // line breaks on both sides keep a name from matching within a longer one.
        EXPECT_TRUE(page.find("\n.B " + name + "\n") != std::string::npos ||
                    page.find("\n.BR " + name + " ,\n") != std::string::npos)
            << unit.name;
    }
    for (const std::string& format : formatNames()) {
        EXPECT_NE(page.find("\n.B " + format + "\n"), std::string::npos) << format;
    }
    for (const std::string& container : containerNames()) {
        EXPECT_NE(page.find("\n.B " + container + "\n"), std::string::npos) << container;
    }
}

// Each codec has its paragraph, which gives each preset's arguments in the table's order,
// and the codec's own arguments where it has some.
TEST(CommandLineDocuments, TheManualPageMapsEachCodecsPresetsAsTheTablesDo) {
    const std::string page = fileText(manualPage);
    for (const VideoCodec codec : videoCodecs) {
        const std::string name(videoCodecName(codec));
        SCOPED_TRACE(name);
        const std::size_t start = page.find("\n.TP\n.B " + name + "\n");
        ASSERT_NE(start, std::string::npos);
        // Searching from start + 1 passes over the paragraph's own .TP and finds the next. With
        // start at 100 and the next at 300, this takes 200 characters from 101, up to and
        // including the line break at 300. In the last paragraph the length runs past the end and
        // substr cuts it there.
        const std::string paragraph = page.substr(start + 1, page.find("\n.TP", start + 1) - start);
        std::size_t at = 0;
        for (const EncodePreset preset : encodePresets) {
            const std::string entry = ".B " + std::string(presetName(preset)) + "\n.RB ( " +
                                      manualArguments(presetArguments(codec, preset)) + " )";
            // Each search begins where the entry before was found, which is what enforces the
            // order. Once an entry is missing, at is npos and the presets after it fail as well.
            at = paragraph.find(entry, at);
            EXPECT_NE(at, std::string::npos) << entry;
        }
        // Without this, a codec that has no arguments of its own would need an empty pair of
        // quotes in the page.
        if (!codecArguments(codec).empty()) {
            const std::string own = ".B " + manualArguments(codecArguments(codec));
            EXPECT_NE(paragraph.find(own), std::string::npos) << own;
        }
    }
}

TEST(CommandLineDocuments, TheCompletionOffersTheMediaUnitsFormatsAndContainersOfTheTables) {
    const std::string completion = fileText(completionFile);
    // Sets are compared for equality, so a name the completion offers beyond the table fails just
    // as a missing one does.
    EXPECT_EQ(completionWords(completion, "local media=", "'"), asSet(namesOf(mediaPresets())));
    const std::set<std::string> units = asSet(namesOf(sizeUnits()));
    EXPECT_EQ(completionWords(completion, "local units=", "'"), units);
    EXPECT_EQ(completionWords(completion, "--format)", "-W '"), asSet(formatNames()));
    EXPECT_EQ(completionWords(completion, "--container)", "-W '"), asSet(containerNames()));
    EXPECT_EQ(completionWords(completion, "--codec)", "-W '"), asSet(codecNames()));
    EXPECT_EQ(completionWords(completion, "--preset)", "-W '"), asSet(presetNames()));
}

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The name of the long option at the start of `text` ("--dry-run" gives "dry-run"); none
// where it is no option.
std::string optionNameAt(std::string_view text) {
    if (!text.starts_with("--")) return {};
    std::size_t end = 2;
    // Stops at the first character that cannot be in a name, so "--input=FILE" gives "input". The
    // casts are needed because the character functions are undefined for negative char values.
    while (end < text.size() &&
           (std::islower(static_cast<unsigned char>(text[end])) ||
            std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
        ++end;
    return std::string(text.substr(2, end - 2));
}

// The long options each document names: --help's option lines ("  -i, --input=FILE",
// "      --si"), the manual page's entries (the first option of the line after a .TP or
// .TQ). (The completion is checked against --help by the install tests.)
std::set<std::string> helpOptions() {
    std::set<std::string> names;
    for (const std::string& line : linesOf(helpText())) {
        // Both forms of option line have the long option at column 6, after "  -i, " or six
        // blanks. The minimum keeps substr from throwing on shorter lines.
        const std::string_view rest =
            std::string_view(line).substr(std::min<std::size_t>(6, line.size()));
        if ((line.starts_with("  -") && line.substr(4, 2) == ", ") || line.starts_with("      --"))
            names.insert(optionNameAt(rest));
    }
    names.erase("");
    return names;
}

std::set<std::string> manualOptions() {
    std::string page;
    const std::string text = fileText(manualPage);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the backslash, and the minus after it is then copied. This must come before the
        // search for options, which the page writes as "\-\-".
        if (text.compare(i, 2, "\\-") == 0) ++i;  // "\-" is a minus
        page += text[i];
    }
    std::set<std::string> names;
    const std::vector<std::string> lines = linesOf(page);
    // Starts at 1 because each line is judged by the one before it.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if ((lines[i - 1] == ".TP" || lines[i - 1] == ".TQ") && lines[i].starts_with(".B")) {
            // An entry without a long option, such as the name of a codec, is passed over.
            const std::size_t at = lines[i].find("--");
            if (at != std::string::npos) names.insert(optionNameAt(lines[i].substr(at)));
        }
    }
    names.erase("");
    return names;
}

TEST(CommandLineDocuments, HelpAndTheManualPageNameEveryOptionThereIs) {
    const std::set<std::string> help = helpOptions();
    EXPECT_EQ(manualOptions(), help);
    EXPECT_GE(help.size(), 20U);  // the documents were read at all
    // Each is the program's own.
    for (const std::string& name : help) {
        // A fresh system for each option, so that the output searched below is this option's
        // alone.
        FakeSystem fake;
        const int output = fake.addDescriptor();
        const std::string argument = "--" + name;
        const char* const argv[] = {"bitrate", argument.c_str(), nullptr};
        readCommandLine(2, argv, fake.calls(), output, output);
        // An option given without the value it needs may be refused for that; only being unknown
        // counts here.
        EXPECT_EQ(fake.descriptor(output).output.find("unrecognized"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace bitrate
