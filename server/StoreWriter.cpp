// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/StoreWriter.h"

#include <chrono>
#include <memory>

StoreWriter::StoreWriter(RoomStore& store, Mode mode, Post post)
    : m_store(store), m_mode(mode), m_post(std::move(post))
{
    if (m_mode == Mode::Threaded) {
        m_thread = std::thread([this] { run(); });
        m_upkeepThread = std::thread([this] { runUpkeep(); });
    }
}

StoreWriter::~StoreWriter()
{
    shutdown();
}

void StoreWriter::hand(Done done, CommitResult result)
{
    deliver([done = std::move(done), result = std::move(result)] { done(result); });
}

void StoreWriter::handClaim(Claimed done, ClaimResult result)
{
    // A std::function must be copyable, so the room travels in a shared box
    // rather than by value in the task.
    auto box = std::make_shared<ClaimResult>(std::move(result));
    deliver([done = std::move(done), box] { done(*box); });
}

void StoreWriter::checkOwnership()
{
    const std::uint64_t generation = m_store.ownershipGeneration();
    if (generation == m_generation) {
        return;
    }
    Task lost = underLock(m_lost);
    // Until somebody listens, a loss stays news.
    if (!lost) {
        return;
    }
    m_generation = generation;
    deliver(std::move(lost));
}

void StoreWriter::deliver(Task task)
{
    if (m_post) {
        m_post(std::move(task));
    } else {
        task();
    }
}

void StoreWriter::setOwnershipLost(Task lost)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lost = std::move(lost);
}

void StoreWriter::setWanted(Wanted wanted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = std::move(wanted);
}

void StoreWriter::checkWanted()
{
    // No other server can ask for a room of a store of its own.
    if (!m_store.shared()) {
        return;
    }
    Wanted wanted = underLock(m_wanted);
    // Until somebody listens, the requests stay with the store.
    if (!wanted) {
        return;
    }
    std::vector<std::string> codes = m_store.wantedRooms();
    if (!codes.empty()) {
        deliver([wanted = std::move(wanted), codes = std::move(codes)] { wanted(codes); });
    }
}

void StoreWriter::carryOut(Job& job)
{
    switch (job.kind) {
    case Job::Kind::Commit: {
        CommitResult result;
        result.committed = m_store.commit(job.batch, result.error);
        if (!result.committed) {
            result.takenCode = m_store.takenCode();
        }
        checkOwnership();
        hand(std::move(job.done), std::move(result));
        break;
    }
    case Job::Kind::Claim: {
        ClaimResult result;
        result.claim = m_store.claimRoom(job.code, result.room, result.error);
        // A loss found by this claim is handed back before the claim's own
        // result, so that the room claimed on the new session stays.
        checkOwnership();
        handClaim(std::move(job.claimed), std::move(result));
        break;
    }
    case Job::Kind::Release:
        m_store.releaseRoom(job.code);
        break;
    case Job::Kind::Poll:
        break;
    }
    // Also a loss found by the look for wanted rooms.
    checkWanted();
    checkOwnership();
}

void StoreWriter::enqueue(Job job)
{
    if (m_mode == Mode::Inline) {
        carryOut(job);
        if (job.kind == Job::Kind::Commit) {
            m_store.maintain();
        }
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back(std::move(job));
            // Woken after the unlock, the writer does not run only to wait
            // for the lock this thread still holds.
            lock.unlock();
            m_wake.notify_one();
            return;
        }
    }
    switch (job.kind) {
    case Job::Kind::Commit:
        hand(std::move(job.done), {false, "the server is shutting down", {}});
        break;
    case Job::Kind::Claim: {
        ClaimResult result;
        result.error = "the server is shutting down";
        handClaim(std::move(job.claimed), std::move(result));
        break;
    }
    case Job::Kind::Release:
    case Job::Kind::Poll:
        break;
    }
}

void StoreWriter::commit(std::vector<StoreWrite> batch, Done done)
{
    Job job;
    job.batch = std::move(batch);
    job.done = std::move(done);
    enqueue(std::move(job));
}

void StoreWriter::poll()
{
    Job job;
    job.kind = Job::Kind::Poll;
    enqueue(std::move(job));
}

void StoreWriter::claim(std::string code, Claimed done)
{
    Job job;
    job.kind = Job::Kind::Claim;
    job.code = std::move(code);
    job.claimed = std::move(done);
    enqueue(std::move(job));
}

void StoreWriter::release(std::string code)
{
    Job job;
    job.kind = Job::Kind::Release;
    job.code = std::move(code);
    enqueue(std::move(job));
}

void StoreWriter::run()
{
    // Other servers' requests reach a shared store between its jobs, so it is
    // looked at now and then while there are none.
    const bool polls = m_store.shared();
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto due = [this] { return m_stopping || !m_jobs.empty(); };
            if (!polls) {
                m_wake.wait(lock, due);
            } else if (!m_wake.wait_for(lock, std::chrono::milliseconds(WantedPollMilliseconds), due)) {
                lock.unlock();
                checkWanted();
                checkOwnership();
                continue;
            }
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        carryOut(job);
        if (job.kind == Job::Kind::Commit && m_store.upkeepDue()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_upkeepDue = true;
            m_upkeepWake.notify_one();
        }
    }
}

void StoreWriter::runUpkeep()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_upkeepWake.wait(lock, [this] { return m_stopping || m_upkeepDue; });
            if (!m_upkeepDue) {
                return;
            }
            m_upkeepDue = false;
        }
        // A checkpoint waits for the disk while the next batches commit.
        m_store.maintain();
    }
}

void StoreWriter::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The writer has ended, so no commit is due any more: the upkeep finishes
    // what is due and ends too.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_upkeepWake.notify_one();
    }
    if (m_upkeepThread.joinable()) {
        m_upkeepThread.join();
    }
}
