// dovrelay-business-sim: loopback stand-in for the business system's SOAP services (tests, demo).
#include "BusinessSimulator.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// A handler receives nothing but the signal number, so the flag lives at namespace scope, where
// both onStop and main reach it. The language lets a handler write a volatile sig_atomic_t, and
// main hands the same object to run() by reference.
volatile std::sig_atomic_t stopRequested = 0;

// Does no more than set the flag, because few library calls are allowed inside a handler. It stays
// installed after the first signal, so a second SIGINT sets the flag again and does not end the
// process.
void onStop(int)
{
    stopRequested = 1;
}

// Goes to standard output for --help and to standard error after an unknown option. Nothing ties
// this text to the option chain in main, so a new option has to be added in both places.
constexpr const char *kUsage = R"(Usage: dovrelay-business-sim [options]

Serves IBusinessAPI and Ismswebservice (SOAP 1.1) on 127.0.0.1 and prints the port on the first line of
standard output. Stops on SIGTERM or SIGINT.

  --port N            port to listen on (default 0: any free port)
  --queue FILE        JSON array of messages ("OutgoingID", "MessageBody", "Destination"); any other JSON
                      is the answer of every Outgoing_get as it stands. Outgoing_add appends to the queue.
  --record FILE       append every request received as one JSON line
  --user NAME --password TEXT --entity-id N   accepted credentials (default demo, demo, 1000)
  --keep-not-sent     messages reported with a status other than -1 stay queued
  --keep-reported     every message stays queued whatever its report (default: a report of -1, and
                      without --keep-not-sent every report, takes it off and moves the rest up)
  --queue-window N    Outgoing_get sees only the N oldest messages still queued
  --tls FILE          serve https with the private key and certificate chain in the PEM file FILE
Fault knobs (every operation, or only the one named by --fault-on OPERATION):
  --fault-times N     fault only the first N requests the knobs apply to
  --slow MS           answer after MS milliseconds
  --hang              accept the request and never answer
  --soap-fault TEXT   answer a SOAP fault with this fault string
  --http500           answer HTTP 500 with an HTML page
  --broken-json       answer truncated JSON
  --refuse-login      refuse every Ol_login
  --login-answer TEXT answer every accepted Ol_login with TEXT as it stands
)";

} // namespace

// Exit codes: 0 after --help, 2 for a bad command line, 1 when start() fails, otherwise whatever
// run() returns.
int main(int argc, char **argv)
{
    BusinessSimulator::Config config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves i on to it, so the loop does not
        // read the value as an option. With "--port 8080 --hang", i goes from 1 to 2 here and the
        // loop continues at 3. A value may itself start with dashes: "--user --hang" sets the user
        // name to "--hang".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        const auto number = [&]() {
            const std::string text = value();
            char *end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            // strtol leaves end at the first character it cannot use, so "80x" is refused while
            // "-1" passes. An empty text has to be tested on its own, since end then points at the
            // terminator, just as after a complete number.
            if (text.empty() || *end) {
                std::cerr << arg << " needs a number\n";
                std::exit(2);
            }
            return static_cast<int>(n);
        };
        // Options apply from left to right and a repeated one overwrites the earlier value:
        // "--port 1 --port 2" keeps 2. An error before --help ends the program before the help is
        // printed.
        if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port") {
            config.port = number();
        } else if (arg == "--queue") {
            config.queueFile = value();
        } else if (arg == "--record") {
            config.recordFile = value();
        } else if (arg == "--user") {
            config.userName = value();
        } else if (arg == "--password") {
            config.password = value();
        } else if (arg == "--entity-id") {
            config.entityId = number();
        } else if (arg == "--tls") {
            config.tlsKeyFile = value();
        } else if (arg == "--keep-not-sent") {
            config.keepNotSent = true;
        } else if (arg == "--keep-reported") {
            config.keepReported = true;
        } else if (arg == "--queue-window") {
            config.queueWindow = number();
        } else if (arg == "--fault-on") {
            config.faultOn = value();
        } else if (arg == "--fault-times") {
            config.faultTimes = number();
        } else if (arg == "--slow") {
            config.slowMs = number();
        } else if (arg == "--hang") {
            config.hang = true;
        } else if (arg == "--soap-fault") {
            config.soapFault = value();
        } else if (arg == "--http500") {
            config.http500 = true;
        } else if (arg == "--broken-json") {
            config.brokenJson = true;
        } else if (arg == "--login-answer") {
            config.loginAnswer = value();
        } else if (arg == "--refuse-login") {
            config.refuseLogin = true;
        } else {
            std::cerr << "unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

    // Zeroed flags mean SA_RESTART is off, so a blocking wait hit by the signal returns with EINTR
    // instead of being resumed.
    struct sigaction action = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Writing to a connection the peer has closed would otherwise end the process; ignored, the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    BusinessSimulator simulator(config);
    if (!simulator.start())
        return 1;
    // Printed only once start() has succeeded, so a reader of this line can connect to the port.
    // endl flushes, which matters when the output is a pipe: the line would otherwise sit in the
    // buffer while run() is serving.
    std::cout << simulator.port() << std::endl;
    return simulator.run(stopRequested);
}
