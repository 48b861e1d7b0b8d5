#include "JournalRecovery.h"

#include "CommandLine.h"
#include "SendJournal.h"

namespace {

const QString kUnknownOutcome = QStringLiteral(
    "Outcome unknown: the sender stopped while this message was being sent; it is not sent again automatically");

} // namespace

JournalRecovery::Result JournalRecovery::run(SendJournal &journal, const Report &report)
{
    Result r;
    if (!journal.IsOpen())
        return r;
    // After a failed write nothing more is written: the journal is broken for the rest of the run.
    const auto write = [&](bool ok) { (ok ? r.written : r.failed) = true; };
    for (const SendJournal::Entry &e : journal.Unfinished()) {
        const auto id = decimalInt32(e.outgoingId);
        if (!id)
            continue;
        r.handled.insert(e.outgoingId);
        if (e.state == SendJournal::State::Sent) {
            // The page took it and the report did not arrive: report it as sent, never send it again.
            if (report({*id, -1, QStringLiteral("Sent"), e.destination}).isEmpty() && !r.failed)
                write(journal.Record(e.outgoingId, SendJournal::State::Reported, e.destination, QStringLiteral("Sent")));
            continue;
        }
        // The sender died while the page was being asked, or WhatsApp's result never came: nobody
        // knows whether it went out. On disk as unknown before the report.
        const QString note = e.state == SendJournal::State::Unknown && e.note.startsWith(QLatin1String("Outcome unknown: "))
                                 ? e.note
                                 : kUnknownOutcome;
        if (e.state != SendJournal::State::Unknown && !r.failed)
            write(journal.Record(e.outgoingId, SendJournal::State::Unknown, e.destination, note));
        if (report({*id, 1, note, e.destination}).isEmpty() && !r.failed)
            write(journal.MarkReported(e.outgoingId));
        r.rows << RelayRow {e.outgoingId, id, QString(), e.destination, RelayRow::State::Unknown, note};
    }
    return r;
}
