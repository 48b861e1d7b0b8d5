/*
 * Accepts loopback connections on a worker thread and either answers with fixed bytes, reads and
 * then stays silent, or closes at once. The constructor binds, listens and learns the port before
 * it starts the thread, so a client can connect as soon as the object exists. serve() handles
 * connections one after another and stores each request it reads under the mutex that requests()
 * takes to copy the list. The destructor raises the stop flag and joins the thread before it
 * closes any descriptor. The two static builders only produce text that can be passed in as the
 * response.
 */
#include "RawHttpPeer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads one request: the head, then as many body bytes as Content-Length says.
std::string readRequest(int fd)
{
    std::string data;
    char buffer[65536];
    // npos means that the end of the head has not been seen yet, so the total length is unknown.
    size_t expected = std::string::npos;
    while (true) {
        // Each piece may take up to 5 seconds. After that, or when the client closes, the bytes
        // received so far are returned, even if the request is incomplete.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
        if (expected == std::string::npos) {
            // Searches all the data and not just the new piece, because the blank line may be
            // split between two recv calls.
            const size_t headEnd = data.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            // Stays 0 without a Content-Length header, so the request then ends with its head.
            size_t length = 0;
            const std::string head = data.substr(0, headEnd);
            size_t pos = 0;
            while (pos < head.size()) {
                const size_t eol = head.find("\r\n", pos);
                const std::string line =
                    head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
                // Header names ignore letter case. The name and its colon take 15 characters, and
                // strtoul skips the blanks before the number.
                if (::strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
                    length = std::strtoul(line.c_str() + 15, nullptr, 10);
                if (eol == std::string::npos)
                    break;
                pos = eol + 2;
            }
            // For example, a head of 100 bytes and a Content-Length of 20 give 100 + 4 + 20 = 124
            // bytes, the 4 being the blank line's separator.
            expected = headEnd + 4 + length;
        }
        if (data.size() >= expected)
            break;
    }
    return data;
}

void sendAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

RawHttpPeer::RawHttpPeer(std::string response, Mode mode) : m_response(std::move(response)), m_mode(mode)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initialisation, so the system picks a free one and getsockname
    // reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(m_listen, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the listening socket at once.
    m_thread = std::thread([this] { serve(); });
}

RawHttpPeer::~RawHttpPeer()
{
    // The join must come before the closing: until then the thread may still accept on m_listen or
    // add to m_held.
    m_stop = true;
    m_thread.join();
    for (int fd : m_held)
        ::close(fd);
    ::close(m_listen);
}

std::vector<std::string> RawHttpPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawHttpPeer::serve()
{
    while (!m_stop) {
        // The 50 ms limit lets the loop look at m_stop regularly, so the destructor does not wait
        // for another client.
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        if (m_mode == Mode::CloseAtOnce) {
            // A clean close before anything arrived: the client's next writes meet a reset connection in
            // CLOSE_WAIT, which is what raises SIGPIPE.
            ::close(fd);
            continue;
        }
        const std::string request = readRequest(fd);
        {
            // Stored before the answer goes out, so a client that has its answer will find its
            // request in requests(). The lock ends before the sending, which may block.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        if (m_mode == Mode::Hang) {
            // Keeping the descriptor open leaves the client waiting until its own timeout; closing
            // it here would end the wait early.
            m_held.push_back(fd);
            continue;
        }
        sendAll(fd, m_response);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

std::string RawHttpPeer::soapResponse(const std::string &bodyXml, int status)
{
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
        bodyXml + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // Any status other than 200 gets this one reason text.
    const std::string reason = status == 200 ? "OK" : "Internal Server Error";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The operation "Ol_login" gives an element NS1:Ol_loginResponse in the namespace `ns`.
// `returnText` goes in unchanged, so markup in it would become part of the XML.
std::string RawHttpPeer::returnResponse(const std::string &operation, const std::string &returnText,
                                        const std::string &ns)
{
    return soapResponse("<NS1:" + operation + "Response xmlns:NS1=\"" + ns +
                        "\"><return xsi:type=\"xsd:string\">" + returnText + "</return></NS1:" + operation +
                        "Response>");
}
