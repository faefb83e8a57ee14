#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, on a free loopback port, with the database "Sevanto" made from
# sql/postgresql.sql and its two logins.
#
#   eval "$(scripts/pg-test-server.sh start)"   # sets SEVANTO_TEST_PG and SEVANTO_TEST_PG_DIR
#   scripts/pg-test-server.sh stop "$SEVANTO_TEST_PG_DIR"
#
# SEVANTO_TEST_PG reads "host=127.0.0.1 port=N dbname=Sevanto user=postgres password=P depositor_password=D
# admin_password=A"; the passwords are made up afresh at each start. Only stdout carries the export lines.
# "start --bare" makes no database and no logins (for a test that makes them itself): SEVANTO_TEST_PG then reads
# "host=127.0.0.1 port=N dbname=postgres user=postgres password=P", and the server's socket is in SEVANTO_TEST_PG_DIR.
# Run as root, the server runs as the postgres user (initdb and pg_ctl refuse root); any cluster the system's
# postgresql package runs is left alone.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

die() { echo "pg-test-server: $*" >&2; exit 1; }

pg_bin() {
    local bin
    bin="$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n 1)"
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
        die "no PostgreSQL server binaries under /usr/lib/postgresql"
    fi
    echo "$bin"
}

# Runs a command as the server's owner: postgres when we are root, else ourselves.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

random_password() { od -An -N12 -tx1 /dev/urandom | tr -d ' \n'; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start() {
    local bare="${1:-}"
    [ -z "$bare" ] || [ "$bare" = "--bare" ] || die "usage: $(basename "$0") start [--bare]"
    local bin dir port superpw deppw admpw
    bin="$(pg_bin)"
    if [ "$(id -u)" -eq 0 ]; then
        id postgres >/dev/null 2>&1 || die "the postgres user does not exist"
    fi
    dir="$(mktemp -d /tmp/sevanto-pg.XXXXXX)"
    chmod 700 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
    superpw="$(random_password)"
    deppw="$(random_password)"
    admpw="$(random_password)"
    # The password file lives in the folder only the server's owner can read.
    (umask 077; printf '%s\n' "$superpw" > "$dir/pwfile")
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir/pwfile"; fi

    as_owner "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pwfile" -E UTF8 --no-locale \
        --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; die "initdb failed"; }
    rm -f "$dir/pwfile"

    local tries=0
    while :; do
        port="$(free_port)"
        as_owner tee -a "$dir/data/postgresql.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
unix_socket_permissions = 0700
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
        if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null 2>&1; then
            break
        fi
        tries=$((tries + 1))
        if [ "$tries" -ge 3 ]; then
            cat "$dir/server.log" >&2 || true
            rm -rf "$dir"
            die "the server did not start"
        fi
    done

    if [ -n "$bare" ]; then
        printf "export SEVANTO_TEST_PG='host=127.0.0.1 port=%s dbname=postgres user=postgres password=%s'\n" \
            "$port" "$superpw"
        printf "export SEVANTO_TEST_PG_DIR='%s'\n" "$dir"
        return
    fi
    local psql=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres)
    as_owner "${psql[@]}" -d postgres -c 'CREATE DATABASE "Sevanto"' >/dev/null \
        || { stop "$dir"; die "creating the database failed"; }
    as_owner "${psql[@]}" -d Sevanto -v depositor_password="$deppw" -v admin_password="$admpw" -f - \
        <"$here/sql/postgresql.sql" >/dev/null \
        || { stop "$dir"; die "sql/postgresql.sql failed"; }

    printf "export SEVANTO_TEST_PG='host=127.0.0.1 port=%s dbname=Sevanto user=postgres password=%s depositor_password=%s admin_password=%s'\n" \
        "$port" "$superpw" "$deppw" "$admpw"
    printf "export SEVANTO_TEST_PG_DIR='%s'\n" "$dir"
}

stop() {
    local dir="${1:-}"
    [ -n "$dir" ] || die "usage: $(basename "$0") stop DIR"
    # Only ever remove a folder this script made.
    case "$(basename "$dir")" in
        sevanto-pg.*) ;;
        *) die "$dir is not a folder made by this script" ;;
    esac
    [ -d "$dir" ] || return 0
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$(pg_bin)/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case "${1:-}" in
    start) start "${2:-}" ;;
    stop) stop "${2:-}" ;;
    *) echo "usage: $(basename "$0") start [--bare] | stop DIR" >&2; exit 2 ;;
esac
