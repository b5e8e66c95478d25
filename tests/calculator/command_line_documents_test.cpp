// The media, the size units and the formats are each one table of the program; `--help`,
// the manual page and the bash completion name exactly what the tables hold.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calculator/answer_formats.h"
#include "calculator/command_line.h"
#include "calculator/film_values.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_TRUE(file.good() || file.eof()) << path;
    return text.str();
}

// The text with every run of blanks and line ends made one blank.
std::string oneLine(const std::string& text) {
    return std::regex_replace(text, std::regex("[ \n]+"), " ");
}

std::string helpText() {
    FakeSystem fake;
    const int output = fake.addDescriptor();
    const char* const argv[] = {"bitrate", "--help", nullptr};
    readCommandLine(2, argv, fake.calls(), output, output);
    return fake.descriptor(output).output;
}

std::string joined(const std::vector<std::string>& names, std::string_view comma,
                   std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? last : comma;
        text += names[i];
    }
    return text;
}

std::vector<std::string> namesOf(std::span<const SizeUnit> table) {
    std::vector<std::string> names;
    for (const SizeUnit& entry : table) names.emplace_back(entry.name);
    return names;
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const AnswerFormatEntry& entry : answerFormats()) names.emplace_back(entry.name);
    return names;
}

// 4707319808 as 4,707,319,808.
std::string withCommas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The words of the completion's list `local NAME='...'`, or of the line that begins `case`.
std::set<std::string> completionWords(const std::string& completion, const std::string& pattern) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(completion, match, std::regex(pattern))) << pattern;
    std::set<std::string> words;
    std::istringstream list(match.size() > 1 ? match[1].str() : "");
    for (std::string word; list >> word;) words.insert(word);
    return words;
}

template <typename Names>
std::set<std::string> asSet(const Names& names) {
    return {names.begin(), names.end()};
}

const std::string manualPage = BITRATE_SOURCE_DIR "/doc/bitrate.1";
const std::string completionFile = BITRATE_SOURCE_DIR "/doc/bitrate.bash-completion";

TEST(CommandLineDocuments, HelpNamesTheMediaUnitsAndFormatsOfTheTables) {
    const std::string help = oneLine(helpText());
    const std::string media = "a medium: " + joined(namesOf(mediaPresets()), ", ", ", ");
    EXPECT_NE(help.find(media), std::string::npos) << media;
    const std::string formats = joined(formatNames(), ", ", " or ");
    EXPECT_NE(help.find("--format=FORMAT " + formats), std::string::npos) << formats;
    for (const SizeUnit& unit : sizeUnits()) {
        EXPECT_TRUE(std::regex_search(help, std::regex("[ ,]" + std::string(unit.name) + "[ ,)]")))
            << unit.name;
    }
}

TEST(CommandLineDocuments, TheManualPageNamesEachMediumWithItsBytesAndEveryUnitAndFormat) {
    const std::string page = fileText(manualPage);
    for (const SizeUnit& medium : mediaPresets()) {
        const std::string entry =
            ".B " + std::string(medium.name) + "\n(" + withCommas(medium.bytes);
        EXPECT_NE(page.find(entry), std::string::npos) << entry;
    }
    for (const SizeUnit& unit : sizeUnits()) {
        EXPECT_TRUE(
            std::regex_search(page, std::regex("\n\\.BR? " + std::string(unit.name) + "( ,)?\n")))
            << unit.name;
    }
    for (const std::string& format : formatNames()) {
        EXPECT_NE(page.find("\n.B " + format + "\n"), std::string::npos) << format;
    }
}

TEST(CommandLineDocuments, TheCompletionOffersTheMediaUnitsAndFormatsOfTheTables) {
    const std::string completion = fileText(completionFile);
    EXPECT_EQ(completionWords(completion, "local media='([^']*)'"), asSet(namesOf(mediaPresets())));
    std::set<std::string> units = asSet(namesOf(sizeUnits()));
    units.insert("B");  // --size-unit takes whole bytes too
    EXPECT_EQ(completionWords(completion, "local units='([^']*)'"), units);
    EXPECT_EQ(completionWords(completion, "--format\\).*-W '([^']*)'"), asSet(formatNames()));
}

}  // namespace
}  // namespace bitrate
