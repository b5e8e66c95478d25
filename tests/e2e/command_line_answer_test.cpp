// Answers from the command line, through the real executable with no terminal: each unit,
// each medium, each form of the values, each error, on both arithmetic backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

// Runs the built program as a child process and compares its exit status, standard output and
// standard error exactly with what is expected. The first test walks a table of argument lists,
// once for each arithmetic backend; the second repeats one answer on a pseudo-terminal to see that
// nothing else is sent there; the third feeds rows through batch mode in three output formats.
// Expected texts are literal, so a change to a message, a rounding or a line end has to be made
// here too.
struct AnswerCase {
    std::vector<std::string> arguments;
    // The rate is cut to a whole number, not rounded: 700 MiB are 700 * 8192 = 5734400 kilobits,
    // over 5400 seconds 1061.93, less 128 for the audio 933.93, shown as 933. With a frame and a
    // frame rate, a second line gives the bits per pixel.
    std::string output;  // standard output
    // One line without its line end, which the test adds; empty means that nothing at all may
    // appear there.
    std::string error;   // standard error, without the pointer to --help
    // 2 is for arguments that cannot be used, 1 for good arguments without an answer. Room of
    // exactly zero counts as none: 84.375 MiB are 691200 kilobits, just what 128 kbps take in 5400
    // seconds, so that case expects 1.
    int status;
};

// Unlike the messages in the table, this text already has its line end.
const std::string tryHelp = "Try 'bitrate --help' for more information.\n";

// clang-format off
const AnswerCase answerCases[] = {
    // The running time in its forms, the audio as one track or several.
    {{"1:30:00", "128", "700"},                 "933\n", "", 0},
    {{"0:90:0", "128", "700"},                  "933\n", "", 0},
    {{"90:0", "128", "700"},                    "933\n", "", 0},
    {{"1h30m", "128", "700"},                   "933\n", "", 0},
    {{"90m", "128", "700"},                     "933\n", "", 0},
    {{"5400s", "128", "700"},                   "933\n", "", 0},
    {{"5400", "128", "700"},                    "933\n", "", 0},
    {{"1.5h", "112", "650"},                    "874\n", "", 0},
    {{"45m30s", "96", "350"},                   "954\n", "", 0},
    {{"&H1h&H1Em", "128", "700"},               "933\n", "", 0},   // hexadecimal parts
    {{"1:30:00", "64,64", "700"},               "933\n", "", 0},
    {{"-a", "64", "1:30:00", "-a", "32,32", "700"}, "933\n", "", 0},
    {{"--size=700", "--time", "2:00:00", "-a192"}, "604\n", "", 0},
    {{"0:0:1", "0", "2000"},                    "16384000\n", "", 0},
    {{"0:0:1", "0", "1E30"},                    "8192000123268843273229835100487680\n", "", 0},
    // Sizes whose bytes are beyond a Single while their kilobits are not.
    {{"0:0:1", "0", "3.3E32"},                  "2703359978781716315896831838204723200\n", "", 0},
    {{"0:0:1", "0", "4E34"},                    "327679993125757516303807102581458599936\n", "", 0},
    // Sizes: 1024-based by default and with K..T or KiB..TiB; 1000-based with kB..TB.
    {{"1:30:00", "128", "700M"},                "933\n", "", 0},
    {{"1:30:00", "128", "700MiB"},              "933\n", "", 0},
    {{"1:30:00", "128", "716800K"},             "933\n", "", 0},
    {{"1:30:00", "128", "716800KiB"},           "933\n", "", 0},
    {{"1:30:00", "128", "734003.2kB"},          "933\n", "", 0},
    {{"1:30:00", "128", "734003200kB"},         "1061797\n", "", 0},
    {{"1:30:00", "128", "734MB"},               "933\n", "", 0},
    {{"2:00:00", "192", "1.5G"},                "1555\n", "", 0},
    {{"2:00:00", "192", "1.5GiB"},              "1555\n", "", 0},
    {{"2:00:00", "192", "1.5GB"},               "1435\n", "", 0},
    {{"10:00:00", "192", "1T"},                 "238417\n", "", 0},
    {{"10:00:00", "192", "1TiB"},               "238417\n", "", 0},
    {{"10:00:00", "192", "1TB"},                "216821\n", "", 0},
    // The media, by their capacity in bytes.
    {{"1:14:00", "128", "cd74"},                "1072\n", "", 0},
    {{"1:20:00", "128", "cd80"},                "1072\n", "", 0},
    {{"2:00:00", "448", "dvd5"},                "4659\n", "", 0},
    {{"2:00:00", "448", "dvd9"},                "8822\n", "", 0},
    {{"2:00:00", "1536", "bd25"},               "25618\n", "", 0},
    {{"2:00:00", "1536", "bd50"},               "52772\n", "", 0},
    // The planning extras: kilobits of 1000 bits, overhead, reserve, bits per pixel.
    {{"--si", "1:30:00", "128", "700"},         "909\n", "", 0},   // 700 MB of 10^6 bytes
    {{"--si", "1:30:00", "128", "700MiB"},      "959\n", "", 0},   // a written unit keeps its meaning
    {{"1:30:00", "128", "734003200B"},          "933\n", "", 0},   // bytes
    {{"--si", "--reserve=20", "--overhead=10", "1:30:00", "128", "700"}, "864\n", "", 0},
    {{"--overhead=2%", "1:30:00", "128", "700"}, "912\n", "", 0},
    {{"--overhead=10M", "1:30:00", "128", "700"}, "918\n", "", 0},
    {{"--reserve=20M", "--reserve", "5", "1:30:00", "128", "700"}, "896\n", "", 0},
    {{"--frame=640x272", "--fps=24000/1001", "1:30:00", "128", "700"}, "933\n0.229\n", "", 0},
    {{"--frame=1920x1080", "--fps=25", "--si", "2:00:00", "448", "dvd9"}, "9044\n0.174\n", "", 0},
    // The reverse question: the size for a video rate, rounded up.
    {{"--video=933", "1:30:00", "128"},         "699.39\n", "", 0},
    {{"--video=933", "--size-unit=B", "1:30:00", "128"}, "733363200\n", "", 0},
    {{"--video=933", "--size-unit=MB", "1:30:00", "128"}, "733.37\n", "", 0},
    {{"--video=933", "--overhead=2%", "1:30:00", "128"}, "713.67\n", "", 0},
    {{"--video=933", "--reserve=10M", "--overhead=5M", "1:30:00", "128"}, "714.39\n", "", 0},
    {{"--video=959", "--si", "1:30:00", "128"}, "733.73\n", "", 0},  // MB of 10^6 bytes
    {{"--video=909", "--si", "--size-unit=MiB", "1:30:00", "128"}, "667.55\n", "", 0},
    {{"--overhead=100%", "1:30:00", "128", "700"}, "",
     "bitrate: invalid overhead '100%' (not from 0% to below 100%)", 2},
    {{"--frame=640", "--fps=25", "1:30:00", "128", "700"}, "", "bitrate: invalid frame '640' (not WxH)", 2},
    {{"--video=933", "--size-unit=KB", "1:30:00", "128"}, "", "bitrate: invalid size unit 'KB'", 2},
    {{"--reserve=700", "1:30:00", "128", "700"}, "",
     "bitrate: no room for the video: the audio needs 691200, the overhead and reserve 5734400 "
     "of the 5734400 kilobits there are", 1},
    // The formats of a single answer.
    {{"--format=text", "1:30:00", "128", "700"}, "933\n", "", 0},
    {{"--format=csv", "1:30:00", "128,64", "700"},
     "time,audio,size,name,video_kbps,error\n1:30:00,\"128,64\",700,,869,\n", "", 0},
    {{"--format=json", "--frame=640x272", "--fps=25", "1:30:00", "128", "700"},
     "{\"time_seconds\":5400,\"audio_kbps\":128,\"audio_bits_per_second\":131072,"
     "\"size_bytes\":734003200,\"video_kbps\":933,\"video_bits_per_second\":955392,"
     "\"bits_per_pixel\":0.220}\n", "", 0},
    {{"--format=json", "--video=933", "1:30.5:00", "128"},
     "{\"time_seconds\":5430,\"audio_kbps\":128,\"audio_bits_per_second\":131072,"
     "\"file_bytes\":737437440,\"video_kbps\":933,\"video_bits_per_second\":955392,"
     "\"file_size\":703.28,\"size_unit\":\"MiB\"}\n", "", 0},
    // Whole bytes from the values as written, not from their Singles.
    {{"--format=json", "--si", "--video=687", "--size-unit=B", "2h", "128"},
     "{\"time_seconds\":7200,\"audio_kbps\":128,\"audio_bits_per_second\":128000,"
     "\"file_bytes\":733500000,\"video_kbps\":687,\"video_bits_per_second\":687000,"
     "\"file_size\":733500000,\"size_unit\":\"B\"}\n", "", 0},
    {{"--format=json", "--video=933.3", "--overhead=2.5%", "--reserve=1.5kB", "0:0:1.1", "0.1"},
     "{\"time_seconds\":1.1,\"audio_kbps\":0.1,\"audio_bits_per_second\":102.4,"
     "\"file_bytes\":136331,\"video_kbps\":933.3,\"video_bits_per_second\":955699.2,"
     "\"file_size\":0.14,\"size_unit\":\"MiB\"}\n", "", 0},
    {{"--format=json", "0:0:1", "0", "4E34"},
     "{\"time_seconds\":1,\"audio_kbps\":0,\"audio_bits_per_second\":0,"
     "\"size_bytes\":41943040000000000000000000000000000000000,"
     "\"video_kbps\":327679993125757516303807102581458599936,"
     "\"video_bits_per_second\":335544312960775696695098473043413606334464}\n", "", 0},
    {{"--format=json", "1:30:00", "128", "734.5MB"},
     "{\"time_seconds\":5400,\"audio_kbps\":128,\"audio_bits_per_second\":131072,"
     "\"size_bytes\":734500000,\"video_kbps\":934,\"video_bits_per_second\":956416}\n", "", 0},
    {{"--format=xml", "1:30:00", "128", "700"}, "", "bitrate: invalid format 'xml' (text, csv or json)", 2},
    // Values the dialogue refuses, and forms not understood: status 2, the value named.
    {{"1:30:00", "128", "1E39"},     "", "bitrate: invalid size '1E39' (Overflow)", 2},
    {{"1:30:00", "12abc", "700"},    "", "bitrate: invalid audio bit rate '12abc' (not a number)", 2},
    {{"1:30:00", "128,", "700"},     "", "bitrate: invalid audio bit rate '128,' (no number)", 2},
    {{"1:30:00", "128", "40000%"},   "", "bitrate: invalid size '40000%' (Type mismatch)", 2},
    {{"1:30:00", "128", "MB"},       "", "bitrate: invalid size 'MB' (not a number)", 2},
    {{"1:30:00", "128", ""},         "", "bitrate: invalid size '' (no number)", 2},
    {{"1:2:3:4", "128", "700"},      "", "bitrate: invalid time '1:2:3:4' (not understood)", 2},
    {{"1::0", "128", "700"},         "", "bitrate: invalid time '1::0' (no number)", 2},
    {{"1h30", "128", "700"},         "", "bitrate: invalid time '1h30' (not understood)", 2},
    {{"h30m", "128", "700"},         "", "bitrate: invalid time 'h30m' (not understood)", 2},
    {{"1.2.3", "128", "700"},        "", "bitrate: invalid time '1.2.3' (not a number)", 2},
    // Values that cannot be a film's, and numbers without a digit, which the dialogue reads
    // as 0: refused, named, with the reason.
    {{"0", "128", "700"},            "", "bitrate: invalid time '0' (zero)", 2},
    {{"0:00:00", "0", "0"},          "", "bitrate: invalid time '0:00:00' (zero)", 2},
    {{"", "128", "700"},             "", "bitrate: invalid time '' (no number)", 2},
    {{"1:-30:00", "128", "700"},     "", "bitrate: invalid time '1:-30:00' (negative)", 2},
    {{"--", "-1:60:0", "128", "700"}, "", "bitrate: invalid time '-1:60:0' (negative)", 2},
    {{"1h-30m", "128", "700"},       "", "bitrate: invalid time '1h-30m' (negative)", 2},
    {{"1:30:00", "128,-64", "700"},  "", "bitrate: invalid audio bit rate '128,-64' (negative)", 2},
    {{"1:30:00", "&HFFFF", "700"},   "", "bitrate: invalid audio bit rate '&HFFFF' (negative)", 2},
    {{"--reserve=-5M", "1:30:00", "128", "700"}, "", "bitrate: invalid reserve '-5M' (negative)", 2},
    {{"--overhead=-5", "1:30:00", "128", "700"}, "", "bitrate: invalid overhead '-5' (negative)", 2},
    {{"--overhead=-5%", "1:30:00", "128", "700"}, "",
     "bitrate: invalid overhead '-5%' (not from 0% to below 100%)", 2},
    {{"--frame=640x0", "--fps=25", "1:30:00", "128", "700"}, "", "bitrate: invalid frame '640x0' (zero)", 2},
    {{"--frame=-640x272", "--fps=25", "1:30:00", "128", "700"}, "",
     "bitrate: invalid frame '-640x272' (negative)", 2},
    {{"--frame=640x272", "--fps=0", "1:30:00", "128", "700"}, "", "bitrate: invalid frame rate '0' (zero)", 2},
    {{"--frame=640x272", "--fps=24000/0", "1:30:00", "128", "700"}, "",
     "bitrate: invalid frame rate '24000/0' (zero)", 2},
    {{"--frame=640x272", "--fps=-25", "1:30:00", "128", "700"}, "",
     "bitrate: invalid frame rate '-25' (negative)", 2},
    {{"--video=-933", "1:30:00", "128"}, "", "bitrate: invalid video bit rate '-933' (negative)", 2},
    {{"1:30:00", "E5", "700"},       "", "bitrate: invalid audio bit rate 'E5' (no digit)", 2},
    {{"1:30:00", "128", "-"},        "", "bitrate: invalid size '-' (no digit)", 2},
    {{"1:30:00", "128", "."},        "", "bitrate: invalid size '.' (no digit)", 2},
    {{"1:30:00", "128", "+"},        "", "bitrate: invalid size '+' (no digit)", 2},
    {{"1:30:00", "128", "&"},        "", "bitrate: invalid size '&' (no digit)", 2},
    {{"1:30:00", "128", "&H"},       "", "bitrate: invalid size '&H' (no digit)", 2},
    {{"1:30:00", "128", ".E5M"},     "", "bitrate: invalid size '.E5M' (no digit)", 2},
    {{"1:30:00", "128", std::string(256, '7')}, "",
     "bitrate: invalid size '" + std::string(256, '7') + "' (longer than 255 characters)", 2},
    // Kept: a digit before the exponent, hexadecimal digits, a negative size (no room).
    {{"1:30:00", "128", "7E2"},      "933\n", "", 0},
    {{"1:30:00", "&H80", "&H2BC"},   "933\n", "", 0},
    {{"--", "1:30:00", "128", "-700"},     "",
     "bitrate: no room for the video: the audio needs 691200 of the -5734400 kilobits there are", 1},
    // A value's bytes never reach the terminal as they are: an OSC 52 clipboard write.
    {{"1:30:00", "\033]52;c;aGk=\a", "700"}, "",
     "bitrate: invalid audio bit rate ''$'\\033'']52;c;aGk='$'\\a' (not a number)", 2},
    {{"--\033]2;title\a"}, "", "bitrate: unrecognized option '--'$'\\033'']2;title'$'\\a'", 2},
    // Arithmetic faults, and no room for the video: status 1, the dialogue's message.
    {{"0:0:1", "128", "1E38"},       "", "bitrate: Overflow", 1},
    {{"1:30:00", "128", "1E38"},     "", "bitrate: Overflow", 1},
    {{"1:30:00", "3E38,3E38", "700"}, "", "bitrate: Overflow", 1},
    {{"1:00:00", "20000", "100"},    "",
     "bitrate: no room for the video: the audio needs 72000000 of the 819200 kilobits there are", 1},
    // Whole numbers in full; a fraction with its 0.
    {{"0:0:1", "8192", "0.0001"},    "",
     "bitrate: no room for the video: the audio needs 8192 of the 0.8192 kilobits there are", 1},
    {{"1:30:00", "3E30", "1E30"},    "",
     "bitrate: no room for the video: the audio needs 16199999028798504049300038871941120 of "
     "the 8192000123268843273229835100487680 kilobits there are", 1},
    {{"1:30:00", "128", "84.375"},   "",
     "bitrate: no room for the video: the audio needs 691200 of the 691200 kilobits there are", 1},
};
// clang-format on

TEST(CommandLineAnswer, EachFormUnitMediumAndErrorThroughTheProgram) {
    // Both backends are held to the same table, so they have to agree to the last digit, even on
    // the long result for a size of 1E30. That number is single precision written out in full,
    // which is also why 1E38 is accepted as a size and then overflows when multiplied by 8192.
    for (const bool software : {false, true}) {
        for (const AnswerCase& c : answerCases) {
            std::string described = software ? "NO87= bitrate" : "bitrate";
            // The quotes keep an empty argument visible in a failure message, as in the case with
            // the size ''.
            for (const std::string& argument : c.arguments) described += " '" + argument + "'";
            SCOPED_TRACE(described);
            // With the null device as standard input, a run that tried to read an answer would
            // meet the end of the input at once instead of hanging the test.
            const RedirectedResult run = runRedirected(
                RedirectedOptions()
                    .withArguments(c.arguments)
                    .withEnvironment(software ? withEntries(defaultEnvironment(), {"NO87=x"})
                                              : defaultEnvironment())
                    .withInput("", InputFrom::nullDevice));
            // Compares the way the run ended as well as the number, so a death by signal does not
            // pass for an exit status.
            EXPECT_EQ(run.status, exitedWith(c.status));
            EXPECT_EQ(run.output, c.output);
            // The pointer to --help belongs to status 2 alone; a division by zero or a lack of
            // room has to come without it.
            if (c.status == 2) {
                EXPECT_EQ(run.errors, c.error + "\n" + tryHelp);
            } else {
                EXPECT_EQ(run.errors, c.error.empty() ? "" : c.error + "\n");
            }
        }
    }
}

// On a terminal that is every standard handle and the controlling terminal, the answer is
// all it receives: no clearing, no cursor shape, no pause, and its settings stay.
TEST(CommandLineAnswer, TheTerminalSeesOnlyTheAnswer) {
    PtySession session(PtyOptions().withArguments({"1:30:00", "128", "700"}));
    // Waiting for the exit comes first, so that the output compared next is complete.
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    // The terminal driver turns the program's "\n" into "\r\n". Comparing the whole output rules
    // out any escape sequence before or after the answer.
    EXPECT_EQ(session.output(), "933\r\n");
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// A batch with good and bad rows: a byte-order mark, CR, LF and CR LF line ends, CSV quoting
// with a line end inside a field, a comment, a blank line and a header in its own order. A
// failed row keeps its place in every format and is reported with its first line's number.
TEST(CommandLineAnswer, ABatchAnswersEveryRowInItsPlaceAndReportsTheBadOnes) {
    const std::string rows =
        "\xEF\xBB\xBF# films\r\nAudio , TIME,Size,name\n128,1:30:00,700,Film one\r\r"
        "\"96,96\",2:00:00,dvd5,\"The \"\"Second\"\",\r\nfilm\"\n128,0,700,zero\n"
        "abc,1:30:00,700\n96,45m30s,350\n1,2\n1,2,3,4,5\n\"128,1:30:00,700\n2:00:00,192,1400";
    struct Form {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Form forms[] = {
        {{"--batch"},
         "time,audio,size,name,video_kbps,error\n"
         "1:30:00,128,700,Film one,933,\n"
         "2:00:00,\"96,96\",dvd5,\"The \"\"Second\"\",\r\nfilm\",4915,\n"
         "0,128,700,zero,,invalid time '0' (zero)\n"
         "1:30:00,abc,700,,,invalid audio bit rate 'abc' (not a number)\n"
         "45m30s,96,350,,954,\n"
         "2,1,,,,\"a row needs AUDIO,TIME,SIZE\"\n"
         "2,1,3,4,,\"more fields than AUDIO,TIME,SIZE,NAME\"\n"
         ",,,,,a quote is not closed\n"},
        {{"--format=text", "--batch", "-"}, "933\n4915\n\n\n954\n\n\n\n"},
        {{"--batch", "--format=json", "--si"},
         "{\"time_seconds\":5400,\"audio_kbps\":128,\"audio_bits_per_second\":128000,"
         "\"size_bytes\":700000000,\"video_kbps\":909,\"video_bits_per_second\":909000,"
         "\"name\":\"Film one\"}\n"
         "{\"time_seconds\":7200,\"audio_kbps\":192,\"audio_bits_per_second\":192000,"
         "\"size_bytes\":4707319808,\"video_kbps\":5038,\"video_bits_per_second\":5038000,"
         "\"name\":\"The \\\"Second\\\",\\u000d\\u000afilm\"}\n"
         "{\"time\":\"0\",\"audio\":\"128\",\"size\":\"700\",\"name\":\"zero\","
         "\"error\":\"invalid time '0' (zero)\"}\n"
         "{\"time\":\"1:30:00\",\"audio\":\"abc\",\"size\":\"700\","
         "\"error\":\"invalid audio bit rate 'abc' (not a number)\"}\n"
         "{\"time_seconds\":2730,\"audio_kbps\":96,\"audio_bits_per_second\":96000,"
         "\"size_bytes\":350000000,\"video_kbps\":929,\"video_bits_per_second\":929000}\n"
         "{\"time\":\"2\",\"audio\":\"1\",\"error\":\"a row needs AUDIO,TIME,SIZE\"}\n"
         "{\"time\":\"2\",\"audio\":\"1\",\"size\":\"3\",\"name\":\"4\","
         "\"error\":\"more fields than AUDIO,TIME,SIZE,NAME\"}\n"
         "{\"error\":\"a quote is not closed\"}\n"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.arguments.back());
        const RedirectedResult run = runRedirected(
            RedirectedOptions().withArguments(form.arguments).withInput(rows, InputFrom::pipe));
        EXPECT_EQ(run.status, exitedWith(1));
        EXPECT_EQ(run.output, form.output);
        EXPECT_EQ(run.errors,
                  "bitrate: line 7: invalid time '0' (zero)\n"
                  "bitrate: line 8: invalid audio bit rate 'abc' (not a number)\n"
                  "bitrate: line 10: a row needs AUDIO,TIME,SIZE\n"
                  "bitrate: line 11: more fields than AUDIO,TIME,SIZE,NAME\n"
                  "bitrate: line 12: a quote is not closed\n");
    }
}

// Headers: a first row whose every field names a column, in any order; one that names a
// column twice, lacks one the question needs or names the size the reverse question answers
// is refused with status 2 before any answer. The output's columns keep their own order.
TEST(CommandLineAnswer, ABatchHeaderNamesTheColumnsOrIsRefused) {
    struct Case {
        std::vector<std::string> arguments;
        std::string rows, output, errors;
        int status;
    };
    const Case cases[] = {
        {{"--batch", "--format=text"}, "size,time,audio\n700,1:30:00,128\n", "933\n", "", 0},
        {{"--batch", "--format=text"}, "NAME,time,audio,size\nx,1:30:00,128,700\n", "933\n", "", 0},
        {{"--batch", "--format=text"},
         "time,audio,size\n1:30:00,128,700,extra\n",
         "\n",
         "bitrate: line 2: more fields than TIME,AUDIO,SIZE\n",
         1},
        {{"--batch"},
         "time,audio,time\n1,2,3\n",
         "",
         "bitrate: line 1: the header names 'time' twice\n",
         2},
        {{"--batch"},
         "time,size\n1,2\n",
         "",
         "bitrate: line 1: the header names no 'audio' column\n",
         2},
        {{"--batch"},
         "audio,time\n1,2\n",
         "",
         "bitrate: line 1: the header names no 'size' column\n",
         2},
        {{"--batch", "--video=933"},
         "time,audio,size\n1,2,3\n",
         "",
         "bitrate: line 1: the header names 'size', which --video answers\n",
         2},
        // Under --video without a header a third field is a name, whatever it looks like.
        {{"--batch", "--video=933"},
         "1:30:00,128,2012\n",
         "time,audio,name,file_MiB,error\n1:30:00,128,2012,699.39,\n",
         "",
         0},
        {{"--batch", "--video=933", "--format=text"},
         "audio,time\n128,1:30:00\n",
         "699.39\n",
         "",
         0},
        // A header only where it is the first row; every row failing still has one.
        {{"--batch"},
         "1:30:00,128,700\ntime,audio,size\n",
         "time,audio,size,name,video_kbps,error\n1:30:00,128,700,,933,\n"
         "time,audio,size,,,invalid time 'time' (not a number)\n",
         "bitrate: line 2: invalid time 'time' (not a number)\n",
         1},
        {{"--batch"},
         "0,128,700\n",
         "time,audio,size,name,video_kbps,error\n0,128,700,,,invalid time '0' (zero)\n",
         "bitrate: line 1: invalid time '0' (zero)\n",
         1},
        {{"--batch"}, "", "time,audio,size,name,video_kbps,error\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const RedirectedResult run = runRedirected(
            RedirectedOptions().withArguments(c.arguments).withInput(c.rows, InputFrom::pipe));
        EXPECT_EQ(run.status, exitedWith(c.status));
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
    }
}

// JSON is always valid UTF-8: bytes that are not become U+FFFD; CSV keeps them as given.
TEST(CommandLineAnswer, JsonIsValidUtf8WhateverTheRowsHold) {
    const std::string rows = "1:30:00,128,700,caf\xC3\xA9 \xFF\xC0\xAF\x1B]0;x\x07\n";
    const RedirectedResult json = runRedirected(RedirectedOptions()
                                                    .withArguments({"--batch", "--format=json"})
                                                    .withInput(rows, InputFrom::pipe));
    EXPECT_EQ(json.status, exitedWith(0));
    EXPECT_NE(json.output.find("\"name\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                               "\\u001b]0;x\\u0007\"}"),
              std::string::npos)
        << json.output;
    const RedirectedResult csv = runRedirected(
        RedirectedOptions().withArguments({"--batch"}).withInput(rows, InputFrom::pipe));
    EXPECT_NE(csv.output.find("caf\xC3\xA9 \xFF\xC0\xAF\x1B]0;x\x07,933,"), std::string::npos);
}

// The one-answer and batch forms end by SIGPIPE when their reader has gone, as the standard
// tools do; where the caller ignores SIGPIPE, the failed write is reported with status 1.
TEST(CommandLineAnswer, AClosedPipeEndsTheAnswerBySigpipeOrWhereIgnoredWithStatusOne) {
    const std::vector<std::string> forms[] = {{"1:30:00", "128", "700"},
                                              {"--batch", "--format=text"}};
    for (const std::vector<std::string>& arguments : forms) {
        SCOPED_TRACE(arguments[0]);
        const RedirectedResult killed = runRedirected(RedirectedOptions()
                                                          .withArguments(arguments)
                                                          .withInput("90m,128,700\n")
                                                          .withOutputTo(OutputTo::closedPipe));
        EXPECT_EQ(killed.status, killedBy(SIGPIPE));
        EXPECT_EQ(killed.errors, "");

        // The same started by env with SIGPIPE ignored, as the program is then.
        int output[2], errors[2];
        ASSERT_EQ(::pipe(output), 0);
        ASSERT_EQ(::pipe(errors), 0);
        ::close(output[0]);
        const int input = child::anonymousFile();
        ASSERT_EQ(::write(input, "90m,128,700\n", 12), 12);
        ::lseek(input, 0, SEEK_SET);
        ProgramCall call{"/usr/bin/env", {"--ignore-signal=PIPE"}, defaultEnvironment()};
        call.ofThisBuild = false;
        for (const std::string& word : child::emulator()) call.arguments.push_back(word);
        call.arguments.push_back(BITRATE_EXECUTABLE);
        call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
        const child::Started started = child::start(call, {input, output[1], errors[1], -1});
        for (const int fd : {input, output[1], errors[1]}) ::close(fd);
        const ExitStatus ignored = child::reap(started.waited);
        std::string said(512, '\0');
        said.resize(
            static_cast<std::size_t>(std::max<ssize_t>(::read(errors[0], said.data(), 512), 0)));
        ::close(errors[0]);
        EXPECT_EQ(ignored, exitedWith(1));
        EXPECT_EQ(said, "bitrate: cannot write standard output: Broken pipe\n");
    }
}

// One rule for every file the command line names: one that is missing, unreadable or not a
// regular file ends the run with status 1 and a message naming it; a FIFO is not waited on.
TEST(CommandLineAnswer, ANamedFileThatIsMissingOrNotARegularFileEndsWithStatusOne) {
    char folder[] = "/tmp/bitrate-files-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {{"/no/such/file", "No such file or directory"},
                          {folder, "Is a directory"},
                          {fifo, "not a regular file"},
                          {"/dev/null", "not a regular file"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--batch", c.path},
              std::vector<std::string>{"--reserve-file=" + c.path, "1:30:00", "128", "700"}}) {
            SCOPED_TRACE(arguments[0] + " " + arguments[1]);
            const RedirectedResult run = runRedirected(
                RedirectedOptions().withArguments(arguments).withInput("", InputFrom::nullDevice));
            EXPECT_EQ(run.status, exitedWith(1));
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, "bitrate: '" + c.path + "': " + c.reason + "\n");
        }
    }
    ::unlink(fifo.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace bitrate
