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

exec 3< <(exec node tests/serveur/serveur.js --port "$port" --compte demo:demo-tavisen --compte ami:ami-tavisen --etat build/demo/serveur.etat 2>"$journal" 7>&- 8>&- 9>&-)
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

# Whether a client holds its single-instance lock, read from the kernel's table of locks
# rather than by taking the lock: a client started just then would find it taken, try to hand
# over to a socket that is not there, and fail. Matched by inode number alone: another
# filesystem's lock on the same number only keeps the server a little longer.
client_tient_son_verrou() {
  [ -e "$verrou_client" ] || return 1
  local inode
  inode=$(stat -c %i "$verrou_client") || return 1
  grep -Eq "^[0-9]+: FLOCK +[A-Z]+ +WRITE +[0-9]+ +[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks
}

# No client runs once nothing holds a share of the clients lock (a launch holds one from before
# it looks for a server until its client has ended, and the client its own, inherited, which
# also covers a client not yet holding its single-instance lock) and no client holds its own
# lock (a client started by hand, or the one a launch's client handed over to). The latter is
# only looked at with the former held whole, so that no launch's client is starting meanwhile.
while :; do
  attendre flock -x 7 9>&-
  client_tient_son_verrou || break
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
