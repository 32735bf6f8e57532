# Shared by the tests that keep the mailbox in PostgreSQL (sourced): a
# server of the test's own on a Unix socket in a temporary folder (no TCP),
# trusting local connections. The caller sets work and defines fail.
#   pg_find_server          exits 77 unless Debian's server binaries are here
#   pg_make_server          a new database cluster; sets pg, data, sock,
#                           pg_conninfo and as_server (how to run its tools)
#   start_server, stop_server, pg_remove_server (stops it, removes its folder)
#   sql QUERY               one query, its rows unaligned
# The server ends by itself after pg_server_seconds (150 by default), so
# that it does not outlive a test killed before it stops the server.

pg_find_server() {
  pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ] || [ ! -x "$pgbin/postgres" ]; then
    echo "SKIP: the PostgreSQL server binaries (Debian's postgresql package) are not installed"
    exit 77
  fi
}

pg_make_server() {
  # The server's own folder, which its user must own; PostgreSQL refuses to
  # run as root, so as root it runs as the postgres user.
  pg=$(mktemp -d "${TMPDIR:-/tmp}/corvane-pg.XXXXXX") || fail "cannot make a folder for the server"
  as_server=()
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || fail "running as root, and there is no postgres user to run the server as"
    as_server=(runuser -u postgres --)
    chown postgres "$pg"
  fi
  chmod 700 "$pg"
  data=$pg/data sock=$pg
  pg_conninfo="host=$sock dbname=postgres user=postgres"
  "${as_server[@]}" "$pgbin/initdb" -D "$data" --auth=trust -U postgres -E UTF8 --no-sync >"$work/initdb.log" 2>&1 ||
    { cat "$work/initdb.log"; fail "initdb failed"; }
}

server=
stop_server() {
  [ -n "$server" ] || return 0
  "${as_server[@]}" "$pgbin/pg_ctl" stop -D "$data" -m fast -t 20 >/dev/null 2>&1 || kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
}

start_server() {
  timeout "${pg_server_seconds:-150}" "${as_server[@]}" "$pgbin/postgres" -D "$data" -k "$sock" \
    -c listen_addresses='' -c fsync=off >>"$work/postgres.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do
    "$pgbin/pg_isready" -q -h "$sock" && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  cat "$work/postgres.log"
  fail "the PostgreSQL server did not start"
}

pg_remove_server() {
  stop_server
  [ -n "${pg:-}" ] && rm -rf "$pg"
}

sql() { "$pgbin/psql" -X -At -h "$sock" -U postgres -d postgres -c "$1"; }
