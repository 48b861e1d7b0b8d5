// bench_records [rounds]: time to build records from page answers (parse, map, keep the text, kind
// look-up; the construction wait set to 0, console logging off) against a bare RapidJSON DOM parse
// of the same UTF-8 text. Records are freed outside the timed part (a DOM frees its pool at once,
// records free field by field; that cost belongs to whoever holds them). Each round times the bare
// parse and each way of building one after the other, so each round gives a ratio taken at one
// moment of the machine. Prints the medians, their ratio and the min / median / max of the rounds'
// ratios; goal for the chat list from QString: at most 1.5.
#include "ChatRecords.h"
#include "JsonMapper.h"
#include "TResponseConsoleMessage.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <rapidjson/document.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Appends whole chats until the text has at least target characters, so it overshoots by at most
// one chat and the closing brackets. Numbers start at 10000000 to keep eight digits, and the
// unread count stays within 0 to 6, so the chats are all equally long while their ids differ.
QString chatListText(qsizetype target)
{
    QString text = QStringLiteral("{\"result\":[");
    for (int i = 0; text.size() < target; ++i) {
        if (i)
            text += u',';
        text +=
            QStringLiteral(
                R"({"id":"55119%1@c.us","pendingMsgs":false,"t":1700000000,"unreadCount":%2,"archive":false,)"
                R"("isReadOnly":false,"muteExpiration":0,"notSpam":true,"pin":0,"kind":"chat","isGroup":false,)"
                R"("lastReceivedKey":{"_serialized":"false_55119%1@c.us_3EB0%1","fromMe":false,"id":"3EB0%1",)"
                R"("remote":"55119%1@c.us"},"contact":{"id":"55119%1@c.us","name":"Cliente %1",)"
                R"("pushname":"Cliente","type":"in","isMyContact":true,"isUser":true,"isWAContact":true,)"
                R"("labels":["a"],"profilePicThumbObj":{"eurl":"https://pps.example/v/t61/%1.jpg","tag":"%1"}},)"
                R"("messages":[{"id":"false_55119%1@c.us_3EB0%1","body":"Bom dia, o pedido %1 foi enviado.",)"
                R"("type":"chat","t":1700000001,"notifyName":"Cliente","from":"55119%1@c.us","fromMe":false,)"
                R"("to":"5511000000000@c.us","self":"in","ack":1,"invis":false,"isNewMsg":true,"star":false,)"
                R"("broadcast":false,"isForwarded":false,"labels":[],"isGroupMsg":false,"isMMS":false,)"
                R"("isMedia":false,"isNotification":false,"isPSA":false,"chatId":"55119%1@c.us",)"
                R"("sender":{"id":"55119%1@c.us","pushname":"Cliente","isUser":true,"isWAContact":true}}]})")
                .arg(10000000 + i)
                .arg(i % 7);
    }
    text += QStringLiteral("]}");
    return text;
}

// The value of "result" is itself JSON text inside a string, hence the escaped quotes: a plain
// parse of the envelope sees one string there and does not descend into it. The ids exceed 32
// bits, so the sum is made in long long.
std::vector<QString> envelopeTexts(int count)
{
    std::vector<QString> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(
            QStringLiteral(R"({"name":"getUnreadMessages","result":"{\"result\":[{\"id\":\"%1@c.us\"}]}"})")
                .arg(5511900000000LL + i));
    return out;
}

// Takes its argument by value and sorts that copy. The middle is at size / 2, index 7 for the
// default 15 rounds. The list must not be empty, which the minimum of one round ensures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Only what happens inside body counts. An object local to body is destroyed within the measured
// time; one that body fills from outside is released later, untimed.
double timeMs(const std::function<void()> &body)
{
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each timed body or the line after it adds something from its result here. Writes to a volatile
// must take place, so the compiler cannot drop the work as unused.
volatile std::size_t g_sink = 0;

void report(const char *what, const std::vector<double> &bare, const std::vector<double> &mapped)
{
    const double b = median(bare), m = median(mapped);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < bare.size(); ++i)
        ratios.push_back(mapped[i] / bare[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s bare parse %8.2f ms   records %8.2f ms   ratio %.2f   rounds' ratios %.2f / %.2f / %.2f\n",
                what, b, m, m / b, ratios.front(), median(ratios), ratios.back());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    TClassPadrao::SetConstructionPumpMs(0);

    const QString chats = chatListText(1024 * 1024);
    const QByteArray chatsUtf8 = chats.toUtf8();
    const std::vector<QString> envelopes = envelopeTexts(10000);
    std::vector<QByteArray> envelopesUtf8;
    for (const QString &e : envelopes)
        envelopesUtf8.push_back(e.toUtf8());

    std::vector<double> bareChats, recordChats, mapperChats, parseChats, bareEnv, recordEnv;
    // One round more than asked: the first, which pays for the first touch of the memory, is dropped.
    for (int r = 0; r <= rounds; ++r) {
        bareChats.push_back(timeMs([&] {
            rapidjson::Document d;
            d.Parse(chatsUtf8.constData(), std::size_t(chatsUtf8.size()));
            g_sink = g_sink + d["result"].Size();
        }));
        std::unique_ptr<TChatList> list;
        recordChats.push_back(timeMs([&] { list = std::make_unique<TChatList>(chats); }));
        g_sink = g_sink + list->Result().size();
        list.reset();
        QByteArray bytes = chatsUtf8;
        TChatList mapped;
        mapperChats.push_back(timeMs([&] {
            ParsedJson json;
            json.parse(bytes);
            MapReport report;
            MapJsonObject(json, json.root(), mapped, TChatList::Fields(), report);
        }));
        g_sink = g_sink + mapped.Result().size();
        parseChats.push_back(timeMs([&] {
            ParsedJson json;
            json.parse(bytes);
            g_sink = g_sink + json.root().MemberCount();
        }));
        bareEnv.push_back(timeMs([&] {
            for (const QByteArray &e : envelopesUtf8) {
                rapidjson::Document d;
                d.Parse(e.constData(), std::size_t(e.size()));
                g_sink = g_sink + d.MemberCount();
            }
        }));
        recordEnv.push_back(timeMs([&] {
            for (const QString &e : envelopes) {
                const TResponseConsoleMessage m(e);
                g_sink = g_sink + std::size_t(m.Result.size());
            }
        }));
    }
    for (auto *v : {&bareChats, &recordChats, &mapperChats, &parseChats, &bareEnv, &recordEnv})
        v->erase(v->begin());
    std::printf("chat list: %lld bytes, %zu chats; %d rounds, medians\n",
                static_cast<long long>(chatsUtf8.size()), TChatList(chats).Result().size(), rounds);
    report("1 MB chat list (from QString)", bareChats, recordChats);
    report("1 MB chat list (mapper on UTF-8)", bareChats, mapperChats);
    report("1 MB chat list (our parse alone)", bareChats, parseChats);
    report("10000 envelopes (from QString)", bareEnv, recordEnv);
    return 0;
}
