#include "TFrmQRCode.h"

#include "Dialogs.h"
#include "LocalizedTexts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {
constexpr int kMargin = 10;
constexpr int kPictureSide = 264;
}

QPixmap TFrmQRCode::LoadingPicture()
{
    // A phone in front of a code, and the word LOADING.
    QPixmap picture(kPictureSide, kPictureSide);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x25, 0xD3, 0x66), 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if ((x * 7 + y * 3) % 4 != 0)
                p.fillRect(40 + x * 22, 40 + y * 22, 18, 18, QColor(0x30, 0x30, 0x30));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(150, 60, 70, 130, 10, 10);
    p.drawLine(175, 176, 195, 176);
    p.setPen(QColor(0x30, 0x30, 0x30));
    QFont font = p.font();
    font.setPointSize(20);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 200, 264, 50), Qt::AlignCenter, QStringLiteral("LOADING"));
    return picture;
}

TFrmQRCode::TFrmQRCode(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("VIdever - Carregando QRCode..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::CustomizeWindowHint);
    resize(311, 304);

    Timg_QrCode = new QLabel(this);
    Timg_QrCode->setObjectName(QStringLiteral("Timg_QrCode"));
    Timg_QrCode->setAlignment(Qt::AlignCenter);
    Timg_Animacao = new QLabel(this);
    Timg_Animacao->setObjectName(QStringLiteral("Timg_Animacao"));
    Timg_Animacao->setAlignment(Qt::AlignCenter);
    // The picture itself is painted only when the window shows it: in the page's own mode it never does.
    Timg_Animacao->setFixedSize(kPictureSide, kPictureSide);
    Timg_Animacao->move(kMargin, kMargin);
    Timg_Animacao->hide();

    // FormCreate
    m_pollStarted = false;
    Timg_QrCode->show();
    CloseAllowed = false;
    FTimerGetQrCode = new QTimer(this);
    FTimerGetQrCode->setInterval(300);
    connect(FTimerGetQrCode, &QTimer::timeout, this, &TFrmQRCode::runTick);
    hide();
    SetView(Timg_Animacao);
}

TFrmQRCode::~TFrmQRCode()
{
    FTimerGetQrCode->stop();
    // The timer is a child and outlives this destructor body, so the link is cut before the object
    // is torn down.
    disconnect(FTimerGetQrCode, nullptr, this, nullptr);
}

void TFrmQRCode::runTick()
{
    if (OnPollTick)
        OnPollTick();
}

void TFrmQRCode::ShowForm(TFormQrCodeType PFormQrCodeType)
{
    m_qrCodeType = PFormQrCodeType;
    m_pollStarted = false;
    FTimerGetQrCode->setInterval(300);
    if (PFormQrCodeType == TFormQrCodeType::Ft_Desktop)
        show(); // showEvent starts the poll
    else
        FormShow();
}

void TFrmQRCode::FormShow()
{
    // Hiding leaves m_pollStarted set, so showing the window again does not restart the poll;
    // ShowForm has to clear the flag first.
    if (m_pollStarted)
        return;
    m_pollStarted = true;
    runTick();
    FTimerGetQrCode->setInterval(2000);
    FTimerGetQrCode->start();
}

void TFrmQRCode::SetView(QLabel *PImage)
{
    const bool loading =
        PImage && PImage->objectName().compare(Timg_Animacao->objectName(), Qt::CaseInsensitive) == 0;
    Timg_Animacao->setVisible(loading);
    Timg_QrCode->setVisible(!loading);
    if (isVisible())
        holdLoadingPicture(loading);
    if (Timg_QrCode->isHidden()) {
        setWindowTitle(Txt(TTextKey::TxtLoadingQrCode));
        Timg_QrCode->clear();
    } else {
        setWindowTitle(Txt(TTextKey::TxtPointPhone));
    }
    // The window fits the picture shown, with the margins around it.
    QLabel *shown = loading ? Timg_Animacao : Timg_QrCode;
    shown->move(kMargin, kMargin);
    shown->adjustSize();
    resize(shown->width() + 2 * kMargin, shown->height() + 2 * kMargin);
}

void TFrmQRCode::holdLoadingPicture(bool shown)
{
    if (!shown)
        Timg_Animacao->clear();
    else if (Timg_Animacao->pixmap().isNull())
        Timg_Animacao->setPixmap(LoadingPicture());
}

void TFrmQRCode::SetQrImage(const QImage &image)
{
    if (image.isNull())
        return;
    Timg_QrCode->setPixmap(QPixmap::fromImage(image));
    SetView(Timg_QrCode);
}

void TFrmQRCode::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    holdLoadingPicture(Timg_Animacao->isVisibleTo(this));
    FormShow();
}

void TFrmQRCode::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    holdLoadingPicture(false);
    if (m_qrCodeType == TFormQrCodeType::Ft_Desktop)
        FTimerGetQrCode->stop();
}

void TFrmQRCode::closeEvent(QCloseEvent *event)
{
    if (!CloseAllowed) {
        Dialogs::Request ask;
        ask.parent = this;
        ask.text = Txt(TTextKey::TxtCancelServer);
        ask.icon = QMessageBox::Question;
        ask.buttons = QMessageBox::Yes | QMessageBox::No;
        if (Dialogs::show(ask) != QMessageBox::Yes) {
            event->ignore(); // stays open and polling
            return;
        }
        // Needed for the types whose timer hideEvent leaves running.
        FTimerGetQrCode->stop();
        hide();
        if (OnClosed)
            OnClosed(this);
        event->ignore(); // the window object lives as long as the console window
        return;
    }
    FTimerGetQrCode->stop();
    hide();
    event->accept();
}
