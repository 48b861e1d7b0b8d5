// bench_soap [seconds]: round trips per second of Outgoing_get answering 20 messages, through the real
// client against the business simulator on loopback, and the client's CPU time per call.
#include "IBusinessAPI.h"
#include "JsonAnswer.h"
#include "ServiceUrl.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to the spawned simulator, which
// thereby inherits the environment.
extern char **environ;

namespace {

// User plus system time of this process alone. Child processes are not included, so the
// simulator's work stays out of the client's figure.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/bench_soapXXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string queue = std::string(folder) + "/queue.json";
    {
        // The scope closes and flushes the file before the simulator is started on it. It holds
        // ids 1001 to 1020 with destinations from 5511987650001 on.
        std::ofstream out(queue);
        out << "[";
        for (int i = 1; i <= 20; ++i)
            out << (i > 1 ? "," : "") << R"({"OutgoingID":)" << 1000 + i
                << R"(,"MessageBody":"Olá! Your order )" << i
                << R"( is ready for pickup at our store. Reply STOP to opt out.","Destination":"55119)"
                << 87650000 + i << "\"}";
        out << "]";
    }

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, through which it reports the
    // port it listens on.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const char *simArgs[] = {DOVRELAY_BUSINESS_SIM, "--queue", queue.c_str(), nullptr};
    pid_t sim = 0;
    if (posix_spawn(&sim, DOVRELAY_BUSINESS_SIM, &actions, nullptr, const_cast<char **>(simArgs), environ) !=
        0) {
        std::fprintf(stderr, "cannot start %s\n", DOVRELAY_BUSINESS_SIM);
        return 1;
    }
    // While this process held a write end too, a simulator that died early would leave the read
    // below waiting for ever instead of seeing the end of the stream. The read end stays open, so
    // later output from the simulator still has a reader.
    close(pipeFds[1]);
    char line[32] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof line) - 1) {
        // Reads single bytes so as to stop right at the newline. The loop leaves the last byte of
        // the zeroed buffer untouched, so the text stays terminated; "40123\n" gives 40123, and no
        // output gives 0, which is refused below.
        const ssize_t n = read(pipeFds[0], line + got, 1);
        if (n <= 0 || line[got] == '\n')
            break;
        ++got;
    }
    const int port = std::atoi(line);
    if (port <= 0) {
        std::fprintf(stderr, "simulator did not report its port\n");
        return 1;
    }

    const auto api = services::BindBusinessAPI(
        services::ServiceUrl::businessEndpoint("http://127.0.0.1:" + std::to_string(port)));
    // -2147483647 asks for a page from position 0, which has no negative of its own, and 20 is the
    // page size.
    const auto call = [&] { return api->Outgoing_get(1000, "demo", "demo", 6, 0, 0, "0", -2147483647, 20); };
    // Checked before any timing, as an error answer would otherwise be measured as if it were a
    // full page.
    if (services::JsonAnswer(call()).size() != 20) {
        std::fprintf(stderr, "unexpected page\n");
        return 1;
    }
    for (int i = 0; i < 50; ++i) // warm-up
        call();

    long calls = 0;
    size_t bytes = 0;
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    // The time is taken after each call, so the last call is in both the count and the elapsed
    // time, even when it runs past the limit.
    while (elapsed < seconds) {
        bytes += call().size();
        ++calls;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double cpu = cpuSeconds() - cpuStart;

    // Reading the page by the JSON rules, on its own.
    const std::string page = call();
    // One parse is short against the resolution of CPU accounting, so the cost is averaged over
    // many.
    const int parses = 2000;
    const double parseStart = cpuSeconds();
    size_t found = 0;
    for (int i = 0; i < parses; ++i) {
        services::JsonAnswer answer(page);
        for (size_t e = 0; e < answer.size(); ++e)
            found += answer.memberAt(e, "MessageBody").has_value();
    }
    const double parseCpu = cpuSeconds() - parseStart;

    std::printf("Outgoing_get, 20 messages (%zu bytes of JSON), loopback, one connection per call\n",
                bytes / static_cast<size_t>(calls));
    std::printf("  round trips:            %ld in %.2f s = %.0f per second\n", calls, elapsed,
                calls / elapsed);
    std::printf("  client CPU per call:    %.1f us (user + system)\n", cpu / calls * 1e6);
    std::printf("  JSON reading per page:  %.1f us\n", parseCpu / parses * 1e6);
    (void)found;

    // The simulator is stopped and reaped before its queue file is removed, and the file goes
    // before the folder, because rmdir() removes only an empty one.
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::remove(queue.c_str());
    rmdir(folder);
    return 0;
}
