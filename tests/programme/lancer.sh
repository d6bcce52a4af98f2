#!/usr/bin/env bash
# Runs the real program's tests: a headless display of its own with a window manager and a
# tray host, a fresh session bus, and a temporary home so that the user's own files, lock and
# settings are never touched. Everything started here is stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/../.."
racine=$PWD

programme=${TAVISEN_PROGRAMME:-$racine/build/tests/src/tavisen}
if [ ! -x "$programme" ]; then
  echo "programme introuvable : $programme (bash scripts/construire.sh tests)" >&2
  exit 1
fi
for outil in Xvfb openbox trayer xdotool xprop xclip dbus-run-session WebKitWebDriver node; do
  command -v "$outil" >/dev/null || { echo "outil manquant : $outil" >&2; exit 1; }
done
# The test build's server address is on this port (scripts/construire.sh): every file needs it.
export TAVISEN_PORT_TEST=${TAVISEN_PORT_TEST:-8775}
if (exec 3<>"/dev/tcp/127.0.0.1/$TAVISEN_PORT_TEST") 2>/dev/null; then
  echo "le port $TAVISEN_PORT_TEST du serveur de test est déjà pris par un autre programme (TAVISEN_PORT_TEST en choisit un autre, à la construction comme ici)" >&2
  exit 1
fi

ulimit -c 0
temp=$(mktemp -d /tmp/tavisen-programme.XXXXXX)
source "$racine/scripts/bureau-virtuel.sh"

mkdir -p "$temp/home" "$temp/config" "$temp/data" "$temp/cache" "$temp/run" "$temp/bin"
chmod 700 "$temp/run"

# The desktop's URL opener, replaced by one that writes down what it was given, one per line.
cat > "$temp/bin/xdg-open" <<'FIN'
#!/bin/sh
printf '%s\n' "$#:$1" >> "$TAVISEN_OUVERTURES"
FIN
chmod +x "$temp/bin/xdg-open"

bureau_virtuel_demarrer "$temp"

export HOME="$temp/home" XDG_CONFIG_HOME="$temp/config" XDG_DATA_HOME="$temp/data"
export XDG_CACHE_HOME="$temp/cache" XDG_RUNTIME_DIR="$temp/run"
export PATH="$temp/bin:$PATH"
export TAVISEN_PROGRAMME="$programme" TAVISEN_TEMP="$temp" TAVISEN_OUVERTURES="$temp/ouvertures.txt"
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset WEBKIT_INSPECTOR_SERVER WEBKIT_INSPECTOR_HTTP_SERVER

# One program at a time: it is a single instance per user, and the tests share one tray.
# Given files only, when named (tests/programme/pont.test.js …); every test otherwise. A file
# (and a test) still running after the bound fails, and the runner ends it: ten times what the
# longest file (the demonstration's rows, some 90 s) takes on a quiet machine. It only ends what
# is stuck: a machine loaded beside the tests makes the longest files take three times as long.
[ $# -gt 0 ] || set -- tests/programme/*.test.js
dbus-run-session -- node --test --test-concurrency=1 --test-timeout=900000 "$@"
