// A test-only program that the end-to-end harness is proven on: it carries out its
// arguments as steps, one after another, and shows what it finds.
//
//   write=TEXT    writes TEXT to standard output (\e \a \r \n \t \\ and \xHH decoded)
//   error=TEXT    the same to standard error
//   raw           non-canonical mode: no echo, no signal keys, one byte at least per read
//   restore       the settings that `raw` found
//   reads=N       N reads of up to 64 bytes; each shown as <hh hh ...>, the end as <end>
//   take=N        N reads of exactly one byte, shown the same way
//   cat           copies standard input to standard output until its end
//   size          shows the terminal's size as ROWSxCOLUMNS
//   winch         waits for SIGWINCH, then shows the size
//   where         shows ctty=yes|no in=KIND out=KIND (tty, file, pipe, device, closed)
//   env=NAME      shows NAME's value, or (unset)
//   poll=MS       waits up to MS milliseconds (-1: for ever) for a key, leaving it unread
//   sleep=MS      sleeps
//   hang          waits for ever
//   exit=N        ends with status N
//   signal=N      ends by signal N
// A write that fails ends the program with status 1 and the reason on standard error.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios saved{};
volatile std::sig_atomic_t resized = 0;

void put(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const std::string reason = std::string("write failed: ") + std::strerror(errno) + "\n";
            [[maybe_unused]] const ssize_t ignored = write(2, reason.data(), reason.size());
            std::exit(1);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string decoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char escape = text[++i];
        switch (escape) {
            case 'e': bytes += '\x1b'; break;
            case 'a': bytes += '\a'; break;
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'x':
                bytes +=
                    static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
                break;
            default: bytes += escape; break;
        }
    }
    return bytes;
}

void showRead(const char* bytes, ssize_t count) {
    if (count <= 0) {
        put(1, "<end>");
        return;
    }
    std::string shown = "<";
    for (ssize_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x",
                      static_cast<unsigned char>(bytes[i]));
        shown += hex;
    }
    put(1, shown + ">");
}

void reads(int times, std::size_t size) {
    char buffer[64];
    for (int i = 0; i < times; ++i) {
        ssize_t count;
        do {
            count = read(0, buffer, size);
        } while (count < 0 && errno == EINTR);
        showRead(buffer, count);
        if (count <= 0) return;
    }
}

void showSize() {
    winsize size{};
    ioctl(1, TIOCGWINSZ, &size);
    put(1, std::to_string(size.ws_row) + "x" + std::to_string(size.ws_col));
}

std::string kindOf(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return "closed";
    if (isatty(fd)) return "tty";
    if (S_ISREG(status.st_mode)) return "file";
    if (S_ISFIFO(status.st_mode)) return "pipe";
    return "device";
}

void where() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0) close(tty);
    put(1, std::string("ctty=") + (tty >= 0 ? "yes" : "no") + " in=" + kindOf(0) +
               " out=" + kindOf(1));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        const std::size_t equals = step.find('=');
        const std::string_view name = step.substr(0, equals);
        const std::string value(equals == std::string_view::npos ? "" : step.substr(equals + 1));
        if (name == "write") {
            put(1, decoded(value));
        } else if (name == "error") {
            put(2, decoded(value));
        } else if (name == "raw") {
            tcgetattr(0, &saved);
            termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(0, TCSANOW, &raw);
        } else if (name == "restore") {
            tcsetattr(0, TCSANOW, &saved);
        } else if (name == "reads") {
            reads(std::stoi(value), 64);
        } else if (name == "take") {
            reads(std::stoi(value), 1);
        } else if (name == "cat") {
            char buffer[4096];
            ssize_t count;
            while ((count = read(0, buffer, sizeof buffer)) > 0)
                put(1, std::string_view(buffer, static_cast<std::size_t>(count)));
        } else if (name == "size") {
            showSize();
        } else if (name == "winch") {
            // Blocked until the wait itself, so a resize right after "waiting" is not missed.
            sigset_t winch, others;
            sigemptyset(&winch);
            sigaddset(&winch, SIGWINCH);
            sigprocmask(SIG_BLOCK, &winch, &others);
            struct sigaction action {};
            action.sa_handler = [](int) { resized = 1; };
            sigaction(SIGWINCH, &action, nullptr);
            put(1, "waiting");
            while (!resized) sigsuspend(&others);
            put(1, " ");
            showSize();
        } else if (name == "where") {
            where();
        } else if (name == "env") {
            const char* found = std::getenv(value.c_str());
            put(1, found ? found : "(unset)");
        } else if (name == "poll") {
            pollfd key{0, POLLIN, 0};
            while (poll(&key, 1, std::stoi(value)) < 0 && errno == EINTR) {
            }
        } else if (name == "sleep") {
            usleep(static_cast<useconds_t>(std::stoi(value)) * 1000);
        } else if (name == "hang") {
            for (;;) pause();
        } else if (name == "exit") {
            return std::stoi(value);
        } else if (name == "signal") {
            std::raise(std::stoi(value));
        } else {
            put(2, "unknown step: " + std::string(step) + "\n");
            return 2;
        }
    }
    return 0;
}
