// The bytes of a key press decoded into PC key codes: a pure function of
// the bytes, with the escape sequences of the common terminals in tables.
#include "platform/platform.h"

#include <cstdint>

static const uint8_t escape_byte = 27;

// What a NUL byte (Ctrl-@, Ctrl-Space) becomes.  The search treats a 0
// from getch() as the start of an extended key, so a bare 0 cannot be
// passed on; the PC keyboard sends Ctrl-@ as 0 and scan code 3 as well.
static const int16_t nul_scan = 3;

struct letterkey {
  uint8_t final;
  int16_t scan;
};

// The final byte of ESC [ ... and ESC O ... (xterm, VT220, tmux).  Whatever
// parameters stand before it are modifiers (ESC [1;5A is Ctrl-Up) and are
// ignored, so a modified key acts as the plain one.
static const letterkey letter_keys[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
};

// ESC [ [ letter: the function keys F1 to F5 of the Linux console.
static const letterkey console_keys[] = {
    {'A', 59}, {'B', 60}, {'C', 61}, {'D', 62}, {'E', 63},
};

struct numberkey {
  int16_t number;
  int16_t scan;
};

// ESC [ number ~: the VT220 editing and function keys, with the Home and
// End forms of rxvt and the Linux console (7, 8 and 1, 4).
static const numberkey tilde_keys[] = {
    {1, 71},   {2, 82},   {3, 83},   {4, 79},   {5, 73},   {6, 81},   {7, 71},
    {8, 79},   {11, 59},  {12, 60},  {13, 61},  {14, 62},  {15, 63},  {17, 64},
    {18, 65},  {19, 66},  {20, 67},  {21, 68},  {23, 133}, {24, 134},
};

static int16_t letterscan(uint8_t final) {
  for (const letterkey &k : letter_keys) {
    if (k.final == final) {
      return k.scan;
    }
  }
  return 0;
}

static int16_t consolescan(uint8_t final) {
  for (const letterkey &k : console_keys) {
    if (k.final == final) {
      return k.scan;
    }
  }
  return 0;
}

static int16_t tildescan(int32_t number) {
  for (const numberkey &k : tilde_keys) {
    if (k.number == number) {
      return k.scan;
    }
  }
  return 0;
}

static keydecoded extendedkey(int used, int16_t scan) {
  return keydecoded{static_cast<int16_t>(used), 0, scan};
}

static const keydecoded need_more = {0, 0, 0};

static bool isfinalbyte(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// ESC [ parameters intermediates final.  Bytes outside those ranges break
// the sequence off: what came before is one unknown key, and the stray byte
// is left to be read as a key of its own.
static keydecoded decodecsi(const uint8_t *bytes, int16_t count, bool nomore) {
  int i = 2;
  if (count > 2 && bytes[2] == '[') {
    if (count == 3) {
      return nomore ? extendedkey(3, 0) : need_more;
    }
    if (!isfinalbyte(bytes[3])) {
      return extendedkey(3, 0);
    }
    return extendedkey(4, consolescan(bytes[3]));
  }
  // Only the first parameter names the key; private markers (<=>?) and
  // intermediate bytes belong to reports and mouse events, not to keys.
  bool plain = true;
  bool infirst = true;
  int32_t number = 0;
  for (; i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F; i++) {
    const uint8_t c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (infirst && number < 10000) {
        number = number * 10 + (c - '0');
      }
    } else if (c == ';' || c == ':') {
      infirst = false;
    } else {
      plain = false;
    }
  }
  for (; i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F; i++) {
    plain = false;
  }
  if (i == count) {
    return nomore ? extendedkey(count, 0) : need_more;
  }
  const uint8_t final = bytes[i];
  if (!isfinalbyte(final)) {
    return extendedkey(i, 0);
  }
  if (!plain) {
    return extendedkey(i + 1, 0);
  }
  return extendedkey(i + 1, final == '~' ? tildescan(number) : letterscan(final));
}

// ESC O final, with the modifier digits that some terminals put between.
static keydecoded decodess3(const uint8_t *bytes, int16_t count, bool nomore) {
  int i = 2;
  while (i < count && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
    i++;
  }
  if (i == count) {
    return nomore ? extendedkey(count, 0) : need_more;
  }
  if (!isfinalbyte(bytes[i])) {
    return extendedkey(i, 0);
  }
  return extendedkey(i + 1, letterscan(bytes[i]));
}

keydecoded decodekey(const uint8_t *bytes, int16_t count, bool nomore) {
  const uint8_t first = bytes[0];
  if (first == 0) {
    return keydecoded{1, 0, nul_scan};
  }
  if (first != escape_byte) {
    return keydecoded{1, first, 0};
  }
  if (count == 1) {
    return nomore ? keydecoded{1, escape_byte, 0} : need_more;
  }
  if (bytes[1] == '[') {
    return decodecsi(bytes, count, nomore);
  }
  if (bytes[1] == 'O') {
    return decodess3(bytes, count, nomore);
  }
  // Escape, then an ordinary key: the Escape is a key of its own and the
  // byte after it stays for the next read.
  return keydecoded{1, escape_byte, 0};
}
