#pragma once
#include <QList>

// The text keys of the "Localizable" translation context, in one list.
QList<const char*> LocalizableKeys();
