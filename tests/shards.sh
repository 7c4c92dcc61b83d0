#!/usr/bin/env bash
# The README's GNU parallel recipe for --shard, as written there: the
# pieces of a run, run by parallel and kept in order with -k, joined are
# byte for byte the whole run, for 1, 3 and 64 pieces (of which some are
# empty for the short phrase, and some begin inside a leading word).
#
#   tests/shards.sh WORDLOOM DICTIONARY
#
# Exits 77 (skipped) when GNU parallel is not installed; CI installs it.
set -euo pipefail
wordloom=$1
dict=$2
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (Debian: apt-get install parallel); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
check() { # what, then the options and the phrase
  local what=$1
  shift
  "$wordloom" "-r$dict" "$@" >"$work/whole.txt" 2>/dev/null
  for n in 1 3 64; do
    # --will-cite: parallel's notice would go to the terminal, not the files.
    if ! parallel --will-cite -k "$wordloom" "-r$dict" --shard={}/$n "$@" ::: $(seq $n) >"$work/all.txt" 2>"$work/err.txt"; then
      echo "FAILED: $what, $n pieces: a piece did not end with status 0"
      tail -5 "$work/err.txt"
      failed=1
    elif ! cmp -s "$work/whole.txt" "$work/all.txt"; then
      echo "FAILED: $what, $n pieces: the joined pieces differ from the whole run ($(wc -c <"$work/all.txt") and $(wc -c <"$work/whole.txt") bytes)"
      failed=1
    elif [ "$(grep -c '^Done\.$' "$work/err.txt")" != "$n" ]; then
      echo "FAILED: $what, $n pieces: not every piece ended with Done."
      failed=1
    else
      echo "ok: $what, $n pieces, $(wc -l <"$work/all.txt") anagrams"
    fi
  done
}

check "listen" listen
check "dormitory" dormitory
check "-d -x3 parliament" -d -x3 parliament
check "-bsilent enlistment" -bsilent enlistment
check "-x4 internationalization" -x4 internationalization
check "theeyesoftheworld" theeyesoftheworld
# Under word limits, where pieces are cut inside leading words too, and
# with -j, whose workers take the whole leading words between the cuts.
check "-a20 -x4 tobeornottobethatisthequestion" -a20 -x4 tobeornottobethatisthequestion
check "-j3 -w3 -x4 theeyesoftheworld" -j3 -w3 -x4 theeyesoftheworld
exit $failed
