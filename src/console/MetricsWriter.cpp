/*
 * Builds the metrics text by appending to one buffer. The caller must call family() before the
 * samples of that name, since neither method checks the order or the name.
 */
#include "MetricsWriter.h"

#include <cmath>

void MetricsWriter::family(const char *name, Type type, const char *help)
{
    m_text += QByteArray("# HELP ") + name + ' ' + help + '\n';
    m_text += QByteArray("# TYPE ") + name + (type == Type::Counter ? " counter\n" : " gauge\n");
}

void MetricsWriter::sample(const char *name, double value, const Labels &labels)
{
    m_text += name;
    if (!labels.isEmpty()) {
        m_text += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i)
                m_text += ',';
            m_text += labels[i].first.toUtf8() + "=\"" + escapeLabelValue(labels[i].second) + '"';
        }
        m_text += '}';
    }
    m_text += ' ';
    // NaN and infinities go first because QByteArray::number spells them differently. 42.0 prints
    // as 42, while a fraction gets 17 significant digits, enough to read the same double back.
    if (std::isnan(value))
        m_text += "NaN";
    else if (std::isinf(value))
        m_text += value > 0 ? "+Inf" : "-Inf";
    else if (value == std::floor(value) && std::fabs(value) < 9.0e15)
        m_text += QByteArray::number(static_cast<qint64>(value));
    else
        m_text += QByteArray::number(value, 'g', 17);
    m_text += '\n';
}

QByteArray MetricsWriter::escapeLabelValue(const QString &value)
{
    QByteArray out;
    // Working on bytes is enough: UTF-8 never uses these three characters inside a longer
    // sequence.
    for (char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}
