#include "RecordBuild.h"

#include "BridgeConstants.h"
#include "ConsoleLog.h"

#include <atomic>

namespace {

std::atomic<int> g_pumpMs{10};

} // namespace

std::unique_ptr<ParsedJson> ParseAndMap(const QString &text, TJsonRecord &record, const FieldTable &table,
                                        const QString &typeName, bool &mapped)
{
    // Set first, so every early return and exception leaves it false.
    mapped = false;
    const auto errorKind = [&] { return QStringLiteral("ERROR ") + typeName; };
    try {
        auto json = std::make_unique<ParsedJson>();
        const ParsedJson::Status status = json->parse(text.toUtf8());
        if (status == ParsedJson::Status::TooDeep) {
            AppendConsoleLog(QStringLiteral("JSON nested deeper than %1 levels; the text is not read")
                                 .arg(ParsedJson::kMaxDepth),
                             errorKind());
            return nullptr;
        }
        // Malformed text ends here without a log entry, unlike text that is nested too deeply.
        if (status != ParsedJson::Status::Ok)
            return nullptr;
        MapReport report;
        MapJsonObject(*json, json->root(), record, table, report);
        // One entry per record, one line per problem: a long list with many odd members is
        // still one append.
        if (!report.problems.isEmpty())
            AppendConsoleLog(report.problems.join(QStringLiteral("\r\n")), errorKind());
        // A result that is not null can still come with mapped false: the text was parsed, but the
        // outer record stopped part way.
        mapped = !report.failed;
        return json;
    } catch (const std::exception &e) {
        AppendConsoleLog(QString::fromLocal8Bit(e.what()), errorKind());
    } catch (...) {
        AppendConsoleLog(QStringLiteral("unknown error"), errorKind());
    }
    return nullptr;
}

void LogFormatted(const ParsedJson &json, const QString &typeName)
{
    if (ConsoleLogOn())
        AppendConsoleLog(json.pretty(json.root()), typeName);
}

void ConstructionPump()
{
    // Loaded once, so the value tested is the value used even if another thread sets a new one.
    // Zero or less turns the pump off.
    const int ms = g_pumpMs.load();
    if (ms > 0)
        DelayPump(quint32(ms));
}

void SetConstructionPump(int ms)
{
    g_pumpMs = ms;
}
