#!/bin/sh
# Builds the shipped dictionaries from SCOWL's word lists in Debian's package
# scowl (/usr/share/dict/scowl): data/english, American spelling, and
# data/british, British spelling, each 1.cmp to 6.cmp and a file for each
# longer length the lists have.
#
# SCOWL keeps each kind of entry in lists of its own, by spelling and size:
# SPELLING-KIND.SIZE, where the size (10, 20, 35, 40, 50, 55, ...) grows as
# the words get rarer and "english" holds what every spelling shares.  Only
# the words lists are read, never the abbreviations, proper names,
# upper-case or contractions lists: an abbreviation (yd, etc) looks like a
# word in lower case, and only the list it comes from tells it apart.  The
# words lists of "english" and the spelling, up to size 50, make the
# dictionary; the words of up to size 35, the everyday ones, are marked
# interesting.  The rules that remain live in wordloom-mkdict's options:
#
#   --no-capitals      lower-case entries only (a words list has a few
#                      capitalised ones);
#   (always)           letters only, 1 to 26 of them (accents folded: cafe
#                      from café; "abbey's" is not letters);
#   --single-letters   of the single letters only A, I and O;
#   --need-vowel       no word without one of A, E, I, O, U, Y (hmm, shh, nth);
#   --no-numerals      no Roman numerals (ii, xiv, lxvi), except I and the
#                      real words MI, MIX and XI, which are numerals only by
#                      accident.
#
# SCOWL's own lists are in ISO-8859-1, Debian's copies in UTF-8: a list that
# is not valid UTF-8 is read as ISO-8859-1.  The output is a pure function
# of the lists and the compiler, so running this again reproduces the
# committed files byte for byte.
#
# Usage: data/make-english.sh [-o DIR] [-s SPELLING] [PATH/TO/wordloom-mkdict]
# SPELLING is american (the default, into data/english), british (into
# data/british), or another spelling of the package: british_z, canadian,
# australian (into data/SPELLING).  Without a compiler path it builds
# wordloom-mkdict in a temporary folder.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=
spelling=american
while [ $# -gt 0 ]; do
  case $1 in
  -o)
    [ $# -ge 2 ] || { echo "make-english.sh: -o needs a folder" >&2; exit 2; }
    out=$2
    shift 2
    ;;
  -s)
    [ $# -ge 2 ] || { echo "make-english.sh: -s needs a spelling" >&2; exit 2; }
    spelling=$2
    shift 2
    ;;
  *)
    break
    ;;
  esac
done
mkdict=${1:-}
case $spelling in
american) name=english ;;
*) name=$spelling ;;
esac
out=${out:-$here/$name}

lists=/usr/share/dict/scowl
notice=/usr/share/doc/scowl/copyright
sizes="10 20 35 40 50"
everyday="10 20 35"

if [ ! -r "$lists/english-words.50" ] || [ ! -r "$notice" ]; then
  echo "make-english.sh: installing SCOWL's word lists (scowl)" >&2
  if ! apt-get install -y scowl >&2; then
    apt-get update >&2
    apt-get install -y scowl >&2
  fi
fi
if [ ! -r "$lists/$spelling-words.50" ]; then
  echo "make-english.sh: no spelling '$spelling' in $lists" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A trapped signal would otherwise let the script run on; exiting runs the
# clean-up above.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Appends list $1 to file $2 in UTF-8.
utf8() {
  if iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; then
    cat "$1" >>"$2"
  else
    iconv -f ISO-8859-1 -t UTF-8 "$1" >>"$2"
  fi
}

: >"$work/words.txt"
: >"$work/everyday.txt"
for size in $sizes; do
  for part in english "$spelling"; do
    # Not every spelling has a list of every size.
    [ -e "$lists/$part-words.$size" ] || continue
    utf8 "$lists/$part-words.$size" "$work/words.txt"
    case " $everyday " in
    *" $size "*) utf8 "$lists/$part-words.$size" "$work/everyday.txt" ;;
    esac
  done
done

if [ -z "$mkdict" ]; then
  echo "make-english.sh: building wordloom-mkdict" >&2
  cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DWORDLOOM_TESTS=OFF >/dev/null
  cmake --build "$work/build" --target wordloom-mkdict -j >/dev/null
  mkdict=$work/build/tools/wordloom-mkdict
fi

mkdir -p "$out"
status=0
"$mkdict" -o "$out" --no-capitals --single-letters AIO --need-vowel --no-numerals=I,MI,MIX,XI \
  --mark "$work/everyday.txt" "$work/words.txt" > /dev/null 2> "$work/messages.txt" || status=$?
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
