#include "ConsoleSession.h"
#include "Dialogs.h"
#include "TFrmConsole.h"
#include "TFrmQRCode.h"

#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using H = TTypeHeader;

// Counts captures whether or not they brought a new code. Compared with qrCodes, this tells a
// repeated poll from a new code.
int captures(const ConsoleSession &s)
{
    return s.owner->count(H::Th_GetQrCodeWEB);
}

TEST(QrCodeWindow, CodeFromTheFirstCanvasIsShownAndAnUnchangedCodeChangesNothing)
{
    ConsoleSession s("qrRefresh=0");
    s.connect(TFormQrCodeType::Ft_Desktop);
    TFrmQRCode *qr = s.console->FormQrCode();
    EXPECT_TRUE(qr->isVisible());
    EXPECT_EQ(qr->FTimerGetQrCode->interval(), 2000);
    ASSERT_TRUE(waitUntil([&] { return s.owner->qrCodes == 1; }));
    EXPECT_EQ(qr->windowTitle(), "Point your phone now!");
    EXPECT_TRUE(qr->Timg_QrCode->isVisibleTo(qr));
    EXPECT_FALSE(qr->Timg_Animacao->isVisibleTo(qr));
    const QPixmap shown = qr->Timg_QrCode->pixmap();
    EXPECT_EQ(shown.size(), QSize(264, 264)); // the page's canvas
    // Two more captures of the same code: no new event, same picture.
    const int seen = captures(s);
    // With the 2000 ms interval this takes about four seconds. It proves that polling went on, so
    // the unchanged qrCodes below is not just a timer that stopped.
    ASSERT_TRUE(waitUntil([&] { return captures(s) >= seen + 2; }));
    EXPECT_EQ(s.owner->qrCodes, 1);
    // Any other answer of the page hides the window.
    s.pageLog(R"({"name":"getBatteryLevel","result":"{\"result\":50}"})");
    ASSERT_TRUE(waitUntil([&] { return !qr->isVisible(); }));
}

TEST(QrCodeWindow, BlankCanvasKeepsTheLoadingPicture)
{
    ConsoleSession s("blank=3500&qrRefresh=0");
    s.connect(TFormQrCodeType::Ft_Desktop);
    TFrmQRCode *qr = s.console->FormQrCode();
    ASSERT_TRUE(waitUntil([&] { return captures(s) >= 1; }));
    EXPECT_EQ(s.owner->qrCodes, 0);
    EXPECT_EQ(qr->windowTitle(), "Loading QRCode...");
    EXPECT_TRUE(qr->Timg_Animacao->isVisibleTo(qr));
    EXPECT_EQ(qr->Timg_Animacao->pixmap().size(), QSize(264, 264));
    EXPECT_EQ(qr->size(), QSize(284, 284)); // the picture and its margins
    ASSERT_TRUE(waitUntil([&] { return s.owner->qrCodes == 1; }));
    EXPECT_EQ(qr->windowTitle(), "Point your phone now!");
    EXPECT_TRUE(qr->Timg_Animacao->pixmap().isNull()); // not kept behind the code
}

TEST(QrCodeWindow, CloseQuestionNoKeepsPollingYesStopsThePage)
{
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList asked;
    // The handler reads the answer by reference, so the assignment further down changes the reply
    // to the next question.
    auto old = Dialogs::setHandler([&](const Dialogs::Request &r) {
        asked << r.text;
        return answer;
    });
    {
        // The inner block destroys the session while the handler is still installed, so a question
        // asked during that is answered here too.
        ConsoleSession s("qrRefresh=0");
        s.connect(TFormQrCodeType::Ft_Desktop);
        TFrmQRCode *qr = s.console->FormQrCode();
        ASSERT_TRUE(waitUntil([&] { return s.owner->qrCodes == 1; }));
        qr->close();
        EXPECT_EQ(asked, QStringList{"Cancel service server? connection"});
        EXPECT_TRUE(qr->isVisible());
        EXPECT_TRUE(qr->FTimerGetQrCode->isActive());
        answer = QMessageBox::Yes;
        qr->close();
        EXPECT_FALSE(qr->isVisible());
        EXPECT_FALSE(qr->FTimerGetQrCode->isActive());
        EXPECT_EQ(s.owner->count(H::Th_Abort), 1); // the page was stopped
        EXPECT_EQ(s.console->FormQrCode(), qr);    // the window object lives on
        // StopQrCode in the window's mode only hides; in the page's own mode it disconnects.
        s.console->StopQrCode(TFormQrCodeType::Ft_Desktop);
        EXPECT_TRUE(s.console->Conectado());
        s.console->StopQrCode(TFormQrCodeType::Ft_Http);
        EXPECT_FALSE(s.console->Conectado());
    }
    Dialogs::setHandler(old);
}

TEST(QrCodeWindow, WithoutWindowTheCodeStillReachesTheApplication)
{
    ConsoleSession s("qrRefresh=0");
    s.owner->hasQrHandler = false;
    s.console->show();
    s.console->Connect();
    EXPECT_THROW(s.console->StartQrCode(TFormQrCodeType::Ft_None, false), std::runtime_error);
    s.owner->hasQrHandler = true;
    s.console->StartQrCode(TFormQrCodeType::Ft_None, false);
    TFrmQRCode *qr = s.console->FormQrCode();
    EXPECT_FALSE(qr->isVisible());
    EXPECT_TRUE(qr->Timg_Animacao->pixmap().isNull()); // a window never shown paints no picture
    EXPECT_TRUE(qr->FTimerGetQrCode->isActive());
    ASSERT_TRUE(waitUntil([&] { return s.owner->qrCodes == 1; }));
    EXPECT_FALSE(qr->isVisible());
}

} // namespace
