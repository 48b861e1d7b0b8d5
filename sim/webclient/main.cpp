/*
 * Turns the command line into WebClientSim options, starts the loopback server and then stays in
 * the Qt event loop. Options are gathered first and listening starts only after they were
 * accepted. A refused port or knob ends the process with 2, a failed listen with 1, both with the
 * reason on standard error.
 */
#include "WebClientSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dovrelay-websim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the simulated web client on 127.0.0.1 and records the bridge calls of the page.\n"
        "The first line on standard output is the port; the page is http://127.0.0.1:<port>/."));
    parser.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Folder of the page files."),
                                        QStringLiteral("dir"), QCoreApplication::applicationDirPath());
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one. Keep it fixed "
                                                       "when a stored login must survive a restart."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"), QStringLiteral("Append each recorded call as a JSON line to this file."),
        QStringLiteral("file"));
    const QCommandLineOption knobOption(QStringLiteral("knob"),
                                        QStringLiteral("Set a page knob, name=value (repeatable)."),
                                        QStringLiteral("name=value"));
    const QCommandLineOption knobsOption(QStringLiteral("knobs"),
                                         QStringLiteral("Read page knobs from a JSON object file."),
                                         QStringLiteral("file"));
    const QCommandLineOption standInOption(QStringLiteral("stand-in"),
                                           QStringLiteral("Serve the page with the stand-in page library at /."));
    parser.addOptions({rootOption, portOption, recordOption, knobOption, knobsOption, standInOption});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only a command line that parsed.
    parser.process(app);

    QTextStream err(stderr);
    WebClientSim::Options options;
    options.root = parser.value(rootOption);
    options.recordFile = parser.value(recordOption);
    options.standIn = parser.isSet(standInOption);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range is checked before the cast to 16 bits: 65536 is a valid uint but would turn into
    // 0, which asks for any free port.
    if (!portOk || port > 65535) {
        err << "invalid port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    options.port = static_cast<quint16>(port);

    if (parser.isSet(knobsOption)) {
        QFile file(parser.value(knobsOption));
        // A file that cannot be opened gives an empty document, so a missing file, broken JSON and
        // a top-level array all end in the same message.
        const QJsonDocument doc =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
        if (!doc.isObject()) {
            err << "knobs file is not a JSON object: " << file.fileName() << Qt::endl;
            return 2;
        }
        options.knobs = doc.object();
    }
    // Must come after the knobs file, whose object replaces options.knobs as a whole; knobs set
    // before it would be lost.
    for (const QString &assignment : parser.values(knobOption)) {
        if (!WebClientSim::parseKnob(assignment, options.knobs)) {
            err << "invalid knob: " << assignment << Qt::endl;
            return 2;
        }
    }

    WebClientSim server(options);
    QString error;
    if (!server.listen(&error)) {
        err << "dovrelay-websim: " << error << Qt::endl;
        return 1;
    }
    // The port alone on the first line, as every simulator prints it; the page is http://127.0.0.1:<port>/.
    std::printf("%u\n", static_cast<unsigned>(server.port()));
    // Standard output is normally buffered in full when it goes to a pipe, and exec() keeps
    // running, so without the flush a parent process would wait for the port.
    std::fflush(stdout);
    return app.exec();
}
