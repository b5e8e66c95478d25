/*
 * Keeps a private terminfo directory for as long as the object lives, filled either by running tic
 * on source text or by writing compiled bytes directly. Both routes use the same layout, so an
 * entry can be compiled, read back as bytes, altered and stored again. The free functions supply
 * source text and capability strings to compile.
 */
#include "terminfo_database.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "outside_tools.h"

namespace bitrate {

TerminfoDatabase::TerminfoDatabase() {
    const char* directory = std::getenv("TMPDIR");
    std::string name =
        std::string(directory && *directory ? directory : "/tmp") + "/bitrate-terminfo-XXXXXX";
    // mkdtemp replaces the X's inside the string's own buffer, so the name is moved to the member
    // only afterwards. When it throws, no destructor runs, and no directory exists to remove.
    if (mkdtemp(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = std::move(name);
}

TerminfoDatabase::~TerminfoDatabase() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool TerminfoDatabase::compile(const std::string& source) {
    const std::string sourceFile = path_ + "/entry.src";
    // The temporary stream is flushed and closed at the end of this statement, so tic reads the
    // whole source.
    std::ofstream(sourceFile) << source;
    const ToolResult result =
        runTool("tic -o " + shellQuoted(path_) + " " + shellQuoted(sourceFile));
    std::filesystem::remove(sourceFile);
    complaint = result.output;
    return result.status == 0;
}

// tic's layout: a folder for each first letter.
std::string TerminfoDatabase::fileOf(const std::string& name) const {
    return path_ + "/" + name.substr(0, 1) + "/" + name;
}

std::string TerminfoDatabase::compiled(const std::string& name) const {
    // An entry that cannot be opened yields an empty string, not an exception.
    std::ifstream in(fileOf(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void TerminfoDatabase::writeCompiled(const std::string& name, const std::string& bytes) const {
    // The letter's folder may not exist yet when tic has compiled no entry under it.
    std::filesystem::create_directories(path_ + "/" + name.substr(0, 1));
    std::ofstream(fileOf(name), std::ios::binary | std::ios::trunc) << bytes;
}

bool ticInstalled() { return !installedProgram("tic").empty(); }

std::string testTerminalSource(const std::string& name, const std::string& capability,
                               const std::string& value) {
    const std::pair<const char*, const char*> strings[] = {
        {"cup", "\\E[%i%p1%d;%p2%dH"},
        {"clear", "\\E[H\\E[2J"},
        {"el", "\\E[K"},
        {"cub1", "^H"},
        {"cuf1", "\\E[C"},
        {"cub", "\\E[%p1%dD"},
        {"cuf", "\\E[%p1%dC"},
        {"dch1", "\\E[P"},
        {"dch", "\\E[%p1%dP"},
        {"ich1", "\\E[@"},
        {"ich", "\\E[%p1%d@"},
        {"civis", "\\E[?25l"},
        {"cnorm", "\\E[?25h"},
        {"csr", "\\E[%i%p1%d;%p2%dr"},
        {"ind", "^J"},
        {"kcuu1", "\\EOA"},
    };
    std::string source =
        name + "|a terminal of the bitrate tests,\n\tam, xenl, cols#80, lines#24,\n";
    // The key must match exactly: replacing "cub" leaves "cub1" as it is, and a capability missing
    // from the table changes nothing.
    for (const auto& [key, plain] : strings)
        source += "\t" + std::string(key) + "=" + (key == capability ? value : plain) + ",\n";
    return source;
}

// Rows follow the argument order of testTerminalSource, and each value applies a string operator,
// %s or %l, to a parameter.
const std::vector<StringParameterCapability>& stringParameterCapabilities() {
    static const std::vector<StringParameterCapability> table = {
        {"bitrate-cup-p1s", "cup", "\\E[%p1%s;%p2%dH"},
        {"bitrate-cup-p2s", "cup", "\\E[%i%p1%d;%p2%sH"},
        {"bitrate-cup-s", "cup", "\\E[%s;%sH"},  // the parameters in order, as termcap's
        {"bitrate-cup-width", "cup", "\\E[%p1%:-3s;%p2%dH"},
        {"bitrate-cup-length", "cup", "\\E[%p1%l%d;%p2%dH"},
        {"bitrate-cup-after-minus", "cup", "\\E[%p1%p2%-%s;%p2%dH"},
        {"bitrate-cub", "cub", "\\E[%p1%sD"},
        {"bitrate-cuf", "cuf", "\\E[%p1%sC"},
        {"bitrate-dch", "dch", "\\E[%p1%sP"},
        {"bitrate-ich", "ich", "\\E[%p1%s@"},
        {"bitrate-csr-p1s", "csr", "\\E[%p1%s;%p2%dr"},
        {"bitrate-csr-p2s", "csr", "\\E[%i%p1%d;%p2%sr"},
    };
    return table;
}

}  // namespace bitrate
