#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#   --demo  starts the local test server on 127.0.0.1:8765 (TAVISEN_DEMO_PORT gives another)
#           with a demonstration account, runs a build of the client pointed at it
#           (build/demo), and stops the server once no demonstration client runs. A second
#           --demo while one runs only brings the running client's window back.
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

# One demonstration server at a time, alive for as long as a demonstration client runs, since
# either launch's client may be the one that takes the data folder (the client is one program
# per data folder: the other hands over to it and ends).
#   preparation: held while a launch decides what to do, and by the one that builds and starts
#     the server until that server answers; a second launch waits for it, then hands over;
#   serveur: held by the launch whose server runs, for as long as it runs;
#   clients: held shared by every launch for as long as its client runs (the launch waits for
#     it); the server's launch takes it whole once its own client has ended, and only then
#     stops the server.
verrous=build/demo
exec 8>"$verrous/preparation.verrou" 9>"$verrous/serveur.verrou"
if ! flock -n 8; then
  echo "Une démonstration est en préparation : ce lancement attend qu'elle soit prête."
  flock 8
fi
# Taken before this launch looks for a server: one being stopped is waited for, and this launch
# then starts its own.
exec 7>"$verrous/clients.verrou"
flock -s 7
if ! flock -n 9; then
  flock -u 8
  echo "La démonstration est déjà ouverte : sa fenêtre revient."
  exec 8>&- 9>&-
  statut=0
  build/demo/src/tavisen "$@" 7>&- || statut=$?
  exit "$statut"
fi

bash scripts/installer.sh lancer
cmake -S hote -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISEN_AUTOMATISATION=OFF -DTAVISEN_TESTS=OFF \
  "-DTAVISEN_SERVEUR=$adresse" "-DTAVISEN_SERVICE_FUITES=$adresse" >/dev/null
cmake --build build/demo -j "$(nproc)"

node tests/serveur/serveur.js --port "$port" --compte demo:demo-tavisen 7>&- 8>&- 9>&- &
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
statut=0
build/demo/src/tavisen "$@" 7>&- 8>&- 9>&- || statut=$?
# Whichever launch's client took the data folder, the server stays until none runs.
flock 7
exit "$statut"
