#pragma once

// Output: each anagram as an entry of an output line, with its marks, in
// columns and echoed to stderr on demand; and the candidate listing.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "output/entry.h"

extern uint64_t OUT_SO_FAR; // anagram entries written so far: past 2^32 in a long run

// Writes the anagram `e` (entry.h) as one output entry if markentry()
// passes it: counted, with its marks, laid out in its column and echoed;
// in the plain layout the quick way, through appendentry().
void writeanagram(const entrywords &e);

// writeanagram() of the n words `words` with the interesting flags
// `flags`, always the way of the layout: through writeentry().
void printlist(const char *const *words, const int16_t *flags, int16_t n);

// printlist() of the words on the word stack, WORDARRAY.
void printlist();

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
// the batch's block could not be had; appendentry() must not be used then.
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

// True when every entry takes the quick way, appendentry(): no marks
// (entrymarked() is false), no columns, no echo, and the output buffer
// has room for any entry without a check.
bool plainentries();

// The quick way to write the whole entry of `e` with the marks `m` and a
// newline, while roomforlines() holds and the entry is at most the batch's
// longest: counted, one copy, no check of the room, and the block written
// out once it reaches OUTLIMIT, which keeps the room for the next entry.
// MARKED as for markentry() (entry.h).
template <bool MARKED> inline void appendentry(const entrywords &e, const entrymarks &m) {
  OUT_SO_FAR++;
  // Without marks the size is known before the copy, and the fast path
  // keeps it in a register across it.
  const size_t size = MARKED ? entrybytes(e, m) : e.ends[e.n];
  char *const o = OUTBUF + OUTUSED;
  putentry<MARKED>(o, e, m);
  o[size] = '\n';
  OUTUSED += size + 1;
  entrydone();
}

// Bytes that appendjoined() may read past each piece it copies and write
// past the entry: it copies in blocks of this size, since these entries
// are short and a copy of a length known only at run time costs more than
// the entry.  The batch must be started for entries this much longer.
inline constexpr size_t joined_slack = 16;

// The quick way, as appendentry(), for an entry without marks whose text
// comes in two pieces: the text of its first words (`head`, n bytes), and
// that of the rest with the newline (`tail`, m bytes); joined_slack bytes
// past the end of each may be read.
inline void appendjoined(const char *head, size_t n, const char *tail, size_t m) {
  OUT_SO_FAR++;
  char *const o = OUTBUF + OUTUSED;
  for (size_t k = 0; k < n; k += joined_slack) {
    std::memcpy(o + k, head + k, joined_slack);
  }
  for (size_t k = 0; k < m; k += joined_slack) {
    std::memcpy(o + n + k, tail + k, joined_slack);
  }
  OUTUSED += n + m;
  entrydone();
}
