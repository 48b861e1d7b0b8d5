#include "TestOwner.h"

#include "ChatRecords.h"
#include "ProgramSettings.h"
#include "TCEFConfig.h"
#include "TFrmConsole.h"

TestOwner::TestOwner() : config(this)
{
    js = std::make_unique<VIdeverJS>(ProgramSettings::load(GlobalCEFApp ? GlobalCEFApp->ProgramDir() : QString()), this);
}

TestOwner::~TestOwner() = default;

void TestOwner::bind(TFrmConsole *console)
{
    m_console = console;
    console->OnNotificationCenter = [this](TTypeHeader h, const QString &v, const TClassPadrao *r) {
        onNotification(h, v, r);
    };
    console->OnErrorInternal = [this](QObject *, const QString &error, const QString &info) {
        errors << error + QStringLiteral(" | ") + info;
    };
    console->SetOwnerForm(this);
}

void TestOwner::onNotification(TTypeHeader h, const QString &value, const TClassPadrao *record)
{
    // Recorded before the switch, so a notification raised from inside it lands after the one that
    // caused it.
    notes.append({h, value, record != nullptr});
    ++m_depth;
    // When Th_Initialized arrives inside Th_Initializing, m_depth runs 1, 2, 1, 0 and maxDepth
    // stays at 2.
    maxDepth = qMax(maxDepth, m_depth);
    switch (h) {
    case TTypeHeader::Th_Connected:
        if (status != TStatusType::Server_Connected)
            status = TStatusType::Server_Connected;
        break;
    case TTypeHeader::Th_Initializing:
        if (m_console) {
            m_console->GetMyNumber();
            m_console->GetAllContacts(true); // sends Th_Initialized back, nested, as the bridge does
        }
        break;
    case TTypeHeader::Th_Initialized:
        status = TStatusType::Inject_Initialized;
        break;
    case TTypeHeader::Th_Abort:
    case TTypeHeader::Th_Disconnected:
        status = TStatusType::Server_Disconnected;
        break;
    case TTypeHeader::Th_Destroy:
        status = TStatusType::Inject_Destroy;
        break;
    default:
        break;
    }
    if (during)
        during(h);
    // Lowered after the hook, so notifications raised from during count as nested too.
    --m_depth;
}

void TestOwner::RaiseGetQrCode(QObject *, const TResultQRCodeClass &)
{
    ++qrCodes;
}

void TestOwner::RaiseGetAllContactList(const TRetornoAllContacts &AllContacts)
{
    ++contactLists;
    // Stays -1 until a first list comes, which tells an empty list (0) from none.
    contactCount = int(AllContacts.Result().size());
}

QList<TTypeHeader> TestOwner::headers() const
{
    QList<TTypeHeader> out;
    for (const Note &n : notes)
        out << n.header;
    return out;
}

QStringList TestOwner::valuesOf(TTypeHeader header) const
{
    QStringList out;
    for (const Note &n : notes)
        if (n.header == header)
            out << n.value;
    return out;
}

int TestOwner::count(TTypeHeader header) const
{
    int n = 0;
    for (const Note &note : notes)
        n += note.header == header;
    return n;
}
