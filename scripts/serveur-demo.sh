#!/usr/bin/env bash
# The demonstration's server, run for scripts/lancer.sh --demo and kept for as long as a client
# runs on the demonstration's data folder, whichever launch started it, or none. The launch
# starts it in a session of its own and deaf to SIGHUP: however the launches end, their
# terminal closed included, this goes on until the last client has ended.
#   serveur-demo.sh PORT
# From the launch, with the locks it holds (see lancer.sh): descriptor 8, the preparation lock,
# given up once the server listens; 9, the server lock, held until the server is gone. On the
# standard output one line, "pret", once the server has said that it listens; otherwise the
# server's failure goes to the standard error, and this ends with 1.
set -uo pipefail
trap '' HUP PIPE
cd "$(dirname "$0")/.." || exit 1

port=$1
verrous=build/demo
journal=$verrous/serveur.journal
# The client's single-instance lock: `instance/<identifiant>.verrou` in its data folder
# (hote/src/stockage/stockage_local.cpp, hote/src/configuration/identite.h).
verrou_client=$XDG_DATA_HOME/Tavisen/instance/fr.tavisen.bureau.verrou

# A descriptor of its own: the launch's share of this lock is not this script's.
exec 7>"$verrous/clients.verrou"

exec 3< <(exec node tests/serveur/serveur.js --port "$port" --compte demo:demo-tavisen 2>"$journal" 7>&- 8>&- 9>&-)
serveur=$!
attente=
arreter() {
  kill -TERM "$serveur" 2>/dev/null
  wait "$serveur" 2>/dev/null
}
trap '[ -z "$attente" ] || kill "$attente" 2>/dev/null; arreter; exit 143' TERM INT

# A connection to the port would not tell this server from another program on it.
IFS= read -r ligne <&3
if [[ $ligne != "Serveur de test sur http://127.0.0.1:$port"* ]]; then
  wait "$serveur"
  # Given up before the preparation lock: the launch that takes that lock next finds no server.
  exec 9>&-
  cat "$journal" >&2
  exit 1
fi
echo pret 2>/dev/null
exec 8>&- >/dev/null 2>>"$journal"

# Waits, without keeping a signal waiting, for a command run in the background.
attendre() {
  "$@" &
  attente=$!
  wait "$attente"
  local statut=$?
  attente=
  return "$statut"
}

# No client runs once nothing holds a share of the clients lock (a launch holds one from before
# it looks for a server until its client has ended, and the client its own, inherited, which
# also covers a client not yet holding its single-instance lock) and the client's own lock is
# free (a client started by hand, or the one a launch's client handed over to). The latter is
# only tried with the former held whole, so that no launch's client is starting meanwhile: one
# that found its lock taken would try to hand over to a socket that is not there, and fail. The
# try holds that lock only while `true` runs; a client started by hand in that very instant is
# the one it cannot keep out.
while :; do
  attendre flock -x 7 9>&-
  if [ ! -e "$verrou_client" ]; then break; fi
  flock -n -E 75 "$verrou_client" true 7>&- 9>&-
  [ $? -ne 75 ] && break
  flock -u 7 9>&-
  attendre sleep 0.5
done

# A launch that comes meanwhile waits for the clients lock, and says why on seeing this file.
: > "$verrous/serveur.arret"
arreter
rm -f "$verrous/serveur.arret"
# Given up before the clients lock: the launch that takes that lock next starts its own server.
exec 9>&-
exit 0
