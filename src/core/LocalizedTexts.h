#pragma once

#include <QString>
#include <QStringList>

/// Languages of the bridge's text table.
enum class TLanguageInject { TL_Portugues_BR, TL_English, TL_Espanol, TL_Farsi };

/// The 80 keys of the process-wide text table, in table order.
enum class TTextKey {
    TxtNotAfterInitialized, TxtErrorConnectComponent, TxtErrorCreateBrowser, TxtNotConnected,
    TxtConsoleNoScript, TxtCefVersion, TxtBatteryRange, TxtNotAfterInitialized2, TxtScriptVersion,
    TxtScriptServerError, TxtRepeatedCommand, TxtUnknownScriptAnswer, TxtNoQrCodeHandler,
    TxtTerminatingCaption, TxtTerminatingThreads, TxtAskClose, TxtLoadingQrCode, TxtPointPhone,
    TxtCancelServer, TxtInvalidNumber, TxtNotInDesigner, TxtNoContactsExport, TxtSaveContactsFailed,
    TxtMethodAfterInit, TxtFormNotFound, TxtInvalidPath, TxtGlobalCefMissing, TxtClosingApp,
    TxtUnknownError, TxtComponentCaption, TxtInitializing, TxtUnknownClass, TxtSslMissing,
    TxtExportedFrom, TxtContactSilenced, TxtCapturedIn, TxtPreviousSession, TxtStatusInitialized,
    TxtStatusInitializing, TxtStatusDisconnected, TxtStatusDisconnecting, TxtStatusConnected,
    TxtStatusConnectedDown, TxtStatusConnecting, TxtStatusNoPhone, TxtStatusReaderCode, TxtStatusTimeOut,
    TxtStatusDestroying, TxtStatusDestroy, TxtNoContent, TxtFileError, TxtObjectType,
    TxtDataSetNoConnection, TxtUnlinkedConnection, TxtInvalidAttribution, TxtDeveloperNotice,
    TxtAttachmentFolder, TxtCreateDirError, TxtSaveAttachmentError, TxtGlobalCefNotInitialized,
    TxtMemoryUsed, TxtMemoryTotal, TxtMemoryAvailable, TxtMemoryLoad, TxtLanConfig, TxtType, TxtServer,
    TxtPort, TxtUsername, TxtPassword, TxtAutoConfigScript, TxtNoProxyFor, TxtMaxConnections,
    TxtCustomHeader, TxtHeaderName, TxtHeaderValue, TxtSave, TxtCancel, TxtApplySettings, TxtProtocol,
};

inline constexpr int kTextKeyCount = static_cast<int>(TTextKey::TxtProtocol) + 1;

/// The current text of a key in the language last applied (read at the moment of use).
QString Txt(TTextKey key);

/// The current text of a key with its "%s" markers filled in order by `values`, in one literal
/// pass (the web addresses inside two texts are put in by the same pass, so a "%" in them or in a
/// value is never taken for a marker).
QString Txt(TTextKey key, const QStringList &values);

/// The web addresses inside TxtScriptVersion (the component's download page) and TxtCefVersion
/// (the browser library's page); they are settings, read whenever those texts are read.
void SetTextAddresses(const QString &componentUrl, const QString &frameworkUrl);
QString DefaultComponentUrl();
QString DefaultFrameworkUrl();

/// Fills a text's "%s" markers in order with the given values, literally: neither the text nor a
/// value is ever used as a format string, and a value is never scanned for further markers.
QString FillMarkers(const QString &text, const QStringList &values);

/// Fills the process-wide table: Portuguese first, then the chosen language over it.
class TTranslatorInject
{
public:
    static void SetTranslator(TLanguageInject language);
};
