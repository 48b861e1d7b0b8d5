/*
 * Checks both directions between the TTypeHeader kinds and the names used for them on the wire.
 * The first suite walks through every kind and compares it with the handwritten list, using the
 * kind's number as the index. The second feeds HeaderFromName with partial, unknown and odd names
 * to fix the order of its matching rules.
 */
#include "ConsoleKinds.h"

#include <gtest/gtest.h>

namespace {

// Written out by hand from the protocol table, independently of the code's name list.
const char *const kWire[kTypeHeaderCount] = {
    "none",
    "getallcontacts",
    "getallchats",
    "getunreadmessages",
    "getunreadmessagesfromme",
    "getallgroupcontacts",
    "getbatterylevel",
    "getqrcodeform",
    "getqrcodeweb",
    "getmynumber",
    "onchangeconnect",
    "getisdelivered",
    "getreserv2",
    "getreserv3",
    "getreserv4",
    "getreserv5",
    "getreserv6",
    "getreserv7",
    "getcheckisvalidnumber",
    "getcheckisconnected",
    "getprofilepicthumb",
    "getallgroups",
    "getallgroupadmins",
    "disconnected",
    "disconnecting",
    "connected",
    "connecteddown",
    "connecting",
    "connectingft_desktop",
    "connectingft_http",
    "connectingnophone",
    "destroy",
    "destroying",
    "newsynccontact",
    "initializing",
    "initialized",
    "abort",
    "forcedisconnect",
    "alterconfig",
    "getstatusmessage",
    "getgroupinvitelink",
    "getme",
    "newcheckisvalidnumber",
    "getincomingcall",
};

// The parameter is the number of the kind, which is also its index in kWire. A new kind therefore
// needs its name at the same position in that list. If one is left out, the last entry is a null
// pointer, from which no test name can be built.
class WireNames : public testing::TestWithParam<int>
{
};

TEST_P(WireNames, RoundTrip)
{
    const auto h = static_cast<TTypeHeader>(GetParam());
    EXPECT_EQ(TypeHeaderWireName(h), QString::fromLatin1(kWire[GetParam()]));
    EXPECT_EQ(HeaderFromName(QString::fromLatin1(kWire[GetParam()])), h);
    // Besides the wire name, the lookup must accept the name given by TypeHeaderName, in its own
    // case and in capitals.
    EXPECT_EQ(HeaderFromName(TypeHeaderName(h)), h);
    EXPECT_EQ(HeaderFromName(TypeHeaderName(h).toUpper()), h);
    // Blanks, tabs and line breaks around a name are ignored.
    EXPECT_EQ(HeaderFromName(QStringLiteral("  ") + QString::fromLatin1(kWire[GetParam()]) + "\t\n"), h);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, WireNames, testing::Range(0, kTypeHeaderCount),
                         [](const testing::TestParamInfo<int> &info) {
                             // The wire names can serve as test names because they are unique and
                             // consist of letters, digits and underscores.
                             return std::string(kWire[info.param]);
                         });

struct LookupCase
{
    const char *label;
    QString name;
    TTypeHeader expected;
};

class Lookup : public testing::TestWithParam<LookupCase>
{
};

TEST_P(Lookup, Resolves)
{
    EXPECT_EQ(HeaderFromName(GetParam().name), GetParam().expected);
}

// A name that matches nothing exactly is searched as a part of the known names, and the first kind
// in order wins: "get" gives getallcontacts, and "getQrCode" gives the form kind, which stands
// before the web kind. The exact match has to come first because "connected" is also part of
// "disconnected", which stands earlier in the list. The "nul" row passes its length of 7, so the
// text goes on past the zero character and must not match "getme".
INSTANTIATE_TEST_SUITE_P(
    Rules, Lookup,
    testing::Values(
        // The page's own QR script relies on the substring rule.
        LookupCase{"getQrCode", "getQrCode", TTypeHeader::Th_GetQrCodeForm},
        LookupCase{"getQrCodeWEB", "getQrCodeWEB", TTypeHeader::Th_GetQrCodeWEB},
        LookupCase{"GetCheckIsValidNumber", "GetCheckIsValidNumber", TTypeHeader::Th_GetCheckIsValidNumber},
        // Exact wire name before substring.
        LookupCase{"connected", "connected", TTypeHeader::Th_Connected},
        LookupCase{"ThGetMe", "Th_GetMe", TTypeHeader::Th_GetMe},
        LookupCase{"BatteryCaps", "TH_GETBATTERYLEVEL", TTypeHeader::Th_GetBatteryLevel},
        LookupCase{"get", "get", TTypeHeader::Th_GetAllContacts},
        LookupCase{"th", "th_", TTypeHeader::Th_None}, LookupCase{"empty", "", TTypeHeader::Th_None},
        LookupCase{"blank", " \t\r\n ", TTypeHeader::Th_None},
        LookupCase{"unknown", "sendMessageToID", TTypeHeader::Th_None},
        // Case folding is ASCII only: a dotless capital I does not fold to "i".
        LookupCase{"nonAsciiI", QString::fromUtf8("GETME\xC4\xB0"), TTypeHeader::Th_None},
        LookupCase{"nul", QString::fromLatin1("getme\0x", 7), TTypeHeader::Th_None}),
    [](const testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.label); });

} // namespace
