/*
 * Finds programs by walking PATH and runs shell commands through popen, handing back their text
 * and wait status; callers quote each argument before joining it into a command.
 */
#include "outside_tools.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace bitrate {

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the word, adds \' and
    // reopens: it's becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string installedProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        // An empty PATH entry means the current directory.
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

ToolResult runTool(const std::string& command) {
    ToolResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    // Reading to the end comes first, so the command is not cut off while writing. This is a wait
    // status: exit code 1 gives 256.
    result.status = pclose(pipe);
    if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result;
}

}  // namespace bitrate
