#include "BridgeScripts.h"

#include "JsLiteral.h"
#include "TextRules.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <stdexcept>

namespace BridgeScripts {

namespace {

constexpr QLatin1StringView kMarker{"//@ "};

QHash<QString, QString> load()
{
    QFile file(QStringLiteral(":/browser/BridgeScripts.js"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error("bridge script templates missing from the resources");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QHash<QString, QString> templates;
    QString name;
    QStringList body;
    auto flush = [&] {
        if (!name.isEmpty())
            templates.insert(name, body.join(u'\n').trimmed());
        body.clear();
    };
    for (const QString &line : lines) {
        if (line.startsWith(kMarker)) {
            flush();
            name = line.mid(kMarker.size()).trimmed();
        } else if (!name.isEmpty() && !line.trimmed().startsWith(QLatin1StringView("//"))) {
            body << line;
        }
    }
    flush();
    return templates;
}

bool isBlankButLineBreak(QChar c)
{
    return c.unicode() <= 32 && c != u'\n';
}

} // namespace

const QHash<QString, QString> &All()
{
    static const QHash<QString, QString> templates = load();
    return templates;
}

const QString &Template(const QString &operation)
{
    const auto &all = All();
    const auto it = all.constFind(operation);
    if (it == all.constEnd())
        throw std::logic_error("no script template for " + operation.toStdString());
    return *it;
}

QString Fill(const QString &operation, std::initializer_list<std::pair<const char *, QString>> values)
{
    const QString &tpl = Template(operation);
    QString out;
    out.reserve(tpl.size() + 64);
    qsizetype pos = 0;
    while (pos < tpl.size()) {
        const qsizetype open = tpl.indexOf(QLatin1StringView("<#"), pos);
        const qsizetype close = open < 0 ? -1 : tpl.indexOf(QLatin1StringView("#>"), open + 2);
        if (open < 0 || close < 0) {
            out += QStringView(tpl).mid(pos);
            break;
        }
        out += QStringView(tpl).mid(pos, open - pos);
        const QString tag = tpl.mid(open + 2, close - open - 2);
        bool found = false;
        for (const auto &[name, value] : values) {
            if (AsciiSameText(tag, QLatin1StringView(name))) {
                out += value;
                found = true;
                break;
            }
        }
        if (!found)
            out += QStringView(tpl).mid(open, close + 2 - open);
        pos = close + 2;
    }
    return out;
}

QString Literal(const QString &value)
{
    return JsLiteral(TrimBlanks(value));
}

QString VisibleText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    // CR LF pairs give a plain line break; every other line break gets its blank. The two cases are
    // told apart on the original text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') {
                out += u'\n';
                ++i;
            }
            continue;
        }
        if (c == u'\n') {
            out += QLatin1StringView(" \n");
            continue;
        }
        out += c;
    }
    for (const char *tag : {"<br>", "<br />", "<br/>"})
        out.replace(QLatin1StringView(tag), QLatin1StringView(" \n"), Qt::CaseSensitive);
    qsizetype from = 0;
    qsizetype to = out.size();
    while (from < to && isBlankButLineBreak(out.at(from)))
        ++from;
    while (to > from && isBlankButLineBreak(out.at(to - 1)))
        --to;
    return out.mid(from, to - from);
}

QString Text(const QString &text)
{
    return JsLiteral(VisibleText(text));
}

bool Json(const QString &text, QString &out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(TrimBlanks(text).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || (!doc.isArray() && !doc.isObject()))
        return false;
    // Compact JSON is a script value; "<" is escaped as in every other inserted value.
    QString json = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    json.replace(u'<', QLatin1StringView("\\u003C"));
    json.replace(QChar(0x2028), QLatin1StringView("\\u2028"));
    json.replace(QChar(0x2029), QLatin1StringView("\\u2029"));
    out = json;
    return true;
}

} // namespace BridgeScripts
