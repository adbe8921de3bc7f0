#include <QApplication>
#include <gtest/gtest.h>

// Every test binary runs inside a QApplication (offscreen platform under CTest)
// so that timers, sockets and widgets behave as in the app.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
