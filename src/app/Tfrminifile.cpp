#include "Tfrminifile.h"

#include "Dialogs.h"
#include "IBusinessAPI.h"
#include "IniFile.h"
#include "JsonAnswer.h"
#include "ServiceUrl.h"
#include "ServiceOptions.h"
#include "SettingsFile.h"
#include "TCEFConfig.h"
#include "Tfrmmain.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

/// The failure of a refused login after its message was shown.
class OperationAborted : public std::runtime_error
{
public:
    OperationAborted() : std::runtime_error("Operation aborted") {}
};

} // namespace

Tfrminifile::Tfrminifile(Tfrmmain *main) : QDialog(main), m_main(main)
{
    setObjectName("frminifile");
    setWindowTitle(QStringLiteral("INI File Settings"));
    setFixedSize(513, 327);
    setModal(true);

    auto *column = new QVBoxLayout(this);
    auto *upper = new QFrame(this);
    auto *fields = new QVBoxLayout(upper);
    const auto addField = [&](const QString &caption, const char *name) {
        fields->addWidget(new QLabel(caption, upper));
        auto *edit = new QLineEdit(upper);
        edit->setObjectName(name);
        fields->addWidget(edit);
        return edit;
    };
    edurl = addField("WEBSERVICE URL", "edurl");
    edusername = addField("USERNAME", "edusername");
    edpassword = addField("PASSWORD", "edpassword");
    edpassword->setEchoMode(QLineEdit::Password);
    edentityid = addField("ENTITY ID", "edentityid");
    edentityid->setEnabled(false);
    column->addWidget(upper, 1);

    auto *lower = new QFrame(this);
    auto *row = new QHBoxLayout(lower);
    row->addStretch(1);
    btn1 = new QPushButton("SAVE", lower);
    btn1->setObjectName("btn1");
    row->addWidget(btn1);
    column->addWidget(lower);

    for (QLineEdit *e : {edurl, edusername, edpassword})
        connect(e, &QLineEdit::textChanged, this, &Tfrminifile::edurlChange);
    connect(edpassword, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(btn1, &QPushButton::clicked, this, &Tfrminifile::btn1Click);

    FormCreate();
}

void Tfrminifile::FormCreate()
{
    const QString path = m_main->SettingsFileName();
    if (!QFileInfo::exists(path))
        return;
    const platform::IniFile ini(path.toStdString());
    const char *S = SettingsFile::kSection;
    edurl->setText(QString::fromStdString(ini.readString(S, "URL", "")));
    edusername->setText(QString::fromStdString(ini.readString(S, "Username", "")));
    edpassword->setText(SettingsFile::readPassword(ini).plain);
    edentityid->setText(QString::number(ini.readInteger(S, "EntityID", 0)));
}

void Tfrminifile::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void Tfrminifile::FormShow()
{
    edurl->setText(m_main->Urlname);
    edusername->setText(m_main->UserName);
    edpassword->setText(m_main->Password);
    edentityid->setText(QString::number(m_main->EntityID));
    wasChanged = false;
    m_passwordEdited = false;
}

void Tfrminifile::edurlChange()
{
    wasChanged = true;
}

int Tfrminifile::GetEntityIdFromWS()
{
    const auto client = services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(edurl->text().toStdString()),
                                                  ServiceOptionsFromSettings());
    const std::string answer = client->Ol_login(edusername->text().toStdString(), edpassword->text().toStdString(),
                                                "", "", 4, {}, "");
    const services::JsonAnswer json(answer);
    if (json.shape() != services::JsonAnswer::Shape::Object)
        throw std::runtime_error("The login answer of the service is not a JSON object.");
    const auto code = json.member("ResultCode");
    if (!code)
        throw std::runtime_error("The login answer of the service has no \"ResultCode\".");
    if (services::JsonAnswer::toInt32(*code).value_or(-1) < 0) {
        const auto message = json.member("ResultMessage");
        if (!message)
            throw std::runtime_error("The login answer of the service has no \"ResultMessage\".");
        Dialogs::showMessage(QString::fromStdString(*message), this);
        throw OperationAborted();
    }
    const auto entity = json.member("EntityId");
    if (!entity)
        throw std::runtime_error("The login answer of the service has no \"EntityId\".");
    const auto id = services::JsonAnswer::toInt32(*entity);
    if (!id)
        throw std::runtime_error("The service accepted the login but answered no valid \"EntityId\" (" + *entity + ").");
    return *id;
}

void Tfrminifile::btn1Click()
{
    if (!wasChanged) {
        close();
        return;
    }
    for (const QLineEdit *e : {edurl, edusername, edpassword}) {
        if (SettingsFile::holdsLineBreak(e->text())) {
            Dialogs::showMessage(QStringLiteral("The settings were not saved: a value holds a line break."), this);
            return;
        }
    }
    try {
        platform::IniFile ini(m_main->SettingsFileName().toStdString());
        const char *S = SettingsFile::kSection;
        ini.writeString(S, "URL", edurl->text().toStdString());
        ini.writeString(S, "Username", edusername->text().toStdString());
        // A stored password this account cannot open stays until the operator types a new one.
        if (m_passwordEdited || !m_main->PasswordUnreadable())
            SettingsFile::writePassword(ini, edpassword->text());
        try {
            const int id = GetEntityIdFromWS();
            ini.writeInteger(S, "EntityID", id);
        } catch (const std::exception &e) {
            Dialogs::showMessage(QString::fromStdString(e.what()), this);
        }
    } catch (const std::exception &e) {
        Dialogs::showMessage(QString::fromStdString(e.what()), this);
    }
    m_main->ClearAndReloadList();
    close();
}
