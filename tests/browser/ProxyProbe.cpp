// proxy_probe DIR URL: starts the browser the way the program does (the same start step) with the network settings of
// DIR/ConfVIdever.ini (rebuilt, "Config NetWork" carried over), loads URL in the console window's
// browser and prints "loaded 1|0" and the page title. Qt WebEngine takes its proxy once per process,
// so every case of the proxy tests is a process of its own.
#include "ConsolePage.h"
#include "NetworkPrefs.h"
#include "ProxySettings.h"
#include "TCEFConfig.h"
#include "WebEngineBrowser.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: proxy_probe DIR URL\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const std::string ini = (dir + "/ConfVIdever.ini").toStdString();

    const auto kept = StoredConfigNetWork(ini);
    ::unlink(ini.c_str());
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir);
    GlobalCEFApp->SetStartWaitForTesting(0);
    if (!GlobalCEFApp->StartMainProcess())
        return 3;
    const ProxySettings proxy = NetworkPrefs::RestoreAtStart(kept);
    std::printf("problem %s\n", proxy.problem.toLocal8Bit().constData());
    std::printf("switches %s\n", proxy.ChromiumSwitches().join(' ').toLocal8Bit().constData());
    GlobalCEFApp->SetLogConsoleActive(true);

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    int code = 1;
    {
        QWidget host;
        new QVBoxLayout(&host);
        WebEngineBrowser browser(&host);
        browser.SetDefaultUrl(QUrl(QString::fromLocal8Bit(argv[2])));
        QObject::connect(&browser, &BrowserRuntime::LoadFinished, &app, [&](bool ok) {
            // Let a title change of the document arrive first.
            QTimer::singleShot(300, &app, [&, ok] {
                std::printf("loaded %d\ntitle %s\n", ok ? 1 : 0,
                            browser.Page() ? browser.Page()->title().toLocal8Bit().constData() : "");
                std::fflush(stdout);
                code = ok ? 0 : 1;
                app.quit();
            });
        });
        QTimer::singleShot(40000, &app, [&] {
            std::printf("timeout\n");
            app.quit();
        });
        host.show();
        browser.CreateBrowser();
        app.exec();
        // The answer is out; tearing Qt WebEngine down proves nothing here.
        std::fflush(stdout);
        std::_Exit(code);
    }
}
