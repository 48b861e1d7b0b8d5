/*
 * Checks the CSV importer against a table of cases and a few single tests. Each CsvCase runs
 * twice, once from text and once through a file with and without a byte order mark, and
 * expectTable() compares the result cell by cell. The single tests cover what a case cannot
 * express: failed files after a good import, text encodings, reuse of one importer and very long
 * lines.
 */
#include "TCSVImport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// Expected table: column names, then rows; an import that fails is marked by `ok` false.
struct CsvCase
{
    // Used as the test name by the suite below, so it must be unique and made of letters, digits
    // and underscores.
    const char *label;
    QString text;
    bool ok;
    QStringList columns;
    QList<QStringList> rows;
    QChar separator = u';';
};

class Import : public testing::TestWithParam<CsvCase>
{
};

void expectTable(const TCSVTable &t, const CsvCase &c)
{
    EXPECT_EQ(t.FieldNames(), c.columns);
    // Stops the helper on a wrong row count, before the loop asks for rows that the table may not
    // have.
    ASSERT_EQ(t.RecordCount(), c.rows.size());
    for (int r = 0; r < c.rows.size(); ++r)
        for (int col = 0; col < c.columns.size(); ++col)
            EXPECT_EQ(t.Value(r, c.columns[col]), c.rows[r].value(col)) << "row " << r << " column " << col;
}

TEST_P(Import, FromText)
{
    TCSVImport csv;
    csv.SetSeparador(GetParam().separator);
    EXPECT_EQ(csv.ImportarCSV_viaTexto(GetParam().text), GetParam().ok);
    if (GetParam().ok) {
        expectTable(csv.Registros(), GetParam());
    } else {
        // A failed import must leave neither columns nor rows, even when some lines before the bad
        // one were good.
        EXPECT_EQ(csv.Registros().FieldCount(), 0);
        EXPECT_EQ(csv.Registros().RecordCount(), 0);
    }
}

TEST_P(Import, FromFileWithAndWithoutByteOrderMark)
{
    TempDir dir;
    // A mark that was not dropped would become part of the first column name, and the comparison
    // of names would fail.
    for (const QByteArray &bom : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        TCSVImport csv;
        csv.SetSeparador(GetParam().separator);
        const QString path = dir.write("in.csv", bom + GetParam().text.toUtf8());
        EXPECT_EQ(csv.ImportarCSV_viaArquivo(path), GetParam().ok);
        if (GetParam().ok)
            expectTable(csv.Registros(), GetParam());
    }
}

// Header and data lines follow different rules. The header ";a;;b;" drops its empty items and
// gives a and b, while the data line ";2;3" keeps an empty first value. An empty line fails the
// whole import, yet a line of three spaces is a row of empty values. An unclosed quote takes the
// rest of the line, so "x;y;z after it is one value and b stays empty. Names that differ just in
// case, "a;A", count as duplicates. Values are cut at 100 characters. The NUL case passes its
// length of 9, as the text would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Import,
    testing::Values(
        CsvCase{"versionHeader",
                "Version_JS;Version_VIdeverMin;Version_CEF4Min\r\n4.0.2.0;4.0.2.0;124.3.1.0",
                true,
                {"Version_JS", "Version_VIdeverMin", "Version_CEF4Min"},
                {{"4.0.2.0", "4.0.2.0", "124.3.1.0"}}},
        CsvCase{"headerOnly", "a;b", true, {"a", "b"}, {}}, CsvCase{"empty", "", false, {}, {}},
        CsvCase{"onlyLineBreak", "\r\n", false, {}, {}},
        CsvCase{"onlySeparatorsHeader", ";;;", false, {}, {}},
        // A separator at the start or end of a data line is an empty value in its place.
        CsvCase{"leadingSeparator", "a;b;c\n;2;3", true, {"a", "b", "c"}, {{"", "2", "3"}}},
        CsvCase{"trailingSeparator", "a;b;c\n1;2;", true, {"a", "b", "c"}, {{"1", "2", ""}}},
        CsvCase{"threeSeparators", "a;b;c;d\n1;;;4", true, {"a", "b", "c", "d"}, {{"1", "", "", "4"}}},
        CsvCase{"onlySeparatorsRow", "a;b\n;;;", true, {"a", "b"}, {{"", ""}}},
        CsvCase{
            "trimValuesAndHeaderLead", "  a ;\tb\n  1 \t; \x01 2\x1f ", true, {"a ", "\tb"}, {{"1", "2"}}},
        CsvCase{"headerDropsEmptyItems", ";a;;b;", true, {"a", "b"}, {}},
        CsvCase{"quotedSeparator", "a;b\n\"x;y\";'p;q'", true, {"a", "b"}, {{"\"x;y\"", "'p;q'"}}},
        CsvCase{"quotedPairsKept", "a;b\n\"x;;y\";2", true, {"a", "b"}, {{"\"x;;y\"", "2"}}},
        CsvCase{"unbalancedQuote", "a;b\n\"x;y;z", true, {"a", "b"}, {{"\"x;y;z", ""}}},
        CsvCase{"blankLineFailsAll", "a;b\n1;2\n\n3;4", false, {}, {}},
        CsvCase{"trailingBreakAddsNoLine", "a;b\r\n1;2\r\n", true, {"a", "b"}, {{"1", "2"}}},
        CsvCase{"twoTrailingBreaksFail", "a;b\n1;2\n\n", false, {}, {}},
        CsvCase{"crOnlyLines", "a;b\r1;2\r3;4", true, {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        CsvCase{"extraValuesIgnored", "a\n1;2;3", true, {"a"}, {{"1"}}},
        CsvCase{"missingValuesEmpty", "a;b;c\n1", true, {"a", "b", "c"}, {{"1", "", ""}}},
        CsvCase{"otherSeparator", "a,b\n1,2;3", true, {"a", "b"}, {{"1", "2;3"}}, u','},
        CsvCase{"tabSeparator", "a\tb\n1\t2", true, {"a", "b"}, {{"1", "2"}}, u'\t'},
        CsvCase{"duplicateColumns", "a;A\n1;2", false, {}, {}},
        CsvCase{"nulInside",
                QString::fromLatin1("a;b\n1\0x;2", 9),
                true,
                {"a", "b"},
                {{QString::fromLatin1("1\0x", 3), "2"}}},
        CsvCase{"blankOnlyRow", "a;b\n   ", true, {"a", "b"}, {{"", ""}}},
        CsvCase{
            "longValueCut", QStringLiteral("a\n") + QString(150, u'v'), true, {"a"}, {{QString(100, u'v')}}}),
    [](const testing::TestParamInfo<CsvCase> &info) { return std::string(info.param.label); });

TEST(CSVImport, MissingFileIsFalseAndEmpty)
{
    TempDir dir;
    TCSVImport csv;
    // Fills the table first, so the checks below show that a failed import clears the earlier
    // result.
    ASSERT_TRUE(csv.ImportarCSV_viaTexto("a\n1"));
    EXPECT_FALSE(csv.ImportarCSV_viaArquivo(dir.file("none.csv")));
    EXPECT_EQ(csv.Registros().FieldCount(), 0);
    // A folder exists but cannot be read as a file, which must fail as well.
    EXPECT_FALSE(csv.ImportarCSV_viaArquivo(dir.path()));
}

TEST(CSVImport, FileEncodings)
{
    TempDir dir;
    const QString text = QString::fromUtf8("Nome;Cidade\nJoão;São Paulo");
    // The second lookup asks for "nome" though the header says "Nome": column names are found in
    // any letter case.
    const auto check = [&](const QByteArray &bytes) {
        TCSVImport csv;
        EXPECT_TRUE(csv.ImportarCSV_viaArquivo(dir.write("e.csv", bytes)));
        EXPECT_EQ(csv.Registros().Value(0, "Cidade"), QString::fromUtf8("São Paulo"));
        EXPECT_EQ(csv.Registros().Value(0, "nome"), QString::fromUtf8("João"));
    };
    // Both UTF-16 forms are built byte by byte, so they do not depend on the machine's byte order.
    // For example ã, U+00E3, becomes E3 00 in `le` and 00 E3 in `be`.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (const QChar c : text) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    check(le);
    check(be);
    check(text.toUtf8());
    // The byte E3 followed by "o" is not valid UTF-8, so the importer has to fall back to the
    // single-byte reading.
    check(QByteArray("Nome;Cidade\nJo\xE3o;S\xE3o Paulo")); // Windows-1252 without a mark
}

TEST(CSVImport, SeparatorSurvivesReset)
{
    TCSVImport csv;
    csv.SetSeparador(u'|');
    ASSERT_TRUE(csv.ImportarCSV_viaTexto("a|b\n1|2"));
    // The second import replaces the table of the first but must split with the same separator
    // without setting it again.
    ASSERT_TRUE(csv.ImportarCSV_viaTexto("c|d\n3|4"));
    EXPECT_EQ(csv.Separador(), u'|');
    EXPECT_EQ(csv.Registros().FieldNames(), QStringList({"c", "d"}));
    EXPECT_EQ(csv.Registros().Value(0, "d"), "4");
    // A row past the end and an unknown column both answer an empty value.
    EXPECT_TRUE(csv.Registros().Value(5, "d").isEmpty());
    EXPECT_TRUE(csv.Registros().Value(0, "zz").isEmpty());
}

TEST(CSVImport, MegabyteLine)
{
    TCSVImport csv;
    QString line;
    for (int i = 0; i < 100000; ++i)
        line += QStringLiteral("value%1;").arg(i % 10);
    // The first data line holds 100000 items of 7 characters, 700000 in all, for just two columns;
    // the second is 1048576 quote characters. Both must come through as one row each.
    EXPECT_TRUE(csv.ImportarCSV_viaTexto(QStringLiteral("a;b\n") + line + u'\n' + QString(1 << 20, u'"')));
    EXPECT_EQ(csv.Registros().RecordCount(), 2);
    // Items count from value0, so the second column holds value1.
    EXPECT_EQ(csv.Registros().Value(0, "b"), "value1");
}

} // namespace
