"""Prints, per reported message, the chat id and text the simulated page received and what the business
simulator recorded. Sends and reports happen in list order, so the n-th send pairs with the n-th report
that says "Sent".

With --journal (a business service of one's own, whose requests are not recorded here) the service side
is what the program's send journal says it reported."""
import json
import sqlite3
import sys


def lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]
    except FileNotFoundError:
        return []


def shown(text):
    return json.dumps(text, ensure_ascii=False)[:70]


def from_record(sends, record):
    reports = [r["params"] for r in lines(record) if r.get("operation") == "Outgoing_set"]
    print(f"{'id':>6}  {'reported':<10} {'chat id the page got':<22} text the page got")
    pending = list(sends)
    for r in reports:
        chat, text = ("", "")
        if r["Status"] == -1 and pending:
            chat, text = pending.pop(0)
        print(f'{r["OutgoingId"]:>6}  {str(r["Status"]) + " " + r["ErrorMessage"][:7]:<10} {chat:<22} {shown(text)}')
    ids = [r["OutgoingId"] for r in reports if r["Status"] == -1]
    print(f"sends the page received: {len(sends)}; reports: {len(reports)}; "
          f"ids reported sent: {len(set(ids))} (twice: {len(ids) - len(set(ids))})")


# What each journal state means for the service.
REPORTED = {
    "reported": "sent",
    "failed": "failed",
    "unknown": "unknown",
    "sent": "NOT REPORTED (went out)",
    "sending": "NOT REPORTED (outcome unknown)",
    "unknown-unreported": "NOT REPORTED (outcome unknown)",
    "listed": "not sent",
}


def from_journal(sends, journal):
    try:
        db = sqlite3.connect(f"file:{journal}?mode=rw", uri=True)
        rows = db.execute("SELECT outgoing_id, CASE WHEN state = 'unknown' AND reported_at IS NULL"
                          " THEN 'unknown-unreported' ELSE state END, note, sent_at"
                          " FROM sends ORDER BY listed_at, outgoing_id").fetchall()
    except sqlite3.Error as e:
        print(f"sends the page received: {len(sends)}; the journal {journal} cannot be read: {e}")
        return
    # The page's sends happen in the order the journal marks them sent.
    went_out = sorted((r for r in rows if r[3]), key=lambda r: r[3])
    got = {r[0]: sends[i] for i, r in enumerate(went_out) if i < len(sends)}
    print(f"{'id':>6}  {'reported (journal)':<31} {'chat id the page got':<22} text the page got")
    for outgoing_id, state, note, _ in rows:
        chat, text = got.get(outgoing_id, ("", ""))
        said = REPORTED.get(state, state)
        if state in ("failed", "unknown") and note:
            said += ": " + note[:20]
        print(f"{outgoing_id:>6}  {said:<31} {chat:<22} {shown(text) if chat else ''}")
    count = {s: sum(1 for r in rows if r[1] == s) for s in REPORTED}
    print(f"sends the page received: {len(sends)}; messages in the journal: {len(rows)}; reported sent: "
          f"{count['reported']}, failed: {count['failed']}, unknown: {count['unknown']}; "
          f"not reported: {count['sent'] + count['sending'] + count['unknown-unreported']}")


def main(argv):
    if len(argv) != 3 and not (len(argv) == 4 and argv[2] == "--journal"):
        sys.exit("usage: demo-report.py PAGE.jsonl BUSINESS.jsonl | PAGE.jsonl --journal SendJournal.sqlite")
    # The chat id and the text lead the call's arguments.
    sends = [tuple(c["args"][:2]) for c in lines(argv[1]) if c.get("fn") == "WAPI.sendMessageToID"]
    if argv[2] == "--journal":
        from_journal(sends, argv[3])
    else:
        from_record(sends, argv[2])


main(sys.argv)
