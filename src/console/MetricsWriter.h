#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

/// Writes the Prometheus text exposition format (version 0.0.4): one HELP and TYPE line per family,
/// then its samples. Label values are escaped; names are the caller's constants.
class MetricsWriter
{
public:
    using Labels = QList<QPair<QString, QString>>;
    enum class Type
    {
        Counter,
        Gauge
    };

    static constexpr const char *kContentType = "text/plain; version=0.0.4; charset=utf-8";

    /// Starts a family; its samples follow.
    void family(const char *name, Type type, const char *help);
    void sample(const char *name, double value, const Labels &labels = {});

    const QByteArray &text() const { return m_text; }

    /// A label value as the format wants it: backslash, double quote and line feed escaped.
    static QByteArray escapeLabelValue(const QString &value);

private:
    QByteArray m_text;
};
