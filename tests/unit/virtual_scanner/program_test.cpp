// The virtual-scanner program as a person starts it: it prints what to pass to zentup, plays
// the scanner until SIGTERM or SIGINT, exits cleanly and writes its recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "pty_client.h"
#include "support/temp_folder.h"
#include "update_payloads.h"
#include "vscanner/hex_text.h"
#include "vscanner/hid_wire.h"

// environ is handed to posix_spawn, so the spawned program runs with this test process's
// environment.
extern char** environ;

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using zentup::test::TempFolder;

// The program running in the background with its standard output on a pipe, and its
// standard error in `errorFile` when one is named.
class RunningProgram {
 public:
  // Runs ZENTUP_BIN_DIR/virtual-scanner with the given arguments after the program path. If the
  // pipe cannot be made, the constructor returns with pid_ and out_ still -1 and nothing is
  // spawned. If posix_spawn fails, pid_ is set back to -1 but out_ still gets the read end, so
  // instructions() then finds EOF at once.
  explicit RunningProgram(const std::vector<std::string>& arguments, const std::string& errorFile = "") {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard output, and the child's copy of the read
    // end is closed so the child does not hold a reader of its own output.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!errorFile.empty()) {
      // The child opens errorFile itself, truncated and with mode 0600. Without errorFile,
      // standard error is inherited from the test.
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<std::string> all{std::string(ZENTUP_BIN_DIR) + "/virtual-scanner"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings held by `all`, so `all` must stay alive until posix_spawn
    // returns. data() gives the non-const char* that posix_spawn's argv expects.
    for (std::string& each : all) argv.push_back(each.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent has closed its copy of the write end just before this, which leaves the child as
    // the only writer. read() therefore returns 0 once the child exits, instead of the loop in
    // instructions() waiting out its five-second poll.
    out_ = out[0];
  }
  ~RunningProgram() {
    // A program still running when the object dies, for example after a failed ASSERT, is killed
    // and reaped so that it does not outlive the test.
    if (pid_ > 0) stop(SIGKILL);
    if (out_ >= 0) ::close(out_);
  }

  // The "key: value" lines printed at start, read up to the line telling how to stop.
  std::map<std::string, std::string> instructions() {
    // Output is gathered until it contains "Stop with", or no byte comes for five seconds, or the
    // pipe reaches EOF or fails. A run that ends at start never prints "Stop with", so the loop
    // ends at EOF and the map holds no "device" key.
    std::map<std::string, std::string> lines;
    std::string text;
    while (text.find("Stop with") == std::string::npos) {
      pollfd readable{out_, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      char buffer[512];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    for (const std::string& line : zentup::test::linesOf(text)) {
      // Each line is split at its first ": ", so "zentup option: -c /dev/pts/3" becomes key
      // "zentup option" with value "-c /dev/pts/3". A line without ": " is dropped, and a repeated
      // key keeps the last value.
      const auto colon = line.find(": ");
      if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
  }

  // Sends the signal and returns the exit status (-1 when it did not exit normally); signal
  // 0 waits for the program to end by itself.
  int stop(int signal) {
    ::kill(pid_, signal);
    // With signal 0, kill sends nothing, and waitpid blocks until the program ends by itself. A
    // program ended by a signal gives -1, so an expected 0 after SIGTERM or SIGINT shows that the
    // program caught the signal and exited normally.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Clearing pid_ keeps the destructor from killing and waiting on a process that has already
    // been reaped.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The description gives the link kind, prefix, suffix and one request/answer rule. The test checks
// the printed instructions, plays that rule over the pseudo-terminal, stops the program and then
// reads the recording.
TEST(VirtualScannerProgram, PlaysTheDescribedScannerUntilStoppedAndWritesTheRecording) {
  TempFolder folder;
  zentup::test::writeFile(folder.file("scanner.json"), R"({
    "link": "SC-COM", "prefix": 2, "suffix": 3,
    "rules": [ { "request": "02 33 70 3C 03", "answer": [ { "hex": "02 33 30 41 03" } ] } ] })");
  RunningProgram program({"--description", folder.file("scanner.json"), "--recording", folder.file("seen.json")});
  auto lines = program.instructions();
  ASSERT_EQ(lines["virtual scanner"], "SC-COM");
  // device is the pseudo-terminal path the program printed. The "zentup option" line must name
  // that same path after -c.
  const std::string device = lines["device"];
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(lines["zentup option"], "-c " + device);

  {
    // The client lives in this scope, so its side of the port is closed before the program is
    // stopped.
    test::PtyClient port(device);
    ASSERT_TRUE(port.write(*bytesFromHex("02 33 70 3C 03")));
    // read waits for exactly five bytes or two seconds. bytesFromHex gives an optional, which is
    // compared as a whole.
    EXPECT_EQ(port.read(5, 2000ms), bytesFromHex("02 33 30 41 03"));
  }
  // The recording is written when the program stops, so seen.json is read only after stop() has
  // reaped it.
  EXPECT_EQ(program.stop(SIGTERM), 0);

  rapidjson::Document recording;
  recording.Parse(zentup::test::readFile(folder.file("seen.json")).c_str());
  ASSERT_TRUE(recording.IsObject());
  // The recording holds a "links" array. Its first entry names the device, and each entry's
  // requests and sent bytes are kept as hex text.
  const auto& link = recording["links"][0];
  EXPECT_EQ(std::string(link["link"].GetString()), device);
  EXPECT_STREQ(link["requests"][0]["bytes"].GetString(), "02 33 70 3C 03");
  EXPECT_STREQ(link["sent"][0]["bytes"].GetString(), "02 33 30 41 03");
}

// The log begins with an empty line, so its lines count 1 for the empty line, 2 for the banner, 3
// for Operating System, 4 and 6 for the two writes, and 5 and 7 for their reads. Speed 0 plays
// answers without the logged gaps.
TEST(VirtualScannerProgram, ReplaysATrafficLogStrictlyAndRecordsTheDifference) {
  TempFolder folder;
  zentup::test::writeFile(folder.file("orblog0.txt"),
                          "\nzentup version 1.0.30\nOperating System: Linux\n"
                          "10:00:00:000 Wrote(1): 69\n10:00:00:050 Read(2): 02 04\n"
                          "10:00:00:100 Wrote(1): 68\n10:00:00:120 Read(1): 04\n");
  RunningProgram program({"--replay", folder.file("orblog0.txt"), "--replay-speed", "0", "--strict", "--recording",
                          folder.file("seen.json")});
  auto lines = program.instructions();
  // "2 writes" counts the log's Wrote lines, and "strict" and "speed 0" repeat the options given.
  EXPECT_EQ(lines["replay"], folder.file("orblog0.txt") + ", 2 writes, strict, speed 0");
  {
    test::PtyClient port(lines["device"]);
    // The single byte of "i" is the log's first write, so it is answered with that write's two
    // logged read bytes.
    ASSERT_TRUE(port.write(bytesOfText("i")));
    EXPECT_EQ(port.read(2, 2000ms), bytesFromHex("02 04"));
    // "s" is not the second logged write. Under --strict nothing is answered after that first
    // difference, so even the "h" sent next gets no byte within 100 ms.
    ASSERT_TRUE(port.write(bytesOfText("s")));
    ASSERT_TRUE(port.write(bytesOfText("h")));
    EXPECT_TRUE(port.read(1, 100ms).empty()) << "nothing after the first difference";
  }
  EXPECT_EQ(program.stop(SIGTERM), 0);
  rapidjson::Document recording;
  recording.Parse(zentup::test::readFile(folder.file("seen.json")).c_str());
  ASSERT_TRUE(recording.IsObject());
  const auto& differences = recording["replayDifferences"];
  ASSERT_EQ(differences.Size(), 1u);
  EXPECT_EQ(differences[0]["logLineNumber"].GetInt(), 6);
  EXPECT_STREQ(differences[0]["expected"].GetString(), "68");
  EXPECT_STREQ(differences[0]["came"].GetString(), "73");
}

// One refused start: the arguments, where "FOLDER" is replaced by the test's folder, and the
// expected start of the error message.
struct EndOnErrorCase {
  std::string name;
  std::vector<std::string> arguments;  // "FOLDER" stands for the test's folder
  std::string error;                   // the start of what it prints and records
};

class VirtualScannerEndingOnAnError : public ::testing::TestWithParam<EndOnErrorCase> {};

// A run that cannot begin ends at once with status 1, says why, and still writes its
// recording, the reason in it.
TEST_P(VirtualScannerEndingOnAnError, SaysWhyAndWritesTheRecording) {
  // Every case gets --recording appended after its own arguments, and standard error goes to
  // errors.txt.
  const EndOnErrorCase& each = GetParam();
  // overlong.txt holds the run header, then a fourth line of 8 MiB plus one '0' characters with no
  // line end. The LineOverTheBound case uses it.
  TempFolder folder;
  // Just over the longest line a traffic log may hold, after a run header.
  zentup::test::writeFile(folder.file("overlong.txt"),
                          "\nzentup version 1.0.30\nOperating System: Linux\n" + std::string(8 * 1024 * 1024 + 1, '0'));
  // Only the first "FOLDER" is replaced, and 6 is its length: "FOLDER/overlong.txt" becomes
  // folder.path() followed by "/overlong.txt".
  const auto inFolder = [&](const std::string& text) {
    const std::size_t at = text.find("FOLDER");
    return at == std::string::npos ? text : text.substr(0, at) + folder.path() + text.substr(at + 6);
  };
  std::vector<std::string> arguments;
  for (const std::string& argument : each.arguments) arguments.push_back(inFolder(argument));
  arguments.insert(arguments.end(), {"--recording", folder.file("seen.json")});
  RunningProgram program(arguments, folder.file("errors.txt"));
  // A refused run prints no device line. instructions() then ends at EOF when the program exits.
  EXPECT_EQ(program.instructions().count("device"), 0u) << "no scanner to point zentup at";
  // stop(0) only waits. Status 1 marks a run that could not begin, unlike the 2 expected for an
  // unknown link kind.
  EXPECT_EQ(program.stop(0), 1);
  const std::string errors = zentup::test::readFile(folder.file("errors.txt"));
  // rfind with position 0 tests for a prefix. For LinkNotOpened the expected error is empty, so
  // only "virtual-scanner: " is checked.
  EXPECT_EQ(errors.rfind("virtual-scanner: " + inFolder(each.error), 0), 0u) << errors;
  // The error must be exactly one line.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  rapidjson::Document recording;
  recording.Parse(zentup::test::readFile(folder.file("seen.json")).c_str());
  ASSERT_TRUE(recording.IsObject());
  EXPECT_EQ(recording["links"].Size(), 0u);
  ASSERT_TRUE(recording.HasMember("error"));
  // The recorded error is the standard-error line without its "virtual-scanner: " prefix and its
  // final newline.
  EXPECT_EQ("virtual-scanner: " + std::string(recording["error"].GetString()) + "\n", errors);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VirtualScannerEndingOnAnError,
    ::testing::Values(
        EndOnErrorCase{"EndlessDevice", {"--replay", "/dev/zero"}, "cannot replay /dev/zero: it is a device"},
        EndOnErrorCase{"Folder", {"--replay", "FOLDER"}, "cannot replay FOLDER"},
        EndOnErrorCase{"LineOverTheBound", {"--replay", "FOLDER/overlong.txt"},
                       "cannot replay FOLDER/overlong.txt: line 4 is longer"},
        // The link cannot be opened: a socket in a folder that does not exist.
        EndOnErrorCase{"LinkNotOpened", {"--link", "USB-OEM", "--socket", "FOLDER/missing/hid.sock"}, ""}),
    [](const auto& info) { return info.param.name; });

// Two --hid interfaces are given with a Unix socket. The program prints the socket and the
// environment zentup needs, then answers an Enumerate message on that socket with both interfaces.
TEST(VirtualScannerProgram, UsbOemTellsThePreloadAndSocketAndServesTheInterfaces) {
  TempFolder folder;
  const std::string socket = folder.file("hid.sock");
  RunningProgram program({"--link", "USB-OEM", "--socket", socket, "--hid", "a/scan,0x5E7A,0x7F90,0x4A00", "--hid",
                          "a/flash,0x5E7A,0x7F90,0xA000"});
  auto lines = program.instructions();
  EXPECT_EQ(lines["socket"], socket);
  const std::string environment = lines["zentup environment"];
  // The environment line must name the interposer library followed by a space, and set
  // wire::kSocketVariable to the socket path.
  EXPECT_NE(environment.find("libzentup_hid_interposer.so "), std::string::npos);
  EXPECT_NE(environment.find(std::string(wire::kSocketVariable) + "=" + socket), std::string::npos);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts the path to fit sun_path. A temporary path longer than that would make connect
  // fail.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const Bytes question = wire::encodeMessage(wire::MessageType::Enumerate, wire::encodeEnumerate(0x5E7A, 0));
  ASSERT_EQ(::send(fd, question.data(), question.size(), MSG_NOSIGNAL), static_cast<ssize_t>(question.size()));
  wire::MessageAssembler answer;
  std::optional<wire::Message> message;
  // An answer may arrive split over several recv calls. The assembler keeps the bytes, and next()
  // gives a message only once one is whole. Each wait is bounded at two seconds by poll.
  while (!message) {
    pollfd readable{fd, POLLIN, 0};
    ASSERT_GT(::poll(&readable, 1, 2000), 0);
    std::uint8_t buffer[1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0);
    answer.add(buffer, static_cast<std::size_t>(got));
    message = answer.next();
  }
  ::close(fd);
  const auto interfaces = wire::decodeInterfaces(message->body);
  ASSERT_TRUE(interfaces.has_value());
  ASSERT_EQ(interfaces->size(), 2u);
  // The interfaces come back in the order of the --hid arguments: usage 0x4A00 for the first and
  // path "a/flash" for the second.
  EXPECT_EQ((*interfaces)[0].usage, 0x4A00);
  EXPECT_EQ((*interfaces)[1].path, "a/flash");

  EXPECT_EQ(program.stop(SIGINT), 0);
  // After SIGINT the program exits with 0 and has removed its socket file.
  EXPECT_FALSE(zentup::test::fileExists(socket));
}

TEST(VirtualScannerProgram, PlaysAShippedScannerOnTheLinkAskedFor) {
  // A description shipped in the source tree is played on the link kind given with --link.
  const std::string shipped = std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/fixed-flatbed-90i.json";
  RunningProgram program({"--description", shipped, "--link", "SC-COM"});
  auto lines = program.instructions();
  ASSERT_EQ(lines["virtual scanner"], "SC-COM");
  // The "scanner" line sums up the identity read from the description.
  EXPECT_EQ(lines["scanner"], "model number FB9005302100, firmware 3306, serial number 19221F0077, attached devices 1");
  {
    test::PtyClient port(lines["device"]);
    const Bytes end = *bytesFromHex("04 0D");
    ASSERT_TRUE(port.write(*bytesFromHex("02 33 70 3C 0D")));
    // Each answer is collected until it ends with the end bytes, or for two seconds, and is then
    // searched for the expected text.
    const Bytes itself = port.readUntilEndsWith(end, 2000ms);
    EXPECT_NE(std::string(itself.begin(), itself.end()).find("\x01h1\x04"), std::string::npos);
    ASSERT_TRUE(port.write(*bytesFromHex("02 33 70 40 30 32 69 31 0D")));
    const Bytes attached = port.readUntilEndsWith(end, 2000ms);
    EXPECT_NE(std::string(attached.begin(), attached.end()).find("\x02MHQ7312345679\x03"), std::string::npos);
  }
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

// The shipped handheld description runs on RS-232 with restart delay 10. Each image record sent
// with "\r" must get 0x06 within two seconds, and "R" gets no byte within 100 ms.
TEST(VirtualScannerProgram, RecordsTheFirmwareItTookAndItsServicePortForUsbOem) {
  TempFolder folder;
  const std::string shipped = std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/handheld-7300q-lt.json";
  RunningProgram program({"--description", shipped, "--link", "RS-232", "--restart-delay", "10", "--recording",
                          folder.file("seen.json")});
  auto lines = program.instructions();
  {
    test::PtyClient port(lines["device"]);
    for (const std::string& record : test::imageLines("REV=4713", 2)) {
      ASSERT_TRUE(port.write(bytesOfText(record + "\r")));
      EXPECT_EQ(port.read(1, 2000ms), Bytes{0x06});
    }
    ASSERT_TRUE(port.write(bytesOfText("R")));
    EXPECT_TRUE(port.read(1, 100ms).empty());
  }
  EXPECT_EQ(program.stop(SIGTERM), 0);
  rapidjson::Document recording;
  recording.Parse(zentup::test::readFile(folder.file("seen.json")).c_str());
  ASSERT_TRUE(recording.IsObject());
  const auto& firmware = recording["firmware"];
  EXPECT_STREQ(firmware["form"].GetString(), "records");
  EXPECT_EQ(firmware["pieces"].GetInt(), 4);
  EXPECT_TRUE(firmware["installed"].GetBool());
  EXPECT_STREQ(firmware["firmwareRevision"].GetString(), "4713");
  // The payload is compared with the records joined by "\r\n", although each record was sent
  // ending with "\r" only.
  EXPECT_EQ(*bytesFromHex(firmware["payload"].GetString()), test::joinedLines(test::imageLines("REV=4713", 2), "\r\n"));

  // A second run on the same description with --service-port and no --link must print a
  // "serviceport device" under /dev/pts/.
  RunningProgram usbOem({"--description", shipped, "--service-port", "--socket", folder.file("hid.sock")});
  const std::string servicePort = usbOem.instructions()["serviceport device"];
  EXPECT_EQ(servicePort.rfind("/dev/pts/", 0), 0u) << servicePort;
  EXPECT_EQ(usbOem.stop(SIGTERM), 0);
}

// An unknown link kind prints no "key: value" line and ends with status 2.
TEST(VirtualScannerProgram, RefusesAnUnknownLinkKind) {
  RunningProgram program({"--link", "USB"});
  EXPECT_TRUE(program.instructions().empty());
  EXPECT_EQ(program.stop(0), 2);
}

}  // namespace
}  // namespace zentup::vscanner
