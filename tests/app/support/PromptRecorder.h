#pragma once

#include "Prompt.h"

#include <deque>
#include <vector>

// Installs itself as the prompt handler for its lifetime: notes every box and
// answers questions from a script (No when the script is empty).
class PromptRecorder {
public:
    PromptRecorder();
    ~PromptRecorder();
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    void AnswerNext(PromptAnswer answer) { m_answers.push_back(answer); }
    const std::vector<PromptRequest>& Prompts() const { return m_prompts; }
    std::vector<uint32_t> Ids() const;
    void Clear() { m_prompts.clear(); }

private:
    std::vector<PromptRequest> m_prompts;
    std::deque<PromptAnswer> m_answers;
    PromptHandler m_previous;
};
