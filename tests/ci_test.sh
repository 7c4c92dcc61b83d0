#!/usr/bin/env bash
# CI must fail when one of its steps does.  In a scratch copy of the tree:
# a compile error that only the Release build meets must end the Release
# step with a failure and run nothing after it, and a fuzz script that is
# missing or not executable must fail the fuzz step.
#
#   ci_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
# The copy's own suite holds this test too; should its build ever pass,
# that copy must not start a copy of its own.
if [ -n "${WORDLOOM_CI_SCRATCH:-}" ]; then
  echo "inside a scratch copy: not run again"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Everything but the build folders (CI builds inside the tree) and git.
shopt -s dotglob
for entry in "$source_dir"/*; do
  case $(basename "$entry") in
    build* | .git | .cache) ;;
    *) cp -a "$entry" "$scratch/" ;;
  esac
done

failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

# Runs `.ci/run STEP` in the scratch copy; its output goes to $scratch/log.
runstep() {
  (cd "$scratch" && WORDLOOM_CI_SCRATCH=1 bash .ci/run "$1") >"$scratch/log" 2>&1
}

# A default build is a Release build (NDEBUG); a Debug build never sees this.
main="$scratch/driver/main.cpp"
printf '#ifdef NDEBUG\n#error planted: only the Release build meets this\n#endif\n' | cat - "$main" >"$main.new"
mv "$main.new" "$main"
if runstep release; then
  fail "the Release step passed with a compile error in it"
fi
grep -q 'planted: only the Release build meets this' "$scratch/log" ||
  fail "the Release step did not stop at the planted error"
if grep -q '^== ' <(grep -v '^== Release' "$scratch/log"); then
  fail "more ran after the failed Release step"
fi
[ "$failures" -eq 0 ] || cat "$scratch/log"

for broken in "not executable" "missing"; do
  if [ "$broken" = missing ]; then
    rm -f "$scratch/.ci/fuzz"
  else
    chmod -x "$scratch/.ci/fuzz"
  fi
  if runstep fuzz; then
    fail "the fuzz step passed with .ci/fuzz $broken"
    cat "$scratch/log"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "CI stops at a failed Release build and at a missing or unusable fuzz script"
