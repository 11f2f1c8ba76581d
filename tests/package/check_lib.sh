# shellcheck shell=bash
# Shared by the package checks: a scratch directory removed on exit, and check(), which counts
# what passed and failed and shows a failing command's output only. Source it, then run
# check_summary last: it prints the counts and fails when anything failed.

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME COMMAND...: runs the command, shows its output only when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    sed 's/^/    /' "$work/check.out"
  fi
}

check_summary() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
