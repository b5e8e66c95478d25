// The command line, through the function and through the real executable: what each
// option writes, where, and the exit status; and that none of it touches the terminal.
#include "calculator/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

// What one command line left behind, in the same shape whether the function or the executable ran
// it, so that expectAnswer can judge both alike.
struct Outcome {
    std::optional<int> status;  // std::nullopt: the program is to run
    std::string output;
    std::string error;
};

// Reads until end of file, which a pipe reports only once every write end is closed: a caller that
// still holds its own write end open would wait here forever. An error other than an interrupted
// call ends the reading too and returns what has arrived so far, so a descriptor of -1 gives an
// empty text.
std::string readAll(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        // A signal came before any byte was read. That is not the end of the text, so the read is
        // tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

// Owns both descriptors and closes them when it goes out of scope; -1 stands for one that is not
// open, which is also what a failed pipe() leaves. Keep it a local variable: a copy would close
// the same two numbers a second time.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    // May be called more than once. The reset to -1 keeps the destructor from closing the number
    // again, when the process may already have given it to another file.
    void closeWriteEnd() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    ~Pipe() {
        closeWriteEnd();
        if (readEnd >= 0) ::close(readEnd);
    }
};

// The texts are short, far below a pipe's capacity, so they can be read after the call.
Outcome throughFunction(const std::vector<std::string>& arguments) {
    // One pipe for each stream, so that a text written to the wrong one is noticed.
    Pipe output;
    Pipe error;
    std::vector<const char*> argv{"bitrate"};
    // The pointers borrow from the caller's strings, which outlive the call below.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // argv ends in a null pointer as main's does, and the count passed below leaves it out: for
    // {"--help"} the vector holds three entries and the count is 2.
    argv.push_back(nullptr);
    Outcome outcome;
    const CommandLine line = readCommandLine(static_cast<int>(argv.size() - 1), argv.data(),
                                             posixSystemCalls(), output.writeEnd, error.writeEnd);
    // The status stays empty for every other action, for a command line that asks for an answer as
    // well as for one that starts the dialogue.
    if (line.action == CommandAction::ended) outcome.status = line.status;
    // Both write ends must be closed before the first readAll, which returns only at end of file.
    output.closeWriteEnd();
    error.closeWriteEnd();
    outcome.output = readAll(output.readEnd);
    outcome.error = readAll(error.readEnd);
    return outcome;
}

// The real executable with no terminal, standard input from /dev/null.
Outcome throughExecutable(const std::vector<std::string>& arguments,
                          OutputTo outputTo = OutputTo::pipe) {
    const RedirectedResult run = runRedirected(RedirectedOptions()
                                                   .withArguments(arguments)
                                                   .withInput("", InputFrom::nullDevice)
                                                   .withOutputTo(outputTo));
    // The status starts empty and is filled only from a real exit. A run that ended in another way
    // keeps std::nullopt, which equals no expected number, so expectAnswer fails on it.
    Outcome outcome{std::nullopt, run.output, run.errors};
    if (run.status.exited) outcome.status = run.status.code;
    return outcome;
}

// The newline is left out. Where there is none, find returns npos and substr gives the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The only newline must also be the last character: "a\n" passes, while "a", "a\nb\n" and "a\n\n"
// do not.
bool isOneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

// What a command line leads to. The first three end the program with a text and a status; with
// dialogue it would go on running, so the tests that start the executable leave those rows out.
enum class Answer { help, version, refused, dialogue };

// One row of the table that three tests share: through the function, through the executable on
// pipes, and through the executable on a terminal. A row added to the table is run by each of
// them.
struct Case {
    // Without the program's name, which throughFunction puts in front.
    std::vector<std::string> arguments;
    Answer answer;
    // Without its newline and without the hint that follows it; expectAnswer adds both.
    std::string refusal;  // the first line on standard error, for a refused command line
};

// As GNU programs do: an option acts where it stands, so what stands after `--help` is not
// looked at; a long option may be shortened while it stays unambiguous.
const Case cases[] = {
    {{"--help"}, Answer::help, ""},
    {{"-h"}, Answer::help, ""},
    {{"--he"}, Answer::help, ""},
    {{"--version"}, Answer::version, ""},
    {{"-V"}, Answer::version, ""},
    {{"--vers"}, Answer::version, ""},
    {{"--help", "--version"}, Answer::help, ""},
    {{"--version", "extra"}, Answer::version, ""},
    {{"extra", "-V"}, Answer::version, ""},
    {{"--"}, Answer::dialogue, ""},
    {{"--bogus"}, Answer::refused, "bitrate: unrecognized option '--bogus'"},
    {{"--bogus=1", "--help"}, Answer::refused, "bitrate: unrecognized option '--bogus=1'"},
    {{"--helpx"}, Answer::refused, "bitrate: unrecognized option '--helpx'"},
    {{"--help=yes"}, Answer::refused, "bitrate: option '--help' doesn't allow an argument"},
    {{"-x"}, Answer::refused, "bitrate: invalid option -- 'x'"},
    {{"-hx"}, Answer::help, ""},
    {{"-xh"}, Answer::refused, "bitrate: invalid option -- 'x'"},
    {{"-t"}, Answer::refused, "bitrate: option requires an argument -- 't'"},
    {{"--size"}, Answer::refused, "bitrate: option '--size' requires an argument"},
    {{"-"}, Answer::refused, "bitrate: missing AUDIO operand"},
    {{"--", "--help"}, Answer::refused, "bitrate: missing AUDIO operand"},
    {{"1:30:00", "128"}, Answer::refused, "bitrate: missing SIZE operand"},
    {{"-s", "700", "-a", "128"}, Answer::refused, "bitrate: missing TIME operand"},
    {{"1:30:00", "128", "700", "5"}, Answer::refused, "bitrate: extra operand '5'"},
    {{"-a", "128", "1:30:00", "700", "5"}, Answer::refused, "bitrate: extra operand '5'"},
    {{"--s", "1"},
     Answer::refused,
     "bitrate: option '--s' is ambiguous; possibilities: '--size' '--si' '--size-unit' "
     "'--scale'"},
    {{"--si"}, Answer::refused, "bitrate: missing TIME operand"},
    {{"--si=1"}, Answer::refused, "bitrate: option '--si' doesn't allow an argument"},
    {{"-s", "700", "--video=900", "1:30:00", "128"},
     Answer::refused,
     "bitrate: a SIZE and --video: give one"},
    {{"--fps=25", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: --frame and --fps go together"},
    {{"--size-unit=B", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: --size-unit needs --video"},
    {{"--batch", "--fps=25"}, Answer::refused, "bitrate: --frame and --fps go together"},
    {{"--batch", "--size-unit=B"}, Answer::refused, "bitrate: --size-unit needs --video"},
    {{"--batch", "a.csv", "b.csv"}, Answer::refused, "bitrate: extra operand 'b.csv'"},
    {{"--batch", "-t", "90m"},
     Answer::refused,
     "bitrate: --batch takes the time, audio and size from its rows"},
    // Films from their files: one operand, the size they share.
    {{"-i"}, Answer::refused, "bitrate: option requires an argument -- 'i'"},
    {{"-i", "a.mkv"}, Answer::refused, "bitrate: missing SIZE operand"},
    {{"-i", "a.mkv", "700", "5"}, Answer::refused, "bitrate: extra operand '5'"},
    {{"-i", "a.mkv", "1:30:00", "128", "700"}, Answer::refused, "bitrate: extra operand '128'"},
    {{"-i", "a.mkv", "--batch"},
     Answer::refused,
     "bitrate: --batch takes its films from its rows, -i from their files: give one"},
    {{"-i", "a.mkv", "-s", "700", "--video=900"},
     Answer::refused,
     "bitrate: a SIZE and --video: give one"},
    {{"-i", "a.mkv", "--max-file=4G", "--video=900"},
     Answer::refused,
     "bitrate: --max-file limits the files a SIZE is shared by, not --video's"},
    {{"--max-file=4G", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: --max-file limits the files of -i: give -i FILE"},
    {{"--max-file"}, Answer::refused, "bitrate: option '--max-file' requires an argument"},
    // A container's model counts frames: from the file, or from --fps.
    {{"--container=mkv", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: --container needs the frame rate: -i FILE, or --fps"},
    {{"--container=none", "--fps=25", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: --frame and --fps go together"},
    {{"--container=ogg", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: invalid container 'ogg' (avi, mkv, webm, mp4 or none)"},
    // Encoding: the film of one file, as it is, to a size; the encoding's options with it.
    {{"-o"}, Answer::refused, "bitrate: option requires an argument -- 'o'"},
    {{"-i", "a.mkv", "-o", "o.mkv"}, Answer::refused, "bitrate: missing SIZE operand"},
    {{"-o", "o.mkv", "700"}, Answer::refused, "bitrate: -o encodes a film's file: give -i FILE"},
    {{"-i", "a.mkv", "-i", "b.mkv", "-o", "o.mkv", "700"},
     Answer::refused,
     "bitrate: -o encodes one film: give one -i"},
    {{"-i", "a.mkv", "--output=o.mkv", "--video=900"},
     Answer::refused,
     "bitrate: -o encodes to a SIZE, not at --video's rate"},
    {{"-i", "a.mkv", "-o", "o.mkv", "--max-file=4G", "700"},
     Answer::refused,
     "bitrate: --max-file shares a SIZE between films; -o encodes one"},
    {{"-i", "a.mkv", "-o", "o.mkv", "-t", "90m", "700"},
     Answer::refused,
     "bitrate: -t, --frame and --fps replace a file's values in an answer; -o encodes the file "
     "as it is"},
    {{"-i", "a.mkv", "-o", "o.mkv", "--audio-copy", "-a", "128", "700"},
     Answer::refused,
     "bitrate: --audio-copy copies the audio as it is: -a gives the rate it is encoded at"},
    {{"-i", "a.mkv", "--dry-run", "--codec=vp9", "700"},
     Answer::refused,
     "bitrate: --dry-run needs -o OUT"},
    {{"--no-progress", "1:30:00", "128", "700"},
     Answer::refused,
     "bitrate: --no-progress needs -o OUT"},
    {{"--codec=h264"},
     Answer::refused,
     "bitrate: invalid codec 'h264' (x264, x265, vp9, av1 or xvid)"},
    {{"--preset=ultrafast"},
     Answer::refused,
     "bitrate: invalid preset 'ultrafast' (fast, medium or slow)"},
    {{"--scale=640x481"},
     Answer::refused,
     "bitrate: invalid scale '640x481' (WxH or -2xH, each at most 16384, H even)"},
    {{"--over=1"},
     Answer::refused,
     "bitrate: option '--over' is ambiguous; possibilities: '--overhead' '--overwrite'"},
};

// Operands fill, in their order, the values that no option gave; the audio may be given
// more than once.
TEST(CommandLine, OperandsFillTheValuesNoOptionGave) {
    struct Filled {
        // Without the closing null, so that its size is the argument count; the loop appends the
        // null to a copy.
        std::vector<const char*> argv;
        std::string_view time, size;
        std::vector<std::string_view> audio;
    };
    // In the first row nothing is given by option, so the operands are time, audio and size in
    // that order. In the second -s has given the size, which leaves time and audio. In the third
    // only the size is left for "700", though it stands before the options, and each audio option
    // adds one entry, its text not split at the comma. In the last, "--" ends the options, so "-5"
    // is an operand and becomes the audio.
    const Filled fills[] = {
        {{"bitrate", "1:30:00", "128", "700"}, "1:30:00", "700", {"128"}},
        {{"bitrate", "-s", "700", "1:30:00", "128"}, "1:30:00", "700", {"128"}},
        {{"bitrate", "700", "--time=90m", "-a64", "--audio", "64,32"},
         "90m",
         "700",
         {"64", "64,32"}},
        {{"bitrate", "-t", "", "--", "-5", "700"}, "", "700", {"-5"}},
    };
    for (const Filled& c : fills) {
        std::vector<const char*> argv = c.argv;
        argv.push_back(nullptr);
        // No descriptor is given for output or errors: these command lines are accepted, and an
        // accepted one has nothing to print at this stage.
        const CommandLine line = readCommandLine(static_cast<int>(c.argv.size()), argv.data(),
                                                 posixSystemCalls(), -1, -1);
        SCOPED_TRACE(c.argv[1]);
        // Stops the test here on any other action, since the request is of use only when an answer
        // is asked for.
        ASSERT_EQ(line.action, CommandAction::answer);
        EXPECT_EQ(line.request.time, c.time);
        // Being given is a separate matter from the text: an option may hand over a text that
        // compares equal to that of a value left out, and isGiven has to tell the two apart.
        EXPECT_TRUE(isGiven(line.request.time));
        EXPECT_EQ(line.request.size, c.size);
        EXPECT_EQ(line.request.audio, c.audio);
    }
}

// The films' files, in their order, and the size they share; --frame and --fps may each
// replace the files' alone.
TEST(CommandLine, FilesTakeTheSizeAsTheirOneOperand) {
    // Options are still read after the operand "700". --fps stands here without --frame, which the
    // table above refuses when there is no -i.
    const char* const argv[] = {"bitrate", "-i", "a.mkv",   "--input=b.mp4",   "--fps=25",
                                "700",     "-t", "1:00:00", "--container=mp4", nullptr};
    // The count is written by hand: nine arguments, the closing null not counted. It has to change
    // with the array.
    const CommandLine line = readCommandLine(9, argv, posixSystemCalls(), -1, -1);
    ASSERT_EQ(line.action, CommandAction::answer);
    // -i and --input= add to the same list, in the order in which they stand.
    EXPECT_EQ(line.request.inputs, (std::vector<std::string_view>{"a.mkv", "b.mp4"}));
    EXPECT_EQ(line.request.size, "700");
    EXPECT_EQ(line.request.time, "1:00:00");
    EXPECT_EQ(line.request.container, "mp4");
}

// -o with the encoding's options: what the engine is asked to do.
TEST(CommandLine, TheEncodingsOptionsStandWithOutput) {
    const char* const argv[] = {"bitrate",      "-i",          "a.mkv",         "-o",
                                "o.webm",       "--codec=vp9", "--preset=slow", "--scale=-2x480",
                                "--audio-copy", "--dry-run",   "--overwrite",   "--force",
                                "--progress",   "cd80",        nullptr};
    // Fourteen arguments without the null. The variable is not const because the second command
    // line below is assigned to it.
    CommandLine line = readCommandLine(14, argv, posixSystemCalls(), -1, -1);
    ASSERT_EQ(line.action, CommandAction::answer);
    // Refers into line, so after the assignment further down it would show the second command
    // line's options; the later checks name line.request.encode in full.
    const EncodeOptions& encode = line.request.encode;
    EXPECT_EQ(encode.output, "o.webm");
    EXPECT_EQ(encode.codec, VideoCodec::vp9);
    EXPECT_EQ(encode.preset, EncodePreset::slow);
    // The next two lines read through the optional, so an empty one has to stop the test first.
    ASSERT_TRUE(encode.scale);
    // The -2 is kept as it was typed. No width is worked out here, since the size of the film's
    // frame is not known from the command line.
    EXPECT_EQ(encode.scale->width, -2);
    EXPECT_EQ(encode.scale->height, 480);
    EXPECT_TRUE(encode.audioCopy && encode.dryRun && encode.overwrite && encode.force);
    EXPECT_EQ(encode.progress, ProgressChoice::shown);
    // The size stays the text that was typed; reading the command line does not turn it into a
    // number.
    EXPECT_EQ(line.request.size, "cd80");
    // The defaults, and the last of --progress and --no-progress.
    const char* const plain[] = {"bitrate",       "-i",         "a.mkv", "--output=o.mkv",
                                 "--no-progress", "--progress", "700",   "--no-progress",
                                 nullptr};
    // Eight arguments without the null.
    line = readCommandLine(8, plain, posixSystemCalls(), -1, -1);
    ASSERT_EQ(line.action, CommandAction::answer);
    // The second command line names no codec, preset or scale, so these are the values that stand
    // when the options are absent.
    EXPECT_EQ(line.request.encode.codec, VideoCodec::x264);
    EXPECT_EQ(line.request.encode.preset, EncodePreset::medium);
    EXPECT_FALSE(line.request.encode.scale);
    EXPECT_FALSE(line.request.encode.audioCopy || line.request.encode.dryRun);
    // The three options stand in the order hidden, shown, hidden. A rule by which the first one
    // won would give the same result here, but with --progress in between the last one must
    // override it.
    EXPECT_EQ(line.request.encode.progress, ProgressChoice::hidden);
}

// Quotes each argument, so that its bounds can be seen in a failure message: bitrate '-s' '700'.
std::string describe(const Case& c) {
    std::string text;
    for (const std::string& argument : c.arguments) text += " '" + argument + "'";
    return "bitrate" + text;
}

// Judges an outcome by its row, whichever way it was obtained. For a dialogue row it checks
// nothing, so a caller that runs such a row has to check it itself.
void expectAnswer(const Case& c, const Outcome& outcome) {
    SCOPED_TRACE(describe(c));
    switch (c.answer) {
        case Answer::help:
            // An empty status is not equal to 0, so a run that did not end also fails here.
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(firstLine(outcome.output), "Usage: bitrate [OPTION]...");
            // Only the presence of each name is checked, not the wording around it: the two
            // options, the environment variables, the unit and the manual page.
            for (const char* mention :
                 {"--help", "--version", "NO87=", "BITRATE_PRINTER", "TERM", "LC_ALL", "LC_CTYPE",
                  "LANG", "1024-based", "man bitrate"}) {
                EXPECT_NE(outcome.output.find(mention), std::string::npos) << mention;
            }
            // Walks the text line by line. When no newline is left, end becomes npos, substr takes
            // what remains, and the loop stops at its condition; a final newline gives one last
            // empty line, which passes.
            for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
                end = outcome.output.find('\n', start);
                // At most 79 to a line, its newline not counted. These are bytes, so a character
                // outside ASCII would count more than once.
                EXPECT_LT(outcome.output.substr(start, end - start).size(), 80u) << "at " << start;
            }
            EXPECT_EQ(outcome.error, "");
            break;
        case Answer::version:
            EXPECT_EQ(outcome.status, 0);
            // The whole text is compared. The version comes from the BITRATE_VERSION macro, so a
            // new version needs no change here.
            EXPECT_EQ(outcome.output,
                      std::string("bitrate ") + BITRATE_VERSION + "\n" +
                          "Copyright (C) 2026 the bitrate developers.\n"
                          "License MIT: <https://opensource.org/licenses/MIT>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
            EXPECT_EQ(outcome.error, "");
            break;
        case Answer::refused:
            EXPECT_EQ(outcome.status, exitStatusBadUsage);
            // Nothing may go to standard output, so that a program reading it does not take a
            // refusal for a result.
            EXPECT_EQ(outcome.output, "");
            EXPECT_EQ(outcome.error, c.refusal + "\nTry 'bitrate --help' for more information.\n");
            break;
        case Answer::dialogue: break;
    }
}

// Runs every row inside the test process, the only one of the three tests that also covers the
// dialogue rows.
TEST(CommandLine, OptionsAreAnsweredAndOtherArgumentsRefused) {
    for (const Case& c : cases) {
        const Outcome outcome = throughFunction(c.arguments);
        if (c.answer == Answer::dialogue) {
            EXPECT_EQ(outcome.status, std::nullopt) << describe(c);
            // The joined text is empty only if both streams are.
            EXPECT_EQ(outcome.output + outcome.error, "") << describe(c);
        }
        expectAnswer(c, outcome);
    }
}

// Compares the executable with the same table, and so checks what the function alone cannot show:
// that main passes on the arguments, the descriptors and the exit status.
TEST(CommandLine, TheExecutableAnswersAsTheFunctionDoes) {
    for (const Case& c : cases) {
        if (c.answer != Answer::dialogue) expectAnswer(c, throughExecutable(c.arguments));
    }
}

TEST(CommandLine, NoArgumentRunsTheProgramAndWritesNothing) {
    // The function still receives the program's name, so the count is 1.
    const Outcome outcome = throughFunction({});
    EXPECT_EQ(outcome.status, std::nullopt);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.error, "");

    const char* const noProgramName[] = {nullptr};  // a process started with an empty argv
    // With a count of 0 even argv[0] is null, so reading the program's name without a check would
    // fail.
    EXPECT_EQ(readCommandLine(0, noProgramName, posixSystemCalls(), -1, -1).action,
              CommandAction::runDialogue);
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWithStatusOne) {
    struct Target {
        OutputTo outputTo;
        // The system's own text for the error, ENOSPC or EBADF, which the message has to contain.
        const char* reason;
    };
    for (const Target target : {Target{OutputTo::fullDevice, "No space left on device"},
                                Target{OutputTo::closed, "Bad file descriptor"}}) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(option) + ", " + target.reason);
            const Outcome outcome = throughExecutable({option}, target.outputTo);
            EXPECT_EQ(outcome.status, exitStatusWriteFailed);
            // A failed write is reported on one line; the hint at --help that follows a refusal
            // would make it two.
            EXPECT_TRUE(isOneLine(outcome.error)) << outcome.error;
            // rfind with position 0 looks only at the start of the text, so this asks whether the
            // message begins with the program's name.
            EXPECT_EQ(outcome.error.rfind("bitrate: ", 0), 0u) << outcome.error;
            EXPECT_NE(outcome.error.find(target.reason), std::string::npos) << outcome.error;
        }
    }
}

// With the terminal as the controlling terminal and all three standard handles, it
// receives the answer and nothing else (no clearing, no cursor shapes), and its settings
// are the same afterwards.
TEST(CommandLine, TheTerminalSeesOnlyTheAnswer) {
    for (const Case& c : cases) {
        if (c.answer == Answer::dialogue) continue;
        SCOPED_TRACE(describe(c));
        // The expected text comes from the function, which the tests above hold to the table. What
        // remains to be checked here is that the terminal receives it unchanged.
        const Outcome expected = throughFunction(c.arguments);
        // Both streams end at the same terminal. The order in which they are joined does not
        // matter, because an answer uses standard output alone and a refusal standard error alone.
        std::string onTheTerminal = expected.output + expected.error;
        // Steps over the pair just made. A newline found at 5 moves to 6 when '\r' goes in before
        // it, and the search goes on from 7; a smaller step would find the same newline again.
        for (std::size_t at = 0; (at = onTheTerminal.find('\n', at)) != std::string::npos;
             at += 2) {
            onTheTerminal.insert(at, 1, '\r');  // the terminal's own output translation
        }

        PtySession session(PtyOptions().withArguments(c.arguments));
        // Every row that reaches this line should have a status. If one had none, -1 would stand
        // in for it, which no exit status equals, and the check would fail.
        EXPECT_EQ(session.waitForExit(), exitedWith(expected.status.value_or(-1)));
        EXPECT_EQ(session.output(), onTheTerminal);
        // Read after the program has ended, so a setting that was changed and not put back shows
        // up here.
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    }
}

}  // namespace
}  // namespace bitrate
