# Sourced by the scripts that run the real program: a headless display of its own (Xvfb picks
# a free display itself and writes its number on the descriptor), a window manager and a tray
# host. bureau_virtuel_demarrer TEMP adds their processes to the caller's `pids` array and
# exports DISPLAY; the caller stops them.
bureau_virtuel_demarrer() {
  local temp=$1
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$temp/affichage" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$temp/affichage" ] && break; sleep 0.05; done
  [ -s "$temp/affichage" ] || { echo "Xvfb ne démarre pas" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' < "$temp/affichage")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  pids+=($!)
}
