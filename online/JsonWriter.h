// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// Writes a JSON text into a string through a plain pointer. A state message
// is written for every move, and appending it piece by piece to a growing
// string spent most of its time in calls that checked capacity; here the
// caller names the most the text can take once, from the same pieces it
// then writes (stringBound() and NumberBound say what a text and a number
// take at most), and each write is a copy after one comparison. A write
// that would not fit, should that estimate be short, grows the string.
class JsonWriter
{
public:
    // The most a number written by number() takes: a sign and ten digits.
    static constexpr std::size_t NumberBound = 11;

    // The most a text of this many bytes takes as a JSON string: its quotes,
    // and six bytes (\u00XX) for every byte, as a control character needs.
    static constexpr std::size_t stringBound(std::size_t bytes) { return 6 * bytes + 2; }

    // Writes into out, replacing what it held; finish() cuts it to the text.
    JsonWriter(std::string& out, std::size_t bound)
        : m_out(out)
    {
        m_out.resize(bound);
        m_begin = m_out.data();
        m_end = m_begin + bound;
        m_at = m_begin;
    }

    // A piece of JSON as it stands: punctuation and keys.
    // A literal's length is known here, so its copy needs no call.
    template <std::size_t N>
    void raw(const char (&text)[N])
    {
        ensure(N - 1);
        std::memcpy(m_at, text, N - 1);
        m_at += N - 1;
    }
    void raw(std::string_view text)
    {
        ensure(text.size());
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }
    void raw(char c)
    {
        ensure(1);
        *m_at++ = c;
    }
    void number(int value)
    {
        ensure(NumberBound);
        m_at = std::to_chars(m_at, m_end, value).ptr;
    }
    void flag(bool value) { value ? raw("true") : raw("false"); }
    // A JSON string literal: quotes, backslashes and every control character
    // escaped, everything else kept as it is.
    void string(std::string_view text)
    {
        ensure(stringBound(text.size()));
        m_at = writeString(m_at, text);
    }

    // Cuts the string to what was written.
    void finish() { m_out.resize(static_cast<std::size_t>(m_at - m_begin)); }

    // Writes text as a JSON string literal at at, which must have room for
    // stringBound(text.size()) bytes; returns the end of what it wrote.
    static char* writeString(char* at, std::string_view text)
    {
        static constexpr char Hex[] = "0123456789abcdef";
        *at++ = '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c != '"' && c != '\\' && byte >= 0x20 && byte != 0x7F) {
                *at++ = c;
                continue;
            }
            *at++ = '\\';
            switch (c) {
            case '"':
            case '\\':
                *at++ = c;
                break;
            case '\n':
                *at++ = 'n';
                break;
            case '\r':
                *at++ = 'r';
                break;
            case '\t':
                *at++ = 't';
                break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = Hex[byte >> 4];
                *at++ = Hex[byte & 15];
            }
        }
        *at++ = '"';
        return at;
    }

private:
    void ensure(std::size_t bytes)
    {
        if (static_cast<std::size_t>(m_end - m_at) < bytes) {
            grow(bytes);
        }
    }
    // Kept out of the writes, which then stay small enough to be inlined.
    [[gnu::noinline, gnu::cold]] void grow(std::size_t bytes)
    {
        const std::size_t used = static_cast<std::size_t>(m_at - m_begin);
        m_out.resize(std::max(2 * m_out.size(), used + bytes));
        m_begin = m_out.data();
        m_end = m_begin + m_out.size();
        m_at = m_begin + used;
    }

    std::string& m_out;
    char* m_begin = nullptr;
    char* m_end = nullptr;
    char* m_at = nullptr;
};
