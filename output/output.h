#pragma once

// Output: each anagram as an entry of an output line, with its marks, in
// columns and echoed to stderr on demand; and the candidate listing.

#include <cstddef>
#include <cstdint>
#include <cstring>

extern uint32_t OUT_SO_FAR; // anagram entries written so far

// Writes the anagram on WORDARRAY as one output entry, if it passes the
// word-count and interesting filters.
void printlist();

// What printlist() makes of the n words on WORDARRAY: whether they pass
// the filters, and the marks that follow their words.
struct entrymarks {
  bool passes;   // within the word counts, with enough interesting words
  int16_t stars; // "*" marks, one per interesting word under -fi
  bool pluses;   // "+" marks, one per word, under -fw / -fx
};
entrymarks markentry(int16_t n);

// Writes one anagram entry whose words and marks are the `n` bytes of
// `text`: counts it, lays it out in its column and echoes it, as
// printlist() does for the words on the stack.
void writeentry(const char *text, size_t n);

// Lists every candidate word, longest first, in columns.
void showcandidatewords();

// Resets OUT_SO_FAR and both line states to program start (tests).
void resetoutput();

// Resets the candidate listing's line state alone; part of resetoutput().
void resetcandidatelisting();

// ---- The standard-output buffer --------------------------------------------

// Anagram entries are built straight into OUTBUF and reach standard output
// through stdio in large blocks, so that writing one entry costs a copy of
// a few bytes.  Outside a batch every entry is written at once, as stdio
// alone would have it.
extern char *OUTBUF;      // entries not yet handed to stdout
extern size_t OUTUSED;    // bytes in OUTBUF
extern size_t OUTLIMIT;   // OUTBUF is written out once it holds this many bytes
extern size_t OUTROOM;    // bytes OUTBUF can hold; OUTLIMIT plus room for one entry

// Starts a batch in which entries of up to `longest` bytes can be written
// into OUTBUF without a check of its room.  A terminal on standard output
// still gets every entry at once.
void startbatch(size_t longest);

// True when OUTBUF has room, between any two entries, for an entry of the
// `longest` bytes the batch was started with: OUTROOM >= OUTLIMIT +
// longest, and every entry ends with OUTUSED below OUTLIMIT.  False when
// the batch's block could not be had; appendline() must not be used then.
bool roomforlines();

// Writes OUTBUF to stdout and ends a batch; checkoutput() then reports a
// failed write.
void endbatch();

// Writes OUTBUF to stdout and reports a failed write through checkoutput().
void flushoutput();

// When entries come slowly, none waits longer than about this in a
// worker's chunk, and again in OUTBUF and in stdio's buffer behind it,
// before it is written: whoever reads the pipe or the file sees each soon
// after it is found.  Output that comes fast fills its blocks long before,
// so its writes stay as large as ever.
inline constexpr int64_t longest_wait_ms = 100;

// Writes every entry written so far through to the system, OUTBUF and
// stdio's buffer alike, as before a pause (P); a failed write is reported
// through checkoutput().
void writewaiting();

// Called wherever the search looks at the keys: every so often it reads
// the coarse clock, and writes out what has waited longer than about a
// tenth of a second, so that no entry found waits long for a large block.
void flushifwaiting();

// Appends `n` bytes to OUTBUF, writing it out first whenever it is full.
void outputbytes(const char *s, size_t n);

// Writes `n` bytes that end on an entry boundary, as outputbytes() and
// entrydone() would, but a large block goes straight to stdout.
void outputblock(const char *s, size_t n);

// Writes OUTBUF out if it has reached OUTLIMIT; called after each entry.
inline void entrydone() {
  if (OUTUSED >= OUTLIMIT) {
    flushoutput();
  }
}

// The quick way to write one whole entry that is `n` bytes of text and a
// newline, while roomforlines() holds and n + 1 is at most the batch's
// longest: one copy, no check of the room, and the block written out once
// it reaches OUTLIMIT, which keeps the room for the next entry.
inline void appendline(const char *text, size_t n) {
  char *const o = OUTBUF + OUTUSED;
  std::memcpy(o, text, n);
  o[n] = '\n';
  OUTUSED += n + 1;
  entrydone();
}
