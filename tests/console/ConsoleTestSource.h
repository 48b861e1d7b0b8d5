#pragma once

#include "ConsoleDataSource.h"

#include <QList>

/// A data source whose answers the test sets and which records what the console asked of it.
class ConsoleTestSource : public ConsoleDataSource
{
public:
    ConsoleStatus statusValue;
    QImage qrValue;
    QList<ConsoleRow> rowsValue;
    QList<ConsoleJournalEntry> journalValue;
    ConsoleCounters countersValue;
    ConsoleHealth healthValue;
    ConsoleEvents eventsValue;
    ConsoleActionResult actionResult{true, QStringLiteral("done")};

    // Mutable because journal() is const but still has to record its query.
    mutable QList<ConsoleJournalQuery> journalQueries;
    QList<ConsoleAction> actions;

    ConsoleStatus status() const override { return statusValue; }
    QImage qrCode() const override { return qrValue; }
    QList<ConsoleRow> rows() const override { return rowsValue; }
    /// The journal's entries paged and searched as the real one pages them (id, WhatsApp id,
    /// destination), latest first as listed.
    ConsoleJournalPage journal(const ConsoleJournalQuery &query) const override
    {
        journalQueries << query;
        QList<ConsoleJournalEntry> matching;
        for (const ConsoleJournalEntry &e : journalValue)
            if (query.search.isEmpty() || e.outgoingId.contains(query.search) ||
                e.messageId.contains(query.search) || e.destination.contains(query.search))
                matching << e;
        return {matching.mid(query.offset, query.limit), int(matching.size())};
    }
    ConsoleCounters counters() const override { return countersValue; }
    ConsoleHealth health() const override { return healthValue; }
    ConsoleEvents events() const override { return eventsValue; }
    ConsoleActionResult perform(ConsoleAction action) override
    {
        actions << action;
        return actionResult;
    }
};
