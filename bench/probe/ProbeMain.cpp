// bench_probe URL [READY_FILE]: shows URL in a QWebEngineView with Qt WebEngine's defaults and nothing
// else. When the page has loaded, READY_FILE gets the wall-clock time in ms since the epoch.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_probe URL [READY_FILE]\n");
        return 2;
    }
    const QString ready = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [ready](bool) {
        if (ready.isEmpty())
            return;
        QFile f(ready);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "\n");
    });
    view.resize(1024, 768);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
