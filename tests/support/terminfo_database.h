#pragma once
// A terminfo database of a test's own, for entries no installed database holds: compiled by
// the real `tic` into a new temporary folder (removed at the end), which the test names in
// TERMINFO or TERMINFO_DIRS. Typical use:
//
//     TerminfoDatabase database;
//     ASSERT_TRUE(database.compile(testTerminalSource("bitrate-cup", "cup", "\\E[%p1%sH")));
//     ... TERM=bitrate-cup TERMINFO=database.path() ...
#include <string>
#include <vector>

namespace bitrate {

class TerminfoDatabase {
public:
    TerminfoDatabase();  // throws std::system_error when no folder can be made
    ~TerminfoDatabase();
    TerminfoDatabase(const TerminfoDatabase&) = delete;
    TerminfoDatabase& operator=(const TerminfoDatabase&) = delete;

    const std::string& path() const { return path_; }
    // Compiles terminfo source text into the database; false (with tic's words in
    // `complaint`) when tic refuses it.
    bool compile(const std::string& source);
    std::string complaint;
    // The compiled file of the entry `name`: read, or written with bytes of the test's
    // choosing (a file cut short, a wrong magic number).
    std::string compiled(const std::string& name) const;
    void writeCompiled(const std::string& name, const std::string& bytes) const;

private:
    std::string fileOf(const std::string& name) const;
    std::string path_;
};

// Whether `tic` is on the PATH; a test that needs it skips without it.
bool ticInstalled();

// The source of a terminal of the tests named `name`: the plain ANSI sequences of every
// capability the renderer uses and one key (Up, kcuu1), but `capability` (a name such as
// "cup"), when given, set to `value` (in terminfo's source notation, \E for Esc).
std::string testTerminalSource(const std::string& name, const std::string& capability = "",
                               const std::string& value = "");

// Capabilities that `tic` takes but that take a string parameter (%s, %l), each in the
// capability the renderer fills in: a terminal library given integers crashes on them.
struct StringParameterCapability {
    std::string entryName;  // the terminal's name: TERM
    std::string capability;
    std::string value;
};
const std::vector<StringParameterCapability>& stringParameterCapabilities();

}  // namespace bitrate
