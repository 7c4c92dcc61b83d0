#!/bin/sh
# Builds the shipped English dictionary, data/english/1.cmp to 6.cmp, from
# Debian's American English word lists (packages wamerican and
# wamerican-small), so that anagrams are made of real words:
#
#   - lower-case entries only: an entry with a capital is a proper noun or
#     an abbreviation;
#   - letters only, 1 to 6 of them (accents folded: cafe from café);
#   - of the single letters only A, I and O;
#   - no word without one of A, E, I, O, U, Y (hmm, shh, nth);
#   - no Roman numerals (ii, xiv, lxvi), except the real words MI, MIX and
#     XI, which are numerals only by accident;
#   - words that are also in the small list, the everyday words, are
#     marked interesting.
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

# [[:upper:]] must know accented capitals (Ångström), which C.UTF-8 does.
LC_ALL=C.UTF-8
export LC_ALL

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

# The compiler itself folds case and accents, keeps 1 to 6 letters A to Z,
# sorts and removes duplicates; dumping its files back gives the plain
# upper-case words, one a line, by length and then alphabetically.
normalise() { # name, list
  grep -v '[[:upper:]]' "$2" > "$work/$1.lower"
  "$mkdict" -o "$work/$1" "$work/$1.lower" > /dev/null
  for n in 1 2 3 4 5 6; do
    "$mkdict" --dump "$work/$1/$n.cmp"
  done > "$work/$1.txt"
}
normalise big "$big"
normalise small "$small"

roman='M{0,4}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})'
grep -Ex "$roman" "$work/big.txt" | grep -Fvx -e I -e MI -e MIX -e XI > "$work/numerals.txt" || true
grep -Ev '^[B-HJ-NP-Z]$' "$work/big.txt" |
  grep '[AEIOUY]' |
  grep -Fvxf "$work/numerals.txt" > "$work/words.txt"

# A word marked in any list stays marked, so the everyday words go in a
# second list with their marks.
grep -Fxf "$work/small.txt" "$work/words.txt" | sed 's/^/*/' > "$work/marked.txt" || true

mkdir -p "$out"
"$mkdict" -o "$out" "$work/words.txt" "$work/marked.txt" 2> "$work/warnings.txt"
if [ -s "$work/warnings.txt" ]; then
  cat "$work/warnings.txt" >&2
  echo "make-english.sh: a word length is over the loader's limit; shorten its list" >&2
  exit 1
fi

# The files must give back exactly the words and marks that went in.
awk 'NR == FNR { marked[substr($0, 2)] = 1; next } { print (($0 in marked) ? "*" : "") $0 }' \
  "$work/marked.txt" "$work/words.txt" > "$work/expected.txt"
for n in 1 2 3 4 5 6; do
  "$mkdict" --dump "$out/$n.cmp"
done > "$work/back.txt"
if ! cmp -s "$work/expected.txt" "$work/back.txt"; then
  echo "make-english.sh: the word files do not give back the words that went in" >&2
  exit 1
fi

cp "$notice" "$out/copyright"
