#include "QueueLoader.h"

#include "CommandLine.h"
#include "JsonAnswer.h"

#include <map>
#include <stdexcept>

namespace {

const QString kNotSend = QStringLiteral("Not Send");

} // namespace

void QueueLoader::startLoad()
{
    m_position = 0;
    m_firstPagePending = true;
    m_restarted = false;
    m_active = false;
}

QueueLoader::Request QueueLoader::nextRequest()
{
    if (!m_firstPagePending && m_active && m_position <= 0) {
        // Everything before the position was reported: the load goes on with its first page again.
        m_position = 0;
        m_firstPagePending = true;
        m_restarted = true;
        m_active = false;
    }
    Request r;
    // A first page asked again inside a load that went on is no new load: nothing is decided on it.
    r.firstOfLoad = m_firstPagePending && !m_restarted;
    r.limitFrom = m_firstPagePending ? (m_position == 0 ? -2147483647 : -m_position) : m_position;
    r.limitCount = m_firstPagePending ? 20 : -1;
    return r;
}

QueueLoader::Page QueueLoader::takePage(const services::JsonAnswer &json,
                                        const std::function<std::string(const std::string &)> &expandShortLinks)
{
    Page page;
    page.askedAt = m_position;
    std::map<std::string, std::string> shortLinks; // equal bodies of this page expanded once
    if (m_firstPagePending) {
        // A first page gives the positions anew.
        m_order.clear();
        m_index.clear();
        m_reported.clear();
        m_active = true;
        m_restarted = false;
    }
    page.count = int(json.size());
    for (int i = 0; i < page.count; ++i) {
        const size_t at = size_t(i);
        // Its place in the service's order, whether it is listed or not.
        const auto placeId = json.isObjectAt(at) ? json.memberAt(at, "OutgoingID") : std::nullopt;
        const QString key = placeId ? loadKey(QString::fromStdString(*placeId))
                                    : QStringLiteral("?") + QString::number(m_order.size());
        if (const auto seen = m_index.constFind(key); seen != m_index.cend()) {
            if (page.count == 1)
                page.repeatedAt = *seen;
        } else {
            m_index.insert(key, int(m_order.size()));
            m_order << key;
        }
        Page::Element element;
        try {
            if (!json.isObjectAt(at))
                throw std::runtime_error("The queue element " + std::to_string(i + 1) + " is not an object.");
            const auto id = json.memberAt(at, "OutgoingID");
            const auto body = json.memberAt(at, "MessageBody");
            if (!id || !body)
                throw std::runtime_error("The queue element " + std::to_string(i + 1) +
                                         " has no \"OutgoingID\" or \"MessageBody\".");
            std::string expansion = *body;
            if (QString::fromStdString(*body).toUpper().contains(QLatin1String("<SHORTURL"))) {
                auto hit = shortLinks.find(*body);
                if (hit == shortLinks.end())
                    hit = shortLinks.emplace(*body, expandShortLinks(*body)).first;
                expansion = hit->second;
            }
            // The row's text is the expansion plus CR LF, byte for byte: an edit control as buffer
            // would turn CR LF and U+2028 inside the text into its own line breaks.
            const QString text = QString::fromStdString(expansion) + QStringLiteral("\r\n");
            const auto destination = json.memberAt(at, "Destination");
            if (!destination)
                throw std::runtime_error("The queue element " + std::to_string(i + 1) + " has no \"Destination\".");
            const QString idText = QString::fromStdString(*id);
            element.row = RelayRow {idText, decimalInt32(idText), text, QString::fromStdString(*destination),
                                    RelayRow::State::Waiting, kNotSend};
        } catch (const std::exception &e) {
            element.error = QString::fromUtf8(e.what());
        }
        page.elements << std::move(element);
    }
    return page;
}

QueueLoader::Next QueueLoader::finishPage(const Page &page)
{
    // The position has moved back by the reports made while this page was listed.
    bool again = false;
    if (m_firstPagePending && page.count == 20) {
        m_position += 20;
    } else if (!m_firstPagePending && page.count == 1 && page.repeatedAt >= 0) {
        // The position fell short (the service kept messages that were reported): ask at once from
        // the first place not known to be listed.
        m_position = positionAfterRepeat(page.repeatedAt, page.askedAt) + (m_position - page.askedAt);
        again = true;
    } else if (!m_firstPagePending && page.count == 1) {
        m_position += 1;
    } else {
        m_position = 1;
    }
    const bool goesOn = m_firstPagePending ? page.count == 20 : page.count == 1;
    m_firstPagePending = false;
    m_active = goesOn;
    if (!again)
        m_againRuns = 0;
    if (goesOn && again && m_againRuns < 3) {
        ++m_againRuns;
        return Next::AtOnce;
    }
    m_againRuns = 0;
    return goesOn ? Next::Later : Next::Done;
}

QString QueueLoader::loadKey(const QString &id)
{
    // The id as the service counts it, so that "015" listed and 15 reported are one message.
    if (const auto n = decimalInt32(id))
        return QString::number(*n);
    return QStringLiteral("text:") + id;
}

void QueueLoader::noteReported(qint32 id)
{
    const QString key = QString::number(id);
    if (!m_index.contains(key))
        return;
    m_reported.insert(key);
    // Whether or not the service took it off: moving back too far only repeats a listed message. A
    // first page still to come gives the positions anew.
    if (m_active)
        m_position -= 1;
}

qint32 QueueLoader::positionAfterRepeat(int index, qint32 askedAt) const
{
    // The repeated message stands at the asked position; of those after it in the load's order only
    // the unreported are surely still queued before the first one not yet seen.
    qint32 position = askedAt + 1;
    for (int i = index + 1; i < m_order.size(); ++i)
        if (!m_reported.contains(m_order[i]))
            ++position;
    return position;
}
