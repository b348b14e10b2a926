// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/StoreWriter.h"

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
    if (m_post) {
        m_post([done = std::move(done), result = std::move(result)] { done(result); });
    } else {
        done(result);
    }
}

void StoreWriter::commit(std::vector<StoreWrite> batch, Done done)
{
    if (m_mode == Mode::Inline) {
        CommitResult result;
        result.committed = m_store.commit(batch, result.error);
        if (!result.committed) {
            result.takenCode = m_store.takenCode();
        }
        hand(std::move(done), std::move(result));
        m_store.maintain();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back({std::move(batch), std::move(done)});
            m_wake.notify_one();
            return;
        }
    }
    hand(std::move(done), {false, "the server is shutting down", {}});
}

void StoreWriter::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        CommitResult result;
        result.committed = m_store.commit(job.batch, result.error);
        if (!result.committed) {
            result.takenCode = m_store.takenCode();
        }
        hand(std::move(job.done), std::move(result));
        if (m_store.upkeepDue()) {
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
