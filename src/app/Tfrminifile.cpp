#include "Tfrminifile.h"

#include "Dialogs.h"
#include "IBusinessAPI.h"
#include "JsonAnswer.h"
#include "ServiceUrl.h"
#include "ServiceOptions.h"
#include "SettingsFile.h"
#include "TCEFConfig.h"
#include "RelayCore.h"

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

Tfrminifile::Tfrminifile(RelayCore &core, QWidget *parent) : QDialog(parent), m_core(core)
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
    urlEdit = addField("WEBSERVICE URL", "urlEdit");
    usernameEdit = addField("USERNAME", "usernameEdit");
    passwordEdit = addField("PASSWORD", "passwordEdit");
    passwordEdit->setEchoMode(QLineEdit::Password);
    entityIdEdit = addField("ENTITY ID", "entityIdEdit");
    entityIdEdit->setEnabled(false);
    column->addWidget(upper, 1);

    auto *lower = new QFrame(this);
    auto *row = new QHBoxLayout(lower);
    row->addStretch(1);
    saveButton = new QPushButton("SAVE", lower);
    saveButton->setObjectName("saveButton");
    row->addWidget(saveButton);
    column->addWidget(lower);

    for (QLineEdit *e : {urlEdit, usernameEdit, passwordEdit})
        connect(e, &QLineEdit::textChanged, this, &Tfrminifile::edurlChange);
    connect(passwordEdit, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(saveButton, &QPushButton::clicked, this, &Tfrminifile::btn1Click);

    FormCreate();
}

void Tfrminifile::FormCreate()
{
    const auto values = SettingsFile::read(m_core.SettingsFileName());
    if (!values)
        return;
    urlEdit->setText(values->url);
    usernameEdit->setText(values->username);
    passwordEdit->setText(values->password);
    entityIdEdit->setText(QString::number(values->entityId));
}

void Tfrminifile::showEvent(QShowEvent *event)
{
    // Runs before the base handler, so values left over from an earlier, abandoned edit are
    // replaced on each showing.
    FormShow();
    QDialog::showEvent(event);
}

void Tfrminifile::FormShow()
{
    const ServiceAccount account = m_core.account();
    urlEdit->setText(account.url);
    usernameEdit->setText(account.userName);
    passwordEdit->setText(account.password);
    entityIdEdit->setText(QString::number(account.entityId));
    wasChanged = false;
    m_passwordEdited = false;
}

void Tfrminifile::edurlChange()
{
    wasChanged = true;
}

int Tfrminifile::GetEntityIdFromWS()
{
    const auto client = services::BindBusinessAPI(services::ServiceUrl::businessEndpoint(urlEdit->text().toStdString()),
                                                  m_core.serviceOptions());
    const std::string answer = client->Ol_login(usernameEdit->text().toStdString(), passwordEdit->text().toStdString(),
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
    for (const QLineEdit *e : {urlEdit, usernameEdit, passwordEdit}) {
        if (SettingsFile::holdsLineBreak(e->text())) {
            Dialogs::showMessage(QStringLiteral("The settings were not saved: a value holds a line break."), this);
            return;
        }
    }
    try {
        const QString path = m_core.SettingsFileName();
        // A stored password this account cannot open stays until the operator types a new one.
        const bool writePassword = m_passwordEdited || !m_core.PasswordUnreadable();
        SettingsFile::writeAccount(path, urlEdit->text(), usernameEdit->text(),
                                   writePassword ? std::optional<QString>(passwordEdit->text()) : std::nullopt,
                                   std::nullopt);
        try {
            const int id = GetEntityIdFromWS();
            SettingsFile::writeAccount(path, urlEdit->text(), usernameEdit->text(), std::nullopt, id);
        } catch (const std::exception &e) {
            Dialogs::showMessage(QString::fromStdString(e.what()), this);
        }
    } catch (const std::exception &e) {
        Dialogs::showMessage(QString::fromStdString(e.what()), this);
    }
    m_core.ClearAndReloadList();
    close();
}
