#pragma once

/// The process exit codes: what the business system that started the program learns of the run.
/// Values are part of the program's interface (README, --help); they never change meaning.
enum class ExitCode : int {
    /// The run ended as designed: queue empty, the hour close, the operator's EXIT; also a second
    /// start that left "test.txt" because a sender already runs.
    Done = 0,
    /// The program could not start: program folder, browser runtime, send journal.
    StartUpFailed = 1,
    /// The command line was refused (a bad "soapurl", "entityid" or a value with a line break), or a
    /// headless run has no account to log in with.
    CommandLineRefused = 2,
    /// The run ended with outcomes the service has not been told; the next start reports them.
    UnreportedOutcomes = 3,
    /// An unattended run ended without a WhatsApp session (lost, or never logged in).
    SessionLost = 4,
    /// "-testsend": WhatsApp did not accept the test message (refused, not taken, outcome unknown).
    TestSendNotAccepted = 5,
};

struct ExitCodeText
{
    ExitCode code;
    const char *meaning;
};

/// The codes as --help and the README list them. When several apply, the lowest non-zero one is the
/// run's.
inline constexpr ExitCodeText kExitCodeTexts[] = {
    {ExitCode::Done, "the run ended as designed (queue empty, hour close, EXIT, another sender already runs)"},
    {ExitCode::StartUpFailed, "start-up failed (program folder, browser runtime, send journal)"},
    {ExitCode::CommandLineRefused, "the command line was refused (soapurl, entityid, a line break in a value), or a headless run has no account"},
    {ExitCode::UnreportedOutcomes, "outcomes were left unreported to the service (reported at the next start)"},
    {ExitCode::SessionLost, "an unattended run ended without a WhatsApp session (lost or never logged in)"},
    {ExitCode::TestSendNotAccepted, "-testsend: WhatsApp did not accept the test message"},
};

constexpr int ToInt(ExitCode code)
{
    return static_cast<int>(code);
}
