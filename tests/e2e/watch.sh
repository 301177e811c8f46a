# Sourced by the end-to-end scripts (through xsession.sh, or on its own): what
# the program under test, and the compositor it runs in, are doing.

# What the program is doing, for a failure's message: each of its threads'
# name, state and where in the kernel it waits, and with gdb (where it is
# installed) each one's stack.
describe_program() {
  if [ -z "$program_pid" ] || [ ! -d "/proc/$program_pid/task" ]; then
    echo "the program (pid ${program_pid:-none}) has ended"
    return 0
  fi
  local t
  for t in /proc/"$program_pid"/task/*; do
    echo "thread $(cat "$t/comm" 2>/dev/null): $(sed -n 's/^State:\t//p' "$t/status" 2>/dev/null) in $(cat "$t/wchan" 2>/dev/null)"
  done
  if command -v gdb >/dev/null; then
    timeout 60 gdb -batch -p "$program_pid" -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)' | head -n 150 || true
  fi
}

# weston covers its output with a black fade until its shell's own client
# (weston-desktop-shell) has drawn the desktop, or for 15 s if that client is
# slow to start, as on a busy machine: a screenshot meanwhile is black, however
# long the program's window has been painted. The fade is the one view in the
# topmost layer of weston's scene graph.
weston_faded_in() {  # runtime dir, socket
  env -u DISPLAY XDG_RUNTIME_DIR="$1" WAYLAND_DISPLAY="$2" weston-debug scene-graph 2>/dev/null |
    awk '/^Layer .*\(pos 0xffffffff\)/ { getline; found = 1; lifted = /no views/ } END { exit !(found && lifted) }'
}
