#include "pty_session.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include "platform/code_page_437.h"

namespace bitrate {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A write of the harness counts as delivered when the terminal holds it, the program read
// it, or the terminal echoed it; this bounds the wait where none of these can be seen.
constexpr std::chrono::milliseconds deliveryBound{1000};

// A wait for input with a time limit at most this long is the program deciding something
// (an Esc timeout), not the program waiting for a key.
constexpr long longestDecidingWaitMilliseconds = 100;

// The time between the two looks at the program that tell it has settled.
constexpr int settlingMilliseconds = 3;

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads `size` bytes at `address` in the program's memory (a time limit given to a wait).
// Through /proc rather than process_vm_readv, which qemu's user mode does not provide.
bool readProgramMemory(pid_t pid, unsigned long address, void* into, std::size_t size) {
    const int memory =
        open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return false;
    const ssize_t got = pread(memory, into, size, static_cast<off_t>(address));
    close(memory);
    return got == static_cast<ssize_t>(size);
}

// The numbers of the system calls that wait for input, as /proc shows them; -1 for a call
// the system lacks. Under an emulator the kernel sees the host's calls, so a cross build is
// given the host's numbers.
struct WaitCalls {
    long read, poll, ppoll, pselect6, select;
};
#if defined(BITRATE_HOST_WAIT_CALLS)
constexpr WaitCalls waitCalls{BITRATE_HOST_WAIT_CALLS};
#elif defined(SYS_poll)
constexpr WaitCalls waitCalls{SYS_read, SYS_poll, SYS_ppoll, SYS_pselect6, SYS_select};
#else  // the newer architectures have neither poll nor select
constexpr WaitCalls waitCalls{SYS_read, -1, SYS_ppoll, SYS_pselect6, -1};
#endif

// Whether the line of /proc/<pid>/syscall shows the program blocked until a key comes:
// in a read, or in a wait for input without a short time limit.
bool blockedForKey(pid_t pid, const std::string& syscallLine) {
    std::istringstream fields(syscallLine);
    long number = -1;
    if (!(fields >> number) || number < 0) return false;  // "running", or in no call
    unsigned long arguments[6] = {};
    for (unsigned long& argument : arguments) fields >> std::hex >> argument;
    const auto longTimespec = [&](unsigned long address) {
        if (address == 0) return true;
        timespec limit{};
        return readProgramMemory(pid, address, &limit, sizeof limit) &&
               limit.tv_sec * 1000 + limit.tv_nsec / 1000000 > longestDecidingWaitMilliseconds;
    };
    if (number == waitCalls.read) return true;
    if (number == waitCalls.poll) {
        const int limit = static_cast<int>(static_cast<unsigned int>(arguments[2]));
        return limit < 0 || limit > longestDecidingWaitMilliseconds;
    }
    if (number == waitCalls.ppoll) return longTimespec(arguments[2]);
    if (number == waitCalls.pselect6) return longTimespec(arguments[4]);
    if (number == waitCalls.select) {
        if (arguments[4] == 0) return true;
        timeval limit{};
        return readProgramMemory(pid, arguments[4], &limit, sizeof limit) &&
               limit.tv_sec * 1000 + limit.tv_usec / 1000 > longestDecidingWaitMilliseconds;
    }
    return false;
}

// The context switches of a process: they change whenever it woke up in between.
std::string contextSwitches(const std::string& status) {
    std::string switches;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ctxt_switches") != std::string::npos) switches += line;
    }
    return switches;
}

}  // namespace

// ---- libvterm's callbacks

struct PtyTerminalHooks {
    static int bell(void* user) {
        ++static_cast<PtySession*>(user)->bells_;
        return 1;
    }
    static int property(VTermProp property, VTermValue* value, void* user) {
        PtySession& session = *static_cast<PtySession*>(user);
        switch (property) {
            case VTERM_PROP_CURSORVISIBLE: session.cursorVisible_ = value->boolean; break;
            case VTERM_PROP_CURSORBLINK: session.cursorBlinking_ = value->boolean; break;
            case VTERM_PROP_CURSORSHAPE:
                session.cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                                           ? TerminalCursorShape::underline
                                       : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                           ? TerminalCursorShape::barLeft
                                           : TerminalCursorShape::block;
                break;
            default: break;
        }
        return 1;
    }
    // The emulator's answers to the program's queries go back as a terminal's would.
    static void answer(const char* bytes, std::size_t count, void* user) {
        PtySession& session = *static_cast<PtySession*>(user);
        if (session.keysCaught_) {
            session.keysCaught_->append(bytes, count);
        } else {
            session.answerQuery(std::string_view(bytes, count));
        }
    }
    static constexpr VTermScreenCallbacks screenCallbacks{nullptr, nullptr, nullptr, &property,
                                                          &bell,   nullptr, nullptr, nullptr};
};

// ---- Settings

bool operator==(const TerminalSettings& a, const TerminalSettings& b) {
    const termios& x = a.settings;
    const termios& y = b.settings;
    return x.c_iflag == y.c_iflag && x.c_oflag == y.c_oflag && x.c_cflag == y.c_cflag &&
           x.c_lflag == y.c_lflag &&
           std::equal(std::begin(x.c_cc), std::end(x.c_cc), std::begin(y.c_cc)) &&
           cfgetispeed(&x) == cfgetispeed(&y) && cfgetospeed(&x) == cfgetospeed(&y);
}

std::string describe(const TerminalSettings& settings) {
    const termios& t = settings.settings;
    std::ostringstream text;
    text << std::hex << t.c_iflag << ':' << t.c_oflag << ':' << t.c_cflag << ':' << t.c_lflag;
    for (const cc_t c : t.c_cc) text << ':' << static_cast<unsigned>(c);
    return text.str();
}

// ---- Start and end

PtySession::PtySession(PtyOptions options) {
    try {
        start(options);
    } catch (...) {
        release();
        throw;
    }
}

void PtySession::start(const PtyOptions& options) {
    rows_ = options.rows;
    columns_ = options.columns;
    keyboardProtocol_ = options.keyboardProtocol;
    answersHeld_ = options.answersHeld;
    winsize size{};
    size.ws_row =
        static_cast<unsigned short>(options.reportedRows > 0 ? options.reportedRows : rows_);
    size.ws_col = static_cast<unsigned short>(options.reportedColumns > 0 ? options.reportedColumns
                                                                          : columns_);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // The kernel's new terminal is in the ordinary cooked mode; a UTF-8 terminal emulator
    // also tells the line discipline that characters are UTF-8.
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) fail("tcgetattr");
    settings.c_iflag |= IUTF8;
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) fail("tcsetattr");
    settingsAtStart_.settings = settings;

    terminal_ = vterm_new(rows_, columns_);
    vterm_set_utf8(terminal_, 1);
    vterm_output_set_callback(terminal_, &PtyTerminalHooks::answer, this);
    vtermScreen_ = vterm_obtain_screen(terminal_);
    vterm_screen_enable_altscreen(vtermScreen_, 1);
    vterm_screen_set_callbacks(vtermScreen_, &PtyTerminalHooks::screenCallbacks, this);
    vterm_screen_reset(vtermScreen_, 1);

    if (!options.typedAhead.empty()) send(options.typedAhead);
    int input = slave_;
    if (options.input == PtyHandle::file) {
        input = child::anonymousFile();
        if (write(input, options.inputBytes.data(), options.inputBytes.size()) !=
            static_cast<ssize_t>(options.inputBytes.size())) {
            fail("write the input file");
        }
        lseek(input, 0, SEEK_SET);
    } else if (options.input == PtyHandle::nullDevice) {
        input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (options.input == PtyHandle::zeros) {
        input = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    } else if (options.input == PtyHandle::closed) {
        input = -1;
    }
    int output = slave_;
    if (options.output == PtyHandle::file) {
        output = outputFile_ = child::anonymousFile();
    } else if (options.output == PtyHandle::nullDevice) {
        output = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (options.output == PtyHandle::unreadPipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
        fcntl(ends[0], F_SETPIPE_SZ, 4096);  // one page: full soon, even on a slow build
        unreadPipe_ = ends[0];
        output = ends[1];
    } else if (options.output == PtyHandle::closed) {
        output = -1;
    }
    const int errors = options.errors == PtyHandle::closed ? -1 : slave_;
    const auto closeOwnCopies = [&] {
        if (input >= 0 && input != slave_) close(input);
        if (output >= 0 && output != slave_ && output != outputFile_) close(output);
    };
    try {
        started_ = child::start({options.program, options.arguments, options.environment,
                                 options.addressSpaceLimit, options.ignoredSignals},
                                {input, output, errors, slave_});
    } catch (...) {
        closeOwnCopies();
        throw;
    }
    closeOwnCopies();
    exitNotice_ = child::exitNotice(started_.waited);
}

PtySession::~PtySession() { release(); }

void PtySession::release() {
    if (started_.program > 0 && !ended_) child::killAndReap(started_);
    ended_ = true;
    for (int* fd : {&master_, &slave_, &exitNotice_, &outputFile_, &unreadPipe_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    if (terminal_) vterm_free(terminal_);
    terminal_ = nullptr;
}

// ---- Typing

void PtySession::answerQuery(std::string_view bytes) {
    if (answersHeld_) {
        heldAnswers_.append(bytes);
    } else {
        writeToTerminal(bytes);
    }
}

void PtySession::releaseAnswers() {
    answersHeld_ = false;
    writeToTerminal(heldAnswers_);
    heldAnswers_.clear();
}

void PtySession::hangUp() {
    pump();
    close(master_);
    master_ = -1;
}

void PtySession::writeToTerminal(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            fail("write to the terminal");
        } else {
            // The input queue is full: take in output so the program is not stuck writing.
            pollfd ready{master_, POLLIN | POLLOUT, 0};
            poll(&ready, 1, 10);
            pump();
        }
    }
}

void PtySession::send(std::string_view bytes) {
    const std::size_t shownBefore = output_.size();
    const std::uint64_t readBefore = bytesReadByProgram();
    writeToTerminal(bytes);
    // The terminal takes written bytes in a moment later: wait for that moment, so that what
    // follows (an echo, a reaction, a look at the program) comes after it.
    const auto deadline = Clock::now() + deliveryBound;
    while (inputQueueLength() == 0 && output_.size() == shownBefore &&
           bytesReadByProgram() == readBefore && !ended_ && Clock::now() < deadline) {
        awaitProgram(1);
    }
}

bool PtySession::waitUntilRead(std::uint64_t readCountBefore, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pump();
        noteIfEnded();
        const bool queueEmpty = inputQueueLength() == 0;
        // A program that read its last key may have ended at once.
        if (ended_) return queueEmpty;
        termios settings{};
        tcgetattr(slave_, &settings);
        // In canonical mode nothing is read before a line end: having arrived is enough.
        if (queueEmpty &&
            ((settings.c_lflag & ICANON) != 0 || bytesReadByProgram() > readCountBefore))
            return true;
        if (Clock::now() >= deadline) return false;
        awaitProgram(1);
    }
}

bool PtySession::sendByteByByte(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint64_t readBefore = bytesReadByProgram();
        send(bytes.substr(i, 1));
        if (!waitUntilRead(readBefore, patience)) return false;
    }
    return true;
}

bool PtySession::sendSplitAt(std::string_view bytes, std::size_t point,
                             std::chrono::milliseconds gap) {
    point = std::min(point, bytes.size());
    if (point > 0) {
        const std::uint64_t readBefore = bytesReadByProgram();
        send(bytes.substr(0, point));
        if (!waitUntilRead(readBefore, patience)) return false;
    }
    pause(gap);
    if (point < bytes.size()) send(bytes.substr(point));
    return true;
}

std::string PtySession::keyBytes(Key key, unsigned modifiers) {
    // clang-format off
    static constexpr VTermKey keys[] = {
        VTERM_KEY_ENTER, VTERM_KEY_TAB, VTERM_KEY_BACKSPACE, VTERM_KEY_ESCAPE,
        VTERM_KEY_UP, VTERM_KEY_DOWN, VTERM_KEY_LEFT, VTERM_KEY_RIGHT,
        VTERM_KEY_INS, VTERM_KEY_DEL, VTERM_KEY_HOME, VTERM_KEY_END,
        VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,
    };
    // clang-format on
    const auto index = static_cast<std::size_t>(key);
    const int vtermKey = index < std::size(keys)
                             ? keys[index]
                             : VTERM_KEY_FUNCTION(static_cast<int>(index - std::size(keys)) + 1);
    std::string bytes;
    keysCaught_ = &bytes;
    vterm_keyboard_key(terminal_, static_cast<VTermKey>(vtermKey),
                       static_cast<VTermModifier>(modifiers));
    keysCaught_ = nullptr;
    return bytes;
}

std::string PtySession::characterBytes(char32_t character, unsigned modifiers) {
    std::string bytes;
    keysCaught_ = &bytes;
    vterm_keyboard_unichar(terminal_, character, static_cast<VTermModifier>(modifiers));
    keysCaught_ = nullptr;
    return bytes;
}

void PtySession::pause(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    do {
        awaitProgram(child::millisecondsUntil(deadline));
    } while (Clock::now() < deadline);
}

// ---- Reading the terminal

bool PtySession::pump() {
    bool got = false;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count > 0) {
            feed(buffer, static_cast<std::size_t>(count));
            got = true;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN: all taken in (a read that finds nothing first flushes the terminal's
            // pending buffers, so nothing the program wrote before is missed).
            return got;
        }
    }
}

void PtySession::feed(const char* bytes, std::size_t count) {
    output_.append(bytes, count);
    // Before the emulator sees them: the protocol's answer comes before the device
    // attributes that libvterm answers to the CSI c after the query.
    followKeyFlags();
    vterm_input_write(terminal_, bytes, count);
}

// The protocol's sequences: CSI, then '?', '>' or '<' and parameters, then u. A sequence
// not yet complete is looked at again with the next output.
void PtySession::followKeyFlags() {
    for (;;) {
        const std::size_t start = output_.find("\x1b[", keyFlagsFollowed_);
        if (start == std::string::npos) {
            const bool escLast = !output_.empty() && output_.back() == '\x1b';
            keyFlagsFollowed_ = output_.size() - (escLast ? 1 : 0);
            return;
        }
        std::size_t end = start + 2;
        while (end < output_.size() && output_[end] >= 0x20 && output_[end] < 0x40) ++end;
        if (end == output_.size()) {
            keyFlagsFollowed_ = start;
            return;
        }
        const std::string_view parameters(output_.data() + start + 2, end - start - 2);
        if (output_[end] == 'u' && !parameters.empty() &&
            std::string_view("?><").find(parameters[0]) != std::string_view::npos) {
            actOnKeyFlags(parameters);
        }
        keyFlagsFollowed_ = end + 1;
    }
}

void PtySession::actOnKeyFlags(std::string_view parameters) {
    keyFlagLog_.append(parameters).append(parameters == "?" ? "u " : " ");
    const int number =
        parameters.size() > 1 ? std::atoi(std::string(parameters.substr(1)).c_str()) : 0;
    switch (parameters[0]) {
        case '?':
            if (keyboardProtocol_) {
                const int flags = keyFlagStack_.empty() ? 0 : keyFlagStack_.back();
                answerQuery("\x1b[?" + std::to_string(flags) + "u");
            }
            break;
        case '>': keyFlagStack_.push_back(number); break;
        default:  // a pop, of one entry unless a count is given
            for (int i = 0; i < std::max(number, 1) && !keyFlagStack_.empty(); ++i)
                keyFlagStack_.pop_back();
            break;
    }
}

void PtySession::awaitProgram(int milliseconds) {
    pollfd ready[2] = {{master_, POLLIN, 0}, {exitNotice_, POLLIN, 0}};
    poll(ready, ended_ ? 1 : 2, milliseconds);
    pump();
    noteIfEnded();
}

void PtySession::noteIfEnded() {
    if (ended_ || started_.program <= 0) return;
    int status = 0;
    if (waitpid(started_.waited, &status, WNOHANG) != started_.waited) return;
    ended_ = true;
    exitStatus_ = WIFEXITED(status) ? exitedWith(WEXITSTATUS(status)) : killedBy(WTERMSIG(status));
    pump();
}

std::uint64_t PtySession::bytesReadByProgram() const {
    if (started_.program <= 0 || ended_) return 0;
    std::istringstream lines(readWholeFile("/proc/" + std::to_string(started_.program) + "/io"));
    std::string name;
    std::uint64_t count = 0;
    while (lines >> name >> count) {
        if (name == "rchar:") return count;
    }
    return 0;
}

int PtySession::inputQueueLength() const {
    int count = 0;
    if (ioctl(slave_, FIONREAD, &count) != 0) return 0;
    return count;
}

// ---- Waiting

bool PtySession::waitFor(const std::function<bool(const PtySession&)>& condition,
                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pump();
        noteIfEnded();
        if (condition(*this)) return true;
        if (ended_ || Clock::now() >= deadline) return false;
        // Also look again now and then: a condition may not hang on output alone.
        awaitProgram(std::min(child::millisecondsUntil(deadline), 10));
    }
}

::testing::AssertionResult PtySession::waitForScreen(const std::vector<std::string>& expected,
                                                     std::chrono::milliseconds timeout) {
    waitFor([&](const PtySession& s) { return screenMatches(s, expected); }, timeout);
    return screenMatches(*this, expected);
}

bool PtySession::waitUntilWaitingForKey(std::chrono::milliseconds timeout) {
    const std::string proc = "/proc/" + std::to_string(started_.program);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pump();
        noteIfEnded();
        if (ended_) return false;
        const std::string syscallBefore = readWholeFile(proc + "/syscall");
        const std::string switchesBefore = contextSwitches(readWholeFile(proc + "/status"));
        if (inputQueueLength() == 0 && blockedForKey(started_.program, syscallBefore)) {
            // Look again a moment later: the same wait, not woken in between, nothing new.
            const std::size_t shown = output_.size();
            awaitProgram(settlingMilliseconds);
            if (!ended_ && output_.size() == shown && inputQueueLength() == 0 &&
                readWholeFile(proc + "/syscall") == syscallBefore &&
                contextSwitches(readWholeFile(proc + "/status")) == switchesBefore) {
                return true;
            }
        } else {
            awaitProgram(1);
        }
        if (Clock::now() >= deadline) return false;
    }
}

ExitStatus PtySession::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!ended_) {
        const int left = child::millisecondsUntil(deadline);
        if (left == 0) {
            exitStatus_ = child::killAndReap(started_);
            ended_ = true;
            pump();
            break;
        }
        awaitProgram(left);
    }
    return exitStatus_;
}

// ---- The screen

namespace {

// The characters of each cell of a row, as UTF-8; a blank for an empty cell.
std::vector<std::string> rowCells(VTermScreen* screen, int row, int columns) {
    std::vector<std::string> cells;
    for (int column = 0; column < columns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        std::string text;
        if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
            // The right half of a wide character: shown with its left half.
        } else if (cell.chars[0] == 0) {
            text = " ";
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                char utf8[4];
                text.append(utf8, static_cast<std::size_t>(encodeUtf8(cell.chars[i], utf8)));
            }
        }
        cells.push_back(text);
    }
    return cells;
}

std::vector<std::vector<std::string>> screenCells(VTermScreen* screen, int rows, int columns) {
    std::vector<std::vector<std::string>> cells;
    for (int row = 0; row < rows; ++row) cells.push_back(rowCells(screen, row, columns));
    return cells;
}

}  // namespace

std::vector<std::string> PtySession::screen() const {
    return gridRows(screenCells(vtermScreen_, rows_, columns_));
}

std::vector<std::string> PtySession::screenWithCursor() const {
    return gridRows(screenCells(vtermScreen_, rows_, columns_), cursor());
}

ScreenPosition PtySession::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    return {position.row, position.col};
}

// ---- The terminal

bool PtySession::stopped() const {
    if (ended_) return false;
    const std::string stat = readWholeFile("/proc/" + std::to_string(started_.program) + "/stat");
    const std::size_t nameEnd = stat.rfind(')');  // the state follows the command's name
    return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") T") == 0;
}

std::string PtySession::standardOutput() const {
    return outputFile_ < 0 ? "" : child::fileBytes(outputFile_);
}

bool PtySession::standardOutputPipeFull() const {
    // Less room than a piece the program writes at once: its next write has to wait.
    return unreadPipe_ >= 0 && pipeFull(unreadPipe_, PIPE_BUF);
}

bool pipeFull(int readEnd, int slack) {
    int waiting = 0;
    const int capacity = fcntl(readEnd, F_GETPIPE_SZ);
    return capacity > 0 && ioctl(readEnd, FIONREAD, &waiting) == 0 && waiting + slack > capacity;
}

TerminalSettings PtySession::settingsNow() const {
    TerminalSettings now;
    tcgetattr(slave_, &now.settings);
    return now;
}

std::string PtySession::takeUnreadInput() {
    termios saved{};
    if (tcgetattr(slave_, &saved) != 0) fail("tcgetattr");
    // Non-canonical with no minimum: a read returns whatever waits, or nothing.
    termios draining = saved;
    draining.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    draining.c_cc[VMIN] = 0;
    draining.c_cc[VTIME] = 0;
    if (tcsetattr(slave_, TCSANOW, &draining) != 0) fail("tcsetattr");
    std::string unread;
    char buffer[256];
    for (;;) {
        const ssize_t count = read(slave_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        unread.append(buffer, static_cast<std::size_t>(count));
    }
    tcsetattr(slave_, TCSANOW, &saved);
    return unread;
}

void PtySession::sendSignal(int signal) {
    // A program that has just ended is no error: the test learns of its end by waiting.
    if (!ended_ && kill(started_.program, signal) != 0 && errno != ESRCH) fail("kill");
}

void PtySession::resize(int rows, int columns) {
    pump();  // what came before the resize was drawn at the old size
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(terminal_, rows, columns);
}

// ---- Assertions

std::vector<Typing> everyWayOfTyping(const std::string& bytes) {
    std::vector<Typing> ways{
        {"in one write",
         [bytes](PtySession& s) {
             s.send(bytes);
             return true;
         }},
        {"byte by byte", [bytes](PtySession& s) { return s.sendByteByByte(bytes); }}};
    for (std::size_t point = 1; point < bytes.size(); ++point) {
        ways.push_back({"split after byte " + std::to_string(point),
                        [bytes, point](PtySession& s) { return s.sendSplitAt(bytes, point); }});
    }
    return ways;
}

bool waitForText(PtySession& session, const std::string& text) {
    return session.waitFor([&](const PtySession& s) {
        for (const std::string& row : s.screen())
            if (row.find(text) != std::string::npos) return true;
        return false;
    });
}

::testing::AssertionResult screenMatches(const PtySession& session,
                                         const std::vector<std::string>& expected) {
    ::testing::AssertionResult result = gridMatches(session.screenWithCursor(), expected);
    if (result) return result;
    return result << "a terminal of " << session.rows() << " x " << session.columns() << ", cursor "
                  << (session.cursorVisible() ? "visible" : "hidden") << ", "
                  << (session.cursorShape() == TerminalCursorShape::underline ? "underline"
                      : session.cursorShape() == TerminalCursorShape::block   ? "block"
                                                                              : "bar")
                  << (session.running() ? "; the program is still running"
                                        : "; the program has ended");
}

}  // namespace bitrate
