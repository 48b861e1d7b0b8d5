// The bridge component's outbound operations: the checks every operation shares, the worker that
// hands a step to the main thread, the send with its wait for WhatsApp's result, and the rest.
#include "VIdever.h"

#include "AsyncTask.h"
#include "BridgeScripts.h"
#include "ConsoleLog.h"
#include "ConsoleScripts.h"
#include "TFrmConsole.h"
#include "TextRules.h"
#include "VIdeverAdjusteNumber.h"
#include "VIdeverConfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Send throws this text when the page took the call but no result followed. The message may have
// gone out, so sending it again could deliver it twice.
const QString kSendOutcomeUnknown = QStringLiteral(
    "Outcome unknown: WhatsApp did not report the result of this send within the wait; it is not sent again "
    "automatically");

// Turns a caught exception into text for ReportError. Rethrowing is the way to get at the type
// behind an exception_ptr. The pointer must not be null, which holds when the call is made from
// inside a catch block.
QString exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // The texts thrown in Send are built with toStdString, which yields UTF-8, so reading
        // what() back as UTF-8 keeps accented letters intact.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return Txt(TTextKey::TxtUnknownError);
    }
}

} // namespace

struct VIdever::SendRecord
{
    QString number;
    QString message;
    QString etapa;
    QString ticket;
    /// The page's answer to the call: unset until it came; false = refused at once, nothing sent.
    std::optional<bool> taken;
    /// WhatsApp's result for the ticket.
    std::optional<PageSendReport::Result> result;
    /// The page said it handed the message to WhatsApp: from then on it may go out.
    bool handedOver = false;
    /// The page's answer to calling the send off: true = it will not go out.
    std::optional<bool> calledOff;
    /// The step found nothing to run in (no console, not connected) or failed.
    bool stepFailed = false;
    /// The caller stopped waiting: a step that comes later does nothing.
    bool abandoned = false;
    /// The page went (its renderer ended) before WhatsApp's result came: none can come any more.
    QString pageGone;
    /// The call was handed to the page; without its answer it may have run.
    bool dispatched = false;
    /// The page's answer to the call was lost (the page went first).
    bool answerLost = false;

    bool finished() const
    {
        if (stepFailed || taken == false || answerLost || !pageGone.isEmpty())
            return true;
        // A refusal counts once the page has said it took the call; an acceptance counts always.
        return result && (result->sent() || taken == true);
    }
};
bool VIdever::Ready(bool consoleOnly) const
{
    if (!m_console)
        return false;
    return consoleOnly || !QCoreApplication::closingDown();
}

// A successful result contains "@" and so is never empty, which lets callers use isEmpty() as the
// failure test. For example, "123" from FormatIn is reported and becomes an empty string, while
// "123@x" is returned as it is. Callers must not report again, because the error has already gone
// out here.
QString VIdever::AdjustedNumber(const QString &number, const QString &errorPrefix, const QString *infoWhenBad)
{
    const QString adjusted = m_numberAdjuster->FormatIn(number);
    if (!adjusted.contains(u'@')) {
        ReportError(this, errorPrefix + Txt(TTextKey::TxtInvalidNumber),
                    infoWhenBad ? *infoWhenBad : adjusted);
        return {};
    }
    return adjusted;
}

// The value is trimmed for the test alone; callers go on with the text as given. A text of nothing
// but blanks counts as empty and is reported here, so callers just return.
bool VIdever::HasContent(const QString &value, const QString &info, const QString &errorPrefix)
{
    if (!TrimBlanks(value).isEmpty())
        return true;
    ReportError(this, errorPrefix + Txt(TTextKey::TxtNoContent), info);
    return false;
}

void VIdever::RunWorker(bool withDelay, std::function<void(TFrmConsole *)> step)
{
    const int maxDelay = m_config->AutoDelay();
    const int delay = withDelay && maxDelay > 0 ? int(QRandomGenerator::global()->bounded(maxDelay)) : 0;
    QPointer<VIdever> self(this);
    AsyncTask::runThenCallback(
        this,
        [delay] {
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        },
        [self, step = std::move(step)] {
            try {
                step(self->m_console.data());
            } catch (...) {
                // A failed step ends the worker; the application hears of it.
                const QString text = exceptionText(std::current_exception());
                if (self)
                    self->ReportError(self, text, QString());
            }
        });
}

// The step has finished when this returns, so callers may capture their arguments by reference.
// Without a console it does nothing and reports nothing.
void VIdever::RunDirect(const std::function<void(TFrmConsole &)> &step)
{
    if (m_console)
        step(*m_console);
}

void VIdever::Send(const QString &PNumberPhone, const QString &PMessage, bool &wasSentMain,
                   const QString &PEtapa)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty())
        return;
    if (!HasContent(PMessage, number))
        return;

    m_lastMessageId.clear();
    m_lastMessageAt = QDateTime();
    auto record = std::make_shared<SendRecord>();
    record->number = number;
    record->message = PMessage;
    record->etapa = PEtapa;
    // Unique within this process; the random part keeps a late answer of an earlier run apart.
    record->ticket = QStringLiteral("dv-%1-%2")
                         .arg(++m_sendCounter)
                         .arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'));
    m_sendsByTicket.insert(record->ticket, record);
    QPointer<TFrmConsole> console = m_console;
    QPointer<VIdever> owner(this);
    RunWorker(true, [record, owner](TFrmConsole *c) {
        if (record->abandoned)
            return;
        // The page may have reloaded during the delay: its bridge is gone or going until the
        // script is injected again, so nothing is handed to it meanwhile.
        if (!c || !owner || !owner->TestConnect() || !record->pageGone.isEmpty()) {
            record->stepFailed = true;
            return;
        }
        try {
            ConsoleScripts::ReadMessages(*c, record->number);
            ConsoleScripts::Send(*c, record->number, record->message, record->ticket, [record](const QVariant &taken) {
                // The guarded call always answers true or false; anything else is an answer lost with
                // its page, after the call may have run.
                if (taken.typeId() == QMetaType::Bool)
                    record->taken = taken.toBool();
                else
                    record->answerLost = true;
            });
            record->dispatched = true;
            if (!record->etapa.isEmpty())
                ConsoleScripts::ReadMessagesAndDelete(*c, record->number);
        } catch (...) {
            record->stepFailed = true;
            throw;
        }
    });

    QPointer<VIdever> self(this);
    int countdown = m_timing.sendPolls;
    while (!record->finished()) {
        DelayPump(10);
        if (--countdown <= 0)
            break;
        // The console went away under the wait (no answer can come any more).
        if (!console || !self)
            break;
    }
    record->abandoned = true;
    // No result, and the page has not said it handed the message over (a lookup that does not end,
    // say): it is called off, and only when the page confirms that, nothing can go out.
    if (self && console && !record->result && record->taken == true && !record->handedOver && record->pageGone.isEmpty()) {
        try {
            ConsoleScripts::CancelSend(*console, record->ticket, [record](const QVariant &answer) {
                record->calledOff = answer.typeId() == QMetaType::Bool && answer.toBool();
            });
        } catch (...) {
            record->calledOff = false;
        }
        for (int polls = m_timing.cancelPolls; polls > 0 && !record->calledOff && !record->result &&
                                               !record->handedOver && record->pageGone.isEmpty();
             --polls) {
            DelayPump(10);
            if (!console || !self)
                break;
        }
    }
    if (!self)
        return;
    m_sendsByTicket.remove(record->ticket);
    m_lastTicket = record->ticket;

    if (record->result && record->result->sent()) {
        m_lastMessageId = record->result->messageId;
        m_lastMessageAt = record->result->at;
        wasSentMain = true;
        return;
    }
    wasSentMain = false;
    if (record->taken == false)
        return;
    if (record->result) {
        const PageSendReport::Result &r = *record->result;
        if (r.notSent()) {
            AppendConsoleLog(QStringLiteral("Not sent to %1 (%2: %3); nothing reached WhatsApp, it is sent again later")
                                 .arg(record->number, r.code, r.error),
                             QStringLiteral("VIdever"));
            return;
        }
        if (r.code == QLatin1String("invalid_number"))
            throw std::runtime_error(Txt(TTextKey::TxtInvalidNumber).toStdString());
        const QString text = !r.error.trimmed().isEmpty() ? r.error.trimmed()
                             : !r.code.isEmpty()          ? r.code
                                                          : QStringLiteral("WhatsApp refused the message");
        throw std::runtime_error(text.toStdString());
    }
    const QString gone = !record->pageGone.isEmpty() ? record->pageGone
                         : record->answerLost        ? QStringLiteral("the page went")
                                                     : QString();
    switch (UnansweredSendOutcome(*record)) {
    case UnansweredSend::NotTaken:
        // The call never reached the page: nothing can have gone out.
        return;
    case UnansweredSend::NotHandedOver:
        AppendConsoleLog(QStringLiteral("The send %1 to %2 was not handed to WhatsApp within the wait (%3); not sent")
                             .arg(record->ticket, record->number,
                                  gone.isEmpty() ? QStringLiteral("called off") : gone),
                         QStringLiteral("VIdever"));
        return;
    case UnansweredSend::Unknown:
        AppendConsoleLog(QStringLiteral("No result from WhatsApp for the send %1 to %2 within the wait (%3)")
                             .arg(record->ticket, record->number,
                                  !gone.isEmpty()      ? gone
                                  : record->handedOver ? QStringLiteral("handed to WhatsApp")
                                                       : QStringLiteral("the page could not say it was not handed over")),
                         QStringLiteral("VIdever"));
        throw SendOutcomeUnknown(kSendOutcomeUnknown.toStdString());
    }
}

VIdever::UnansweredSend VIdever::UnansweredSendOutcome(const SendRecord &record) const
{
    // The one place that decides what a send without WhatsApp's result became, whether its wait ran
    // out or its page went. Not handed over only when the page confirmed the call-off, or when its
    // page went and its script is one that says when it hands a message over (one was heard in
    // this session); else unknown once the page took the call, since the message may be out.
    // A call handed to the page whose answer never came (its page went or the wait ran out) may
    // have run as well as one the page took.
    const bool mayHaveRun = record.taken == true || record.handedOver || (record.dispatched && !record.taken);
    if (!mayHaveRun)
        return UnansweredSend::NotTaken;
    const bool pageWent = !record.pageGone.isEmpty() || record.answerLost;
    if (!record.handedOver && (record.calledOff == true || (pageWent && m_handOverSeen)))
        return UnansweredSend::NotHandedOver;
    return UnansweredSend::Unknown;
}

void VIdever::PageCallsLost(const QString &why)
{
    for (const auto &record : std::as_const(m_sendsByTicket))
        if (record->pageGone.isEmpty())
            record->pageGone = why;
}

void VIdever::TakeSendResult(const PageSendReport::Result &result)
{
    const auto it = m_sendsByTicket.constFind(result.ticket);
    if (it == m_sendsByTicket.constEnd()) {
        // Its Send gave up waiting: the outcome was reported as unknown, the journal still learns it.
        AppendConsoleLog(QStringLiteral("A send result came after its wait: ticket %1, %2 %3")
                             .arg(result.ticket, result.status, result.sent() ? result.messageId : result.error),
                         QStringLiteral("VIdever"));
        const QString text = !result.error.trimmed().isEmpty() ? result.error.trimmed() : result.code;
        emit OnLateSendResult(this, result.ticket, result.sent(), result.messageId, text);
        return;
    }
    if (!(*it)->result)
        (*it)->result = result;
}

void VIdever::TakeSendHandOver(const QString &ticket)
{
    m_handOverSeen = true;
    if (const auto it = m_sendsByTicket.constFind(ticket); it != m_sendsByTicket.constEnd())
        (*it)->handedOver = true;
}

bool VIdever::PendingSendHandedOver(const QString &ticket) const
{
    const auto it = m_sendsByTicket.constFind(ticket);
    return it != m_sendsByTicket.constEnd() && (*it)->handedOver;
}

void VIdever::RaiseMessageAck(const PageSendReport::Ack &ack)
{
    if (!ack.key.isEmpty())
        emit OnMessageAck(this, ack.key, ack.reader, ack.ack);
}

void VIdever::RaiseIncomingMessage(const PageSendReport::Incoming &in)
{
    emit OnIncomingMessage(this, in);
}

// Checks and reads the file before the worker starts, so changing or deleting it during the random
// delay has no effect on what is sent. Unlike Send, it does not wait for a result; failures in the
// later step arrive through ReportError.
void VIdever::SendFile(const QString &PNumberPhone, const QString &PFileName, const QString &PMessage)
{
    if (!Ready())
        return;
    const QString prefix = QStringLiteral("SendFile: ");
    const QString number = m_numberAdjuster->FormatIn(PNumberPhone);
    if (!number.contains(u'@')) {
        ReportError(this, prefix + Txt(TTextKey::TxtInvalidNumber), number);
        return;
    }
    // One name for the check, the read and the data prefix.
    const QString fileName = TrimBlanks(PFileName);
    const QFileInfo info(fileName);
    // isFile() turns away folders, which exist() alone would let through.
    if (fileName.isEmpty() || !info.exists() || !info.isFile()) {
        ReportError(this, prefix + Txt(TTextKey::TxtInvalidPath, {fileName}), number);
        return;
    }
    QByteArray bytes;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            ReportError(this, prefix + Txt(TTextKey::TxtUnknownError), number);
            return;
        }
        bytes = file.readAll();
        // readAll signals a failure only through error(), and it may return part of the data. This
        // comes before the test for emptiness, so a failed read is not reported as an empty file.
        if (file.error() != QFileDevice::NoError) {
            ReportError(this, prefix + Txt(TTextKey::TxtUnknownError), number);
            return;
        }
    }
    if (bytes.isEmpty()) {
        ReportError(this, prefix + Txt(TTextKey::TxtFileError, {fileName}), number);
        return;
    }
    // Base64 turns every 3 bytes into 4 characters, so a file of 3,000,000 bytes becomes 4,000,000
    // characters, held in memory until the step has run.
    const QString payload = DataUriPrefix(fileName) + QString::fromLatin1(bytes.toBase64());
    RunWorker(true, [number, payload, fileName, PMessage](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendBase64(*c, payload, number, fileName, PMessage);
    });
}

void VIdever::SendBase64(const QString &vBase64, const QString &vNum, const QString &vFileName,
                         const QString &vMess)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(vNum);
    if (number.isEmpty() || !HasContent(vBase64, number))
        return;
    // Capturing by value copies the strings behind the reference parameters. The step runs after
    // this method has returned, so capturing by reference would leave it with dangling references.
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendBase64(*c, vBase64, number, vFileName, vMess);
    });
}

void VIdever::SendLinkPreview(const QString &PNumberPhone, const QString &PVideoLink, const QString &PMessage)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    // The checks stop at the first failure, so one call reports at most one error: number first,
    // then message, then link.
    if (number.isEmpty() || !HasContent(PMessage, number) || !HasContent(PVideoLink, PVideoLink))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendLinkPreview(*c, number, PVideoLink, PMessage);
    });
}

void VIdever::SendLocation(const QString &PNumberPhone, const QString &PLat, const QString &PLng,
                           const QString &PName, const QString &PAddress)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(PNumberPhone);
    if (number.isEmpty())
        return;
    // The trimmed, joined text serves only the check and its report; the coordinates go to the
    // page as given.
    const QString both = TrimBlanks(PLat) + TrimBlanks(PLng);
    if (!HasContent(both, both))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendLocation(*c, number, PLat, PLng, PName, PAddress);
    });
}

void VIdever::SendButtons(const QString &phoneNumber, const QString &titleText, const QString &buttons,
                          const QString &footerText, const QString &etapa)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(phoneNumber);
    if (number.isEmpty() || !HasContent(titleText, number))
        return;
    // Only the verdict of Json matters here: the parsed output is dropped and the step passes on
    // the original text. A text that Json rejects is reported now instead of failing later in the
    // page.
    QString json;
    if (!BridgeScripts::Json(buttons, json)) {
        ReportError(this, QStringLiteral("SendButtons: ") + Txt(TTextKey::TxtObjectType), number);
        return;
    }
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendButtons(*c, number, titleText, buttons, footerText);
        // As in Send, a non-empty etapa means the conversation is deleted. It comes last because
        // the buttons have to be handed over first.
        if (!etapa.isEmpty())
            ConsoleScripts::ReadMessagesAndDelete(*c, number);
    });
}

void VIdever::SendButtonList(const QString &phoneNumber, const QString &titleText1, const QString &titleText2,
                             const QString &titleButton, const QString &options, const QString &etapa)
{
    if (!Ready())
        return;
    const QString number = AdjustedNumber(phoneNumber);
    // Both titles and the button caption are required; the chain stops at the first blank one, so
    // a single error is reported.
    if (number.isEmpty() || !HasContent(titleText1, number) || !HasContent(titleText2, number) ||
        !HasContent(titleButton, number))
        return;
    QString json;
    if (!BridgeScripts::Json(options, json)) {
        ReportError(this, QStringLiteral("SendButtonList: ") + Txt(TTextKey::TxtObjectType), number);
        return;
    }
    RunWorker(true, [=](TFrmConsole *c) {
        if (!c)
            return;
        ConsoleScripts::ReadMessages(*c, number);
        ConsoleScripts::SendButtonList(*c, number, titleText1, titleText2, titleButton, options);
        if (!etapa.isEmpty())
            ConsoleScripts::ReadMessagesAndDelete(*c, number);
    });
}

void VIdever::SendContact(const QString &PPhoneDestiny, const QString &PPhoneContact,
                          const QString &PNameContact)
{
    Q_UNUSED(PNameContact) // the page's function takes no name
    if (!Ready())
        return;
    // The third argument makes the error show the number as the caller typed it instead of its
    // adjusted form.
    const QString number = AdjustedNumber(PPhoneDestiny, QString(), &PPhoneDestiny);
    if (number.isEmpty() || !HasContent(PPhoneContact, PPhoneContact))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::SendContact(*c, number, PPhoneContact);
    });
}

void VIdever::sendPool(const QString &PGroupID, const QString &PTitle, const QString &PSurvey)
{
    if (!Ready())
        return;
    // The adjusted id is checked, the id as given is sent.
    const QString number = AdjustedNumber(PGroupID, QString(), &PGroupID);
    if (number.isEmpty() || !HasContent(PTitle, PTitle))
        return;
    QString json;
    if (!BridgeScripts::Json(PSurvey, json)) {
        ReportError(this, QStringLiteral("sendPool: ") + Txt(TTextKey::TxtObjectType), PGroupID);
        return;
    }
    RunWorker(true, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::SendPool(*c, PGroupID, PTitle, PSurvey);
    });
}

void VIdever::createGroup(const QString &PGroupName, const QString &PParticipantNumber)
{
    if (!Ready())
        return;
    // The group is created with this participant, so a number that does not adjust to a chat id
    // stops the call before the name is looked at.
    const QString number = AdjustedNumber(PParticipantNumber);
    if (number.isEmpty() || !HasContent(PGroupName, number))
        return;
    RunWorker(true, [=](TFrmConsole *c) {
        if (c)
            ConsoleScripts::CreateGroup(*c, PGroupName, number);
    });
}

void VIdever::CheckIsValidNumber(const QString &PNumberPhone)
{
    RunForNumber(PNumberPhone, &ConsoleScripts::CheckIsValidNumber, false);
}

void VIdever::NewCheckIsValidNumber(const QString &PNumberPhone)
{
    RunForNumber(PNumberPhone, &ConsoleScripts::NewCheckIsValidNumber, false);
}

// Common path of the four participant operations, which differ only in the script passed as op.
// The participant's number is adjusted and the group id goes on as given. There is no random
// delay, but the script still runs later, from the event loop.
void VIdever::RunMemberOp(const QString &group, const QString &number,
                          void (*op)(TFrmConsole &, const QString &, const QString &))
{
    if (!Ready())
        return;
    const QString adjusted = AdjustedNumber(number);
    if (adjusted.isEmpty())
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            op(*c, group, adjusted);
    });
}

void VIdever::GroupAddParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupAddParticipant);
}

void VIdever::GroupRemoveParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupRemoveParticipant);
}

void VIdever::GroupPromoteParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupPromoteParticipant);
}

void VIdever::GroupDemoteParticipant(const QString &PIDGroup, const QString &PNumber)
{
    RunMemberOp(PIDGroup, PNumber, &ConsoleScripts::GroupDemoteParticipant);
}

// The id is checked for content but not adjusted, because it may also be an invite link, as in
// GroupJoinViaLink.
void VIdever::RunForId(const QString &id, IdScript script)
{
    if (!Ready() || !HasContent(id, id))
        return;
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            script(*c, id);
    });
}

void VIdever::RunForNumber(const QString &number, IdScript script, bool direct)
{
    if (!Ready())
        return;
    const QString adjusted = AdjustedNumber(number);
    if (adjusted.isEmpty())
        return;
    if (direct) {
        // Capturing by reference is fine here because RunDirect finishes before adjusted goes out
        // of scope; the worker path below has to copy instead.
        RunDirect([&](TFrmConsole &c) { script(c, adjusted); });
        return;
    }
    RunWorker(false, [=](TFrmConsole *c) {
        if (c)
            script(*c, adjusted);
    });
}

void VIdever::GroupDelete(const QString &PIDGroup)
{
    RunForId(PIDGroup, &ConsoleScripts::GroupDelete);
}

void VIdever::GroupLeave(const QString &PIDGroup)
{
    RunForId(PIDGroup, &ConsoleScripts::GroupLeave);
}

void VIdever::GroupJoinViaLink(const QString &PLinkGroup)
{
    RunForId(PLinkGroup, &ConsoleScripts::GroupJoinViaLink);
}

void VIdever::GroupRemoveInviteLink(const QString &PIDGroup)
{
    RunForId(PIDGroup, &ConsoleScripts::revokeGroupInviteLink);
}

void VIdever::listGroupContacts(const QString &PIDGroup)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // IdScript. Both scripts share one step, so the contacts are always asked for before the
    // admins.
    RunForId(PIDGroup, [](TFrmConsole &c, const QString &id) {
        ConsoleScripts::listGroupContacts(c, id);
        ConsoleScripts::listGroupAdmins(c, id);
    });
}

// The returned string is always empty: the script runs only after the random delay, and this
// method does not wait for it.
QString VIdever::CheckDelivered()
{
    if (Ready())
        RunWorker(true, [](TFrmConsole *c) {
            if (c)
                ConsoleScripts::CheckDelivered(*c);
        });
    return {};
}

QString VIdever::GetUnReadMessages()
{
    if (Ready())
        RunWorker(true, [](TFrmConsole *c) {
            if (c)
                ConsoleScripts::GetUnreadMessages(*c);
        });
    return {};
}

void VIdever::ReadMessages(const QString &vID)
{
    if (!Ready())
        return;
    // With AutoDelete on, marking a chat as read also deletes it. The id goes to the page as
    // given, without FormatIn, so callers must pass a full chat id.
    const bool andDelete = m_config->AutoDelete();
    RunDirect([&](TFrmConsole &c) {
        if (andDelete)
            ConsoleScripts::ReadMessagesAndDelete(c, vID);
        else
            ConsoleScripts::ReadMessages(c, vID);
    });
}

// Deletes whatever AutoDelete says, and passes the number on without adjusting it.
void VIdever::deleteConversation(const QString &PNumberPhone)
{
    if (!Ready())
        return;
    RunDirect([&](TFrmConsole &c) { ConsoleScripts::ReadMessagesAndDelete(c, PNumberPhone); });
}

void VIdever::GetStatusContact(const QString &PNumber)
{
    // The last argument selects the direct path: the script runs before this returns, and its
    // exception reaches the caller instead of ReportError.
    RunForNumber(PNumber, &ConsoleScripts::getStatus, true);
}

void VIdever::CleanALLChat(const QString &PNumber)
{
    RunForNumber(PNumber, &ConsoleScripts::CleanChat, true);
}

void VIdever::GetGroupInviteLink(const QString &PIDGroup)
{
    // Same check as in RunForId, but the script runs at once, so a failure is thrown to the
    // caller.
    if (!Ready() || !HasContent(PIDGroup, PIDGroup))
        return;
    RunDirect([&](TFrmConsole &c) { ConsoleScripts::getGroupInviteLink(c, PIDGroup); });
}

void VIdever::SetProfileName(const QString &vName)
{
    if (Ready())
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::setNewName(c, vName); });
}

void VIdever::SetStatus(const QString &vStatus)
{
    if (Ready())
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::setNewStatus(c, vStatus); });
}

void VIdever::GetMe()
{
    if (Ready())
        RunDirect([](TFrmConsole &c) { ConsoleScripts::fGetMe(c); });
}

void VIdever::GetAllContacts()
{
    // This query and those below ask Ready for the console alone, so they still run while the
    // application is ending.
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetAllContacts(c, false); });
}

void VIdever::GetAllGroups()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetAllGroups(c, false); });
}

void VIdever::GetAllChats()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetAllChats(c); });
}

void VIdever::getProfilePicThumb(const QString &AProfilePicThumbURL)
{
    if (Ready(true))
        RunDirect([&](TFrmConsole &c) { ConsoleScripts::GetProfilePicThumbURL(c, AProfilePicThumbURL); });
}

void VIdever::GetBatteryStatus()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::GetBatteryLevel(c); });
}

void VIdever::CheckIsConnected()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::CheckIsConnected(c); });
}

void VIdever::ConsoleClear()
{
    if (Ready(true))
        RunDirect([](TFrmConsole &c) { ConsoleScripts::consoleClear(c); });
}
