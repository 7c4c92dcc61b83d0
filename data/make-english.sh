#!/bin/sh
# Builds the shipped English dictionary, data/english/1.cmp to 6.cmp and a
# file for each longer length the list has (7.cmp to 22.cmp), from Debian's
# American English word lists (packages wamerican and wamerican-small), so
# that anagrams are made of real words.  The rules live in wordloom-mkdict's
# options:
#
#   --no-capitals      lower-case entries only: an entry with a capital is a
#                      proper noun, an abbreviation or a brand name;
#   (always)           letters only, 1 to 26 of them (accents folded: cafe
#                      from café);
#   --single-letters   of the single letters only A, I and O;
#   --need-vowel       no word without one of A, E, I, O, U, Y (hmm, shh, nth);
#   --no-numerals      no Roman numerals (ii, xiv, lxvi), except I and the
#                      real words MI, MIX and XI, which are numerals only by
#                      accident;
#   --mark             words that are also in the small list, the everyday
#                      words, are marked interesting.
#
# The output is a pure function of the two lists and the compiler, so
# running this again reproduces the committed files byte for byte.
#
# Usage: data/make-english.sh [-o DIR] [PATH/TO/wordloom-mkdict]
# Without a compiler path it builds wordloom-mkdict in a temporary folder.
# DIR defaults to data/english beside this script.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=$here/english
if [ "${1:-}" = "-o" ]; then
  [ $# -ge 2 ] || { echo "make-english.sh: -o needs a folder" >&2; exit 2; }
  out=$2
  shift 2
fi
mkdict=${1:-}

big=/usr/share/dict/american-english
small=/usr/share/dict/american-english-small
notice=/usr/share/doc/wamerican/copyright

if [ ! -r "$big" ] || [ ! -r "$small" ] || [ ! -r "$notice" ]; then
  echo "make-english.sh: installing the word lists (wamerican, wamerican-small)" >&2
  if ! apt-get install -y wamerican wamerican-small >&2; then
    apt-get update >&2
    apt-get install -y wamerican wamerican-small >&2
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A trapped signal would otherwise let the script run on; exiting runs the
# clean-up above.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "$mkdict" ]; then
  echo "make-english.sh: building wordloom-mkdict" >&2
  cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DWORDLOOM_TESTS=OFF >/dev/null
  cmake --build "$work/build" --target wordloom-mkdict -j >/dev/null
  mkdict=$work/build/tools/wordloom-mkdict
fi

mkdir -p "$out"
status=0
"$mkdict" -o "$out" --no-capitals --single-letters AIO --need-vowel --no-numerals=I,MI,MIX,XI \
  --mark "$small" "$big" > /dev/null 2> "$work/messages.txt" || status=$?
cat "$work/messages.txt" >&2
if [ "$status" -ne 0 ]; then
  echo "make-english.sh: wordloom-mkdict failed (exit status $status)" >&2
  exit 1
fi
if grep -q 'warning:' "$work/messages.txt"; then
  echo "make-english.sh: a word length is over the loader's limit; shorten its list" >&2
  exit 1
fi

cp "$notice" "$out/copyright"
