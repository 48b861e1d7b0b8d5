/*
 * Reads delimited text, from a file or a string, into a table whose first line names the columns.
 * Both entry points reset the object, split the text into lines and pass them to Import, which
 * defines the columns before adding rows, because each row is fitted to the column count. An
 * import is all or nothing: one refused line empties the table again and returns false. Values are
 * then read by row and by column index or name.
 */
#include "TCSVImport.h"

#include "TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>

namespace {

// Only A to Z change, so accented letters in column names must match exactly.
QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    return out;
}

// Blanks and control codes: every code up to 32.
QString trimmed(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

// Splits at the separator outside quoted stretches; every item is kept, also empty ones.
QStringList splitItems(const QString &line, QChar separator)
{
    // The quote test comes before the separator test, so a separator inside quotes is plain text.
    // Quote marks stay in the item: with ";" as separator, a;'b;c';d gives a, 'b;c' and d. A quote
    // left open takes in the rest of the line.
    QStringList items;
    QString current;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
        } else if (c == separator) {
            items += current;
            current.clear();
        } else {
            current += c;
        }
    }
    items += current;
    return items;
}

// Accepts CR, LF and CRLF. A terminator at the very end adds no extra line, but a blank line in
// between is kept as an empty string, which AddRow refuses. Quotes have no effect here, so a line
// break inside them still ends the line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines += text.mid(start, i - start);
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines += text.mid(start);
    return lines;
}

QString decodeFile(const QByteArray &bytes)
{
    // The byte order mark picks the decoding and is cut off, otherwise it would become part of the
    // first column's name. Bytes without a mark go to the legacy decoder.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d.decode(bytes.mid(2));
    }
    return QString::fromStdString(
        platform::decodeLegacyText(std::string_view(bytes.constData(), bytes.size())));
}

} // namespace

int TCSVTable::FieldIndex(const QString &name) const
{
    const QString key = asciiLower(name);
    for (int i = 0; i < m_columns.size(); ++i)
        if (asciiLower(m_columns.at(i)) == key)
            return i;
    return -1;
}

QString TCSVTable::Value(int row, const QString &name) const
{
    // An unknown name gives -1, which the overload below answers with an empty string.
    return Value(row, FieldIndex(name));
}

QString TCSVTable::Value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return {};
    const QStringList &values = m_rows.at(row);
    return column < values.size() ? values.at(column) : QString();
}

TCSVImport::TCSVImport() : FRegistros(std::make_unique<TCSVTable>()) {}

TCSVImport::~TCSVImport() = default;

void TCSVImport::Reset()
{
    FStringList.clear();
    FRegistros = std::make_unique<TCSVTable>();
}

bool TCSVImport::ImportarCSV_viaArquivo(const QString &PArquivo)
{
    // Resetting first means that a missing or unreadable file also leaves an empty table, not the
    // previous import.
    Reset();
    const QFileInfo info(PArquivo);
    // A missing file or a directory returns false, while a file that exists but cannot be opened
    // or read throws.
    if (!info.exists() || info.isDir())
        return false;
    QFile file(PArquivo);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + PArquivo.toStdString() +
                                 "\": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so a read that broke off shows only in the file's
    // error state.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read file \"" + PArquivo.toStdString() +
                                 "\": " + file.errorString().toStdString());
    FStringList = splitLines(decodeFile(bytes));
    return Import();
}

bool TCSVImport::ImportarCSV_viaTexto(const QString &PConteudo)
{
    Reset();
    FStringList = splitLines(PConteudo);
    return Import();
}

bool TCSVImport::Import()
{
    // No lines at all is a failure, but a header line without rows succeeds with an empty table.
    if (FStringList.isEmpty())
        return false;
    if (!DefineColumns(FStringList.first())) {
        Reset();
        return false;
    }
    for (qsizetype i = 1; i < FStringList.size(); ++i) {
        if (!AddRow(FStringList.at(i))) {
            Reset();
            return false;
        }
    }
    return true;
}

bool TCSVImport::DefineColumns(const QString &line)
{
    QStringList names;
    for (const QString &item : splitItems(line, FSeparador)) {
        qsizetype lead = 0;
        while (lead < item.size() && item.at(lead) == u' ')
            ++lead;
        // Blanks before a name are dropped, blanks after it stay; an empty item names nothing.
        const QString name = item.mid(lead);
        if (!name.isEmpty())
            names += name;
    }
    if (names.isEmpty())
        return false;
    TCSVTable &table = *FRegistros;
    // Each name is checked against those already added, ignoring ASCII case, so "Nome" and "NOME"
    // collide. Columns added before the collision are cleared by Import.
    for (const QString &name : names) {
        if (table.FieldIndex(name) >= 0)
            return false; // two columns of one name cannot both be read by name
        table.m_columns += name;
    }
    return true;
}

bool TCSVImport::AddRow(const QString &line)
{
    // Only a line of zero length is refused; one made up of separators gives a row of empty
    // values.
    if (line.isEmpty())
        return false;
    TCSVTable &table = *FRegistros;
    const QStringList items = splitItems(line, FSeparador);
    QStringList values;
    // The column count fixes the row's length: missing items become empty strings and surplus ones
    // are ignored. Trimming comes before the cut to kColumnSize, so leading blanks use up none of
    // that length.
    const qsizetype columns = table.m_columns.size();
    values.reserve(columns);
    // A separator at the start or end is an empty value, so every value stays under its own column.
    for (qsizetype i = 0; i < columns; ++i)
        values += i < items.size() ? trimmed(items.at(i)).left(TCSVTable::kColumnSize) : QString();
    table.m_rows += values;
    return true;
}
