#include "platform/named_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/shell_quote.h"

namespace bitrate {
namespace {

// Why a file of `status` is not one to read, or null where it is.
const char* notRegular(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return nullptr;
    return S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

}  // namespace

NamedFile openNamedFile(const SystemCalls& sys, std::string_view path) {
    NamedFile file;
    const std::string name(path);
    const std::string named = quotedValue(path) + ": ";
    // Looked at before it is opened, so that a device or a FIFO is never opened at all
    // (opening one can wait for a writer, or move a tape); then the descriptor's own status
    // is the one that counts, whatever the path names by then.
    struct stat status {};
    if (sys.fileStatus(name.c_str(), &status) != 0) {
        file.problem = named + std::strerror(errno);
        return file;
    }
    if (const char* why = notRegular(status)) {
        file.problem = named + why;
        return file;
    }
    file.fd = openRetrying(sys, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (file.fd < 0) {
        file.problem = named + std::strerror(errno);
        return file;
    }
    const bool known = sys.descriptorStatus(file.fd, &status) == 0;
    const int error = errno;
    const char* why = known ? notRegular(status) : std::strerror(error);
    if (why != nullptr) {
        file.problem = named + why;
        sys.close(file.fd);
        file.fd = -1;
        return file;
    }
    file.size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

}  // namespace bitrate
