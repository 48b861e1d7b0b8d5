#include "LoadEmbeddedEngine.h"

#include "ExecutablePath.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QStringList>

namespace {

EmbeddedEngine *s_engine = nullptr; // constant-initialised: set from other files' static initialisers

// Beside the program (a build, a portable folder), then in the installed tree's library folder. Only
// places relative to the program: code is never loaded from a folder fixed when it was built.
QStringList moduleCandidates()
{
    const QString exeDir = QString::fromStdString(platform::executableDir());
    return {QDir::cleanPath(exeDir + QStringLiteral("/" DOVRELAY_ENGINE_MODULE_NAME)),
            QDir::cleanPath(exeDir + QStringLiteral("/../" DOVRELAY_ENGINE_MODULE_INSTALL_DIR "/" DOVRELAY_ENGINE_MODULE_NAME))};
}

} // namespace

void ProvideEmbeddedEngine(EmbeddedEngine *engine)
{
    s_engine = engine;
}

EmbeddedEngine *LoadEmbeddedEngine(QString *error)
{
    if (s_engine)
        return s_engine;
    QStringList problems;
    for (const QString &path : moduleCandidates()) {
        if (!QFile::exists(path))
            continue;
        QLibrary module(path);
        // Every symbol bound now: a module that does not fit this program fails here, not mid-run.
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        // Loading it provides its engine; it stays loaded for the rest of the process.
        if (module.load() && s_engine)
            return s_engine;
        problems << (module.isLoaded() ? path + QStringLiteral(": it provides no engine") : module.errorString());
    }
    if (error)
        *error = problems.isEmpty()
                     ? QStringLiteral("the embedded engine's module is missing (looked for %1)")
                           .arg(moduleCandidates().join(QStringLiteral(", ")))
                     : QStringLiteral("the embedded engine's module cannot be loaded: %1").arg(problems.join(QStringLiteral("; ")));
    return nullptr;
}

EmbeddedEngine *LoadedEmbeddedEngine()
{
    return s_engine;
}
