/*
 * Chains prompt handlers: the constructor keeps the handler it replaces and the destructor puts it
 * back, so nested recorders must end in reverse order.
 */
#include "PromptRecorder.h"

PromptRecorder::PromptRecorder() {
    m_previous = SetPromptHandler([this](const PromptRequest& request) {
        m_prompts.push_back(request);
        // A plain message gets Ok and leaves the scripted answers untouched.
        if (!request.question) {
            return PromptAnswer::Ok;
        }
        if (m_answers.empty()) {
            return PromptAnswer::No;
        }
        const PromptAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

PromptRecorder::~PromptRecorder() {
    SetPromptHandler(m_previous);
}

std::vector<uint32_t> PromptRecorder::Ids() const {
    std::vector<uint32_t> ids;
    for (const PromptRequest& request : m_prompts) {
        ids.push_back(request.stringId);
    }
    return ids;
}
