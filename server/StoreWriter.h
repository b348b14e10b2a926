// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RoomStore.h"

#include <condition_variable>
#include <cstdint>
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

// What a claim of a room found, and the room when it is this server's now.
struct ClaimResult
{
    RoomStore::Claim claim = RoomStore::Claim::Failed;
    StoredRoom room;
    std::string error; // why it failed, when it did
};

// Commits the room service's batches to the store, each in one transaction,
// in the order they were handed over, and hands each result back. Claims and
// releases of rooms in a shared store go the same way, in the same order, so
// that a room is released only after its last write.
//
// Threaded, the writer owns the store on a thread of its own, so that the
// thread serving the network never waits for the disk: a result goes back
// through post, which the server gives as a way to run a function on its
// serving thread. The store's upkeep (RoomStore::maintain) runs on a third
// thread, woken after a commit when the store says it is due
// (RoomStore::upkeepDue), so that no commit waits for it either.
//
// Inline, a batch is committed on the calling thread before commit()
// returns; its result goes through post when there is one, or straight to
// done. Tests use the inline writer to play the service's turns one by one.
class StoreWriter
{
public:
    using Task = std::function<void()>;
    using Post = std::function<void(Task)>;
    using Done = std::function<void(const CommitResult&)>;
    using Claimed = std::function<void(ClaimResult&)>;
    enum class Mode { Inline, Threaded };

    // store must outlive the writer, and is the writer's alone until
    // shutdown(). A threaded writer needs post.
    StoreWriter(RoomStore& store, Mode mode, Post post = {});
    // Shuts down.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    void commit(std::vector<StoreWrite> batch, Done done);
    // Claims the room and reads it (RoomStore::claimRoom); done is handed
    // the result as a commit's is. After shutdown() the claim fails.
    void claim(std::string code, Claimed done);
    // Lets another server claim the room (RoomStore::releaseRoom).
    void release(std::string code);
    // Run (through post when there is one) whenever the store reports that
    // it lost its rooms; see RoomStore::ownershipGeneration.
    void setOwnershipLost(Task lost);
    // Run (through post when there is one) with the rooms other servers
    // asked for (RoomStore::wantedRooms), which the writer looks for after
    // each job, and every WantedPollMilliseconds while a shared store has
    // nothing to do; a loss of every room found then goes to the task of
    // setOwnershipLost as one found by a job does.
    using Wanted = std::function<void(const std::vector<std::string>&)>;
    void setWanted(Wanted wanted);
    static constexpr int WantedPollMilliseconds = 250;
    // Looks for rooms other servers asked for now, in turn with the jobs.
    void poll();
    // Commits every batch handed over and not yet committed, then ends the
    // thread; their results are still posted. Later batches are refused.
    void shutdown();

private:
    struct Job
    {
        enum class Kind { Commit, Claim, Release, Poll };
        Kind kind = Kind::Commit;
        std::vector<StoreWrite> batch;
        Done done;
        std::string code;
        Claimed claimed;
    };

    void run();
    void runUpkeep();
    // Carries the job out on the calling thread and hands its result back.
    void carryOut(Job& job);
    void hand(Done done, CommitResult result);
    void handClaim(Claimed done, ClaimResult result);
    void checkOwnership();
    void checkWanted();
    // Runs the task through post when there is one, else at once.
    void deliver(Task task);
    // A copy of a member that another thread sets under m_mutex.
    template <typename Value>
    Value underLock(const Value& member)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return member;
    }
    void enqueue(Job job);

    RoomStore& m_store;
    Mode m_mode;
    Post m_post;
    // Set on the serving thread while the writer may already look at the
    // store: read and written under m_mutex.
    Task m_lost;
    Wanted m_wanted;
    // The store's ownership generation when the writer last looked.
    std::uint64_t m_generation = 0;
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
