/*
 * Builds the QR code answer and decodes its picture. Create checks which kind of address the line
 * carries, maps the record and then calls Decode on the nested result. Decode compares the text
 * with one remembered for the whole process, so a repeated code is not decoded again until
 * ClearLastQrCode is called.
 */
#include "TQrCodeClass.h"

#include "TextRules.h"

namespace {

// The AQrCode text of the last decoded QR code of the process (main thread only).
QString &lastQrCodeText()
{
    static QString text;
    return text;
}

constexpr qsizetype kDataUriPrefixLength = 22; // "data:image/png;base64,"
constexpr qsizetype kNotRenderedBytes = 3000;

} // namespace

void ClearLastQrCode()
{
    lastQrCodeText().clear();
}

TResultQRCodeClass::TResultQRCodeClass() = default;
TResultQRCodeClass::~TResultQRCodeClass() = default;

TResultQRCodeClass::TResultQRCodeClass(const QString &pAJsonString)
    : m_image(std::make_unique<QImage>()), m_stream(std::make_unique<QByteArray>())
{
    // Only maps the text; Decode is a separate call.
    BuildFrom(pAJsonString, Fields(), QStringLiteral("TResultQRCodeClass"));
}

const FieldTable &TResultQRCodeClass::Fields()
{
    static const FieldTable t("TResultQRCodeClass", {field<&TResultQRCodeClass::AQrCode>("AQrCode")},
                              &TClassPadrao::Fields());
    return t;
}

void TResultQRCodeClass::Decode()
{
    // A repeat only clears the difference flag; picture, stream and success flag keep their
    // values.
    if (AQrCode == lastQrCodeText()) {
        m_imageDif = false;
        return;
    }
    // Stored before decoding, so a text that fails is not tried again while it remains the last
    // one.
    lastQrCodeText() = AQrCode;
    m_stream = std::make_unique<QByteArray>();
    m_sucess = false;
    try {
        // One byte per character, as one line of text.
        const QByteArray buffer = AQrCode.mid(kDataUriPrefixLength).toLatin1() + "\r\n";
        // The size includes the two line-end bytes: 2998 characters of payload make 3000 and are
        // skipped, 2999 are decoded.
        if (buffer.size() > kNotRenderedBytes) {
            *m_stream = QByteArray::fromBase64(buffer);
            if (!m_stream->isEmpty()) {
                // Loaded into a separate image so that a failure leaves m_image as it was.
                auto image = std::make_unique<QImage>();
                if (image->loadFromData(*m_stream)) {
                    m_image = std::move(image);
                    m_sucess = true;
                }
            }
        }
    } catch (...) {
        m_sucess = false;
    }
    // Set after a failed decode too; AQrCodeQuestion also requires success.
    m_imageDif = true;
}

TQrCodeClass::TQrCodeClass() = default;
TQrCodeClass::~TQrCodeClass() = default;

const FieldTable &TQrCodeClass::Fields()
{
    static const FieldTable t("TQrCodeClass", {field<&TQrCodeClass::Result>("result")},
                              &TClassPadrao::Fields());
    return t;
}

std::unique_ptr<TQrCodeClass> TQrCodeClass::Create(const QString &pAJsonString, TQrCodeRets PTagRequired)
{
    // Position 42 (from 1) is where the form capture script's line has its data URI.
    const QString probe = AsciiLower(CopyAt(pAJsonString, 41, 4));
    const auto tagOf = [&](TQrCodeRet tag) {
        switch (tag) {
        case TQrCodeRet::TQR_Http:
            return probe == QLatin1String("http");
        case TQrCodeRet::TQR_Img:
            return probe == QLatin1String("/img");
        case TQrCodeRet::TQR_Data:
            return probe == QLatin1String("data");
        }
        return false;
    };
    const TQrCodeRet all[] = {TQrCodeRet::TQR_Http, TQrCodeRet::TQR_Img, TQrCodeRet::TQR_Data};
    TQrCodeRets tags;
    if (PTagRequired.isEmpty()) {
        for (TQrCodeRet t : all) {
            if (tagOf(t))
                tags.insert(t);
        }
    } else {
        // The four probed characters can match one tag at most.
        if (PTagRequired.count() != 1)
            return nullptr;
        for (TQrCodeRet t : all) {
            if (PTagRequired.contains(t) && !tagOf(t))
                return nullptr;
        }
    }
    auto record = std::unique_ptr<TQrCodeClass>(new TQrCodeClass());
    // Filled only when no tag was required; otherwise the set stays empty.
    record->m_tags = tags;
    record->BuildFrom(pAJsonString, Fields(), QStringLiteral("TQrCodeClass"));
    // Result is null when the mapping created no nested record.
    if (record->Result)
        record->Result->Decode();
    return record;
}
