#pragma once

#include "OutcomeReporter.h"
#include "RelayRow.h"

#include <QList>
#include <QSet>

#include <functional>

class SendJournal;

/// At the start of a run: the outcomes an earlier run that ended early left unreported reach the
/// service, and none of those messages is sent again.
class JournalRecovery
{
public:
    /// Makes one report; answers the failure's text, or empty when it arrived.
    using Report = std::function<QString(const OutcomeReporter::Outcome &)>;

    struct Result
    {
        QSet<QString> handled;  // never sent again in this run
        QList<RelayRow> rows;   // the messages whose outcome is unknown, listed as such
        bool written = false;   // the journal changed
        bool failed = false;    // a write failed: the journal is broken
    };

    static Result run(SendJournal &journal, const Report &report);
};
