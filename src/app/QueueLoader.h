#pragma once

#include "RelayRow.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace services {
class JsonAnswer;
}

/// The paging of the outgoing queue: which page to ask for next, the rows an answer lists, and
/// whether another request follows. It also follows the reports made during a load, since a service
/// that takes reported messages off its queue moves the later ones up.
class QueueLoader
{
public:
    /// The two forms of Outgoing_get: a first page of 20 from a negative position, or one message.
    struct Request
    {
        int limitFrom = 0;
        int limitCount = 0;
        /// The first page of a new load (not one asked again inside a load that went on).
        bool firstOfLoad = false;
    };

    /// What one array answer lists: each element a row (state "Not Send") or the reason it is none.
    struct Page
    {
        struct Element
        {
            std::optional<RelayRow> row;
            QString error;
        };
        QList<Element> elements;
        int count = 0;
        int repeatedAt = -1; // index in the load's order of a single message seen before
        qint32 askedAt = 0;
    };

    enum class Next {
        Done,   // the load is complete
        Later,  // the next page on the loader's timer
        AtOnce, // the position fell short: ask again at once
    };

    /// A new load from the first page; the rows already listed stay.
    void startLoad();
    /// The request of this run. Opens the first page again when every message before the position
    /// was reported meanwhile.
    Request nextRequest();
    /// Lists an array answer; `expandShortLinks` is asked once per distinct body holding "<SHORTURL".
    Page takePage(const services::JsonAnswer &json, const std::function<std::string(const std::string &)> &expandShortLinks);
    /// The paging decision once the page's rows are listed (reports made meanwhile count).
    Next finishPage(const Page &page);
    /// A message of the current load was reported.
    void noteReported(qint32 id);

    bool firstPagePending() const { return m_firstPagePending; }

private:
    friend class RelayCoreTestAccess;

    static QString loadKey(const QString &id);
    qint32 positionAfterRepeat(int index, qint32 askedAt) const;

    qint32 m_position = 0;          // FLimitFrom
    bool m_firstPagePending = false; // the next request is the first of a load (page size 20)
    // The current load as the service answered it: each id in the order of the service's queue,
    // and those reported since. Reported ones may have left the queue, unreported ones have not.
    QStringList m_order;
    QHash<QString, int> m_index;
    QSet<QString> m_reported;
    bool m_active = false;
    bool m_restarted = false;
    int m_againRuns = 0;
};
