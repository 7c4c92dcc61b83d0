// Micro-benchmarks of the search's hot paths, each on its own, so that a
// change to one of them can be judged by itself: the fit test, the whole
// subtree below one outermost word, the whole search of a phrase with few
// anagrams, and writing one anagram entry.  Each
// comes with the straightforward way it replaced where there is one.
//
// Anagrams go to standard output, which is put on /dev/null; the results
// are written to standard error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "search/search.h"
#include "settings/settings.h"
#include "tests/reference/refsearch.h"
#include "threads/threads.h"

namespace {

// Standard error on /dev/null while it lives: the loading writes its
// progress there.
struct quietstderr {
  int saved;
  quietstderr() : saved(dup(2)) {
    std::fflush(stderr);
    const int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 2);
    close(nul);
  }
  ~quietstderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  quietstderr(const quietstderr &) = delete;
  quietstderr &operator=(const quietstderr &) = delete;
};

std::string phraseheld;
const std::string english_dir = WORDLOOM_SOURCE_DIR "/data/english";

struct startpoint {
  int32_t index;
  int16_t endlen;
};

// The program's steps up to the search for `phrase` on the shipped English
// dictionary; returns the start point.
startpoint load(const char *phrase) {
  const quietstderr quiet;
  resetsettings();
  resetdictionary();
  resetplanner();
  resetsearch();
  resetoutput();
  resetreference();
  static std::string folder;
  folder = "-r" + english_dir;
  phraseheld = phrase;
  static char program[] = "wordloom";
  char *argv[] = {program, folder.data(), phraseheld.data(), nullptr};
  preparerun(3, argv);
  computerangetable();
  startpoint s{0, 0};
  computebegin(nullptr, &STARTLEN, &s.index, &s.endlen);
  return s;
}

int32_t candidatetotal() {
  int32_t sum = 0;
  for (int len = 1; len <= longest_word; len++) {
    sum += COUNTS[len];
  }
  return sum;
}

// The packed fit test over every candidate, after the first outermost word.
void fitpacked(benchmark::State &state) {
  load("williamshakespeare");
  preparedeep();
  for (auto _ : state) {
    benchmark::DoNotOptimize(countfitting(0));
  }
  finishdeep();
  state.SetItemsProcessed(state.iterations() * candidatetotal());
}
BENCHMARK(fitpacked);

// The same with the byte histogram: the letters taken out and put back.
void fitbytes(benchmark::State &state) {
  load("williamshakespeare");
  const char *const first = WORDS[STARTLEN];
  testremoveword(first, 0);
  for (auto _ : state) {
    int32_t count = 0;
    for (int16_t len = longest_word; len >= 1; len--) {
      for (int32_t j = 0; j < COUNTS[len]; j++) {
        count += testword(WORDS[len] + static_cast<size_t>(j) * static_cast<size_t>(len + 1), 0);
      }
    }
    benchmark::DoNotOptimize(count);
  }
  putbackword(first);
  state.SetItemsProcessed(state.iterations() * candidatetotal());
}
BENCHMARK(fitbytes);

// Everything below the first outermost word of an output-bound phrase,
// from fresh tables each time.
void subtree(benchmark::State &state) {
  load("williamshakespeare");
  const int32_t id = candidateposition(static_cast<int16_t>(STARTLEN), 0);
  const int16_t rest = static_cast<int16_t>(STRINGLEN - STARTLEN);
  const uint32_t before = OUT_SO_FAR;
  for (auto _ : state) {
    state.PauseTiming();
    searchthread &t = preparedeep();
    placeword(t, id);
    state.ResumeTiming();
    descendfrom(t, id, rest);
    state.PauseTiming();
    finishdeep();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(OUT_SO_FAR - before);
}
BENCHMARK(subtree)->Unit(benchmark::kMillisecond);

const char *const pruning_phrases[] = {"thequickbrownfoxjumps", "sphinxofblackquartz"};

// The whole search of a pruning-bound phrase, tables set up included: few
// anagrams, and nearly all the work is proving branches dead.
void wholesearch(benchmark::State &state) {
  const char *const phrase = pruning_phrases[state.range(0)];
  state.SetLabel(phrase);
  const startpoint start = load(phrase);
  const int startlen = STARTLEN;
  for (auto _ : state) {
    STARTLEN = startlen;
    anagrams(start.index, start.endlen);
  }
}
BENCHMARK(wholesearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Three words on the stack, as one entry would have them.  The search's
// own thread stacks them on WORDARRAY, and printlist() reads them there.
searchthread &stackthree() {
  load("williamshakespeare");
  searchthread &t = preparedeep();
  for (int32_t id = 0; id < 3; id++) {
    placeword(t, id);
  }
  WORDARRAYINDEX = 3;
  return t;
}

// One entry built straight into the output buffer.
void entrybuffer(benchmark::State &state) {
  searchthread &t = stackthree();
  for (auto _ : state) {
    emitanagram(t);
  }
  finishdeep();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(entrybuffer);

// One entry through printlist(), the way for marks, columns and echo.
void entryprintlist(benchmark::State &state) {
  stackthree();
  for (auto _ : state) {
    printlist();
  }
  finishdeep();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(entryprintlist);

// One entry written word by word through stdio, as it first was.
void entrystdio(benchmark::State &state) {
  stackthree();
  finishdeep();
  for (auto _ : state) {
    refprintlist();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(entrystdio);

} // namespace

int main(int argc, char **argv) {
  std::fflush(stdout);
  const int nul = open("/dev/null", O_WRONLY);
  dup2(nul, 1);
  close(nul);
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
