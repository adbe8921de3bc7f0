#pragma once
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace clicks {
// A double click as the window system delivers it (press, release, press,
// double click, release), aimed at pos in widget's coordinates.
inline void doubleClick(QWidget* widget, QPoint pos)
{
    QWidget* top = widget->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, pos));
    QCoreApplication::processEvents();
}

inline void click(QWidget* widget, QPoint pos)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, pos));
    QCoreApplication::processEvents();
}
}
