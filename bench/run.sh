#!/usr/bin/env bash
# Times WORDLOOM against the two anagram programs Debian ships, `an` and
# `wordplay`, on the same word list, and prints Markdown tables of median
# wall times, ratios and WORDLOOM's peak memory.  Run by hand:
#
#   bench/run.sh                 # every phrase, every table
#   RUNS=3 bench/run.sh listen   # some phrases only
#   TABLES=long bench/run.sh     # the table of the longer words only
#   TABLES=startup LIMITS=0 bench/run.sh   # start-up and long words, no peer needed
#
# Settings from the environment:
#   BUILD=dir        Release build folder (default build-bench)
#   RUNS=n           least timed runs of WORDLOOM per phrase (default 5; hyperfine
#                    runs a quick one for three seconds); the median counts
#   PEERRUNS=n       timed runs of each peer per phrase (default 3: `an` takes
#                    minutes on the pruning-bound phrases)
#   TABLES=list      which tables, "short long startup" by default:
#                      short  the six files of words of up to 6 letters, the
#                             default of wordloom, against that list
#                      long   every word file of the dictionary (-a with its
#                             longest length), against the whole list
#                      startup  wordloom alone: short phrases with every word
#                             file (-a with the longest length), where reading
#                             the long files is most of the run, and listen,
#                             each beside the run that only prints the usage
#                             text
#   SKIP_REFERENCE=1 do not check WORDLOOM's output against the straightforward search
#   THREADSONLY=1    only the tables of -j (below), not the peers, which it
#                    then neither needs nor installs
#   SHARDSONLY=1     only the table of how even the pieces of --shard are
#                    (BEFORE=program: another build's figures beside them)
#   PANGRAMSONLY=1   only the table of pangram-like phrases (below)
#   BEFORE=binary    an older wordloom to time beside this one in the tables
#                    of -j1 against the floor and of pangram-like phrases
#   PANGRAMRUNS=n    timed runs of each binary per pangram-like row (default 3)
#   JOBS=n           parallel jobs of the build (default: one per core)
#   OPENSECONDS="a b" the fixed times of the two open-ended runs below
#                    (default "20 120")
#   LONGRUNS=n       timed runs of each search-bound run of seconds per -j
#                    (default 3, no warm-up)
#
# The tables of -j: for the output-bound phrases, wall time with -j1, -j2,
# -j4 and -j8 to /dev/null and through a pipe into `wc -l`, beside the
# floor measured in the same run: `cat` of the very same bytes to
# /dev/null and into the same pipe, with -j1 and -j4 through the pipe
# against that floor, and BEFORE's -j1 beside it when it is given; for five search-bound runs (long
# phrases, few anagrams written), the speed-up over -j1, and the same for
# five that take seconds with one thread, long enough for the workers to
# pay for their start (pangram-like phrases under -x6, -i6 or -a20 -x5,
# where nearly all the time goes into proving that sets of letters cannot
# be completed within the words left); and the peak
# memory at -j1, -j2, -j4 and -j16 of every phrase.  Before timing, each
# -j output is checked against -j1's, byte for byte.  Then two open-ended
# runs, whose leading words hold very unequal work, stopped by SIGINT
# after a fixed time (OPENSECONDS): the anagrams each writes through a
# pipe into `wc -l` at -j1, -j4 and -j8.
#   LIMITS=0|1       the table of word limits below (default 1 with every phrase,
#                    0 when phrases are named)
#   LOOSER=1         rows one word looser than the limits asked: skipped when wordplay
#                    does not finish them within PEERLIMIT seconds (default 60)
#
# What is compared: all three count every multiset of dictionary words
# whose letters are exactly those of the phrase, one anagram per line.
#   wordloom -rDIR [-aN] PHRASE words may repeat, the phrase itself counts
#   an -d LIST PHRASE           the same by default
#   wordplay PHRASE -s -a -v -i [-m6] -f LIST
#       -s  no header and no line numbers, so one line is one anagram
#       -a  a word may occur more than once in an anagram
#       -v  words without vowels count, and a remainder without vowels
#           is not given up on
#       -i  the phrase itself counts when it is a word
#       -m6 (short table) words of up to 6 letters, the longest of its list
#       -f  the word list (must come last)
# Before timing, the script checks that the three print the same number of
# lines for each phrase and stops if they do not.
#
# The last table is about word limits, against wordplay alone (its -d is
# WORDLOOM's -x; `an` has no word limit):
#   wordloom -rDIR -xK PHRASE   against   wordplay PHRASE -s -a -v -i -m6 -dK -f LIST
# wordplay has no lower bound on the words (-w) and no interesting words
# (-i), so for those rows its output goes through a filter that keeps the
# lines with enough words, or with enough words marked interesting in the
# dictionary; the filter is timed with it.  Counts are checked the same way.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
PEERRUNS=${PEERRUNS:-3}
TABLES=${TABLES:-short long startup}
# The tables that run the peers: all but the start-up table.
PEERTABLES=$(echo "$TABLES" | tr ' ' '\n' | grep -vx startup | tr '\n' ' ' || true)
PHRASES=("$@")
LIMITS=${LIMITS:-$([ "${#PHRASES[@]}" -eq 0 ] && echo 1 || echo 0)}
LOOSER=${LOOSER:-1}
PEERLIMIT=${PEERLIMIT:-60}
if [ "${#PHRASES[@]}" -eq 0 ]; then
  PHRASES=(internationalization theeyesoftheworld williamshakespeare mississippiriverboat
           conversationalists thequickbrownfoxjumps sphinxofblackquartz listen)
fi

THREADSONLY=${THREADSONLY:-0}
need=()
# The peers only for the tables that time them.
if { [ -n "${PEERTABLES// /}" ] || [ "$LIMITS" = 1 ]; } &&
   [ "${THREADSONLY:-0}" != 1 ] && [ "${SHARDSONLY:-0}" != 1 ] && [ "${PANGRAMSONLY:-0}" != 1 ]; then
  [ -x /usr/games/an ] || need+=(an)
  [ -x /usr/games/wordplay ] || need+=(wordplay)
fi
[ "$THREADSONLY" = 1 ] || dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v python3 >/dev/null || need+=(python3)
if [ "${#need[@]}" -gt 0 ]; then
  echo "== installing: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
AN=/usr/games/an
WORDPLAY=/usr/games/wordplay

echo "== building $BUILD (Release)" >&2
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWORDLOOM_TESTS=OFF \
  -DWORDLOOM_BENCH=$([ "$THREADSONLY" = 1 ] && echo OFF || echo ON) >/dev/null
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" >/dev/null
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

# The same for runs of up to a minute or more: PANGRAMRUNS runs (default 3),
# or as many as the second argument says, no warm-up.
once() {
  hyperfine -N --style basic --runs "${2:-${PANGRAMRUNS:-3}}" --export-json "$work/t.json" "$1" >&2
  median "$work/t.json"
}

# The same for a pipeline, through bash (hyperfine takes off the shell's own start).
piped() {
  hyperfine --shell=bash --style basic --warmup 1 --min-runs "$RUNS" --export-json "$work/t.json" "$1" >&2
  median "$work/t.json"
}

# Runs of seconds: LONGRUNS runs (default 3), no warm-up.
longtime() { once "$1" "${LONGRUNS:-3}"; }

# A table of the runs given: the anagrams each writes, its median wall ms
# at -j1, -j2, -j4 and -j8 as the function named first times it (direct or
# longtime), and the speed-ups over -j1.
speedups() { # timer, then the runs
  local timer=$1 run j
  shift
  echo "| run | anagrams | -j1 | -j2 | -j4 | -j8 | x2 | x4 | x8 |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for run in "$@"; do
    local n
    n=$("$WORDLOOM" "-r$DICT" $run 2>/dev/null | wc -l)
    local times=()
    for j in 1 2 4 8; do
      times+=("$("$timer" "$WORDLOOM -r$DICT -j$j $run")")
    done
    echo "| $run | $n | ${times[0]} | ${times[1]} | ${times[2]} | ${times[3]} | $(ratio "${times[0]}" "${times[1]}") | $(ratio "${times[0]}" "${times[2]}") | $(ratio "${times[0]}" "${times[3]}") |"
  done
}

threadtables() {
  echo "== -j tables; load: $(uptime)" >&2
  local outputbound=(internationalization theeyesoftheworld williamshakespeare mississippiriverboat conversationalists
                     nationalgeographic thehungrycaterpillar)
  local searchbound=("-x5 -i5 blackquartzsphinxjudgesmy" "-x5 -i5 quickbrownfoxesjumpedoverit"
                     "-x5 -i5 mississippiriverboatsails" "-x5 -i5 mississippiriverboatgamblers"
                     "-x5 -i5 sphinxofblackquartzjudgemyvow")
  local longsearch=("-x6 thequickbrownfoxjumpsoverthelazydog" "-x6 sphinxofblackquartzjudgemyvow"
                    "-x6 -i5 waltzbadnymphforquickjigsvexed" "-a20 -x5 sphinxofblackquartzjudgemyvows"
                    "-a20 -x5 howvexinglyquickdaftzebrasjump")
  for run in "${outputbound[@]}" "${searchbound[@]}" "${longsearch[@]}"; do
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
  local before="" rule=""
  if [ -n "${BEFORE:-}" ]; then
    before=" before -j1 \\| wc | before / floor |"
    rule="---:|---:|"
  fi
  echo "| phrase | MB | cat | -j1 | -j2 | -j4 | -j8 | cat \\| wc | -j1 \\| wc | -j2 \\| wc | -j4 \\| wc | -j8 \\| wc | -j1 \\| wc / floor | -j4 \\| wc / floor |$before"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|$rule"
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
    local one="" four=""
    for j in 1 2 4 8; do
      local t
      t=$(piped "$WORDLOOM -r$DICT -j$j $p 2>/dev/null | wc -l")
      row="$row | $t"
      [ "$j" = 1 ] && one=$t
      [ "$j" = 4 ] && four=$t
    done
    row="$row | $(ratio "$one" "$floor") | $(ratio "$four" "$floor") |"
    if [ -n "${BEFORE:-}" ]; then
      local old
      old=$(piped "$BEFORE -r$DICT $p 2>/dev/null | wc -l")
      row="$row $old | $(ratio "$old" "$floor") |"
    fi
    echo "$row"
  done
  echo
  echo "Search-bound runs, median wall ms to /dev/null, and the speed-up over -j1."
  echo
  speedups direct "${searchbound[@]}"
  echo
  echo "Search-bound runs of seconds, median wall ms to /dev/null of ${LONGRUNS:-3} runs, and the speed-up over -j1."
  echo
  speedups longtime "${longsearch[@]}"
  echo
  echo "Peak memory, KB: to /dev/null at -j1, -j2, -j4 and -j16, and at -j16 through a pipe into \`wc -l\`."
  echo
  echo "| run | -j1 | -j2 | -j4 | -j16 | -j16 \\| wc |"
  echo "|---|---:|---:|---:|---:|---:|"
  for run in "${outputbound[@]}" thequickbrownfoxjumps sphinxofblackquartz listen "${searchbound[@]}" \
             "-a20 -x6 tobeornottobethatisthequestion"; do
    local row="| $run"
    for j in 1 2 4 16; do
      /usr/bin/time -o "$work/rss" -f %M "$WORDLOOM" "-r$DICT" "-j$j" $run >/dev/null 2>&1
      row="$row | $(cat "$work/rss")"
    done
    /usr/bin/time -o "$work/rsspipe" -f %M bash -c "$WORDLOOM -r$DICT -j16 $run 2>/dev/null | wc -l >/dev/null"
    echo "$row | $(cat "$work/rsspipe") |"
  done
  echo
  local seconds=(${OPENSECONDS:-20 120})
  local open=("-a20 -x5 thequickbrownfoxjumpsoverthelazydog" "howvexinglyquickdaftzebrasjump")
  echo "Open-ended runs: anagrams written through a pipe into \`wc -l\` in a fixed time, stopped by SIGINT."
  echo
  echo "| run | seconds | -j1 | -j4 | -j8 | -j4 / -j1 | -j8 / -j1 |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for k in 0 1; do
    local counts=()
    for j in 1 4 8; do
      # timeout's own status (124) is the expected end of the run.
      counts+=("$({ timeout -s INT "${seconds[$k]}" "$WORDLOOM" "-r$DICT" "-j$j" ${open[$k]} 2>/dev/null || true; } | wc -l)")
    done
    echo "| ${open[$k]} | ${seconds[$k]} | ${counts[0]} | ${counts[1]} | ${counts[2]} | $(ratio "${counts[1]}" "${counts[0]}") | $(ratio "${counts[2]}" "${counts[0]}") |"
  done
}

# How even the 64 pieces of --shard are: each piece run alone, one after
# another, its CPU time (user + system, from the operating system's account
# of the finished child); the table gives the pieces' total, the largest,
# and the largest over the mean, for runs without word limits and with.
# BEFORE=program adds the same figures for another build (say, an older
# one) beside them.  Before timing, the pieces joined are checked to be the
# whole run, byte for byte.
shardrow() { # program, then the run's options and phrase
  python3 - "$@" <<'PY'
import os, sys
prog, args, n = sys.argv[1], sys.argv[2:], 64
cpu = []
for k in range(1, n + 1):
    fd = os.open("/dev/null", os.O_WRONLY)
    pid = os.posix_spawn(prog, [prog, "--shard=%d/%d" % (k, n)] + args, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, fd, 1), (os.POSIX_SPAWN_DUP2, fd, 2)])
    os.close(fd)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("piece %d of %s ended with %d" % (k, " ".join(args), os.waitstatus_to_exitcode(status)))
    cpu.append(usage.ru_utime + usage.ru_stime)
print("%.2f / %.3f / %.2f" % (sum(cpu), max(cpu), max(cpu) / (sum(cpu) / n)), end="")
PY
}

shardtables() {
  echo "== --shard tables; load: $(uptime)" >&2
  local runs=("internationalization" "theeyesoftheworld" "williamshakespeare" "mississippiriverboat"
              "conversationalists" "thequickbrownfoxjumps" "sphinxofblackquartz"
              "-x5 tobeornottobethatisthequestion" "-w5 -x5 williamshakespeare" "-i5 -x5 tobeornottobethatisthequestion"
              "-a20 -x5 beautyisintheeyeofthebeholder" "-a20 -x6 tobeornottobethatisthequestion")
  for run in "${runs[@]}"; do
    "$WORDLOOM" "-r$DICT" $run 2>/dev/null | sha256sum >"$work/one"
    for k in $(seq 64); do "$WORDLOOM" "-r$DICT" "--shard=$k/64" $run 2>/dev/null; done | sha256sum | cmp -s - "$work/one" || {
      echo "the 64 pieces of $run joined are not the whole run; stopping" >&2
      exit 1
    }
  done
  echo
  echo "64 pieces of --shard, each run alone: CPU seconds of all pieces / of the largest / largest over the mean."
  echo
  if [ -n "${BEFORE:-}" ]; then
    echo "| run | whole CPU s | this build | $BEFORE |"
    echo "|---|---:|---|---|"
  else
    echo "| run | whole CPU s | this build |"
    echo "|---|---:|---|"
  fi
  for run in "${runs[@]}"; do
    /usr/bin/time -o "$work/cpu" -f '%U %S' "$WORDLOOM" "-r$DICT" $run >/dev/null 2>&1
    local row
    row="| $run | $(python3 -c "import sys; u, s = open(sys.argv[1]).read().split(); print('%.2f' % (float(u) + float(s)))" "$work/cpu") | $(shardrow "$WORDLOOM" "-r$DICT" $run)"
    if [ -n "${BEFORE:-}" ]; then
      row="$row | $(shardrow "$BEFORE" "-r$DICT" $run)"
    fi
    echo "$row |"
  done
}

# Phrases with many distinct letters and few repeated, where the proof
# that a set of letters can be completed costs most: prefixes of one
# pangram without limits, and three pangrams within six words.  Each
# binary's output is checked against the other's before timing.
PANGRAM=howvexinglyquickdaftzebrasjump
pangramtable() {
  echo "== pangram-like phrases; load: $(uptime)" >&2
  local rows=("${PANGRAM:0:20}" "${PANGRAM:0:22}" "${PANGRAM:0:24}" "${PANGRAM:0:25}"
              "-x6 packmyboxwithfivedozenliquorjugs" "-x6 $PANGRAM" "-x6 thequickbrownfoxjumpsoverthelazydog")
  echo
  echo "Pangram-like phrases at one thread, median wall ms to /dev/null."
  echo
  if [ -n "${BEFORE:-}" ]; then
    echo "| run | anagrams | before | after | before / after |"
    echo "|---|---:|---:|---:|---:|"
  else
    echo "| run | anagrams | wordloom |"
    echo "|---|---:|---:|"
  fi
  for run in "${rows[@]}"; do
    local n
    n=$("$WORDLOOM" "-r$DICT" $run 2>/dev/null | tee "$work/after" | wc -l)
    local t
    t=$(once "$WORDLOOM -r$DICT $run")
    if [ -n "${BEFORE:-}" ]; then
      if ! "$BEFORE" "-r$DICT" $run 2>/dev/null | cmp -s - "$work/after"; then
        echo "$BEFORE writes other bytes than $WORDLOOM for $run; stopping" >&2
        exit 1
      fi
      local old
      old=$(once "$BEFORE -r$DICT $run")
      echo "| $run | $n | $old | $t | $(ratio "$old" "$t") |"
    else
      echo "| $run | $n | $t |"
    fi
  done
}

if [ "$THREADSONLY" = 1 ]; then
  threadtables
  exit 0
fi
if [ "${SHARDSONLY:-0}" = 1 ]; then
  shardtables
  exit 0
fi
if [ "${PANGRAMSONLY:-0}" = 1 ]; then
  pangramtable
  exit 0
fi

# The shipped dictionary as plain lists, without the interesting marks:
# the six short files, and every file; and its longest word length.
SHORTLIST=$work/english-short.txt
LONGLIST=$work/english-all.txt
LONGEST=6
for n in $(seq 1 26); do
  [ -e "$DICT/$n.cmp" ] || continue
  "$BUILD/tools/wordloom-mkdict" --dump "$DICT/$n.cmp" | sed 's/^\*//' >"$work/$n.txt"
  if [ "$n" -le 6 ]; then
    cat "$work/$n.txt" >>"$SHORTLIST"
  fi
  cat "$work/$n.txt" >>"$LONGLIST"
  LONGEST=$n
done
# The interesting words of the six short files, for the word-limit rows.
MARKED=$work/interesting.txt
for n in 1 2 3 4 5 6; do
  "$BUILD/tools/wordloom-mkdict" --dump "$DICT/$n.cmp" | sed -n 's/^\*//p'
done >"$MARKED"
echo "== word lists: $(wc -l <"$SHORTLIST") words of up to 6 letters, $(wc -l <"$LONGLIST") of up to $LONGEST" >&2

# The three commands of a table for one phrase.
wordloomcmd() { # table phrase
  if [ "$1" = long ]; then echo "$WORDLOOM -r$DICT -a$LONGEST $2"; else echo "$WORDLOOM -r$DICT $2"; fi
}
ancmd() {
  if [ "$1" = long ]; then echo "$AN -d $LONGLIST $2"; else echo "$AN -d $SHORTLIST $2"; fi
}
wordplaycmd() {
  if [ "$1" = long ]; then echo "$WORDPLAY $2 -s -a -v -i -f $LONGLIST"; else echo "$WORDPLAY $2 -s -a -v -i -m6 -f $SHORTLIST"; fi
}

declare -A COUNT
declare -A BYTES
for t in $PEERTABLES; do
  for p in "${PHRASES[@]}"; do
    w=$($(wordloomcmd "$t" "$p") 2>/dev/null | wc -lc)
    a=$($(ancmd "$t" "$p") 2>/dev/null | wc -l)
    d=$($(wordplaycmd "$t" "$p") 2>/dev/null | wc -l)
    read -r lines bytes <<<"$w"
    echo "== $t $p: wordloom $lines, an $a, wordplay $d anagrams" >&2
    if [ "$lines" != "$a" ] || [ "$lines" != "$d" ]; then
      echo "the three programs do not count the same anagrams for $p ($t table); stopping" >&2
      exit 1
    fi
    COUNT[$t $p]=$lines
    BYTES[$t $p]=$bytes
  done
done

if [ "${SKIP_REFERENCE:-0}" != 1 ]; then
  for t in $PEERTABLES; do
    for p in "${PHRASES[@]}"; do
      read -r -a args <<<"$(wordloomcmd "$t" "$p")"
      for tool in "$WORDLOOM" "$REFERENCE"; do
        "$tool" "${args[@]:1}" >"$work/out" 2>"$work/err" || true
        echo "$(sha256sum <"$work/out" | cut -c1-64) $(sha256sum <"$work/err" | cut -c1-64)"
      done >"$work/hashes"
      if [ "$(sort -u "$work/hashes" | wc -l)" != 1 ]; then
        echo "WORDLOOM and the straightforward search differ on $p ($t table):" >&2
        cat "$work/hashes" >&2
        exit 1
      fi
      echo "== $t $p: byte-identical to the straightforward search ($(cut -c1-12 "$work/hashes" | head -1))" >&2
    done
  done
fi

# Median wall time in milliseconds of one command, from hyperfine's JSON.
median() {
  python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$1"
}

timeone() { # how many runs, warm-up runs, json file, command
  hyperfine -N --style basic "$1" --warmup "$2" --export-json "$3" "$4" >&2
}

hyperfine -N -i --style basic --warmup 3 --runs 50 --export-json "$work/usage.json" "$WORDLOOM" >&2
USAGE=$(median "$work/usage.json")

for t in $PEERTABLES; do
  echo
  if [ "$t" = long ]; then
    echo "Every word file, wordloom -a$LONGEST, against the whole list ($(wc -l <"$LONGLIST") words):"
  else
    echo "The six short files, wordloom's default, against their list ($(wc -l <"$SHORTLIST") words):"
  fi
  echo
  echo "| phrase | anagrams | output MB | wordloom ms | an ms | wordplay ms | an / wordloom | wordplay / wordloom | wordloom peak KB |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  for p in "${PHRASES[@]}"; do
    timeone "--min-runs=$RUNS" 3 "$work/w.json" "$(wordloomcmd "$t" "$p")"
    timeone "--runs=$PEERRUNS" 0 "$work/a.json" "$(ancmd "$t" "$p")"
    timeone "--runs=$PEERRUNS" 0 "$work/d.json" "$(wordplaycmd "$t" "$p")"
    tw=$(median "$work/w.json")
    ta=$(median "$work/a.json")
    td=$(median "$work/d.json")
    /usr/bin/time -o "$work/rss" -f %M $(wordloomcmd "$t" "$p") >/dev/null 2>&1
    mb=$(python3 -c "print('%.1f' % (${BYTES[$t $p]} / 1e6))")
    echo "| $p | ${COUNT[$t $p]} | $mb | $tw | $ta | $td | $(python3 -c "print('%.1f' % ($ta / $tw))") | $(python3 -c "print('%.1f' % ($td / $tw))") | $(cat "$work/rss") |"
    if [ "$t" = short ] && [ "$p" = listen ]; then
      LISTEN=$tw
    fi
  done
done
echo
echo "wordloom printing only its usage text: $USAGE ms (median of 50 runs)."
if [ -n "${LISTEN:-}" ]; then
  echo "listen takes $(python3 -c "print('%.2f' % ($LISTEN / $USAGE))") times as long."
fi

# ---- Start-up and long words -------------------------------------------------
# Short phrases with every word file, where most of the run is reading the
# long files, and listen, which reads the six short ones: each against the
# run that prints only the usage text, which is all that start-up is.
if [[ " $TABLES " == *" startup "* ]]; then
  STARTUPROWS=("-a$LONGEST schoolmaster" "-a$LONGEST thecountryside" "-a$LONGEST elegantsolution"
               "-a$LONGEST listen" "listen")
  echo
  echo "Start-up and long words, median wall ms to /dev/null (at least $RUNS runs), each against the usage text alone"
  echo "timed just before it, so that a machine whose speed drifts moves both alike:"
  echo
  echo "| run | anagrams | wordloom ms | usage text ms | / usage text |"
  echo "|---|---:|---:|---:|---:|"
  for row in "${STARTUPROWS[@]}"; do
    n=$($WORDLOOM "-r$DICT" $row 2>/dev/null | wc -l)
    hyperfine -N -i --style basic --warmup 3 --min-runs "$RUNS" --export-json "$work/u.json" "$WORDLOOM" >&2
    timeone "--min-runs=$RUNS" 3 "$work/w.json" "$WORDLOOM -r$DICT $row"
    tu=$(median "$work/u.json")
    tw=$(median "$work/w.json")
    echo "| $row | $n | $tw | $tu | $(ratio "$tw" "$tu") |"
  done
fi

[ "$LIMITS" = 1 ] || exit 0

# ---- Word limits -------------------------------------------------------------
# Each row: WORDLOOM's options (joined by commas), the phrase, and whether
# it is one of the rows one word looser.  wordplay gets -d from -x and a
# filter from -w and -i.
LIMITROWS=(
  "-x4 allthatglittersisnotgold"
  "-x4 astitchintimesavesnine"
  "-x5 tobeornottobethatisthequestion"
  "-x5 beautyisintheeyeofthebeholder"
  "-x5 howvexinglyquickdaftzebrasjump"
  "-w5,-x5 astitchintimesavesnine"
  "-w5,-x5 williamshakespeare"
  "-w5 sphinxofblackquartz"
  "-i4,-x4 allthatglittersisnotgold"
  "-i5,-x5 tobeornottobethatisthequestion"
  "-i3,-w4,-x5 beautyisintheeyeofthebeholder"
)
if [ "$LOOSER" = 1 ]; then
  LIMITROWS+=(
    "-x5 allthatglittersisnotgold looser"
    "-x5 astitchintimesavesnine looser"
    "-x6 tobeornottobethatisthequestion looser"
    "-x6 beautyisintheeyeofthebeholder looser"
    "-x6 howvexinglyquickdaftzebrasjump looser"
  )
fi

# wordplay's run for a row as a shell command line, with the filter for -w
# and -i behind it.
limitwordplay() { # options, phrase
  local d="" w=0 i=0 o
  for o in ${1//,/ }; do
    case $o in
    -x*) d="-d${o#-x}" ;;
    -w*) w=${o#-w} ;;
    -i*) i=${o#-i} ;;
    esac
  done
  local cmd="$WORDPLAY $2 -s -a -v -i -m6 $d -f $SHORTLIST"
  if [ "$w" != 0 ] || [ "$i" != 0 ]; then
    cmd+=" | awk -v w=$w -v i=$i 'NR == FNR { marked[\$1]; next }"
    cmd+=" { k = 0; for (j = 1; j <= NF; j++) if (\$j in marked) k++ } NF >= w && k >= i' $MARKED -"
  fi
  echo "$cmd"
}
limitwordloom() { echo "$WORDLOOM -r$DICT ${1//,/ } $2"; }
# The same for hyperfine, which runs it without a shell of its own.
hyperfineshell() { echo "sh -c \"${1//\$/\\\$}\""; }

declare -A LCOUNT
declare -A LSKIP
for row in "${LIMITROWS[@]}"; do
  read -r opts p looser <<<"$row"
  w=$($(limitwordloom "$opts" "$p") 2>/dev/null | wc -l)
  if ! d=$(timeout "$PEERLIMIT" sh -c "$(limitwordplay "$opts" "$p")" 2>/dev/null | wc -l); then
    if [ -z "$looser" ]; then
      echo "wordplay did not finish ${opts//,/ } $p within $PEERLIMIT s; stopping" >&2
      exit 1
    fi
    echo "== ${opts//,/ } $p: wordloom $w anagrams; wordplay did not finish within $PEERLIMIT s" >&2
    LSKIP[$row]=1
  else
    echo "== ${opts//,/ } $p: wordloom $w, wordplay $d anagrams" >&2
    if [ "$w" != "$d" ]; then
      echo "wordloom and wordplay do not count the same anagrams for ${opts//,/ } $p; stopping" >&2
      exit 1
    fi
  fi
  LCOUNT[$row]=$w
done

echo
echo "| options | phrase | anagrams | wordloom ms | wordplay ms | wordplay / wordloom | wordloom peak KB |"
echo "|---|---|---:|---:|---:|---:|---:|"
for row in "${LIMITROWS[@]}"; do
  read -r opts p looser <<<"$row"
  timeone "--min-runs=$RUNS" 3 "$work/w.json" "$(limitwordloom "$opts" "$p")"
  tw=$(median "$work/w.json")
  /usr/bin/time -o "$work/rss" -f %M $(limitwordloom "$opts" "$p") >/dev/null 2>&1
  if [ -n "${LSKIP[$row]:-}" ]; then
    td="> $((PEERLIMIT * 1000))"
    ratio="> $(python3 -c "print('%.1f' % ($PEERLIMIT * 1000 / $tw))")"
  else
    timeone "--runs=$PEERRUNS" 0 "$work/d.json" "$(hyperfineshell "$(limitwordplay "$opts" "$p")")"
    td=$(median "$work/d.json")
    ratio=$(python3 -c "print('%.1f' % ($td / $tw))")
  fi
  echo "| ${opts//,/ } | $p | ${LCOUNT[$row]} | $tw | $td | $ratio | $(cat "$work/rss") |"
done
