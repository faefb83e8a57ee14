#!/usr/bin/env bash
# Creates a Sevanto SQLite database file with both tables from sqlite.sql.
# Usage: create-sqlite-db.sh FILE
# An existing file keeps its rows; tables that are missing are added.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $(basename "$0") DATABASE_FILE" >&2
    exit 2
fi
# Installed, the script lies beside the SQL scripts; in the sources, in scripts/ beside sql/.
here="$(cd "$(dirname "$0")" && pwd)"
schema="$here/sqlite.sql"
[ -f "$schema" ] || schema="$here/../sql/sqlite.sql"
db="$1"
mkdir -p "$(dirname "$db")"
if command -v sqlite3 >/dev/null 2>&1; then
    sqlite3 -bail "$db" < "$schema"
else
    python3 - "$db" "$schema" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
with open(sys.argv[2], encoding="utf-8") as f:
    con.executescript(f.read())
con.commit()
con.close()
PY
fi
