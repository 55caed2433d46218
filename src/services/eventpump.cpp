/*
 * Runs Qt's pending events once, letting timer ticks and clicks run there.
 */
#include "eventpump.h"

#include <QCoreApplication>

void QtEventPump::processEvents()
{
    QCoreApplication::processEvents();
}
