// bench_probe URL [READY_FILE] [--mirror RECORD --script FILE]: shows URL in a QWebEngineView with Qt
// WebEngine's defaults and nothing else. When the page has loaded, READY_FILE (when given and not
// empty) gets the wall-clock time in ms since the epoch.
// With --mirror, the probe's page also does what the program's page is asked to do: once the web
// client simulator's page is logged in, FILE (the bridge script) is run in it, and every bridge call
// the program's page records in RECORD (the simulator's JSON lines: "fn", "args") is made in the
// probe's page as it appears, so its page writes the same console lines at the same pace. Give the
// probe a simulator of its own: its calls are recorded too.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <memory>

namespace {

// Follows the program's page record and makes the same calls in the probe's page.
class Mirror : public QObject
{
public:
    Mirror(QWebEnginePage *page, const QString &record, const QString &script)
        : m_page(page), m_record(record), m_script(script)
    {
        connect(&m_tick, &QTimer::timeout, this, &Mirror::step);
        m_tick.start(50);
    }

private:
    void step()
    {
        if (!m_injected) {
            if (m_asking)
                return;
            m_asking = true;
            m_page->runJavaScript(QStringLiteral("!!(window.__sim && __sim.phase === 'ready')"), [this](const QVariant &v) {
                m_asking = false;
                if (!v.toBool() || m_injected)
                    return;
                QFile f(m_script);
                if (!f.open(QIODevice::ReadOnly)) {
                    std::fprintf(stderr, "bench_probe: cannot read %s\n", qPrintable(m_script));
                    return;
                }
                m_page->runJavaScript(QString::fromUtf8(f.readAll()));
                m_injected = true;
            });
            return;
        }
        QFile f(m_record);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_offset))
            return;
        // Whole lines only: the last one may still be being written.
        const QByteArray fresh = f.readAll();
        const qsizetype end = fresh.lastIndexOf('\n') + 1;
        m_offset += end;
        for (const QByteArray &line : fresh.left(end).split('\n')) {
            if (!line.isEmpty())
                call(QJsonDocument::fromJson(line).object());
        }
    }

    void call(const QJsonObject &entry)
    {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
        const QString fn = entry.value(QStringLiteral("fn")).toString();
        const QJsonArray args = entry.value(QStringLiteral("args")).toArray();
        // A ticketed send asks isReady itself, and the record shows that call next: the probe's own
        // send makes it again.
        const bool nested = fn == QLatin1String("WAPI.isReady") && m_lastTicketedSend;
        m_lastTicketedSend = fn == QLatin1String("WAPI.sendMessageToID") && args.size() > 2;
        if (nested || !name.match(fn).hasMatch())
            return;
        const qsizetype dot = fn.lastIndexOf(u'.');
        const QString owner = dot < 0 ? QStringLiteral("window") : fn.left(dot);
        m_page->runJavaScript(QStringLiteral("try { %1.apply(%2, %3); } catch (e) {}")
                                  .arg(fn, owner, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))));
    }

    QWebEnginePage *m_page;
    QString m_record, m_script;
    QTimer m_tick;
    qint64 m_offset = 0;
    bool m_injected = false;
    bool m_asking = false;
    bool m_lastTicketedSend = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString record, script;
    for (qsizetype i = 0; i + 1 < args.size();) {
        if (args[i] == QLatin1String("--mirror") || args[i] == QLatin1String("--script")) {
            (args[i] == QLatin1String("--mirror") ? record : script) = args[i + 1];
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (args.isEmpty() || record.isEmpty() != script.isEmpty()) {
        std::fprintf(stderr, "usage: bench_probe URL [READY_FILE] [--mirror RECORD --script FILE]\n");
        return 2;
    }
    const QString ready = args.value(1);
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [ready](bool) {
        if (ready.isEmpty())
            return;
        QFile f(ready);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "\n");
    });
    view.resize(1024, 768);
    view.load(QUrl(args[0]));
    view.show();
    std::unique_ptr<Mirror> mirror;
    if (!record.isEmpty())
        mirror = std::make_unique<Mirror>(view.page(), record, script);
    return app.exec();
}
