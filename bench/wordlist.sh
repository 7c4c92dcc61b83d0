#!/usr/bin/env bash
# Times a run on a plain word list (--words), which reads, folds and
# encodes the list before it loads, against the run on the dictionary that
# wordloom-mkdict compiles from the same list, and checks that both write
# the same anagrams.  The phrase has few anagrams, so the time is the
# loading.  Run by hand:
#
#   bench/wordlist.sh                       # Debian's american-english
#   bench/wordlist.sh LIST [PHRASE]         # any list, any phrase
#
# Settings from the environment: BUILD=dir (Release build folder, default
# build-bench), RUNS=n (least timed runs, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

LIST=${1:-/usr/share/dict/american-english}
PHRASE=${2:-dormitory}
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-10}

need=()
[ -r "$LIST" ] || [ "$LIST" != /usr/share/dict/american-english ] || need+=(wamerican)
command -v hyperfine >/dev/null || need+=(hyperfine)
if [ "${#need[@]}" -gt 0 ]; then
  echo "== installing: ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "== building $BUILD (Release)" >&2
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWORDLOOM_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
WORDLOOM=$PWD/$BUILD/wordloom
MKDICT=$PWD/$BUILD/tools/wordloom-mkdict

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$MKDICT" -o "$work/dict" "$LIST" >/dev/null

# Every word length, so that the whole list is loaded.
args=(-q -a26 -x2 "$PHRASE")
"$WORDLOOM" --words "$LIST" "${args[@]}" >"$work/list.out"
"$WORDLOOM" -r"$work/dict" "${args[@]}" >"$work/dict.out"
cmp "$work/list.out" "$work/dict.out"
echo "== same output: $(wc -l <"$work/list.out") anagrams" >&2

hyperfine -N --style basic --warmup 2 --min-runs "$RUNS" --export-markdown "$work/t.md" \
  -n "list read at once (--words)" "$WORDLOOM --words $LIST ${args[*]}" \
  -n "compiled first (-r)" "$WORDLOOM -r$work/dict ${args[*]}" >&2
cat "$work/t.md"
