// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/SecureRandom.h"

#include <array>
#include <cerrno>
#include <sys/random.h>

bool SecureBytes(void* data, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    // getrandom gives up to 256 bytes at once without interruption; a signal
    // may cut a longer request short, and the loop asks again for the rest.
    for (int attempt = 0; done < size && attempt < 100; ++attempt) {
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            return false;
        }
    }
    return done == size;
}

std::string NewRoomCode()
{
    // Each digit comes from one byte below 250, so all ten digits are equally
    // likely; a byte of 250 or more is drawn again.
    std::string code;
    std::array<unsigned char, 32> bytes{};
    for (int round = 0; round < 8 && code.size() < RoomCodeLength; ++round) {
        if (!SecureBytes(bytes.data(), bytes.size())) {
            return {};
        }
        for (unsigned char byte : bytes) {
            if (byte < 250 && code.size() < RoomCodeLength) {
                code.push_back(static_cast<char>('0' + byte % 10));
            }
        }
    }
    return code.size() == RoomCodeLength ? code : std::string();
}

std::string NewSeatToken()
{
    std::array<unsigned char, SeatTokenLength / 2> bytes{};
    if (!SecureBytes(bytes.data(), bytes.size())) {
        return {};
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(SeatTokenLength);
    for (unsigned char byte : bytes) {
        token.push_back(Hex[byte >> 4]);
        token.push_back(Hex[byte & 15]);
    }
    return token;
}

bool NewGameSeed(std::uint64_t& seed)
{
    return SecureBytes(&seed, sizeof seed);
}
