#pragma once
// A run of steps on the GUI thread, paced by a zero-interval timer: each event-loop turn does
// the steps due by then (`rate` a second; with 0, one a turn). The timer stops in the turn of the
// last step, or of a step that says its target is gone: Qt may fire a due zero-interval timer
// twice in one pass over its timers (when another due timer was stopped meanwhile), so a run that
// left its end to a later turn or to a deferred deletion would see its end twice. GUI thread
// only; the run may be destroyed when it is not inside a step.
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class PacedRun {
public:
    // Step n (0 first); false when the run cannot go on (its window has gone).
    using Step = std::function<bool(int n)>;

    PacedRun(int count, int rate, Step step);
    PacedRun(const PacedRun&) = delete;
    PacedRun& operator=(const PacedRun&) = delete;

    void start();
    bool isRunning() const { return m_timer.isActive(); }
    // Steps done so far.
    int done() const { return m_done; }

private:
    void onTurn();

    const int m_count;
    const int m_rate;
    Step m_step;
    int m_done = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
