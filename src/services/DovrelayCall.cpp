// dovrelay-call: one call of a business service operation through Dovrelay's own client code, for
// operators who check a service before pointing Dovrelay at it.
#include "EventsListing.h"
#include "IBusinessAPI.h"
#include "Ismswebservice.h"
#include "ServiceUrl.h"
#include "SoapCallError.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed as it stands by --help, so it has to be kept in step with the option names and argument
// counts that main checks.
constexpr const char *kUsage = R"(Usage: dovrelay-call [options] OPERATION ARGUMENTS...

Makes one call of a business service operation, the way Dovrelay makes it, and prints the answer.
On failure it prints the failure's text and exits with code 1 (2 for wrong usage).

Operations (BASE_URL is the "URL" of Settings.ini; "/soap/IBusinessAPI" is appended to it):
  Ol_login BASE_URL USERNAME PASSWORD
      Login lookup as the settings window makes it; the answer holds "EntityId".
  Outgoing_get BASE_URL ENTITY_ID USERNAME PASSWORD LIMIT_FROM LIMIT_COUNT
      One page of the outgoing queue. Dovrelay's first request of a load is
      LIMIT_FROM -2147483647 LIMIT_COUNT 20; the following ones are POSITION -1.
  Outgoing_set BASE_URL ENTITY_ID USERNAME PASSWORD OUTGOING_ID STATUS ERROR_MESSAGE DESTINATION
      Reports one message's outcome (STATUS -1 "Sent", 0 not sent, 1 failed).
  ReplaceShortLink HOST TEXT
      Expands the "<SHORTURL" tags of TEXT through the short-link service on HOST (the
      "ShortLinkHost" setting: host or host:port).
  events JOURNAL [--since TIME]
      Prints the outbox of events for the business's receiver from JOURNAL (the program's
      "SendJournal.sqlite"), one JSON object a line with its state (queued, delivered, dead),
      tries and last error; TIME is ISO 8601, UTC unless it names a zone.

Options:
  --connect-timeout SECONDS   connect time-out (default 15)
  --send-timeout SECONDS      send time-out (default 60)
  --receive-timeout SECONDS   receive time-out (default 60)
  --endpoint URL              call this exact endpoint instead of the one built from BASE_URL or HOST
  --service-proxy URL         send the call through this HTTP proxy, http://host:port (the
                              "ServiceProxy" setting)
  --service-proxy-user NAME   user name at that proxy; its password comes from the environment
                              variable DOVRELAY_SERVICE_PROXY_PASSWORD
  --help                      show this text

https addresses are checked against the system's certificate store, host name included.
Redirects are not followed; no proxy is used unless --service-proxy names one.
)";

// Accepts only text that is a number to its end and fits 32 bits: "20" gives 20, while "20x" and
// an empty text give nothing.
std::optional<int> toInt(const std::string &text)
{
    try {
        size_t used = 0;
        const long value = std::stol(text, &used, 10);
        // Where long has 64 bits this range check does the work; where it has 32, as on Windows,
        // stol itself throws for larger values.
        if (used != text.size() || value < INT32_MIN || value > INT32_MAX)
            return std::nullopt;
        return static_cast<int>(value);
    } catch (const std::exception &) {
        // stol throws when there are no digits or the value does not fit a long; both count as
        // "not a number" here.
        return std::nullopt;
    }
}

// Returns the exit code so that main can leave with "return usage(...)". The message goes to
// stderr, which keeps stdout for answers.
int usage(const std::string &problem)
{
    std::cerr << "dovrelay-call: " << problem << "\nTry dovrelay-call --help.\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    services::SoapOptions options;
    std::string endpoint;
    std::string since;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--connect-timeout" || arg == "--send-timeout" || arg == "--receive-timeout" ||
            arg == "--endpoint" || arg == "--service-proxy" || arg == "--service-proxy-user" || arg == "--since") {
            if (i + 1 >= argc)
                return usage(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--endpoint") {
                endpoint = value;
                continue;
            }
            if (arg == "--since") {
                since = value;
                continue;
            }
            if (arg == "--service-proxy") {
                options.proxyUrl = value;
                continue;
            }
            if (arg == "--service-proxy-user") {
                options.proxyUser = value;
                // Not on the command line, where every account could read it.
                if (const char *password = std::getenv("DOVRELAY_SERVICE_PROXY_PASSWORD"))
                    options.proxyPassword = password;
                continue;
            }
            const auto seconds = toInt(value);
            if (!seconds || *seconds <= 0)
                return usage(arg + " needs a positive number of seconds");
            (arg == "--connect-timeout" ? options.connectTimeoutSeconds
             : arg == "--send-timeout"  ? options.sendTimeoutSeconds
                                        : options.receiveTimeoutSeconds) = *seconds;
            continue;
        }
        args.push_back(arg);
    }
    if (args.empty())
        return usage("no operation given");

    const std::string operation = args[0];
    const auto need = [&](size_t count) { return args.size() == count + 1; };
    const auto integer = [&](size_t index, std::optional<int> &out) {
        out = toInt(args[index]);
        return out.has_value();
    };

    if (operation == "events") {
        if (!need(1))
            return usage("events takes JOURNAL [--since TIME]");
        return ListEvents(args[1], since, std::cout, std::cerr);
    }
    try {
        std::string answer;
        if (operation == "Ol_login") {
            if (!need(3))
                return usage("Ol_login takes BASE_URL USERNAME PASSWORD");
            const auto api = services::BindBusinessAPI(
                endpoint.empty() ? services::ServiceUrl::businessEndpoint(args[1]) : endpoint, options);
            answer = api->Ol_login(args[2], args[3], "", "", 4, {}, "");
        } else if (operation == "Outgoing_get") {
            std::optional<int> entity, from, count;
            if (!need(6) || !integer(2, entity) || !integer(5, from) || !integer(6, count))
                return usage(
                    "Outgoing_get takes BASE_URL ENTITY_ID USERNAME PASSWORD LIMIT_FROM LIMIT_COUNT");
            const auto api = services::BindBusinessAPI(
                endpoint.empty() ? services::ServiceUrl::businessEndpoint(args[1]) : endpoint, options);
            answer = api->Outgoing_get(*entity, args[3], args[4], 6, 0, 0, "0", *from, *count);
        } else if (operation == "Outgoing_set") {
            std::optional<int> entity, id, status;
            if (!need(8) || !integer(2, entity) || !integer(5, id) || !integer(6, status))
                return usage("Outgoing_set takes BASE_URL ENTITY_ID USERNAME PASSWORD OUTGOING_ID STATUS "
                             "ERROR_MESSAGE DESTINATION");
            const auto api = services::BindBusinessAPI(
                endpoint.empty() ? services::ServiceUrl::businessEndpoint(args[1]) : endpoint, options);
            answer = api->Outgoing_set(*entity, args[3], args[4], *id, *status, args[7], args[8]);
        } else if (operation == "ReplaceShortLink") {
            if (!need(2))
                return usage("ReplaceShortLink takes HOST TEXT");
            options.shortLinkHost = args[1];
            const auto service = services::BindShortLinkService(endpoint, options);
            answer = service->ReplaceShortLink(args[2]);
        } else {
            return usage("unknown operation \"" + operation + "\"");
        }
        std::cout << answer << '\n';
        return 0;
    } catch (const services::SoapCallError &error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
