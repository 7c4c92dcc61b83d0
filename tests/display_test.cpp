#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// Standard error on the write end of a pipe for the length of a test,
// its bytes read without waiting from the other end.
class errorpipe {
public:
  errorpipe() {
    std::fflush(stderr);
    if (pipe(ends) != 0) {
      throw std::runtime_error("pipe failed");
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    saved = dup(2);
    dup2(ends[1], 2);
  }
  ~errorpipe() {
    releasedisplay();
    dup2(saved, 2);
    close(saved);
    close(ends[0]);
    close(ends[1]);
  }
  // What has reached the pipe since the last call.
  std::string arrived() {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;) {
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }

private:
  int ends[2];
  int saved;
};

TEST(Display, HeldUntilShownOrReleasedThenWrittenAtOnce) {
  errorpipe pipe;
  holddisplay();
  std::fputs("WORDLOOM\n", stderr);
  std::fputs("Reading candidate words: ", stderr);
  EXPECT_EQ("", pipe.arrived());
  showdisplay();
  EXPECT_EQ("WORDLOOM\nReading candidate words: ", pipe.arrived());
  std::fputs("\b\b\b\b 12%", stderr);
  EXPECT_EQ("", pipe.arrived());
  // Long work shows what it holds once a byte has waited some milliseconds.
  usleep(30000);
  tickdisplay();
  EXPECT_EQ("\b\b\b\b 12%", pipe.arrived());
  std::fputs("Starting...\n", stderr);
  releasedisplay();
  EXPECT_EQ("Starting...\n", pipe.arrived());
  // From here on each write goes out at once, as the search needs.
  std::fputs("Quitting...\n", stderr);
  EXPECT_EQ("Quitting...\n", pipe.arrived());
}

TEST(Display, AStreamPutInPlaceOfStandardErrorIsLeftAsItIs) {
  // A stream in memory in the place of stderr (as the options fuzzer has
  // it) must keep its own buffer: giving it the display's broke its
  // writes.
  std::FILE *const real = stderr;
  char *text = nullptr;
  size_t size = 0;
  stderr = open_memstream(&text, &size);
  ASSERT_NE(nullptr, stderr);
  holddisplay();
  std::fputs("WORDLOOM\n", stderr);
  showdisplay();
  releasedisplay();
  std::fclose(stderr);
  stderr = real;
  EXPECT_EQ("WORDLOOM\n", std::string(text, size));
  std::free(text);
}

TEST(DisplayDeathTest, WhatIsHeldGoesOutBeforeTheProcessEndsUnexpectedly) {
  // An exception that nobody catches ends the process without writing any
  // buffer; the held bytes still come first, then the handler's message.
  EXPECT_DEATH(
      {
        holddisplay();
        std::fputs("held bytes\n", stderr);
        std::terminate();
      },
      "^held bytes\nterminate called");
}

} // namespace
