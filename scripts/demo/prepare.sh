#!/usr/bin/env bash
# Fills a demo folder: both programs from a build, the help, the sample policy page, a SQLite database and a
# Sevanto.ini that publishes the sample policy, with the database's published-policies table saying the same.
# Usage: prepare.sh DEMO_FOLDER BUILD_FOLDER
# A folder prepared before keeps its Sevanto.ini and its database rows; the programs are copied again.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $(basename "$0") DEMO_FOLDER BUILD_FOLDER" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")/../.." && pwd)"
demo="$1"
build="$2"

mkdir -p "$demo/flags"
cp "$build/admin/SevantoAdmin" "$build/browser/Sevanto" "$build/browser/SevantoPolicyWindow" "$demo/"
cp "$build/browser/libSevantoWebView.so" "$demo/" 2>/dev/null || true
cp "$build"/admin/SevantoHelp.q* "$demo/" 2>/dev/null || true
cp "$here/scripts/demo/sample-policy.html" "$demo/"
[ -f "$demo/Sevanto.db" ] || bash "$here/scripts/create-sqlite-db.sh" "$demo/Sevanto.db"

if [ ! -f "$demo/Sevanto.ini" ]; then
    cat > "$demo/Sevanto.ini" <<INI
[Sevanto]
PolicyNumber=ICT-001
Title=Acceptable Use of Computing Facilities
URL=file://$demo/sample-policy.html
SeqNum=1
[SevantoControl]
DatabaseServer=$demo/Sevanto.db
DatabaseName=Sevanto
DatabaseTable=Sevanto
DatabasePublishedPoliciesTable=PublishedPolicies
SeqNumFlagFile=$demo/flags/%User%-SevantoSeqNum.ini
ADOConnectionProvider=SQLite
ADOConnectionTimeout=5
ADOQueryTimeout=15
TableReadonly=1
FetchWebPageTimeout=30
EnvCheckActive=0
EnvUserID=User
EnvUserName=UserName
INI
fi

# The policy the settings publish is in the published-policies table, as it would be after publishing it in the
# console.
python3 - "$demo/Sevanto.ini" "$demo/Sevanto.db" <<'PY'
import configparser, datetime, sqlite3, sys
ini, db = sys.argv[1:]
settings = configparser.RawConfigParser(strict=False, interpolation=None)
with open(ini, encoding="utf-8-sig") as f:
    settings.read_string(f.read())
policy = settings["Sevanto"]
number, title, url, seq = (policy.get(k, "") for k in ("PolicyNumber", "Title", "URL", "SeqNum"))
with sqlite3.connect(db) as con:
    if not con.execute('SELECT 1 FROM "PublishedPolicies" WHERE "PolicyNumber" = ? AND "SequenceNum" = ?',
                       (number, int(seq))).fetchone():
        con.execute('INSERT INTO "PublishedPolicies" VALUES (?, ?, ?, ?, ?)',
                    (datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S"), number, title, url, int(seq)))
PY
