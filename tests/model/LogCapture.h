#pragma once

#include "ConsoleLogText.h"
#include "TCEFConfig.h"
#include "TempDir.h"

#include <QRegularExpression>
#include <QString>
#include <memory>
#include <vector>

/// Console logging switched on into a temporary folder for one test, and the entries written.
class LogCapture
{
public:
    struct Entry
    {
        QString kind;
        QString text;
    };

    LogCapture()
    {
        GlobalCEFApp = std::make_unique<TCEFConfig>(m_dir.path());
        GlobalCEFApp->SetLogConsole(m_dir.path() + "/log/");
        GlobalCEFApp->SetLogConsoleActive(true);
    }
    ~LogCapture() { GlobalCEFApp.reset(); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Entry> entries() const
    {
        const QString all = consoleLogText(m_dir.path() + "/log/");
        static const QRegularExpression heading(QStringLiteral(
            "\\r\\n\\[\\d\\d.\\d\\d.\\d\\d \\d\\d.\\d\\d.\\d\\d(?: - ([^\\]]*))?\\]  (?:\\r\\n)?"));
        std::vector<Entry> out;
        auto it = heading.globalMatch(all);
        qsizetype textStart = -1;
        while (it.hasNext()) {
            const auto m = it.next();
            if (!out.empty())
                out.back().text = all.mid(textStart, m.capturedStart() - textStart).chopped(0);
            out.push_back({m.captured(1), {}});
            textStart = m.capturedEnd();
        }
        if (!out.empty())
            out.back().text = all.mid(textStart);
        // A "CONSOLE" entry's extra line break stays with the text before it.
        for (Entry &e : out) {
            while (e.text.endsWith(QLatin1String("\r\n")))
                e.text.chop(2);
        }
        return out;
    }

    std::vector<Entry> entriesOfKind(const QString &kind) const
    {
        std::vector<Entry> out;
        for (const Entry &e : entries()) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }

    /// Lines of all entries of a kind (an error entry lists one problem per line).
    int linesOfKind(const QString &kind) const
    {
        int n = 0;
        for (const Entry &e : entriesOfKind(kind))
            n += int(e.text.split(QStringLiteral("\r\n")).size());
        return n;
    }

private:
    TempDir m_dir;
};
