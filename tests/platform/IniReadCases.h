/*
 * Supplies the rows that pin how INI text is read: each gives a file's bytes, a section and key to
 * look up, and the value that must come back. The table uses no test framework, so any suite can
 * loop over it.
 */
#pragma once

#include <string>
#include <vector>

// How Windows reads INI text: one table for the Linux suite and the Windows build under Wine.
struct IniReadCase
{
    const char *name;
    // A std::string and not a plain pointer, because one row holds a zero byte, kept by its s
    // suffix, and another is built at run time with 200000 characters.
    std::string file;
    const char *section;
    const char *key;
    const char *expected; // "<default>" when the key must not be found
};

inline std::vector<IniReadCase> iniReadCases()
{
    using namespace std::string_literals;
    return {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"crlf", "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"caseOfSectionAndKey", "[Settings]\nUrlName=x\n", "settings", "URLNAME", "x"},
        {"firstDuplicateWins", "[S]\nk=first\nk=second\n", "S", "k", "first"},
        {"doubleQuotesStripped", "[S]\nk=\"a b\"\n", "S", "k", "a b"},
        {"singleQuotesStripped", "[S]\nk='a'\n", "S", "k", "a"},
        {"onlyOnePairStripped", "[S]\nk=\"\"a\"\"\n", "S", "k", "\"a\""},
        {"blanksAroundTrimmed", "[S]\nk =  v  \n", "S", "k", "v"},
        {"utf8Kept", "[S]\nk=Olá\n", "S", "k", "Olá"},
        {"bomSkipped", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"windows1252Read", "[S]\nk=Ol\xE1 \x80\n", "S", "k", "Olá €"},
        {"missingKey", "[S]\nk=v\n", "S", "other", "<default>"},
        {"noSections", "k=v\nrubbish\n", "S", "k", "<default>"},
        {"binaryGarbage", "\x01\x02[S\xff\xfe\nk=\x00v\n"s, "S", "k", "<default>"},
        {"overlongLine", "[S]\nk=" + std::string(200000, 'x') + "\nj=1\n", "S", "j", "1"},
    };
}
