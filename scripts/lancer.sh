#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#   --demo  starts the local test server on 127.0.0.1:8765 (TAVISEN_DEMO_PORT gives another)
#           with a demonstration account, runs a build of the client pointed at it
#           (build/demo); the server stays for as long as a client runs on the
#           demonstration's data folder. A second --demo while one runs only brings the
#           running client's window back.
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

# One demonstration server at a time, run by scripts/serveur-demo.sh out of this launch's
# session, for as long as a client runs on the demonstration's data folder: the client is one
# program per data folder, and whichever launch's client took it, or one started by hand, is the
# one the server serves. Every lock lives in a descriptor of a process that needs it, so a launch
# that ends however it ends leaves none behind; a `flock` that waits gets only the one it takes.
#   clients (7): shared by every launch from before it looks for a server, and by its client,
#     which inherits it, for as long as that client runs; the server's watcher takes it whole
#     only once none is left, to stop its server;
#   preparation (8): held while a launch decides what to do, by its build (which goes on if the
#     launch ends, and must not have a second beside it in build/demo) and by the watcher until
#     its server listens;
#   serveur (9): held by the watcher for as long as its server runs.
verrous=build/demo
exec 7>"$verrous/clients.verrou" 8>"$verrous/preparation.verrou" 9>"$verrous/serveur.verrou"
if ! flock -n -s 7 8>&- 9>&-; then
  # Held whole for an instant while the watcher looks for a client, or while it stops its server.
  dit=
  while :; do
    if [ -z "$dit" ] && [ -e "$verrous/serveur.arret" ]; then
      echo "Une démonstration s'arrête : ce lancement attend que son serveur soit arrêté."
      dit=1
    fi
    flock -s -w 0.1 7 8>&- 9>&- && break
  done
fi
if ! flock -n 8 7>&- 9>&-; then
  echo "Une démonstration est en préparation : ce lancement attend qu'elle soit prête."
  flock 8 7>&- 9>&-
fi

if ! flock -n 9 7>&- 8>&-; then
  # A watcher gives the preparation lock up only once its server listens.
  exec 8>&- 9>&-
  echo "La démonstration est déjà ouverte : sa fenêtre revient."
else
  # A watcher stopped by SIGKILL may have left it.
  rm -f "$verrous/serveur.arret"
  bash scripts/installer.sh lancer 7>&- 9>&-
  cmake -S hote -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISEN_AUTOMATISATION=OFF -DTAVISEN_TESTS=OFF \
    "-DTAVISEN_SERVEUR=$adresse" "-DTAVISEN_SERVICE_FUITES=$adresse" >/dev/null 7>&- 9>&-
  cmake --build build/demo -j "$(nproc)" 7>&- 9>&-

  exec 5< <(trap '' HUP; exec setsid bash "$PWD/scripts/serveur-demo.sh" "$port" 7>&- </dev/null)
  exec 9>&-
  # The watcher has said on the standard error why its server could not start.
  IFS= read -r etat <&5 || exit 1
  [ "$etat" = pret ] || exit 1
  exec 5<&- 8>&-
  echo "Identifiant : demo — mot de passe maître : demo-tavisen ; second compte, pour essayer un partage : ami — ami-tavisen"
fi
build/demo/src/tavisen "$@"
