// What another user of the machine may try against root's runs, tried as such a user would:
// steering the lock folder, planting or holding a lock file, and a link in the data folder
// named like a report. The lock attacks run on a fresh /run/lock, a tmpfs mounted with mode
// 0777 and no sticky bit in a private mount namespace, where the kernel's protections of
// links and files in sticky folders do not apply: so they reproduce on any machine, and the
// machine's own /run/lock is never touched.

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/device_lock.h"
#include "scanner_fixture.h"
#include "support/contains.h"

namespace zentup {
namespace {

using test::contains;
using test::readFile;
using test::RunResult;
using test::Sandbox;
using test::ScannerUnderTest;
using test::shippedScanner;

constexpr const char* kAsOutsider = "setpriv --reuid=nobody --regid=nogroup --clear-groups --";
constexpr const char* kAsMember = "setpriv --reuid=nobody --regid=nogroup --groups=plugdev --";

std::string portOf(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-c") return arguments[i + 1];
  }
  return {};
}

struct Attack {
  const char* name;
  std::string before;  // shell commands, as root, before root's run ($LOCK: the lock file's path)
  std::string after;   // shell commands after it, whose output is checked
  std::string expectedAfter;
  std::string expectedError;  // on root's standard error
};

class LocalAttacks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the attacks need root and another user";
  }

  // Root's query of the scanner after `attack.before`, in a private mount namespace with a
  // fresh /run/lock; the lock folder is the default one.
  RunResult attackedQuery(const Attack& attack, std::string& afterOutput) {
    ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
    const std::vector<std::string> arguments = scanner.arguments();
    const std::string lockFile = "/run/lock/zentup/" +
                                 platform::deviceLockName(platform::deviceLockKey(portOf(arguments), false)) + ".lock";
    const std::string facts = box_.root() + "/facts.txt";
    const std::string script =
        "mount -t tmpfs -o mode=0777 zentup-attack /run/lock\n"
        "LOCK='" + lockFile + "'\n"
        "outsider='" + kAsOutsider + "'\n" + attack.before +
        "\nenv -u ZENTUP_LOCK_FOLDER \"$@\"\nstatus=$?\n"
        "{\n" + attack.after + "\n} >'" + facts + "' 2>&1\n"
        "kill $(jobs -p) 2>/dev/null\nexit $status\n";
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--",
                                        "/bin/sh", "-c", script, "sh", box_.binFolder() + "/zentup"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const RunResult run = box_.runCommand(command);
    afterOutput = test::fileExists(facts) ? readFile(facts) : std::string();
    return run;
  }

  Sandbox box_;
};

TEST_F(LocalAttacks, NoOutsiderTakesHoldsBlocksOrRedirectsALock) {
  const std::vector<Attack> attacks = {
      {"the folder made a link to a folder of the outsider's",
       "$outsider sh -c 'mkdir /run/lock/theirs && chmod 777 /run/lock/theirs && ln -s theirs /run/lock/zentup'",
       "ls -A /run/lock/theirs; echo end", "end\n", "cannot be used"},
      {"the folder made by the outsider",
       "$outsider mkdir -m 0777 /run/lock/zentup",
       "ls -A /run/lock/zentup; echo end", "end\n", "belongs to the user"},
      {"a lock file planted in a folder everyone may write",
       "mkdir /run/lock/zentup && chmod 1777 /run/lock/zentup\n"
       "$outsider sh -c 'umask 077 && : >\"$0\"' \"$LOCK\"",
       "stat -c %U \"$LOCK\"; $outsider rm -f \"$LOCK\" 2>/dev/null; test -e \"$LOCK\" && echo kept",
       "root\nkept\n", ""},
      {"a lock file the outsider holds",
       "mkdir /run/lock/zentup && chmod 1777 /run/lock/zentup\n"
       "$outsider sh -c 'umask 077 && : >\"$0\" && exec flock -o \"$0\" sleep 60' \"$LOCK\" >/dev/null 2>&1 &\n"
       "until test -e \"$LOCK\" && ! flock -n \"$LOCK\" true; do sleep 0.05; done",
       "stat -c %U \"$LOCK\"", "root\n", ""},
  };
  for (const Attack& attack : attacks) {
    std::string after;
    const RunResult run = attackedQuery(attack, after);
    EXPECT_EQ(run.status, 0) << attack.name << "\n" << run.err;
    EXPECT_FALSE(contains(run.err, "in use by")) << attack.name << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, attack.expectedError)) << attack.name << "\n" << run.err;
    EXPECT_EQ(after, attack.expectedAfter) << attack.name;
  }
}

// A member of the scanners' group may write the data folder; a link of theirs named like the
// report must not have root's next run write the file it points to.
TEST_F(LocalAttacks, AMembersLinkInTheDataFolderIsNotFollowed) {
  if (::getgrnam("plugdev") == nullptr) GTEST_SKIP() << "no group plugdev";
  namespace fs = std::filesystem;
  for (const std::string& folder : {box_.root(), box_.binFolder()}) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  ASSERT_EQ(::chown(box_.logsFolder().c_str(), 0, ::getgrnam("plugdev")->gr_gid), 0);
  fs::permissions(box_.logsFolder(), static_cast<fs::perms>(02775));
  const std::string victim = box_.root() + "/roots-file";
  test::writeFile(victim, "root's own\n");
  ScannerUnderTest scanner(box_, "RS232Scanner", shippedScanner("handheld-7300q-lt"));
  for (const char* name : {"RS232Scanner.PRF", "history.jsonl"}) {
    const RunResult planted = box_.runCommand(
        {"/bin/sh", "-c", std::string(kAsMember) + " ln -s \"$0\" \"$1\"", victim, box_.logFile(name)});
    ASSERT_EQ(planted.status, 0) << planted.err;
  }
  const RunResult run = box_.run(scanner.arguments());
  EXPECT_EQ(readFile(victim), "root's own\n") << run.err;
  EXPECT_TRUE(contains(run.err, "Cannot open the log file")) << run.err;
}

}  // namespace
}  // namespace zentup
