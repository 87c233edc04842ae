# Sourced by the end-to-end scripts once they run inside their own X server:
# a work folder removed at the end, with the program started there (its pid
# in app_pid) stopped first, and fail to end the test with a reason.
work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
