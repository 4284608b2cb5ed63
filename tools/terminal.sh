# The simulated terminal, shared by tools/run and tools/smoke (sourced, not run).
#
# terminal_build PRESET [TARGET...]
#                             configures and builds a preset (only the targets named, when
#                             some are), showing the steps done of all; on failure names the
#                             command that failed and its log, and returns non-zero
# terminal_prepare ROOT       makes the root's folders of a terminal (SD card, GPIO, backlight)
#                             and exports JPOS_ROOT
# terminal_start_simulators   starts the board simulator, the PC on the PC link (serial port
#                             1), the payment terminal (zvtsim, serial port 2) and the
#                             kitchen printer (serialprinter, serial port 3) under
#                             $JPOS_ROOT; waits until each answers
# terminal_start_window       on a desktop (DISPLAY or WAYLAND_DISPLAY set) the screen and
#                             touch panel in a window (screensim); without one, says how to
#                             touch the screen and picture it from a shell
# terminal_first_start        on a root without memory files: the first start of the register,
#                             which creates them and ends, then the settings a newcomer wants,
#                             sent over the PC link: the receipt printer on the board (P9 1),
#                             the payment terminal on serial port 2 (P96 1, P97 2) and tender
#                             2 a card tender named "Card" (status bit 6, no drawer),
#                             drawer 1 linked to tender 1 (its totals: "Drawer Totals"),
#                             and a small shop run by touch (terminal_settings)
# terminal_printer_starts     how often a register has started the board's printer (a count
#                             to give terminal_wait_register before starting one)
# terminal_wait_register N    waits until the register started after N printer starts
#                             answers on the PC link
# terminal_run                what tools/run does once the programs are built: the
#                             simulators, the window, the first start, then the register in
#                             the foreground until it ends (its exit status); every program
#                             started on the way is stopped when the script ends, Ctrl-C
#                             included
# terminal_stop               ends what the functions above started
# terminal_jpos [ARG...]      runs the register program, in the network namespace $JPOS_NETNS
#                             when that is set (made by tools/netns; as root)
#
# BIN is the folder of the programs (build/bin by default).

BIN=${BIN:-build/bin}
# The programs tools/run starts, or names for a shell without a desktop.
terminal_programs="jpos boardsim pcpeer zvtsim serialprinter screensim touchsim fbshot"
terminal_pids=""

terminal_build() {
  preset=$1
  shift
  log="build/build-$preset.log"
  mkdir -p build
  echo "tools: building preset $preset${1:+ ($*)} (log: $log)"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    echo "tools: configuring failed: cmake --preset $preset (log: $log)" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  targets=""
  for target in "$@"; do
    targets="$targets --target $target"
  done
  status_file="build/build-$preset.status"
  # Ninja starts each line of a step with "[done/all]"; the log keeps every line, the
  # terminal sees the count (one line rewritten on a terminal, else a line a tenth).
  {
    status=0
    NINJA_STATUS='[%f/%t] ' cmake --build --preset "$preset" $targets 2>&1 || status=$?
    echo "$status" >"$status_file"
  } | tee -a "$log" | awk -v tty="$([ -t 1 ] && echo 1 || echo 0)" '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      tenth = int(n[1] * 10 / n[2])
      if (tty) {
        printf "\rtools: %d of %d build steps done", n[1], n[2]
      } else if (tenth != shown || n[1] == n[2]) {
        printf "tools: %d of %d build steps done\n", n[1], n[2]
      }
      shown = tenth
      fflush()
    }
    END { if (tty && shown != "") printf "\n" }'
  status=$(cat "$status_file" 2>/dev/null || echo 1)
  rm -f "$status_file"
  if [ "$status" -ne 0 ]; then
    echo "tools: the build failed: cmake --build --preset $preset$targets (log: $log)" >&2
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

# Waits until the simulator $1 (with its arguments after it) answers its control interface
# (20 s at most).
terminal_wait_ping() {
  tries=0
  until "$BIN/$@" --control ping >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 400 ]; then
      echo "tools: $1 did not start" >&2
      return 1
    fi
    sleep 0.05
  done
}

# Starts a program in the background and remembers it for terminal_stop.
terminal_background() {
  "$@" &
  terminal_pids="$terminal_pids $!"
}

terminal_start_simulators() {
  terminal_background "$BIN/boardsim"
  terminal_background "$BIN/pcpeer"
  terminal_background "$BIN/zvtsim"
  terminal_background "$BIN/serialprinter" --device /dev/ttyS2
  terminal_wait_ping boardsim && terminal_wait_ping pcpeer && terminal_wait_ping zvtsim &&
    terminal_wait_ping serialprinter --device /dev/ttyS2
}

terminal_start_window() {
  if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
    terminal_background "$BIN/screensim"
    return 0
  fi
  echo "tools: no desktop display for the screen window; from another shell:"
  echo "  JPOS_ROOT=$JPOS_ROOT $BIN/touchsim at X Y    # touch pixel X,Y"
  echo "  JPOS_ROOT=$JPOS_ROOT $BIN/touchsim key N     # a keyboard key (28 = Enter)"
  echo "  JPOS_ROOT=$JPOS_ROOT $BIN/fbshot out.png     # the screen as a picture"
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

# The settings of terminal_first_start, as text records of the PC link: parameters 1-32,
# 65-96 and 97-128 are records 1, 3 and 4 of file 16 (an empty field keeps its value),
# options 225-256 record 8 of file 17, tenders are file 700 (name, then the status bits 1-8
# as digits), key texts file 12 (key, screen, attribute, text colour, face colour, text;
# record 0 writes them to the key text file); fields 7 and 8 of a tender are the drawer it
# books into and the drawer of its change.
#
# The small shop: the receipt printer on the board (P9 1), kitchen printer 1 a serial
# printer (P21 12) on serial port 3 (P22 3), departments 1-4 named (file 5000: name, and as
# the 11th field the kitchen printers, so department 1's items go to kitchen printer 1),
# PLUs 1-4 named and priced in them (file 10000: name, department as the 3rd field, price 1
# as the 6th), correction 4 (the cancel) named (file 1100), balance functions 1-5 (file
# 1300: name, then the type's bits as digits): table (type 0), bill (3: it prints the bill
# and waits for the payment), split (5), move (4) and re-open (9, with option 252 keeping a
# paid table for it). The keys of the top two rows of the grid (keyboard layout file 252:
# layout, row, then the codes of its 8 keys; keys 47-56 are the last two of row 6 and row 7)
# carry PLUs 1-4 (10001-10004), the cancel (1104) and the five balance functions
# (1301-1305) instead of departments 17-26; each key's text names it, as the keys of
# departments 1-4 show their names.
terminal_settings() {
  terminal_pc 'upload 16;1;;;;;;;;;1;;;;;;;;;;;;12;3;' &&
    terminal_pc 'upload 16;3;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;1;' &&
    terminal_pc 'upload 16;4;2;' &&
    terminal_pc 'upload 17;8;;;;;;;;;;;;;;;;;;;;;;;;;;;;1;' &&
    terminal_pc 'upload 700;2;"Card";7;' &&
    terminal_pc 'upload 700;1;;;;;;;1;1;' &&
    terminal_pc 'upload 5000;1;"Food";;;;;;;;;;1;' &&
    terminal_pc 'upload 5000;2;"Drinks";' &&
    terminal_pc 'upload 5000;3;"Bakery";' &&
    terminal_pc 'upload 5000;4;"Dairy";' &&
    terminal_pc 'upload 10000;1;"Soup";;1;;;4,50;' &&
    terminal_pc 'upload 10000;2;"Coffee";;2;;;2,20;' &&
    terminal_pc 'upload 10000;3;"Bread";;3;;;1,99;' &&
    terminal_pc 'upload 10000;4;"Milk";;4;;;0,85;' &&
    terminal_pc 'upload 1100;4;"Cancel";' &&
    terminal_pc 'upload 1300;1;"Table";' &&
    terminal_pc 'upload 1300;2;"Bill";12;' &&
    terminal_pc 'upload 1300;3;"Split";13;' &&
    terminal_pc 'upload 1300;4;"Move";3;' &&
    terminal_pc 'upload 1300;5;"Re-open";14;' &&
    terminal_pc 'upload 252;1;6;;;;;;;10001;10002;' &&
    terminal_pc 'upload 252;1;7;10003;10004;1104;1301;1302;1303;1304;1305;' &&
    terminal_pc 'upload 12;28;0;;;;"Card";' &&
    terminal_keytexts 31 Food Drinks Bakery Dairy &&
    terminal_keytexts 47 Soup Coffee Bread Milk Cancel Table Bill Split Move Re-open &&
    terminal_pc 'upload 12;0;'
}

# Key texts of the keys from $1 on, one a word.
terminal_keytexts() {
  key=$1
  shift
  for text in "$@"; do
    terminal_pc "upload 12;$key;0;;;;\"$text\";" || return 1
    key=$((key + 1))
  done
}

# How often a register has started the printer of the board simulator under $JPOS_ROOT.
terminal_printer_starts() {
  grep -c '^LV ' "$JPOS_ROOT/sim/board.log" 2>/dev/null || true
}

# Waits (a minute at most) until a register started after $1 printer starts answers on the
# PC link. It is asked once it has set up its lines, which drops what came before, and
# started its printer on the board: the board simulator's log then has one more printer
# power command ("LV").
terminal_wait_register() {
  tries=0
  until [ "$(terminal_printer_starts)" -gt "$1" ] &&
    "$BIN/pcpeer" --control 'command V' 2>/dev/null | grep -q '^answer'; do
    tries=$((tries + 1))
    if [ "$tries" -ge 1200 ]; then
      echo "tools: the register did not answer on the PC link" >&2
      return 1
    fi
    sleep 0.05
  done
}

terminal_first_start() {
  [ -f "$JPOS_ROOT/media/mmcblk0p1/jpos.jap" ] && return 0
  "$BIN/jpos" || return 1
  # The settings are sent over the PC link, as a PC would, to the register started once for
  # that; it saves them and ends (exit key).
  starts=$(terminal_printer_starts)
  "$BIN/jpos" >/dev/null &
  terminal_setup=$!
  terminal_wait_register "$starts" || {
    terminal_stop_setup
    return 1
  }
  terminal_settings || {
    terminal_stop_setup
    return 1
  }
  "$BIN/pcpeer" --control 'keys 248' >/dev/null
  status=0
  wait "$terminal_setup" || status=$?
  terminal_setup=""
  [ "$status" -eq 88 ] || {
    echo "tools: the register did not end on the exit key" >&2
    return 1
  }
}

# Ends the register started for the settings, when it still runs.
terminal_stop_setup() {
  [ -n "${terminal_setup:-}" ] || return 0
  kill "$terminal_setup" 2>/dev/null || true
  wait "$terminal_setup" 2>/dev/null || true
  terminal_setup=""
}

terminal_run() {
  # Ctrl-C or a stop ends the script through its exit, which stops what was started in the
  # background (those programs do not see Ctrl-C themselves); the register in the
  # foreground gets Ctrl-C itself and saves its data.
  trap 'terminal_stop' EXIT
  trap 'exit 130' INT TERM
  terminal_start_simulators || return 1
  terminal_start_window
  terminal_first_start || return 1
  echo "tools: the register runs (Ctrl-C ends it)"
  status=0
  terminal_jpos || status=$?
  return "$status"
}

terminal_stop() {
  terminal_stop_setup
  [ -n "$terminal_pids" ] || return 0
  kill $terminal_pids 2>/dev/null || true
  wait $terminal_pids 2>/dev/null || true
  terminal_pids=""
}

terminal_jpos() {
  if [ -n "${JPOS_NETNS:-}" ]; then
    ip netns exec "$JPOS_NETNS" "$BIN/jpos" "$@"
  else
    "$BIN/jpos" "$@"
  fi
}
