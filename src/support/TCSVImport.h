#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

/// The in-memory result of an import: text columns named by the header line, one row per data line.
class TCSVTable
{
public:
    static constexpr int kColumnSize = 100; // characters kept of a value

    int RecordCount() const { return int(m_rows.size()); }
    int FieldCount() const { return int(m_columns.size()); }
    const QStringList &FieldNames() const { return m_columns; }
    /// Column position of a name (ASCII case ignored), -1 when there is none.
    int FieldIndex(const QString &name) const;
    /// A row's value by column name or position; empty for an unknown column or row.
    QString Value(int row, const QString &name) const;
    QString Value(int row, int column) const;

private:
    friend class TCSVImport;
    QStringList m_columns;
    QList<QStringList> m_rows;
};

/// Reads delimited text into a TCSVTable: the first line names the columns, each further line is
/// one row. Its own rules, not RFC 4180: a single or double quote opens a stretch up to the same
/// quote in which the separator does not split, and the quotes stay part of the value; values are
/// trimmed of blanks and control codes; an empty data line fails the whole import.
class TCSVImport
{
public:
    TCSVImport();
    ~TCSVImport();

    /// False when the file does not exist or its text does not import. A byte-order mark (UTF-8,
    /// UTF-16) is honoured; text without one is read as UTF-8, else Windows-1252. Throws
    /// std::runtime_error when the file exists but cannot be read.
    bool ImportarCSV_viaArquivo(const QString &PArquivo);
    /// Lines end at CR LF, CR or LF; a line break at the very end adds no line.
    bool ImportarCSV_viaTexto(const QString &PConteudo);

    const TCSVTable &Registros() const { return *FRegistros; }
    QChar Separador() const { return FSeparador; }
    void SetSeparador(QChar value) { FSeparador = value; }

private:
    void Reset();
    bool Import();
    bool DefineColumns(const QString &line);
    bool AddRow(const QString &line);

    QStringList FStringList;
    std::unique_ptr<TCSVTable> FRegistros;
    QChar FSeparador = u';';
};
