#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A loopback HTTP peer that records the exact bytes of each request and answers with fixed bytes, or
/// misbehaves: never answers, or closes the connection without reading.
class RawHttpPeer
{
public:
    enum class Mode
    {
        Answer,
        Hang,
        CloseAtOnce,
    };

    explicit RawHttpPeer(std::string response = {}, Mode mode = Mode::Answer);
    ~RawHttpPeer();

    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    /// Requests received so far (head and body, as sent).
    std::vector<std::string> requests() const;

    /// An HTTP 200 answer holding a SOAP envelope whose body is `bodyXml`.
    static std::string soapResponse(const std::string &bodyXml, int status = 200);
    /// An HTTP 200 answer with one "<return>" of `returnText` (already XML-escaped) for `operation`.
    static std::string returnResponse(const std::string &operation, const std::string &returnText,
                                      const std::string &ns = "urn:BusinessApiIntf-IBusinessAPI");

private:
    void serve();

    std::string m_response;
    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<int> m_held;
    std::thread m_thread;
};
