#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
#   --demo  starts the local test server on 127.0.0.1:8765 (TAVISEN_DEMO_PORT gives another;
#           0, a free one) with two demonstration accounts, runs a build of the client pointed at it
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

port=${TAVISEN_DEMO_PORT-8765}
# Written as the shell, Node and the address all read it: Node makes a port of its own of 044521,
# " 44522" or 4452e1, and the server would then say that it listens on another than this one.
if ! [[ $port =~ ^(0|[1-9][0-9]{0,4})$ ]] || ((port > 65535)); then
  echo "TAVISEN_DEMO_PORT doit être un numéro de port, de 1 à 65535, ou 0 pour un port libre : « ${port//[[:cntrl:]]/?} » n'en est pas un." >&2
  exit 2
fi

# The demonstration's own files are the user's alone, even where an earlier launch left them open
# to all: anyone who can open a lock can take it (reading is enough), and so keep the server for
# ever, hold every launch, or have one start a client with no server.
verrous=build/demo
mkdir -p "$verrous"
chmod 700 "$verrous"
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
exec 7>"$verrous/clients.verrou" 8>"$verrous/preparation.verrou" 9>"$verrous/serveur.verrou"
chmod 600 "$verrous/clients.verrou" "$verrous/preparation.verrou" "$verrous/serveur.verrou"
if ! flock -n -s 7 8>&- 9>&-; then
  # Held whole for an instant while the watcher looks for a client, or while it stops its server.
  # A Ctrl+C that comes as one of these waits ends of itself would find bash waiting for a
  # command that did not die of it, and bash would go on waiting: the trap ends it all the same.
  trap 'exit 130' INT
  dit=
  while :; do
    if [ -z "$dit" ] && [ -e "$verrous/serveur.arret" ]; then
      echo "Une démonstration s'arrête : ce lancement attend que son serveur soit arrêté."
      dit=1
    fi
    flock -s -w 0.1 7 8>&- 9>&- && break
  done
  trap - INT
fi
if ! flock -n 8 7>&- 9>&-; then
  echo "Une démonstration est en préparation : ce lancement attend qu'elle soit prête."
  flock 8 7>&- 9>&-
fi

# A watcher of this tree's demonstration that holds a server lock while this launch holds the
# one in build/demo: its build/demo, or its lock file alone, was removed or moved under it, and
# its server still serves the client that runs. What tells it is what outlives them: the
# watcher's process, started on this very script from this very tree (its working folder: a
# copy of the tree, even one made of hard links to these files, has its own), with the lock it
# still holds open on a file that is no longer this one (on whichever descriptor: bash moves it
# aside while it runs a function), and build/demo, which it holds open too. A watcher closes
# its lock before it ends. Says which of the two is gone ("dossier" or "verrou"), if either.
demonstration_egaree() {
  local fichier pid args fd verrou dossier
  for fichier in /proc/[1-9]*/cmdline; do
    mapfile -d '' -t args 2>/dev/null <"$fichier" || continue
    [ "${#args[@]}" -ge 2 ] && [ "${args[0]##*/}" = bash ] && [ "${args[1]}" -ef scripts/serveur-demo.sh ] || continue
    pid=${fichier%/cmdline}
    [ "$pid/cwd" -ef . ] || continue
    verrou='' dossier=''
    for fd in "$pid"/fd/*; do
      [[ $(readlink "$fd" 2>/dev/null) =~ /serveur\.verrou( \(deleted\))?$ ]] && ! [ "$fd" -ef "$verrous/serveur.verrou" ] && verrou=1
      ! [ "$fd" -ef "$verrous" ] || dossier=1
    done
    if [ -n "$verrou" ]; then
      [ -n "$dossier" ] && echo verrou || echo dossier
      return
    fi
  done
}

if ! flock -n 9 7>&- 8>&-; then
  # A watcher gives the preparation lock up only once its server listens.
  exec 8>&- 9>&-
  echo "La démonstration est déjà ouverte : sa fenêtre revient."
else
  case $(demonstration_egaree) in
    dossier) perdu="son dossier build/demo" ;;
    verrou) perdu="son verrou build/demo/serveur.verrou" ;;
    *) perdu= ;;
  esac
  if [ -n "$perdu" ]; then
    echo "Une démonstration tourne encore, mais $perdu n'est plus là : quittez son client (menu de l'icône, « Quitter »), puis relancez." >&2
    exit 1
  fi
  # A watcher stopped by SIGKILL may have left it.
  rm -f "$verrous/serveur.arret"
  bash scripts/installer.sh lancer 7>&- 9>&-
  # The port is known free before anything is built: another program on it would otherwise be
  # found only once the build is done. With 0, the one the client was last built for while it is
  # free, so that nothing is built afresh.
  libre= dernier=
  [ "$port" != 0 ] || libre=1 dernier=$(sed -n 's|^TAVISEN_SERVEUR:STRING=http://127\.0\.0\.1:\([0-9]*\)$|\1|p' build/demo/CMakeCache.txt 2>/dev/null || :)
  port=$(node -e '
    const net = require("node:net");
    const ecouter = (port, sinon) => {
      const serveur = net.createServer();
      serveur.once("error", sinon);
      serveur.listen(port, "127.0.0.1", () => {
        const pris = serveur.address().port;
        serveur.close(() => console.log(pris));
      });
    };
    const echec = (port) => (e) => {
      console.error(e.code === "EADDRINUSE" ? `le port ${port} du serveur de test est déjà pris par un autre programme` : e.message);
      process.exit(1);
    };
    const [voulu, dernier] = process.argv.slice(1).map(Number);
    if (voulu !== 0) ecouter(voulu, echec(voulu));
    else ecouter(dernier > 0 && dernier < 65536 ? dernier : 0, () => ecouter(0, echec(0)));
  ' "$port" "${dernier:-0}" 7>&- 9>&-) || exit 1
  [ -z "$libre" ] || echo "TAVISEN_DEMO_PORT vaut 0 : la démonstration prend le port libre $port."
  # Said only once the port is known free: a launch refused for it builds nothing.
  [ -x build/demo/src/tavisen ] || echo "La démonstration se construit : la première fois, cela peut prendre quelques minutes."
  adresse=http://127.0.0.1:$port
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
