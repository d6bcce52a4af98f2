#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the host's GoogleTest programs and
# fuzz targets, the page's unit tests under Node, its browser tests in headless Chromium, the
# real program under Xvfb, and the Windows backend under Wine. Every suite runs even when one before it failed;
# the exit status says whether all passed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/installer.sh tests || exit 1

echecs=()
etape() {
  local nom=$1; shift
  echo "=== $nom"
  if "$@"; then echo "=== $nom : réussi"; else echo "=== $nom : ÉCHEC"; echecs+=("$nom"); fi
}
# Runs Node's test runner on one folder's *.test.js files, when it has any.
tests_node() {
  local dossier=$1; shift
  local fichiers
  mapfile -t fichiers < <(find "$dossier" -name '*.test.js' -not -path '*/node_modules/*' | sort)
  if [ ${#fichiers[@]} -eq 0 ]; then echo "(aucun test dans $dossier)"; return 0; fi
  node --test "$@" "${fichiers[@]}"
}

if bash scripts/construire.sh tests; then
  etape "hôte (GoogleTest)" ctest --test-dir build/tests --output-on-failure -j "$(nproc)"
else
  echecs+=("construction de l'hôte")
fi
# What the host reads from outside, fuzzed for a short while (scripts/fuzzer.sh 600 for longer).
etape "hôte (libFuzzer)" bash scripts/fuzzer.sh 30
etape "page (Node)" tests_node tests/unitaires
# Each browser file runs its own Chromium: no more of them at once than there are cores.
coeurs=$(nproc)
etape "page (Chromium)" tests_node tests/navigateur --test-concurrency=$(( coeurs < 4 ? coeurs : 4 ))
[ -f tests/programme/lancer.sh ] && etape "programme (Xvfb)" bash tests/programme/lancer.sh
[ -f scripts/tester-windows.sh ] && etape "hôte Windows (Wine)" bash scripts/tester-windows.sh

if [ ${#echecs[@]} -gt 0 ]; then
  printf 'En échec : %s\n' "${echecs[@]}"
  exit 1
fi
echo "Tous les tests ont réussi."
