/*
 * Holds the program's texts in three languages and hands them out by key. SetTranslator copies one
 * language from the constant table into a shared state, Txt reads from that state and fills the
 * markers, and SetTextAddresses sets the web addresses used for "%u". One mutex guards the state,
 * so these calls may come from several threads. A language should be applied before texts are
 * read, because until then only two keys have one.
 */
#include "LocalizedTexts.h"

#include <QStringList>
#include <array>
#include <mutex>

namespace {

// One row per key: Portuguese, English, Spanish (null: the key keeps its Portuguese text).
// "%u" stands for the key's web address, filled at the moment the text is read.
struct TextRow
{
    // Must equal the row's position in kRows, which the second static_assert below enforces.
    TTextKey key;
    // The base text of every language, so it must not be null: SetTranslator writes it first and
    // lets the other two replace it. The bytes are decoded as UTF-8, so this source has to be
    // compiled with UTF-8 literals.
    const char *pt;
    const char *en;
    const char *es;
};

using K = TTextKey;

// clang-format off
constexpr TextRow kRows[] = {
    {K::TxtNotAfterInitialized,
     "Não é possível realizar esta operação após a inicialização do componente",
     "It is not possible to perform this operation after the component has been initialized",
     "No es posible realizar esta operación después de que el componente ha sido inicializado"},
    {K::TxtErrorConnectComponent, "Erro ao conectar com o componente", "Error connecting with component",
     "Error al conectar con el componente"},
    {K::TxtErrorCreateBrowser, "Erro ao criar o navegador no CEF", "Error creating browser in CEF",
     "Error al crear el navegador en CEF"},
    {K::TxtNotConnected, "Você não está conectado ao Servidor de serviço",
     "You are not connected to the service server", "No estás conectado al servidor de servicio"},
    {K::TxtConsoleNoScript, "O console ainda não obteve os comandos do INJECT JS",
     "Console has not yet obtained the commands for INJECT JS",
     "La consola aún no ha obtenido los comandos de INJECT JS"},
    {K::TxtCefVersion,
     "Sua versão do CEF4 não é compatível, por favor atualize sua biblioteca em %u\r\n"
     "Versão requerida: %s\r\nVersão identificada: %s",
     "Your CEF4 version is not compatible, please update your library at %u\r\n"
     "Required version: %s\r\nIdentified version: %s",
     "Su versión de CEF4 no es compatible, por favor actualice su biblioteca en %u\r\n"
     "Versión requerida: %s\r\nVersión identificada: %s"},
    {K::TxtBatteryRange, "O valor deve estar entre 5 e 90", "Value must be between 5 and 90",
     "El valor debe estar entre 5 y 90"},
    {K::TxtNotAfterInitialized2,
     "Não é possível realizar esta operação após a inicialização do componente",
     "It is not possible to perform this operation after the component has been initialized",
     "No es posible realizar esta operación después de que el componente ha sido inicializado"},
    {K::TxtScriptVersion,
     "Sua versão do componente VIdever não é compatível com a última versão do JavaScript, por favor "
     "atualize sua biblioteca em %u",
     "Your version of VIdever component is not compatible with the latest JavaScript version, please "
     "update your library at %u",
     "Su versión del componente VIdever no es compatible con la última versión de JavaScript, por "
     "favor actualice su biblioteca en %u"},
    {K::TxtScriptServerError, "Erro no servidor WEB. Não foi possível receber a atualização do JS.ABR",
     "WEB server error. Unable to receive JS.ABR update",
     "Error del servidor WEB. No fue posible recibir la actualización de JS.ABR"},
    {K::TxtRepeatedCommand, "Enviando o mesmo comando em um curto intervalo",
     "Sending the same command within a short interval", "Enviando el mismo comando en un intervalo corto"},
    {K::TxtUnknownScriptAnswer, "Retorno do JS.ABR desconhecido", "Unknown JS.ABR return",
     "Retorno de JS.ABR desconocido"},
    {K::TxtNoQrCodeHandler, "OnGetQrCode não foi definido", "OnGetQrCode has not been defined",
     "OnGetQrCode no ha sido definido"},
    {K::TxtTerminatingCaption, "Aguarde.. VIdever está finalizando..", "Wait.. VIdever is Terminating..",
     "Espere.. VIdever está terminando.."},
    {K::TxtTerminatingThreads, "Finalizando todas as threads com segurança", "Terminating all threads safely",
     "Terminando todos los hilos de forma segura"},
    {K::TxtAskClose, "Deseja fechar a aplicação?", "Do you want to close the application?",
     "¿Desea cerrar la aplicación?"},
    {K::TxtLoadingQrCode, "Carregando QRCode...", "Loading QRCode...", "Cargando QRCode..."},
    {K::TxtPointPhone, "Aponte seu celular agora!", "Point your phone now!", "¡Apunte su teléfono ahora!"},
    {K::TxtCancelServer, "Cancelar conexão com o Servidor de serviço?", "Cancel service server? connection",
     "¿Cancelar la conexión con el servidor de servicio?"},
    {K::TxtInvalidNumber, "Número inválido", "Invalid Number", "Número inválido"},
    {K::TxtNotInDesigner, "Não é possível modificar em modo Designer",
     "It is not possible to modify in Designer Mode", "No es posible modificar en modo Diseñador"},
    {K::TxtNoContactsExport, "Não existem contatos para exportar", "There are no contacts to export",
     "No hay contactos para exportar"},
    {K::TxtSaveContactsFailed, "Não foi possível salvar os contatos em %s", "Unable to save contacts to %s",
     "No fue posible guardar los contactos en %s"},
    {K::TxtMethodAfterInit, "O método não pode ser modificado após a inicialização do VIdever",
     "Method Cannot Be Modified After VIdever has been Initialized",
     "El método no puede modificarse después de inicializar VIdever"},
    {K::TxtFormNotFound, "Erro ao localizar o FORM", "Error locating FORM", "Error al localizar el FORM"},
    {K::TxtInvalidPath, "O caminho %s é inválido", "The path %s is invalid", "La ruta %s no es válida"},
    {K::TxtGlobalCefMissing, "A classe TCEFConfig não foi definida no bloco principal do programa",
     "The class TCEFConfig has not been defined in the program's main block",
     "La clase TCEFConfig no ha sido definida en el bloque principal del programa"},
    {K::TxtClosingApp, "Aguarde... fechando a aplicação", "Wait... closing application",
     "Espere... cerrando la aplicación"},
    {K::TxtUnknownError, "Erro desconhecido", "Unknown error", "Error desconocido"},
    {K::TxtComponentCaption, "Componente VIdever Brasil", "Brazil VIdever Component", "Componente VIdever Brasil"},
    {K::TxtInitializing, "Aguarde .. Inicializando VIdever", "Wait .. Initializing VIdever",
     "Espere .. Inicializando VIdever"},
    {K::TxtUnknownClass, "Classe desconhecida", "Unknown class", "Clase desconocida"},
    {K::TxtSslMissing,
     "Seu computador não possui as DLLs \"libeay32.dll\" e \"ssleay32.dll\". Para continuar coloque as "
     "DLLs na pasta do sistema ou no diretório da aplicação.",
     "Your computer does not have the \"libeay32.dll\" and \"ssleay32.dll\" DLLs. To continue place the "
     "DLLs in the system folder or in the application directory.",
     "Su computadora no tiene las DLL \"libeay32.dll\" y \"ssleay32.dll\". Para continuar coloque las "
     "DLL en la carpeta del sistema o en el directorio de la aplicación."},
    {K::TxtExportedFrom, "Exportado do Componente VIdever em: ", "Exported from VIdever Component in: ",
     "Exportado del Componente VIdever en: "},
    {K::TxtContactSilenced, "O contato foi silenciado", "Contact has been silenced",
     "El contacto ha sido silenciado"},
    {K::TxtCapturedIn, "Capturado em: ", "Captured in: ", "Capturado en: "},
    {K::TxtPreviousSession, "Uma sessão anterior ainda está em execução, tente novamente mais tarde",
     "A previous session is still running, please try again later",
     "Una sesión anterior aún está en ejecución, inténtelo de nuevo más tarde"},
    {K::TxtStatusInitialized, "Conectado com sucesso ao Servidor de serviço",
     "VIdever connected successfully to the service server",
     "VIdever se conectó correctamente al servidor de servicio"},
    {K::TxtStatusInitializing, "Inicializando Servidor de serviço", "Initializing VIdever to service server",
     "Inicializando VIdever al servidor de servicio"},
    {K::TxtStatusDisconnected, "Não Conectado ao Servidor de serviço e VIdever",
     "Not connected to service server and VIdever", "No conectado al servicio y al servidor VIdever"},
    // The trailing blank belongs to the text in every language.
    {K::TxtStatusDisconnecting, "Desconectado do Servidor de serviço e VIdever ",
     "Disconnected from service server and VIdever ", "Desconectado del servidor de servicio y VIdever "},
    {K::TxtStatusConnected, "Servidor de serviço Conectado", "Connected to service server",
     "Servidor de servicio conectado"},
    {K::TxtStatusConnectedDown, "Sessão finalizada via Celular", "Session terminated via Mobile",
     "Sesión finalizada a través del teléfono"},
    {K::TxtStatusConnecting, "Aguarde, Conectando ao Servidor de serviço", "Wait, connecting to service server",
     "Espera, conectando al servidor de servicio"},
    {K::TxtStatusNoPhone, "Erro ao conectar, Telefone desligado", "Error connecting, phone is turned off",
     "Error al conectar, teléfono apagado"},
    {K::TxtStatusReaderCode, "Aguardando leitura QR Code", "Waiting QR code scan", "En espera a leer el código QR"},
    // "Unabke" is the text the operators know; kept as it stands.
    {K::TxtStatusTimeOut, "Erro ao conectar (TimeOut)", "Unabke to connect (TimeOut)", "Error al conectar (TimeOut)"},
    {K::TxtStatusDestroying, "Destruindo e fechando Videver", "Destroying and closing the VIdever",
     "Destruyendo y cerrando la aplicación"},
    {K::TxtStatusDestroy, "VIdever finalizado", "VIdever has been terminated", "VIdever terminado"},
    {K::TxtNoContent, "Não existe nenhum conteúdo a ser enviado na mensagem",
     "There is no content to send in this message", "No hay contenido para enviar en el mensaje"},
    {K::TxtFileError, "Erro no arquivo selecionado (%s)", "Error on selected file (%s)",
     "Error en el archivo seleccionado (%s)"},
    {K::TxtObjectType, "O tipo do objeto não é compatível", "Object type is not compatible",
     "El tipo de objeto no es compatible"},
    {K::TxtDataSetNoConnection, "O DataSet não possui conexão com o banco de dados",
     "DataSet Type Does Not Have Database Connection", "El DataSet no tiene conexión con la base de datos"},
    {K::TxtUnlinkedConnection, "Conexão não vinculada", "Unlinked connection", "Conexión no vinculada"},
    {K::TxtInvalidAttribution, "Atribuição inválida (já em uso por outro objeto)",
     "Invalid attribution (already in use by another object)", "Atribución inválida (ya en uso por otro objeto)"},
    {K::TxtDeveloperNotice, "Aviso ao desenvolvedor (IDE)", "Developer notice (IDE)", "Aviso al desarrollador (IDE)"},
    {K::TxtAttachmentFolder, "VIdeverAnexos", "VIdeverAttachment", nullptr},
    {K::TxtCreateDirError, "Erro ao criar diretório em ", "Error creating directory in ", nullptr},
    {K::TxtSaveAttachmentError, "Erro ao salvar arquivo em anexo à mensagem", "Error saving file attached to message",
     nullptr},
    {K::TxtGlobalCefNotInitialized,
     "O componente GlobalCEFApp não foi inicializado na aplicação; veja o bloco principal da aplicação de "
     "demonstração",
     "The component GlobalCEFApp has not been initialized in the application; see the main block of the "
     "demonstration application",
     nullptr},
    {K::TxtMemoryUsed, "Total de memória usada por esta aplicação: ", "Total memory used by this application: ",
     "Memoria total usada por esta aplicación: "},
    {K::TxtMemoryTotal, "Memória total do sistema: ", "Total system memory: ", "Memoria total del sistema: "},
    {K::TxtMemoryAvailable, "Memória física disponível: ", "Available physical memory: ",
     "Memoria física disponible: "},
    {K::TxtMemoryLoad, "Carga de memória: ", "Memory load: ", "Carga de memoria: "},
    {K::TxtLanConfig, "Configuração de rede", "LAN configuration", "Configuración de red"},
    {K::TxtType, "Tipo:", "Type:", "Tipo:"},
    {K::TxtServer, "Servidor:", "Server:", "Servidor:"},
    {K::TxtPort, "Porta:", "Port:", "Puerto:"},
    {K::TxtUsername, "Usuário:", "Username:", "Usuario:"},
    {K::TxtPassword, "Senha:", "Password:", "Contraseña:"},
    {K::TxtAutoConfigScript, "Script de configuração automática:", "Automatic Configuration Script:",
     "Script de configuración automática:"},
    {K::TxtNoProxyFor, "Não usar proxy para os endereços: (use ponto e vírgula para separar as entradas)",
     "Do not proxy addresses: (use semicolons to separate entries)",
     "No usar proxy para las direcciones: (use punto y coma para separar las entradas)"},
    {K::TxtMaxConnections, "Máximo de conexões por proxy:", "Maximum connections per proxy:",
     "Máximo de conexiones por proxy:"},
    {K::TxtCustomHeader, " Cabeçalho personalizado: ", " Custom header: ", " Encabezado personalizado: "},
    {K::TxtHeaderName, "Nome \"Variável\":", "Name \"Variable\":", "Nombre \"Variable\":"},
    {K::TxtHeaderValue, "Valor \"Variável\":", "Value \"Variable\":", "Valor \"Variable\":"},
    {K::TxtSave, "Salvar", "Save", "Guardar"},
    {K::TxtCancel, "Cancelar", "Cancel", "Cancelar"},
    {K::TxtApplySettings, "Deseja realmente aplicar estas configurações?",
     "Do you really want to apply these settings?", "¿Realmente desea aplicar esta configuración?"},
    {K::TxtProtocol, "Protocolo:", "Protocol:", "Protocolo:"},
};
// clang-format on

static_assert(std::size(kRows) == kTextKeyCount, "one row per text key");

// Runs at compile time. The size check above has already made sure that the loop cannot read past
// the table. A new key therefore needs its row at the same position as in TTextKey, or the build
// stops.
constexpr bool rowsInKeyOrder()
{
    for (int i = 0; i < kTextKeyCount; ++i)
        if (static_cast<int>(kRows[i].key) != i)
            return false;
    return true;
}
static_assert(rowsInKeyOrder(), "rows follow the key order");

// The language and addresses in force for the whole process. The texts are stored with their
// markers still in them, which lets the addresses change without applying the language again.
struct TextState
{
    // Guards every other member. It is not recursive, so code that holds it must not call Txt,
    // SetTextAddresses or SetTranslator.
    std::mutex lock;
    // Indexed by the key's ordinal.
    std::array<QString, kTextKeyCount> texts;
    QString componentUrl = DefaultComponentUrl();
    QString frameworkUrl = DefaultFrameworkUrl();

    // Keys not set here stay empty, so Txt answers an empty string for them until SetTranslator
    // has run once.
    TextState()
    {
        // Build-time texts, in force until a language is applied.
        texts[int(K::TxtComponentCaption)] = QStringLiteral("VIdever component");
        // Differs from the table on purpose of timing: after SetTranslator the same key reads
        // "Aponte seu celular agora!" in Portuguese.
        texts[int(K::TxtPointPhone)] = QStringLiteral("Gerando QRCode...");
    }
};

// A function-local static is built at the first call, so the state also exists for code that runs
// during static initialisation.
TextState &state()
{
    static TextState s;
    return s;
}

// One pass over the text: "%s" takes the next value (left as it is when none is left), "%u" the
// key's address; nothing put in is scanned again.
QString expand(const QString &text, const QString &address, const QStringList *values)
{
    QString out;
    // A first estimate that leaves out the values; the string grows if they need more room.
    out.reserve(text.size() + address.size());
    int next = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A "%" at the very end has no partner and is copied like any other character.
        if (c == u'%' && i + 1 < n) {
            const QChar m = text.at(i + 1);
            if (m == u'u') {
                out += address;
                // Steps over the marker's letter; the loop's own increment steps over the "%".
                ++i;
                continue;
            }
            // Values are used in order. For TxtCefVersion the first fills the required version and
            // the second the identified one. With a single value the second "%s" stays in the
            // text, and with a null list both do.
            if (m == u's' && values && next < values->size()) {
                out += values->at(next++);
                ++i;
                continue;
            }
        }
        // Also reached for "%" before any other letter, so such a pair passes through unchanged.
        out += c;
    }
    return out;
}

// The common path of both Txt overloads. The result is a finished string of its own, so a later
// change of language or address does not alter what a caller already has; a label must fetch its
// text again.
QString read(TTextKey key, const QStringList *values)
{
    const auto i = static_cast<size_t>(key);
    // Rejects a key cast from a number outside the enum, before it is used as an index. A negative
    // one becomes a huge size_t and is caught as well.
    if (i >= size_t(kTextKeyCount))
        return {};
    TextState &s = state();
    // Held until the text is expanded, so text and address belong to the same moment even while
    // another thread applies new ones.
    std::lock_guard guard(s.lock);
    QString address;
    // Only the rows of these two keys contain "%u". A new row with that marker needs a branch
    // here, otherwise the marker is replaced by the empty address and disappears.
    if (key == K::TxtCefVersion)
        address = s.frameworkUrl;
    else if (key == K::TxtScriptVersion)
        address = s.componentUrl;
    return expand(s.texts[i], address, values);
}

} // namespace

// Passes no list, so "%s" markers stay in the text; the caller can fill them later with
// FillMarkers.
QString Txt(TTextKey key)
{
    return read(key, nullptr);
}

QString Txt(TTextKey key, const QStringList &values)
{
    // Here too, values beyond the number of "%s" markers are ignored without notice.
    return read(key, &values);
}

// Works on a text the caller already has and touches neither the shared state nor its lock. Unlike
// expand it knows "%s" alone, so a "%u" stays as it is.
QString FillMarkers(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    int next = 0;
    for (;;) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        // Ends when either the markers or the values run out. "%s/%s" with the one value "a" puts
        // out "a", sets from to 2, finds the second marker without a value and leaves through
        // here; the tail "/%s" is then added, giving "a/%s".
        if (at < 0 || next >= values.size())
            break;
        out += QStringView(text).mid(from, at - from);
        out += values[next++];
        // Moves past the two characters of the marker in the source text, so a "%s" inside a value
        // is not filled by the next one.
        from = at + 2;
    }
    out += QStringView(text).mid(from);
    return out;
}

// Both addresses change under one lock. They are kept apart from the texts, so it does not matter
// whether this is called before or after SetTranslator, and a change of language keeps them.
void SetTextAddresses(const QString &componentUrl, const QString &frameworkUrl)
{
    TextState &s = state();
    std::lock_guard guard(s.lock);
    s.componentUrl = componentUrl;
    s.frameworkUrl = frameworkUrl;
}

// Used both for the state's first value and as the fallback of the ComponentUrl setting, so the
// two cannot drift apart.
QString DefaultComponentUrl()
{
    // No download page of this program is known; the installation sets its own.
    return QString();
}

// Serves the same two places for the framework address, which TxtCefVersion shows.
QString DefaultFrameworkUrl()
{
    return QStringLiteral("https://doc.qt.io/qt-6/qtwebengine-index.html");
}

// Replaces every text at once. Strings handed out earlier keep their old language, so windows
// already open have to read theirs again.
void TTranslatorInject::SetTranslator(TLanguageInject language)
{
    TextState &s = state();
    // Covers both passes, so no reader can see the Portuguese base while another language is being
    // laid over it.
    std::lock_guard guard(s.lock);
    // Portuguese first, whatever the language, so nothing of a previous language survives.
    for (const TextRow &row : kRows)
        s.texts[int(row.key)] = QString::fromUtf8(row.pt);
    // Second pass, with the language's own texts. Going from English to Spanish,
    // TxtAttachmentFolder has no Spanish text; the first pass has already put "VIdeverAnexos"
    // there, where "VIdeverAttachment" would otherwise remain.
    for (const TextRow &row : kRows) {
        const char *text = nullptr;
        // A language without a column leaves the pointer null and so keeps the Portuguese base.
        // With no default, a compiler can warn when a new language is not handled.
        switch (language) {
        case TLanguageInject::TL_English:
            text = row.en;
            break;
        case TLanguageInject::TL_Espanol:
            text = row.es;
            break;
        case TLanguageInject::TL_Portugues_BR:
        case TLanguageInject::TL_Farsi:
            break; // Farsi has no texts of its own
        }
        // Null means that the row has no text in this language; converting it anyway would blank
        // the Portuguese one.
        if (text)
            s.texts[int(row.key)] = QString::fromUtf8(text);
    }
}
