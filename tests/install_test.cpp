#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
  std::string dictionary(const std::string &name = "english") const { return prefix() + "/share/wordloom/" + name; }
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
  const std::string configured = std::string(dictionaries_configured) + "/" + default_dictionary;
  if (anywordfile(configured)) {
    GTEST_SKIP() << "a dictionary is installed at " << configured << ", which the program would read";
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

// --dict NAME picks an installed dictionary: the run is that of -r naming
// its folder, with the summary's line that names it.  Without --dict the
// default is English, and -r wins over any name, even an unknown one.
TEST_F(Installed, DictPicksAnInstalledDictionaryByName) {
  struct dictcase {
    const char *name;
    std::vector<std::string> args;
    std::string folder; // the dictionary it must read
  };
  const dictcase cases[] = {
      {"the default", {"colour"}, "english"},
      {"--dict english", {"--dict", "english", "colour"}, "english"},
      {"--dict british", {"--dict", "british", "colour"}, "british"},
      {"--dict=british, among other options", {"-s1", "--dict=british", "-m2", "colour"}, "british"},
      {"the last --dict wins", {"--dict=nosuch", "--dict", "british", "colour"}, "british"},
  };
  for (const dictcase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> named;
    for (size_t k = 0; k < c.args.size(); k++) {
      if (c.args[k] == "--dict") {
        k++;
      } else if (!c.args[k].starts_with("--dict=")) {
        named.push_back(c.args[k]);
      }
    }
    named.insert(named.begin(), "-r" + dictionary(c.folder));
    const runresult reference = runwordloom(named, here.path);
    ASSERT_EQ(reference.status, 0) << visible(reference.err);
    const runresult r = installed(c.args, here.path);
    EXPECT_EQ(r.status, 0) << visible(r.err);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(visible(r.err), visible(withdictionaryline(reference.err, dictionary(c.folder))));
  }
  // The spellings differ: COLOUR is a word of the British dictionary alone.
  std::string british = "\n";
  british += installed({"--dict", "british", "colour"}, here.path).out;
  std::string american = "\n";
  american += installed({"colour"}, here.path).out;
  EXPECT_NE(british.find("\nCOLOUR \n"), std::string::npos) << british;
  EXPECT_EQ(american.find("\nCOLOUR \n"), std::string::npos) << american;
  // Named, a dictionary wins over word files here, which alone would win
  // over the default.
  writedictionary(here.path, {"A", "I", "AT", "TA"});
  const runresult named = installed({"--dict", "british", "colour"}, here.path);
  EXPECT_EQ(named.status, 0);
  EXPECT_NE(named.err.find(" Dictionary: " + dictionary("british") + "\n"), std::string::npos) << visible(named.err);
}

TEST_F(Installed, AnUnknownDictionaryNameListsTheInstalledOnes) {
  if (anywordfile(std::string(dictionaries_configured) + "/" + default_dictionary)) {
    GTEST_SKIP() << "dictionaries are installed at " << dictionaries_configured << ", which the list would name";
  }
  // A folder without word files is no dictionary; a name is never a path.
  std::filesystem::create_directory(prefix() + "/share/wordloom/empty");
  for (const std::string name : {"nosuch", "empty", "../wordloom/english", ".", "..", "English"}) {
    SCOPED_TRACE(name);
    const runresult r = installed({"--dict", name, "listen"}, here.path);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("\nNo dictionary named '" + name + "'; installed: british english\n")) << visible(r.err);
    EXPECT_EQ(r.err.find("Reading candidate words"), std::string::npos) << visible(r.err);
  }
  std::filesystem::remove_all(dictionary("english"));
  std::filesystem::remove_all(dictionary("british"));
  const runresult none = installed({"--dict=british", "listen"}, here.path);
  EXPECT_EQ(none.status, 255);
  EXPECT_TRUE(none.err.ends_with("\nNo dictionary named 'british': none is installed.\n")) << visible(none.err);
}

// -r wins over --dict, known or not: the run is byte for byte that of -r
// alone.  A missing name or an empty one is a fault of the command line.
TEST_F(Installed, TheFolderOptionWinsOverDictAndABareDictIsAFault) {
  const tempdir fixture;
  writedictionary(fixture.path, {"A", "I", "AT", "TA", "IT", "SIT", "LISTEN", "SILENT"});
  const runresult alone = installed({"-r" + fixture.path, "-s1", "listen"}, here.path);
  ASSERT_EQ(alone.status, 0);
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"--dict", "british", "-r" + fixture.path, "-s1", "listen"},
                                             {"-r" + fixture.path, "--dict=nosuch", "-s1", "listen"}}) {
    const runresult r = installed(args, here.path);
    EXPECT_EQ(r.status, alone.status);
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(visible(r.err), visible(alone.err));
  }
  const runresult usage = runwordloom({"listen", "-x"}, here.path);
  ASSERT_EQ(usage.status, 255);
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--dict", "listen"}, {"--dict=", "listen"}, {"--dict", "", "listen"}, {"listen", "--dict"}}) {
    const runresult r = installed(args, here.path);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(visible(r.err), visible(usage.err));
  }
}

// The bash completion as installed, driven as bash drives it: COMP_WORDS
// and COMP_CWORD set, the function called, COMPREPLY printed a line each.
class Completion : public Installed {
protected:
  std::string complete(const std::string &program, const std::vector<std::string> &words,
                       const std::string &cwd) const {
    std::string script = "source '" + prefix() + "/share/bash-completion/completions/" + program + "' || exit 9\n";
    script += "COMP_WORDS=('" + prefix() + "/bin/" + program + "'";
    for (const std::string &w : words) {
      script += " '" + w + "'";
    }
    script += ")\nCOMP_CWORD=";
    script += std::to_string(words.size());
    script += program == "wordloom" ? "\n_wordloom\n" : "\n_wordloom_mkdict\n";
    script += "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const runresult r = runcommand("/bin/bash", {"--norc", "-c", script}, cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(Completion, CompletesOptionsDictionaryNamesAndFolders) {
  if (!std::filesystem::exists("/bin/bash")) {
    GTEST_SKIP() << "needs bash";
  }
  std::filesystem::create_directories(here.path + "/mydict/inner");
  std::filesystem::create_directories(here.path + "/myother");
  std::ofstream(here.path + "/mylist.txt") << "word\n";
  std::ofstream(here.path + "/mydict/5.cmp") << "";
  struct completioncase {
    const char *program;
    std::vector<std::string> words; // the last is the one being completed
    std::string expected;           // COMPREPLY, sorted, a line each
  };
  const completioncase cases[] = {
      {"wordloom", {"--dict", ""}, "british\nenglish\n"},
      {"wordloom", {"--dict", "b"}, "british\n"},
      {"wordloom", {"--dict", "=", ""}, "british\nenglish\n"},
      {"wordloom", {"--dict", "=", "e"}, "english\n"},
      {"wordloom", {"--dict=e"}, "--dict=english\n"},
      {"wordloom", {"--d"}, "--dict\n"},
      {"wordloom", {"--p"}, "--phrase\n--progress\n"},
      {"wordloom", {"--s"}, "--shard=\n"},
      {"wordloom", {"-q"}, "-q\n"},
      {"wordloom", {"--qu"}, "--quiet\n"},
      {"wordloom", {"--h"}, "--help\n"},
      {"wordloom", {"-rmy"}, "-rmydict/\n-rmyother/\n"},
      {"wordloom", {"-rmydict/"}, "-rmydict/inner/\n"},
      {"wordloom", {"--words", "myl"}, "mylist.txt\n"},
      {"wordloom-mkdict", {"--l"}, "--length\n--longest\n"},
      {"wordloom-mkdict", {"--al"}, "--allow-empty\n"},
      {"wordloom-mkdict", {"-o", "my"}, "mydict\nmyother\n"},
      {"wordloom-mkdict", {"--dump", "mydict/"}, "mydict/5.cmp\nmydict/inner\n"},
      {"wordloom-mkdict", {"--length", "2"}, "2\n20\n21\n22\n23\n24\n25\n26\n"},
      {"wordloom-mkdict", {"-o", "out", "myl"}, "mylist.txt\n"},
  };
  for (const completioncase &c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.words.back());
    std::string got = complete(c.program, c.words, here.path);
    std::vector<std::string> lines;
    for (size_t start = 0; start < got.size();) {
      const size_t end = got.find('\n', start);
      lines.push_back(got.substr(start, end - start));
      start = end == std::string::npos ? got.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string &l : lines) {
      sorted += l + "\n";
    }
    EXPECT_EQ(sorted, c.expected);
  }
}

// Both installed dictionaries there: the one beside the program wins over
// the one where the build was configured to install it, which is read
// when the first is missing.  The program here is a build whose configured
// folder is one of the build tree, so that the test can fill it.
TEST_F(Installed, TheDictionaryBesideTheProgramComesBeforeTheConfiguredOne) {
  const std::string configured = WORDLOOM_CONFIGURED_DICTIONARY;
  std::filesystem::remove_all(configured);
  std::filesystem::create_directories(configured);
  writedictionary(configured, {"A", "I", "MI", "DO", "TORY", "DORM"});
  const std::string program = prefix() + "/bin/wordloom-configured";
  std::filesystem::copy_file(WORDLOOM_CONFIGURED_BINARY, program);
  const struct {
    const char *name;
    bool beside; // the installed English dictionary is left beside the program
    std::string folder;
  } cases[] = {
      {"both there", true, dictionary()},
      {"only the configured one", false, configured},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each run is byte for byte the one with -r of the folder it must read.
    const runresult reference = runwordloom({"-r" + c.folder, "dormitory"}, here.path);
    ASSERT_EQ(reference.status, 0) << visible(reference.err);
    if (!c.beside) {
      std::filesystem::remove_all(dictionary());
    }
    const runresult r = runcommand(program, {"dormitory"}, here.path);
    EXPECT_EQ(r.status, 0) << visible(r.err);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(visible(r.err), visible(withdictionaryline(reference.err, c.folder)));
  }
  std::filesystem::remove_all(std::filesystem::path(configured).parent_path().parent_path());
}

} // namespace
