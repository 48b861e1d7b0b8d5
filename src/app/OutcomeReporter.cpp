#include "OutcomeReporter.h"

#include "AsyncTask.h"
#include "IBusinessAPI.h"
#include "ServiceUrl.h"

#include <memory>
#include <string>

QString OutcomeReporter::report(const ServiceAccount &account, const services::SoapOptions &options,
                                const Outcome &outcome) const
{
    // A client of its own: a worker that outlived its wait may still be using the last one.
    std::shared_ptr<services::IBusinessAPI> client =
        services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(account.url.toStdString()), options);
    const auto failure = AsyncTask::runAndWaitFor(
        m_wait, [client, entity = account.entityId, user = account.userName.toStdString(),
                 pw = account.password.toStdString(), id = outcome.id, status = outcome.status,
                 text = outcome.text.toStdString(), destination = outcome.destination.toStdString()]() -> std::string {
            try {
                client->Outgoing_set(entity, user, pw, id, status, text, destination);
                return {};
            } catch (const std::exception &e) {
                return *e.what() ? std::string(e.what()) : std::string("the status update failed");
            } catch (...) {
                return "the status update failed";
            }
        });
    const QString prefix = QStringLiteral("Update outgoing failed. OutgoingId: ") + QString::number(outcome.id);
    // The documented wait does not process window messages.
    if (!failure)
        return prefix;
    // A report that did not arrive counts like one that timed out.
    if (!failure->empty())
        return prefix + QStringLiteral(": ") + QString::fromStdString(*failure);
    return {};
}
