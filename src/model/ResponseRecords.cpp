/*
 * Turns the JSON text of one answer into a typed record. Most constructors hand the text and their
 * own field table to BuildFrom, which parses, maps and logs; each table points to its parent's, so
 * inherited members are mapped in the same pass. The two group lists then walk the parsed text
 * that BuildFrom returns, because their identifiers are not table fields. The picture and incoming
 * call records parse the text themselves, and TClassAllGroupContacts, which has no BuildFrom, goes
 * through ParseAndMap directly.
 */
#include "ResponseRecords.h"

#include "ConsoleLog.h"
#include "RecordBuild.h"

#include <stdexcept>

namespace {

// The first member named `result` (ASCII case ignored), as the mapping would pick it.
const rapidjson::Value *resultMember(const rapidjson::Value &root)
{
    // A valid text may have an array or a scalar at its root, and RapidJSON's GetObject requires
    // an object, so this test has to come first.
    if (!root.IsObject())
        return nullptr;
    for (const auto &m : root.GetObject()) {
        const std::string_view n = ParsedJson::bytes(m.name);
        // The length is compared first so that six bytes are never read from a shorter name.
        // "RESULT" matches; "results", with seven bytes, does not.
        if (n.size() == 6 &&
            QLatin1String(n.data(), 6).compare(QLatin1String("result"), Qt::CaseInsensitive) == 0)
            return &m.value;
    }
    return nullptr;
}

// Every string (and number) leaf below `v`, in text order, without recursion.
QStringList leaves(const ParsedJson &json, const rapidjson::Value &v)
{
    // Depth-first walk: [["a",true],7,{"k":"b"}] gives a, 7, b. Booleans and nulls match neither
    // branch of `visit` and are dropped, as are member names.
    QStringList out;
    // Each entry is an open container and the index of its next child, so nesting costs heap
    // memory here instead of call stack.
    std::vector<std::pair<const rapidjson::Value *, rapidjson::SizeType>> stack;
    const auto visit = [&](const rapidjson::Value &x) {
        const ParsedJson::Type t = json.typeOf(x);
        if (t == ParsedJson::Type::String || t == ParsedJson::Type::Number)
            out << json.scalarOrJsonText(x);
        else if (t == ParsedJson::Type::Array || t == ParsedJson::Type::Object)
            stack.emplace_back(&x, 0);
    };
    visit(v);
    while (!stack.empty()) {
        auto &[value, next] = stack.back();
        // `value` and `next` refer into the vector, and `visit` may push and reallocate it. The
        // pointer is therefore copied out now, and neither reference may be used after that call.
        const rapidjson::Value *cur = value;
        // Only arrays and objects are pushed, so whatever is not an array here has members to
        // count.
        const rapidjson::SizeType n = cur->IsArray() ? cur->Size() : cur->MemberCount();
        // An empty container has n = 0 and is popped on its first turn without adding a line.
        if (next == n) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the child is visited: if the child is a container, its leaves
        // come out first and this one then resumes at the following child.
        const rapidjson::SizeType i = next++;
        visit(cur->IsArray() ? (*cur)[i] : (cur->MemberBegin() + i)->value);
    }
    return out;
}

} // namespace

const FieldTable &TResponseBattery::Fields()
{
    // Built on the first call and shared by all records of the type. Asking for the parent's table
    // in the initialiser completes that one first, so it also outlives this one.
    static const FieldTable t("TResponseBattery", {field<&TResponseBattery::Result>("result")},
                              &TClassPadrao::Fields());
    return t;
}

TResponseBattery::TResponseBattery(const QString &pAJsonString)
{
    // The returned parsed text is not needed, as the mapping has filled Result. A failed build
    // does not throw; it shows as an empty JsonString().
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResponseBattery"));
}

const FieldTable &TResponseMyNumber::Fields()
{
    // No fields of its own: "result" comes from the TClassPadraoString table and "name" from that
    // table's parent.
    static const FieldTable t("TResponseMyNumber", {}, &TClassPadraoString::Fields());
    return t;
}

TResponseMyNumber::TResponseMyNumber(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResponseMyNumber"));
    // Runs after a failed build too, where an empty Result simply stays empty.
    const qsizetype at = Result.indexOf(u'@');
    // "123@abc" has its "@" at 3 and becomes "123"; "@abc" has it at 0 and becomes empty.
    Result = at < 0 ? QString() : Result.left(at);
}

const FieldTable &TResponseIsDelivered::Fields()
{
    static const FieldTable t("TResponseIsDelivered", {}, &TClassPadraoString::Fields());
    return t;
}

TResponseIsDelivered::TResponseIsDelivered(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResponseIsDelivered"));
}

const FieldTable &TResponseCheckIsValidNumber::Fields()
{
    static const FieldTable t("TResponseCheckIsValidNumber",
                              {field<&TResponseCheckIsValidNumber::Result>("result"),
                               field<&TResponseCheckIsValidNumber::Number>("number")},
                              &TClassPadrao::Fields());
    return t;
}

TResponseCheckIsValidNumber::TResponseCheckIsValidNumber(const QString &pAJsonString)
{
    // Result starts as false, so a text that does not parse looks like a negative answer;
    // JsonString() tells the two apart.
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResponseCheckIsValidNumber"));
}

const FieldTable &TResponseCheckIsConnected::Fields()
{
    static const FieldTable t("TResponseCheckIsConnected",
                              {field<&TResponseCheckIsConnected::Result>("result")}, &TClassPadrao::Fields());
    return t;
}

TResponseCheckIsConnected::TResponseCheckIsConnected(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResponseCheckIsConnected"));
}

const FieldTable &TOnChangeConnect::Fields()
{
    static const FieldTable t("TOnChangeConnect", {field<&TOnChangeConnect::Result>("result")},
                              &TClassPadrao::Fields());
    return t;
}

TOnChangeConnect::TOnChangeConnect(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TOnChangeConnect"));
}

const FieldTable &TResponseGetProfilePicThumb::Fields()
{
    // The constructor below does not use this table, since it reads "result"; the table gives
    // ToJsonString its "base64" member.
    static const FieldTable t("TResponseGetProfilePicThumb",
                              {field<&TResponseGetProfilePicThumb::Base64>("base64")},
                              &TClassPadrao::Fields());
    return t;
}

TResponseGetProfilePicThumb::TResponseGetProfilePicThumb(const QString &pAJsonString)
{
    // A record never raises to whoever builds it.
    try {
        // A fixed cut after 33 characters only fits "data:image/png;base64,"; the payload starts after
        // the first comma of the data URI for any image type.
        ParsedJson json;
        // Each early return leaves Base64 empty. JsonString() and Name() stay empty even on
        // success, because BuildFrom is not involved.
        if (json.parse(pAJsonString.toUtf8()) != ParsedJson::Status::Ok)
            return;
        const rapidjson::Value *r = resultMember(json.root());
        if (!r || json.typeOf(*r) != ParsedJson::Type::String)
            return;
        const QString uri = ParsedJson::text(*r);
        // In "data:image/jpeg;base64,AB==" the comma is at 22, so the payload starts at 23. A text
        // without a comma leaves Base64 empty.
        const qsizetype comma = uri.indexOf(u',');
        if (comma >= 0)
            Base64 = uri.mid(comma + 1);
    } catch (...) {
    }
}

const FieldTable &TResponseStatusMessage::Fields()
{
    static const FieldTable t(
        "TResponseStatusMessage",
        {field<&TResponseStatusMessage::id>("id"), field<&TResponseStatusMessage::status>("status")},
        &TClassPadrao::Fields());
    return t;
}

TResponseStatusMessage::TResponseStatusMessage(const QString &pAJsonString)
{
    // These steps run only for a record built from its own text; as the `status` of a TGetMeClass
    // it is default-constructed and filled by the outer mapping.
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResponseStatusMessage"));
}

const FieldTable &TReturnCheckNumber::Fields()
{
    static const FieldTable t(
        "TReturnCheckNumber",
        {field<&TReturnCheckNumber::id>("id"), field<&TReturnCheckNumber::valid>("valid")},
        &TClassPadrao::Fields());
    return t;
}

TReturnCheckNumber::TReturnCheckNumber(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TReturnCheckNumber"));
}

const FieldTable &TReturnIncomingCall::Fields()
{
    // The constructor reads the caller from "result", while ToJsonString writes it as "contact".
    static const FieldTable t("TReturnIncomingCall", {field<&TReturnIncomingCall::contact>("contact")},
                              &TClassPadrao::Fields());
    return t;
}

TReturnIncomingCall::TReturnIncomingCall(const QString &pAJsonString)
{
    // A record never raises to whoever builds it.
    try {
        ParsedJson json;
        if (json.parse(pAJsonString.toUtf8()) != ParsedJson::Status::Ok || !json.root().IsObject())
            return;
        // The first top-level member of that exact name, as the page writes it.
        for (const auto &m : json.root().GetObject()) {
            // An exact comparison, unlike resultMember: "Result" is passed over here.
            if (ParsedJson::bytes(m.name) == "result") {
                contact = json.scalarOrJsonText(m.value);
                // Stops at the first match whatever its value, so a later duplicate cannot replace
                // it.
                break;
            }
        }
    } catch (...) {
    }
}

const FieldTable &TPhoneClass::Fields()
{
    static const FieldTable t("TPhoneClass",
                              {field<&TPhoneClass::device_manufacturer>("device_manufacturer"),
                               field<&TPhoneClass::device_model>("device_model"),
                               field<&TPhoneClass::os_build_number>("os_build_number"),
                               field<&TPhoneClass::os_version>("os_version"), field<&TPhoneClass::mnc>("mnc"),
                               field<&TPhoneClass::mcc>("mcc"),
                               field<&TPhoneClass::wa_version>("wa_version")},
                              &TClassPadrao::Fields());
    return t;
}

TPhoneClass::TPhoneClass(const QString &pAJsonString)
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TPhoneClass"));
}

// Leaves `phone` and `status` null, unlike the constructor that takes a text.
TGetMeClass::TGetMeClass() = default;
TGetMeClass::~TGetMeClass() = default;

const FieldTable &TGetMeClass::Fields()
{
    static const FieldTable t("TGetMeClass",
                              {field<&TGetMeClass::battery>("battery"), field<&TGetMeClass::locate>("locate"),
                               field<&TGetMeClass::lc>("lc"), field<&TGetMeClass::serverToken>("serverToken"),
                               field<&TGetMeClass::plugged>("plugged"),
                               field<&TGetMeClass::pushname>("pushname"), field<&TGetMeClass::lg>("lg"),
                               field<&TGetMeClass::me>("me"), field<&TGetMeClass::phone>("phone"),
                               field<&TGetMeClass::status>("status")},
                              &TClassPadrao::Fields());
    return t;
}

// Both nested records exist before the mapping starts, so a text that lacks those members, or does
// not parse, still leaves pointers that can be dereferenced.
TGetMeClass::TGetMeClass(const QString &pAJsonString)
    : phone(std::make_unique<TPhoneClass>()), status(std::make_unique<TResponseStatusMessage>())
{
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TGetMeClass"));
}

const FieldTable &TClassAllGroupContacts::Fields()
{
    // There is no parent table, because this record does not derive from TClassPadrao and has no
    // "name".
    static const FieldTable t("TClassAllGroupContacts", {field<&TClassAllGroupContacts::result>("result")});
    return t;
}

TClassAllGroupContacts::TClassAllGroupContacts(const QString &pAJsonString)
{
    const QString typeName = QStringLiteral("TClassAllGroupContacts");
    bool mapped = false;
    // Follows the order of BuildFrom (map, wait, formatted log) but keeps no text and looks up no
    // kind. ParseAndMap does its own logging, so a failure just returns.
    const std::unique_ptr<ParsedJson> json = ParseAndMap(pAJsonString, *this, Fields(), typeName, mapped);
    if (!json || !mapped)
        return;
    try {
        ConstructionPump();
        LogFormatted(*json, typeName);
    } catch (const std::exception &e) {
        AppendConsoleLog(QString::fromLocal8Bit(e.what()), QStringLiteral("ERROR ") + typeName);
    }
}

QString TClassAllGroupContacts::ToJsonString() const
{
    return RecordToJson(*this, Fields());
}

std::unique_ptr<TClassAllGroupContacts> TClassAllGroupContacts::FromJsonString(const QString &AJsonString)
{
    // Tested before parsing, because an empty text is not JSON and would otherwise end in the
    // throw below.
    if (AJsonString.isEmpty())
        return nullptr;
    ParsedJson json;
    json.parse(AJsonString.toUtf8());
    if (json.ok() && json.root().IsNull())
        return nullptr;
    // "null" has already returned by now, so "[1]" and broken texts throw, while "{}" goes on and
    // gives an empty record.
    if (!json.ok() || !json.root().IsObject())
        throw std::runtime_error("The input value is not a valid Object");
    auto record = std::make_unique<TClassAllGroupContacts>();
    // Discarded on return: the caller gets the record without learning of mapping problems.
    MapReport report;
    MapJsonObject(json, json.root(), *record, Fields(), report);
    return record;
}

const FieldTable &TRetornoAllGroups::Fields()
{
    // The identifiers are not a field, so ToJsonString does not write them.
    static const FieldTable t("TRetornoAllGroups", {}, &TClassPadrao::Fields());
    return t;
}

TRetornoAllGroups::TRetornoAllGroups(const QString &pAJsonString)
{
    // Reading the identifiers from the parsed text keeps ids with quotes, commas or spaces whole.
    const std::unique_ptr<ParsedJson> json =
        BuildFrom(pAJsonString, Fields(), QStringLiteral("TRetornoAllGroups"));
    if (!json)
        return;
    try {
        // A missing `result` leaves the list empty and a single text gives one line. The lines are
        // separate strings, so they may outlive `json`.
        if (const rapidjson::Value *r = resultMember(json->root()))
            m_numbers = leaves(*json, *r);
    } catch (...) {
    }
}

const FieldTable &TRetornoAllGroupAdmins::Fields()
{
    static const FieldTable t("TRetornoAllGroupAdmins", {}, &TClassPadrao::Fields());
    return t;
}

TRetornoAllGroupAdmins::TRetornoAllGroupAdmins(const QString &pAJsonString)
{
    // The base part was default-constructed, so the text is built once, under this type's name.
    const std::unique_ptr<ParsedJson> json =
        BuildFrom(pAJsonString, Fields(), QStringLiteral("TRetornoAllGroupAdmins"));
    if (!json)
        return;
    try {
        // [["a","b"],["c"]] gives a, b, c; which inner array a line came from is lost.
        if (const rapidjson::Value *r = resultMember(json->root()))
            m_numbers = leaves(*json, *r);
    } catch (...) {
    }
}
