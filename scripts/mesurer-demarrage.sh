#!/usr/bin/env bash
# Benchmark, not a test: how long the client takes from process start to its window shown
# (the page shows it at the end of its boot), median over several runs, and how much memory
# the whole client holds a few seconds after start (PSS of the host and of its web processes).
# Runs on a headless display of its own with a temporary home, so nothing of the user's is
# touched. Usage: mesurer-demarrage.sh [runs]   (TAVISEN_PROGRAMME selects the binary)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/installer.sh mesures
essais=${1:-7}
programme=${TAVISEN_PROGRAMME:-$PWD/build/app/src/tavisen}
[ -x "$programme" ] || bash scripts/construire.sh app
attente_memoire=${TAVISEN_ATTENTE_MEMOIRE:-4}
# The system keeps 15 characters of a process name.
nom_processus=$(basename "$programme" | cut -c1-15)
limite_fenetre_ms=10000

temp=$(mktemp -d /tmp/tavisen-mesure.XXXXXX)
source scripts/bureau-virtuel.sh

bureau_virtuel_demarrer "$temp"
sleep 0.5

maintenant_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The PSS, in KiB, of a process and of every process below it.
pss_arbre() {
  local racine=$1 total=0 pid
  local -a file=("$racine")
  while [ ${#file[@]} -gt 0 ]; do
    pid=${file[0]}; file=("${file[@]:1}")
    if [ -r "/proc/$pid/smaps_rollup" ]; then
      total=$(( total + $(awk '/^Pss:/ {print $2; exit}' "/proc/$pid/smaps_rollup") ))
    fi
    for enfant in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do file+=("$enfant"); done
  done
  echo "$total"
}

fenetre_visible() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tavisen$' 2>/dev/null); do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -qE 'Geometry: (9[0-9][0-9]|[1-9][0-9]{3})x' && return 0
  done
  return 1
}

temps=()
memoires=()
for essai in $(seq "$essais"); do
  maison="$temp/maison-$essai"
  mkdir -p "$maison/run" && chmod 700 "$maison/run"
  debut=$(maintenant_ms)
  HOME="$maison" XDG_RUNTIME_DIR="$maison/run" XDG_CONFIG_HOME="$maison/config" \
    XDG_DATA_HOME="$maison/data" XDG_CACHE_HOME="$maison/cache" NO_AT_BRIDGE=1 \
    dbus-run-session -- "$programme" >/dev/null 2>&1 &
  session=$!
  montre=""
  while [ $(( $(maintenant_ms) - debut )) -lt $limite_fenetre_ms ]; do
    if fenetre_visible; then montre=$(( $(maintenant_ms) - debut )); break; fi
    sleep 0.005
  done
  sleep "$attente_memoire"
  hote=$(pgrep -P "$session" -x "$nom_processus" || true)
  memoire=$([ -n "$hote" ] && pss_arbre "$hote" || echo 0)
  kill "$session" 2>/dev/null || true
  [ -n "$hote" ] && kill "$hote" 2>/dev/null || true
  wait "$session" 2>/dev/null || true
  # The next run must not find this one's window.
  for _ in $(seq 200); do
    { [ -n "$hote" ] && kill -0 "$hote" 2>/dev/null; } || fenetre_visible || break
    sleep 0.05
  done
  temps+=("${montre:-absent}")
  memoires+=("$memoire")
  echo "essai $essai : fenêtre montrée après ${montre:-(jamais, ${limite_fenetre_ms} ms)} ms, PSS $(( memoire / 1024 )) Mio"
done

mediane() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "—"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
montres=$(printf '%s\n' "${temps[@]}" | grep -v absent || true)
echo "médiane démarrage → fenêtre montrée : $( [ -n "$montres" ] && echo "$montres" | mediane || echo '—') ms ($(echo -n "$montres" | grep -c . || true)/$essais essais où la page a montré la fenêtre)"
echo "médiane PSS (hôte + processus web, ${attente_memoire} s après le départ) : $(printf '%s\n' "${memoires[@]}" | mediane | awk '{printf "%.1f", $1/1024}') Mio"
