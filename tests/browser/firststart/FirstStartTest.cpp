// A program folder without js.abr takes the shipped copy (<bin>/../share/dovrelay/js.abr) at its first
// start: loaded, checked like any other and saved into the folder. This suite's binary has a folder of
// its own, so the shipped copy it lays out is seen by no other suite.
#include "ProgramSettings.h"
#include "TCEFConfig.h"
#include "TempDir.h"
#include "VIdeverJS.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(FirstStart, AFolderWithoutTheScriptTakesTheShippedCopy)
{
    const QString shippedDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/dovrelay");
    QDir().mkpath(shippedDir);
    const QString shipped = shippedDir + QStringLiteral("/js.abr");
    QFile::remove(shipped);
    ASSERT_TRUE(QFile::copy(QStringLiteral(DOVRELAY_BRIDGE_DIR "/js.abr"), shipped));

    TempDir dir;
    GlobalCEFApp = std::make_unique<TCEFConfig>(dir.path());
    GlobalCEFApp->SetStartWaitForTesting(0);
    ASSERT_TRUE(GlobalCEFApp->StartMainProcess());
    {
        VIdeverJS js(ProgramSettings::load(dir.path()));
        EXPECT_TRUE(js.Ready());
        EXPECT_EQ(js.JSVersion(), QStringLiteral("2.0.0.0"));
    }
    EXPECT_TRUE(QFile::exists(dir.file("js.abr"))) << "saved into the program folder";

    // From then on the folder's own copy counts, even once the shipped one is gone.
    QFile::remove(shipped);
    {
        VIdeverJS js(ProgramSettings::load(dir.path()));
        EXPECT_TRUE(js.Ready());
    }
    GlobalCEFApp.reset();
}
