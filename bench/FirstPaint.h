#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

// Ends the process as soon as a window has been painted for the first time: the start-up harnesses
// are timed from exec to exit, so nothing after the first paint (tear-down included) may count.
class FirstPaintExit : public QObject
{
public:
    explicit FirstPaintExit(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // The children are painted in the same pass; leave once it has been flushed.
            QTimer::singleShot(0, this, [] {
                std::fflush(stdout);
                _exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};
