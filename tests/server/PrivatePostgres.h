// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A PostgreSQL server of the test process's own, started by
// private_postgres.sh the first time a test asks for a database and stopped
// when the process ends (by the script's watcher if the process crashed).
// Each test gets a fresh database on it.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class PrivatePostgres
{
public:
    static PrivatePostgres& instance()
    {
        static PrivatePostgres server;
        return server;
    }

    // Whether the server runs; when not, why (missing() tells whether
    // PostgreSQL is absent rather than broken).
    bool running() const { return !m_uri.empty(); }
    bool missing() const { return m_missing; }
    const std::string& problem() const { return m_problem; }

    // The URI of a new, empty database; empty with problem() set when none
    // could be made.
    std::string freshDatabase()
    {
        if (!running()) {
            return {};
        }
        const std::string name = "test" + std::to_string(++m_databases);
        if (!execute(m_uri, "CREATE DATABASE " + name)) {
            return {};
        }
        return m_uri.substr(0, m_uri.rfind('/') + 1) + name;
    }

    // Runs sql on the database at uri; false with problem() set on an error.
    bool execute(const std::string& uri, const std::string& sql)
    {
        PGconn* connection = PQconnectdb(uri.c_str());
        bool good = PQstatus(connection) == CONNECTION_OK;
        if (good) {
            PGresult* result = PQexec(connection, sql.c_str());
            const ExecStatusType status = PQresultStatus(result);
            good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            if (!good) {
                m_problem = PQresultErrorMessage(result);
            }
            PQclear(result);
        } else {
            m_problem = PQerrorMessage(connection);
        }
        PQfinish(connection);
        return good;
    }

    // The first column of the first row of sql's answer, or "(none)".
    std::string queryOne(const std::string& uri, const std::string& sql)
    {
        PGconn* connection = PQconnectdb(uri.c_str());
        std::string value = "(none)";
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
            value = PQgetvalue(result, 0, 0);
        } else {
            m_problem = PQresultErrorMessage(result);
        }
        PQclear(result);
        PQfinish(connection);
        return value;
    }

    ~PrivatePostgres()
    {
        if (!m_dir.empty()) {
            const std::string stop = "bash '" + std::string(TUMBLEVALE_PRIVATE_POSTGRES) + "' stop '" +
                                     m_dir.string() + "' >/dev/null 2>&1";
            if (std::system(stop.c_str()) != 0) {
                std::fprintf(stderr, "the private PostgreSQL in %s did not stop\n", m_dir.c_str());
            }
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }

private:
    PrivatePostgres()
    {
        // Beside /tmp, which lets the cluster's owner (nobody, under root)
        // through to its folder.
        char folder[] = "/tmp/tumblevale-postgres-XXXXXX";
        if (!mkdtemp(folder)) {
            m_problem = "no folder for PostgreSQL could be made";
            return;
        }
        m_dir = folder;
        const std::string start = "bash '" + std::string(TUMBLEVALE_PRIVATE_POSTGRES) + "' start '" +
                                  m_dir.string() + "' " + std::to_string(getpid()) + " 2>'" +
                                  (m_dir / "start.err").string() + "'";
        FILE* out = popen(start.c_str(), "r");
        std::array<char, 512> line{};
        std::string printed;
        while (out && std::fgets(line.data(), static_cast<int>(line.size()), out)) {
            printed += line.data();
        }
        const int status = out ? pclose(out) : -1;
        std::ifstream errors(m_dir / "start.err");
        m_problem = std::string(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
        if (status != 0) {
            m_missing = WIFEXITED(status) && WEXITSTATUS(status) == 3;
            if (m_problem.empty()) {
                m_problem = "private_postgres.sh start failed";
            }
            return;
        }
        while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) {
            printed.pop_back();
        }
        m_uri = printed;
    }

    std::filesystem::path m_dir;
    std::string m_uri;
    std::string m_problem;
    bool m_missing = false;
    int m_databases = 0;
};

// In a test: a fresh PostgreSQL database's URI into uri, or the test is
// skipped, naming what is missing, when PostgreSQL is not installed, or
// fails when it is and does not start.
#define TUMBLEVALE_POSTGRES_DATABASE(uri)                                                      \
    do {                                                                                        \
        PrivatePostgres& privatePostgres = PrivatePostgres::instance();                         \
        if (!privatePostgres.running() && privatePostgres.missing()) {                          \
            GTEST_SKIP() << "skipped: " << privatePostgres.problem();                           \
        }                                                                                       \
        ASSERT_TRUE(privatePostgres.running())                                                  \
            << "the private PostgreSQL did not start: " << privatePostgres.problem();           \
        uri = privatePostgres.freshDatabase();                                                  \
        ASSERT_FALSE(uri.empty()) << privatePostgres.problem();                                 \
    } while (false)
