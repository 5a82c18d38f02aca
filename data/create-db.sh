#!/usr/bin/env bash
# Builds a fresh nutrition database for SQLite: the schema, and katnaehrwert
# filled from nutrients.tsv (code, name, unit; UTF-8). Refuses to touch an
# existing file.
#
#   data/create-db.sh DBFILE
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DBFILE" >&2
  exit 2
fi
db=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -e "$db" ]; then
  echo "$0: $db exists already; remove it first" >&2
  exit 1
fi
command -v sqlite3 >/dev/null || { echo "$0: the sqlite3 shell is not installed" >&2; exit 1; }
tmp="$db.tmp.$$"
trap 'rm -f "$tmp"' EXIT
sqlite3 -bail "$tmp" <<SQL
.read '$here/schema.sqlite.sql'
.mode tabs
.import --skip 1 '$here/nutrients.tsv' katnaehrwert
SQL
mv "$tmp" "$db"
trap - EXIT
