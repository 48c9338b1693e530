#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, reachable only through a Unix socket in its folder.
#   scripts/pg-cluster.sh start <folder>   removes a cluster left at <folder>, makes a new one, starts it
#   scripts/pg-cluster.sh stop <folder>    stops it at once and removes <folder>
#   scripts/pg-cluster.sh pause <folder>   shuts it down, keeping it (a server restarted; the test
#                                          cluster commits without waiting, so a shutdown at once
#                                          would lose the last commits)
#   scripts/pg-cluster.sh resume <folder>  starts a paused one again
#   scripts/pg-cluster.sh start-tls <folder> <port>
#                                          as start, but one that takes only encrypted connections,
#                                          on 127.0.0.1:<port> alone (no socket), see below
# The superuser is `dorvik`; every local connection is trusted but the role `dorvik_pw`'s, which
# must give its password (`secret`), and those of the members of the group `dorvik_scram` (a test
# puts the roles there whose passwords it checks). Run as root, the server runs as the `postgres`
# user and the folder belongs to it. Exit status 3: the server's programs (or, for start-tls,
# openssl) are missing.
#
# The encrypted cluster trusts every connection over TLS from 127.0.0.1 and refuses every other
# (pg_hba.conf: one `hostssl` line). A throwaway CA made for it, <folder>/ca.crt, signed the
# server's certificate, which names `localhost` alone (subjectAltName DNS:localhost, so 127.0.0.1
# does not match it), and <folder>/other.crt, a certificate for another name (other.example).
set -euo pipefail
action=${1:-}
folder=${2:-}
port=${3:-}
if [[ ! $action =~ ^(start|start-tls|stop|pause|resume)$ || -z $folder || $folder != /* ]] ||
  [[ $action = start-tls && ! $port =~ ^[0-9]+$ ]]; then
  echo "usage: $0 start|stop|pause|resume <absolute folder>, or $0 start-tls <absolute folder> <port>" >&2
  exit 2
fi

bindir=""
for dir in "$(pg_config --bindir 2>/dev/null || true)" $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
    bindir=$dir
    break
  fi
done
if [ -z "$bindir" ]; then
  echo "no PostgreSQL server programs (initdb, pg_ctl) found: install postgresql" >&2
  exit 3
fi
if [ "$action" = start-tls ] && ! command -v openssl >/dev/null; then
  echo "no openssl found: install openssl" >&2
  exit 3
fi

# The server refuses to run as root: as root, its programs run as `postgres`.
as_server=()
[ "$(id -u)" -eq 0 ] && as_server=(runuser -u postgres --)
data=$folder/data

stop_cluster() {
  if [ -f "$data/postmaster.pid" ]; then
    (cd / && "${as_server[@]}" "$bindir/pg_ctl" stop -D "$data" -m immediate -w >/dev/null 2>&1) || true
  fi
  rm -rf "$folder"
}

if [ "$action" = stop ]; then
  stop_cluster
  exit 0
fi
if [ "$action" = pause ]; then
  (cd / && "${as_server[@]}" "$bindir/pg_ctl" stop -D "$data" -m fast -w >/dev/null)
  exit 0
fi
if [ "$action" = resume ]; then
  (cd / && "${as_server[@]}" "$bindir/pg_ctl" start -D "$data" -l "$folder/server.log" -w -s >/dev/null) ||
    { cat "$folder/server.log" >&2; exit 1; }
  exit 0
fi

stop_cluster
mkdir -p "$folder"
chmod 700 "$folder"
[ ${#as_server[@]} -gt 0 ] && chown postgres:postgres "$folder"
cd /
# Locale C, as the README's server set-up makes the program's database: the program refuses a
# database whose character type folds more than the ASCII letters.
"${as_server[@]}" "$bindir/initdb" -D "$data" -U dorvik -E UTF8 --locale=C --auth=trust >"$folder/initdb.log" 2>&1 ||
  { cat "$folder/initdb.log" >&2; exit 1; }
cat >>"$data/postgresql.conf" <<CONF
fsync = off
synchronous_commit = off
full_page_writes = off
CONF

if [ "$action" = start-tls ]; then
  # Elliptic-curve keys: made in milliseconds, where RSA keys take a noticeable while.
  key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  (
    cd "$folder"
    openssl req -x509 "${key[@]}" -days 2 -subj "/CN=Dorvik test CA" -keyout ca.key -out ca.crt \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    for name in localhost other.example; do
      openssl req -new "${key[@]}" -subj "/CN=$name" -keyout "$name.key" -out "$name.csr"
      openssl x509 -req -in "$name.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out "$name.crt" \
        -extfile <(echo "subjectAltName=DNS:$name")
    done
    mv other.example.crt other.crt
    mv other.example.key other.key
    rm -f ./*.csr ca.srl
  ) 2>"$folder/openssl.log" || { cat "$folder/openssl.log" >&2; exit 1; }
  # The server reads its key only when the key belongs to it and no one else may read it.
  mv "$folder/localhost.crt" "$data/server.crt"
  mv "$folder/localhost.key" "$data/server.key"
  chmod 600 "$data/server.key"
  [ ${#as_server[@]} -gt 0 ] && chown postgres:postgres "$data/server.crt" "$data/server.key"
  cat >>"$data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = ''
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
CONF
  cat >"$data/pg_hba.conf" <<HBA
# TYPE  DATABASE  USER  ADDRESS       METHOD
hostssl all       all   127.0.0.1/32  trust
HBA
  "${as_server[@]}" "$bindir/pg_ctl" start -D "$data" -l "$folder/server.log" -w -s >/dev/null ||
    { cat "$folder/server.log" >&2; exit 1; }
  exit 0
fi

cat >>"$data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$folder'
CONF
cat >"$data/pg_hba.conf" <<HBA
# TYPE  DATABASE  USER           METHOD
local   all       dorvik_pw      scram-sha-256
local   all       +dorvik_scram  scram-sha-256
local   all       all            trust
HBA
"${as_server[@]}" "$bindir/pg_ctl" start -D "$data" -l "$folder/server.log" -w -s >/dev/null ||
  { cat "$folder/server.log" >&2; exit 1; }
"${as_server[@]}" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$folder" -U dorvik -d postgres \
  -c "CREATE ROLE dorvik_pw LOGIN PASSWORD 'secret'" -c "CREATE ROLE dorvik_scram NOLOGIN"
