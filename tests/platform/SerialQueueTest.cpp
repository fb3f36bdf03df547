/*
 * Drives a queue from the test thread and checks that work runs in order on one other thread, with
 * sync serving as the barrier after which the results can be read.
 */
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <mutex>
#include <thread>
#include <vector>

TEST(SerialQueue, RunsWorkInOrderOnOneNamedThread)
{
    SerialQueue queue(QStringLiteral("com.tovrine.brenvoll.utterance-chunker"));
    std::mutex lock;
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            std::lock_guard guard(lock);
            done.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // A Linux thread name holds 15 characters and a terminating zero, hence 16 bytes; the last 15
    // characters of the label are "terance-chunker".
    char name[16] = {};
    queue.sync([&] {
        pthread_getname_np(pthread_self(), name, sizeof name);
        // Waiting for the queue from the queue itself runs the work inline instead of deadlocking.
        queue.sync([&] { done.push_back(100); });
    });
    ASSERT_EQ(done.size(), 101u);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(done[std::size_t(i)], i);
    for (const auto &id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_STREQ(name, "terance-chunker"); // the telling end of the label, as much as fits
}

TEST(SerialQueue, WorkThatThrowsDoesNotStopTheQueue)
{
    SerialQueue queue(QStringLiteral("q"));
    queue.async([] { throw std::runtime_error("bad"); });
    bool ran = false;
    // sync returns normally although its work throws; an exception passed on to this thread would
    // fail the test before the next item runs.
    queue.sync([] { throw std::runtime_error("bad too"); });
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}
