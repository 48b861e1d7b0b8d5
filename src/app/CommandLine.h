#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The program's command line as the sender reads it: the first argument in lower case, and in an
/// unattended run ("-autosend" followed by more) the "key=value" arguments in their order.
class CommandLine
{
public:
    enum class Key { SoapUrl, EntityId, UserName, Password };

    /// One recognised argument: its value, or why it is refused.
    struct Argument
    {
        Key key;
        QString name;                  // the key in lower case, as the messages name it
        QString value;                 // letter case kept, everything after the first "="
        std::optional<qint32> entityId; // "entityid" as a decimal integer
        QString refusal;               // the message of a refused value; empty when taken
        bool lineBreak = false;        // refused because the settings file cannot hold it
    };

    static CommandLine parse(const QStringList &arguments);

    QString firstArgument;        // argument 1 in lower case, empty when there is none
    bool unattended = false;      // firstArgument is "-autosend"
    bool hasValues = false;       // unattended with more than one argument: the values are written
    QList<Argument> arguments;    // recognised keys only, in their order
};

/// A decimal 32-bit integer written as digits with an optional sign, nothing else; nullopt otherwise.
std::optional<qint32> decimalInt32(const QString &text);
