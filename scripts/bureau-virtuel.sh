# Sourced by the scripts that run the real program: a headless display of its own (Xvfb picks
# a free display itself and writes its number on the descriptor), a window manager and a tray
# host. Sourcing it after setting `temp` (the caller's temporary folder) arms the clean-up:
# every process in `pids` is stopped and `temp` removed on exit. bureau_virtuel_demarrer adds
# the display's processes to `pids` and exports DISPLAY and the window manager's pid.
pids=()
arreter() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$temp"
}
trap arreter EXIT

bureau_virtuel_demarrer() {
  local temp=$1
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$temp/affichage" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$temp/affichage" ] && break; sleep 0.05; done
  [ -s "$temp/affichage" ] || { echo "Xvfb ne démarre pas" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' < "$temp/affichage")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  # The tests hold the window manager still to see what the program asks before it answers.
  export BUREAU_VIRTUEL_GESTIONNAIRE=$!
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  pids+=($!)
}
