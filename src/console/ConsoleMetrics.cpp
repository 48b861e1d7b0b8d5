/*
 * Turns one snapshot of the sender's counters into the text a Prometheus scrape reads. Each call
 * fills a new writer, one family after the other in a fixed order, and returns the collected text,
 * so nothing is kept between two calls. Values that are not known, and the whole events group
 * while events are off, are skipped, so a scrape may lack those families.
 */
#include "ConsoleMetrics.h"

#include "MetricsWriter.h"

namespace ConsoleMetrics {

QByteArray render(const ConsoleCounters &c)
{
    using Type = MetricsWriter::Type;
    MetricsWriter w;
    // The header goes before the sample because the writer only appends and the format wants HELP
    // and TYPE ahead of a family's samples. Counts pass through double, which holds whole numbers
    // exactly up to 2^53.
    const auto counter = [&w](const char *name, const char *help, quint64 value) {
        w.family(name, Type::Counter, help);
        w.sample(name, static_cast<double>(value));
    };
    const auto gauge = [&w](const char *name, const char *help, double value) {
        w.family(name, Type::Gauge, help);
        w.sample(name, value);
    };
    counter("dovrelay_messages_listed_total", "Messages taken into the list from the service.", c.listed);
    counter("dovrelay_messages_sent_total", "Messages WhatsApp accepted.", c.sent);
    counter("dovrelay_messages_failed_total", "Messages that could not be sent.", c.failed);
    counter("dovrelay_messages_unknown_total", "Messages whose outcome is not known.", c.unknown);
    counter("dovrelay_reports_failed_total", "Outcome reports the service did not take.", c.reportsFailed);
    // One family with a sample per cause, so its header stands outside the loop; before the first
    // recovery it has a header and no sample. QMap iterates in key order, which keeps the causes
    // sorted.
    w.family("dovrelay_page_recoveries_total", Type::Counter, "Recoveries of the web page, by cause.");
    for (auto it = c.recoveries.cbegin(); it != c.recoveries.cend(); ++it)
        w.sample("dovrelay_page_recoveries_total", static_cast<double>(it.value()), {{"cause", it.key()}});
    gauge("dovrelay_queue_length", "Messages listed and not yet sent.", static_cast<double>(c.queueLength));
    gauge("dovrelay_sending_paused", "1 while the operator holds sending.", c.sendingPaused ? 1 : 0);
    gauge("dovrelay_pause_remaining_seconds", "Seconds left of the pause between two messages (0: none).",
          c.pauseRemainingSeconds.value_or(0));
    // Unknown values are left out rather than reported as 0, which would read as a measurement.
    if (c.rendererMemoryBytes)
        gauge("dovrelay_renderer_memory_bytes", "Resident memory of the page's renderer.",
              static_cast<double>(*c.rendererMemoryBytes));
    if (c.secondsSinceLastSend)
        gauge("dovrelay_seconds_since_last_send", "Seconds since the last message was sent.",
              static_cast<double>(*c.secondsSinceLastSend));
    gauge("dovrelay_online", "1 while logged in and ready to send.", c.online ? 1 : 0);
    if (c.eventsOn) {
        gauge("dovrelay_events_queued", "Events waiting for the receiver.", double(c.eventsQueued));
        counter("dovrelay_events_delivered_total", "Events the receiver took (kept 30 days).", c.eventsDelivered);
        gauge("dovrelay_events_failing", "Queued events whose delivery failed at least once.", double(c.eventsFailing));
        gauge("dovrelay_events_dead", "Events given up after their age limit.", double(c.eventsDead));
        // An empty queue is told as 0 here, not left out, as the help text says.
        gauge("dovrelay_events_oldest_queued_seconds", "Age of the oldest queued event (0: none).",
              double(c.oldestQueuedEventSeconds.value_or(0)));
    }
    return w.text();
}

} // namespace ConsoleMetrics
