# The simulated terminal, shared by tools/run and tools/smoke (sourced, not run).
#
# terminal_build PRESET       configures and builds a preset; on failure names the command
#                             that failed and its log, and returns non-zero
# terminal_prepare ROOT       makes the root's folders of a terminal (SD card, GPIO, backlight)
#                             and exports JPOS_ROOT
# terminal_start_simulators   starts the board simulator and the PC on the PC link under
#                             $JPOS_ROOT; waits until both answer
# terminal_first_start        on a root without memory files: the first start of the register,
#                             which creates them and ends, then the settings a newcomer wants
#                             (the receipt printer on the board)
# terminal_stop               ends what terminal_start_simulators started
#
# BIN is the folder of the programs (build/bin by default).

BIN=${BIN:-build/bin}
terminal_pids=""

terminal_build() {
  preset=$1
  log="build/build-$preset.log"
  mkdir -p build
  echo "tools: building preset $preset (log: $log)"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    echo "tools: configuring failed: cmake --preset $preset (log: $log)" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  if ! cmake --build --preset "$preset" >>"$log" 2>&1; then
    echo "tools: the build failed: cmake --build --preset $preset (log: $log)" >&2
    grep -E 'error|FAILED' "$log" | head -n 20 >&2
    return 1
  fi
}

terminal_prepare() {
  JPOS_ROOT=$1
  export JPOS_ROOT
  mkdir -p "$JPOS_ROOT/media/mmcblk0p1" "$JPOS_ROOT/sys/class/gpio" \
    "$JPOS_ROOT/sys/class/backlight/omap-dmtimer-bl" "$JPOS_ROOT/sys/block/mmcblk0"
  brightness="$JPOS_ROOT/sys/class/backlight/omap-dmtimer-bl/brightness"
  [ -f "$brightness" ] || echo 99 >"$brightness"
}

# Waits until the simulator $1 answers its control interface (5 s at most).
terminal_wait_ping() {
  tries=0
  until "$BIN/$1" --control ping >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ]; then
      echo "tools: $1 did not start" >&2
      return 1
    fi
    sleep 0.05
  done
}

terminal_start_simulators() {
  "$BIN/boardsim" &
  terminal_pids="$terminal_pids $!"
  "$BIN/pcpeer" &
  terminal_pids="$terminal_pids $!"
  terminal_wait_ping boardsim && terminal_wait_ping pcpeer
}

# Sends one request to the PC on the PC link; fails unless the register answers "done".
terminal_pc() {
  answer=$("$BIN/pcpeer" --control "$1")
  case "$answer" in
    *"answer 06 00"*) ;;
    *)
      echo "tools: the register refused '$1': $answer" >&2
      return 1
      ;;
  esac
}

terminal_first_start() {
  [ -f "$JPOS_ROOT/media/mmcblk0p1/jpos.jap" ] && return 0
  "$BIN/jpos" || return 1
  # The receipt printer on the board (P9 = 1): the settings are sent over the PC link, as a
  # PC would, to the register started once for that; it saves them and ends (exit key).
  "$BIN/jpos" >/dev/null &
  setup=$!
  tries=0
  until "$BIN/pcpeer" --control 'command V' 2>/dev/null | grep -q '^answer'; do
    tries=$((tries + 1))
    if [ "$tries" -ge 200 ]; then
      echo "tools: the register did not answer on the PC link" >&2
      kill "$setup" 2>/dev/null
      return 1
    fi
    sleep 0.05
  done
  terminal_pc 'upload 16;1;;;;;;;;;1;' || {
    kill "$setup" 2>/dev/null
    return 1
  }
  "$BIN/pcpeer" --control 'keys 248' >/dev/null
  status=0
  wait "$setup" || status=$?
  [ "$status" -eq 88 ] || {
    echo "tools: the register did not end on the exit key" >&2
    return 1
  }
}

terminal_stop() {
  [ -n "$terminal_pids" ] || return 0
  kill $terminal_pids 2>/dev/null
  wait $terminal_pids 2>/dev/null
  terminal_pids=""
}
