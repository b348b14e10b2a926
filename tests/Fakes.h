// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Stand-ins for the collaborators the rules are given, so every rule runs
// headless and gives the same answers on every run.

#include "game/GameHost.h"
#include "rules/RandomSource.h"
#include "rules/TextSource.h"

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Hands out the values it was given, in order. Running dry, or a value outside
// the range asked for, is a fault in the test and throws.
class ScriptedRandom : public RandomSource
{
public:
    ScriptedRandom() = default;
    ScriptedRandom(std::initializer_list<int> values) : m_values(values) {}

    void push(std::initializer_list<int> values) { m_values.insert(m_values.end(), values); }
    // Queues the draws that roll the given faces ("A", "K", "Q", "J", "10", "9").
    void pushFaces(std::initializer_list<const char*> faces)
    {
        static const char* const order[] = {"A", "K", "Q", "J", "10", "9"};
        for (const char* face : faces) {
            for (int i = 0; i < 6; ++i) {
                if (std::string(face) == order[i]) {
                    m_values.push_back(i);
                }
            }
        }
    }

    int uniform(int max) override
    {
        if (m_values.empty()) {
            throw std::logic_error("ScriptedRandom ran out of values");
        }
        int value = m_values.front();
        m_values.pop_front();
        if (value < 0 || value > max) {
            throw std::logic_error("ScriptedRandom value out of range");
        }
        m_maxima.push_back(max);
        return value;
    }

    std::size_t remaining() const { return m_values.size(); }
    // The maximum of every draw made so far, in order.
    const std::vector<int>& maxima() const { return m_maxima; }

private:
    std::deque<int> m_values;
    std::vector<int> m_maxima;
};

// A language file held in memory: keys are looked up exactly as given.
class FakeTexts : public TextSource
{
public:
    FakeTexts() = default;
    FakeTexts(std::initializer_list<std::pair<const std::string, std::string>> texts)
        : m_texts(texts)
    {
    }

    std::string text(std::string_view key, std::string_view fallback) override
    {
        ++m_reads;
        auto found = m_texts.find(std::string(key));
        return found == m_texts.end() ? std::string(fallback) : found->second;
    }

    std::map<std::string, std::string> m_texts;
    int m_reads = 0;
};

// Records what the game asked of the outside world.
class FakeHost : public GameHost
{
public:
    void playRollSound() override { ++rollSounds; }
    void pause(int milliseconds) override
    {
        pauses.push_back(milliseconds);
        if (onPause) {
            onPause();
        }
    }
    void announce(const std::string& message) override { announcements.push_back(message); }

    int rollSounds = 0;
    std::vector<int> pauses;
    std::vector<std::string> announcements;
    // Runs inside each pause, to look at what is on show meanwhile.
    std::function<void()> onPause;
};

#include "ui/InputBox.h"

// Answers the start window's questions from a list, and records each question.
// Running out of answers is a fault in the test: the box then answers as if
// cancelled and says so in exhausted.
class ScriptedInputBox : public InputBox
{
public:
    struct Question
    {
        std::string caption;
        std::string message;
        std::string defaultAnswer;
    };

    ScriptedInputBox() = default;
    ScriptedInputBox(std::initializer_list<std::string> answers) : m_answers(answers) {}

    std::string ask(const std::string& caption, const std::string& message,
                    const std::string& defaultAnswer) override
    {
        questions.push_back({caption, message, defaultAnswer});
        if (m_answers.empty()) {
            exhausted = true;
            // Endless questions would hang the test: give an answer that ends
            // any loop of the start window.
            return defaultAnswer;
        }
        std::string answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    std::vector<Question> questions;
    bool exhausted = false;

private:
    std::deque<std::string> m_answers;
};
