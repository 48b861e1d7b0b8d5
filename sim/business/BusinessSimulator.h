#pragma once

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct soap;

/// A business system as far as Dovrelay can see it: a queue of outgoing messages served in the two
/// paging forms, logins, reports that take messages off the queue, short-link expansion, and knobs that
/// make it misbehave. Every request it receives is recorded as one JSON line.
class BusinessSimulator
{
public:
    struct Config
    {
        int port = 0; // 0: any free port
        std::string queueFile;
        std::string recordFile;
        std::string userName = "demo";
        std::string password = "demo";
        int entityId = 1000;
        bool keepNotSent = false; // reports other than "sent" leave the message queued
        bool keepReported = false; // no report takes a message off the queue (it is only recorded)
        int queueWindow = 0;      // above 0: Outgoing_get sees only that many of the oldest messages
        std::string tlsKeyFile;   // PEM with the private key and the certificate chain: serve https
        // Fault knobs, for every operation or only `faultOn`.
        std::string faultOn;
        int faultTimes = -1; // fault only the first N requests it applies to; below 0: all of them
        int slowMs = 0;
        bool hang = false;
        std::string soapFault;
        bool http500 = false;
        bool brokenJson = false;
        bool refuseLogin = false;
        std::string loginAnswer; // when set, every accepted Ol_login answers this text as it stands
    };

    explicit BusinessSimulator(Config config);
    ~BusinessSimulator();

    /// Loads the queue and binds the port; false with a message on stderr when either fails.
    bool start();
    int port() const { return m_port; }
    /// Serves until `stop` becomes non-zero.
    int run(const volatile std::sig_atomic_t &stop);

    // Operations, called by the generated skeleton.
    std::string login(const std::string &userName, const std::string &password, struct soap *soap);
    std::string outgoingGet(int entityId, const std::string &userName, const std::string &password,
                            int limitFrom, int limitCount);
    std::string outgoingSet(int entityId, const std::string &userName, const std::string &password,
                            int outgoingId, int status);
    std::string outgoingAdd(int entityId, const std::string &userName, const std::string &password,
                            const std::string &destination, const std::string &body);
    std::string replaceShortLink(const std::string &link);

    /// Applies the knobs that act inside an operation; answers a gSOAP error code or 0.
    int misbehave(struct soap *soap, const std::string &operation);
    bool brokenJsonFor(const std::string &operation) const;
    void record(struct soap *soap, const std::string &operation, const std::string &paramsJson);

private:
    bool knobApplies(const std::string &operation) const;
    bool m_faultThisRequest = false;
    int m_faultsDone = 0;
    bool credentialsMatch(int entityId, const std::string &userName, const std::string &password) const;
    void serveOne();

    struct Queue;
    Config m_config;
    std::unique_ptr<Queue> m_queue;
    struct soap *m_soap = nullptr;
    int m_port = 0;
    std::FILE *m_record = nullptr;
    std::vector<int> m_heldSockets;
    const volatile std::sig_atomic_t *m_stop = nullptr;
};
