/*
 * Runs the worker loop and starts and stops it under m_stateLock. There, m_looping tells whether a
 * loop is still running, so startLoop never starts a second thread.
 */
#include "core/ServiceThread.h"

void ServiceThread::startLoop() {
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_stop = false;
        // A restart allows transfers again after the last stop ended them.
        m_transfers.allow();
        if (m_looping)
            return;
        m_looping = true;
    }
    // An earlier loop that has decided to end is only returning: let it finish first.
    wait();
    start(QThread::InheritPriority);
}

bool ServiceThread::stopLoop(unsigned long waitMs) {
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_stop = true;
    }
    m_transfers.stop();
    wakeWorker();
    return wait(waitMs);
}

void ServiceThread::endLoop() {
    stopLoop(0);
    wait();
}

void ServiceThread::run() {
    // Binds the worker's transfers to m_transfers for the loop's lifetime, so stopLoop can end
    // them.
    const platform::TransferStop::Binding transfers(m_transfers);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (m_stop) {
                m_looping = false;
                return;
            }
        }
        serveOne();
    }
}
