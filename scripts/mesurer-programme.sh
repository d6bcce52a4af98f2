#!/usr/bin/env bash
# Benchmark, not a test: the vault's figures in the real program beside headless Chromium
# (scripts/mesurer-programme.js says what is measured). The program runs on a headless display
# of its own, with a fresh session bus and a temporary home, so nothing of the user's is
# touched. It needs the test build (bash scripts/construire.sh tests), pointed at the port in
# TAVISEN_PORT_TEST, where this starts the test server.
#   bash scripts/mesurer-programme.sh [éléments] [frappes d'endurance] [cycles]
set -euo pipefail
cd "$(dirname "$0")/.."
racine=$PWD

bash scripts/installer.sh mesures
programme=${TAVISEN_PROGRAMME:-$racine/build/tests/src/tavisen}
[ -x "$programme" ] || bash scripts/construire.sh tests
for outil in Xvfb openbox trayer xdotool dbus-run-session WebKitWebDriver node; do
  command -v "$outil" >/dev/null || { echo "outil manquant : $outil" >&2; exit 1; }
done

temp=$(mktemp -d /tmp/tavisen-mesure-programme.XXXXXX)
source "$racine/scripts/bureau-virtuel.sh"
mkdir -p "$temp/home" "$temp/config" "$temp/data" "$temp/cache" "$temp/run" "$temp/bin"
chmod 700 "$temp/run"
bureau_virtuel_demarrer "$temp"

export HOME="$temp/home" XDG_CONFIG_HOME="$temp/config" XDG_DATA_HOME="$temp/data"
export XDG_CACHE_HOME="$temp/cache" XDG_RUNTIME_DIR="$temp/run"
export TAVISEN_PROGRAMME="$programme" TAVISEN_TEMP="$temp" TAVISEN_OUVERTURES="$temp/ouvertures.txt"
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset WEBKIT_INSPECTOR_SERVER WEBKIT_INSPECTOR_HTTP_SERVER

dbus-run-session -- node "$racine/scripts/mesurer-programme.js" "$@"
