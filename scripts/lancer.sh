#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#   --demo  starts the local test server on 127.0.0.1:8765 with a demonstration account, runs a
#           build of the client pointed at it (build/demo), and stops the server at exit.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--demo" ]; then
  bash scripts/installer.sh lancer
  bash scripts/construire.sh app
  exec build/app/src/tavisen "$@"
fi
shift

adresse=http://127.0.0.1:8765
bash scripts/installer.sh lancer
cmake -S hote -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISEN_AUTOMATISATION=OFF -DTAVISEN_TESTS=OFF \
  "-DTAVISEN_SERVEUR=$adresse" "-DTAVISEN_SERVICE_FUITES=$adresse" >/dev/null
cmake --build build/demo -j "$(nproc)"

node tests/serveur/serveur.js --port 8765 --compte demo:demo-tavisen &
serveur=$!
trap 'kill "$serveur" 2>/dev/null || true; wait "$serveur" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  kill -0 "$serveur" 2>/dev/null || { echo "le serveur de test ne démarre pas (port 8765 occupé ?)" >&2; exit 1; }
  (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null && break
  sleep 0.1
done
echo "Identifiant : demo — mot de passe maître : demo-tavisen"

# The demonstration's sealed files and settings stay apart from the user's own.
export XDG_DATA_HOME="$PWD/build/demo/donnees" XDG_CONFIG_HOME="$PWD/build/demo/configuration"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
build/demo/src/tavisen "$@"
