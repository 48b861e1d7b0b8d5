#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

/// Work off the main thread, in the two forms the program needs. The worker thread is detached and
/// owns what it uses, so a caller that stops waiting (or goes away) never leaves it a dangling reference.
namespace AsyncTask {

/// Runs `work` on a worker, then `callback(result)` on `context`'s thread, unless `context` is gone by
/// then. A `void` work gives a callback without arguments.
template <typename Work, typename Callback>
void runThenCallback(QObject *context, Work work, Callback callback)
{
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), callback = std::move(callback)]() mutable {
        auto deliver = [&](auto call) {
            QObject *target = guard.data();
            if (!target)
                return;
            QMetaObject::invokeMethod(target, [guard, call = std::move(call)]() mutable {
                if (guard)
                    call();
            }, Qt::QueuedConnection);
        };
        if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
            work();
            deliver([callback = std::move(callback)]() mutable { callback(); });
        } else {
            auto result = work();
            deliver([callback = std::move(callback), result = std::move(result)]() mutable { callback(std::move(result)); });
        }
    }).detach();
}

/// Runs `work` on a worker and waits at most `limit` for its result without processing events (the
/// caller's thread stays where it is). Empty when the limit passed first; the work then still finishes
/// on its own, and its result is dropped.
template <typename Work>
auto runAndWaitFor(std::chrono::milliseconds limit, Work work) -> std::optional<std::invoke_result_t<Work &>>
{
    using Result = std::invoke_result_t<Work &>;
    struct Shared
    {
        std::mutex lock;
        std::condition_variable finished;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
        Result result = work();
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->result = std::move(result);
        shared->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> wait(shared->lock);
    if (!shared->finished.wait_for(wait, limit, [&] { return shared->result.has_value(); }))
        return std::nullopt;
    return std::move(shared->result);
}

} // namespace AsyncTask
