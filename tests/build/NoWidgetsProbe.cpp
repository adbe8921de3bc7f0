// Built as a library without widgets would be: both ways of naming a widget
// header must stop the build (test_no_widgets).
#include <QWidget>
#include <QtWidgets/QLabel>
