#!/usr/bin/env bash
# Times WORDLOOM against the two anagram programs Debian ships, `an` and
# `wordplay`, on the same word list, and prints a Markdown table of median
# wall times, ratios and WORDLOOM's peak memory.  Run by hand:
#
#   bench/run.sh                 # every phrase, RUNS timed runs of each tool
#   RUNS=3 bench/run.sh listen   # some phrases only
#
# Settings from the environment:
#   BUILD=dir        Release build folder (default build-bench)
#   RUNS=n           least timed runs of WORDLOOM per phrase (default 5; hyperfine
#                    runs a quick one for three seconds); the median counts
#   PEERRUNS=n       timed runs of each peer per phrase (default 3: `an` takes
#                    minutes on the pruning-bound phrases)
#   SKIP_REFERENCE=1 do not check WORDLOOM's output against the straightforward search
#   THREADSONLY=1    only the tables of -j (below), not the peers
#
# The tables of -j: for the output-bound phrases, wall time with -j1, -j2,
# -j4 and -j8 to /dev/null and through a pipe into `wc -l`, beside the
# floor measured in the same run: `cat` of the very same bytes to
# /dev/null and into the same pipe; for five search-bound runs (long
# phrases, few anagrams written), the speed-up over -j1; and the peak
# memory at -j16 of every phrase.  Before timing, each -j output is
# checked against -j1's, byte for byte.
#
# What is compared: all three count every multiset of dictionary words
# whose letters are exactly those of the phrase, one anagram per line.
#   wordloom -rDIR PHRASE       words may repeat, the phrase itself counts
#   an -d LIST PHRASE           the same by default
#   wordplay PHRASE -s -a -v -i -m6 -f LIST
#       -s  no header and no line numbers, so one line is one anagram
#       -a  a word may occur more than once in an anagram
#       -v  words without vowels count, and a remainder without vowels
#           is not given up on
#       -i  the phrase itself counts when it is a word
#       -m6 words of up to 6 letters, the longest the dictionary has
#       -f  the word list (must come last)
# Before timing, the script checks that the three print the same number of
# lines for each phrase and stops if they do not.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
PEERRUNS=${PEERRUNS:-3}
PHRASES=("$@")
if [ "${#PHRASES[@]}" -eq 0 ]; then
  PHRASES=(internationalization theeyesoftheworld williamshakespeare mississippiriverboat
           conversationalists thequickbrownfoxjumps sphinxofblackquartz listen)
fi

need=()
[ -x /usr/games/an ] || need+=(an)
[ -x /usr/games/wordplay ] || need+=(wordplay)
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
if [ "${#need[@]}" -gt 0 ]; then
  echo "== installing: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
AN=/usr/games/an
WORDPLAY=/usr/games/wordplay

echo "== building $BUILD (Release)" >&2
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWORDLOOM_TESTS=OFF -DWORDLOOM_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
WORDLOOM=$PWD/$BUILD/wordloom
REFERENCE=$PWD/$BUILD/bench/wordloom-ref
DICT=$PWD/data/english

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall time in milliseconds of one command, from hyperfine's JSON.
median() {
  python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$1"
}

ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }

# Median milliseconds of a command run without a shell, output to /dev/null.
direct() {
  hyperfine -N --style basic --warmup 1 --min-runs "$RUNS" --export-json "$work/t.json" "$1" >&2
  median "$work/t.json"
}

# The same for a pipeline, through bash (hyperfine takes off the shell's own start).
piped() {
  hyperfine --shell=bash --style basic --warmup 1 --min-runs "$RUNS" --export-json "$work/t.json" "$1" >&2
  median "$work/t.json"
}

threadtables() {
  echo "== -j tables; load: $(uptime)" >&2
  local outputbound=(internationalization theeyesoftheworld williamshakespeare mississippiriverboat conversationalists)
  local searchbound=("-x5 -i5 blackquartzsphinxjudgesmy" "-x5 -i5 quickbrownfoxesjumpedoverit"
                     "-x5 -i5 mississippiriverboatsails" "-x5 -i5 mississippiriverboatgamblers"
                     "-x5 -i5 sphinxofblackquartzjudgemyvow")
  for run in "${outputbound[@]}" "${searchbound[@]}"; do
    "$WORDLOOM" "-r$DICT" $run 2>/dev/null | sha256sum >"$work/one"
    for j in 2 3 8; do
      if ! "$WORDLOOM" "-r$DICT" "-j$j" $run 2>/dev/null | sha256sum | cmp -s - "$work/one"; then
        echo "-j$j writes other bytes than -j1 for $run; stopping" >&2
        exit 1
      fi
    done
    echo "== $run: -j2, -j3 and -j8 write the bytes of -j1" >&2
  done
  echo
  echo "Output-bound phrases, median wall ms: to /dev/null, then through a pipe into \`wc -l\`; the floor is \`cat\` of the same bytes."
  echo
  echo "| phrase | MB | cat | -j1 | -j2 | -j4 | -j8 | cat \\| wc | -j1 \\| wc | -j2 \\| wc | -j4 \\| wc | -j8 \\| wc | -j4 \\| wc / floor |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for p in "${outputbound[@]}"; do
    "$WORDLOOM" "-r$DICT" "$p" >"$work/bytes" 2>/dev/null
    local mb
    mb=$(python3 -c "import os; print('%.0f' % (os.path.getsize('$work/bytes') / 1e6))")
    local row="| $p | $mb | $(direct "cat $work/bytes")"
    for j in 1 2 4 8; do
      row="$row | $(direct "$WORDLOOM -r$DICT -j$j $p")"
    done
    local floor
    floor=$(piped "cat $work/bytes | wc -l")
    row="$row | $floor"
    local four=""
    for j in 1 2 4 8; do
      local t
      t=$(piped "$WORDLOOM -r$DICT -j$j $p 2>/dev/null | wc -l")
      row="$row | $t"
      [ "$j" = 4 ] && four=$t
    done
    echo "$row | $(ratio "$four" "$floor") |"
  done
  echo
  echo "Search-bound runs, median wall ms to /dev/null, and the speed-up over -j1."
  echo
  echo "| run | anagrams | -j1 | -j2 | -j4 | -j8 | x2 | x4 | x8 |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for run in "${searchbound[@]}"; do
    local n
    n=$("$WORDLOOM" "-r$DICT" $run 2>/dev/null | wc -l)
    local times=()
    for j in 1 2 4 8; do
      times+=("$(direct "$WORDLOOM -r$DICT -j$j $run")")
    done
    echo "| $run | $n | ${times[0]} | ${times[1]} | ${times[2]} | ${times[3]} | $(ratio "${times[0]}" "${times[1]}") | $(ratio "${times[0]}" "${times[2]}") | $(ratio "${times[0]}" "${times[3]}") |"
  done
  echo
  echo "Peak memory at -j16, KB: to /dev/null, and through a pipe into \`wc -l\`."
  echo
  echo "| run | -j1 | -j16 | -j16 \\| wc |"
  echo "|---|---:|---:|---:|"
  for run in "${outputbound[@]}" thequickbrownfoxjumps sphinxofblackquartz listen "${searchbound[@]}"; do
    /usr/bin/time -o "$work/rss1" -f %M "$WORDLOOM" "-r$DICT" $run >/dev/null 2>&1
    /usr/bin/time -o "$work/rss16" -f %M "$WORDLOOM" "-r$DICT" -j16 $run >/dev/null 2>&1
    /usr/bin/time -o "$work/rsspipe" -f %M bash -c "$WORDLOOM -r$DICT -j16 $run 2>/dev/null | wc -l >/dev/null"
    echo "| $run | $(cat "$work/rss1") | $(cat "$work/rss16") | $(cat "$work/rsspipe") |"
  done
}

if [ "${THREADSONLY:-0}" = 1 ]; then
  threadtables
  exit 0
fi

# The shipped dictionary as a plain list, without the interesting marks.
LIST=$work/english.txt
for n in 1 2 3 4 5 6; do
  "$BUILD/tools/wordloom-mkdict" --dump "$DICT/$n.cmp" | sed 's/^\*//'
done >"$LIST"
echo "== word list: $(wc -l <"$LIST") words" >&2

wordloomcmd() { echo "$WORDLOOM -r$DICT $1"; }
ancmd() { echo "$AN -d $LIST $1"; }
wordplaycmd() { echo "$WORDPLAY $1 -s -a -v -i -m6 -f $LIST"; }

declare -A COUNT
for p in "${PHRASES[@]}"; do
  w=$($(wordloomcmd "$p") 2>/dev/null | wc -l)
  a=$($(ancmd "$p") 2>/dev/null | wc -l)
  d=$($(wordplaycmd "$p") 2>/dev/null | wc -l)
  echo "== $p: wordloom $w, an $a, wordplay $d anagrams" >&2
  if [ "$w" != "$a" ] || [ "$w" != "$d" ]; then
    echo "the three programs do not count the same anagrams for $p; stopping" >&2
    exit 1
  fi
  COUNT[$p]=$w
done

if [ "${SKIP_REFERENCE:-0}" != 1 ]; then
  for p in "${PHRASES[@]}"; do
    for tool in "$WORDLOOM" "$REFERENCE"; do
      "$tool" "-r$DICT" "$p" >"$work/out" 2>"$work/err" || true
      echo "$(sha256sum <"$work/out" | cut -c1-64) $(sha256sum <"$work/err" | cut -c1-64)"
    done >"$work/hashes"
    if [ "$(sort -u "$work/hashes" | wc -l)" != 1 ]; then
      echo "WORDLOOM and the straightforward search differ on $p:" >&2
      cat "$work/hashes" >&2
      exit 1
    fi
    echo "== $p: byte-identical to the straightforward search ($(cut -c1-12 "$work/hashes" | head -1))" >&2
  done
fi

timeone() { # how many runs, warm-up runs, json file, command
  hyperfine -N --style basic "$1" --warmup "$2" --export-json "$3" "$4" >&2
}

hyperfine -N -i --style basic --warmup 3 --runs 50 --export-json "$work/usage.json" "$WORDLOOM" >&2
USAGE=$(median "$work/usage.json")

echo
echo "| phrase | anagrams | wordloom ms | an ms | wordplay ms | an / wordloom | wordplay / wordloom | wordloom peak KB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for p in "${PHRASES[@]}"; do
  timeone "--min-runs=$RUNS" 3 "$work/w.json" "$(wordloomcmd "$p")"
  timeone "--runs=$PEERRUNS" 0 "$work/a.json" "$(ancmd "$p")"
  timeone "--runs=$PEERRUNS" 0 "$work/d.json" "$(wordplaycmd "$p")"
  tw=$(median "$work/w.json")
  ta=$(median "$work/a.json")
  td=$(median "$work/d.json")
  /usr/bin/time -o "$work/rss" -f %M $(wordloomcmd "$p") >/dev/null 2>&1
  echo "| $p | ${COUNT[$p]} | $tw | $ta | $td | $(python3 -c "print('%.1f' % ($ta / $tw))") | $(python3 -c "print('%.1f' % ($td / $tw))") | $(cat "$work/rss") |"
  [ "$p" = listen ] && LISTEN=$tw
done
echo
echo "wordloom printing only its usage text: $USAGE ms (median of 50 runs)."
if [ -n "${LISTEN:-}" ]; then
  echo "listen takes $(python3 -c "print('%.2f' % ($LISTEN / $USAGE))") times as long."
fi
threadtables
