"""Prints, per reported message, the chat id and text the simulated page received and what the business
simulator recorded. Sends and reports happen in list order, so the n-th send pairs with the n-th report
that says "Sent"."""
import json
import sys


def lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]
    except FileNotFoundError:
        return []


sends = [c["args"] for c in lines(sys.argv[1]) if c.get("fn") == "WAPI.sendMessageToID"]
reports = [r["params"] for r in lines(sys.argv[2]) if r.get("operation") == "Outgoing_set"]

print(f"{'id':>6}  {'reported':<10} {'chat id the page got':<22} text the page got")
pending = list(sends)
for r in reports:
    chat, text = ("", "")
    if r["Status"] == -1 and pending:
        chat, text = pending.pop(0)[:2]  # a ticketed send carries a third argument
    shown = json.dumps(text, ensure_ascii=False)
    print(f'{r["OutgoingId"]:>6}  {str(r["Status"]) + " " + r["ErrorMessage"][:7]:<10} {chat:<22} {shown[:70]}')
ids = [r["OutgoingId"] for r in reports if r["Status"] == -1]
print(f"sends the page received: {len(sends)}; reports: {len(reports)}; "
      f"ids reported sent: {len(set(ids))} (twice: {len(ids) - len(set(ids))})")
