#!/usr/bin/env bash
# The mailbox in PostgreSQL, shared by machines with folders of their own.
# The test starts its own server on a Unix socket in a temporary folder (no
# TCP), then:
#  - a connection string that reaches no server, or that holds a password,
#    is refused at start, before any call;
#  - machine A takes the scripted calls; machine B, on another folder,
#    lists them and plays one, fetching the very bytes A recorded; B's
#    --save and --delete are what A then lists;
#  - a folder with messages switched to the database sends them at start,
#    a half-written recording among them as interrupted; sent again after
#    a crash that kept them in the folder, they are not stored twice, and
#    another recording of a taken name gets a new one;
#  - the owner calling one machine hears the counts of every machine's
#    messages;
#  - a role's password comes from libpq's password file or PGPASSWORD;
#  - the server goes away while a machine on a SIP line runs: its message
#    stays in the folder, and goes in with the next one once the server is
#    back; nothing is lost;
#  - a message the owner deletes over SIP waits for the end of the
#    listening session, which other machines leave while it goes on; a
#    deletion of a session whose lock nobody holds goes at the next start;
#  - tables of the first layout get the session column at the next start.
#   answering_machine_postgres.sh PROGRAM SCENARIOS WORKDIR
set -uo pipefail
program=$1 scenarios=$2 work=$3
machine_program=$program

fail() { echo "FAIL: $*" >&2; exit 1; }

. "$(dirname "$0")/postgres_server.sh"
pg_find_server

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

. "$(dirname "$0")/sip_machine.sh"
cleanup_all() {
  cleanup
  pg_remove_server
}
trap cleanup_all EXIT

pg_make_server
start_server
conninfo=$pg_conninfo
db() { "$machine_program" --store postgresql --store-conninfo "$conninfo" "$@"; }

# Refused at start: a server that is not there, a password in the string
# (on the command line or in the configuration file).
out=$("$program" --virtual --store postgresql --store-conninfo "host=$pg/nowhere dbname=postgres" \
  --mailbox "$work/refused" 2>&1) && fail "a connection string that reaches no server was taken"
grep -q 'store postgresql: cannot connect to PostgreSQL' <<<"$out" || fail "no clear error for a server not there: $out"
grep -q 'Corvane answering machine on' <<<"$out" && fail "the machine took calls without its database: $out"
out=$("$program" --virtual --store postgresql --store-conninfo "$conninfo password=secret" --mailbox "$work/refused" 2>&1) &&
  fail "a connection string with a password was taken"
grep -q 'holds a password' <<<"$out" || fail "no clear error for a password in the connection string: $out"
printf 'store = "postgresql"\nstore-conninfo = "postgresql://postgres:secret@localhost/postgres"\n' >"$work/pw.toml"
out=$("$program" --virtual --config "$work/pw.toml" --mailbox "$work/refused" 2>&1) &&
  fail "a configuration file with a password in the connection string was taken"
grep -q 'holds a password' <<<"$out" || fail "no clear error for a password in the configuration file: $out"

# Machine A takes the scripted calls; its messages leave its folder.
db --virtual --store-machine machine-a --mailbox "$work/a" >"$work/a.out" 2>&1
status=$?
cat "$work/a.out"
[ $status -eq 0 ] || fail "machine A exited with $status"
grep -q '^check passed$' "$work/a.out" || fail "machine A's check, reading its messages back from the database, failed"
[ "$(grep -c 'stored .* in the database' "$work/a.out")" -eq 3 ] || fail "machine A did not store 3 messages"
shopt -s nullglob dotglob
left=("$work/a"/*.wav "$work/a"/.*.part)
[ ${#left[@]} -eq 0 ] || fail "machine A's folder still holds ${left[*]}"
[ ! -s "$work/a/index.jsonl" ] || fail "machine A's folder index still names the messages the database took"
[ "$(sql "SELECT count(*) FROM corvane_messages WHERE machine = 'machine-a'")" = 3 ] || fail "the table does not hold 3 rows"

# Machine B, on a folder of its own, lists and plays them.
listing=$(db --list --mailbox "$work/b") || fail "B's --list failed"
echo "$listing"
grep -q ': 3 message(s)$' <<<"$listing" || fail "B's --list does not show 3 messages"
[ "$(grep -c '(machine-a)$' <<<"$listing")" -eq 3 ] || fail "B's --list does not name machine A for each message"
played=$(db --virtual --play 2 --mailbox "$work/b") || fail "B's --play 2 failed: $played"
echo "$played"
file=$(sed -n 's/^fetched \([^ ]*\) of machine-a from the database: .*/\1/p' <<<"$played")
sent=$(sed -n "s/.*stored $file in the database (\\([0-9]* bytes, sha256 [0-9a-f]*\\)).*/\\1/p" "$work/a.out")
[ -n "$file" ] && [ -n "$sent" ] || fail "B's --play does not say what it fetched, or A did not log sending it"
grep -q "^fetched $file of machine-a from the database: $sent$" <<<"$played" ||
  fail "B played other bytes than A recorded ($sent)"
grep -Eq "^(playing $file on the sound card|no sound card on this machine: playing $file on)" <<<"$played" ||
  fail "B's --play did not play $file"
# B keeps the first and deletes the last; A sees it.
db --save 1 --mailbox "$work/b" || fail "B's --save 1 failed"
db --delete 3 --mailbox "$work/b" || fail "B's --delete 3 failed"
listing=$(db --list --mailbox "$work/a") || fail "A's --list failed"
echo "$listing"
grep -q ': 2 message(s)$' <<<"$listing" || fail "A does not see B's delete"
[ "$(grep -c ' saved ' <<<"$listing")" -eq 1 ] || fail "A does not see B's save"
[ "$(sql "SELECT count(*) FROM corvane_messages WHERE state = 'removed' AND audio IS NULL")" = 1 ] ||
  fail "the deleted message's audio is still in the table"
db --delete 3 --mailbox "$work/a" 2>/dev/null && fail "--delete of a message no longer there succeeded"

# A folder with messages of its own, switched to the database: they go in
# at start. Sent again (a crash after the commit kept them in the folder),
# they are not stored twice; another recording under a taken name gets
# the next one.
"$program" --virtual --mailbox "$work/c" >"$work/c-folder.out" 2>&1 || { cat "$work/c-folder.out"; fail "the folder run failed"; }
cp -a "$work/c" "$work/c-copy" || fail "cannot copy the folder"
# (The simulated callers are alike in every run: each run's new message is
# recorded in a format of its own, so that no two are the same bytes.)
db --virtual --calls 1 --format 16000:16:1 --store-machine machine-c --mailbox "$work/c" >"$work/c1.out" 2>&1
status=$?
cat "$work/c1.out"
[ $status -eq 0 ] || fail "the switched machine exited with $status"
[ "$(grep -c 'stored .* in the database' "$work/c1.out")" -eq 4 ] || fail "the folder's 3 and the new message were not stored"
grep -q 'NOTICE' "$work/c1.out" && fail "the server's notices (the tables are there already) show in the output"
# The walk-through's owner, calling machine C, hears the database's counts:
# A's saved and new one with C's four.
grep -q 'owner session: answered; the counts heard ("You have five new messages and one saved message' "$work/c1.out" ||
  fail "the owner calling machine C did not hear the counts of every machine's messages"
rm -rf "$work/c" && cp -a "$work/c-copy" "$work/c" || fail "cannot put the folder back"
wavs=("$work/c"/*.wav)
cp "${wavs[1]}" "${wavs[0]}" || fail "cannot replace a recording"
first=$(basename "${wavs[0]}")
# And a recording a killed machine left half-written.
cp "${wavs[2]}" "$work/c/.20261224-235959_5550199.wav.part" || fail "cannot leave a half-written recording"
db --virtual --calls 1 --format 22050:16:1 --store-machine machine-c --mailbox "$work/c" >"$work/c2.out" 2>&1
status=$?
cat "$work/c2.out"
[ $status -eq 0 ] || fail "the machine started again exited with $status"
# (-2, or -3 when the first run's new message, from the same caller in the
# same second, took -2.)
grep -Eq "stored $first in the database as ${first%.wav}-[23].wav" "$work/c2.out" ||
  fail "another recording under a taken name did not get a new one"
[ "$(grep -c 'was in the database already' "$work/c2.out")" -eq 2 ] || fail "the 2 messages sent again were not recognised"
grep -q 'kept 20261224-235959_5550199.wav, interrupted' "$work/c2.out" || fail "the half-written recording was not kept"
grep -q 'stored 20261224-235959_5550199.wav in the database' "$work/c2.out" || fail "the interrupted message was not stored"
[ "$(sql "SELECT ended FROM corvane_messages WHERE file = '20261224-235959_5550199.wav'")" = interrupted ] ||
  fail "the interrupted message is not stored as interrupted"
[ "$(sql "SELECT count(*) FROM corvane_messages WHERE machine = 'machine-c'")" = 7 ] ||
  fail "machine C's messages are not each stored once (3 + 1, the replaced one, the interrupted one, the new one)"

# The server goes away while machine D answers a SIP line.
sox -n -r 8000 -b 16 -c 1 "$work/greeting.wav" synth 0.5 sine 440 vol 0.3 || fail "sox cannot make the greeting"
# start_machine runs "$program" in the background; exec keeps its pid the
# machine's. (Only ever called in a subshell.)
program=db_program
db_program() { exec "$machine_program" --store postgresql --store-conninfo "$conninfo" "$@"; }
start_machine 1 --calls 2 --rings 0 --greeting "$work/greeting.wav" --store-machine machine-d --mailbox "$work/d"
# Its folder is its own: another machine may not send from it.
out=$(db --virtual --mailbox "$work/d" 2>&1) && fail "a second machine took machine D's folder"
grep -q 'another machine sends the messages of' <<<"$out" || fail "no clear error for a second machine on a folder: $out"
stop_server
call() {
  timeout 40 sipp 127.0.0.1:"${ports[0]}" -i 127.0.0.1 -p 0 -mi 127.0.0.1 -mp 0 -nostdin -timeout 35s -timeout_error \
    -sf "$scenarios/caller_plays_capture.xml" -m 1 -d 200 -key from "\"Caller $1\" <sip:555010$1@127.0.0.1>" \
    -key hdr1 'X-Corvane-Test: 1' -key hdr2 'X-Corvane-Test: 2' >"$work/sipp-$1.out" 2>&1 ||
    { tail -20 "$work/sipp-$1.out"; cat "$work/am.out"; fail "sipp's call $1 failed"; }
}
call 1
for _ in $(seq 100); do
  grep -q 'until the database takes it' "$work/am.out" && break
  sleep 0.05
done
grep -q 'until the database takes it' "$work/am.out" || { cat "$work/am.out"; fail "machine D did not keep its message"; }
grep -q 'until the database takes it (cannot connect to PostgreSQL: .*); trying again' "$work/am.out" ||
  fail "machine D does not say on one line why it keeps its message"
wavs=("$work/d"/*.wav)
[ ${#wavs[@]} -eq 1 ] || fail "machine D's folder does not hold the message the database could not take"
[ "$(grep -c . "$work/d/index.jsonl")" -eq 1 ] || fail "machine D's folder index does not name the message it keeps"
start_server
call 2
timeout 20 tail --pid="$am" -f /dev/null
wait "$am"
status=$?
am=
cat "$work/am.out"
[ $status -eq 0 ] || fail "machine D exited with $status"
grep -q '^check passed$' "$work/am.out" || fail "machine D's check failed"
[ "$(grep -c 'stored .* in the database' "$work/am.out")" -eq 2 ] || fail "machine D did not store both messages"
wavs=("$work/d"/*.wav)
[ ${#wavs[@]} -eq 0 ] || fail "machine D's folder still holds ${wavs[*]}"
[ "$(sql "SELECT count(*) FROM corvane_messages WHERE machine = 'machine-d' AND audio IS NOT NULL")" = 2 ] ||
  fail "the table does not hold machine D's 2 messages"
listing=$(db --list --mailbox "$work/b") || fail "B's last --list failed"
echo "$listing"
grep -q ': 11 message(s)$' <<<"$listing" || fail "B does not list the 11 messages (A's 2, C's 7, D's 2)"

# The owner calls machine G over SIP and deletes the first message: it
# waits for the session's end. While the session goes on (machine G
# stopped, its connection and the session's lock kept), another machine's
# start leaves it and removes the deletion of a session whose lock nobody
# holds (ended on a machine that was killed), and B's --delete removes its
# own at once; once the session ends, its deletion goes and so does its
# lock, while machine G runs on.
owner_keys "$work"
export CORVANE_OWNER_PIN=4321
start_machine 1 --calls 2 --rings 0 --owner-number 5550199 --store-machine machine-g --mailbox "$work/g"
unset CORVANE_OWNER_PIN
owner_deletes STOP
deleted=$(sql "SELECT machine || ' ' || file || ' ' || coalesce(session, '') FROM corvane_messages WHERE state = 'deleted'")
read -r owner_machine owner_file owner_session <<<"$deleted"
[ "$(grep -c . <<<"$deleted")" -eq 1 ] && [[ $owner_session =~ ^machine-g/[0-9-]+$ ]] ||
  { cat "$work/am.out"; fail "the owner's deletion is not one row naming machine G's session: $deleted"; }
read -r ended_machine ended_file <<<"$(sql "UPDATE corvane_messages SET state = 'deleted', session = 'machine-x/1-0-1'
  WHERE id = (SELECT max(id) FROM corvane_messages WHERE state <> 'removed' AND file <> '$owner_file')
  RETURNING machine || ' ' || file")"
[ -n "$ended_file" ] || fail "cannot mark a message deleted in an ended session"
db --virtual --calls 1 --store-machine machine-h --mailbox "$work/h" >"$work/h.out" 2>&1 ||
  { cat "$work/h.out"; fail "machine H's run failed"; }
grep -q "^mailbox: removed $ended_file of $ended_machine\$" "$work/h.out" ||
  { cat "$work/h.out"; fail "a start did not remove the deletion of a session that ended"; }
[ "$(sql "SELECT state FROM corvane_messages WHERE file = '$owner_file'")" = deleted ] ||
  { cat "$work/h.out"; fail "another machine's start removed the deletion of a session still going on"; }
last=$(db --list --mailbox "$work/b" | grep -E '^ *[0-9]+ ' | grep -v ' deleted ' | tail -1 | awk '{ print $1 }')
out=$(db --delete "$last" --mailbox "$work/b") || fail "B's --delete $last failed: $out"
echo "$out"
[ "$(grep -c '^mailbox: removed ' <<<"$out")" -eq 1 ] && ! grep -q "removed $owner_file " <<<"$out" ||
  fail "B's --delete did not remove its own deletion alone: $out"
[ "$(sql "SELECT state FROM corvane_messages WHERE file = '$owner_file'")" = deleted ] ||
  fail "B's --delete removed the deletion of a session still going on"
kill -CONT "$am" 2>/dev/null
wait "$sipp_pid" 2>/dev/null
sipp_pid=
for _ in $(seq 200); do
  [ "$(sql "SELECT state FROM corvane_messages WHERE file = '$owner_file'")" = removed ] &&
    [ "$(sql "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'")" = 0 ] && break
  kill -0 "$am" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$am" 2>/dev/null || { cat "$work/am.out"; fail "machine G ended with its owner's call"; }
[ "$(sql "SELECT state FROM corvane_messages WHERE file = '$owner_file'")" = removed ] ||
  { cat "$work/am.out"; fail "the owner's deletion stayed after the session's end"; }
[ "$(sql "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'")" = 0 ] ||
  fail "machine G still holds the ended session's lock"
kill "$am" 2>/dev/null
wait "$am" 2>/dev/null
am=

# A database of the first layout, without the session column, is brought
# to the second by the next machine that starts.
sql "ALTER TABLE corvane_messages DROP COLUMN session; DELETE FROM corvane_schema WHERE version = 2" >/dev/null ||
  fail "cannot put the tables back to their first layout"
db --list --mailbox "$work/b" >/dev/null || fail "--list on the tables of the first layout failed"
[ "$(sql "SELECT max(version) FROM corvane_schema")" = 2 ] &&
  [ "$(sql "SELECT count(*) FROM information_schema.columns WHERE table_name = 'corvane_messages' AND column_name = 'session'")" = 1 ] ||
  fail "the tables of the first layout were not brought to the second"

# A role with a password, which comes only from libpq's password file or
# PGPASSWORD: its own database, the tables made there by the machine.
sql "CREATE ROLE corvane LOGIN PASSWORD 'machine-pass'" >/dev/null || fail "cannot make the role"
sql "CREATE DATABASE corvane OWNER corvane" >/dev/null || fail "cannot make the database"
"${as_server[@]}" sed -i '1i local all corvane scram-sha-256' "$data/pg_hba.conf" || fail "cannot edit pg_hba.conf"
sql "SELECT pg_reload_conf()" >/dev/null || fail "the server did not reload its configuration"
role="host=$sock dbname=corvane user=corvane"
out=$(env -u PGPASSWORD -u PGPASSFILE HOME="$work" "$machine_program" --virtual --store postgresql --store-conninfo "$role"   --mailbox "$work/e" 2>&1) && fail "the machine connected without the role's password"
grep -q 'store postgresql: cannot connect to PostgreSQL: .*password' <<<"$out" || fail "no clear error without the password: $out"
printf '%s:5432:corvane:corvane:machine-pass\n' "$sock" >"$work/pgpass" && chmod 600 "$work/pgpass"
env -u PGPASSWORD PGPASSFILE="$work/pgpass" "$machine_program" --virtual --calls 1 --store postgresql \
  --store-conninfo "$role" --mailbox "$work/e" >"$work/e.out" 2>&1 || { cat "$work/e.out"; fail "machine E failed with the password file"; }
grep -q '^check passed$' "$work/e.out" || fail "machine E's check failed"
listing=$(env -u PGPASSFILE PGPASSWORD=machine-pass HOME="$work" "$machine_program" --list --store postgresql \
  --store-conninfo "$role" --mailbox "$work/b") || fail "--list with PGPASSWORD failed"
grep -q ': 1 message(s)$' <<<"$listing" || fail "the role's database does not list machine E's message"
grep -rq 'machine-pass' "$work"/*.out && fail "the password shows in a machine's output"
echo "PostgreSQL store checked"
