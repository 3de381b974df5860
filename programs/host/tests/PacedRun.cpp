#include "PacedRun.h"

PacedRun::PacedRun(int count, int rate, Step step) : m_count(count), m_rate(rate), m_step(std::move(step)) {
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { onTurn(); });
}

void PacedRun::start() {
    m_clock.start();
    if (m_done < m_count)
        m_timer.start();
}

void PacedRun::onTurn() {
    const qint64 due = m_rate > 0 ? m_clock.elapsed() * m_rate / 1000 + 1 : m_done + 1;
    bool goesOn = true;
    while (goesOn && m_done < m_count && m_done < due) {
        goesOn = m_step(m_done);
        if (goesOn)
            ++m_done;
    }
    // Stopped in this turn: the timer may be due again within the same pass over the timers.
    if (!goesOn || m_done >= m_count)
        m_timer.stop();
}
