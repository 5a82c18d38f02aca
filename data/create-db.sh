#!/usr/bin/env bash
# Builds a fresh nutrition database for SQLite: the schema, and katnaehrwert
# filled from nutrients.tsv (code, name, unit; UTF-8). Refuses to touch an
# existing file; missing folders are created.
#
#   data/create-db.sh DBFILE
#
# The program does the work ("importdgepc --create-db DBFILE"): the one named
# by $IMPORTDGEPC, the one installed beside this script (../../bin), or the
# one on the PATH. Without a program (a source tree not yet built) the sqlite3
# shell builds it from the files beside this script.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DBFILE" >&2
  exit 2
fi
db=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -e "$db" ] || [ -L "$db" ]; then
  echo "$0: $db exists already; remove it first" >&2
  exit 1
fi
program=${IMPORTDGEPC:-}
if [ -z "$program" ] && [ -x "$here/../../bin/importdgepc" ]; then
  program="$here/../../bin/importdgepc"
fi
if [ -z "$program" ]; then
  program=$(command -v importdgepc || true)
fi
if [ -n "$program" ]; then
  exec "$program" --create-db "$db"
fi

command -v sqlite3 >/dev/null || { echo "$0: neither importdgepc nor the sqlite3 shell is installed" >&2; exit 1; }
mkdir -p "$(dirname "$db")"
tmp="$db.tmp.$$"
trap 'rm -f "$tmp"' EXIT
sqlite3 -bail "$tmp" <<SQL
.read '$here/schema.sqlite.sql'
.mode tabs
.import --skip 1 '$here/nutrients.tsv' katnaehrwert
SQL
mv "$tmp" "$db"
trap - EXIT
