#pragma once

// Threads: the search on several threads (-j).  The worker threads search
// ahead, each on a search thread of its own, handed hooks that put its
// entries into chunks and let it give work away; the writer, on the
// thread that called, writes their chunks in search order with each
// leading word's status line and answers the keys.  Without -j, or when
// no worker can be started, the search runs on the calling thread alone.
// Drives search/ through its interface (search/search.h).

#include <cstdint>

// The whole search, called once by the driver with the start point of
// computebegin(), with no word placed but the words given with -u; reads
// its first length from STARTLEN.  Every anagram has been handed to
// stdout when it returns.
void anagrams(int32_t index, int16_t endlen);
