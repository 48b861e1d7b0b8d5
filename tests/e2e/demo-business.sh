#!/usr/bin/env bash
# The demo against a business service of one's own (--business): the table shows what the page received
# and, for the service, what the program reported according to its journal; the service's own record
# must agree with it.
set -euo pipefail
build="$(realpath "$1")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d /tmp/dovrelay-demo-business.XXXXXX)"
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "demo --business: $*" >&2; cat "$work/demo.out" >&2 || true; exit 1; }

printf '[{"OutgoingID":8001,"MessageBody":"first one","Destination":"5511987650001"},
 {"OutgoingID":8002,"MessageBody":"second one","Destination":"5511987650002"}]' >"$work/queue.json"
"$build/sim/business/dovrelay-business-sim" --queue "$work/queue.json" --record "$work/business.jsonl" \
    >"$work/port" 2>"$work/sim.log" &
sim=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(head -n1 "$work/port")"
[ -n "$port" ] || fail "the business simulator did not start"

DOVRELAY_BUILD_DIR="$build" bash "$root/scripts/demo" --no-build --business "http://127.0.0.1:$port" >"$work/demo.out" 2>&1 \
    || fail "the demo failed"
grep -Eq '^  8001  sent +5511987650001@c\.us +"first one' "$work/demo.out" || fail "row 8001"
grep -Eq '^  8002  sent +5511987650002@c\.us +"second one' "$work/demo.out" || fail "row 8002"
grep -q 'sends the page received: 2; messages in the journal: 2; reported sent: 2, failed: 0, unknown: 0; not reported: 0' \
    "$work/demo.out" || fail "summary"
reported="$(grep -c '"operation":"Outgoing_set".*"Status":-1' "$work/business.jsonl" || true)"
[ "$reported" -eq 2 ] || fail "the service recorded $reported reports of Sent, the journal says 2"
cat "$work/demo.out"
echo "demo --business: the journal's table matches the service's record"
