// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RoomStore.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CommitResult
{
    bool committed = false;
    std::string error; // why not, when not
    // The code of a new room that another server made first, when that is why
    // the batch failed (RoomStore::takenCode).
    std::string takenCode;
};

// Commits the room service's batches to the store, each in one transaction,
// in the order they were handed over, and hands each result back.
//
// Threaded, the writer owns the store on a thread of its own, so that the
// thread serving the network never waits for the disk: a result goes back
// through post, which the server gives as a way to run a function on its
// serving thread. The store's upkeep (RoomStore::maintain) runs on a third
// thread, woken after each commit, so that no commit waits for it either. Inline, a batch is committed on the calling thread before
// commit() returns; its result goes through post when there is one, or
// straight to done. Tests use the inline writer to play the service's turns
// one by one.
class StoreWriter
{
public:
    using Task = std::function<void()>;
    using Post = std::function<void(Task)>;
    using Done = std::function<void(const CommitResult&)>;
    enum class Mode { Inline, Threaded };

    // store must outlive the writer, and is the writer's alone until
    // shutdown(). A threaded writer needs post.
    StoreWriter(RoomStore& store, Mode mode, Post post = {});
    // Shuts down.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    void commit(std::vector<StoreWrite> batch, Done done);
    // Commits every batch handed over and not yet committed, then ends the
    // thread; their results are still posted. Later batches are refused.
    void shutdown();

private:
    struct Job
    {
        std::vector<StoreWrite> batch;
        Done done;
    };

    void run();
    void runUpkeep();
    void hand(Done done, CommitResult result);

    RoomStore& m_store;
    Mode m_mode;
    Post m_post;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    // Set after a commit, cleared by the upkeep thread when it starts on it.
    bool m_upkeepDue = false;
    std::condition_variable m_upkeepWake;
    std::thread m_thread;
    std::thread m_upkeepThread;
};
