#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "paths.h"
#include "tests/support.h"

// The program as `cmake --install` leaves it, in a fresh prefix: where it
// finds its word files, and that it finds them nowhere else than before
// when the user names a folder or has word files at hand.

namespace {

bool anywordfile(const std::string &folder) {
  for (int len = 1; len <= 6; len++) {
    if (std::filesystem::exists(folder + "/" + std::to_string(len) + ".cmp")) {
      return true;
    }
  }
  return false;
}

class Installed : public ::testing::Test {
protected:
  void SetUp() override {
    const runresult r = runcommand(WORDLOOM_CMAKE, {"--install", WORDLOOM_BUILD_DIR, "--prefix", prefix()}, root.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(anywordfile(dictionary()));
  }
  std::string prefix() const { return root.path + "/prefix"; }
  std::string dictionary() const { return prefix() + "/share/wordloom/english"; }
  runresult installed(const std::vector<std::string> &args, const std::string &cwd) const {
    return runcommand(prefix() + "/bin/wordloom", args, cwd);
  }
  tempdir root;
  tempdir here; // an empty current folder
};

// The settings summary of `reference` with the line that names the folder
// found, just before the summary's closing empty line.
std::string withdictionaryline(const std::string &reference, const std::string &folder) {
  std::string err = reference;
  const size_t pos = err.find("\nReading candidate words");
  if (pos != std::string::npos) {
    err.insert(pos, " Dictionary: " + folder + "\n");
  }
  return err;
}

TEST_F(Installed, WithoutWordFilesHereTheInstalledDictionaryIsRead) {
  const std::vector<std::vector<std::string>> commands = {{"dormitory"}, {"-s1", "-l", "-pp80", "dormitory"}};
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> named = {"-r" + dictionary()};
    named.insert(named.end(), args.begin(), args.end());
    const runresult reference = runwordloom(named, here.path);
    ASSERT_EQ(reference.status, 0) << visible(reference.err);
    const runresult r = installed(args, here.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(visible(r.err), visible(withdictionaryline(reference.err, dictionary())));
  }
  EXPECT_NE(installed({"dormitory"}, here.path).out.find("\nDIRTY ROOM \n"), std::string::npos);
}

// Every file of the English dictionary is installed, the longer lengths
// with the six short ones.
TEST_F(Installed, TheWholeDictionaryIsInstalled) {
  const std::string source = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";
  std::vector<std::string> shipped;
  for (const auto &e : std::filesystem::directory_iterator(source)) {
    shipped.push_back(e.path().filename().string());
  }
  std::vector<std::string> there;
  for (const auto &e : std::filesystem::directory_iterator(dictionary())) {
    there.push_back(e.path().filename().string());
  }
  std::sort(shipped.begin(), shipped.end());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, shipped);
  EXPECT_GT(shipped.size(), 7u);
  for (const std::string &name : shipped) {
    EXPECT_TRUE(readtext(dictionary() + "/" + name) == readtext(source + "/" + name)) << name;
  }
}

// The folder is found from where the program really is: a moved tree, and
// a link to the program from elsewhere, still find the dictionary.
TEST_F(Installed, TheDictionaryIsFoundFromTheProgramsRealPlace) {
  const std::string moved = root.path + "/moved";
  std::filesystem::rename(prefix(), moved);
  const std::string link = root.path + "/wordloom";
  ASSERT_EQ(symlink((moved + "/bin/wordloom").c_str(), link.c_str()), 0);
  for (const std::string &program : {moved + "/bin/wordloom", link}) {
    SCOPED_TRACE(program);
    const runresult r = runcommand(program, {"dormitory"}, here.path);
    EXPECT_EQ(r.status, 0) << visible(r.err);
    EXPECT_NE(r.err.find("\n Dictionary: " + moved + "/share/wordloom/english\n\n"), std::string::npos)
        << visible(r.err);
    EXPECT_NE(r.out.find("\nDIRTY ROOM \n"), std::string::npos);
  }
}

struct ownfolder {
  const char *name;
  std::vector<std::string> words; // the current folder's word files
  bool onlysix;                   // of these, write only 6.cmp
  bool option;                    // name the fixture with -r instead, from an empty folder
  int status;
};

// Word files at hand, or -r, decide as they always did: the run is byte
// for byte that of the program in the build tree, which has no installed
// dictionary to fall back on.
TEST_F(Installed, WordFilesHereAndTheFolderOptionStillWin) {
  const std::vector<std::string> fixture = {"A", "I", "AT", "TA", "IT", "SIT", "LISTEN", "SILENT"};
  const ownfolder cases[] = {
      {"word files here", fixture, false, false, 0},
      {"one word file here is enough to keep this folder", fixture, true, false, 255},
      {"-r names the fixture", fixture, false, true, 0},
      {"-r names an empty folder", {}, false, true, 255},
  };
  for (const ownfolder &c : cases) {
    SCOPED_TRACE(c.name);
    tempdir cwd;
    tempdir fixturedir;
    const std::string &target = c.option ? fixturedir.path : cwd.path;
    if (c.onlysix) {
      writewords(target, 6, {"LISTEN", "SILENT"});
    } else if (!c.words.empty()) {
      writedictionary(target, c.words);
    }
    std::vector<std::string> args = {"-s1", "listen"};
    if (c.option) {
      args.insert(args.begin(), "-r" + fixturedir.path);
    }
    const runresult reference = runwordloom(args, cwd.path);
    const runresult r = installed(args, cwd.path);
    EXPECT_EQ(r.status, c.status) << visible(r.err);
    EXPECT_EQ(r.status, reference.status);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(visible(r.err), visible(reference.err));
    EXPECT_EQ(r.err.find("Dictionary:"), std::string::npos);
  }
}

TEST_F(Installed, WithNoDictionaryAnywhereTheMessageIsAsBefore) {
  if (anywordfile(dictionary_configured)) {
    GTEST_SKIP() << "a dictionary is installed at " << dictionary_configured << ", which the program would read";
  }
  std::filesystem::remove_all(dictionary());
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{"listen"}, {"-m3", "listen"}}) {
    SCOPED_TRACE(args[0]);
    const runresult reference = runwordloom(args, here.path);
    const runresult r = installed(args, here.path);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(visible(r.err), visible(reference.err));
    const std::string name = args.size() == 1 ? "1.cmp" : "3.cmp";
    EXPECT_TRUE(r.err.ends_with("\ncountwordfile(): fopen() failed for word file '" + name + "'.\n"))
        << visible(r.err);
  }
}

} // namespace
