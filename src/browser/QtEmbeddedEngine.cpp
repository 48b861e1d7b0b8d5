// Qt WebEngine behind the program's engine interface, provided as the module is loaded (or, linked
// in, as the program starts).
#include "LoadEmbeddedEngine.h"
#include "RequestHeaderInterceptor.h"
#include "WebEngineBrowser.h"

namespace {

class QtEmbeddedEngine final : public EmbeddedEngine
{
public:
    void ApplyProxySettingsAtStart(const ProxySettings &settings) override
    {
        WebEngineBrowser::ApplyProxySettingsAtStart(settings);
    }
    void SetRequestHeader(const QString &name, const QString &value) override
    {
        RequestHeaderInterceptor::instance().set(name, value);
    }
    BrowserRuntime *NewBrowser(QWidget *host, const QString &userAgent, QObject *parent) override
    {
        return new WebEngineBrowser(host, userAgent, parent);
    }
};

QtEmbeddedEngine s_engine;
[[maybe_unused]] const bool s_provided = (ProvideEmbeddedEngine(&s_engine), true);

} // namespace
