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
# The folder itself, held for as long as this runs: a launch tells by it whether build/demo is
# still this demonstration's, when it finds this script's server lock no longer there.
exec 6<"$verrous"

# The server does not outlive this script, however this ends, SIGKILL included: this script alone
# holds the other end of the guard's pipe (bash gives a coprocess's descriptors to no other
# child), and once it is gone the guard ends the process group, the server and whatever else this
# started. The launch starts this in a session of its own, whose group is this script's; run
# otherwise, `$$` names no group, and the guard ends nothing. The guard runs no other program: a
# redirection of its own would only set the locks aside, still open, where `exec` closes them.
coproc GARDE {
  exec 2>/dev/null 7>&- 8>&- 9>&-
  read -r _
  kill -TERM -- "-$$"
}

# Starts the server, and answers once it has said that it listens, or fails once it has ended
# without. A connection to the port would not tell this server from another program on it. What
# the server says afterwards is read to its end, which is the server's: `lecteur` then ends of
# itself, with 0. This script keeps the pipe open (descriptor 3), so that a reader ended
# otherwise, by a signal, is started again on it: it takes nothing from the server with it.
demarrer() {
exec 3< <(exec node tests/serveur/serveur.js --port "$port" --compte demo:demo-tavisen --compte ami:ami-tavisen --etat build/demo/serveur.etat 2>"$journal" 3<&- 7>&- 8>&- 9>&-)
  serveur=$!
  local ligne
  IFS= read -r ligne <&3
  if [[ $ligne != "Serveur de test sur http://127.0.0.1:$port"* ]]; then
    wait "$serveur"
    exec 3<&-
    return 1
  fi
  lire
}
lire() {
  cat <&3 >/dev/null 2>&1 7>&- 8>&- 9>&- &
  lecteur=$!
}

serveur=
lecteur=
attente=
arreter() {
  [ -z "$serveur" ] || kill -TERM "$serveur" 2>/dev/null
  wait ${serveur:+"$serveur"} ${lecteur:+"$lecteur"} 2>/dev/null
}
trap '[ -z "$attente" ] || kill "$attente" 2>/dev/null; arreter; exit 143' TERM INT

if ! demarrer; then
  # Given up before the preparation lock: the launch that takes that lock next finds no server.
  exec 9>&-
  cat "$journal" >&2
  exit 1
fi
# What the server said before it listened (a state file it could not read and set aside) is for
# the user to see, not only for the journal.
[ ! -s "$journal" ] || cat "$journal" >&2
echo pret 2>/dev/null
exec 8>&- >/dev/null 2>>"$journal"

# The server has ended under a client that runs, or may: started again, on the same command line,
# it keeps what was done. Its journal, the reason why it ended, is kept beside the new one. If it
# cannot start again, the launch that comes next starts one of its own, and says why not.
redemarrer() {
  wait "$serveur"
  local statut=$?
  mv -f "$journal" "$journal.precedent"
  if ! demarrer; then
    exec 9>&-
    exit 1
  fi
  exec 2>>"$journal"
  echo "Le serveur s'était arrêté (statut $statut) alors qu'un client tournait : il a redémarré." >&2
}

# Waits, without keeping a signal waiting, for a command run in the background, and answers its
# status; if the server ends first, stops the command, starts the server again, and fails.
attendre() {
  "$@" 3<&- &
  attente=$!
  local fini='' statut
  while :; do
    wait -n -p fini "$attente" "$lecteur"
    statut=$?
    [ "$fini" = "$lecteur" ] || break
    if [ "$statut" != 0 ]; then
      lire
      continue
    fi
    kill "$attente" 2>/dev/null
    wait "$attente"
    attente=
    # It may have taken the lock it was waiting for.
    flock -u 7 9>&-
    redemarrer
    return 1
  done
  attente=
  return "$statut"
}

# A file as the kernel's table of locks names it: its filesystem's device, the one the table of
# mounts gives (stat gives another for a btrfs subvolume), and its inode number, the number alone
# being any other filesystem's too.
numero_verrou() {
  local peripherique inode
  peripherique=$(findmnt -n -o MAJ:MIN -T "$1") && inode=$(stat -c %i "$1") || return 1
  [[ $peripherique =~ ^[[:space:]]*([0-9]+):([0-9]+)[[:space:]]*$ ]] || return 1
  printf '%02x:%02x:%s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "$inode"
}

# Whether a client holds its single-instance lock, read from the kernel's table of locks
# rather than by taking the lock: a client started just then would find it taken, try to hand
# over to a socket that is not there, and fail. The table is read while this script holds a lock
# of its own, on build/demo itself, which nothing else locks, taken by a `flock` that lasts as
# long as the reading (a table in a PID namespace hides the locks of processes that have ended).
# A table that does not list that lock (an empty file mounted over it, some sandboxes) is no
# better than one that cannot be read: a client may run, and the server stays, said once in the
# journal.
douteuse=
client_tient_son_verrou() {
  [ -e "$verrou_client" ] || return 1
  local client propre table
  client=$(numero_verrou "$verrou_client") && propre=$(numero_verrou "$verrous") || return 0
  local tenu='^[0-9]+: FLOCK +[A-Z]+ +WRITE +[0-9]+ +'
  local doute
  if ! table=$(flock -n "$verrous" cat /proc/locks 2>/dev/null); then
    doute="ne se lit pas"
  elif ! grep -Eq "$tenu$propre " <<<"$table"; then
    doute="ne montre pas les verrous tenus"
  else
    douteuse=
    grep -Eq "$tenu$client " <<<"$table"
    return
  fi
  [ "$douteuse" = "$doute" ] || echo "La table des verrous du noyau (/proc/locks) $doute : le serveur reste, un client pouvant tourner." >&2
  douteuse=$doute
  return 0
}

# No client runs once nothing holds a share of the clients lock (a launch holds one from before
# it looks for a server until its client has ended, and the client its own, inherited, which
# also covers a client not yet holding its single-instance lock) and no client holds its own
# lock (a client started by hand, or the one a launch's client handed over to). The latter is
# only looked at with the former held whole, so that no launch's client is starting meanwhile.
# A wait for the lock that ends otherwise than with the lock (a signal) is started again.
while :; do
  attendre flock -x 7 9>&- || continue
  client_tient_son_verrou || break
  flock -u 7 9>&-
  attendre sleep 0.5 || :
done

# A launch that comes meanwhile waits for the clients lock, and says why on seeing this file.
: > "$verrous/serveur.arret"
arreter
rm -f "$verrous/serveur.arret"
# Given up before the clients lock: the launch that takes that lock next starts its own server.
exec 9>&-
exit 0
