// The card tools as jobs of the card-job worker.
#include "CSourceBoxCtx.h"

bool CSourceBoxCtx::SetCardToolJob(CardToolJob job) {
    if (HasThread() || m_cardTools == nullptr) {
        return false;
    }
    const uint32_t kind = job.tool == CardTool::Format    ? CARD_TOOL_FORMAT
                          : job.tool == CardTool::Restore ? CARD_TOOL_RESTORE
                                                          : CARD_TOOL_SPEED_TEST;
    m_toolJob = std::move(job);
    m_toolStopRequested.store(false);
    m_jobKind.store(kind);
    return true;
}

void CSourceBoxCtx::StopCardTool() {
    if (!CardToolRunning() || m_toolJob.tool != CardTool::SpeedTest) {
        return;
    }
    m_toolStopRequested.store(true);
    m_cardTools->SetSpeedTestRunning(0);
}

void CSourceBoxCtx::RunCardToolJob() {
    const CardToolJob job = m_toolJob;
    const CardToolOutcome outcome = RunCardTool(*m_cardTools, job, m_toolStopRequested);
    // Ended before its message, so that whoever handles it may start the next job.
    m_jobActive.store(false);
    if (job.reportTo != nullptr) {
        job.reportTo->post(CardToolEndMessage(outcome));
    }
}
