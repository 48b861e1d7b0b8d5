#include "AsyncTask.h"

#include "WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(AsyncTask, CallbackRunsOnTheContextsThreadAndNotAfterTheContextIsGone)
{
    auto *context = new QObject;
    Qt::HANDLE callbackThread = nullptr;
    int result = 0;
    AsyncTask::runThenCallback(context, [] { return 42; }, [&](int value) {
        result = value;
        callbackThread = QThread::currentThreadId();
    });
    ASSERT_TRUE(waitUntil([&] { return result == 42; }, 5000));
    EXPECT_EQ(callbackThread, QThread::currentThreadId());

    std::atomic<bool> release {false};
    std::atomic<bool> finished {false};
    bool late = false;
    AsyncTask::runThenCallback(context, [&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
        finished = true;
    }, [&] { late = true; });
    delete context;
    release = true;
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

TEST(AsyncTask, WaitGivesUpAtItsLimitAndTheWorkFinishesAlone)
{
    EXPECT_EQ(AsyncTask::runAndWaitFor(2000ms, [] { return 7; }), 7);

    auto stillRunning = std::make_shared<std::atomic<bool>>(true);
    const auto none = AsyncTask::runAndWaitFor(50ms, [stillRunning] {
        std::this_thread::sleep_for(300ms);
        *stillRunning = false;
        return 1;
    });
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(*stillRunning);
    for (int i = 0; i < 100 && *stillRunning; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(*stillRunning);
}
