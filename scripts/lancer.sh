#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#   --demo  starts the local test server on 127.0.0.1:8765 (TAVISEN_DEMO_PORT gives another)
#           with a demonstration account, runs a build of the client pointed at it
#           (build/demo), and stops the server at exit. A second --demo while one runs only
#           brings the running client's window back.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--demo" ]; then
  bash scripts/installer.sh lancer
  bash scripts/construire.sh app
  exec build/app/src/tavisen "$@"
fi
shift

port=${TAVISEN_DEMO_PORT:-8765}
adresse=http://127.0.0.1:$port
# The demonstration's sealed files and settings stay apart from the user's own.
export XDG_DATA_HOME="$PWD/build/demo/donnees" XDG_CONFIG_HOME="$PWD/build/demo/configuration"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# One demonstration at a time. `preparation` is held while one builds and starts its server,
# `demo` for as long as it runs: a second one waits until the first is ready, then its client
# only hands over to the running one (the client is one program per data folder) and ends;
# it builds nothing and starts no server.
exec 8>build/demo/preparation.verrou 9>build/demo/demo.verrou
flock 8
if ! flock -n 9; then
  flock -u 8
  echo "La démonstration est déjà ouverte : sa fenêtre revient."
  exec 8>&- 9>&- build/demo/src/tavisen "$@"
fi

bash scripts/installer.sh lancer
cmake -S hote -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISEN_AUTOMATISATION=OFF -DTAVISEN_TESTS=OFF \
  "-DTAVISEN_SERVEUR=$adresse" "-DTAVISEN_SERVICE_FUITES=$adresse" >/dev/null
cmake --build build/demo -j "$(nproc)"

node tests/serveur/serveur.js --port "$port" --compte demo:demo-tavisen 8>&- 9>&- &
serveur=$!
trap 'kill "$serveur" 2>/dev/null || true; wait "$serveur" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  # The server has said why it could not start.
  kill -0 "$serveur" 2>/dev/null || exit 1
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
echo "Identifiant : demo — mot de passe maître : demo-tavisen"

flock -u 8
build/demo/src/tavisen "$@" 8>&- 9>&-
