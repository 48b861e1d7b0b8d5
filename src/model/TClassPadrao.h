#pragma once

#include "ConsoleKinds.h"
#include "FieldTable.h"
#include "ParsedJson.h"

#include <QString>
#include <memory>
#include <vector>

/// Base of the response records: built from a JSON text by the common steps (parse, map by the
/// record's field table, keep the text, pump 10 ms, log the formatted text under the type name,
/// look up the kind). A default-constructed record is empty; that is how the mapping makes nested
/// records, without any construction work of their own.
class TClassPadrao : public TJsonRecord
{
public:
    TClassPadrao() = default;

    /// The text the record was built from, set only when it parsed and mapped without error.
    const QString &JsonString() const { return m_jsonString; }
    /// From the JSON member "name".
    const QString &Name() const { return m_name; }
    TTypeHeader TypeHeader() const { return m_typeHeader; }
    bool InjectWorking() const { return m_injectWorking; }
    void SetInjectWorking(bool value) { m_injectWorking = value; }

    /// The record as JSON: one member per field, named like the field with a lower-case first letter.
    QString ToJsonString() const;

    /// Prunes a parsed chat list in place before mapping: `tcToken` of every element of `result`,
    /// `mediaData` and `chat` of every element of each element's `messages`. Member order is kept.
    static void RemoveObjectsFromJson(rapidjson::Value &json);

    static const FieldTable &Fields();
    virtual const FieldTable &Table() const { return Fields(); }

    /// The wait that every directly built record makes while the main thread processes its events
    /// (10 ms). Benchmarks and fuzzing set 0, which skips the wait.
    static void SetConstructionPumpMs(int ms);

protected:
    enum class FormattedLog
    {
        Write,
        Skip
    };
    /// The common construction steps. Answers the parsed text when it parsed and mapped without
    /// error (for records that read more from it), else null. Never throws.
    std::unique_ptr<ParsedJson> BuildFrom(const QString &pAJsonString, const FieldTable &table,
                                          const QString &typeName, FormattedLog log = FormattedLog::Write);

private:
    QString m_jsonString;
    QString m_name;
    TTypeHeader m_typeHeader = TTypeHeader::Th_None;
    bool m_injectWorking = false;
};

/// A record with one text `Result` (JSON member "result").
class TClassPadraoString : public TClassPadrao
{
public:
    TClassPadraoString() = default;
    QString Result;

    static const FieldTable &Fields();
    const FieldTable &Table() const override { return Fields(); }
};

/// A record with a list `Result` of records T (JSON member "result"), owned; elements are freed
/// from the last to the first before the rest of the record.
template <class T> class TClassPadraoList : public TClassPadrao
{
public:
    using Elements = std::vector<std::unique_ptr<T>>;

    TClassPadraoList() = default;
    ~TClassPadraoList() override { ClearArray(m_result); }

    const Elements &Result() const { return m_view ? *m_view : m_result; }
    Elements &Result() { return m_view ? *m_view : m_result; }

    /// Frees every element from the last to the first, leaving each slot empty.
    static void ClearArray(Elements &PArray)
    {
        for (auto it = PArray.rbegin(); it != PArray.rend(); ++it)
            it->reset();
    }

    static const FieldTable &Fields()
    {
        static const FieldTable table("TClassPadraoList", {field<&TClassPadraoList::m_result>("result")},
                                      &TClassPadrao::Fields());
        return table;
    }
    const FieldTable &Table() const override { return Fields(); }

protected:
    /// Makes Result() answer another list of the record (which owns it); the own list is freed.
    void UseAsResult(Elements *other)
    {
        ClearArray(m_result);
        m_result.clear();
        m_view = other;
    }

private:
    Elements m_result;
    Elements *m_view = nullptr;
};
