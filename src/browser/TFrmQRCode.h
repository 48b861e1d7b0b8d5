#pragma once

#include "BridgeConstants.h"
#include "BrowserEvents.h"

#include <QDialog>
#include <QImage>
#include <functional>

class QLabel;
class QTimer;

/// The QR code login window: a small always-on-top window that shows the code captured from the
/// page, or a loading picture while no code has been read. Its poll timer drives the capture,
/// whose tick the console window supplies.
class TFrmQRCode : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmQRCode(QWidget *owner);
    ~TFrmQRCode() override;

    /// Starts presenting, and polling, for the given type; only Ft_Desktop makes the window visible.
    void ShowForm(TFormQrCodeType PFormQrCodeType);
    /// Switches between the loading picture (Timg_Animacao) and the code (Timg_QrCode).
    void SetView(QLabel *PImage);
    /// Takes over a decoded code; an empty image changes nothing.
    void SetQrImage(const QImage &image);
    /// Starts the poll when it has not run since the last ShowForm.
    void FormShow();

    QLabel *Timg_QrCode = nullptr;
    QLabel *Timg_Animacao = nullptr;
    QTimer *FTimerGetQrCode = nullptr;
    bool CloseAllowed = false;
    TNotifyEvent OnClosed;
    /// The capture tick (the console window's OnTimerGetQrCode).
    std::function<void()> OnPollTick;

    /// The picture shown while no code is available.
    static QPixmap LoadingPicture();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void runTick();
    /// Paints the loading picture while the window shows it and lets it go otherwise.
    void holdLoadingPicture(bool shown);

    bool m_pollStarted = false;
    TFormQrCodeType m_qrCodeType = TFormQrCodeType::Ft_Http;
};
