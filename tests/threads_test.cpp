// -j on the built program, on phrases with millions of anagrams: worker
// threads search ahead and split leading words among themselves, and the
// writer still writes every byte of both streams as one thread does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

const std::string english_dir = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";

TEST(Threads, LargeRunsWriteWhatOneThreadWrites) {
  const std::vector<std::vector<std::string>> cases = {
      {"internationalization"},                 // 2.3 million anagrams, past the buffered output's bound
      {"-s3", "theeyesoftheworld"},             // status lines with the number written
      {"-e", "-pp80", "-fw4", "mississippi"},   // columns, marks and the echo
      {"-d", "-x4", "-i1", "-fi", "conversationalists"},
  };
  for (const std::vector<std::string> &c : cases) {
    std::vector<std::string> args = c;
    args.insert(args.begin(), "-r" + english_dir);
    const runresult one = runwordloom(args, english_dir);
    ASSERT_EQ(0, one.status) << visible(one.err.substr(0, 300));
    ASSERT_GT(one.out.size(), 1000u);
    for (const char *threads : {"-j2", "-j3", "-j8"}) {
      std::vector<std::string> more = args;
      more.insert(more.begin(), threads);
      std::string name;
      for (const std::string &a : more) {
        name += " " + a;
      }
      SCOPED_TRACE(name);
      const runresult r = runwordloom(more, english_dir);
      EXPECT_EQ(0, r.status);
      EXPECT_TRUE(r.out == one.out) << "standard output differs: " << r.out.size() << " and " << one.out.size()
                                    << " bytes";
      EXPECT_TRUE(r.err == one.err) << "standard error differs: " << visible(r.err.substr(0, 2000));
    }
  }
}

} // namespace
